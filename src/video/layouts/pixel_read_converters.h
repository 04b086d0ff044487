// Read converters of the block drivers: a tile of a frame in a host pixel layout
// into three planes (8-bit: Y, Cb, Cr, BT.601 video range; 16-bit: Y, U, V,
// analog YUV with BT.601 weights). The destination's width and height define the
// tile.
//
// getTileARGB_8u reads four-byte pixels (byte 0 unused, bytes 1, 2, 3 R, G, B) of
// a W x H frame from the tile corner (x, y), which may lie outside the frame: every
// tile pixel takes the colour of the frame pixel nearest to it (margins replicated
// before the colour conversion), also for a tile wholly outside the frame. A frame
// without pixels reads as black. `scratch` holds the R, G, B planes; it is
// reallocated to the tile's size when it differs. Returns 0 with nothing written
// for a null data pointer, else 1.
//
// getTileC3_8u reads packed 3-byte R, G, B pixels, rows rowStepBytes apart: rows
// 0 .. min(tile height, rowLimit) - 1, the tile's width of pixels each (`width` is
// not read). getTileRGB_16s reads packed pixels of three signed 16-bit samples,
// rows rowStepSamples apart, the first min(tile width, columnLimit) pixels of each
// row below the row limit, negative samples read as 0. Both fill the tile pixels
// that their limits leave uncopied with the last copied column and row, and with
// black when nothing is copied, then convert the whole tile.
//
// MemoryException when a work buffer cannot be allocated; nothing is written then.
#pragma once

#include "image/plane.h"

int getTileARGB_8u(const unsigned char* data, int step, int W, int H, int x, int y, Planes3<unsigned char>& dst,
                   Planes3<unsigned char>& scratch);

void getTileC3_8u(const unsigned char* data, int rowStepBytes, int width, int rowLimit, Planes3<unsigned char>& dst,
                  Planes3<unsigned char>& scratch);

void getTileRGB_16s(const short* data, int rowStepSamples, int columnLimit, int rowLimit, Planes3<short>& dst);
