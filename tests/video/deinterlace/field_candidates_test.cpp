#include "video/deinterlace/field_candidates.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <type_traits>

#include "support/code_path.h"
#include "video/candidates/candidate_insert_rows.h"
#include "video/deinterlace/field_candidate_rows.h"
#include "video/candidates/candidate_buffers.h"
#include "video/candidates/slot_fill_util.h"
#include "video/generator_test_util.h"

namespace {

using namespace kelvo_test;

template <typename T>
struct Field;
template <>
struct Field<unsigned char> {
    using F = unsigned char;
    using Buffer = CCandidates8u;
    static constexpr auto temporal = temporalCandidate_8u;
    static constexpr auto spatial = spatialCandidate_8u;
};
template <>
struct Field<short> {
    using F = short;
    using Buffer = CCandidates16s;
    static constexpr auto temporal = temporalCandidate_16s;
    static constexpr auto spatial = spatialCandidate_16s;
};

template <typename T>
class FieldCandidateTest : public ::testing::Test {};
using SampleTypes = ::testing::Types<unsigned char, short>;
TYPED_TEST_SUITE(FieldCandidateTest, SampleTypes);

// ---- models --------------------------------------------------------------------------------------

struct FieldResult {
    Img cost, companion, value;
};

FieldResult modelTemporal(const Model& m, const Img& curS, const Img& lineS, const Img& X, const Img& XS,
                          const Img& YS, const Img& ZS, int factor) {
    const Img c0 = m.absDiff(lineS, XS);
    const Img sum = m.sum(m.absDiff(curS, YS), c0);
    FieldResult r;
    r.cost = Model::box(sum, c0, 5);
    if (factor != 64) r.cost = m.factor(r.cost, factor);
    r.companion = m.mean(m.rowPairMean(m.absDiff(curS, YS)), m.absDiff(XS, ZS));
    if (factor != 64) r.companion = m.factor(r.companion, factor);
    r.value = X;
    return r;
}

FieldResult modelSpatial(const Model& m, const Img& A, const Img& B, const Img& SA, const Img& SB, const Img& L,
                         int factor, int bias) {
    const Img cB = m.absDiff(L, SB);
    const Img mean = m.mean(m.absDiff(L, SA), cB);
    const Img d = m.absDiff(A, B);
    FieldResult r;
    r.cost = m.sum(Model::box(mean, cB, 3), d);
    r.companion = d;
    if (factor != 64) {
        r.companion = m.factor(r.companion, factor);
        r.cost = m.factor(r.cost, factor);
    }
    if (bias != 0) {
        r.companion = m.bias(r.companion, bias);
        r.cost = m.bias(r.cost, bias);
    }
    r.value = m.mean(A, B);
    return r;
}

// ---- temporal --------------------------------------------------------------------------------------

// lineS 100, XS 110, curS 50, YS 56, ZS 120 (X 110): cost 16 inside and 10 on the two
// outer rings, companion 8, value 110; factor 32 halves them (the test is != 64).
TYPED_TEST(FieldCandidateTest, TemporalConstantPlaneOracle) {
    using T = TypeParam;
    using G = Field<T>;
    forEachCodePath([] {
        struct Row {
            int factor, inside, rings, companion;
        };
        const Row rows[] = {{64, 16, 10, 8}, {32, 8, 5, 4}, {0, 0, 0, 0}, {96, 24, 15, 12}, {65, 16, 10, 8}};
        for (const int scale : {1, std::is_same_v<T, short> ? 128 : 1}) {
            for (const Row& r : rows) {
                SCOPED_TRACE("factor " + std::to_string(r.factor) + ", scale " + std::to_string(scale));
                const int w = 10, h = 8, W = 24, H = 20;
                auto k = [scale](int v) { return v * scale; };
                Plane<T> cur = constPlane<T>(W, H, 0), curS = constPlane<T>(W, H, k(50)),
                         lineS = constPlane<T>(W, H, k(100));
                Plane<T> X = constPlane<T>(W, H, k(110)), XS = constPlane<T>(W, H, k(110));
                Plane<T> Y = constPlane<T>(W, H, 0), YS = constPlane<T>(W, H, k(56));
                Plane<T> Z = constPlane<T>(W, H, 0), ZS = constPlane<T>(W, H, k(120));
                Plane<T> cost(w, h), comp(w, h), value(w, h), scratch(w, h);
                const ImSize size{w, h};
                G::temporal(cur, curS, lineS, 4, 5, &size, static_cast<typename G::F>(r.factor), X, XS, 1, 2, Y, YS,
                            3, 0, Z, ZS, 6, 7, cost, comp, value, scratch);
                const int f = r.factor;
                // with scale 128 the factored values are exact multiples too (8 * 128 x 65 / 64 = 1040)
                auto scaled = [&](int base, int v64) {
                    return scale == 1 ? v64
                                      : static_cast<int>(Model::roundShift(static_cast<long long>(base) * scale *
                                                                               (f == 64 ? 64 : f),
                                                                           6));
                };
                EXPECT_TRUE(allByRing(cost, w, h,
                                      [&](int ring) { return ring < 2 ? scaled(10, r.rings) : scaled(16, r.inside); }));
                EXPECT_TRUE(allEqual(comp, w, h, scaled(8, r.companion)));
                EXPECT_TRUE(allEqual(value, w, h, k(110)));
                EXPECT_TRUE(allEqual(scratch, w, h, k(10)));
            }
        }
    });
}

// The temporal member's sources for a block of size s (each 8 samples wider
// and higher; cur, Y and Z are not read) and the member at fixed offsets into
// them against the model.
template <typename T>
struct TemporalMemberCase {
    Plane<T> cur, curS, lineS, X, XS, Y, YS, Z, ZS;
    TemporalMemberCase(ImSize s, std::mt19937& rng, int base, int spread)
        : cur(s.width + 8, s.height + 8), curS(cur.width, cur.height), lineS(cur.width, cur.height),
          X(cur.width, cur.height), XS(cur.width, cur.height), Y(cur.width, cur.height), YS(cur.width, cur.height),
          Z(cur.width, cur.height), ZS(cur.width, cur.height) {
        for (const Plane<T>* p : {&curS, &lineS, &X, &XS, &YS, &ZS}) fillTextured(*p, rng, base, spread);
    }
    ::testing::AssertionResult matchModel(const Model& m, ImSize s, int f) const {
        const int x = 2, y = 3, xX = 5, yX = 1, xY = 0, yY = 4, xZ = 7, yZ = 6;
        const int w = s.width, h = s.height;
        const FieldResult want = modelTemporal(m, imgOf(curS, x, y, w, h), imgOf(lineS, x, y, w, h),
                                               imgOf(X, xX, yX, w, h), imgOf(XS, xX, yX, w, h),
                                               imgOf(YS, xY, yY, w, h), imgOf(ZS, xZ, yZ, w, h), f);
        Plane<T> cost(w, h), comp(w, h), value(w, h), scratch(w, h);
        Field<T>::temporal(cur, curS, lineS, x, y, &s, static_cast<typename Field<T>::F>(f), X, XS, xX, yX, Y, YS, xY,
                           yY, Z, ZS, xZ, yZ, cost, comp, value, scratch);
        return matchesModel(cost, comp, value, want);
    }
};

// The spatial candidate of a block of size s at fixed offsets into cur, curS
// and lineS (each 8 samples wider and higher) against the model.
template <typename T>
::testing::AssertionResult spatialMatchesModel(const Model& m, const Plane<T>& cur, const Plane<T>& curS,
                                               const Plane<T>& lineS, ImSize s, int f, int b) {
    const int w = s.width, h = s.height;
    Plane<T> cost(w, h), comp(w, h), value(w, h), spare;
    const int x = 4, y = 4, xA = 6, yA = 4, xB = 2, yB = 5;
    const FieldResult want = modelSpatial(m, imgOf(cur, xA, yA, w, h), imgOf(cur, xB, yB, w, h),
                                          imgOf(curS, xA, yA, w, h), imgOf(curS, xB, yB, w, h),
                                          imgOf(lineS, x, y, w, h), f, b);
    using F = typename Field<T>::F;
    Field<T>::spatial(cur, curS, lineS, &s, static_cast<F>(f), static_cast<F>(b), x, y, xA, yA, xB, yB, cost, comp,
                      value, spare);
    return matchesModel(cost, comp, value, want);
}

TYPED_TEST(FieldCandidateTest, TemporalMatchesModel) {
    using T = TypeParam;
    const Model m = modelOf<T>();
    const int scale = std::is_same_v<T, short> ? 128 : 1;
    forEachCodePath([&] {
        std::mt19937 rng(31);
        const ImSize sizes[] = {{1, 1}, {3, 2}, {4, 6}, {6, 4}, {5, 5}, {16, 11}};
        const int factors[] = {0, 20, 63, 64, 65, 130, 255};
        for (const ImSize s : sizes)
            for (const int f : factors) {
                SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height) + ", factor " +
                             std::to_string(f));
                const TemporalMemberCase<T> src(s, rng, 90 * scale, 25 * scale);
                EXPECT_TRUE(src.matchModel(m, s, f));
            }
    });
}

// Rows of whole row blocks and a last block flush with the row's end, under
// every factor, with samples over the whole range: the factor steps on whole
// blocks (on the box's means as they are made, and on the companion) round and
// saturate as the separate steps do.
TYPED_TEST(FieldCandidateTest, TemporalWholeBlocksEveryFactorMatchModel) {
    using T = TypeParam;
    const Model m = modelOf<T>();
    const int scale = std::is_same_v<T, short> ? 128 : 1;
    forEachCodePath([&] {
        std::mt19937 rng(5);
        for (const ImSize s : {ImSize{64, 6}, ImSize{45, 7}}) {
            const TemporalMemberCase<T> src(s, rng, 128 * scale, 127 * scale);
            for (int f = 0; f <= 255; ++f) {
                SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height) + ", factor " +
                             std::to_string(f));
                ASSERT_TRUE(src.matchModel(m, s, f));
            }
        }
    });
}

// Samples spread uniformly over the type's whole range (16-bit ones negative
// too): most differences and their sums saturate, so the boxes take costs at
// the top of their range over whole windows (sums up to 25 x 32767), next to
// small ones; rows of whole row blocks and a block flush with the row's end,
// under factors from 0 to the largest (and spatial biases up to the largest,
// 16-bit ones negative too).
template <typename T>
void fillWholeRange(const Plane<T>& p, std::mt19937& rng) {
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            p.row(y)[x] = static_cast<T>(static_cast<int>(rng() % (maxOf<T>() - minOf<T>() + 1)) + minOf<T>());
}

TYPED_TEST(FieldCandidateTest, WholeSampleRangeMatchesModel) {
    using T = TypeParam;
    const Model m = modelOf<T>();
    forEachCodePath([&] {
        std::mt19937 rng(17);
        for (const ImSize s : {ImSize{64, 8}, ImSize{45, 7}}) {
            TemporalMemberCase<T> src(s, rng, 0, 0);
            for (const Plane<T>* p : {&src.curS, &src.lineS, &src.X, &src.XS, &src.YS, &src.ZS})
                fillWholeRange(*p, rng);
            const int W = s.width + 8, H = s.height + 8;
            Plane<T> cur(W, H), curS(W, H), lineS(W, H);
            for (const Plane<T>* p : {&cur, &curS, &lineS}) fillWholeRange(*p, rng);
            for (const int f : {0, 1, 63, 64, 65, 255, 511, 512, 32767}) {
                if (f > maxOf<T>()) continue;
                SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height) + ", factor " +
                             std::to_string(f));
                EXPECT_TRUE(src.matchModel(m, s, f));
                // the spatial bias: small, the largest, and (16-bit) negative
                for (const int b : {3, maxOf<T>(), std::is_same_v<T, short> ? -700 : 200}) {
                    SCOPED_TRACE("bias " + std::to_string(b));
                    EXPECT_TRUE(spatialMatchesModel(m, cur, curS, lineS, s, f, b));
                }
            }
        }
    });
}

// The companion's row-pair mean leaves the last row unaveraged.
TYPED_TEST(FieldCandidateTest, TemporalRowPairMean) {
    using T = TypeParam;
    using G = Field<T>;
    forEachCodePath([] {
        const int w = 4, h = 5;
        Plane<T> none = constPlane<T>(w, h, 0), curS(w, h), lineS = constPlane<T>(w, h, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) curS.row(y)[x] = static_cast<T>(10 * y + 1);  // |curS - YS| = 10 y + 1
        Plane<T> cost(w, h), comp(w, h), value(w, h), scratch(w, h);
        const ImSize size{w, h};
        // XS = ZS: the companion is M(row-pair mean, 0)
        G::temporal(none, curS, lineS, 0, 0, &size, 64, none, none, 0, 0, none, none, 0, 0, none, none, 0, 0, cost,
                    comp, value, scratch);
        for (int y = 0; y < h; ++y) {
            const int rowPair = y + 1 < h ? (10 * y + 1 + 10 * (y + 1) + 1) / 2 : 10 * y + 1;  // sums even here
            const int s = rowPair;  // M(s, 0) = s / 2, ties to even
            const int want = (s + ((s >> 1) & 1)) >> 1;
            for (int x = 0; x < w; ++x) EXPECT_EQ(comp.row(y)[x], want) << "row " << y;
        }
    });
}

// ---- spatial ----------------------------------------------------------------------------------------

// lineS 100; curS 90 at A, 120 at B; cur 80 at A, 100 at B: cost M(10, 20) = 15 boxed
// inside, 20 on the two outer rings, then (+) 20; companion 20; value 90.
TYPED_TEST(FieldCandidateTest, SpatialConstantPlaneOracle) {
    using T = TypeParam;
    using G = Field<T>;
    forEachCodePath([] {
        struct Row {
            int factor, bias, inside, rings, companion;
        };
        const Row rows[] = {{64, 0, 35, 40, 20},  {32, 0, 18, 20, 10}, {0, 0, 0, 0, 0},
                            {64, 5, 40, 45, 25},  {32, 3, 21, 23, 13}, {96, 0, 52, 60, 30},
                            {0, 7, 7, 7, 7}};
        for (const Row& r : rows) {
            SCOPED_TRACE("factor " + std::to_string(r.factor) + ", bias " + std::to_string(r.bias));
            const int w = 9, h = 6, W = 40, H = 12;
            Plane<T> cur = halvesPlane<T>(W, H, 80, 100), curS = halvesPlane<T>(W, H, 90, 120),
                     lineS = constPlane<T>(W, H, 100);
            Plane<T> cost(w, h), comp(w, h), value(w, h), spare = constPlane<T>(w, h, 77);
            const ImSize size{w, h};
            G::spatial(cur, curS, lineS, &size, static_cast<typename G::F>(r.factor),
                       static_cast<typename G::F>(r.bias), 3, 4, 2, 1, 24, 5, cost, comp, value, spare);
            EXPECT_TRUE(allByRing(cost, w, h, [&](int ring) { return ring < 2 ? r.rings : r.inside; }));
            EXPECT_TRUE(allEqual(comp, w, h, r.companion));
            EXPECT_TRUE(allEqual(value, w, h, 90));
            EXPECT_TRUE(allEqual(spare, w, h, 77));  // not touched
        }
    });
}

TEST(FieldCandidate8u, SpatialBias255Saturates) {
    forEachCodePath([] {
        const int w = 7, h = 7;
        Plane<U8> cur = halvesPlane<U8>(30, 10, 80, 100), curS = halvesPlane<U8>(30, 10, 90, 120),
                  lineS = constPlane<U8>(30, 10, 100);
        Plane<U8> cost(w, h), comp(w, h), value(w, h), spare(w, h);
        const ImSize size{w, h};
        spatialCandidate_8u(cur, curS, lineS, &size, 64, 255, 0, 0, 0, 0, 20, 0, cost, comp, value, spare);
        EXPECT_TRUE(allEqual(cost, w, h, 255));
        EXPECT_TRUE(allEqual(comp, w, h, 255));
    });
}

TYPED_TEST(FieldCandidateTest, SpatialMatchesModel) {
    using T = TypeParam;
    const Model m = modelOf<T>();
    const int scale = std::is_same_v<T, short> ? 128 : 1;
    forEachCodePath([&] {
        std::mt19937 rng(41);
        const ImSize sizes[] = {{1, 1}, {2, 5}, {4, 4}, {5, 5}, {12, 9}};
        const int factors[] = {0, 33, 64, 96, 255};
        const int biases[] = {0, 1, 40};
        for (const ImSize s : sizes)
            for (const int f : factors)
                for (const int bias : biases) {
                    SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height) + ", factor " +
                                 std::to_string(f) + ", bias " + std::to_string(bias));
                    const int W = s.width + 8, H = s.height + 8;
                    Plane<T> cur(W, H), curS(W, H), lineS(W, H);
                    for (const Plane<T>* p : {&cur, &curS, &lineS}) fillTextured(*p, rng, 100 * scale, 30 * scale);
                    EXPECT_TRUE(spatialMatchesModel(m, cur, curS, lineS, s, f, bias * scale));
                }
    });
}

TYPED_TEST(FieldCandidateTest, EmptyBlockWritesNothing) {
    using T = TypeParam;
    using G = Field<T>;
    Plane<T> p = constPlane<T>(4, 4, 3), cost = constPlane<T>(2, 2, 9), comp = constPlane<T>(2, 2, 9),
             value = constPlane<T>(2, 2, 9), scratch = constPlane<T>(2, 2, 9);
    const ImSize size{0, 2};
    G::temporal(p, p, p, 0, 0, &size, 64, p, p, 0, 0, p, p, 0, 0, p, p, 0, 0, cost, comp, value, scratch);
    G::spatial(p, p, p, &size, 64, 5, 0, 0, 0, 0, 0, 0, cost, comp, value, scratch);
    for (const Plane<T>* q : {&cost, &comp, &value, &scratch}) EXPECT_TRUE(allEqual(*q, 2, 2, 9));
}

// ---- row-by-row insertion -----------------------------------------------------------------------------
//
// The members that insert a candidate row by row as they make it must leave a
// candidate buffer exactly as the whole-plane member followed by the buffer's own
// insertion does.


// The cases of the row-by-row members: sizes around the box's inset and the row
// blocks (one block is 32 samples; 20, 37, 50 and 70 end with a block that
// overlaps the one before unless the rows hold the padded width), factor and
// bias pairs on both sides of their gates, slot ranges inside the buffer and
// clamped to it, buffers with and without companions. The sources are margin
// samples wider than the block: with 8 a temporal value row at its offset does
// not hold the padded width (the last block keeps its lane ramp), with 40 it
// does; 16-bit buffers hold it at 20 and 50 only. body(size, margin, factor,
// bias, want, got, first, last) gets two buffers holding the same candidates.
template <typename T, typename Body>
void forInsertCases(std::mt19937& rng, const Body& body) {
    struct Size {
        ImSize size;
        int margin;
    };
    const Size sizes[] = {{{1, 1}, 8},   {{3, 2}, 8},   {{5, 5}, 8},   {{6, 4}, 8},  {{16, 11}, 8}, {{37, 9}, 8},
                          {{70, 6}, 8},  {{4, 14}, 8},  {{5, 5}, 40},  {{20, 7}, 40}, {{37, 9}, 40}, {{50, 5}, 40}};
    struct Gates {
        int factor, bias;
    };
    const Gates gates[] = {{0, 7}, {64, 0}, {64, 30}, {65, 0}, {200, 40}};
    struct Slots {
        int count, first, last;
        bool companion;
    };
    const Slots slotCases[] = {{1, 0, 0, true}, {3, 0, 2, true}, {4, 1, 9, true}, {6, 0, 5, true}, {3, 0, 2, false}};
    for (const auto& [s, margin] : sizes)
        for (const Gates g : gates)
            for (const Slots& sc : slotCases) {
                SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height) + ", margin " +
                             std::to_string(margin) + ", factor " +
                             std::to_string(g.factor) + ", bias " + std::to_string(g.bias) + ", slots " +
                             std::to_string(sc.first) + ".." + std::to_string(sc.last) + " of " +
                             std::to_string(sc.count));
                typename Field<T>::Buffer want(s.width, s.height, 0, 0, sc.count, sc.companion, false),
                    got(s.width, s.height, 0, 0, sc.count, sc.companion, false);
                const std::mt19937 start = rng;
                fillSlots<T>(want, rng);
                rng = start;
                fillSlots<T>(got, rng);
                body(s, margin, g.factor, g.bias * kSampleScale<T>, want, got, sc.first, sc.last);
            }
}

// The model's planes, inserted by the buffer itself.
template <typename T, typename Buffer>
void insertModel(const FieldResult& r, ImSize s, Buffer& b, int first, int last) {
    Plane<T> cost(s.width, s.height), comp(s.width, s.height), value(s.width, s.height);
    storeImg(r.cost, cost);
    storeImg(r.companion, comp);
    storeImg(r.value, value);
    b.insertCandidate(cost, value, comp, first, last);
}

// The work rows are kept across calls of every size, as the cores keep them.
TYPED_TEST(FieldCandidateTest, TemporalInsertMatchesModelInserted) {
    using T = TypeParam;
    const Model m = modelOf<T>();
    forEachCodePath([&] {
        std::mt19937 rng(7);
        Plane<T> rows;
        forInsertCases<T>(rng, [&](ImSize s, int margin, int f, int, auto& want, auto& got, int first, int last) {
            const int W = s.width + margin, H = s.height + 8;
            Plane<T> curS(W, H), lineS(W, H), X(W, H), XS(W, H), YS(W, H), ZS(W, H);
            for (const Plane<T>* p : {&curS, &lineS, &X, &XS, &YS, &ZS})
                fillTextured(*p, rng, 90 * kSampleScale<T>, 60 * kSampleScale<T>);
            const int x = 2, y = 3, xX = 5, yX = 1, xY = 0, yY = 4, xZ = 7, yZ = 6;
            const int w = s.width, h = s.height;
            insertModel<T>(modelTemporal(m, imgOf(curS, x, y, w, h), imgOf(lineS, x, y, w, h), imgOf(X, xX, yX, w, h),
                                         imgOf(XS, xX, yX, w, h), imgOf(YS, xY, yY, w, h), imgOf(ZS, xZ, yZ, w, h), f),
                           s, want, first, last);
            insertTemporalCandidate(curS, lineS, x, y, &s, static_cast<T>(f), X, XS, xX, yX, YS, xY, yY, ZS, xZ, yZ,
                                    got, first, last, rows);
            EXPECT_TRUE(sameSlots(got, want));
        });
    });
}

// Slot costs 0 over columns x0 .. x1 - 1 of every slot: no candidate goes
// below them there.
template <typename Buffer>
void clearCostColumns(Buffer& b, int x0, int x1) {
    for (int i = 0; i < b.count; ++i)
        for (int y = 0; y < b.height; ++y)
            for (int x = x0 < 0 ? 0 : x0; x < x1 && x < b.width; ++x) b.cost[i].row(y)[x] = 0;
}

// Two candidates made and inserted together leave the slots as inserting one
// after the other does; factor 0 gives both candidates cost 0 everywhere, so
// the second must land above the first wherever it ties. Again on the slots
// that leaves, with every slot's cost 0 over the first 32 columns (a whole
// row block, or the whole row, where neither candidate can go in) and then
// over the last 32 (the block flush with the row's end).
TYPED_TEST(FieldCandidateTest, TemporalPairInsertMatchesOneAfterOther) {
    using T = TypeParam;
    forEachCodePath([&] {
        std::mt19937 rng(11);
        Plane<T> rows;
        forInsertCases<T>(rng, [&](ImSize s, int margin, int f, int, auto& want, auto& got, int first, int last) {
            const int W = s.width + margin, H = s.height + 8;
            Plane<T> curS(W, H), lineS(W, H), P(W, H), PS(W, H), N(W, H), NS(W, H), N2S(W, H);
            const int x = 2, y = 3;
            const TemporalRefs<T> a{P, PS, 5, 1, NS, 0, 4, NS, 7, 6}, b{N, NS, 3, 2, N2S, 1, 5, PS, 2, 7};
            const T factor = static_cast<T>(f);
            const int w = s.width, h = s.height;
            for (int round = 0; round < 3; ++round) {
                SCOPED_TRACE("round " + std::to_string(round));
                if (round > 0) {
                    const int x0 = round == 1 ? 0 : w - 32;
                    clearCostColumns(want, x0, x0 + 32);
                    clearCostColumns(got, x0, x0 + 32);
                }
                for (const Plane<T>* p : {&curS, &lineS, &P, &PS, &N, &NS, &N2S})
                    fillTextured(*p, rng, 90 * kSampleScale<T>, 60 * kSampleScale<T>);
                for (const TemporalRefs<T>* r : {&a, &b})
                    insertTemporalCandidate(curS, lineS, x, y, &s, factor, r->X, r->XS, r->xX, r->yX, r->YS, r->xY,
                                            r->yY, r->ZS, r->xZ, r->yZ, want, first, last, rows);
                insertTemporalCandidates(curS, lineS, x, y, &s, factor, a, b, got, first, last, rows);
                EXPECT_TRUE(sameSlots(got, want));
                // the insertion mask ends as the second candidate's comparison
                using Traits = candidate_rows::BufferTraits<std::remove_cvref_t<decltype(got)>>;
                EXPECT_TRUE(sameImg(imgOf(Traits::mask(got), 0, 0, w, h), imgOf(Traits::mask(want), 0, 0, w, h)));
            }
        });
    });
}

// Samples known to lie within 32768 consecutive values (as the cores' smoothed
// fields are): the 16-bit pair made with the uncapped differences leaves the
// slots and the mask as the full-range form does, with the span's two ends
// side by side (differences of 32767, sums that saturate), at either end of
// the 16-bit range and across 0.
TEST(FieldCandidate16s, TemporalPairWithinASpanMatchesTheFullRangeForm) {
    forEachCodePath([] {
        std::mt19937 rng(23);
        Plane<short> rows;
        for (const int lo : {0, -32768, -9000}) {
            SCOPED_TRACE("span from " + std::to_string(lo));
            forInsertCases<short>(rng, [&](ImSize s, int margin, int f, int, auto& want, auto& got, int first,
                                           int last) {
                const int W = s.width + margin, H = s.height + 8;
                Plane<short> curS(W, H), lineS(W, H), P(W, H), PS(W, H), N(W, H), NS(W, H), N2S(W, H);
                for (const Plane<short>* p : {&curS, &lineS, &P, &PS, &N, &NS, &N2S})
                    for (int y = 0; y < H; ++y)
                        for (int x = 0; x < W; ++x) {
                            const unsigned r = rng();
                            const int offset = r % 4 != 0 ? static_cast<int>(r >> 2) % 32768 : (r & 4) != 0 ? 32767 : 0;
                            p->row(y)[x] = static_cast<short>(lo + offset);
                        }
                const TemporalRefs<short> a{P, PS, 5, 1, NS, 0, 4, NS, 7, 6}, b{N, NS, 3, 2, N2S, 1, 5, PS, 2, 7};
                const auto factor = static_cast<short>(f);
                insertTemporalCandidates(curS, lineS, 2, 3, &s, factor, a, b, want, first, last, rows, false);
                insertTemporalCandidates(curS, lineS, 2, 3, &s, factor, a, b, got, first, last, rows, true);
                EXPECT_TRUE(sameSlots(got, want));
                using Traits = candidate_rows::BufferTraits<std::remove_cvref_t<decltype(got)>>;
                EXPECT_TRUE(sameImg(imgOf(Traits::mask(got), 0, 0, s.width, s.height),
                                    imgOf(Traits::mask(want), 0, 0, s.width, s.height)));
            });
        }
    });
}

TYPED_TEST(FieldCandidateTest, SpatialInsertMatchesModelInserted) {
    using T = TypeParam;
    const Model m = modelOf<T>();
    forEachCodePath([&] {
        std::mt19937 rng(17);
        Plane<T> rows;
        forInsertCases<T>(rng, [&](ImSize s, int margin, int f, int bias, auto& want, auto& got, int first, int last) {
            const int W = s.width + margin, H = s.height + 8;
            Plane<T> cur(W, H), curS(W, H), lineS(W, H);
            for (const Plane<T>* p : {&cur, &curS, &lineS})
                fillTextured(*p, rng, 100 * kSampleScale<T>, 60 * kSampleScale<T>);
            const int x = 4, y = 4, xA = 6, yA = 4, xB = 2, yB = 5;
            const int w = s.width, h = s.height;
            insertModel<T>(modelSpatial(m, imgOf(cur, xA, yA, w, h), imgOf(cur, xB, yB, w, h),
                                        imgOf(curS, xA, yA, w, h), imgOf(curS, xB, yB, w, h), imgOf(lineS, x, y, w, h),
                                        f, bias),
                           s, want, first, last);
            insertSpatialCandidate(cur, curS, lineS, &s, static_cast<T>(f), static_cast<T>(bias), x, y, xA, yA, xB, yB,
                                   got, first, last, rows);
            EXPECT_TRUE(sameSlots(got, want));
        });
    });
}

// A block that does not cover the buffer's region inserts nothing (as the
// buffer's insertion of planes smaller than its region).
TYPED_TEST(FieldCandidateTest, BlockSmallerThanBufferInsertsNothing) {
    using T = TypeParam;
    typename Field<T>::Buffer b(8, 6, 0, 0, 2, true, false), before(8, 6, 0, 0, 2, true, false);
    std::mt19937 rng(3);
    fillSlots<T>(b, rng);
    rng.seed(3);
    fillSlots<T>(before, rng);
    const Plane<T> p = constPlane<T>(16, 16, 0);
    Plane<T> rows;
    for (const ImSize s : {ImSize{7, 6}, ImSize{8, 5}, ImSize{0, 6}}) {
        insertTemporalCandidate(p, p, 0, 0, &s, T{64}, p, p, 0, 0, p, 0, 0, p, 0, 0, b, 0, 1, rows);
        insertSpatialCandidate(p, p, p, &s, T{64}, T{0}, 0, 0, 0, 0, 0, 0, b, 0, 1, rows);
        const TemporalRefs<T> r{p, p, 0, 0, p, 0, 0, p, 0, 0};
        insertTemporalCandidates(p, p, 0, 0, &s, T{64}, r, r, b, 0, 1, rows);
        EXPECT_TRUE(sameSlots(b, before));
    }
}

// The row-by-row insertion runs in whole padded blocks (reading and writing
// the rows' padding) only where the slots, the mask, the work rows and the
// value rows handed on all hold the padded width; a value row's room counts
// from its offset to the end of its step.
TYPED_TEST(FieldCandidateTest, RowInsertionPadsOnlyWhereEveryRowHoldsIt) {
    using T = TypeParam;
    constexpr bool k8 = std::is_same_v<T, unsigned char>;
    struct Case {
        int width, valueRoom;
        bool padded8, padded16;  // 16-bit slot rows of a 32-byte step hold it at 20 and 50, not at 5 or 37
    };
    const Case cases[] = {{5, 32, true, false},     {5, 31, false, false},    {20, 32, true, true},
                          {20, 31, false, false},   {37, INT_MAX, true, false}, {50, 64, true, true},
                          {50, 63, false, false},   {64, 64, true, true}};
    Plane<T> rows;
    for (const Case& c : cases) {
        SCOPED_TRACE("width " + std::to_string(c.width) + ", room " + std::to_string(c.valueRoom));
        typename Field<T>::Buffer b(c.width, 3, 0, 0, 3, true, false);
        const candidate_rows::WorkRows<T> work(rows, c.width, field_rows::kWorkRings, field_rows::kWorkSingles);
        const auto slots = candidate_rows::rowSlots(b, 0, 2, ImSize{c.width, 3}, work, c.valueRoom);
        ASSERT_TRUE(slots.has_value());
        EXPECT_EQ(slots->padded, k8 ? c.padded8 : c.padded16);
    }
    // a value row at offset 5 of a plane 45 samples wide: the step (64 bytes) less 5
    const Plane<T> X(45, 2);
    EXPECT_EQ(field_rows::roomFrom(X, 5), X.step / static_cast<int>(sizeof(T)) - 5);
    EXPECT_EQ(field_rows::roomFrom(X, -1), 0);
}

}  // namespace
