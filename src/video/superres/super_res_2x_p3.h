// Three-plane multi-frame 2x super-resolution cores: the algorithm of
// superRes2X_8u (super_res_2x.h) on colour frames held as three 8-bit planes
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
//  - superRes2X_8u_P3 uses the plain colour generators; superRes2X3_8u_P3 the ones
//    that smooth each candidate's cost with a Gaussian of spatialSigma[p] (spatial)
//    or temporalSigma[p] (temporal);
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

int superRes2X_8u_P3(Planes3<unsigned char>* frames, int refIndex, Planes3<unsigned char>& phase00,
                     Planes3<unsigned char>& phase10, Planes3<unsigned char>& phase01,
                     Planes3<unsigned char>& phase11, const float noiseLevels[4], float preSharpen,
                     const float baseWeights[4], const float chromaWeights[4], const int slots[2],
                     const float temporalBias[4], int showConfidence);

int superRes2X3_8u_P3(Planes3<unsigned char>* frames, int refIndex, Planes3<unsigned char>& phase00,
                      Planes3<unsigned char>& phase10, Planes3<unsigned char>& phase01,
                      Planes3<unsigned char>& phase11, const float noiseLevels[4], float preSharpen,
                      const float baseWeights[4], const float chromaWeights[4], const int slots[2],
                      const float temporalBias[4], const float spatialSigma[4], const float temporalSigma[4],
                      int showConfidence);

// The chroma factor of a chroma weight: the low 8 bits of trunc(weight x 64).
unsigned char chromaFactorOf(float chromaWeight);
