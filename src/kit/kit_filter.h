// Linear filters of the image-primitive kit: 1-D row and column filters, 2-D
// filters, fixed Gaussians and box means.
//
// Rules of this family:
//  - Orientation (convolution): for each output sample, the sum of kernel[k]
//    times the source sample at offset anchor - k along the axis. Row filters:
//    dst(x, y) = sum_k kernel[k] src(x + anchor - k, y); column filters:
//    dst(x, y) = sum_k kernel[k] src(x, y + anchor - k). 2-D filters, kernel
//    stored row by row (kernelSize.width taps a row, kernelSize.height rows):
//    dst(x, y) = sum_j sum_i K[j][i] src(x + anchor.x - i, y + anchor.y - j).
//    So a 7-wide kernel with anchor 3 reads x - 3 .. x + 3 and a 6-wide one with
//    anchor 3 reads x - 2 .. x + 3.
//  - The destination region roi is written; the source pointer addresses the
//    source sample at the region's origin, and the filter reads source samples
//    beyond the region by the kernel's reach (rows/columns anchor - (n - 1) ..
//    anchor around each output sample). The caller guarantees they exist; there
//    is no border handling. Source and destination must not overlap.
//  - Float filters (`_32f`): per output sample, taps in kernel index order
//    (k = 0 first; 2-D: j = 0 first, i = 0 first within a row), the first product
//    assigned and each further product rounded and then added:
//    acc = K0 s0; acc = acc + K1 s1; ... No fused multiply-add. Vectorised only
//    across output samples, so every code path and thread split gives the same bits.
//  - Integer filters (`_8u`, `_16s` with integer kernels): the sum S is exact
//    (32-bit, or 64-bit when the kernel could overflow 32 bits); the result is
//    S / divisor rounded to nearest with ties to even, computed exactly in integer
//    arithmetic, then saturated to the element type (0..255, -32768..32767).
//    divisor must be > 0.
//  - `8u32f` filters: 8-bit source and destination, float kernel; float sum as for
//    the float filters, then rounded to nearest with ties to even and saturated
//    to 0..255.
//  - Fixed Gaussians, mask 33: kernel (1 2 1) x (1 2 1), divisor 16; mask 55:
//    2 7 12 7 2 / 7 31 52 31 7 / 12 52 127 52 12 / 7 31 52 31 7 / 2 7 12 7 2,
//    divisor 571. Integer forms: exact sum / divisor, ties to even, saturated.
//    Float form: the float 2-D filter with these integer-valued weights, then
//    multiplied by 1/16 (mask 33) or divided by 571 (mask 55). Read 1 (33) or 2
//    (55) samples beyond each edge of the region.
//  - Box means, mask 33 (3 x 3) or 55 (5 x 5), centred on the sample: exact sum
//    divided by 9 or 25, rounded to nearest (such quotients have no exact halves).
//  - Every output row is independent: large regions called outside a parallel
//    region are split into row ranges across the thread team; results are
//    identical either way.
//  - Errors, with nothing written: a null pointer (kitStsNullPtrErr); a region
//    with width or height <= 0, or a kernel size < 1 (kitStsSizeErr); an anchor
//    outside the kernel, a divisor <= 0, or a mask other than 33 / 55
//    (kitStsBadArgErr). Steps are bytes between rows, not checked; images need
//    not be aligned.
#pragma once

#include "kit/kit_types.h"

// Mask codes of the fixed filters.
enum KitMask : int {
    kitMask3x3 = 33,
    kitMask5x5 = 55,
};

// ---- float 1-D ----------------------------------------------------------------------

int kitFilterRow_32f_C1(const kit32f* src, int srcStep, kit32f* dst, int dstStep, ImSize roi, const kit32f* kernel,
                        int kernelSize, int anchor);
int kitFilterColumn_32f_C1(const kit32f* src, int srcStep, kit32f* dst, int dstStep, ImSize roi, const kit32f* kernel,
                           int kernelSize, int anchor);

// ---- integer 1-D (integer kernel and divisor) -----------------------------------------

int kitFilterRow_8u_C1(const kit8u* src, int srcStep, kit8u* dst, int dstStep, ImSize roi, const kit32s* kernel,
                       int kernelSize, int anchor, int divisor);
int kitFilterColumn_8u_C1(const kit8u* src, int srcStep, kit8u* dst, int dstStep, ImSize roi, const kit32s* kernel,
                          int kernelSize, int anchor, int divisor);
int kitFilterRow_16s_C1(const kit16s* src, int srcStep, kit16s* dst, int dstStep, ImSize roi, const kit32s* kernel,
                        int kernelSize, int anchor, int divisor);
int kitFilterColumn_16s_C1(const kit16s* src, int srcStep, kit16s* dst, int dstStep, ImSize roi, const kit32s* kernel,
                           int kernelSize, int anchor, int divisor);

// ---- 8-bit with a float kernel ----------------------------------------------------------

int kitFilterRow_8u32f_C1(const kit8u* src, int srcStep, kit8u* dst, int dstStep, ImSize roi, const kit32f* kernel,
                          int kernelSize, int anchor);
int kitFilterColumn_8u32f_C1(const kit8u* src, int srcStep, kit8u* dst, int dstStep, ImSize roi, const kit32f* kernel,
                             int kernelSize, int anchor);

// ---- 2-D ----------------------------------------------------------------------------------

int kitFilter_8u_C1(const kit8u* src, int srcStep, kit8u* dst, int dstStep, ImSize roi, const kit32s* kernel,
                    ImSize kernelSize, ImPoint anchor, int divisor);
int kitFilter_16s_C1(const kit16s* src, int srcStep, kit16s* dst, int dstStep, ImSize roi, const kit32s* kernel,
                     ImSize kernelSize, ImPoint anchor, int divisor);
int kitFilter_32f_C1(const kit32f* src, int srcStep, kit32f* dst, int dstStep, ImSize roi, const kit32f* kernel,
                     ImSize kernelSize, ImPoint anchor);

// ---- fixed Gaussians and box means (mask 33 or 55) -------------------------------------------

int kitFilterGauss_8u_C1(const kit8u* src, int srcStep, kit8u* dst, int dstStep, ImSize roi, int mask);
int kitFilterGauss_16s_C1(const kit16s* src, int srcStep, kit16s* dst, int dstStep, ImSize roi, int mask);
int kitFilterGauss_32f_C1(const kit32f* src, int srcStep, kit32f* dst, int dstStep, ImSize roi, int mask);
int kitFilterBox_8u_C1(const kit8u* src, int srcStep, kit8u* dst, int dstStep, ImSize roi, int mask);
int kitFilterBox_16s_C1(const kit16s* src, int srcStep, kit16s* dst, int dstStep, ImSize roi, int mask);
// Every sample of roi: the box mean (mask 33 or 55, radius R = 1 or 2) where the
// window lies inside roi, the source sample within R of roi's edge (all of a roi
// of at most 2R columns or rows). src and dst must not overlap.
int kitFilterBoxKeepBorder_8u_C1(const kit8u* src, int srcStep, kit8u* dst, int dstStep, ImSize roi, int mask);
int kitFilterBoxKeepBorder_16s_C1(const kit16s* src, int srcStep, kit16s* dst, int dstStep, ImSize roi, int mask);
