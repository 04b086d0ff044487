// Ranked candidate slots: insertion, the slot set, the weight table and the blend.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "support/code_path.h"
#include "video/candidates/candidate_slots.h"
#include "video/generator_test_util.h"
#include "video/candidates/slot_blend.h"

namespace {

using namespace kelvo_test;

// Slots of w x h, pixel i of slot k holding cost costs[k][i] and value 10k + p in plane p.
template <typename T>
struct Slots {
    // One cost plane per slot, index k being the slot's rank; the tests pass c.data() as the slot
    // array, of which the code under test reads count entries.
    std::vector<Plane<T>> c;
    std::vector<Planes3<T>> v;
    // Each slot gets its own cost plane and three-plane value of w x h; every test writes the slot
    // samples it later reads.
    Slots(int n, int w, int h) {
        for (int k = 0; k < n; ++k) {
            c.emplace_back(w, h);
            v.emplace_back(w, h);
        }
    }
};

// The definition, per pixel on ints: for k = count - 1 .. 0, where c < s[k] move
// slot k down and put the candidate into it.
void modelInsert(std::vector<int>& s, std::vector<std::array<int, 3>>& sv, int c, std::array<int, 3> v, int count) {
    // Walks from the highest slot down; every slot that costs strictly more is pushed one place
    // down and takes the candidate, so on a sorted list the candidate bubbles up to just behind
    // the last equal or lower cost. Trace for slots (10, 20, 255) and candidate 5: k = 2 gives
    // (10, 20, 5), k = 1 gives (10, 5, 20), k = 0 gives (5, 10, 20). On unsorted lists the result
    // is whatever this loop yields, which is what the random test expects.
    for (int k = count - 1; k >= 0; --k)
        if (c < s[static_cast<std::size_t>(k)]) {
            // At the last slot the displaced entry is dropped instead of written past count, which
            // is how the most expensive entry falls out.
            if (k + 1 < count) {
                s[static_cast<std::size_t>(k + 1)] = s[static_cast<std::size_t>(k)];
                sv[static_cast<std::size_t>(k + 1)] = sv[static_cast<std::size_t>(k)];
            }
            s[static_cast<std::size_t>(k)] = c;
            sv[static_cast<std::size_t>(k)] = v;
        }
}

TEST(SelectAcross, InsertsBehindEqualCostsAndDropsTheLast) {
    // pixel 0: candidate 20 over (10, 20, 255); pixel 1: 5; pixel 2: 255 (not kept); pixel 3: 10
    const int cand[4] = {20, 5, 255, 10};
    // Three slots over a 4 x 1 row, costs 10, 20 and 255 at every pixel and value 10k + p in plane
    // p, so each expected value names the slot it came from.
    Slots<U8> s(3, 4, 1);
    Plane<U8> cost(4, 1), mask(4, 1);
    Planes3<U8> value(4, 1);
    for (int k = 0; k < 3; ++k) {
        for (int x = 0; x < 4; ++x) {
            s.c[static_cast<std::size_t>(k)].row(0)[x] = static_cast<U8>(k == 0 ? 10 : (k == 1 ? 20 : 255));
            for (int p = 0; p < 3; ++p) s.v[static_cast<std::size_t>(k)].row(p, 0)[x] = static_cast<U8>(10 * k + p);
        }
    }
    for (int x = 0; x < 4; ++x) {
        cost.row(0)[x] = static_cast<U8>(cand[x]);
        for (int p = 0; p < 3; ++p) value.row(p, 0)[x] = static_cast<U8>(100 + p);
    }
    // The mask is only passed in; this test checks slots, not the mask.
    selectAcross(cost, s.c.data(), value, s.v.data(), 3, mask);
    // expected (cost, value base) per slot and pixel; value base 100 = the candidate
    const int ec[4][3] = {{10, 20, 20}, {5, 10, 20}, {10, 20, 255}, {10, 10, 20}};
    const int ev[4][3] = {{0, 10, 100}, {100, 0, 10}, {0, 10, 20}, {0, 100, 10}};
    for (int x = 0; x < 4; ++x)
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(::testing::Message() << "pixel " << x << " slot " << k);
            EXPECT_EQ(s.c[static_cast<std::size_t>(k)].row(0)[x], ec[x][k]);
            for (int p = 0; p < 3; ++p) EXPECT_EQ(s.v[static_cast<std::size_t>(k)].row(p, 0)[x], ev[x][k] + p);
        }
}

TEST(SelectAcross, CountOneKeepsTheFirstOfEqualCostsAndCountZeroChangesNothing) {
    // Slot 1 is set to 77, below the candidate cost 30, so only the count can keep the candidate
    // out of it.
    Slots<U8> s(2, 1, 1);
    Plane<U8> cost(1, 1), mask(1, 1);
    Planes3<U8> a = constPlanes3<U8>(1, 1, 1, 2, 3), b = constPlanes3<U8>(1, 1, 7, 8, 9);
    fill(s.c[0], 255);
    fill(s.c[1], 77);
    fill(s.v[0], 0, 50);
    fill(cost, 30);
    selectAcross(cost, s.c.data(), a, s.v.data(), 1, mask);
    // The second candidate's 30 is not below slot 0's 30, so a tie leaves the first arrival in
    // place.
    selectAcross(cost, s.c.data(), b, s.v.data(), 1, mask);  // ties: not kept
    EXPECT_EQ(s.c[0].row(0)[0], 30);
    EXPECT_EQ(s.v[0].row(0, 0)[0], 1);
    EXPECT_EQ(s.v[0].row(2, 0)[0], 3);
    EXPECT_EQ(s.c[1].row(0)[0], 77);  // beyond count: untouched
    // Cost 0 would beat slot 0's 30 for any positive count, so an unchanged slot shows that zero
    // and negative counts do nothing.
    fill(cost, 0);
    for (int count : {0, -3}) selectAcross(cost, s.c.data(), b, s.v.data(), count, mask);
    EXPECT_EQ(s.c[0].row(0)[0], 30);
    EXPECT_EQ(s.v[0].row(1, 0)[0], 2);
}

// As an unsigned 16-bit number -5 would be 65531 and enter no slot; only a signed compare puts it
// first. Trace: k = 1 gives (3, -5), k = 0 gives (-5, 3).
TEST(SelectAcross, SixteenBitComparesSigned) {
    Slots<short> s(2, 1, 1);
    Plane<short> cost(1, 1);
    Plane<U8> mask(1, 1);
    Planes3<short> v = constPlanes3<short>(1, 1, -7, 8, 9);
    fill(s.c[0], 3);
    fill(s.c[1], 32767);
    fill(cost, -5);
    selectAcross(cost, s.c.data(), v, s.v.data(), 2, mask);
    EXPECT_EQ(s.c[0].row(0)[0], -5);
    EXPECT_EQ(s.c[1].row(0)[0], 3);
    EXPECT_EQ(s.v[0].row(0, 0)[0], -7);
}

// Random, also unsorted, slot lists and counts up to 12 against the per-pixel
// definition, over a region narrower than the planes (rows of odd width).
template <typename T>
void checkAgainstDefinition(int lo, int hi) {
    // A fixed seed makes every run draw the same slots and candidates.
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> d(lo, hi);
    const int w = 37, h = 5;
    for (int count : {1, 2, 5, 12}) {
        SCOPED_TRACE(count);
        // Slot planes are three columns wider than the candidate planes; the model records only
        // the first w columns, and only those are compared.
        Slots<T> s(12, w + 3, h);
        std::vector<std::vector<int>> mc(static_cast<std::size_t>(w * h), std::vector<int>(12));
        std::vector<std::vector<std::array<int, 3>>> mv(static_cast<std::size_t>(w * h),
                                                        std::vector<std::array<int, 3>>(12));
        // All twelve slots get random, unsorted costs even when count is smaller, so slots at and
        // past count must come out as they went in; modelInsert never touches them.
        for (int k = 0; k < 12; ++k)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w + 3; ++x) {
                    const int c = d(rng);
                    s.c[static_cast<std::size_t>(k)].row(y)[x] = static_cast<T>(c);
                    for (int p = 0; p < 3; ++p) s.v[static_cast<std::size_t>(k)].row(p, y)[x] = static_cast<T>(d(rng));
                    if (x < w) {
                        mc[static_cast<std::size_t>(y * w + x)][static_cast<std::size_t>(k)] = c;
                        auto& model = mv[static_cast<std::size_t>(y * w + x)][static_cast<std::size_t>(k)];
                        for (int p = 0; p < 3; ++p)
                            model[static_cast<std::size_t>(p)] = s.v[static_cast<std::size_t>(k)].row(p, y)[x];
                    }
                }
        Plane<T> cost(w, h);
        Planes3<T> value(w, h);
        Plane<U8> mask(w, h);
        // Three rounds per count; the model is updated pixel by pixel from the same samples before
        // each call.
        for (int round = 0; round < 3; ++round) {
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    cost.row(y)[x] = static_cast<T>(d(rng));
                    for (int p = 0; p < 3; ++p) value.row(p, y)[x] = static_cast<T>(d(rng));
                    const std::size_t i = static_cast<std::size_t>(y * w + x);
                    modelInsert(mc[i], mv[i], cost.row(y)[x],
                                {value.row(0, y)[x], value.row(1, y)[x], value.row(2, y)[x]}, count);
                }
            if constexpr (sizeof(T) == 1)
                selectAcross(cost, s.c.data(), value, s.v.data(), count, mask);
            else
                selectAcross(cost, s.c.data(), value, s.v.data(), count, mask);
        }
        // Every one of the twelve slots is compared, including those past count.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < 12; ++k) {
                    const std::size_t i = static_cast<std::size_t>(y * w + x), kk = static_cast<std::size_t>(k);
                    ASSERT_EQ(s.c[kk].row(y)[x], mc[i][kk]) << x << "," << y << " slot " << k;
                    for (int p = 0; p < 3; ++p) ASSERT_EQ(s.v[kk].row(p, y)[x], mv[i][kk][static_cast<std::size_t>(p)]);
                }
    }
}

TEST(SelectAcross, MatchesThePerPixelDefinition) {
    // Narrow ranges make equal costs common, so the tie rule is hit often; the 16-bit range adds
    // negative costs.
    checkAgainstDefinition<U8>(0, 40);
    checkAgainstDefinition<short>(-30, 30);
}

TEST(CandidateSlots, AllocateZeroFillsAndFillCostsEmptiesOnlyUsedSlots) {
    CandidateSlots<U8> slots;
    // Three slots of 5 x 4.
    slots.allocate(3, 5, 4);
    ASSERT_EQ(slots.count(), 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(allEqual(slots.cost(k), 5, 4, 0));
        for (int p = 0; p < 3; ++p) EXPECT_TRUE(allEqual(slots.value(k), p, 5, 4, 0));
    }
    // A slot past the allocated count has no plane.
    EXPECT_EQ(slots.cost(3).data, nullptr);
    slots.fillCosts(255);
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(allEqual(slots.cost(k), 5, 4, 255));
    Plane<U8> cost = constPlane<U8>(5, 4, 9), mask(5, 4);
    Planes3<U8> v = constPlanes3<U8>(5, 4, 1, 2, 3);
    // With every slot at 255, cost 9 enters slot 0 at each pixel and the old slot 0, also 255,
    // moves down, so slot 1 still reads 255.
    slots.insert(cost, v, mask);
    EXPECT_TRUE(allEqual(slots.cost(0), 5, 4, 9));
    EXPECT_TRUE(allEqual(slots.value(0), 2, 5, 4, 3));
    EXPECT_TRUE(allEqual(slots.cost(1), 5, 4, 255));
}

// ---- weight table and blend ------------------------------------------------------------

TEST(SlotWeightTable, FollowsTheGaussianAndFallsBackForLevelsNotAboveZero) {
    // One weight per cost 0 .. 255.
    unsigned char t[256];
    slotWeightTable_8u(4.0f, t);
    EXPECT_EQ(t[0], 255);
    EXPECT_EQ(t[4], 93);  // 255 / e
    EXPECT_EQ(t[8], 4);   // 255 / e^4
    EXPECT_EQ(t[255], 0);
    // Each entry is 255 x exp(-(i / level)^2) truncated toward zero: at level 4, i = 4 gives 93.8
    // and so 93, i = 8 gives 4.67 and so 4.
    for (int i = 0; i < 256; ++i) {
        const float q = static_cast<float>(i) / 4.0f;
        EXPECT_EQ(t[i], static_cast<int>(255.0 * std::exp(-static_cast<double>(q * q)))) << i;
    }
    // At level 300 the last entry is 255 x exp(-0.7225), about 123.8, which shows the table does
    // not force its end to zero.
    slotWeightTable_8u(300.0f, t);
    EXPECT_EQ(t[255], static_cast<int>(255.0 * std::exp(-static_cast<double>((255.0f / 300.0f) * (255.0f / 300.0f)))));
    EXPECT_GT(t[255], 0);  // no forced zero
    // Zero, negative and NaN levels all give the fallback: 255 for cost 0, 0 for every other cost.
    for (float level : {0.0f, -2.0f, std::nanf("")}) {
        slotWeightTable_8u(level, t);
        EXPECT_EQ(t[0], 255);
        for (int i = 1; i < 256; ++i) ASSERT_EQ(t[i], 0) << level << " " << i;
    }
}

// Base 100 (plane 0), 40, 200; two slots of cost 0 with values 110 / 120 (plane 0);
// a third, empty slot of cost 255.
struct BlendFixture {
    // Base planes of 6 x 5 stay zero outside the 4 x 3 region at offset (2, 1), so writes outside
    // the region show up.
    Planes3<U8> base = constPlanes3<U8>(6, 5, 0, 0, 0);
    CandidateSlots<U8> slots;
    unsigned char table[256];
    BlendFixture() {
        for (int k = 0; k < 3; ++k)
            for (int y = 1; y < 4; ++y)
                for (int x = 2; x < 6; ++x) base.row(k, y)[x] = static_cast<U8>(k == 0 ? 100 : (k == 1 ? 40 : 200));
        // The slots cover only the region, 4 x 3.
        slots.allocate(3, 4, 3);
        const int val[2][3] = {{110, 50, 0}, {120, 61, 255}};
        for (int i = 0; i < 2; ++i) {
            fill(slots.cost(i), 0);
            for (int p = 0; p < 3; ++p) fill(slots.value(i), p, val[i][p]);
        }
        // Cost 255 weighs t[255] = 0 at level 4, so slot 2's value 250 must not reach the result.
        fill(slots.cost(2), 255);
        fill(slots.value(2), 0, 250);
        // At level 4, cost 0 weighs 255 and cost 255 weighs 0.
        slotWeightTable_8u(4.0f, table);
    }
};

TEST(BlendSlots, WeightedMeanOfBaseAndSlotsWithConfidence) {
    forEachCodePath([] {
        BlendFixture f;
        SlotBlendPlanes work(4, 3);
        Plane<U8> conf = constPlane<U8>(4, 3, 1);
        // The region starts at column 2, row 1 of the base; a base factor of 0.05 gives the base a
        // weight of 0.05 x 255 = 12.75 against 255 for each cost-0 slot. Planes 1 and 2 come out
        // as 28815 / 522.75 = 55.12, so 55, and 67575 / 522.75 = 129.27, so 129.
        blendSlots_8u_P3(f.base, 2, 1, f.slots, 3, f.table, 0.05f, 1e-5f, work, &conf);
        // (12.75 x 100 + 255 x 110 + 255 x 120) / 522.75 = 114.63
        const float s = 12.75f + 255.0f + 255.0f;
        const int expect[3] = {115,
                               static_cast<int>(std::nearbyint((12.75f * 40 + 255.0f * 50 + 255.0f * 61) * (1 / s))),
                               static_cast<int>(std::nearbyint((12.75f * 200 + 255.0f * 255) * (1 / s)))};
        for (int k = 0; k < 3; ++k) {
            // Columns 0 and 1, left of the region, must stay zero in every plane.
            EXPECT_TRUE(allEqual(f.base, k, 2, 5, 0)) << "outside the region";
            for (int y = 1; y < 4; ++y)
                for (int x = 2; x < 6; ++x) EXPECT_EQ(f.base.row(k, y)[x], expect[k]) << k;
        }
        // Confidence is half the total weight, 522.75 / 2 = 261, held at 255.
        EXPECT_TRUE(allEqual(conf, 4, 3, 255));  // 261 saturated
    });
}

TEST(BlendSlots, SlotsOfNoWeightLeaveTheBaseAndConfidenceIsHalfTheBaseWeight) {
    BlendFixture f;
    SlotBlendPlanes work(4, 3);
    // All slot costs at 255 weigh nothing, leaving only the base weight of 12.75.
    for (int i = 0; i < 2; ++i) fill(f.slots.cost(i), 255);
    Plane<U8> conf(4, 3);
    blendSlots_8u_P3(f.base, 2, 1, f.slots, 3, f.table, 0.05f, 1e-5f, work, &conf);
    EXPECT_TRUE(allEqual(conf, 4, 3, 6));  // round(12.75 / 2)
    EXPECT_EQ(f.base.row(0, 2)[3], 100);
    // a base weight of 0 falls back to the floor
    blendSlots_8u_P3(f.base, 2, 1, f.slots, 3, f.table, 0.0f, 1e-6f, work, nullptr);
    EXPECT_EQ(f.base.row(0, 2)[3], 100);
    EXPECT_EQ(f.base.row(2, 3)[5], 200);
    // only the first n slots count
    fill(f.slots.cost(0), 0);
    // With n = 0 no slot is read, so slot 0's 110 has no effect.
    blendSlots_8u_P3(f.base, 2, 1, f.slots, 0, f.table, 1.0f, 1e-5f, work, nullptr);
    EXPECT_EQ(f.base.row(0, 2)[3], 100);
    // n = 1 and a base factor of 1 give (255 x 100 + 255 x 110) / 510 = 105.
    blendSlots_8u_P3(f.base, 2, 1, f.slots, 1, f.table, 1.0f, 1e-5f, work, nullptr);
    EXPECT_EQ(f.base.row(0, 2)[3], 105);
}

}  // namespace
