// Fusion family: multi-frame denoising of a centre frame from its neighbours,
// with one global shift per frame (this core) or per-pixel motion compensation
// (fuse_frames_mc.h). No export reaches this family; the host-layout drivers
// (video/layouts/block_drivers.h) and the benchmarks run it.
//
// Multi-frame fusion with one global shift per frame: the centre frame of a
// window of 2a + 1 three-plane frames (Y, Cb, Cr) denoised on its detail layer.
//
// Outline (the inner region is the frame less an 8-sample border):
//  - one global shift per frame against the centre (shift_search.h, ranges 4),
//    measured on the frames as passed in;
//  - every frame is replaced by its detail layer against a Gaussian low-pass of
//    sigma 5 (detail_layers.h); the centre's low-pass is kept aside;
//  - candidates: for every other frame, the 5 x 5 whole-pixel offsets around its
//    shift (frame order, then rows, then columns); the cost of a candidate is the
//    luma difference of the details plus the rounded mean of the two chroma
//    differences, lowered by 3/4 of the centre's local activity (block_candidates.h),
//    smoothed by a Gaussian of sigma 3; the `count` cheapest per pixel are kept
//    in ranked slots (candidate_slots.h, ties to the earlier candidate);
//  - blend: the centre's detail weighs bw = max(full x baseWeight, 1e-5), each
//    slot its table weight (fusion_weights.h); the weighted mean detail plus the
//    centre's low-pass is the result (8-bit: 2 x mean - 254 + low-pass, rounded to
//    nearest with ties to even and saturated to 0..255; 16-bit: the rounded mean
//    saturated, plus the low-pass saturated, then clamped to 0..32767).
// Outside the inner region out holds the centre frame's own samples. With
// showConfidence, plane 2 of the inner region holds 0.2 x the weight sum (rounded,
// saturated to the sample type).
//
// Results:
//  - a < 0: 0, nothing read or written;
//  - an inner region narrower or lower than 2, count outside 1..12, a above 4, or
//    a frame holding fewer samples than the centre: 0, out = a copy of the centre,
//    frames unchanged;
//  - noiseLevel below 0.50001 (16-bit: 64.00128), or a single frame (a = 0, which
//    has no candidates): 1, out = a copy of the centre, frames unchanged;
//  - otherwise 1, and every frame holds its detail layer (8-bit: 127 plus half the
//    detail; 16-bit: the signed detail).
// MemoryException when a work image cannot be allocated (what the call made is
// released; the frames may by then hold their detail layers). One call on one
// thread; the call writes only out and the frames.
#pragma once

#include "image/plane.h"

template <typename T>
int fuseFrames(Planes3<T>* frames, int a, Planes3<T>& out, float noiseLevel, float baseWeight, int count,
               int showConfidence);

// The typed names of the tests and benchmarks.
inline constexpr auto fuseFrames_8u_P3 = &fuseFrames<unsigned char>;
inline constexpr auto fuseFrames_16s_P3 = &fuseFrames<short>;
