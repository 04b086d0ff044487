// Colour conversions of the image-primitive kit: RGB <-> HLS in float, the
// float colour twist of three planes, 8-bit RGB <-> YCbCr (BT.601 video range)
// and the 8-bit weighted grey conversion.
//
// Rules of this family:
//  - HLS (float, samples nominally 0..1; channel order H, L, S):
//      mx = max(R, G, B), mn = min(R, G, B), d = mx - mn, sum = mx + mn,
//      L = sum * 0.5;
//      d <= 2^-23 (grey): H = 0, S = 0;
//      otherwise S = d / sum when L <= 0.5, else d / (2 - sum);
//      h6 = (G - B) / d when mx == R, else 2 + (B - R) / d when mx == G,
//      else 4 + (R - G) / d (R is tested first, then G);
//      H = h6 / 6, plus 1 when negative; a result of exactly 1 becomes 0, so
//      H lies in [0, 1) (a fraction of a full turn).
//  - HLS to RGB: m2 = L * (1 + S) when L <= 0.5, else (L + S) - L * S;
//    m1 = 2L - m2; t = 6H + 2 (R), 6H (G), 6H - 2 (B), each wrapped into [0, 6)
//    by one +6 or -6; channel = m1 + (m2 - m1) * t for t < 1, m2 for t < 3,
//    m1 + (m2 - m1) * (4 - t) for t < 4, m1 otherwise. S = 0 gives grey at L.
//    Inputs are expected in [0, 1] (callers clamp); others give what the formulas give.
//  - Colour twist: p'_i = ((m[i][0] p0 + m[i][1] p1) + m[i][2] p2) + m[i][3], each
//    product and sum rounded to float in that order; all three outputs are
//    computed from the original samples (in place).
//  - 8-bit YCbCr, 16-bit fixed point (Q16 coefficients round(c * 65536)), rounding
//    to nearest (+32768, then arithmetic shift right by 16), saturated to 0..255:
//      Y  = ( 16843 R + 33030 G +  6423 B + (16 << 16) + 32768) >> 16
//      Cb = ( -9699 R - 19071 G + 28770 B + (128 << 16) + 32768) >> 16
//      Cr = ( 28770 R - 24117 G -  4653 B + (128 << 16) + 32768) >> 16
//      R = (76284 (Y-16) + 104595 (Cr-128) + 32768) >> 16
//      G = (76284 (Y-16) - 25690 (Cb-128) - 53281 (Cr-128) + 32768) >> 16
//      B = (76284 (Y-16) + 132186 (Cb-128) + 32768) >> 16
//    So R = G = B = 128 gives Y 126, Cb = Cr = 128; black gives Y 16, white Y 235.
//    The P3, C3 and AC4 forms use the same formulas.
//  - `kitColorToGray_8u_AC4`: 12-bit fixed point; the weights are
//    round-half-even(coeff * 4096) (0.257, 0.504, 0.098 -> 1053, 2064, 401),
//    limited to +/-2^20, and gray = (w0 s0 + w1 s1 + w2 s2) >> 12 (arithmetic
//    shift: truncation toward minus infinity), saturated to 0..255.
//  - AC4 forms process samples 0..2 of every 4-byte pixel and never read or write
//    sample 3, so a caller may start the pointer one byte into the pixel with the
//    last pixel's skipped byte lying past its buffer.
//  - P3 forms take three plane pointers with one row step for all three planes.
//  - In place: `kitHlsToRgb_32f_C3`, `kitRgbToHls_32f_C3`, `kitYCbCrToRgb_8u_C3`,
//    the AC4 and P3 forms accept a destination equal to the source (same pointers
//    and steps); partial overlaps are not supported.
//  - Errors, with nothing written: a null pointer (kitStsNullPtrErr), then a
//    region with width or height <= 0 (kitStsSizeErr). Steps are bytes between
//    rows, not checked; images need not be aligned.
//  - Results do not depend on the code path or the thread count.
#pragma once

#include "kit/kit_types.h"

int kitRgbToHls_32f_C3(const kit32f* src, int srcStep, kit32f* dst, int dstStep, ImSize roi);
int kitHlsToRgb_32f_C3(const kit32f* src, int srcStep, kit32f* dst, int dstStep, ImSize roi);

// (p0, p1, p2) = twist x (p0, p1, p2, 1) on three float planes in place, all with the step srcDstStep.
int kitColorTwist_32f_P3I(kit32f* const srcDst[3], int srcDstStep, ImSize roi, const kit32f twist[3][4]);

int kitRgbToYCbCr_8u_P3(const kit8u* const src[3], int srcStep, kit8u* const dst[3], int dstStep, ImSize roi);
int kitYCbCrToRgb_8u_P3(const kit8u* const src[3], int srcStep, kit8u* const dst[3], int dstStep, ImSize roi);
int kitRgbToYCbCr_8u_AC4(const kit8u* src, int srcStep, kit8u* dst, int dstStep, ImSize roi);
int kitYCbCrToRgb_8u_AC4(const kit8u* src, int srcStep, kit8u* dst, int dstStep, ImSize roi);
int kitYCbCrToRgb_8u_C3(const kit8u* src, int srcStep, kit8u* dst, int dstStep, ImSize roi);

// dst = weighted sum of samples 0..2 of each 4-byte pixel, 12-bit fixed point.
int kitColorToGray_8u_AC4(const kit8u* src, int srcStep, kit8u* dst, int dstStep, ImSize roi, const kit32f coeffs[3]);
