// Weight tables of the candidate blend (CCandidates16s / CCandidates8u /
// CCandidates8uP3 ::blendCandidates, declared with the buffers).
//
// The blend merges the caller's base estimate of every sample of the work region
// with the kept candidates into
//     (bw x base + sum of w_i x value_i) / (bw + sum of w_i),
// w_i = exp(-(d_i / noiseLevel)^2) of the slot's cost (its companion cost when the
// buffer has companions), lowered by an optional per-pixel reference, and writes
// the mean (rounded to nearest, ties to even, saturated) back over the base. The
// Gaussian is never evaluated per sample:
//  - 16-bit: a 13-point piecewise-linear float table over the difference, which is
//    first raised to at least 1; every weight is then positive (at least 1e-11);
//  - 8-bit: a 256-entry integer table 0..255, rebuilt on every call, with a
//    difference of 255 (an empty slot without reference) weighing 0.
// bw is baseWeight on the 16-bit scale 0..1 and baseWeight x 255 in the 8-bit
// classes. With makeConfidence the blend also writes the mean slot weight
// (16-bit: sum x 32767 / count, negatives 0; 8-bit: sum / count).
//
// Cases the formula leaves without a value:
//  - a sample whose weight sum is 0 (baseWeight 0 with an empty slot range, or in
//    the 8-bit classes with every slot at weight 0) keeps its base value;
//  - a NaN noise level gives every slot weight 0;
//  - noise level 0: 8-bit: difference 0 weighs 255 (the limit of the curve), every
//    other difference 0; 16-bit: the table collapses onto its last interval, so
//    weights stay between 1e-11 and 1.3888e-11.
#pragma once

#include <array>

namespace candidate_blend {

inline constexpr int kTablePoints = 13;

// Levels and values of the 16-bit table for noiseLevel: levels 0, 0.15 s, 0.25 s,
// 0.5 s, s, 1.25 s, 1.5 s, 1.75 s, 2 s, 2.25 s, 3 s, 5 s (float products) and
// 131072; values exp(-(level / s)^2) to five significant digits, 1e-11 at 131072.
void weightTable16s(float noiseLevel, std::array<float, kTablePoints>& levels,
                    std::array<float, kTablePoints>& values);

// lut[i] = trunc(255 x exp(-(i / noiseLevel)^2)) in double precision, i = 0..255,
// then lut[255] = 0 (see above for noise levels 0 and NaN).
void weightLut8u(float noiseLevel, std::array<int, 256>& lut);

}  // namespace candidate_blend
