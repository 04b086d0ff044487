// Element-type conversions of the kit.
//
// Integer -> float is exact. Float -> integer rounds by `roundMode` and
// saturates to the destination range; integer -> narrower integer saturates.
// C3 forms convert all three samples of every pixel. Images are (pointer, row
// step in bytes); regions are in pixels.
//
// Decisions:
//  - roundMode: kitRndZero (0) toward zero, kitRndNear (1) nearest with ties to
//    even. Neither depends on the rounding mode the calling thread has set, nor
//    on its flush-to-zero / denormals-are-zero settings. Any other value gives
//    kitStsBadArgErr with nothing written.
//  - NaN converts to 0, +Inf and -Inf to the destination's maximum and minimum.
//    -0.0 converts to 0.
//  - Integer -> narrower integer (16s -> 8u) takes no rounding mode.
//  - Status order: null pointer (kitStsNullPtrErr), then empty or negative
//    region (kitStsSizeErr), then rounding mode (kitStsBadArgErr); nothing is
//    written on any error. Steps are not checked; pointers and steps need no
//    alignment, not even to the sample size (host rows at odd byte steps).
//  - Results are identical on every code path and for every thread count.
#pragma once

#include "kit/kit_types.h"

// ---- to float, exact ---------------------------------------------------------------
int kitConvert_8u32f_C1(const kit8u* src, int srcStep, kit32f* dst, int dstStep, ImSize roi);
int kitConvert_8u32f_C3(const kit8u* src, int srcStep, kit32f* dst, int dstStep, ImSize roi);
int kitConvert_16u32f_C1(const kit16u* src, int srcStep, kit32f* dst, int dstStep, ImSize roi);
int kitConvert_16u32f_C3(const kit16u* src, int srcStep, kit32f* dst, int dstStep, ImSize roi);
int kitConvert_16s32f_C1(const kit16s* src, int srcStep, kit32f* dst, int dstStep, ImSize roi);
int kitConvert_16s32f_C3(const kit16s* src, int srcStep, kit32f* dst, int dstStep, ImSize roi);

// ---- integer to integer ---------------------------------------------------------------
int kitConvert_8u16s_C1(const kit8u* src, int srcStep, kit16s* dst, int dstStep, ImSize roi);
// Saturates to 0..255.
int kitConvert_16s8u_C1(const kit16s* src, int srcStep, kit8u* dst, int dstStep, ImSize roi);

// ---- float to integer: rounded by roundMode, saturated ---------------------------------
int kitConvert_32f8u_C1(const kit32f* src, int srcStep, kit8u* dst, int dstStep, ImSize roi, int roundMode);
int kitConvert_32f8u_C3(const kit32f* src, int srcStep, kit8u* dst, int dstStep, ImSize roi, int roundMode);
int kitConvert_32f16s_C1(const kit32f* src, int srcStep, kit16s* dst, int dstStep, ImSize roi, int roundMode);
int kitConvert_32f16s_C3(const kit32f* src, int srcStep, kit16s* dst, int dstStep, ImSize roi, int roundMode);
int kitConvert_32f16u_C1(const kit32f* src, int srcStep, kit16u* dst, int dstStep, ImSize roi, int roundMode);
int kitConvert_32f16u_C3(const kit32f* src, int srcStep, kit16u* dst, int dstStep, ImSize roi, int roundMode);
