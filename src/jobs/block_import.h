// Block imports: a block of a host image into a float block image or three float
// block planes, replicating the host image's last column and row into the part of
// the block that lies past the image.
//
// A block of bw x bh (the image's or plane's `width` x `height`) at host pixel
// (x, y) of a host image of width x height has right = x + bw - width and
// bottom = y + bh - height columns and rows past the image (0 when not positive);
// its inner iw x ih = (bw - right) x (bh - bottom) pixels are host pixels. Every
// margin sample takes the nearest inner sample, the corner (past both edges)
// included: it holds the last inner pixel.
//
// The block's origin must lie inside the host image (0 <= x < width, 0 <= y <
// height); a call whose inner part is empty returns 0 and writes nothing. Only the
// inner host pixels are read. See pixel_formats.h for formats and the import rule.
#pragma once

#include "image/img.h"

// Formats 1 and 3, import rule applied (block `status` = status of the add).
// Returns 1, or 0 for another format (nothing written).
int importBlockC3(int format, const void* pixels, int step, int width, int height, int x, int y,
                  IMG3<float>* block);

// The same into three planes of the block size (plane c = channel c; size from
// planes[0]). Formats 1 and 3.
int importBlockP3(int format, const void* pixels, int step, int width, int height, int x, int y,
                  GIMG<float>* planes[3]);

// Formats 1, 3, 5, 6 into three planes; scaled by s only (no 0.49 offset; each
// plane's `status` = the status of its scaling).
int importBlockPlanes(int format, const void* pixels, int step, int width, int height, int x, int y,
                      GIMG<float>* planes[3]);

// Grey formats 7 and 8 into one plane; scaled by s only (no offset).
int importGrayBlock(int format, const void* pixels, int step, int width, int height, int x, int y,
                    GIMG<float>* plane);
