// Three-plane multi-frame 2x super-resolution cores: the algorithm of
// the one-plane superRes2X (super_res_2x.h) on colour frames held as three 8-bit planes
// (plane 0 luma, planes 1 and 2 chroma), producing four three-plane phase images.
// Every candidate proposes a whole colour; its cost is measured on luma plus an
// optional chroma term, and the blend mixes colours with luma-derived weights.
//
// Differences from the one-plane cores:
//  - margin 22: the work region is (X - 44) x (Y - 44) at (22, 22);
//  - refIndex 0..4 (2 refIndex + 1 frames); the temporal pass runs the distances
//    1..refIndex, so level 4 of the offset tables with refIndex 4;
//  - only the luma of the frames is sharpened (preSharpen); the motion search and
//    the gradient map use luma;
//  - chroma factor per phase: the low 8 bits of trunc(chromaWeights[p] x 64), in
//    1/64 units, for the spatial and the temporal candidates alike; the generators
//    add the chroma term only when it exceeds 8 (so 0.14 adds none, 0.15 does, and
//    4.0 wraps to 0);
//  - the settings' chromaWeights are required; without sigma arrays the plain
//    colour generators run, with spatialSigma (temporalSigma) the ones that smooth
//    each spatial (temporal) candidate's cost with a Gaussian of sigma[p];
//  - the outer 3 samples of every phase-filtered phase, which the phase filter
//    does not write, are filled from the nearest written samples;
//  - showConfidence: each refined phase shows its confidence in plane 2 of its
//    work region (planes 0 and 1 keep the blended colour); once phase (1, 1) is
//    refined, plane 1 of all four phases' work regions shows the luma gradient map.
//
// Result: 1 when the phases were computed; 0 when the arguments are rejected
// (refIndex above 4, a work region narrower or lower than 2, a slot count below 1
// or a total above 12, a frame of another size than the centre frame): the four
// phases become copies of the unsharpened centre frame and no frame changes. A
// negative refIndex gives 0 and touches nothing. Fast path (all four noise levels
// below 0.51): phase (0, 0) is a copy of the centre frame and the others its phase
// filters. MemoryException when a work plane cannot be allocated.
#pragma once

#include "image/plane.h"
#include "video/superres/super_res_2x.h"

template <>
int superRes2X(const SuperRes2XWindow<Planes3<unsigned char>>& window, const SuperRes2XSettings& settings);

unsigned char chromaFactorOf(float chromaWeight);
