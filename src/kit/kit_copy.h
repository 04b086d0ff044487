// Copies, channel moves, border-replicating copies and fills of the kit.
//
// Every operation copies bits: no conversion and no saturation, so 16-bit data
// is moved unchanged whatever its signedness (the 16s and 16u names differ only
// in pointer type). Images are (pointer, row step in bytes); regions are in
// pixels. Status: 0, or kitStsNullPtrErr / kitStsSizeErr with nothing written.
//
// Decisions:
//  - Channel moves: the caller picks the channel by offsetting the interleaved
//    pointer by c samples. C3C1 / C4C1 read sample 0 of every 3- or 4-sample
//    pixel from that pointer; C1C3 / C1C4 write only that sample. Nothing else
//    of the interleaved image is read or written, so the pixel's remaining
//    samples after the moved one (and after the last pixel) need not exist.
//  - Steps are not checked: any value the caller's layout needs is accepted
//    (doubled steps for fields, odd byte steps for host data). Pointers and
//    steps need no alignment, not even to the sample size.
//  - Plane -> channel moves (C1C3, C1C4) store one sample at a time: a wider
//    store would rewrite the neighbouring samples. The other moves and copies
//    run vectorised (plain copies as one block a row).
//  - An exact in-place call (src == dst with equal steps) is harmless for every
//    copy; other overlaps of source and destination are not supported.
//  - kitCopyReplicateBorder_*: the source sits with its top-left pixel at
//    (leftBorderWidth, topBorderHeight) of the destination region, and every
//    other destination pixel takes the nearest pixel of the placed source.
//    A negative border, or a destination region too small to hold the source
//    at that place, gives kitStsSizeErr.
//  - Vector operations take a length in elements; length <= 0 gives kitStsSizeErr.
#pragma once

#include "kit/kit_types.h"

// ---- plain copies of a region ---------------------------------------------------
int kitCopy_8u_C1(const kit8u* src, int srcStep, kit8u* dst, int dstStep, ImSize roi);
int kitCopy_16s_C1(const kit16s* src, int srcStep, kit16s* dst, int dstStep, ImSize roi);
int kitCopy_16u_C1(const kit16u* src, int srcStep, kit16u* dst, int dstStep, ImSize roi);
int kitCopy_32f_C1(const kit32f* src, int srcStep, kit32f* dst, int dstStep, ImSize roi);
int kitCopy_32f_C3(const kit32f* src, int srcStep, kit32f* dst, int dstStep, ImSize roi);
int kitCopy_8u_C4(const kit8u* src, int srcStep, kit8u* dst, int dstStep, ImSize roi);

// ---- channel moves ----------------------------------------------------------------
// Plane -> one sample of each 3- or 4-sample pixel (dst points at that sample).
int kitCopy_8u_C1C3(const kit8u* src, int srcStep, kit8u* dst, int dstStep, ImSize roi);
int kitCopy_8u_C1C4(const kit8u* src, int srcStep, kit8u* dst, int dstStep, ImSize roi);
int kitCopy_16s_C1C3(const kit16s* src, int srcStep, kit16s* dst, int dstStep, ImSize roi);
int kitCopy_16s_C1C4(const kit16s* src, int srcStep, kit16s* dst, int dstStep, ImSize roi);
int kitCopy_16u_C1C3(const kit16u* src, int srcStep, kit16u* dst, int dstStep, ImSize roi);
int kitCopy_16u_C1C4(const kit16u* src, int srcStep, kit16u* dst, int dstStep, ImSize roi);
int kitCopy_32f_C1C3(const kit32f* src, int srcStep, kit32f* dst, int dstStep, ImSize roi);
// One sample of each 3- or 4-sample pixel (src points at that sample) -> plane.
int kitCopy_8u_C3C1(const kit8u* src, int srcStep, kit8u* dst, int dstStep, ImSize roi);
int kitCopy_8u_C4C1(const kit8u* src, int srcStep, kit8u* dst, int dstStep, ImSize roi);
int kitCopy_16s_C3C1(const kit16s* src, int srcStep, kit16s* dst, int dstStep, ImSize roi);
int kitCopy_16s_C4C1(const kit16s* src, int srcStep, kit16s* dst, int dstStep, ImSize roi);
int kitCopy_16u_C3C1(const kit16u* src, int srcStep, kit16u* dst, int dstStep, ImSize roi);
int kitCopy_16u_C4C1(const kit16u* src, int srcStep, kit16u* dst, int dstStep, ImSize roi);
int kitCopy_32f_C3C1(const kit32f* src, int srcStep, kit32f* dst, int dstStep, ImSize roi);
// Three planes (one step) -> packed 3-sample pixels: plane k becomes sample k.
int kitCopy_16s_P3C3(const kit16s* const src[3], int srcStep, kit16s* dst, int dstStep, ImSize roi);

// ---- border-replicating copies -------------------------------------------------------
int kitCopyReplicateBorder_8u_C3(const kit8u* src, int srcStep, ImSize srcRoi, kit8u* dst, int dstStep,
                                 ImSize dstRoi, int topBorderHeight, int leftBorderWidth);
// 32-bit words, copied as bits (also used on float planes).
int kitCopyReplicateBorder_32s_C1(const kit32s* src, int srcStep, ImSize srcRoi, kit32s* dst, int dstStep,
                                  ImSize dstRoi, int topBorderHeight, int leftBorderWidth);

// ---- fills ------------------------------------------------------------------------------
int kitSet_8u_C1(kit8u value, kit8u* dst, int dstStep, ImSize roi);
int kitSet_16s_C1(kit16s value, kit16s* dst, int dstStep, ImSize roi);
int kitSet_32f_C1(kit32f value, kit32f* dst, int dstStep, ImSize roi);

// ---- vectors -----------------------------------------------------------------------------
int kitCopy_32f(const kit32f* src, kit32f* dst, int len);
int kitZero_32f(kit32f* dst, int len);
