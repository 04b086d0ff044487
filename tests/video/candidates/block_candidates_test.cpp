#include "video/candidates/block_candidates.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/code_path.h"
#include "video/generator_test_util.h"

namespace {

using namespace kelvo_test;

// ---- one-plane pair generators: mcCandidate2 / mcCandidate1, both sample types ------------------

template <typename T>
struct OnePlane {
    using F = T;
    static void two(const Plane<T>& c, const Plane<T>& a, const Plane<T>& b, F f, int x, int y, int xA, int yA, int xB,
                    int yB, Plane<T>& cost, Plane<T>& value, Plane<T>& comp, Plane<T>& scr) {
        mcCandidate(PairWindow<Plane<T>>{c, x, y, a, xA, yA, b, xB, yB}, f, PairPlanes<T>{cost, value, comp, scr});
    }
    static void one(const Plane<T>& c, const Plane<T>& r, F f, int x, int y, int xA, int yA, int xB, int yB,
                    Plane<T>& cost, Plane<T>& value, Plane<T>& comp, Plane<T>& scr) {
        two(c, r, r, f, x, y, xA, yA, xB, yB, cost, value, comp, scr);
    }
};

template <typename T>
class McCandidateTest : public ::testing::Test {};
using SampleTypes = ::testing::Types<unsigned char, short>;
TYPED_TEST_SUITE(McCandidateTest, SampleTypes);

// Model of mcCandidate2 / mcCandidate1 from the three source blocks.
struct PairResult {
    Img cost, companion, value, scratch;
};
PairResult modelPair(const Model& m, const Img& c, const Img& a, const Img& b, int factor) {
    Img cost = m.mean(m.mean(m.absDiff(c, a), m.absDiff(c, b)), m.absDiff(a, b));
    if (factor > 64) cost = m.factor(cost, factor);
    PairResult r;
    r.scratch = cost;
    r.companion = Model::median(cost);
    r.cost = Model::box(r.companion, r.companion, 5);
    r.value = m.mean(a, b);
    return r;
}

// Constant planes: C 10, A 14, B 20 give cost 6, companion 6, value 17 whatever the
// factor up to 64 (the test is factor > 64).
TYPED_TEST(McCandidateTest, ConstantPlaneOracles) {
    using T = TypeParam;
    using G = OnePlane<T>;
    forEachCodePath([] {
        struct Row {
            int factor, cost, companion;
        };
        const Row rows[] = {{64, 6, 6}, {32, 6, 6}, {0, 6, 6}, {65, 6, 6}, {96, 9, 9}, {128, 12, 12}};
        for (const Row& r : rows) {
            SCOPED_TRACE("factor " + std::to_string(r.factor));
            const int w = 9, h = 7;
            Plane<T> cur = constPlane<T>(20, 16, 10), refA = constPlane<T>(20, 16, 14), refB = constPlane<T>(20, 16, 20);
            Plane<T> cost(w, h), value(w, h), comp(w, h), scr(w, h);
            G::two(cur, refA, refB, static_cast<typename G::F>(r.factor), 3, 4, 5, 2, 1, 6, cost, value, comp, scr);
            EXPECT_TRUE(allEqual(cost, w, h, r.cost));
            EXPECT_TRUE(allEqual(comp, w, h, r.companion));
            EXPECT_TRUE(allEqual(value, w, h, 17));

            // mcCandidate1: A and B two positions of one reference (14 left, 20 right)
            Plane<T> ref = halvesPlane<T>(40, 16, 14, 20);
            fill(cost, 0);
            fill(value, 0);
            fill(comp, 0);
            G::one(cur, ref, static_cast<typename G::F>(r.factor), 3, 4, 2, 3, 25, 5, cost, value, comp, scr);
            EXPECT_TRUE(allEqual(cost, w, h, r.cost));
            EXPECT_TRUE(allEqual(comp, w, h, r.companion));
            EXPECT_TRUE(allEqual(value, w, h, 17));
        }
    });
}

// The 16-bit members on 16-bit scale: C 1280, A 1792, B 2560.
TEST(McCandidate16s, SixteenBitScale) {
    forEachCodePath([] {
        Plane<short> cur = constPlane<short>(12, 12, 1280), a = constPlane<short>(12, 12, 1792),
                     b = constPlane<short>(12, 12, 2560);
        Plane<short> cost(6, 6), value(6, 6), comp(6, 6), scr(6, 6);
        OnePlane<short>::two(cur, a, b, 96, 0, 0, 1, 1, 2, 2, cost, value, comp, scr);
        // |C-A| 512, |C-B| 1280, M 896; |A-B| 768; M 832; x 96 / 64 = 1248
        EXPECT_TRUE(allEqual(cost, 6, 6, 1248));
        EXPECT_TRUE(allEqual(comp, 6, 6, 1248));
        EXPECT_TRUE(allEqual(value, 6, 6, 2176));
        // a negative factor is not above 64
        OnePlane<short>::two(cur, a, b, -200, 0, 0, 1, 1, 2, 2, cost, value, comp, scr);
        EXPECT_TRUE(allEqual(cost, 6, 6, 832));
    });
}

// Rounding: C 1, A 4, B 6 give M(M(3, 5), 2) = 3; factor 96 maps 3 to 4 (4.5 to even).
TYPED_TEST(McCandidateTest, FactorRoundsToEven) {
    using T = TypeParam;
    using G = OnePlane<T>;
    forEachCodePath([] {
        Plane<T> cur = constPlane<T>(8, 8, 1), a = constPlane<T>(8, 8, 4), b = constPlane<T>(8, 8, 6);
        Plane<T> cost(5, 5), value(5, 5), comp(5, 5), scr(5, 5);
        G::two(cur, a, b, 64, 0, 0, 0, 0, 0, 0, cost, value, comp, scr);
        EXPECT_TRUE(allEqual(cost, 5, 5, 3));
        G::two(cur, a, b, 96, 0, 0, 0, 0, 0, 0, cost, value, comp, scr);
        EXPECT_TRUE(allEqual(cost, 5, 5, 4));
        EXPECT_TRUE(allEqual(value, 5, 5, 5));
    });
}

// Random sources against the per-sample model, block sizes from 1 x 1 up, planes of
// other sizes reallocated.
TYPED_TEST(McCandidateTest, MatchesModel) {
    using T = TypeParam;
    using G = OnePlane<T>;
    const Model m = modelOf<T>();
    const int scale = std::is_same_v<T, short> ? 128 : 1;
    forEachCodePath([&] {
        std::mt19937 rng(21);
        const ImSize sizes[] = {{1, 1}, {2, 3}, {3, 3}, {4, 8}, {8, 4}, {5, 5}, {13, 9}, {24, 17}};
        const int factors[] = {0, 40, 64, 65, 96, 200, 255};
        for (const ImSize s : sizes)
            for (const int f : factors) {
                SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height) + ", factor " +
                             std::to_string(f));
                Plane<T> cur(s.width + 6, s.height + 6), refA(s.width + 6, s.height + 6),
                    refB(s.width + 6, s.height + 6);
                fillTextured(cur, rng, 100 * scale, 20 * scale);
                fillTextured(refA, rng, 100 * scale, 20 * scale);
                fillTextured(refB, rng, 100 * scale, 20 * scale);
                Plane<T> cost(s.width, s.height), value(s.width, s.height);
                // larger planes of other sizes: the median and box steps reallocate them
                Plane<T> comp(s.width + 1, s.height), scr(s.width + 2, s.height + 3);
                const int x = 3, y = 2, xA = 1, yA = 5, xB = 6, yB = 0;
                const Img c = imgOf(cur, x, y, s.width, s.height), a = imgOf(refA, xA, yA, s.width, s.height),
                          b = imgOf(refB, xB, yB, s.width, s.height);
                const PairResult want = modelPair(m, c, a, b, f);
                G::two(cur, refA, refB, static_cast<typename G::F>(f), x, y, xA, yA, xB, yB, cost, value, comp, scr);
                EXPECT_TRUE(matchesModel(cost, comp, value, want));
                EXPECT_TRUE(sameImg(imgOf(scr), want.scratch));
                EXPECT_EQ(scr.width, s.width);
                EXPECT_EQ(comp.width, s.width);

                // mcCandidate1 reads A and B from the one reference
                const Img b1 = imgOf(refA, xB, yB, s.width, s.height);
                const PairResult want1 = modelPair(m, c, a, b1, f);
                G::one(cur, refA, static_cast<typename G::F>(f), x, y, xA, yA, xB, yB, cost, value, comp, scr);
                EXPECT_TRUE(matchesModel(cost, comp, value, want1));
            }
    });
}

// Rings: a single outlier in C spreads through the median and the box only inside
// the block; outer rings keep their unsmoothed values; a block narrower than 5 gets
// no box smoothing (cost = companion).
TYPED_TEST(McCandidateTest, RingsAndNarrowBlocks) {
    using T = TypeParam;
    using G = OnePlane<T>;
    forEachCodePath([] {
        // A step in C along the rows: cost differs by row, so rings are visible.
        const int w = 7, h = 7;
        Plane<T> cur(w, h), a = constPlane<T>(w, h, 40), b = constPlane<T>(w, h, 40);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) cur.row(y)[x] = static_cast<T>(40 + 8 * y);  // cost = 4 y
        Plane<T> cost(w, h), value(w, h), comp(w, h), scr(w, h);
        G::two(cur, a, b, 64, 0, 0, 0, 0, 0, 0, cost, value, comp, scr);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // M(M(8y, 8y), 0) = 4y; the median of a row ramp keeps it; the box mean too
                EXPECT_EQ(comp.row(y)[x], 4 * y);
                EXPECT_EQ(cost.row(y)[x], 4 * y);
            }
        // an isolated spike: cost 0 everywhere but one sample
        fill(cur, 40);
        cur.row(3)[3] = 100;  // |C - A| = |C - B| = 60 there: cost 30
        G::two(cur, a, b, 64, 0, 0, 0, 0, 0, 0, cost, value, comp, scr);
        EXPECT_TRUE(allEqual(comp, w, h, 0));  // the median removes it
        cur.row(3)[3] = 40;
        cur.row(0)[3] = 100;  // on the outer ring: the median keeps it, the box does not reach
        G::two(cur, a, b, 64, 0, 0, 0, 0, 0, 0, cost, value, comp, scr);
        EXPECT_EQ(comp.row(0)[3], 30);
        EXPECT_EQ(cost.row(0)[3], 30);
        EXPECT_EQ(cost.row(2)[3], 1);  // 30 / 25 = 1.2 inside
        cur.row(0)[3] = 40;
        cur.row(1)[1] = 100;  // second ring: the median of the cross (30, 0, 0, 0, 0) is 0
        G::two(cur, a, b, 64, 0, 0, 0, 0, 0, 0, cost, value, comp, scr);
        EXPECT_TRUE(allEqual(cost, w, h, 0));

        // narrow blocks: no box; the cost is the median
        for (const ImSize s : {ImSize{4, 9}, ImSize{9, 4}, ImSize{2, 2}}) {
            Plane<T> k(s.width, s.height), v(s.width, s.height), cp(s.width, s.height), sc(s.width, s.height);
            std::mt19937 rng(5);
            Plane<T> src(s.width, s.height), a2(s.width, s.height), b2(s.width, s.height);
            fillRandom(src, rng, 0, 120);
            fillRandom(a2, rng, 0, 120);
            fillRandom(b2, rng, 0, 120);
            G::two(src, a2, b2, 64, 0, 0, 0, 0, 0, 0, k, v, cp, sc);
            EXPECT_TRUE(sameImg(imgOf(k), imgOf(cp)));
        }
    });
}

TYPED_TEST(McCandidateTest, EmptyBlockWritesNothing) {
    using T = TypeParam;
    using G = OnePlane<T>;
    Plane<T> cur = constPlane<T>(4, 4, 1), a = constPlane<T>(4, 4, 2), b = constPlane<T>(4, 4, 3);
    Plane<T> cost(0, 3), value = constPlane<T>(2, 2, 9), comp = constPlane<T>(2, 2, 9), scr = constPlane<T>(2, 2, 9);
    G::two(cur, a, b, 64, 0, 0, 0, 0, 0, 0, cost, value, comp, scr);
    EXPECT_TRUE(allEqual(value, 2, 2, 9));
    EXPECT_TRUE(allEqual(comp, 2, 2, 9));
    EXPECT_TRUE(allEqual(scr, 2, 2, 9));
}

}  // namespace
