// Arithmetic of the image-primitive kit: saturating integer operations with a
// scale factor, float image arithmetic (C1/C3), multiply-accumulate, and float
// vector and complex operations.
//
// Rules of this family:
//  - Integer operations (`...Sfs`) compute the exact integer result x (sum,
//    difference or product; 32-bit arithmetic is exact for every form, the
//    largest magnitude being 32768 x 32768), then give
//    saturate(round(x / 2^sf)) with round = nearest, ties to even. sf = 0 is the
//    plain saturated result; sf < 0 multiplies by 2^-sf (saturating). Every sf is
//    accepted: |sf| >= 31 gives what the exact arithmetic gives (0, or the
//    saturated value). 8u saturates to 0..255 (negative results become 0), 16s to
//    -32768..32767.
//  - Constants have the element type (8u: unsigned byte, 16s: signed 16-bit,
//    32f: float); C3 forms take three constants, one per channel.
//  - Operand order: `Sub` with two sources writes src2 - src1; in-place `Sub`
//    and `Div` write srcDst - src and srcDst / src; `SubC` writes sample - value.
//  - Float operations are plain IEEE single precision with one rounding per
//    operation and no fused multiply-add (`AddProduct`: the product is rounded,
//    then the sum); NaN propagates; `Abs` clears the sign bit (NaN stays NaN,
//    -0 becomes +0).
//  - Division: IEEE results (x / 0 gives +/-Inf, 0 / 0 NaN). When a divisor is
//    +/-0 the quotients are still written and the status is kitStsDivByZero
//    (a warning); otherwise 0.
//  - Complex values are interleaved (re, im) float pairs. Complex product:
//    (a.re b.re - a.im b.im, a.re b.im + a.im b.re), each product rounded, then
//    the sum. Magnitude: sqrt(re*re + im*im) in single precision (no overflow
//    guard: components beyond about 1.8e19 give +Inf). A real gain multiplies
//    both parts.
//  - Errors, with nothing written: a null pointer (kitStsNullPtrErr), then a
//    region with width or height <= 0 or a length <= 0 (kitStsSizeErr). Steps are
//    bytes between rows and are not checked; images need not be aligned.
//  - A source may be the destination itself (same pointer and step); partial
//    overlaps are not supported.
//  - Results do not depend on the code path or the thread count.
#pragma once

#include "kit/kit_types.h"

// ---- integer, saturating, with scale factor ---------------------------------------

// dst = (src1 + src2) / 2^sf
int kitAdd_8u_C1Sfs(const kit8u* src1, int src1Step, const kit8u* src2, int src2Step, kit8u* dst, int dstStep,
                    ImSize roi, int scaleFactor);
int kitAdd_16s_C1Sfs(const kit16s* src1, int src1Step, const kit16s* src2, int src2Step, kit16s* dst, int dstStep,
                     ImSize roi, int scaleFactor);
// srcDst = (srcDst + src) / 2^sf
int kitAdd_8u_C1ISfs(const kit8u* src, int srcStep, kit8u* srcDst, int srcDstStep, ImSize roi, int scaleFactor);
int kitAdd_16s_C1ISfs(const kit16s* src, int srcStep, kit16s* srcDst, int srcDstStep, ImSize roi, int scaleFactor);
// dst = (src2 - src1) / 2^sf
int kitSub_16s_C1Sfs(const kit16s* src1, int src1Step, const kit16s* src2, int src2Step, kit16s* dst, int dstStep,
                     ImSize roi, int scaleFactor);
// srcDst = (srcDst - src) / 2^sf
int kitSub_8u_C1ISfs(const kit8u* src, int srcStep, kit8u* srcDst, int srcDstStep, ImSize roi, int scaleFactor);
int kitSub_16s_C1ISfs(const kit16s* src, int srcStep, kit16s* srcDst, int srcDstStep, ImSize roi, int scaleFactor);
// srcDst = (srcDst + value) / 2^sf
int kitAddC_8u_C1ISfs(kit8u value, kit8u* srcDst, int srcDstStep, ImSize roi, int scaleFactor);
int kitAddC_16s_C1ISfs(kit16s value, kit16s* srcDst, int srcDstStep, ImSize roi, int scaleFactor);
// srcDst = (srcDst - value) / 2^sf
int kitSubC_8u_C1ISfs(kit8u value, kit8u* srcDst, int srcDstStep, ImSize roi, int scaleFactor);
int kitSubC_16s_C1ISfs(kit16s value, kit16s* srcDst, int srcDstStep, ImSize roi, int scaleFactor);
// srcDst = srcDst * value / 2^sf
int kitMulC_8u_C1ISfs(kit8u value, kit8u* srcDst, int srcDstStep, ImSize roi, int scaleFactor);
int kitMulC_16s_C1ISfs(kit16s value, kit16s* srcDst, int srcDstStep, ImSize roi, int scaleFactor);
// srcDst[c] = srcDst[c] * value[c] / 2^sf, three channels
int kitMulC_8u_C3ISfs(const kit8u value[3], kit8u* srcDst, int srcDstStep, ImSize roi, int scaleFactor);
// dst = |src1 - src2|
int kitAbsDiff_8u_C1(const kit8u* src1, int src1Step, const kit8u* src2, int src2Step, kit8u* dst, int dstStep,
                     ImSize roi);
// srcDst = |srcDst|, saturating (-32768 gives 32767)
int kitAbs_16s_C1I(kit16s* srcDst, int srcDstStep, ImSize roi);

// ---- float images ------------------------------------------------------------------

// dst = src1 + src2
int kitAdd_32f_C1(const kit32f* src1, int src1Step, const kit32f* src2, int src2Step, kit32f* dst, int dstStep,
                  ImSize roi);
// srcDst = srcDst + src
int kitAdd_32f_C1I(const kit32f* src, int srcStep, kit32f* srcDst, int srcDstStep, ImSize roi);
int kitAdd_32f_C3I(const kit32f* src, int srcStep, kit32f* srcDst, int srcDstStep, ImSize roi);
// dst = src2 - src1
int kitSub_32f_C1(const kit32f* src1, int src1Step, const kit32f* src2, int src2Step, kit32f* dst, int dstStep,
                  ImSize roi);
// srcDst = srcDst - src
int kitSub_32f_C1I(const kit32f* src, int srcStep, kit32f* srcDst, int srcDstStep, ImSize roi);
// srcDst = srcDst * src
int kitMul_32f_C1I(const kit32f* src, int srcStep, kit32f* srcDst, int srcDstStep, ImSize roi);
// srcDst = srcDst / src
int kitDiv_32f_C1I(const kit32f* src, int srcStep, kit32f* srcDst, int srcDstStep, ImSize roi);
// srcDst = srcDst + value
int kitAddC_32f_C1I(kit32f value, kit32f* srcDst, int srcDstStep, ImSize roi);
int kitAddC_32f_C3I(const kit32f value[3], kit32f* srcDst, int srcDstStep, ImSize roi);
// dst = src - value
int kitSubC_32f_C1(const kit32f* src, int srcStep, kit32f value, kit32f* dst, int dstStep, ImSize roi);
// srcDst = srcDst - value
int kitSubC_32f_C1I(kit32f value, kit32f* srcDst, int srcDstStep, ImSize roi);
// dst = src * value
int kitMulC_32f_C1(const kit32f* src, int srcStep, kit32f value, kit32f* dst, int dstStep, ImSize roi);
int kitMulC_32f_C3(const kit32f* src, int srcStep, const kit32f value[3], kit32f* dst, int dstStep, ImSize roi);
// srcDst = srcDst * value
int kitMulC_32f_C1I(kit32f value, kit32f* srcDst, int srcDstStep, ImSize roi);
int kitMulC_32f_C3I(const kit32f value[3], kit32f* srcDst, int srcDstStep, ImSize roi);
// dst = |src|; srcDst = |srcDst|
int kitAbs_32f_C1(const kit32f* src, int srcStep, kit32f* dst, int dstStep, ImSize roi);
int kitAbs_32f_C1I(kit32f* srcDst, int srcDstStep, ImSize roi);

// ---- multiply-accumulate -----------------------------------------------------------

// srcDst = srcDst + src1 * src2
int kitAddProduct_32f_C1I(const kit32f* src1, int src1Step, const kit32f* src2, int src2Step, kit32f* srcDst,
                          int srcDstStep, ImSize roi);
// srcDst = srcDst + float(src1) * float(src2) (the product of two bytes is exact)
int kitAddProduct_8u32f_C1I(const kit8u* src1, int src1Step, const kit8u* src2, int src2Step, kit32f* srcDst,
                            int srcDstStep, ImSize roi);

// ---- float vectors and complex vectors ------------------------------------------------

// srcDst[i] = srcDst[i] + src[i]
int kitAdd_32f_I(const kit32f* src, kit32f* srcDst, int len);
// srcDst[i] = srcDst[i] * value
int kitMulC_32f_I(kit32f value, kit32f* srcDst, int len);
// dst[i] = a[i] * b[i], complex product
int kitMul_32fc(const kit32fc* a, const kit32fc* b, kit32fc* dst, int len);
// srcDst[i] = srcDst[i] * src[i], complex value times real gain
int kitMul_32f32fc_I(const kit32f* src, kit32fc* srcDst, int len);
// dst[i] = |src[i]|
int kitMagnitude_32fc(const kit32fc* src, kit32f* dst, int len);
