// Gaussian pyramid steps of float planes: reduce (filter with the 5 x 5 kernel
// (1 4 6 4 1)^2 / 256, keep every second sample) and expand (insert zeros,
// filter with the same kernel, scale by 4), with their buffer-size companions.
//
// Decisions (what the callers leave open):
//  - Reduce: destination of ceil(W / 2) x ceil(H / 2); destination (x, y) is
//    centred on source (2x, 2y). Borders mirrored without repeating the edge
//    sample: x[-1] = x[1], x[-2] = x[2], x[W] = x[W - 2] (a 1-sample axis repeats
//    its sample).
//  - Expand: destination of 2W x 2H; source samples beyond an edge repeat the
//    edge sample. Per axis an even output 2i takes (s[i-1] + 6 s[i] + s[i+1]) and
//    an odd output 2i+1 takes (4 s[i] + 4 s[i+1]), the zero-inserted form of the
//    kernel; the 2-D sum is scaled by 4 / 256 = 1 / 64.
//  - Evaluation, identical on both code paths and for any thread count: the
//    vertical pass first, then the horizontal one, each summing its taps left to
//    right in float (reduce: ((((a + 4b) + 6c) + 4d) + e)), then one
//    multiplication by the exact power of two (1/256, 1/64). No clamping.
//  - Work buffers: the GetBufSize companions accept the float type code
//    kitDataType32f (13) and 1 channel (anything else: kitStsBadArgErr) and give
//    a small positive byte count. The operations keep their row work on the
//    stack and never touch the buffer, so one buffer may serve any level and any
//    number of concurrent calls; it must not be null (the calling convention).
//  - Statuses: kitStsNullPtrErr, kitStsSizeErr (empty or negative region or
//    width, or an expansion wider or higher than 2^30), with nothing written.
//    Steps are not checked.
//  - Source and destination must not overlap.
#pragma once

#include "kit/kit_types.h"

// Type code of float samples in the buffer-size companions.
inline constexpr int kitDataType32f = 13;

// Work buffer sizes, in bytes, for regions up to roiWidth wide.
int kitPyramidDownGetBufSize(int roiWidth, int dataType, int channels, int* bufSize);
int kitPyramidUpGetBufSize(int roiWidth, int dataType, int channels, int* bufSize);

// srcRoi: the source level's size; dst receives ceil(W/2) x ceil(H/2) (reduce)
// or 2W x 2H (expand).
int kitPyramidDown_32f_C1(const kit32f* src, int srcStep, ImSize srcRoi, kit32f* dst, int dstStep, kit8u* buffer);
int kitPyramidUp_32f_C1(const kit32f* src, int srcStep, ImSize srcRoi, kit32f* dst, int dstStep, kit8u* buffer);
