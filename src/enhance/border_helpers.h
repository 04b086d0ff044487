// Border copy, border replication and plane extension helpers shared by the
// enhancement library and the pixel import.
//
// Two groups with different argument orders:
//  - fillBorder_* (pointer, step in bytes, width, height, top, bottom, left, right)
//    work on a plain buffer;
//  - fillBorderImg_* (image, left, top, right, bottom) work on an image object.
//
// Replication rule of the whole family: margins take the nearest edge sample or
// pixel. Top and bottom margins are filled first by copying whole rows (margin
// columns included), then the left and right margins of every row, so corner
// areas take the corner pixel of the inner rectangle.
//
// None of the helpers checks its counts (callers pass margins that fit their
// images); a margin of 0 or less skips its step. None of them starts threads, so
// they may be called from inside parallel loops (each call on its own buffer).
#pragma once

#include "image/img.h"

// ---- border copies ------------------------------------------------------------------

// Copies from src into the same places of dst: the first `top` rows and the last
// `bottom` rows (full width), then the first `left` and last `right` columns
// (full height). Sizes are src's `width` x `height`; both images from `data`.
void copyBorder_32f_C1(const GIMG<float>* src, GIMG<float>* dst, int top, int bottom, int left, int right);

// Copies the first and last `rows` rows and the first and last `cols` columns of
// src into dst (sizes from src, both images from `data`).
void copyBorder_16u_C1(const GIMG<unsigned short>* src, GIMG<unsigned short>* dst, int cols, int rows);

// ---- replication inside a buffer ------------------------------------------------------
//
// The inner rectangle is rows top .. height-bottom-1 and columns left .. width-right-1;
// every sample outside it (inside the buffer) takes the nearest inner sample.

void fillBorder_32f_C1(float* data, int step, int width, int height, int top, int bottom, int left, int right);
void fillBorder_8u_C1(unsigned char* data, int step, int width, int height, int top, int bottom, int left,
                      int right);
// Whole 3-byte pixels; rows hold 3 x width bytes.
void fillBorder_8u_C3(unsigned char* data, int step, int width, int height, int top, int bottom, int left,
                      int right);

// ---- replication on image objects -------------------------------------------------------

// Inside the image's region of interest, as fillBorder_32f_C1 on
// (roi, step, roiWidth, roiHeight, top, bottom, left, right).
void fillBorderImg_32f_C1(GIMG<float>* image, int left, int top, int right, int bottom);

// Inside the region of interest, whole 3-float pixels.
void fillBorderImg_32f_C3(IMG3<float>* image, int left, int top, int right, int bottom);

// OUTSIDE the region of interest: rows -1 .. -top above it take row 0, rows
// roiHeight .. roiHeight+bottom-1 take row roiHeight-1, then in every row from
// -top to roiHeight+bottom-1 the columns -1 .. -left take column 0 and the
// columns roiWidth .. roiWidth+right-1 take column roiWidth-1. The caller makes
// sure the image's storage holds these margins around the region.
void fillBorderImg_8u_C1(GIMG<unsigned char>* image, int left, int top, int right, int bottom);

// ---- extension ---------------------------------------------------------------------------

// dst = src extended by edge replication, or cropped where dst is smaller (sizes
// from the `width` and `height` fields of both, images from `data`): the top-left
// min(sw, dw) x min(sh, dh) of src is copied; rows sh .. dh-1 of dst repeat row
// sh-1 (whole dst rows), then columns sw .. dw-1 of every row repeat column sw-1.
// Returns 1.
int extendImage_32f_C1(const GIMG<float>* src, GIMG<float>* dst);
