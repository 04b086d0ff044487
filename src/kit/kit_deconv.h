// Lucy-Richardson deconvolution of a float plane with a square kernel.
//
// Decisions (what the callers leave open):
//  - The iteration is f <- f x (h' * (g / max(h * f, threshold))), with g the
//    source, h the kernel, h' the kernel mirrored in both directions and * the 2-D
//    convolution; the starting estimate is f = g. A blurred estimate below the
//    threshold (or NaN) is replaced by the threshold in the division.
//  - Convolution: h * f at (x, y) = sum over rows j, then columns i (both
//    ascending) of h[j][i] f(x + c - i, y + c - j), c = kernelSize / 2; the
//    mirrored pass reads f(x - c + i, y - c + j) in the same order. Each sum starts
//    from its first product and adds the rest one at a time, in float. Samples
//    beyond the region's edges repeat the edge sample, so every output sample of
//    the region is computed (no border is left).
//  - The state keeps a copy of the kernel and work planes for regions whose
//    width + kernelSize - 1 and height + kernelSize - 1 are at most maxWidth and
//    maxHeight; one state serves one call at a time.
//  - kitDeconvLRInit_32f_C1 always writes *state: the new state, or null on any
//    error. kitDeconvLR_32f_C1 with a null state returns kitStsNullPtrErr and
//    writes nothing.
//  - Statuses: kitStsNullPtrErr, kitStsSizeErr (empty or negative region or
//    kernel, maximum sizes smaller than the kernel, a region too large for the
//    state), kitStsBadArgErr (threshold not finite and positive, iterations < 1),
//    kitStsMemAllocErr; nothing written on any error. Steps are not checked.
//  - Source and destination may be the same image (the source is copied
//    first); otherwise they must not overlap.
//  - Results are identical on both code paths and for any thread count.
#pragma once

#include "kit/kit_types.h"

struct KitDeconvLRState;

int kitDeconvLRInit_32f_C1(KitDeconvLRState** state, const kit32f* kernel, int kernelSize, int maxWidth,
                           int maxHeight, float threshold);
int kitDeconvLR_32f_C1(const kit32f* src, int srcStep, kit32f* dst, int dstStep, ImSize roi, int iterations,
                       KitDeconvLRState* state);
// Releases the state; null is accepted.
int kitDeconvLRFree(KitDeconvLRState* state);
