// Colour conversions of three float planes: the colour twists between RGB and
// the library's scaled luma/chroma space, HLS and grey.
//
// Scaled luma/chroma space (Y', C1, C2): BT.601 luma and colour differences, each
// scaled by its own factor: Y' = 0.71327 Y, C1 = 0.77412 Cb, C2 = 0.74576 Cr.
// For RGB in 0..1, Y' lies in 0..0.71327, C1 in +/-0.38706, C2 in +/-0.37288. The
// offset form adds 0.61176 to C1 and 0.53725 to C2 so that all three planes lie in
// 0..1; the centred form adds nothing. The inverse matrices are the printed
// inverses of the forward rows (5 significant digits), so a round trip returns
// the planes within the error those digits allow.
#pragma once

#include "image/img.h"

// The 3 x 4 matrices, one row per output plane; the last column is added.
extern const float kRgbToYccOffset[3][4];
extern const float kRgbToYccCentred[3][4];
extern const float kYccToRgbOffset[3][4];
extern const float kYccToRgbCentred[3][4];

// In place on the three planes (each from its `roi`, with plane 0's `step` and
// region size for all three), through kitColorTwist_32f_P3I; planes of one size
// share one step wherever their memory came from (img.h). Return 1.
int rgbToYCC_32f_P3I(GIMG<float>* planes[3], bool centred);
int yccToRgb_32f_P3I(GIMG<float>* planes[3], bool centred);

// Planes 0, 1, 2 (R, G, B) become H, L, S (H in 0..1, a fraction of a turn), and
// back; the inverse first clamps H, L, S to 0..1. Both go through two temporary
// three-channel images of plane 0's size (released with their guard check:
// integer 103). Return 1.
int rgbToHls_32f_P3(GIMG<float>* planes[3]);
int hlsToRgb_32f_P3(GIMG<float>* planes[3]);

// gray = r x 0.299, then + g x 0.587, then + b x 0.114 (single precision, one
// rounding per step), over r's region.
void rgbToGray_32f_P3(const GIMG<float>* r, const GIMG<float>* g, const GIMG<float>* b, GIMG<float>* gray);
