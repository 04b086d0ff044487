// Candidate buffers: construction state, sorted insertion against a per-pixel
// reference list (tie rule, slot ranges, dropping the most expensive), reset,
// clamping, and the refusals (empty region, bad slot count, undersized planes).
#include "video/candidates/candidate_buffers.h"

#include <gtest/gtest.h>

#include <array>
#include <iterator>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include "candidate_test_util.h"
#include "video/candidates/candidate_insert_rows.h"
#include "support/code_path.h"
#include "image/plane_routines.h"

namespace {

using namespace kelvo_test;

// One kept candidate of the reference model.
struct Entry {
    int cost;
    int companion;
    std::array<int, 3> value;
};

// Per-pixel reference: plain ordered lists, one per pixel.
class ReferenceSlots {
public:
    ReferenceSlots(int pixels, int count, int maxCost)
        : maxCost_(maxCost), slots_(static_cast<std::size_t>(pixels), std::vector<Entry>(count, empty())) {}

    Entry empty() const { return Entry{maxCost_, maxCost_, {0, 0, 0}}; }

    // The candidate goes before the first slot of the range that costs strictly
    // more; the range's last entry drops out; nothing happens when none costs more.
    void insert(int pixel, const Entry& e, int first, int last) {
        std::vector<Entry>& s = slots_[static_cast<std::size_t>(pixel)];
        for (int p = first; p <= last; ++p) {
            if (s[p].cost > e.cost) {
                for (int q = last; q > p; --q) s[q] = s[q - 1];
                s[p] = e;
                return;
            }
        }
    }

    void reset(int first, int last) {
        for (auto& s : slots_)
            for (int i = first; i <= last; ++i) s[i].cost = s[i].companion = maxCost_;
    }

    const Entry& slot(int pixel, int i) const { return slots_[static_cast<std::size_t>(pixel)][i]; }

private:
    int maxCost_;
    std::vector<std::vector<Entry>> slots_;
};

// Compares every slot of the buffer with the reference (costs, companions when
// present, all value planes).
template <typename K>
void expectSlots(const typename K::Buffer& b, const ReferenceSlots& ref, const char* when) {
    for (int i = 0; i < b.count; ++i)
        for (int y = 0; y < b.height; ++y)
            for (int x = 0; x < b.width; ++x) {
                const Entry& e = ref.slot(y * b.width + x, i);
                ASSERT_EQ(at(b.cost[i], x, y), e.cost) << when << " slot " << i << " at " << x << "," << y;
                if (b.hasCompanion) {
                    ASSERT_EQ(at(b.companion[i], x, y), e.companion) << when << " slot " << i << " at " << x << ","
                                                                     << y;
                }
                for (int k = 0; k < K::planes; ++k)
                    ASSERT_EQ(at(b.value[i], k, x, y), e.value[k])
                        << when << " slot " << i << " plane " << k << " at " << x << "," << y;
            }
}

template <typename K>
class CandidateBuffers : public ::testing::Test {};
using Kinds = ::testing::Types<Kind16s, Kind8u, Kind8uP3>;
TYPED_TEST_SUITE(CandidateBuffers, Kinds);

TYPED_TEST(CandidateBuffers, ConstructionAllocatesTheDocumentedPlanes) {
    using K = TypeParam;
    for (bool withCompanion : {false, true}) {
        for (bool withConfidence : {false, true}) {
            typename K::Buffer b(7, 5, 3, 2, 4, withCompanion, withConfidence);
            EXPECT_EQ(b.count, 4);
            EXPECT_EQ(b.marginX, 3);
            EXPECT_EQ(b.marginY, 2);
            for (int i = 0; i < CCandidates16s::kMaxSlots; ++i) {
                const bool used = i < 4;
                EXPECT_EQ(b.cost[i].data != nullptr, used) << i;
                EXPECT_EQ(b.companion[i].data != nullptr, used && withCompanion) << i;
            }
            EXPECT_EQ(b.confidence.data != nullptr, withConfidence);
            for (int i = 0; i < 4; ++i)
                for (int y = 0; y < 5; ++y)
                    for (int x = 0; x < 7; ++x) {
                        EXPECT_EQ(at(b.cost[i], x, y), K::maxCost);
                        if (withCompanion) {
                            EXPECT_EQ(at(b.companion[i], x, y), K::maxCost);
                        }
                        for (int k = 0; k < K::planes; ++k) EXPECT_EQ(at(b.value[i], k, x, y), 0);
                    }
        }
    }
}

TYPED_TEST(CandidateBuffers, EqualCostsKeepTheOrderOfArrival) {
    using K = TypeParam;
    // Costs 5, 3, 5 into three fresh slots: 3, 5, 5 with the first 5 before the second.
    typename K::Buffer b(1, 1, 0, 0, 3, true, false);
    typename K::Value value(1, 1);
    Plane<typename K::Cost> cost(1, 1), companion(1, 1);
    const int costs[3] = {5, 3, 5};
    for (int n = 0; n < 3; ++n) {
        at(cost, 0, 0) = static_cast<typename K::Cost>(costs[n]);
        at(companion, 0, 0) = static_cast<typename K::Cost>(10 + n);
        for (int k = 0; k < K::planes; ++k) at(value, k, 0, 0) = static_cast<typename K::Cost>(100 + n);
        b.insertCandidate(cost, value, companion, 0, 9999);
    }
    const int wantCost[3] = {3, 5, 5};
    const int wantArrival[3] = {1, 0, 2};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(at(b.cost[i], 0, 0), wantCost[i]) << i;
        EXPECT_EQ(at(b.companion[i], 0, 0), 10 + wantArrival[i]) << i;
        for (int k = 0; k < K::planes; ++k) EXPECT_EQ(at(b.value[i], k, 0, 0), 100 + wantArrival[i]) << i;
    }
}

// Random candidates with many equal costs (and some at or near the empty cost)
// into four disjoint slot ranges of one to four slots of a ten-slot buffer, passed
// with out-of-range bounds, one at a time and (every third step) two in one
// call; a reset in between. Every slot is compared with the reference after
// each step.
TYPED_TEST(CandidateBuffers, InsertionMatchesAPerPixelSortedList) {
    using K = TypeParam;
    using Cost = typename K::Cost;
    constexpr int h = 5, count = 10;
    struct Range {
        int first, last;  // as passed
        int lo, hi;       // after clamping
    };
    const Range ranges[4] = {{-5, 1, 0, 1}, {2, 2, 2, 2}, {3, 5, 3, 5}, {6, 9999, 6, 9}};
    // Widths: below one block of the row loop, exactly one, and blocks with a
    // partial block at the end, which runs into the rows' padding where every
    // plane's step holds it (all 8-bit widths, 16-bit 50) and else overlaps
    // samples already done (16-bit 45 and 71).
    for (const int w : {7, 32, 45, 50, 71}) {
        SCOPED_TRACE(::testing::Message() << "width " << w);
        forEachCodePath([&] {
            for (bool withCompanion : {true, false}) {
                SCOPED_TRACE(withCompanion ? "with companion" : "without companion");
                std::mt19937 rng(withCompanion ? 11 : 12);
                typename K::Buffer b(w, h, 0, 0, count, withCompanion, false);
                ReferenceSlots ref(w * h, count, K::maxCost);
                struct Made {
                    Plane<Cost> cost, companion;
                    typename K::Value value;
                };
                Made cand[2] = {{Plane<Cost>(w, h), Plane<Cost>(w, h), typename K::Value(w, h)},
                                {Plane<Cost>(w, h), Plane<Cost>(w, h), typename K::Value(w, h)}};
                std::uniform_int_distribution<int> smallCost(0, 6), pick(0, 9), which(0, 3);
                for (int n = 0; n < 60; ++n) {
                    const int made = n % 3 == 2 ? 2 : 1;
                    for (int j = 0; j < made; ++j) {
                        Made& c = cand[j];
                        for (int y = 0; y < h; ++y)
                            for (int x = 0; x < w; ++x) {
                                const int p = pick(rng);
                                const int v = p == 0 ? K::maxCost : (p == 1 ? K::maxCost - 1 : smallCost(rng));
                                at(c.cost, x, y) = static_cast<Cost>(v);
                            }
                        fillRandom(c.companion, rng, 0, K::maxCost);
                        fillRandom(c.value, rng, 0, K::maxValue);
                    }
                    const Range& r = ranges[which(rng)];
                    if (made == 2)
                        b.insertCandidates(cand[0].cost, cand[0].value, cand[0].companion, cand[1].cost,
                                           cand[1].value, cand[1].companion, r.first, r.last);
                    else
                        b.insertCandidate(cand[0].cost, cand[0].value, cand[0].companion, r.first, r.last);
                    for (int j = 0; j < made; ++j)
                        for (int y = 0; y < h; ++y)
                            for (int x = 0; x < w; ++x) {
                                const Made& c = cand[j];
                                Entry e{at(c.cost, x, y), withCompanion ? at(c.companion, x, y) : K::maxCost,
                                        {0, 0, 0}};
                                for (int k = 0; k < K::planes; ++k) e.value[k] = at(c.value, k, x, y);
                                ref.insert(y * w + x, e, r.lo, r.hi);
                            }
                    expectSlots<K>(b, ref, made == 2 ? "after inserting two" : "after insert");
                    if (n == 30) {
                        b.resetCandidates(3, 5);  // costs and companions only; values stay
                        ref.reset(3, 5);
                        expectSlots<K>(b, ref, "after reset");
                    }
                }
                // Empty ranges change nothing.
                b.insertCandidate(cand[0].cost, cand[0].value, cand[0].companion, 3, 1);
                b.insertCandidates(cand[0].cost, cand[0].value, cand[0].companion, cand[1].cost, cand[1].value,
                                   cand[1].companion, 3, 1);
                b.resetCandidates(5, 0);
                expectSlots<K>(b, ref, "after empty ranges");
                b.resetCandidates(-5, 9999);
                ref.reset(0, count - 1);
                expectSlots<K>(b, ref, "after full reset");
            }
        });
    }
}

// Two candidates in one call against the same two one at a time, slots and
// insertion mask, on a row of whole blocks and a partial one: a block where the
// first candidate goes in, one where neither does (costs equal to or above the
// highest slot's, and the mask was left at a stale value), one where only the
// second does, and a short tail where both do.
TYPED_TEST(CandidateBuffers, PairInsertionSkipsNoBlockItShouldEnter) {
    using K = TypeParam;
    using Cost = typename K::Cost;
    using Buffer = typename K::Buffer;
    constexpr int w = 100, h = 2, count = 3;
    auto planeOf = [](auto sample) {
        Plane<Cost> p(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) at(p, x, y) = static_cast<Cost>(sample(x, y));
        return p;
    };
    auto valueOf = [](int base) {
        typename K::Value v(w, h);
        for (int k = 0; k < K::planes; ++k)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) at(v, k, x, y) = static_cast<Cost>(base + k + (x + y) % 7);
        return v;
    };
    const Plane<Cost> companion = planeOf([](int x, int y) { return 1 + (x * 3 + y) % 50; });
    const typename K::Value va = valueOf(60), vb = valueOf(90);
    // block 0: a below every slot; block 1: a equal to the highest slot, b above
    // it; block 2: b between the lowest two; tail: both below every slot
    const Plane<Cost> ca = planeOf([](int x, int) { return x < 32 ? 5 : x < 64 ? 30 : x < 96 ? 40 : 0; });
    const Plane<Cost> cb = planeOf([](int x, int) { return x < 32 ? 35 : x < 64 ? 31 : x < 96 ? 15 : 1; });
    forEachCodePath([&] {
        for (const bool withCompanion : {true, false}) {
            SCOPED_TRACE(withCompanion ? "with companion" : "without companion");
            Buffer one(w, h, 0, 0, count, withCompanion, false), two(w, h, 0, 0, count, withCompanion, false);
            for (Buffer* b : {&one, &two})
                for (const int c : {10, 20, 30}) {
                    const Plane<Cost> filled = planeOf([c](int, int) { return c; });
                    b->insertCandidate(filled, valueOf(c), companion, 0, count - 1);
                }
            one.insertCandidate(ca, va, companion, 0, count - 1);
            one.insertCandidate(cb, vb, companion, 0, count - 1);
            Plane<unsigned char>& mask = candidate_rows::BufferTraits<Buffer>::mask(two);
            fillPlane(static_cast<unsigned char>(0x5A), mask);
            two.insertCandidates(ca, va, companion, cb, vb, companion, 0, count - 1);
            const Plane<unsigned char>& want = candidate_rows::BufferTraits<Buffer>::mask(one);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    ASSERT_EQ(at(mask, x, y), at(want, x, y)) << "mask at " << x << "," << y;
                    for (int i = 0; i < count; ++i) {
                        ASSERT_EQ(at(two.cost[i], x, y), at(one.cost[i], x, y)) << "slot " << i << " at " << x;
                        if (withCompanion) {
                            ASSERT_EQ(at(two.companion[i], x, y), at(one.companion[i], x, y));
                        }
                        for (int k = 0; k < K::planes; ++k)
                            ASSERT_EQ(at(two.value[i], k, x, y), at(one.value[i], k, x, y))
                                << "slot " << i << " plane " << k << " at " << x;
                    }
                }
            // the blocks behave as their costs say: a first in block 0, b second in block 2
            EXPECT_EQ(at(two.cost[0], 3, 1), 5);
            EXPECT_EQ(at(two.cost[1], 70, 0), 15);
            EXPECT_EQ(at(two.cost[2], 40, 0), 30);
        }
    });
}

// 16-bit costs over their whole signed range, the extremes often, two
// candidates at a time into three slots (and, for contrast, two and four) of
// rows of whole blocks, of blocks run into the padding, and of a partial end
// block: the sorted list's result on both code paths. Costs below 0 and at
// the limits tell a signed comparison, minimum and maximum from an unsigned
// or narrowed one.
TEST(CandidateBuffers16s, PairInsertionHoldsOverTheWholeCostRange) {
    constexpr int h = 3, count = 9;
    const int edges[] = {-32768, -32767, -2, -1, 0, 1, 32766, 32767};
    const std::pair<int, int> ranges[] = {{0, 2}, {3, 4}, {5, 8}};
    for (const int w : {64, 50, 45}) {
        SCOPED_TRACE(::testing::Message() << "width " << w);
        forEachCodePath([&] {
            std::mt19937 rng(static_cast<unsigned>(w));
            std::uniform_int_distribution<int> any(-32768, 32767), pick(0, 15);
            std::uniform_int_distribution<int> edge(0, static_cast<int>(std::size(edges)) - 1);
            CCandidates16s b(w, h, 0, 0, count, true, false);
            ReferenceSlots ref(w * h, count, 32767);
            Plane<short> cost[2] = {Plane<short>(w, h), Plane<short>(w, h)};
            Plane<short> companion[2] = {Plane<short>(w, h), Plane<short>(w, h)};
            Plane<short> value[2] = {Plane<short>(w, h), Plane<short>(w, h)};
            for (int n = 0; n < 24; ++n) {
                for (int j = 0; j < 2; ++j) {
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x) {
                            const int p = pick(rng);
                            at(cost[j], x, y) = static_cast<short>(p < 6 ? edges[edge(rng)] : any(rng));
                            at(companion[j], x, y) = static_cast<short>(any(rng));
                            at(value[j], x, y) = static_cast<short>(any(rng));
                        }
                }
                const auto [first, last] = ranges[n % 3];
                b.insertCandidates(cost[0], value[0], companion[0], cost[1], value[1], companion[1], first, last);
                for (int j = 0; j < 2; ++j)
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x)
                            ref.insert(y * w + x,
                                       Entry{at(cost[j], x, y), at(companion[j], x, y), {at(value[j], x, y), 0, 0}},
                                       first, last);
                expectSlots<Kind16s>(b, ref, "after inserting two");
            }
            // Blocks that only a negative cost enters: slots 0..2 at 10, 20, 30,
            // candidates at the empty cost but for one sample each, -1 of the
            // first in one row, -32768 of the second in the next.
            CCandidates16s lone(w, h, 0, 0, 3, true, false);
            ReferenceSlots loneRef(w * h, 3, 32767);
            const short zero = 0;
            for (const short c : {short{10}, short{20}, short{30}}) {
                fillPlane(c, cost[0]);
                fillPlane(zero, companion[0]);
                fillPlane(c, value[0]);
                lone.insertCandidate(cost[0], value[0], companion[0], 0, 2);
                for (int i = 0; i < w * h; ++i) loneRef.insert(i, Entry{c, 0, {c, 0, 0}}, 0, 2);
            }
            for (int j = 0; j < 2; ++j) {
                fillPlane(short{32767}, cost[j]);
                for (int x = j; x < w; x += 32) at(cost[j], x, j) = static_cast<short>(j == 0 ? -1 : -32768);
            }
            lone.insertCandidates(cost[0], value[0], companion[0], cost[1], value[1], companion[1], 0, 2);
            for (int j = 0; j < 2; ++j)
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        loneRef.insert(y * w + x,
                                       Entry{at(cost[j], x, y), at(companion[j], x, y), {at(value[j], x, y), 0, 0}},
                                       0, 2);
            expectSlots<Kind16s>(lone, loneRef, "after a lone negative cost");
        });
    }
}

TYPED_TEST(CandidateBuffers, EmptyRegionAllocatesNothingAndIgnoresCalls) {
    using K = TypeParam;
    for (auto [w, h] : {std::pair{0, 5}, std::pair{6, 0}, std::pair{-3, 4}}) {
        typename K::Buffer b(w, h, 0, 0, 3, true, true);
        EXPECT_EQ(b.cost[0].data, nullptr);
        EXPECT_EQ(b.weight.data, nullptr);
        EXPECT_EQ(b.confidence.data, nullptr);
        Plane<typename K::Cost> plane;
        typename K::Value value;
        b.resetCandidates(0, 9999);
        b.insertCandidate(plane, value, plane, 0, 9999);
        b.clampCandidates(value, value, 0, 9999);
        b.blendCandidates(10.0f, 0.5f, value, nullptr, 0, 9999);
    }
}

TYPED_TEST(CandidateBuffers, SlotCountOutsideOneToTwelveIsRefused) {
    using K = TypeParam;
    for (int count : {-1, 0, 13, 100})
        EXPECT_THROW((typename K::Buffer(4, 4, 0, 0, count, true, false)), std::invalid_argument) << count;
    typename K::Buffer twelve(3, 2, 0, 0, 12, true, true);
    EXPECT_NE(twelve.companion[11].data, nullptr);
}

TYPED_TEST(CandidateBuffers, PlanesSmallerThanTheRegionAreRefused) {
    using K = TypeParam;
    using Cost = typename K::Cost;
    typename K::Buffer b(5, 3, 0, 0, 2, true, false);
    Plane<Cost> cost(5, 3), narrow(4, 3), companion(5, 3);
    typename K::Value value(5, 3), shortValue(5, 2);
    fillPlane(Cost{1}, cost);
    fillPlane(Cost{1}, narrow);
    fillPlane(Cost{1}, companion);
    b.insertCandidate(narrow, value, companion, 0, 1);
    b.insertCandidate(cost, shortValue, companion, 0, 1);
    b.insertCandidate(cost, value, narrow, 0, 1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(at(b.cost[0], x, y), K::maxCost);
    // Of two candidates, only the one that does not cover the region is left out.
    b.insertCandidates(narrow, value, companion, cost, value, companion, 0, 1);
    EXPECT_EQ(at(b.cost[0], 4, 2), 1);
    EXPECT_EQ(at(b.cost[1], 4, 2), K::maxCost);
    // Without companions the companion argument is not read.
    typename K::Buffer plain(5, 3, 0, 0, 2, false, false);
    plain.insertCandidate(cost, value, Plane<Cost>(), 0, 1);
    EXPECT_EQ(at(plain.cost[0], 4, 2), 1);
}

// ---- clamping ------------------------------------------------------------------------

template <typename T>
class ClampOnePlane : public ::testing::Test {};
using OnePlaneKinds = ::testing::Types<Kind16s, Kind8u>;
TYPED_TEST_SUITE(ClampOnePlane, OnePlaneKinds);

TYPED_TEST(ClampOnePlane, ValuesEndInsideTheBoundsAndLowWinsWhenCrossed) {
    using K = TypeParam;
    using T = typename K::Cost;
    struct Case {
        int value, lo, hi, want;
    };
    const std::vector<Case> cases = {{5, 10, 20, 10}, {15, 10, 20, 15}, {30, 10, 20, 20}, {10, 10, 20, 10},
                                     {20, 10, 20, 20}, {5, 20, 10, 20}, {15, 20, 10, 20}, {30, 20, 10, 20},
                                     {0, 0, 0, 0},     {255, 0, 255, 255}};
    const int n = static_cast<int>(cases.size());
    typename K::Buffer b(n, 1, 0, 0, 3, false, false);
    Plane<T> lo(n, 1), hi(n, 1);
    for (int i = 0; i < n; ++i) {
        at(lo, i, 0) = static_cast<T>(cases[i].lo);
        at(hi, i, 0) = static_cast<T>(cases[i].hi);
        for (int s = 0; s < 3; ++s) at(b.value[s], i, 0) = static_cast<T>(cases[i].value);
    }
    b.clampCandidates(lo, hi, -1, 1);  // slots 0 and 1; slot 2 keeps its values
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(at(b.value[0], i, 0), cases[i].want) << i;
        EXPECT_EQ(at(b.value[1], i, 0), cases[i].want) << i;
        EXPECT_EQ(at(b.value[2], i, 0), cases[i].value) << i;
    }
}

TEST(ClampColour, WholeColourFollowsTheLuma) {
    struct Case {
        std::array<int, 3> value, lo, hi, want;
    };
    const std::vector<Case> cases = {
        {{100, 200, 50}, {0, 0, 0}, {90, 0, 0}, {90, 0, 0}},            // luma above: hi's colour
        {{100, 200, 50}, {0, 0, 0}, {120, 0, 0}, {100, 200, 50}},       // luma inside: chroma kept
        {{100, 200, 50}, {110, 7, 8}, {200, 0, 0}, {110, 7, 8}},        // luma below: lo's colour
        {{100, 200, 50}, {120, 1, 2}, {90, 3, 4}, {120, 1, 2}},         // crossed bounds: lo's colour
        {{100, 200, 50}, {100, 9, 9}, {100, 9, 9}, {100, 200, 50}},     // equal luma: unchanged
    };
    const int n = static_cast<int>(cases.size());
    CCandidates8uP3 b(n, 1, 0, 0, 1, true, false);
    Planes3<unsigned char> lo(n, 1), hi(n, 1);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k) {
            at(lo, k, i, 0) = static_cast<unsigned char>(cases[i].lo[k]);
            at(hi, k, i, 0) = static_cast<unsigned char>(cases[i].hi[k]);
            at(b.value[0], k, i, 0) = static_cast<unsigned char>(cases[i].value[k]);
        }
    b.clampCandidates(lo, hi, 0, 9999);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(at(b.value[0], k, i, 0), cases[i].want[k]) << i << " plane " << k;
}

}  // namespace
