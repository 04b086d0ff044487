// Medians: cross and square medians and 3-sample line medians.
//
// Decisions (what the callers leave open):
//  - Every operation writes the destination region (roi) and reads the source
//    around it by the mask's reach: 1 (cross 33, line medians) or 2 (cross 55)
//    samples, or the square mask placed by its anchor. The caller guarantees
//    those samples exist; there is no border handling. Source and destination
//    must not overlap.
//  - Mask codes: 33 = the 5-point cross (sample and its 4 direct neighbours),
//    55 = the 9-point cross (sample and the two nearest in each direction),
//    13 = 1 wide x 3 high (column median), 31 = 3 wide x 1 high (row median).
//    Any other code is refused with kitStsBadArgErr, nothing written.
//  - Square medians: the mask covers x - anchor.x .. x - anchor.x + width - 1
//    (rows likewise); the anchor must lie inside the mask. The result is the
//    sample of rank (n - 1) / 2 of the n = width x height samples (the exact
//    median for the odd masks every caller uses; the lower middle for even n).
//  - Medians are exact order statistics of integers, so both code paths and any
//    thread count give identical bytes.
//  - Statuses: kitStsNullPtrErr for a null pointer, kitStsSizeErr for an empty
//    or negative region or mask, kitStsBadArgErr for a bad mask code or anchor;
//    nothing is written on any error. Steps are not checked (any value,
//    e.g. doubled steps for fields).
#pragma once

#include "kit/kit_types.h"

// Cross medians, mask 33 or 55.
int kitMedianCross_8u_C1(const kit8u* src, int srcStep, kit8u* dst, int dstStep, ImSize roi, int mask);
int kitMedianCross_16s_C1(const kit16s* src, int srcStep, kit16s* dst, int dstStep, ImSize roi, int mask);

// Median of the full maskSize square placed by anchor.
int kitMedian_8u_C1(const kit8u* src, int srcStep, kit8u* dst, int dstStep, ImSize roi, ImSize maskSize,
                    ImPoint anchor);
int kitMedian_16s_C1(const kit16s* src, int srcStep, kit16s* dst, int dstStep, ImSize roi, ImSize maskSize,
                     ImPoint anchor);

// 3-sample medians: along the column (mask 13) or along the row (mask 31).
int kitMedianColumn_8u_C1(const kit8u* src, int srcStep, kit8u* dst, int dstStep, ImSize roi, int mask);
int kitMedianRow_8u_C1(const kit8u* src, int srcStep, kit8u* dst, int dstStep, ImSize roi, int mask);
