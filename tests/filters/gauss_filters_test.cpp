/*
 * Checks each Gaussian blur member bit for bit against references built from the sample-by-sample
 * passes and formula kernels of filter_test_util, and every check runs once per code path under
 * forEachCodePath. The 9-tap integer members, the three-plane members, the variable-length blur of
 * float planes through 16 bits, the 7-tap float blur, the float three-plane filters, the 17-tap
 * types and the 3 x 3 blurs are each covered. The references depend on scratch contents: the
 * vertical pass writes only the scratch rows outside its band, and the horizontal pass then reads
 * every scratch row. The remaining band rows therefore come from whatever the scratch held, so
 * each reference is given those same contents, either the caller's scratch or ownScratch.
 */
#include "filters/gauss_filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "filters/filter_test_util.h"
#include "support/code_path.h"

namespace {

using namespace kelvo_test;

const float kBelow = std::nextafter(0.4f, 0.0f);  // 0.39999998: not filtered
const float kAt = 0.4f;                           // 0.40000000596: filtered

// 9-tap kernel from the formula; sigma^2 exact (double) or rounded to float.
IntKernel nineTap(float sigma, bool singleSquare) {
    // With singleSquare the square is taken in float and then widened; otherwise it is taken in
    // double. For sigma 0.816830516 this is what separates tap 241 from 242 in the test below.
    const double s2 = singleSquare ? static_cast<double>(sigma * sigma) : static_cast<double>(sigma) * sigma;
    // Half-width 4 gives nine taps at d = -4..4 with anchor 4, so each pass leaves a band of 4
    // rows or columns.
    return intGauss(4, s2);
}

IntKernel varKernel(float sigma, bool vertical) {
    // The length is rounded down to an even number and then made odd: 3 is added for the vertical
    // axis and 1 for the horizontal. For sigma 1, trunc(4) = 4 gives 7 vertical and 5 horizontal
    // taps. For sigma 1.3, trunc(5.2) = 5 becomes 4, which gives 7 and 5 again.
    int n = 2 * (static_cast<int>(std::trunc(4.0f * sigma)) / 2) + (vertical ? 3 : 1);
    // The clamp keeps the kernel between 5 and 17 taps. Sigma 4 would give 19 vertical taps and is
    // cut to 17 (anchor 8), and sigma 0.4 would give 3 and is raised to 5 (anchor 2).
    n = n < 5 ? 5 : (n > 17 ? 17 : n);
    return intGauss(n / 2, static_cast<double>(sigma * sigma));
}

// A null kernel makes separable copy instead of filter. This mirrors a member skipping an axis
// whose sigma is at most the threshold.
const IntKernel* orNull(const IntKernel& k, float sigma) { return gaussAxisFiltered(sigma) ? &k : nullptr; }

// Reference of the in-place 9-tap blurs: plane and caller's scratch contents.
template <typename T>
DenseImage<T> nineTapReference(DenseImage<T> p, DenseImage<T> s, float sx, float sy, bool singleSquare) {
    // The reference uses the same sigma per axis as the member: sy is vertical and sx is
    // horizontal.
    const IntKernel kv = nineTap(sy, singleSquare), kh = nineTap(sx, singleSquare);
    separable(p, s, orNull(kv, sy), orNull(kh, sx));
    // p and s arrive by value, so the caller's images are untouched. Only the filtered plane is
    // returned, not the scratch.
    return p;
}

struct SigmaPair {
    float x, y;
};
// The pairs cover both axes filtered, one axis just below the threshold, a small sigma on y only,
// the sigma that is sensitive to the single-precision square, and both axes just above the
// threshold.
const SigmaPair kPairs[] = {{1.0f, 1.0f}, {kBelow, 1.5f}, {2.0f, 0.3f}, {0.816830516f, 2.5f}, {kAt, kAt}};
// A 9 x 9 plane is the smallest with an inner area: 9 - 2 x 4 leaves one row and one column for
// each pass.
const int kSizes[][2] = {{9, 9}, {13, 11}, {37, 21}};

template <typename T>
void checkNineTapCaller(int (*member)(Plane<T>&, float, float, Plane<T>&)) {
    forEachCodePath([&] {
        unsigned seed = 1;
        for (const auto& sz : kSizes)
            for (const auto& sp : kPairs) {
                SCOPED_TRACE(testing::Message() << sz[0] << "x" << sz[1] << " sigma " << sp.x << "," << sp.y);
                // The scratch is filled at random on purpose, because its band rows reach the
                // result through the horizontal pass, and the reference must see the same values.
                const DenseImage<T> p0 = randomImage<T>(sz[0], sz[1], seed++),
                                    s0 = randomImage<T>(sz[0], sz[1], seed++);
                Plane<T> plane = planeOf(p0), scratch = planeOf(s0);
                T* const scratchBlock = scratch.data;
                EXPECT_EQ(member(plane, sp.x, sp.y, scratch), 1);
                EXPECT_EQ(scratch.data, scratchBlock);  // a scratch of the right size is kept
                // The caller-scratch members are expected to square sigma in double (singleSquare
                // false).
                EXPECT_TRUE(denseOf(plane) == nineTapReference(p0, s0, sp.x, sp.y, false));
            }
    });
}

TEST(GaussBlur9, CallerScratchMembersMatchTheReference) {
    checkNineTapCaller<unsigned char>(gaussBlur_8u_C1I);
    checkNineTapCaller<short>(gaussBlur_16s_C1I);
}

TEST(GaussBlur9, OwnScratchMemberSquaresSigmaInSinglePrecision) {
    forEachCodePath([] {
        unsigned seed = 100;
        for (const auto& sz : kSizes)
            for (const auto& sp : kPairs) {
                SCOPED_TRACE(testing::Message() << sz[0] << "x" << sz[1] << " sigma " << sp.x << "," << sp.y);
                const DenseImage<short> p0 = randomImage<short>(sz[0], sz[1], seed++);
                Plane<short> plane = planeOf(p0);
                // The own-scratch member takes no scratch argument and returns 1 when it filters.
                EXPECT_EQ(gaussBlurOwn_16s_C1I(plane, sp.x, sp.y), 1);
                // The own scratch's unwritten rows start as the plane's.
                EXPECT_TRUE(denseOf(plane) == nineTapReference(p0, ownScratch(p0, 4, short{0}), sp.x, sp.y, true));
            }
    });
    // sigma 0.816830516: only the single-precision square gives the tap 241.
    const DenseImage<short> ramp = [] {
        // A single column of 30000 at x = 5 isolates one tap: after the horizontal pass, the
        // sample at x = 4 is 30000 times the tap at offset 1, over the divisor.
        DenseImage<short> d(11, 11);
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 11; ++x) d.at(x, y) = static_cast<short>(x == 5 ? 30000 : 0);
        return d;
    }();
    // All three planes start as copies of the spike, so the two members differ only in how they
    // square sigma.
    Plane<short> own = planeOf(ramp), viaCaller = planeOf(ramp), scratch = planeOf(ramp);
    gaussBlurOwn_16s_C1I(own, 0.816830516f, kBelow);
    // With kBelow on y there is no vertical pass, so only the horizontal taps matter here.
    gaussBlur_16s_C1I(viaCaller, 0.816830516f, kBelow, scratch);
    // Next to the spike: 30000 x 241 / 1044 against 30000 x 242 / 1046.
    EXPECT_EQ(own.row(5)[4], 6925);
    // Under round-to-nearest, 6925.3 gives 6925 and 6940.7 gives 6941, one apart from a single
    // tap.
    EXPECT_EQ(viaCaller.row(5)[4], 6941);
}

TEST(GaussBlur9, ThreePlaneMembersRunEachPlaneThroughOneScratch) {
    // Plane 1 has both sigmas below the threshold, so separable copies it into the scratch and
    // back unchanged. The scratch then carries plane 1's values on to plane 2.
    const float sx[3] = {1.0f, kBelow, 2.0f}, sy[3] = {1.5f, kBelow, 0.3f};
    forEachCodePath([&] {
        const int w = 23, h = 15;
        auto run = [&](auto tag, auto member, bool own, bool single) {
            using T = decltype(tag);
            Planes3<T> planes(w, h);
            DenseImage<T> p[3];
            for (int k = 0; k < 3; ++k) store(p[k] = randomImage<T>(w, h, 10 + k), planes, k);
            // One scratch serves all three planes. The caller-scratch members are expected to
            // leave it as plane k's pass left it, so the reference for plane k + 1 starts from
            // that state and s is not reset between planes.
            DenseImage<T> s = randomImage<T>(w, h, 20);
            Plane<T> scratch = planeOf(s);
            EXPECT_EQ(member(planes, scratch), 1);
            for (int k = 0; k < 3; ++k) {
                // The own-scratch member starts each plane with a fresh scratch whose band rows
                // are that plane's rows.
                if (own) s = ownScratch(p[k], 4, T{0});
                // Only the own-scratch member squares sigma in single precision.
                const IntKernel kv = nineTap(sy[k], single), kh = nineTap(sx[k], single);
                separable(p[k], s, orNull(kv, sy[k]), orNull(kh, sx[k]));
                EXPECT_TRUE(denseOf(planes, k) == p[k]) << "plane " << k;
            }
        };
        run(
            static_cast<unsigned char>(0),
            [&](Planes3<unsigned char>& pl, Plane<unsigned char>& s) { return gaussBlur_8u_P3I(pl, sx, sy, s); }, false,
            false);
        run(
            short{0}, [&](Planes3<short>& pl, Plane<short>& s) { return gaussBlur_16s_P3I(pl, sx, sy, s); }, false,
            false);
        run(
            short{0}, [&](Planes3<short>& pl, Plane<short>&) { return gaussBlurOwn_16s_P3I(pl, sx, sy); }, true, true);
    });
}

// Members with an early exit return 0 and change nothing when every sigma is at
// most 0.4; the float nearest 0.4 is above and filters.
TEST(GaussBlur, SigmaThresholdAndEarlyExits) {
    // The plane is 15 x 13, large enough for a 9-tap inner area on both axes, so a filtering call
    // always changes the plane.
    const int w = 15, h = 13;
    const DenseImage<short> p16 = randomImage<short>(w, h, 7), s16 = randomImage<short>(w, h, 8);
    const DenseImage<unsigned char> p8 = randomImage<unsigned char>(w, h, 9), s8 = randomImage<unsigned char>(w, h, 10);
    const DenseImage<float> pf = randomImage<float>(w, h, 11, -100.0, 100.0);
    for (const float sigma : {kBelow, kAt}) {
        SCOPED_TRACE(sigma);
        // kAt is the only sigma of the two that filters, so the expected status and change follow
        // from this one flag.
        const bool filters = sigma == kAt;
        const float s3[3] = {sigma, sigma, sigma};
        {
            Plane<unsigned char> p = planeOf(p8), s = planeOf(s8);
            EXPECT_EQ(gaussBlur_8u_C1I(p, sigma, sigma, s), filters ? 1 : 0);
            EXPECT_EQ(denseOf(p) == p8, !filters);
            // Without filtering, the scratch must also be left as it was. With filtering, its
            // contents are not checked.
            EXPECT_TRUE(denseOf(s) == s8 || filters);
        }
        {
            Plane<short> p = planeOf(p16), s = planeOf(s16);
            EXPECT_EQ(gaussBlur_16s_C1I(p, sigma, sigma, s), filters ? 1 : 0);
            EXPECT_EQ(denseOf(p) == p16, !filters);
            EXPECT_TRUE(denseOf(s) == s16 || filters);
        }
        {
            Plane<short> p = planeOf(p16);
            EXPECT_EQ(gaussBlurOwn_16s_C1I(p, sigma, sigma), filters ? 1 : 0);
            EXPECT_EQ(denseOf(p) == p16, !filters);
        }
        {
            Planes3<short> p(w, h), q(w, h);
            Plane<short> s = planeOf(s16);
            for (int k = 0; k < 3; ++k) store(p16, p, k), store(p16, q, k);
            EXPECT_EQ(gaussBlur_16s_P3I(p, s3, s3, s), filters ? 1 : 0);
            EXPECT_EQ(gaussBlurOwn_16s_P3I(q, s3, s3), filters ? 1 : 0);
            EXPECT_EQ(denseOf(p, 2) == p16, !filters);
            EXPECT_EQ(denseOf(q, 2) == p16, !filters);
        }
        {
            Plane<float> p = planeOf(pf);
            // The variable blur returns its margin rather than 1. For sigma 0.4 the vertical
            // kernel has 5 taps after the clamp, so the margin is 2.
            EXPECT_EQ(gaussBlurVar_16s_C1I(p, sigma, sigma), filters ? 2 : 0);
            EXPECT_EQ(denseOf(p) == pf, !filters);
        }
        {
            Planes3<float> src(w, h), dst(w, h);
            // The destinations are prefilled with -7 so that any write shows up; the early exit
            // must leave plane 1 entirely at -7.
            for (int k = 0; k < 3; ++k) store(pf, src, k), store(DenseImage<float>(w, h, -7.0f), dst, k);
            Plane<float> s(w, h);
            EXPECT_EQ(guassFilter(src, dst, sigma), filters ? 1 : 0);
            EXPECT_EQ(denseOf(dst, 1) == DenseImage<float>(w, h, -7.0f), !filters);
            for (int k = 0; k < 3; ++k) store(DenseImage<float>(w, h, -7.0f), dst, k);
            EXPECT_EQ(gaussBlur_32f_P3(src, dst, sigma, s), filters ? 1 : 0);
            EXPECT_EQ(denseOf(dst, 1) == DenseImage<float>(w, h, -7.0f), !filters);
        }
    }
    // No early exit: 1, and the plane comes back unchanged.
    const float below3[3] = {kBelow, kBelow, kBelow};
    Planes3<unsigned char> p(w, h);
    for (int k = 0; k < 3; ++k) store(p8, p, k);
    Plane<unsigned char> s = planeOf(s8);
    // The 8-bit three-plane member has no early exit: it returns 1 even though both axes only
    // copy, and the planes come back equal to the input.
    EXPECT_EQ(gaussBlur_8u_P3I(p, below3, below3, s), 1);
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(denseOf(p, k) == p8);
    Plane<float> f = planeOf(pf);
    // Sigma 0.2 and kBelow are both at most 0.4, so neither axis is filtered, yet the status is 1.
    EXPECT_EQ(gaussBlur7_32f_C1I(f, kBelow, 0.2f), 1);
    EXPECT_TRUE(denseOf(f) == pf);
}

// Float plane -> 16-bit (nearest, ties to even, saturated) -> variable blur -> float.
DenseImage<float> varReference(const DenseImage<float>& f, float sx, float sy) {
    DenseImage<short> a(f.w, f.h);
    for (std::size_t i = 0; i < f.v.size(); ++i) {
        const double r = std::nearbyint(static_cast<double>(f.v[i]));  // default mode: ties to even
        // Values outside -32768..32767 saturate, matching the member's conversion of the float
        // input.
        a.v[i] = static_cast<short>(r < -32768 ? -32768 : (r > 32767 ? 32767 : r));
    }
    const IntKernel kv = varKernel(sy, true), kh = varKernel(sx, false);
    const IntKernel* v = orNull(kv, sy);
    // The own scratch's band matches the vertical kernel's anchor. When the vertical axis is
    // unfiltered the band is 0, and separable then copies the plane into the scratch anyway.
    DenseImage<short> b = ownScratch(a, v != nullptr ? kv.anchor() : 0, short{0});
    separable(a, b, v, orNull(kh, sx));
    DenseImage<float> out(f.w, f.h);
    // Every 16-bit value is exactly representable in float, so converting back adds no rounding.
    for (std::size_t i = 0; i < a.v.size(); ++i) out.v[i] = a.v[i];
    return out;
}

TEST(GaussBlurVar, MarginsAndValues) {
    struct Case {
        float sx, sy;
        int margin;
    };
    // Each margin is the larger anchor of the filtered axes. Sigma 2 gives 11 vertical taps
    // (margin 5). For 1, 0.3 only the 5-tap horizontal kernel filters (margin 2). For 3.5, 0.5 the
    // horizontal kernel has 15 taps (anchor 7) and the vertical 5 (anchor 2), so the margin is 7.
    const Case cases[] = {{1.0f, 1.0f, 3}, {2.0f, 2.0f, 5}, {4.0f, 4.0f, 8},
                          {1.0f, 0.3f, 2}, {0.3f, 1.0f, 3}, {3.5f, 0.5f, 7}};
    forEachCodePath([&] {
        unsigned seed = 40;
        for (const auto& c : cases)
            for (const auto& sz : {std::pair{19, 19}, std::pair{41, 27}}) {
                SCOPED_TRACE(testing::Message() << c.sx << "," << c.sy << " " << sz.first << "x" << sz.second);
                // Values beyond the 16-bit range saturate; halves round to even.
                DenseImage<float> f0 = randomImage<float>(sz.first, sz.second, seed++, -40000.0, 40000.0);
                // The two fixed samples test ties: 2.5 must become 2 and -3.5 must become -4.
                f0.at(0, 0) = 2.5f;
                f0.at(1, 0) = -3.5f;
                Plane<float> plane = planeOf(f0);
                // The status is compared with the margin, and the whole plane, bands included,
                // with the reference.
                EXPECT_EQ(gaussBlurVar_16s_C1I(plane, c.sx, c.sy), c.margin);
                EXPECT_TRUE(denseOf(plane) == varReference(f0, c.sx, c.sy));
            }
    });
}

// The pairs include sigmas on each side of the threshold and values in between, all going through
// the gaussKernel7 table.
TEST(GaussBlur7, MatchesTheTableReference) {
    const SigmaPair pairs[] = {{1.0f, 1.0f}, {0.65f, 2.0f}, {3.0f, kBelow}, {kBelow, 1.05f}, {kAt, 0.64f}};
    forEachCodePath([&] {
        unsigned seed = 60;
        // 7 x 7 leaves one inner row and column for the 7-tap band of 3, and 131 x 9 is a wide,
        // short plane.
        for (const auto& sz : {std::pair{7, 7}, std::pair{29, 17}, std::pair{131, 9}})
            for (const auto& sp : pairs) {
                SCOPED_TRACE(testing::Message() << sp.x << "," << sp.y << " " << sz.first << "x" << sz.second);
                const DenseImage<float> p0 = randomImage<float>(sz.first, sz.second, seed++);
                Plane<float> plane = planeOf(p0);
                EXPECT_EQ(gaussBlur7_32f_C1I(plane, sp.x, sp.y), 1);
                const FloatKernel kv = floatKernel(gaussKernel7(sp.y), 7), kh = floatKernel(gaussKernel7(sp.x), 7);
                // The member uses its own scratch, so its band rows start as the plane's rows, 3
                // deep for seven taps.
                DenseImage<float> p = p0, s = ownScratch(p0, 3, 0.0f);
                separable(p, s, gaussAxisFiltered(sp.y) ? &kv : nullptr, gaussAxisFiltered(sp.x) ? &kh : nullptr);
                EXPECT_TRUE(denseOf(plane) == p);
            }
    });
}

FloatKernel floatGauss(float sigma) {
    const GaussFloatKernel k = gaussKernelFloat(sigma);  // its values are checked in gauss_kernels_test
    return floatKernel(k.taps, k.size);
}

TEST(GaussBlurFloat3, BothMembersMatchTheReference) {
    forEachCodePath([] {
        unsigned seed = 80;
        for (const float sigma : {1.0f, 2.0f, 5.0f})
            for (const auto& sz : {std::pair{21, 19}, std::pair{45, 37}}) {
                SCOPED_TRACE(testing::Message() << sigma << " " << sz.first << "x" << sz.second);
                const int w = sz.first, h = sz.second;
                const FloatKernel k = floatGauss(sigma);
                // The band is half the float kernel's length, which grows with sigma.
                const int b = k.anchor();
                Planes3<float> src(w, h), dstA(w, h), dstB(w, h);
                DenseImage<float> in[3];
                // The destinations start at -7 so that untouched samples can be checked. s0 gives
                // gaussBlur_32f_P3 a scratch with known random band rows.
                const DenseImage<float> before(w, h, -7.0f), s0 = randomImage<float>(w, h, seed++);
                for (int c = 0; c < 3; ++c) {
                    store(in[c] = randomImage<float>(w, h, seed++), src, c);
                    store(before, dstA, c);
                    store(before, dstB, c);
                }
                Plane<float> scratch = planeOf(s0);
                EXPECT_EQ(guassFilter(src, dstA, sigma), 1);
                EXPECT_EQ(gaussBlur_32f_P3(src, dstB, sigma, scratch), 1);
                for (int c = 0; c < 3; ++c) {
                    SCOPED_TRACE(c);
                    // guassFilter: own temporary whose band rows start as src's.
                    DenseImage<float> t = ownScratch(in[c], b, 0.0f), want = before;
                    pass(in[c], t, k, true, 0, b, w, h - 2 * b);
                    // The horizontal pass writes only columns b..w-b-1, but over every row. The
                    // top and bottom bands of the result are therefore the temporary's band rows,
                    // copied from the source and filtered along rows.
                    pass(t, want, k, false, b, 0, w - 2 * b, h);
                    EXPECT_TRUE(denseOf(dstA, c) == want);
                    // gaussBlur_32f_P3: band rows from the caller's scratch.
                    DenseImage<float> u = s0, wantB = before;
                    pass(in[c], u, k, true, 0, b, w, h - 2 * b);
                    // Here the band rows come from s0, the caller's scratch, so the two members
                    // agree only in their inner area.
                    pass(u, wantB, k, false, b, 0, w - 2 * b, h);
                    EXPECT_TRUE(denseOf(dstB, c) == wantB);
                    // dst's left and right bands keep their contents.
                    const DenseImage<float> gotA = denseOf(dstA, c);
                    for (int y = 0; y < h; ++y)
                        for (int x : {0, b - 1, w - b, w - 1}) EXPECT_EQ(gotA.at(x, y), -7.0f);
                }
            }
    });
}

// Large enough for guassFilter to run its planes on several threads.
TEST(GaussBlurFloat3, SourceMayBeTheDestinationAndSmallDestinationsGrow) {
    // 300 x 230 is used because the test expects guassFilter to split its planes over threads at
    // this size.
    const int w = 300, h = 230;
    Planes3<float> a(w, h), b(w, h);
    for (int c = 0; c < 3; ++c) {
        const DenseImage<float> d = randomImage<float>(w, h, 90 + c);
        store(d, a, c);
        store(d, b, c);
    }
    Planes3<float> separate(w, h);
    guassFilter(a, separate, 2.0f);
    // When dst is the source, the left and right bands keep the source's values, while the
    // separate destination keeps its own prior contents. The comparison therefore skips those
    // columns.
    guassFilter(a, a, 2.0f);  // in place
    // The band is half the kernel length for sigma 2, which is the width of columns left unwritten
    // on each side.
    const int band = gaussFloatLength(2.0f) / 2;
    for (int c = 0; c < 3; ++c) {
        const DenseImage<float> got = denseOf(a, c), want = denseOf(separate, c);
        for (int y = 0; y < h; ++y)
            for (int x = band; x < w - band; ++x) ASSERT_EQ(got.at(x, y), want.at(x, y));
    }
    Planes3<float> small(4, 3);
    Plane<float> tinyScratch(2, 2);
    // Both the 4 x 3 destination and the 2 x 2 scratch are too small; the member is expected to
    // grow them and still return 1.
    EXPECT_EQ(gaussBlur_32f_P3(b, small, 2.0f, tinyScratch), 1);
    EXPECT_EQ(small.width, w);
    EXPECT_EQ(small.height, h);
    EXPECT_GE(tinyScratch.width, w);
    for (int c = 0; c < 3; ++c) {
        const DenseImage<float> got = denseOf(small, c), want = denseOf(separate, c);
        // Only the inner area is compared, because the band rows and columns depend on the grown
        // planes' prior contents.
        for (int y = band; y < h - band; ++y)
            for (int x = band; x < w - band; ++x) ASSERT_EQ(got.at(x, y), want.at(x, y));
    }
}

TEST(GaussBlur17, TypesStatusesAndTheInnerArea) {
    // The type selects the sigma; index 0 is unused because type 0 is rejected below.
    const double sigmaOfType[6] = {0, 1.0, 2.5, 4.0, 2.0, 5.0};
    const int w = 41, h = 23;
    const DenseImage<float> in = randomImage<float>(w, h, 5), before(w, h, -3.0f);
    forEachCodePath([&] {
        for (int type = 1; type <= 5; ++type) {
            SCOPED_TRACE(type);
            Plane<float> src = planeOf(in), dst = planeOf(before), scratch(w, h);
            // These members return 0 on success, unlike the blurs above.
            EXPECT_EQ(gaussBlur17_32f_C1(src, dst, type, scratch), 0);
            // Kernel from the formula (end taps of sigma 1: 1e-14).
            FloatKernel k;
            double g[17], sum = 0.0;
            for (int d = -8; d <= 8; ++d)
                sum += g[d + 8] = std::exp(-(d * d) / (2.0 * sigmaOfType[type] * sigmaOfType[type]));
            for (int i = 0; i < 17; ++i) k.taps.push_back(static_cast<float>(g[i] / sum));
            if (type == 1) k.taps[0] = k.taps[16] = 1e-14f;
            DenseImage<float> t(w, h), want = before;
            // The vertical pass fills rows 8..h-9 of t. The horizontal pass writes only the inner
            // area of want, so everything within 8 of an edge keeps -3.
            pass(in, t, k, true, 0, 8, w, h - 16);
            pass(t, want, k, false, 8, 8, w - 16, h - 16);
            EXPECT_TRUE(denseOf(dst) == want);  // only the inner area is written
        }
    });
    // Invalid types return distinct nonzero statuses, write nothing to dst and leave the 1 x 1
    // scratch ungrown.
    for (const auto& [type, status] : {std::pair{0, -1}, std::pair{7, 6}, std::pair{-2, -3}}) {
        Plane<float> src = planeOf(in), dst = planeOf(before), scratch(1, 1);
        EXPECT_EQ(gaussBlur17_32f_C1(src, dst, type, scratch), status);
        EXPECT_TRUE(denseOf(dst) == before);
        EXPECT_EQ(scratch.width, 1);
    }
    // Too small for the horizontal pass: the kit's size error, nothing written.
    for (const auto& [sw, sh] : {std::pair{16, 40}, std::pair{40, 16}, std::pair{3, 3}}) {
        // Seventeen taps need at least 17 samples on an axis. 16 x 40 and 40 x 16 each fall short
        // on one axis, so the status must be the kit's size error.
        const DenseImage<float> s = randomImage<float>(sw, sh, 6), d0(sw, sh, -3.0f);
        Plane<float> src = planeOf(s), dst = planeOf(d0), scratch(sw, sh);
        EXPECT_EQ(gaussBlur17_32f_C1(src, dst, 2, scratch), kitStsSizeErr);
        EXPECT_TRUE(denseOf(dst) == d0);
    }
    // Undersized scratch and destination are grown to the source's size.
    Plane<float> src = planeOf(in), dst(5, 5), scratch;
    // Type 4 runs with a default-constructed scratch and a 5 x 5 destination, and is expected to
    // succeed after growing both.
    EXPECT_EQ(gaussBlur17_32f_C1(src, dst, 4, scratch), 0);
    EXPECT_EQ(dst.width, w);
    EXPECT_EQ(dst.height, h);
}

// (1 2 1) x (1 2 1) / 16, halves to even, over the inner area; the ring stays.
template <typename T>
DenseImage<T> gauss3x3Reference(const DenseImage<T>& s, DenseImage<T> d) {
    // The weights multiply to a 3 x 3 kernel whose entries sum to 16.
    const int wt[3] = {1, 2, 1};
    for (int y = 1; y < s.h - 1; ++y)
        for (int x = 1; x < s.w - 1; ++x) {
            std::int64_t sum = 0;
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i) sum += wt[j + 1] * wt[i + 1] * s.at(x + i, y + j);
            // Halves go to even. A sum of 24 gives 1.5 and becomes 2; a sum of 40 gives 2.5 and
            // also becomes 2.
            d.at(x, y) = divRoundEven<T>(sum, 16);
        }
    return d;
}

TEST(Gauss3x3, AllMembersMatchTheReferenceAndKeepTheRing) {
    forEachCodePath([] {
        unsigned seed = 30;
        // A 3 x 3 plane has a single inner pixel, and 17 x 5 has three inner rows.
        for (const auto& sz : {std::pair{3, 3}, std::pair{17, 5}, std::pair{67, 33}}) {
            const int w = sz.first, h = sz.second;
            SCOPED_TRACE(testing::Message() << w << "x" << h);
            const DenseImage<unsigned char> s8 = randomImage<unsigned char>(w, h, seed++),
                                       d8 = randomImage<unsigned char>(w, h, seed++);
            const DenseImage<short> s16 = randomImage<short>(w, h, seed++), d16 = randomImage<short>(w, h, seed++);
            Plane<unsigned char> src8 = planeOf(s8), dst8 = planeOf(d8), dstP3 = planeOf(d8);
            Plane<short> src16 = planeOf(s16), dst16 = planeOf(d16);
            // Plane 0 holds the source and plane 1 holds other data. The P3C1 member must filter
            // plane 0 only, so its result equals the one-plane reference of s8.
            Planes3<unsigned char> src3(w, h);
            store(s8, src3, 0);
            store(d8, src3, 1);
            EXPECT_EQ(gauss3x3_8u_C1(src8, dst8), 1);
            EXPECT_EQ(gauss3x3_16s_C1(src16, dst16), 1);
            EXPECT_EQ(gauss3x3_8u_P3C1(src3, dstP3), 1);
            EXPECT_TRUE(denseOf(dst8) == gauss3x3Reference(s8, d8));
            EXPECT_TRUE(denseOf(dst16) == gauss3x3Reference(s16, d16));
            EXPECT_TRUE(denseOf(dstP3) == gauss3x3Reference(s8, d8));
        }
    });
    // Planes with no inner area, and a destination too small for the source.
    for (const auto& [w, h] : {std::pair{2, 9}, std::pair{9, 2}, std::pair{1, 1}}) {
        // 2 x 9, 9 x 2 and 1 x 1 have no inner pixel, so dst must come back exactly as it was.
        const DenseImage<short> s = randomImage<short>(w, h, 3), d = randomImage<short>(w, h, 4);
        Plane<short> src = planeOf(s), dst = planeOf(d);
        EXPECT_EQ(gauss3x3_16s_C1(src, dst), 1);
        EXPECT_TRUE(denseOf(dst) == d);
    }
    // The 3 x 3 destination is smaller than the 12 x 10 source and is expected to be grown to the
    // source's size.
    Plane<unsigned char> src = planeOf(randomImage<unsigned char>(12, 10, 5)), dst(3, 3);
    EXPECT_EQ(gauss3x3_8u_C1(src, dst), 1);
    EXPECT_EQ(dst.width, 12);
    EXPECT_EQ(dst.height, 10);
    // The reference takes its ring from got itself, because the grown destination's ring contents
    // are not defined by the test; only the inner area is really checked.
    const DenseImage<unsigned char> got = denseOf(dst), want = gauss3x3Reference(denseOf(src), got);
    EXPECT_TRUE(got == want);
}

// The kit's vector paths on wide rows: both code paths give identical bytes.
TEST(GaussBlur, CodePathsGiveIdenticalBytesOnWidePlanes) {
    // An odd width of 301 leaves a remainder after any whole number of vector lanes, so row tails
    // are exercised.
    const int w = 301, h = 45;
    const DenseImage<unsigned char> p8 = randomImage<unsigned char>(w, h, 1);
    const DenseImage<short> p16 = randomImage<short>(w, h, 2);
    const DenseImage<float> pf = randomImage<float>(w, h, 3);
    // Each code path appends one result, and every later result is compared with the first.
    std::vector<std::vector<unsigned char>> results8;
    std::vector<std::vector<short>> results16;
    std::vector<std::vector<float>> resultsF;
    forEachCodePath([&] {
        Plane<unsigned char> a = planeOf(p8), s8 = planeOf(p8);
        gaussBlur_8u_C1I(a, 1.3f, 2.2f, s8);
        Plane<short> b = planeOf(p16);
        gaussBlurOwn_16s_C1I(b, 2.7f, 0.9f);
        Plane<float> f = planeOf(pf), g = planeOf(pf);
        gaussBlur7_32f_C1I(f, 1.7f, 1.2f);
        gaussBlurVar_16s_C1I(g, 3.0f, 2.0f);
        Planes3<float> src3(w, h), dst3(w, h);
        for (int c = 0; c < 3; ++c) store(pf, src3, c), store(pf, dst3, c);
        guassFilter(src3, dst3, 2.5f);
        results8.push_back(denseOf(a).v);
        results16.push_back(denseOf(b).v);
        std::vector<float> floats = denseOf(f).v;
        // All float outputs are concatenated into one vector per path, so a single memcmp compares
        // them.
        auto append = [&floats](const DenseImage<float>& d) { floats.insert(floats.end(), d.v.begin(), d.v.end()); };
        append(denseOf(g));
        for (int c = 0; c < 3; ++c) append(denseOf(dst3, c));
        resultsF.push_back(floats);
    });
    for (std::size_t i = 1; i < results8.size(); ++i) {
        EXPECT_EQ(results8[i], results8[0]);
        EXPECT_EQ(results16[i], results16[0]);
        // memcmp compares the float bits exactly; a comparison with == would treat -0 and 0 as
        // equal.
        EXPECT_EQ(0, std::memcmp(resultsF[i].data(), resultsF[0].data(), resultsF[0].size() * sizeof(float)));
    }
}

// Planes no larger than twice the band, and caller scratch planes of the wrong
// size: nothing is read or written out of bounds, and the result is defined.
TEST(GaussBlur, SmallPlanesAndMisSizedScratch) {
    // 8 x 8 is inside the 9-tap band on both axes: the plane is left as it is.
    const DenseImage<unsigned char> tiny = randomImage<unsigned char>(8, 8, 1);
    // 8 is exactly twice the 9-tap band of 4, so neither pass has any output, though the call
    // still returns 1.
    Plane<unsigned char> p = planeOf(tiny), s(8, 8);
    EXPECT_EQ(gaussBlur_8u_C1I(p, 1.0f, 1.0f, s), 1);
    EXPECT_TRUE(denseOf(p) == tiny);
    // Too few rows for the vertical pass: the own scratch starts as the plane, so
    // the result is the plane blurred along rows only.
    const DenseImage<short> flat = randomImage<short>(25, 6, 2);
    Plane<short> q = planeOf(flat);
    EXPECT_EQ(gaussBlurOwn_16s_C1I(q, 1.0f, 1.0f), 1);
    DenseImage<short> want = flat;
    const IntKernel k = nineTap(1.0f, true);
    // With 6 rows and a band of 4, ownScratch copies every row, since each y is below 4 or at
    // least 2. The vertical pass writes nothing, so only the horizontal pass over columns 4..20
    // changes the plane.
    pass(flat, want, k, false, 4, 0, 25 - 8, 6);
    EXPECT_TRUE(denseOf(q) == want);
    // Caller scratch smaller, larger or empty: replaced by one of the plane's size;
    // the result is as with an own scratch.
    const DenseImage<short> big = randomImage<short>(21, 17, 3);
    // The cases are a smaller, a larger, an empty, and a right-width but short scratch. Each is
    // expected to be replaced by a 21 x 17 one.
    for (const auto& [sw, sh] : {std::pair{5, 5}, std::pair{30, 30}, std::pair{0, 0}, std::pair{21, 3}}) {
        SCOPED_TRACE(testing::Message() << sw << "x" << sh);
        Plane<short> plane = planeOf(big), scratch(sw, sh);
        EXPECT_EQ(gaussBlur_16s_C1I(plane, 1.5f, 2.0f, scratch), 1);
        EXPECT_EQ(plane.width, 21);
        EXPECT_EQ(plane.height, 17);
        EXPECT_EQ(scratch.width, 21);
        EXPECT_EQ(scratch.height, 17);
        // A replaced scratch has no caller contents left, so the reference uses the band rows of
        // an own scratch. The square is still taken in double.
        EXPECT_TRUE(denseOf(plane) == nineTapReference(big, ownScratch(big, 4, short{0}), 1.5f, 2.0f, false));
    }
    // Three-plane members take a larger scratch as it is and grow a smaller one.
    const float sx[3] = {1.0f, 1.0f, 1.0f};
    Planes3<unsigned char> planes(19, 11);
    for (int c = 0; c < 3; ++c) store(randomImage<unsigned char>(19, 11, 4 + c), planes, c);
    Plane<unsigned char> larger(40, 40), smaller(3, 40);
    unsigned char* const largerBlock = larger.data;
    // A 40 x 40 scratch is larger than 19 x 11 on both axes and is kept, as the unchanged data
    // pointer shows.
    gaussBlur_8u_P3I(planes, sx, sx, larger);
    EXPECT_EQ(larger.data, largerBlock);
    // 3 x 40 is too narrow, so it is grown to the planes' width of 19.
    gaussBlur_8u_P3I(planes, sx, sx, smaller);
    EXPECT_EQ(smaller.width, 19);
    // Zero-area planes: nothing to do.
    Plane<float> none(0, 5);
    EXPECT_EQ(gaussBlur7_32f_C1I(none, 1.0f, 1.0f), 1);
    // The variable blur returns its margin even for an empty plane. Sigma 1 gives a 7-tap vertical
    // kernel, so the margin is 3.
    EXPECT_EQ(gaussBlurVar_16s_C1I(none, 1.0f, 1.0f), 3);
    Plane<short> noRows(20, 0), noColumns(0, 20), scratch0;
    EXPECT_EQ(gaussBlurOwn_16s_C1I(noRows, 1.0f, 1.0f), 1);
    EXPECT_EQ(gaussBlur_16s_C1I(noColumns, 1.0f, 1.0f, scratch0), 1);
    Planes3<float> noRows3(20, 0), out3;
    // An empty three-plane source needs nothing from the empty destination, and the call still
    // returns 1.
    EXPECT_EQ(guassFilter(noRows3, out3, 1.0f), 1);
}

}  // namespace
