/*
 * Computes the plan values of the 2x cores as pure functions with no shared state. phaseControl
 * turns a temporal bias into on/off flags and cost factors in 1/64 units. motionSet classifies the
 * tile's velocity, and temporalOffsets uses that class and the level to pick a per-axis offset
 * list from one of three table sets. temporalCandidateCount multiplies the two axis lists per
 * level, and the position helpers place a pair's two samples about the phase sample.
 */
#include "video/superres/super_res_plan.h"

#include <algorithm>
#include <cmath>

namespace super_res {

namespace {

struct OffsetLists {
    std::span<const int> even;
    std::span<const int> odd;
};

constexpr int kL1Even[] = {-2, -1, 0, 1, 2};
constexpr int kL1Odd[] = {-2, -1, 0, 1, 2, 3};
constexpr int kL2Even[] = {-3, -1, 1, 3};
constexpr int kL2Odd[] = {-2, 0, 1, 3};
constexpr int kWideEven[] = {-2, -1, 1, 2};
constexpr int kWideOdd[] = {-1, 0, 1, 2};
constexpr int kNarrowEven[] = {-1, 1};
constexpr int kNarrowOdd[] = {0, 1};

constexpr OffsetLists kZeroMotion[4] = {
    {kL1Even, kL1Odd}, {kL2Even, kL2Odd}, {kWideEven, kWideOdd}, {kNarrowEven, kNarrowOdd}};
constexpr OffsetLists kSmallMotion[4] = {
    {kL1Even, kL1Odd}, {kL2Even, kL2Odd}, {kNarrowEven, kNarrowOdd}, {kNarrowEven, kNarrowOdd}};
// Large motion has no level-4 entry: the empty OffsetLists yields empty spans, so level 4 adds no
// candidates for it.
constexpr OffsetLists kLargeMotion[4] = {{kL1Even, kL1Odd}, {kL2Even, kL2Odd}, {kNarrowEven, kNarrowOdd}, {}};

}  // namespace

PhaseControl phaseControl(float temporalBias) {
    const double b = std::isnan(temporalBias) ? 0.0 : std::clamp(static_cast<double>(temporalBias), 0.0, 1.0);
    PhaseControl c;
    c.temporalOn = b > 0.05;
    c.spatialOn = b < 0.95;
    // Worked values: b = 0.75 gives spatialFactor trunc(2 * 0.75 * 64) = 96 and temporalFactor 64;
    // b = 0.25 gives spatialFactor 64 and temporalFactor trunc(0.75 * 2 * 64) = 96; b = 0.5 gives
    // 64 for both.
    c.spatialFactor = b > 0.5 ? static_cast<int>(2.0 * b * 64.0) : kUnitFactor;
    c.temporalFactor = b <= 0.5 ? static_cast<int>((1.0 - b) * 2.0 * 64.0) : kUnitFactor;
    return c;
}

MotionSet motionSet(int vx, int vy) {
    if (vx == 0 && vy == 0) return MotionSet::zero;
    if (vx <= 2 && vy <= 2) return MotionSet::small;
    return MotionSet::large;
}

std::span<const int> temporalOffsets(MotionSet set, int level, int halfShift) {
    if (level < 1 || level > 4) return {};
    const OffsetLists* table =
        set == MotionSet::zero ? kZeroMotion : (set == MotionSet::small ? kSmallMotion : kLargeMotion);
    const OffsetLists& l = table[level - 1];
    return halfShift != 0 ? l.odd : l.even;
}

int temporalCandidateCount(MotionSet set, int px, int py, int levels) {
    int n = 0;
    for (int k = 1; k <= levels; ++k)
        n += static_cast<int>(temporalOffsets(set, k, px).size() * temporalOffsets(set, k, py).size());
    return n;
}

PairPositions spatialPositions(int origin, int px, int py, DirectionPair d) {
    return {origin + d.dx, origin + d.dy, origin + px - d.dx, origin + py - d.dy};
}

PairPositions temporalPositions(int origin, int px, int py, int k, int a, int b, int vx, int vy) {
    return {origin + a - k * vx, origin + b - k * vy, origin + px - a + k * vx, origin + py - b + k * vy};
}

int truncSaturate(float v, int lo, int hi) {
    if (std::isnan(v)) return std::clamp(0, lo, hi);
    const double t = std::trunc(static_cast<double>(v));
    if (t <= lo) return lo;
    if (t >= hi) return hi;
    return static_cast<int>(t);
}

}  // namespace super_res
