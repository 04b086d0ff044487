// 2x super-resolution of the centre frame of a window of three-plane 8-bit frames
// (Y, Cb, Cr) with pair candidates and Gaussian-weighted ranked slots.
//
// frames holds 2 refIndex + 1 frames of one size w x h in time order, the centre
// c = frames[refIndex]. The outputs are the four phase images of c at twice the
// resolution, each w x h: phase (px, py) sample (x, y) estimates c at
// (x + px/2, y + py/2). Per-phase arguments (noiseLevels, baseWeights, four floats
// each) come in the order (0, 0), (1, 0), (0, 1), (1, 1). The work window is
// (w - 44) x (h - 36) samples from (22, 18).
//
// Outline:
//  - every phase starts as the phase filter of c, its outer 3 rows and columns
//    (which the filter leaves) replicated from the inside;
//  - one velocity (vx, vy) for the window (searchVelocityN_8u_P3, ranges 4 and 3);
//  - a phase is refined when its noise level exceeds 0.51 (single precision; NaN
//    does not): its candidates are rounded means of two frames symmetric in time
//    about c, sampled where a motion trajectory through the phase position meets
//    them on whole pixels; phases other than (0, 0) cost them against a second
//    pair through c's pixels and an activity floor; each candidate is line-median
//    filtered and ranked into the n cheapest slots;
//  - the slots are blended into the phase through the Gaussian table of its noise
//    level (slot_blend.h), the phase's own estimate weighing
//    max(255 baseWeights[k], 1e-6).
// With showConfidence set, plane 2 of every output's window holds phase (1, 1)'s
// weight sum halved (rounded to nearest, ties to even, at most 255), or 0 when
// that phase is not refined.
//
// Result: 0 when arguments are rejected: for refIndex < 0 nothing is written; for
// a window below 2 x 2, n outside 1..8, refIndex outside 3..5 (the frames read
// and the velocity search need distances 1 to 3, the search's reach 4 refIndex
// columns must stay within the 22-column margin) or a frame holding fewer samples
// than c, every output is a plain copy of c.
// 1 otherwise, also when no level is above 0.51 (outputs = phase filters).
// MemoryException when the work planes cannot be had; the outputs then hold their
// phase filters. Nothing is kept between calls.
#pragma once

#include "image/plane.h"

int superRes2XGauss_8u_P3(const Planes3<unsigned char>* frames, int refIndex, Planes3<unsigned char>& phase00,
                          Planes3<unsigned char>& phase10, Planes3<unsigned char>& phase01,
                          Planes3<unsigned char>& phase11, const float* noiseLevels, const float* baseWeights, int n,
                          int showConfidence);
