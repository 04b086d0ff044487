// Resize and transpose of the kit: kernels against a double-precision reference
// written from the documented formulas, exact cases (identity, block means,
// ramps), region handling, saturation, statuses, both code paths and thread
// counts.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "kit/kit_geometry.h"
#include "test_planes.h"
#include "support/thread_count.h"

namespace {

using kelvo_test::MarginPlane;

// ---- reference ---------------------------------------------------------------------

struct Tap {
    // Source sample index after clamping into the region, so taps that fall beyond an edge repeat
    // the edge sample.
    int index;
    double weight;
};

// Cubic convolution kernel with a = -0.5. At d = 0.5 it gives 9/16 and at d = 1.5 it gives -1/16;
// at the integer distances 1 and 2 it gives 0.
double cubicK(double d) {
    d = std::fabs(d);
    if (d <= 1) return 1.5 * d * d * d - 2.5 * d * d + 1;
    if (d < 2) return -0.5 * d * d * d + 2.5 * d * d - 4 * d + 2;
    return 0;
}

// Lanczos kernel with three lobes. It is zero from |d| = 3 outward and exactly 1 at d = 0, which
// avoids dividing 0 by 0.
double lanczosK(double d) {
    if (std::fabs(d) >= 3) return 0;
    if (d == 0) return 1;
    const double pi = 3.14159265358979323846;
    return 3 * std::sin(pi * d) * std::sin(pi * d / 3) / (pi * pi * d * d);
}

// Taps of destination coordinate X over a region of n samples (all readable),
// edges repeated, weights normalised.
std::vector<Tap> taps(int X, double f, int n, int interp) {
    std::vector<Tap> t;
    // Taps outside [0, n) become separate taps on the edge index rather than being dropped, which
    // is the same as repeating the edge sample.
    auto clampI = [n](long i) { return static_cast<int>(i < 0 ? 0 : (i >= n ? n - 1 : i)); };
    // Super-sampling weights each source sample by how much it overlaps the interval [X/f,
    // (X+1)/f). For example, f = 0.5 and X = 1 give a = 2 and b = 4, so samples 2 and 3 each get
    // weight 1 before normalising.
    if (interp == kitInterSuper) {
        const double a = X / f, b = (X + 1) / f;
        for (long i = static_cast<long>(std::floor(a)); i < b; ++i) {
            const double w = std::min(b, i + 1.0) - std::max(a, static_cast<double>(i));
            if (w > 0) t.push_back({clampI(i), w});
        }
    } else {
        // Pixel centres are mapped, not corners. With f = 2 and X = 0, sx = 0.25 - 0.5 = -0.25, so
        // the first output already leans on the clamped sample at -1.
        const double sx = (X + 0.5) / f - 0.5;
        // Only Lanczos widens for reduction. Distances are scaled by f, so the kernel spans 3/f
        // source samples; cubic keeps s = 1 at every factor.
        const double s = (interp == kitInterLanczos && f < 1) ? f : 1.0;
        const double reach = interp == kitInterCubic ? 2 : 3 / s;
        // The floor and ceil bounds can include samples where the kernel is already zero. The w !=
        // 0 test below drops them.
        for (long i = static_cast<long>(std::floor(sx - reach)); i <= static_cast<long>(std::ceil(sx + reach)); ++i) {
            const double d = (sx - static_cast<double>(i)) * s;
            const double w = interp == kitInterCubic ? cubicK(d) : lanczosK(d);
            if (w != 0) t.push_back({clampI(i), w});
        }
    }
    // Normalising makes the weights sum to 1. Truncated Lanczos does not sum to 1 by itself, and
    // super-sampling overlaps sum to 1/f, so without this a constant plane would not stay
    // constant.
    double sum = 0;
    for (const Tap& x : t) sum += x.weight;
    for (Tap& x : t) x.weight /= sum;
    return t;
}

// The separable reference uses the product of vertical and horizontal weights over all tap pairs.
// Output is row-major, neither rounded nor clamped, and reads only indices 0..n-1 of the plane it
// is given.
template <typename T>
std::vector<double> resizeReference(const MarginPlane<T>& src, ImSize dst, double fx, double fy, int interp) {
    std::vector<double> out(static_cast<std::size_t>(dst.width) * dst.height);
    for (int Y = 0; Y < dst.height; ++Y) {
        const auto ty = taps(Y, fy, src.height(), interp);
        for (int X = 0; X < dst.width; ++X) {
            const auto tx = taps(X, fx, src.width(), interp);
            double acc = 0;
            for (const Tap& a : ty)
                for (const Tap& b : tx) acc += a.weight * b.weight * static_cast<double>(src.at(b.index, a.index));
            out[static_cast<std::size_t>(Y) * dst.width + X] = acc;
        }
    }
    return out;
}

// Picks the typed entry point at compile time; any T other than kit8u or kit16u goes to the 32f
// function.
template <typename T>
int resizeCall(const T* src, ImSize srcSize, int srcStep, ImRect roi, T* dst, int dstStep, ImSize dstSize, double fx,
               double fy, int interp) {
    if constexpr (std::is_same_v<T, kit8u>)
        return kitResize_8u_C1(src, srcSize, srcStep, roi, dst, dstStep, dstSize, fx, fy, interp);
    else if constexpr (std::is_same_v<T, kit16u>)
        return kitResize_16u_C1(src, srcSize, srcStep, roi, dst, dstStep, dstSize, fx, fy, interp);
    else
        return kitResize_32f_C1(src, srcSize, srcStep, roi, dst, dstStep, dstSize, fx, fy, interp);
}

// Whole plane into a destination of dstSize with a canary frame of 1 sample.
template <typename T>
std::vector<T> resizeWhole(const MarginPlane<T>& src, ImSize dstSize, double fx, double fy, int interp) {
    // The 1-sample frame around the destination lets the loop below detect writes past any edge.
    MarginPlane<T> dst(dstSize.width, dstSize.height, 1);
    // 7 is the canary value that the frame check below expects to find unchanged.
    dst.fill(T{7});
    EXPECT_EQ(resizeCall(src.origin(), src.size(), src.step(), {0, 0, src.width(), src.height()}, dst.origin(),
                         dst.step(), dstSize, fx, fy, interp),
              0);
    std::vector<T> out;
    // The loop runs from -1 to the size inclusive so the frame is visited. Inside samples are
    // collected row-major, so out[y * width + x] lines up with the reference.
    for (int y = -1; y <= dstSize.height; ++y)
        for (int x = -1; x <= dstSize.width; ++x) {
            const bool inside = x >= 0 && y >= 0 && x < dstSize.width && y < dstSize.height;
            if (inside)
                out.push_back(dst.at(x, y));
            else
                EXPECT_EQ(dst.at(x, y), T{7}) << "written outside the destination at " << x << "," << y;
        }
    return out;
}

// Raw bytes allow bitwise comparison between runs and serve as the value the path checker
// compares.
template <typename T>
std::vector<std::uint8_t> bytesOf(const std::vector<T>& v) {
    std::vector<std::uint8_t> b(v.size() * sizeof(T));
    std::memcpy(b.data(), v.data(), b.size());
    return b;
}

// ---- kernels against the reference ------------------------------------------------------

TEST(KitResize, KernelsMatchDoubleReference) {
    // One resize case: the interpolation, the source and destination sizes, and the two factors.
    struct Case {
        int interp;
        int sw, sh, dw, dh;
        double fx, fy;
    };
    const Case cases[] = {
        {kitInterCubic, 20, 12, 10, 6, 0.5, 0.5},     // half-size chroma
        {kitInterCubic, 11, 7, 22, 14, 2.0, 2.0},     // and back
        {kitInterCubic, 9, 5, 5, 3, 0.5, 0.5},        // odd source: one extra destination sample
        {kitInterCubic, 17, 9, 25, 13, 1.5, 1.5},     // edge enhancer scaling
        {kitInterCubic, 13, 6, 26, 9, 2.0, 1.5},      // independent factors
        {kitInterLanczos, 16, 9, 24, 13, 1.5, 1.5},   // enlargement
        {kitInterLanczos, 33, 20, 20, 12, 0.6, 0.6},  // mild reduction: widened kernel
        {kitInterLanczos, 40, 8, 16, 9, 0.4, 1.125},  // one axis strongly reduced
        {kitInterSuper, 30, 18, 10, 6, 1.0 / 3, 1.0 / 3},
        {kitInterSuper, 35, 21, 15, 9, 15.0 / 35, 9.0 / 21},  // fractional footprints
    };
    for (const Case& c : cases) {
        MarginPlane<float> src(c.sw, c.sh);
        // The seed depends on the sizes, so each case gets a different pattern.
        kelvo_test::fillRandom(src, static_cast<unsigned>(c.sw * 31 + c.dw));
        const auto ref = resizeReference(src, {c.dw, c.dh}, c.fx, c.fy, c.interp);
        MarginPlane<kit8u> src8(c.sw, c.sh);
        for (int y = 0; y < c.sh; ++y)
            for (int x = 0; x < c.sw; ++x) src8.at(x, y) = static_cast<kit8u>(src.at(x, y) * 255.0f);
        // The 8-bit reference is computed from the 8-bit samples themselves, so quantising the
        // input is not counted against the kernel.
        const auto ref8 = resizeReference(src8, {c.dw, c.dh}, c.fx, c.fy, c.interp);
        // The lambda runs once per code path. The bytes it returns must agree between paths, on
        // top of matching the reference.
        kelvo_test::expectSameOnBothPaths([&] {
            const auto got = resizeWhole(src, {c.dw, c.dh}, c.fx, c.fy, c.interp);
            const auto got8 = resizeWhole(src8, {c.dw, c.dh}, c.fx, c.fy, c.interp);
            for (std::size_t i = 0; i < ref.size(); ++i) {
                EXPECT_NEAR(got[i], ref[i], 2e-6) << "interp " << c.interp << " sample " << i;
                // Integer results saturate, so the reference is clamped to 0..255 first. A
                // tolerance of 0.5 allows rounding to the nearest value, with a little slack.
                const double r8 = std::min(255.0, std::max(0.0, ref8[i]));
                EXPECT_NEAR(got8[i], r8, 0.5 + 1e-3) << "interp " << c.interp << " sample " << i;
            }
            auto b = bytesOf(got);
            // kit8u samples are single bytes, so they are appended without conversion.
            b.insert(b.end(), got8.begin(), got8.end());
            return b;
        }, "resize");
    }
}

// ---- exact cases ---------------------------------------------------------------------------

TEST(KitResize, FactorOneIsTheIdentity) {
    // At factor 1 the identity holds because cubic weights at integer distances are 1, 0, 0;
    // Lanczos is zero at nonzero integers; and the super interval [X, X+1) covers exactly one
    // sample. The 16-bit results must therefore match exactly.
    for (const int interp : {kitInterCubic, kitInterLanczos, kitInterSuper}) {
        MarginPlane<float> src(13, 7);
        kelvo_test::fillRandom(src, 4u);
        const auto got = resizeWhole(src, src.size(), 1.0, 1.0, interp);
        MarginPlane<kit16u> s16(13, 7);
        kelvo_test::fillRandom(s16, 5u);
        const auto got16 = resizeWhole(s16, s16.size(), 1.0, 1.0, interp);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 13; ++x) {
                EXPECT_FLOAT_EQ(got[static_cast<std::size_t>(y * 13 + x)], src.at(x, y)) << interp;
                EXPECT_EQ(got16[static_cast<std::size_t>(y * 13 + x)], s16.at(x, y)) << interp;
            }
    }
}

TEST(KitResize, HalvingSamplesBetweenPairs) {
    // Cubic at 0.5 takes -1/16, 9/16, 9/16, -1/16: a ramp maps to the midpoints
    // of its pairs, and a linear ramp stays linear up to the repeated edges.
    MarginPlane<float> src(16, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x) src.at(x, y) = static_cast<float>(x);
    const auto got = resizeWhole(src, {8, 2}, 0.5, 0.5, kitInterCubic);
    // For X from 1 to 6, sx = 2X + 0.5 and the taps are 2X-1..2X+2. The result is (-(2X-1) + 9*2X
    // + 9*(2X+1) - (2X+2))/16 = 2X + 0.5. X = 7 is left out because its tap 16 clamps to 15.
    for (int x = 1; x < 7; ++x) EXPECT_FLOAT_EQ(got[static_cast<std::size_t>(x)], 2.0f * x + 0.5f);
    // At the left edge the repeated sample bends the ramp: (-0 + 9*0 + 9*1 - 2) / 16.
    EXPECT_FLOAT_EQ(got[0], 7.0f / 16.0f);

    // Super-sampling at 0.5: exact 2 x 2 means, rounded to even for 8 bits.
    MarginPlane<kit8u> s8(4, 2);
    // Ties round to even: the first block mean 2.5 gives 2, and the second mean 10.25 gives 10.
    const kit8u v[2][4] = {{1, 2, 10, 10}, {3, 4, 11, 10}};  // means 2.5 -> 2, 10.25 -> 10
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) s8.at(x, y) = v[y][x];
    const auto got8 = resizeWhole(s8, {2, 1}, 0.5, 0.5, kitInterSuper);
    EXPECT_EQ(got8[0], 2);
    EXPECT_EQ(got8[1], 10);
    MarginPlane<kit8u> odd(2, 2);
    odd.fill(3);
    // Three 3s and a 4 average 3.25, which rounds to 3. With 5 the mean is a tie at 3.5, which
    // rounds to 4.
    odd.at(1, 1) = 4;  // mean 3.25 -> 3; with 5: 3.5 -> 4
    EXPECT_EQ(resizeWhole(odd, {1, 1}, 0.5, 0.5, kitInterSuper)[0], 3);
    odd.at(1, 1) = 5;
    EXPECT_EQ(resizeWhole(odd, {1, 1}, 0.5, 0.5, kitInterSuper)[0], 4);
}

TEST(KitResize, ConstantPlanesStayConstantAndOvershootSaturates) {
    for (const int interp : {kitInterCubic, kitInterLanczos, kitInterSuper}) {
        MarginPlane<kit16u> c(9, 9);
        // This plane is enlarged along x and reduced along y at once. Normalised weights must
        // reproduce 32767 everywhere, with no rounding drift.
        c.fill(32767);
        for (kit16u v : resizeWhole(c, {20, 4}, 20.0 / 9, 4.0 / 9, interp)) EXPECT_EQ(v, 32767);
    }
    // A hard edge enlarged with cubic or Lanczos overshoots both ways: the
    // integer results saturate instead of wrapping.
    MarginPlane<kit8u> edge(8, 1);
    MarginPlane<kit16u> edge16(8, 1);
    MarginPlane<float> edgeF(8, 1);
    for (int x = 0; x < 8; ++x) {
        // A step between x = 3 and x = 4, at the extremes of each type's range.
        edge.at(x, 0) = x < 4 ? 0 : 255;
        edge16.at(x, 0) = x < 4 ? 0 : 65535;
        edgeF.at(x, 0) = x < 4 ? 0.0f : 255.0f;
    }
    for (const int interp : {kitInterCubic, kitInterLanczos}) {
        // At factor 3, X = 8 maps to sx ≈ 2.33. Its tap at 4 holds 255 and has weight about
        // -0.037, which pulls the result below zero. X = 15 mirrors this on the high side.
        const auto ref = resizeReference(edgeF, {24, 1}, 3.0, 1.0, interp);
        // This assertion checks that the reference really overshoots, so the saturation checks
        // below cannot pass without testing anything.
        ASSERT_LT(ref[8], -0.5);  // just before the edge: below zero
        ASSERT_GT(ref[15], 255.5);  // just after it: above the top
        const auto a = resizeWhole(edge, {24, 1}, 3.0, 1.0, interp);
        const auto b = resizeWhole(edge16, {24, 1}, 3.0, 1.0, interp);
        EXPECT_EQ(a[8], 0);
        EXPECT_EQ(b[8], 0);
        EXPECT_EQ(a[15], 255);
        EXPECT_EQ(b[15], 65535);
        const auto f = resizeWhole(edgeF, {24, 1}, 3.0, 1.0, interp);
        EXPECT_LT(f[8], 0.0f);  // float results are not clamped
        EXPECT_GT(f[15], 255.0f);
    }
}

// ---- regions --------------------------------------------------------------------------------

TEST(KitResize, SourceRegionIsResizedOnItsOwn) {
    MarginPlane<float> big(30, 20);
    kelvo_test::fillRandom(big, 8u);
    const ImRect roi{5, 3, 14, 9};
    MarginPlane<float> cut(roi.width, roi.height);
    for (int y = 0; y < roi.height; ++y)
        for (int x = 0; x < roi.width; ++x) cut.at(x, y) = big.at(roi.x + x, roi.y + y);
    for (const int interp : {kitInterCubic, kitInterLanczos, kitInterSuper}) {
        // Destinations are dense. The step of 21*4 is in bytes, as are all steps passed here.
        std::vector<float> a(21 * 6), b(21 * 6);
        ASSERT_EQ(kitResize_32f_C1(big.origin(), big.size(), big.step(), roi, a.data(), 21 * 4, {21, 6}, 1.5,
                                   2.0 / 3, interp),
                  0);
        ASSERT_EQ(kitResize_32f_C1(cut.origin(), cut.size(), cut.step(), {0, 0, 14, 9}, b.data(), 21 * 4, {21, 6},
                                   1.5, 2.0 / 3, interp),
                  0);
        // Equal bytes show that the region behaves as a plane of its own. Its edges repeat from
        // inside the region, even though the surrounding samples of the big plane exist and could
        // have been read.
        EXPECT_TRUE(bytesOf(a) == bytesOf(b)) << interp;
    }
    // A region reaching past the source: only its part inside is read, edges
    // repeated, so the result equals that of the region clipped at the right
    // and bottom edges.
    std::vector<float> c(10 * 10);
    // The region covers 25..34 by 15..24 on a 30 x 20 plane, so only a 5 x 5 part is inside. At
    // factor 1 each output copies the nearest column and row inside the plane.
    ASSERT_EQ(kitResize_32f_C1(big.origin(), big.size(), big.step(), {25, 15, 10, 10}, c.data(), 40, {10, 10}, 1.0,
                               1.0, kitInterCubic),
              0);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(c[static_cast<std::size_t>(y * 10 + x)], big.at(std::min(25 + x, 29), std::min(15 + y, 19)));
}

TEST(KitResize, SourceRegionOutsideTheSourceDoesNothing) {
    MarginPlane<float> src(8, 8);
    kelvo_test::fillRandom(src, 2u);
    // Each rectangle lies wholly outside the 8 x 8 plane: to the right, below, to the left, above
    // (rows -9..-1), and far away.
    const ImRect outside[] = {{8, 0, 4, 4}, {0, 8, 4, 4}, {-4, 0, 4, 8}, {2, -9, 3, 9}, {100, 100, 1, 1}};
    for (const ImRect& r : outside) {
        std::vector<float> dst(16, 5.0f);
        EXPECT_EQ(kitResize_32f_C1(src.origin(), src.size(), src.step(), r, dst.data(), 16, {4, 4}, 1.0, 1.0,
                                   kitInterCubic),
                  kitStsNoOperation);
        // The no-operation status is positive, so it is distinct from success (0).
        EXPECT_GT(kitStsNoOperation, 0);
        for (float v : dst) EXPECT_EQ(v, 5.0f);
    }
}

TEST(KitResize, RefusalsWriteNothing) {
    MarginPlane<kit8u> src(8, 8);
    // 9 marks the destination, so any write by a refused call shows up at the end.
    std::vector<kit8u> dst(64, 9);
    const kit8u* s = src.origin();
    const int ss = src.step();
    const ImSize sz = src.size();
    const ImRect all{0, 0, 8, 8};
    kit8u* d = dst.data();
    struct Case {
        const char* what;
        int expected;
        int status;
    };
    // Each case changes exactly one argument from a valid call. All calls run while the array is
    // being built, before any check. 1e-9 is finite and positive, yet it is still refused.
    const Case cases[] = {
        {"null src", kitStsNullPtrErr, kitResize_8u_C1(nullptr, sz, ss, all, d, 8, {8, 8}, 1, 1, kitInterCubic)},
        {"null dst", kitStsNullPtrErr, kitResize_8u_C1(s, sz, ss, all, nullptr, 8, {8, 8}, 1, 1, kitInterCubic)},
        {"empty source", kitStsSizeErr, kitResize_8u_C1(s, {0, 8}, ss, all, d, 8, {8, 8}, 1, 1, kitInterCubic)},
        {"empty region", kitStsSizeErr, kitResize_8u_C1(s, sz, ss, {0, 0, 8, 0}, d, 8, {8, 8}, 1, 1, kitInterCubic)},
        {"empty destination", kitStsSizeErr, kitResize_8u_C1(s, sz, ss, all, d, 8, {-1, 8}, 1, 1, kitInterCubic)},
        {"zero factor", kitStsBadArgErr, kitResize_8u_C1(s, sz, ss, all, d, 8, {8, 8}, 0, 1, kitInterCubic)},
        {"negative factor", kitStsBadArgErr, kitResize_8u_C1(s, sz, ss, all, d, 8, {8, 8}, 1, -2, kitInterLanczos)},
        {"NaN factor", kitStsBadArgErr, kitResize_8u_C1(s, sz, ss, all, d, 8, {8, 8}, NAN, 1, kitInterSuper)},
        {"infinite factor", kitStsBadArgErr, kitResize_8u_C1(s, sz, ss, all, d, 8, {8, 8}, 1, INFINITY, kitInterCubic)},
        {"interpolation", kitStsBadArgErr, kitResize_8u_C1(s, sz, ss, all, d, 8, {8, 8}, 1, 1, 3)},
        {"absurd factor", kitStsBadArgErr, kitResize_8u_C1(s, sz, ss, all, d, 8, {8, 8}, 1e-9, 1, kitInterLanczos)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.status, c.expected) << c.what;
    // The destination is checked only after every refused call has run, so a write by any of them
    // shows here.
    for (kit8u v : dst) EXPECT_EQ(v, 9);
}

// ---- paths and threads on a large plane --------------------------------------------------------

TEST(KitResize, LargePlanesAgreeAcrossPathsAndThreadCounts) {
    MarginPlane<float> src(640, 480);
    kelvo_test::fillRandom(src, 6u);
    MarginPlane<kit16u> s16(640, 480);
    kelvo_test::fillRandom(s16, 7u);
    auto run = [&] {
        // Destination sizes follow the factors. The Lanczos and super cases use non-integer
        // factors on both axes.
        std::vector<float> up(1280 * 960), half(320 * 240);
        std::vector<kit16u> lz(1000 * 700), ss(200 * 150);
        EXPECT_EQ(kitResize_32f_C1(src.origin(), src.size(), src.step(), {0, 0, 640, 480}, up.data(), 1280 * 4,
                                   {1280, 960}, 2.0, 2.0, kitInterCubic),
                  0);
        EXPECT_EQ(kitResize_32f_C1(src.origin(), src.size(), src.step(), {0, 0, 640, 480}, half.data(), 320 * 4,
                                   {320, 240}, 0.5, 0.5, kitInterCubic),
                  0);
        // A step of 2000 bytes is 1000 samples of 16 bits, and 400 below is 200 samples.
        EXPECT_EQ(kitResize_16u_C1(s16.origin(), s16.size(), s16.step(), {0, 0, 640, 480}, lz.data(), 2000,
                                   {1000, 700}, 1000.0 / 640, 700.0 / 480, kitInterLanczos),
                  0);
        EXPECT_EQ(kitResize_16u_C1(s16.origin(), s16.size(), s16.step(), {0, 0, 640, 480}, ss.data(), 400, {200, 150},
                                   200.0 / 640, 150.0 / 480, kitInterSuper),
                  0);
        auto b = bytesOf(up);
        // All four results are concatenated so that a single comparison covers them.
        for (const auto& part : {bytesOf(half), bytesOf(lz), bytesOf(ss)}) b.insert(b.end(), part.begin(), part.end());
        return b;
    };
    // The team starts at one thread. set(4) below changes the count used by the later run.
    const kelvo_test::ThreadCount team(1);
    std::vector<std::uint8_t> one;
    // The assignment keeps the single-thread bytes for comparison with the four-thread run.
    kelvo_test::expectSameOnBothPaths([&] { return one = run(); }, "resize, one thread");
    team.set(4);
    const auto many = run();
    // Results must match bit for bit whatever the thread count, for every interpolation tried.
    EXPECT_TRUE(one == many);
}

// ---- transpose -------------------------------------------------------------------------------------

TEST(KitTranspose, InPlaceSquare) {
    for (const int n : {1, 2, 7, 16}) {
        // With no margin and 3 samples of row padding, each row in all() spans n + 3 samples.
        MarginPlane<float> p(n, n, 0, 3);  // rows padded: the step exceeds the row
        kelvo_test::fillRandom(p, static_cast<unsigned>(n));
        // An untouched copy is kept as the reference for both the transposed samples and the
        // padding.
        const MarginPlane<float> before = p;
        ASSERT_EQ(kitTranspose_32f_C1I(p.origin(), p.step(), {n, n}), 0);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) EXPECT_EQ(p.at(x, y), before.at(y, x));
        for (std::size_t i = 0; i < p.all().size(); ++i)
            if (static_cast<int>(i % static_cast<std::size_t>(n + 3)) >= n) {
                EXPECT_EQ(p.all()[i], before.all()[i]);  // padding untouched
            }
    }
    // With a step of 16 bytes (four floats), q[1] is (1,0) and q[4] is (0,1). A transpose would
    // swap them, so their unchanged values show that refused calls wrote nothing.
    std::vector<float> q(12, 1.0f);
    q[1] = 2.0f;
    // A non-square size is refused, because the in-place transpose needs width equal to height.
    EXPECT_EQ(kitTranspose_32f_C1I(q.data(), 16, {4, 3}), kitStsSizeErr);
    EXPECT_EQ(kitTranspose_32f_C1I(q.data(), 16, {0, 0}), kitStsSizeErr);
    EXPECT_EQ(kitTranspose_32f_C1I(nullptr, 16, {3, 3}), kitStsNullPtrErr);
    EXPECT_EQ(q[1], 2.0f);
    EXPECT_EQ(q[4], 1.0f);
}

}  // namespace
