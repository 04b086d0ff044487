/*
 * Calls the planning helpers of the 2x super-resolution directly with table-driven cases. They
 * cover how a temporal bias becomes per-phase switches and blend factors, and how a motion vector
 * picks a motion set. They also cover the temporal and spatial candidate counts per phase, the
 * symmetry of offset lists and direction pairs, where a candidate pair lands, and how noise
 * constants are cut to a sample type.
 */
#include "video/superres/super_res_plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numeric>
#include <set>
#include <utility>

#include "video/superres/direction_pairs.h"

namespace {

using namespace super_res;

TEST(SuperResPlan, PhaseControlFromTheTemporalBias) {
    struct Case {
        float bias;
        bool temporalOn, spatialOn;
        int spatialFactor, temporalFactor;
    };
    // In this table, above 0.5 the spatial factor is 128 x bias truncated (0.65 gives 83.2, so
    // 83), and below 0.5 the temporal factor is 128 x (1 - bias) truncated (0.05 gives 121.6, so
    // 121). NaN and -3 behave like 0, and 7 like 1.
    const Case cases[] = {
        {0.0f, false, true, 64, 128},   {0.05f, true, true, 64, 121},  // float 0.05 lies above the double
        {0.049f, false, true, 64, 121}, {0.25f, true, true, 64, 96},   {0.5f, true, true, 64, 64},
        {0.75f, true, true, 96, 64},    {0.95f, true, true, 121, 64},  // float 0.95 lies below the double
        {0.96f, true, false, 122, 64},  {1.0f, true, false, 128, 64},  {0.65f, true, true, 83, 64},
        {NAN, false, true, 64, 128},    {-3.0f, false, true, 64, 128}, {7.0f, true, false, 128, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bias);
        const PhaseControl pc = phaseControl(c.bias);
        EXPECT_EQ(pc.temporalOn, c.temporalOn);
        EXPECT_EQ(pc.spatialOn, c.spatialOn);
        EXPECT_EQ(pc.spatialFactor, c.spatialFactor);
        EXPECT_EQ(pc.temporalFactor, c.temporalFactor);
    }
}

TEST(SuperResPlan, TableSetFollowsTheSignedMotion) {
    struct Case {
        int vx, vy;
        MotionSet set;
    };
    const Case cases[] = {
        {0, 0, MotionSet::zero},    {1, 0, MotionSet::small},  {2, 2, MotionSet::small}, {-4, -4, MotionSet::small},
        {-3, -3, MotionSet::small}, {0, -1, MotionSet::small}, {3, 3, MotionSet::large}, {-1, 3, MotionSet::large},
        {3, -4, MotionSet::large},  {2, 3, MotionSet::large},
    };
    for (const Case& c : cases) EXPECT_EQ(motionSet(c.vx, c.vy), c.set) << c.vx << "," << c.vy;
}

TEST(SuperResPlan, CandidateCountsPerPhase) {
    const int spatial[4] = {16, 15, 15, 18};
    // Each phase gets exactly 12 more candidates for zero motion than for moving content.
    const int zero[4] = {57, 62, 62, 68};
    const int moving[4] = {45, 50, 50, 56};
    for (int p = 0; p < 4; ++p) {
        const int px = p & 1, py = p >> 1;
        EXPECT_EQ(static_cast<int>(directionPairs[p].size()), spatial[p]) << p;
        EXPECT_EQ(temporalCandidateCount(MotionSet::zero, px, py, 3), zero[p]) << p;
        EXPECT_EQ(temporalCandidateCount(MotionSet::small, px, py, 3), moving[p]) << p;
        EXPECT_EQ(temporalCandidateCount(MotionSet::large, px, py, 3), moving[p]) << p;
    }
    // Level 4 (nine-frame windows): two offsets per axis, none with large motion.
    EXPECT_EQ(temporalCandidateCount(MotionSet::small, 1, 1, 4) - temporalCandidateCount(MotionSet::small, 1, 1, 3), 4);
    EXPECT_EQ(temporalCandidateCount(MotionSet::large, 1, 1, 4), temporalCandidateCount(MotionSet::large, 1, 1, 3));
    // Distance 3 of the zero-motion set keeps four offsets per axis, the others two.
    EXPECT_EQ(temporalOffsets(MotionSet::zero, 3, 0).size(), 4u);
    EXPECT_EQ(temporalOffsets(MotionSet::small, 3, 0).size(), 2u);
    // Levels 0 and 5 lie outside the supported range and give no offsets.
    EXPECT_TRUE(temporalOffsets(MotionSet::zero, 0, 0).empty());
    EXPECT_TRUE(temporalOffsets(MotionSet::zero, 5, 1).empty());
}

// Every pair of samples lies symmetric about the phase position: even lists are
// symmetric about 0, odd lists about 1/2, and no offset repeats.
TEST(SuperResPlan, OffsetListsAreSymmetricAboutThePhasePosition) {
    for (const MotionSet set : {MotionSet::zero, MotionSet::small, MotionSet::large})
        for (int level = 1; level <= 4; ++level)
            for (int half = 0; half < 2; ++half) {
                const auto list = temporalOffsets(set, level, half);
                const std::multiset<int> values(list.begin(), list.end());
                std::multiset<int> mirrored;
                // Half 0 maps a to -a, and half 1 maps a to 1 - a; for example the pair -2 and 3
                // used in CandidatePositions mirrors itself about 1/2.
                for (const int a : list) mirrored.insert(half - a);
                EXPECT_EQ(values, mirrored) << level << " " << half;
                EXPECT_EQ(std::set<int>(list.begin(), list.end()).size(), list.size());
            }
}

// Phase (0, 0): the 16 directions with components of at most 3 and no common
// divisor, one of each opposite pair.
TEST(SuperResPlan, DirectionPairsOfTheCositedPhase) {
    std::set<std::pair<int, int>> seen;
    for (const DirectionPair d : directionPairs[0]) {
        EXPECT_LE(std::abs(d.dx), 3);
        EXPECT_LE(std::abs(d.dy), 3);
        // gcd 1 keeps only primitive directions, so no direction is a multiple of another.
        EXPECT_EQ(std::gcd(d.dx, d.dy), 1) << d.dx << "," << d.dy;
        EXPECT_EQ(seen.count({-d.dx, -d.dy}), 0u);
        EXPECT_TRUE(seen.insert({d.dx, d.dy}).second);
    }
    EXPECT_EQ(seen.size(), 16u);
}

TEST(SuperResPlan, CandidatePositions) {
    // Phase (1, 1), distance 2, motion (2, 2), offsets a = -2, b = 3.
    const PairPositions t = temporalPositions(26, 1, 1, 2, -2, 3, 2, 2);
    // xA + xB and yA + yB both equal 2 x 26 + 1, so the pair is centred on the half-sample
    // position of phase (1, 1).
    EXPECT_EQ(t.xA, 26 - 6);
    EXPECT_EQ(t.yA, 26 - 1);
    EXPECT_EQ(t.xB, 26 + 7);
    EXPECT_EQ(t.yB, 26 + 2);
    // Direction (2, -1) of phase (1, 0): (x + 2, y - 1) and (x - 1, y + 1).
    const PairPositions s = spatialPositions(26, 1, 0, DirectionPair{2, -1});
    // xA + xB = 2 x 26 + 1 and yA + yB = 2 x 26, which centres the pair on phase (1, 0).
    EXPECT_EQ(s.xA, 28);
    EXPECT_EQ(s.yA, 25);
    EXPECT_EQ(s.xB, 25);
    EXPECT_EQ(s.yB, 27);
}

TEST(SuperResPlan, NoiseConstantsSaturateToTheSampleType) {
    struct Case {
        float v;
        int lo, hi, expected;
    };
    // Values truncate toward zero (4.9 gives 4, -0.9 gives 0), then clamp to lo..hi; NaN gives 0
    // and infinity gives hi.
    const Case cases[] = {
        {4.9f, 0, 255, 4},
        {260.0f, 0, 255, 255},
        {-3.0f, 0, 255, 0},
        {NAN, 0, 255, 0},
        {76.8f, -32768, 32767, 76},
        {-0.9f, -32768, 32767, 0},
        {1e9f, -32768, 32767, 32767},
        {-40000.0f, -32768, 32767, -32768},
        {INFINITY, 0, 255, 255},
    };
    for (const Case& c : cases) EXPECT_EQ(truncSaturate(c.v, c.lo, c.hi), c.expected) << c.v;
}

}  // namespace
