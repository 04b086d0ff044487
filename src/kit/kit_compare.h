// Compare and masked operations of the image-primitive kit.
//
// Rules of this family:
//  - Compare writes an 8-bit mask: 255 where `first op second` holds, 0
//    elsewhere; the first operand is src1 (or src), the second src2 (or the
//    constant). op is a KitCmpOp: 0 <, 1 <=, 2 ==, 3 >=, 4 >. Comparisons follow
//    the element type: 8u unsigned, 16s signed, 32f IEEE (every comparison with a
//    NaN is false, so NaN gives 0 for all five codes; -0 == +0).
//  - An op outside 0..4 returns kitStsBadArgErr with nothing written.
//  - Masked copy and set change a destination sample only where the mask byte
//    is non-zero; elsewhere the sample keeps its value. They work row by row over
//    the whole region whatever the mask holds (rows are read and stored back in
//    full, unchanged samples with their own value), so no other thread may write
//    the region's samples during the call.
//  - Errors, with nothing written: a null pointer (kitStsNullPtrErr), then an
//    empty or negative region (kitStsSizeErr), then a bad op (kitStsBadArgErr).
//    Steps are bytes and are not checked.
#pragma once

#include "kit/kit_types.h"

// mask = (src1 op src2) ? 255 : 0
int kitCompare_8u_C1(const kit8u* src1, int src1Step, const kit8u* src2, int src2Step, kit8u* mask, int maskStep,
                     ImSize roi, int op);
int kitCompare_16s_C1(const kit16s* src1, int src1Step, const kit16s* src2, int src2Step, kit8u* mask, int maskStep,
                      ImSize roi, int op);
// mask = (src op value) ? 255 : 0
int kitCompareC_16s_C1(const kit16s* src, int srcStep, kit16s value, kit8u* mask, int maskStep, ImSize roi, int op);
int kitCompareC_32f_C1(const kit32f* src, int srcStep, kit32f value, kit8u* mask, int maskStep, ImSize roi, int op);

// dst = src where mask != 0
int kitCopyMasked_8u_C1(const kit8u* src, int srcStep, kit8u* dst, int dstStep, ImSize roi, const kit8u* mask,
                        int maskStep);
int kitCopyMasked_16s_C1(const kit16s* src, int srcStep, kit16s* dst, int dstStep, ImSize roi, const kit8u* mask,
                         int maskStep);
int kitCopyMasked_32f_C1(const kit32f* src, int srcStep, kit32f* dst, int dstStep, ImSize roi, const kit8u* mask,
                         int maskStep);
// dst = value where mask != 0
int kitSetMasked_16s_C1(kit16s value, kit16s* dst, int dstStep, ImSize roi, const kit8u* mask, int maskStep);
