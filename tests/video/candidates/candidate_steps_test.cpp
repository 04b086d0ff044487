/*
 * Checks the candidate steps, the per-sample and per-plane operations that score candidates, for
 * 8-bit unsigned and 16-bit signed samples, each test under forEachCodePath. The simple steps are
 * pinned with traced numbers: the rounded mean, saturated sums and differences, absolute
 * differences, the factor and bias steps, and the chroma term. The median and box steps are
 * compared with the model's filters. The fused one-pass steps (absDiffPair, pairFinish,
 * pairMeanCost, temporalFinish, chromaTermOf) are compared with chains of the separate steps on
 * random, exhaustive and range-edge samples, so every destination they write must match sample for
 * sample.
 */
#include "video/candidates/candidate_steps.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "filters/gauss_filters.h"
#include "image/plane_routines.h"
#include "support/code_path.h"
#include "video/generator_test_util.h"

namespace {

using namespace kelvo_test;
using namespace cand_steps;

// Empty typed fixture: each TYPED_TEST below is instantiated once for every type in SampleTypes,
// so T is unsigned char in one run and short in the other.
template <typename T>
class CandidateStepsTest : public ::testing::Test {};
using SampleTypes = ::testing::Types<unsigned char, short>;
TYPED_TEST_SUITE(CandidateStepsTest, SampleTypes);

// One sample through a two-operand step.
template <typename T, typename F>
int apply2(int a, int b, F step) {
    // Every plane is 1 x 1, and the destination starts at 0, so the value returned is exactly what
    // the step wrote for the single sample (a, b).
    Plane<T> pa = constPlane<T>(1, 1, a), pb = constPlane<T>(1, 1, b), d = constPlane<T>(1, 1, 0);
    step(at(pa, 0, 0), at(pb, 0, 0), out(d), ImSize{1, 1});
    return d.row(0)[0];
}

TYPED_TEST(CandidateStepsTest, RoundedMeanTiesToEven) {
    using T = TypeParam;
    forEachCodePath([] {
        // Rows are {a, b, expected}. Sums that halve to a fraction tie to the even neighbour: 1 +
        // 2 = 3 gives 1.5 and then 2, 0 + 1 gives 0.5 and then 0, 2 + 3 gives 2.5 and then 2, 3 +
        // 4 gives 3.5 and then 4, while 4 + 10 halves exactly to 7.
        const int table[][3] = {{1, 2, 2}, {0, 1, 0}, {2, 3, 2}, {3, 4, 4}, {4, 10, 7}, {7, 6, 6}, {0, 0, 0}};
        for (const auto& r : table) {
            EXPECT_EQ(apply2<T>(r[0], r[1], mean<T>), r[2]) << r[0] << ", " << r[1];
            // in place: srcDst = M(srcDst, src)
            Plane<T> a = constPlane<T>(3, 2, r[0]), b = constPlane<T>(3, 2, r[1]);
            // The in-place form over a 3 x 2 region: a is both the first operand and the
            // destination, so every one of its samples must become the table's mean.
            meanInto<T>(at(b, 0, 0), out(a), ImSize{3, 2});
            EXPECT_TRUE(allEqual(a, 3, 2, r[2]));
        }
    });
}

TYPED_TEST(CandidateStepsTest, SaturatedSumAndDifference) {
    using T = TypeParam;
    forEachCodePath([] {
        EXPECT_EQ(apply2<T>(6, 10, satAdd<T>), 16);
        if constexpr (std::is_same_v<T, unsigned char>) {
            // 200 + 200 = 400 does not fit in unsigned char and clamps to 255.
            EXPECT_EQ(apply2<T>(200, 200, satAdd<T>), 255);  // two differences of 200 add to 255
        } else {
            // 20000 + 20000 = 40000 exceeds the short range and clamps to 32767.
            EXPECT_EQ(apply2<T>(20000, 20000, satAdd<T>), 32767);
        }
        // srcDst (-) src
        Plane<T> a = constPlane<T>(2, 2, 10), b = constPlane<T>(2, 2, 4);
        // a holds 10 and b holds 4, so every sample becomes 10 - 4 = 6.
        satSubFrom<T>(at(b, 0, 0), out(a), ImSize{2, 2});
        EXPECT_TRUE(allEqual(a, 2, 2, 6));
        // a now holds 6, and 6 - 30 = -24. That stays as it is for short but clamps to 0 for
        // unsigned char. The temporary plane lives until the end of the full expression, so the
        // source view stays valid during the call.
        satSubFrom<T>(at(constPlane<T>(2, 2, 30), 0, 0), out(a), ImSize{2, 2});
        EXPECT_TRUE(allEqual(a, 2, 2, std::is_same_v<T, unsigned char> ? 0 : -24));
    });
}

TYPED_TEST(CandidateStepsTest, DifferenceMap) {
    using T = TypeParam;
    forEachCodePath([] {
        EXPECT_EQ(apply2<T>(10, 14, absDiff<T>), 4);
        EXPECT_EQ(apply2<T>(14, 10, absDiff<T>), 4);
        // A difference from 0 to the type's maximum must come back as that maximum in both orders
        // of use.
        EXPECT_EQ(apply2<T>(0, maxOf<T>(), absDiff<T>), maxOf<T>());
        if constexpr (std::is_same_v<T, short>) {
            // the kit's Sub and Abs saturate: no difference is negative
            EXPECT_EQ(apply2<T>(-32768, 0, absDiff<T>), 32767);
            // 32767 - (-100) = 32867 clamps to 32767, and the swapped order on the next line must
            // give the same result.
            EXPECT_EQ(apply2<T>(32767, -100, absDiff<T>), 32767);
            EXPECT_EQ(apply2<T>(-100, 32767, absDiff<T>), 32767);
        }
    });
}

TYPED_TEST(CandidateStepsTest, FactorStepRoundsToEvenAndSaturates) {
    using T = TypeParam;
    forEachCodePath([] {
        // Runs factorStep on a constant 2 x 1 plane and reads sample 1. The result is v * f / 64
        // with halves tied to even.
        auto once = [](int v, int f) {
            Plane<T> p = constPlane<T>(2, 1, v);
            factorStep<T>(out(p), ImSize{2, 1}, static_cast<T>(f));
            return static_cast<int>(p.row(0)[1]);
        };
        // 3 x 96 / 64 = 4.5, and the tie goes to the even 4. Likewise 5 x 96 / 64 = 7.5 goes to 8.
        EXPECT_EQ(once(3, 96), 4);  // 4.5 rounds to even
        EXPECT_EQ(once(5, 96), 8);  // 7.5 rounds to even
        EXPECT_EQ(once(6, 32), 3);
        EXPECT_EQ(once(7, 32), 4);  // 3.5 -> 4
        EXPECT_EQ(once(5, 32), 2);  // 2.5 -> 2
        EXPECT_EQ(once(9, 64), 9);
        // A factor of 0 zeroes the sample, whatever its value.
        EXPECT_EQ(once(9, 0), 0);
        // (max - 55) x 255 / 64 is far above the maximum for both types, so the result clamps to
        // it.
        EXPECT_EQ(once(maxOf<T>() - 55, 255), maxOf<T>());  // saturates
    });
    // the gates
    EXPECT_FALSE(factorAbove64<T>(64));
    EXPECT_FALSE(factorAbove64<T>(32));
    EXPECT_TRUE(factorAbove64<T>(65));
    EXPECT_FALSE(factorNot64<T>(64));
    EXPECT_TRUE(factorNot64<T>(0));
    if constexpr (std::is_same_v<T, unsigned char>) {
        // As unsigned char, 200 is a large positive factor and passes the above-64 gate.
        EXPECT_TRUE(factorAbove64<T>(200));  // unsigned compare
    } else {
        // As short, -200 compares below 64, so the gate stays closed.
        EXPECT_FALSE(factorAbove64<T>(-200));  // signed compare
    }
}

TYPED_TEST(CandidateStepsTest, BiasStep) {
    using T = TypeParam;
    forEachCodePath([] {
        Plane<T> p = constPlane<T>(3, 3, 10);
        // A bias of 0 must leave every sample of the 3 x 3 plane at 10.
        biasStep<T>(out(p), ImSize{3, 3}, 0);
        EXPECT_TRUE(allEqual(p, 3, 3, 10));
        biasStep<T>(out(p), ImSize{3, 3}, 5);
        EXPECT_TRUE(allEqual(p, 3, 3, 15));
        // 15 plus the maximum overflows, so the biased sample clamps at the maximum for both
        // types.
        biasStep<T>(out(p), ImSize{3, 3}, static_cast<T>(maxOf<T>()));
        EXPECT_TRUE(allEqual(p, 3, 3, maxOf<T>()));
    });
}

TYPED_TEST(CandidateStepsTest, MedianStepKeepsOuterRing) {
    using T = TypeParam;
    forEachCodePath([] {
        std::mt19937 rng(7);
        const Model m = modelOf<T>();
        // Sizes include 1 x 1 and a two-column block, where the filter has no full neighbourhood,
        // as well as odd and even sizes.
        for (const ImSize b : {ImSize{1, 1}, ImSize{2, 5}, ImSize{3, 3}, ImSize{6, 4}, ImSize{11, 9}}) {
            Plane<T> cost(b.width, b.height);
            fillRandom(cost, rng, 0, 200);
            const Img before = imgOf(cost);
            Plane<T> scratch(b.width + 3, b.height);  // another size: reallocated by copyImage
            // medianStep filters cost in place against the model's median of the original samples.
            // It leaves scratch holding a copy of the original.
            medianStep(cost, scratch, b);
            EXPECT_TRUE(sameImg(imgOf(cost), m.median(before))) << b.width << " x " << b.height;
            // The scratch plane started 3 columns wider, so its width must now equal the block's.
            // This confirms it was resized to the block rather than written into as it stood.
            EXPECT_EQ(scratch.width, b.width);
            EXPECT_TRUE(sameImg(imgOf(scratch), before));
        }
    });
}

TYPED_TEST(CandidateStepsTest, BoxStepKeepsTwoOuterRings) {
    using T = TypeParam;
    forEachCodePath([] {
        std::mt19937 rng(8);
        const Model m = modelOf<T>();
        for (const ImSize b : {ImSize{4, 9}, ImSize{9, 4}, ImSize{5, 5}, ImSize{12, 7}}) {
            Plane<T> cost(b.width, b.height), companion(b.width, b.height);
            fillRandom(cost, rng, 0, 200);
            const Img before = imgOf(cost);
            // boxStep must turn cost into the model's 5 x 5 box of the original, and leave
            // companion holding the original samples.
            boxStep(cost, companion, b);
            EXPECT_TRUE(sameImg(imgOf(cost), m.box(before, before, 5)));
            EXPECT_TRUE(sameImg(imgOf(companion), before));
            // Blocks of 4 x 9 and 9 x 4 are narrower or shorter than the 5-sample box, so cost
            // must come back unchanged.
            if (b.width < 5 || b.height < 5) {
                EXPECT_TRUE(sameImg(imgOf(cost), before));
            }
        }
        // the 3 x 3 box over the same inset
        Plane<T> src(8, 7), dst = constPlane<T>(8, 7, 99);
        fillRandom(src, rng, 0, 200);
        // dst starts at 99, and the model is given that starting content as its second image, so
        // any sample the 3 x 3 step does not write must still match it.
        boxInset2<T>(at(src, 0, 0), out(dst), ImSize{8, 7}, 33);
        EXPECT_TRUE(sameImg(imgOf(dst), m.box(imgOf(src), imgOf(constPlane<T>(8, 7, 99)), 3)));
    });
}

TYPED_TEST(CandidateStepsTest, RowPairMeanLeavesLastRow) {
    using T = TypeParam;
    forEachCodePath([] {
        std::mt19937 rng(9);
        Plane<T> p(6, 5), copy(6, 5);
        fillRandom(p, rng, 0, 255);
        const Img before = imgOf(p);
        storeImg(before, copy);
        // copy is identical to p before the call, so the step reads the second operand from
        // samples it does not overwrite while it rewrites p.
        rowPairMean<T>(out(p), at(copy, 0, 0), ImSize{6, 5});
        EXPECT_TRUE(sameImg(imgOf(p), modelOf<T>().rowPairMean(before)));
        // Row 4 is the last of 5 rows and has no pair below it, so it must keep its original
        // samples.
        for (int x = 0; x < 6; ++x) EXPECT_EQ(p.row(4)[x], before.at(x, 4));
    });
}

TYPED_TEST(CandidateStepsTest, ChromaTermGates) {
    using T = TypeParam;
    forEachCodePath([] {
        auto run = [](int cf) {
            // d1 is 10 and d2 is 20, so their rounded mean is 15. The target t starts at 7, and
            // the step adds 15 x cf / 64 to it.
            Plane<T> d1 = constPlane<T>(3, 3, 10), d2 = constPlane<T>(3, 3, 20), t = constPlane<T>(3, 3, 7);
            chromaTerm<T>(out(d1), at(d2, 0, 0), ImSize{3, 3}, static_cast<unsigned char>(cf), out(t));
            // Reads the centre sample (1, 1) of the 3 x 3 target.
            return static_cast<int>(t.row(1)[1]);
        };
        EXPECT_EQ(run(0), 7);
        EXPECT_EQ(run(8), 7);             // 8 or less: no chroma
        EXPECT_EQ(run(9), 7 + 2);         // M(10, 20) = 15, x 9 / 64 = 2.1
        EXPECT_EQ(run(64), 7 + 15);       // unscaled
        EXPECT_EQ(run(32), 7 + 8);        // 7.5 -> 8
        // 15 x 128 / 64 is exactly 30.
        EXPECT_EQ(run(128), 7 + 30);      //
        EXPECT_EQ(run(255), 7 + 60);      // 59.77 -> 60
    });
}

// The one-pass steps against the separate ones they replace, on random samples
// over the whole range (ties, saturation, the 16-bit -32768), a width that
// leaves a vector tail, on every code path: every destination sample equal.
TYPED_TEST(CandidateStepsTest, FusedStepsMatchTheSeparateSteps) {
    using T = TypeParam;
    // Three rows give the temporal tail a row pair as well as a last row, which later checks use.
    constexpr int w = 45, h = 3;
    const ImSize r{w, h};
    forEachCodePath([&] {
        std::mt19937 rng(27);
        auto randomPlane = [&] {
            Plane<T> p(w, h);
            fillRandom(p, rng, minOf<T>(), maxOf<T>());
            return p;
        };
        const Plane<T> a1 = randomPlane(), b1 = randomPlane(), a2 = randomPlane(), b2 = randomPlane();
        // Covers both combine operations and both destinations. The combined difference goes into
        // one plane while the other keeps its own absolute difference.
        for (const DiffCombine op : {DiffCombine::kMean, DiffCombine::kSatAdd})
            for (const bool intoFirst : {true, false}) {
                SCOPED_TRACE(::testing::Message() << "mean " << (op == DiffCombine::kMean) << ", into the first "
                                                  << intoFirst);
                Plane<T> d1(w, h), d2(w, h), e1(w, h), e2(w, h);
                absDiff(at(a1, 0, 0), at(b1, 0, 0), out(e1), r);
                absDiff(at(a2, 0, 0), at(b2, 0, 0), out(e2), r);
                // into receives the combination of the two differences, and other keeps its plain
                // difference, matching the intoFirst flag passed to absDiffPair.
                const Dst<T> into = intoFirst ? out(e1) : out(e2), other = intoFirst ? out(e2) : out(e1);
                if (op == DiffCombine::kMean)
                    meanInto<T>(other, into, r);
                else
                    satAddInto<T>(other, into, r);
                absDiffPair(at(a1, 0, 0), at(b1, 0, 0), out(d1), at(a2, 0, 0), at(b2, 0, 0), out(d2), r, op,
                            intoFirst);
                EXPECT_TRUE(sameImg(imgOf(d1), imgOf(e1)));
                EXPECT_TRUE(sameImg(imgOf(d2), imgOf(e2)));
            }

        // Factor 64 leaves samples unscaled through factorIfNot64, while 0, 96 and 255 scale. Bias
        // 0 and 5 cover the no-op case and a real shift.
        for (const int f : {64, 0, 96, 255})
            for (const int bias : {0, 5}) {
                SCOPED_TRACE(::testing::Message() << "factor " << f << ", bias " << bias);
                Plane<T> cost = randomPlane(), companion(w, h), value(w, h);
                Plane<T> wantCost, wantCompanion(w, h), wantValue(w, h);
                copyImage(cost, wantCost);
                absDiff(at(a1, 0, 0), at(b1, 0, 0), out(wantCompanion), r);
                // Reference order for pairFinish: companion = |a1 - b1|, then cost = cost (+)
                // companion saturated. Both are then scaled and then biased, in that order,
                // because clamping at each step makes the order matter.
                satAddInto<T>(out(wantCompanion), out(wantCost), r);
                factorIfNot64(out(wantCompanion), r, static_cast<T>(f));
                factorIfNot64(out(wantCost), r, static_cast<T>(f));
                biasStep(out(wantCompanion), r, static_cast<T>(bias));
                biasStep(out(wantCost), r, static_cast<T>(bias));
                // The value plane is the rounded mean of a1 and b1, independent of the factor and
                // the bias.
                mean(at(a1, 0, 0), at(b1, 0, 0), out(wantValue), r);
                pairFinish(at(a1, 0, 0), at(b1, 0, 0), out(cost), out(companion), out(value), r, static_cast<T>(f),
                           static_cast<T>(bias));
                EXPECT_TRUE(sameImg(imgOf(cost), imgOf(wantCost)));
                EXPECT_TRUE(sameImg(imgOf(companion), imgOf(wantCompanion)));
                EXPECT_TRUE(sameImg(imgOf(value), imgOf(wantValue)));
            }

        // The front of a one-plane pair: a1, a2, b1 as C, A, B.
        for (const int f : {64, 0, 65, 96, 255}) {
            SCOPED_TRACE(::testing::Message() << "pair front, factor " << f);
            const T factor = static_cast<T>(f);
            Plane<T> cost(w, h), scratch(w, h), value(w, h);
            Plane<T> wantCost(w, h), wantScratch(w, h), wantCompanion(w, h), wantValue(w, h);
            // wantCost = M(|a1 - a2|, |a1 - b1|). Next it is meaned with |a2 - b1|, then scaled if
            // the factor is above 64. scratch must end as a copy of that cost.
            absDiffPair(at(a1, 0, 0), at(a2, 0, 0), out(wantCost), at(a1, 0, 0), at(b1, 0, 0), out(wantScratch), r,
                        DiffCombine::kMean, true);
            absDiff(at(a2, 0, 0), at(b1, 0, 0), out(wantCompanion), r);
            meanInto<T>(out(wantCompanion), out(wantCost), r);
            factorIfAbove64(out(wantCost), r, factor);
            copyImage(wantCost, wantScratch);
            // The value is the mean of the second and third sources, a2 and b1.
            mean(at(a2, 0, 0), at(b1, 0, 0), out(wantValue), r);
            pairMeanCost(at(a1, 0, 0), at(a2, 0, 0), at(b1, 0, 0), out(cost), out(scratch), out(value), r, factor);
            EXPECT_TRUE(sameImg(imgOf(cost), imgOf(wantCost)));
            EXPECT_TRUE(sameImg(imgOf(scratch), imgOf(wantScratch)));
            EXPECT_TRUE(sameImg(imgOf(value), imgOf(wantValue)));
        }

        // The temporal tail, on the whole height and on one row (no row pair).
        for (const int rows : {h, 1})
            for (const int f : {64, 0, 96, 255}) {
                SCOPED_TRACE(::testing::Message() << "temporal tail, factor " << f << ", rows " << rows);
                const ImSize rr{w, rows};
                const T factor = static_cast<T>(f);
                Plane<T> cost = randomPlane(), companion = randomPlane(), value = randomPlane(),
                         scratch = randomPlane();
                Plane<T> wantCost, wantCompanion, wantValue, wantScratch;
                // Every output starts random, so the fused step must write each sample itself
                // rather than rely on its destinations' starting content.
                copyImage(cost, wantCost);
                copyImage(companion, wantCompanion);
                copyImage(value, wantValue);
                copyImage(scratch, wantScratch);
                factorIfNot64(out(wantCost), rr, factor);
                absDiff(at(a1, 0, 0), at(b1, 0, 0), out(wantCompanion), rr);
                // value first receives a copy of |a1 - b1|. That copy is the unchanged second
                // operand of the row-pair mean, and value is overwritten with a1 afterwards.
                copyRegion<T>(out(wantCompanion), out(wantValue), rr);
                rowPairMean<T>(out(wantCompanion), out(wantValue), rr);
                absDiff(at(a2, 0, 0), at(b2, 0, 0), out(wantScratch), rr);
                // companion becomes the mean of its row-pair-meaned difference and |a2 - b2|, left
                // in scratch, and is then scaled unless the factor is 64.
                meanInto<T>(out(wantScratch), out(wantCompanion), rr);
                factorIfNot64(out(wantCompanion), rr, factor);
                copyRegion(at(a1, 0, 0), out(wantValue), rr);
                temporalFinish(at(a1, 0, 0), at(b1, 0, 0), at(a2, 0, 0), at(b2, 0, 0), at(a1, 0, 0), out(cost),
                               out(companion), out(value), out(scratch), rr, factor);
                EXPECT_TRUE(sameImg(imgOf(cost), imgOf(wantCost)));
                EXPECT_TRUE(sameImg(imgOf(companion), imgOf(wantCompanion)));
                EXPECT_TRUE(sameImg(imgOf(value), imgOf(wantValue)));
                EXPECT_TRUE(sameImg(imgOf(scratch), imgOf(wantScratch)));
            }

        auto randomPlanes = [&] {
            Planes3<T> p(w, h);
            fillRandom(p, rng, minOf<T>(), maxOf<T>());
            return p;
        };
        const Planes3<T> P = randomPlanes(), Q = randomPlanes(), R = randomPlanes();
        const Src3<T> p = at3(P, 0, 0), q = at3(Q, 0, 0), rr = at3(R, 0, 0);
        // A factor of 9 is the smallest that passes the chroma gate, and 64 is unscaled.
        for (const ChromaTerms kind : {ChromaTerms::kDiff, ChromaTerms::kMeanOfDiffs, ChromaTerms::kSumOfDiffs})
            for (const int cf : {9, 64, 100, 255}) {
                SCOPED_TRACE(::testing::Message() << "kind " << static_cast<int>(kind) << ", factor " << cf);
                Plane<T> target = randomPlane(), tmp = randomPlane(), d1(w, h), d2(w, h);
                Plane<T> wantTarget, wantTmp, e1(w, h), e2(w, h);
                copyImage(target, wantTarget);
                copyImage(tmp, wantTmp);
                // the separate steps
                for (int k = 1; k <= 2; ++k) {
                    const Dst<T> d = k == 1 ? out(e1) : out(e2);
                    absDiff(p.k[k], q.k[k], d, r);
                    if (kind == ChromaTerms::kDiff) continue;
                    // tmp ends holding |p - rr| of plane 2, the last one computed, and
                    // chromaTermOf must leave the same samples there.
                    absDiff(p.k[k], rr.k[k], out(wantTmp), r);
                    if (kind == ChromaTerms::kMeanOfDiffs)
                        meanInto<T>(out(wantTmp), d, r);
                    else
                        satAddInto<T>(out(wantTmp), d, r);
                }
                // The rounded mean of the two difference planes, scaled by cf / 64, is added into
                // wantTarget.
                chromaTerm<T>(out(e1), at(e2, 0, 0), r, static_cast<unsigned char>(cf), out(wantTarget));
                chromaTermOf(kind, p, q, rr, r, static_cast<unsigned char>(cf), out(target), out(d1), out(d2),
                             out(tmp));
                EXPECT_TRUE(sameImg(imgOf(target), imgOf(wantTarget)));
                EXPECT_TRUE(sameImg(imgOf(d1), imgOf(e1)));
                EXPECT_TRUE(sameImg(imgOf(d2), imgOf(e2)));
                EXPECT_TRUE(sameImg(imgOf(tmp), imgOf(wantTmp)));
            }
    });
}

// The pair front of C, A and B (cost, scratch and value) against the separate
// steps: the mean of |C - A| and |C - B| with |A - B|, through the factor, and
// the mean of A and B.
template <typename T>
void expectPairFrontMatchesTheSeparateSteps(const Plane<T>& a, const Plane<T>& b, const Plane<T>& c, ImSize r,
                                            T factor) {
    Plane<T> cost(r.width, r.height), scratch(r.width, r.height), value(r.width, r.height);
    Plane<T> wantCost(r.width, r.height), wantScratch(r.width, r.height), wantValue(r.width, r.height);
    // Reference: cost = M(M(|C - A|, |C - B|), |A - B|), then scaled only for a factor above 64.
    // The fused step must leave that same result in scratch too.
    absDiff(at(c, 0, 0), at(a, 0, 0), out(wantCost), r);
    absDiff(at(c, 0, 0), at(b, 0, 0), out(wantScratch), r);
    meanInto<T>(out(wantScratch), out(wantCost), r);
    absDiff(at(a, 0, 0), at(b, 0, 0), out(wantScratch), r);
    meanInto<T>(out(wantScratch), out(wantCost), r);
    factorIfAbove64(out(wantCost), r, factor);
    // value is the rounded mean of A and B.
    mean(at(a, 0, 0), at(b, 0, 0), out(wantValue), r);
    pairMeanCost(at(c, 0, 0), at(a, 0, 0), at(b, 0, 0), out(cost), out(scratch), out(value), r, factor);
    EXPECT_TRUE(sameImg(imgOf(cost), imgOf(wantCost)));
    EXPECT_TRUE(sameImg(imgOf(scratch), imgOf(wantCost)));
    EXPECT_TRUE(sameImg(imgOf(value), imgOf(wantValue)));
}

// The 8-bit pair front takes the parity of A + B for the mean of |C - A| and
// |C - B| as well: every (A, B) pair (A along the rows, B along the columns),
// against the separate steps, with C random and at both ends of the range.
TEST(CandidateStepsPairFront, EveryEightBitPairMatchesTheSeparateSteps) {
    using T = unsigned char;
    const ImSize r{256, 256};
    forEachCodePath([&] {
        std::mt19937 rng(31);
        Plane<T> a(256, 256), b(256, 256);
        // Row y holds A = y and column x holds B = x, so the 256 x 256 block covers all 65536 (A,
        // B) pairs once.
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) a.row(y)[x] = static_cast<T>(y), b.row(y)[x] = static_cast<T>(x);
        for (const int cValue : {-1, 0, 255})
            for (const int f : {64, 65, 255}) {
                SCOPED_TRACE(::testing::Message() << "C " << cValue << ", factor " << f);
                // cValue -1 stands for a random C. The constant is first filled with 0 and then
                // overwritten by fillRandom.
                Plane<T> c = constPlane<T>(256, 256, cValue < 0 ? 0 : cValue);
                if (cValue < 0) fillRandom(c, rng, 0, 255);
                expectPairFrontMatchesTheSeparateSteps(a, b, c, r, static_cast<T>(f));
            }
    });
}

// The 16-bit pair front in 16-bit words: every (A, B) of a set of edge samples
// (both ends of the range, around 0 and the halves, odd and even; A and B
// along the columns), C one of them per row, against the separate steps:
// differences that saturate, means of odd sums with odd and even halves.
TEST(CandidateStepsPairFront, SixteenBitEdgeSamplesMatchTheSeparateSteps) {
    using T = short;
    // These are 13 edge samples, so the block is 169 x 13. Column x gives A = edges[x / 13] and B
    // = edges[x % 13], and row y gives C = edges[y].
    const std::vector<int> edges = {-32768, -32767, -16385, -16384, -2, -1, 0, 1, 2, 16383, 16384, 32766, 32767};
    const int n = static_cast<int>(edges.size());
    const ImSize r{n * n, n};
    forEachCodePath([&] {
        Plane<T> a(r.width, r.height), b(r.width, r.height), c(r.width, r.height);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n * n; ++x) {
                a.row(y)[x] = static_cast<T>(edges[x / n]);
                b.row(y)[x] = static_cast<T>(edges[x % n]);
                c.row(y)[x] = static_cast<T>(edges[y]);
            }
        for (const int f : {64, 65, 255}) {
            SCOPED_TRACE(::testing::Message() << "factor " << f);
            expectPairFrontMatchesTheSeparateSteps(a, b, c, r, static_cast<T>(f));
        }
    });
}

// The 16-bit pair front on blocks whose samples lie within 32768 consecutive
// values (differences up to 32767) and on blocks with one pair of samples
// 32768 apart, that pair in C and A, A and B or B and C, in the first or the
// last row, at the row's start or its end (in the block flush with the end),
// on rows of whole blocks and a half end block, of whole blocks and a whole
// end block, and narrower than a block; the other samples random within the
// 32768 values: against the separate steps.
TEST(CandidateStepsPairFront, SixteenBitBlocksWithinAndBeyondHalfTheRange) {
    using T = short;
    constexpr int h = 3;
    forEachCodePath([&] {
        std::mt19937 rng(41);
        for (const int w : {45, 60, 20})
            for (const int low : {-32768, -16385, -1})
                for (const int span : {32767, 32768})
                    for (int first = 0; first < 3; ++first)
                        for (const int y : {0, h - 1})
                            for (const int x : {0, w - 1}) {
                                Plane<T> p[3] = {Plane<T>(w, h), Plane<T>(w, h), Plane<T>(w, h)};  // C, A, B
                                // Every sample lies within low .. low + 32767, so any two of them
                                // differ by at most 32767.
                                for (auto& plane : p) fillRandom(plane, rng, low, low + 32767);
                                // With span 32768, the planes at first and first + 1 (mod 3) get a
                                // pair exactly 32768 apart at (x, y). first 0 sets C and A, 1 sets
                                // A and B, and 2 sets B and C. For low = -1 the high sample is
                                // 32767, still in range.
                                p[first].row(y)[x] = static_cast<T>(low + span);
                                p[(first + 1) % 3].row(y)[x] = static_cast<T>(low);
                                for (const int f : {64, 65, 100, 255}) {
                                    SCOPED_TRACE(::testing::Message() << "width " << w << ", low " << low << ", span "
                                                                      << span << ", pair " << first << ", at " << x
                                                                      << ", " << y << ", factor " << f);
                                    // p holds C, A and B in that order, so they are passed as A =
                                    // p[1], B = p[2] and C = p[0].
                                    expectPairFrontMatchesTheSeparateSteps(p[1], p[2], p[0], ImSize{w, h},
                                                                           static_cast<T>(f));
                                }
                            }
    });
}

TYPED_TEST(CandidateStepsTest, MaxInto) {
    using T = TypeParam;
    forEachCodePath([] {
        std::mt19937 rng(10);
        Plane<T> t(7, 3), cost(7, 3);
        Plane<unsigned char> mask(7, 3);
        fillRandom(t, rng, 0, 100);
        fillRandom(cost, rng, 0, 100);
        const Img want = modelOf<T>().max(imgOf(cost), imgOf(t));
        // cost must become the sample-wise maximum of cost and t. The mask plane is passed but not
        // compared.
        maxInto<T>(at(t, 0, 0), out(cost), ImSize{7, 3}, out(mask));
        EXPECT_TRUE(sameImg(imgOf(cost), want));
    });
}

TEST(CandidateStepsGauss, SigmaGates) {
    // 0.8f in double is 0.800000011920929: above 0.8 in double precision, not above 0.8f.
    EXPECT_TRUE(sigmaPasses(0.8f, SigmaGate::kDouble));
    EXPECT_FALSE(sigmaPasses(0.8f, SigmaGate::kSingle));
    EXPECT_FALSE(sigmaPasses(0.79f, SigmaGate::kDouble));
    EXPECT_TRUE(sigmaPasses(0.81f, SigmaGate::kSingle));
    forEachCodePath([] {
        std::mt19937 rng(11);
        Plane<unsigned char> cost(16, 12), scratch(16, 12), want(16, 12), wantScratch(16, 12);
        fillRandom(cost, rng, 0, 255);
        fillRandom(scratch, rng, 0, 255);
        copyImage(cost, want);
        copyImage(scratch, wantScratch);
        const Img before = imgOf(cost);
        // A sigma of 0.7 fails the gate, so cost must come back unchanged.
        gaussStep(cost, 0.7f, scratch);
        EXPECT_TRUE(sameImg(imgOf(cost), before));
        // Under the single-precision gate, 0.8f is not above 0.8f, so no blur happens.
        gaussStep(cost, 0.8f, scratch, SigmaGate::kSingle);
        EXPECT_TRUE(sameImg(imgOf(cost), before));
        gaussStep(cost, 1.5f, scratch);
        // A sigma of 1.5 passes, so cost must equal gaussBlur_8u_C1I with sigma 1.5 in both
        // directions, run on the copy with its own copy of the scratch.
        gaussBlur_8u_C1I(want, 1.5f, 1.5f, wantScratch);
        EXPECT_TRUE(sameImg(imgOf(cost), imgOf(want)));
    });
}

}  // namespace
