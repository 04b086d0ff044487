// The plan of the multi-frame 2x cores: per-phase control values from the
// temporal bias, the temporal offset tables and their choice by the tile's
// motion, candidate positions and the constants of the blend's reference plane.
//
// Temporal candidates pair an earlier frame (distance k before the centre) with
// a later one (k after it), read at positions displaced symmetrically about the
// phase sample along the tile's motion (vx, vy) per frame step, plus small
// offsets. For each level k one offset list per axis is taken: the even list on
// an axis where the phase has no half-sample shift, the odd list where it has
// one. An even offset a pairs with -a on the other side, an odd one with 1 - a.
// Three table sets exist; they shrink the lists with distance, the more so the
// faster the tile moves.
#pragma once

#include <span>

#include "video/superres/direction_pairs.h"

namespace super_res {

// Cost multipliers are in 1/64 units (64 = 1.0).
inline constexpr int kUnitFactor = 64;

// Control values of one phase from its temporal bias b, taken as clamped into
// [0, 1] (NaN as 0).
struct PhaseControl {
    bool temporalOn;     // b > 0.05, the float compared with the double
    bool spatialOn;      // b < 0.95
    int spatialFactor;   // trunc(2 b 64) when b > 0.5, else 64
    int temporalFactor;  // trunc(2 (1 - b) 64) when b <= 0.5, else 64
};
PhaseControl phaseControl(float temporalBias);

enum class MotionSet { zero, small, large };

// zero for (0, 0); small when vx <= 2 and vy <= 2 (signed: negative components
// always pass); large otherwise.
MotionSet motionSet(int vx, int vy);

// Offsets of one axis at level 1..4; halfShift 0 takes the even list, 1 the odd
// one. Empty outside the levels of the set.
std::span<const int> temporalOffsets(MotionSet set, int level, int halfShift);

// Temporal candidates of phase (px, py) over levels 1..levels.
int temporalCandidateCount(MotionSet set, int px, int py, int levels);

struct PairPositions {
    int xA, yA;  // first sample (earlier frame, or the first of a direction pair)
    int xB, yB;  // second sample
};

// Direction pair d of phase (px, py) for the work region at (origin, origin).
PairPositions spatialPositions(int origin, int px, int py, DirectionPair d);
// Temporal candidate (a, b) at distance k with motion (vx, vy).
PairPositions temporalPositions(int origin, int px, int py, int k, int a, int b, int vx, int vy);

// trunc(v) saturated into [lo, hi]; NaN gives 0 (clamped into [lo, hi]).
int truncSaturate(float v, int lo, int hi);

}  // namespace super_res
