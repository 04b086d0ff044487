// Gaussian noise added in place to the first three samples of four-sample
// pixels, with a caller-held seed.
//
// Decisions (what the callers leave open):
//  - Generator: counter-based, so the noise depends only on the seed and the
//    sample's position, never on the code path or the thread count. With mix the
//    SplitMix64 step (add 0x9E3779B97F4A7C15, then its finaliser), row y of the
//    region has the key k = mix(seed x 2^32 + y); its standard normal values come
//    in pairs, pair p from mix(k + p): the high 32 bits h
//    and low 32 bits l give u1 = (h + 1) / 2^32 in (0, 1] and u2 = l / 2^32, and
//    Box-Muller gives r cos(2 pi u2) and r sin(2 pi u2) with
//    r = sqrt(-2 ln u1), in double precision. Sample c (0..2) of pixel x takes
//    normal number 3x + c of its row.
//  - Each sample becomes sample + mean + stdDev x n (double), rounded to nearest
//    with ties to even and saturated to the sample type. A negative stdDev (a
//    16-bit caller's value can wrap) simply scales by that value.
//  - The fourth sample of every pixel is neither read nor written (callers start
//    the image one sample into the host's pixels).
//  - The seed: the same seed always gives the same noise; on success the
//    operation replaces *seed by mix(seed) (low 32 bits) so a caller that keeps
//    the seed draws fresh noise on its next call.
//  - Results are reproducible for a given processor and C library (the normal
//    values use the library's log, sin and cos).
//  - Statuses: kitStsNullPtrErr (image or seed null), kitStsSizeErr (empty or
//    negative region); nothing written on any error (the seed included). Steps
//    are not checked.
#pragma once

#include "kit/kit_types.h"

int kitAddGaussNoise_8u_AC4I(kit8u* srcDst, int srcDstStep, ImSize roi, kit8u mean, kit8u stdDev,
                             unsigned int* seed);
int kitAddGaussNoise_16s_AC4I(kit16s* srcDst, int srcDstStep, ImSize roi, kit16s mean, kit16s stdDev,
                              unsigned int* seed);
