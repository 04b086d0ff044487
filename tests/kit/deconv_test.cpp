// Lucy-Richardson deconvolution of the kit: a double-precision reference of the
// documented iteration (asymmetric kernels pin the orientation), exact cases,
// the state's life and refusals, both code paths and thread counts.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kit/kit_deconv.h"
#include "test_planes.h"
#include "support/thread_count.h"

namespace {

using kelvo_test::MarginPlane;

// f <- f x (h' * (g / max(h * f, thr))), f0 = g, edges repeated;
// h * f (x, y) = sum k[j][i] f(x + c - i, y + c - j).
std::vector<double> lucyReference(const MarginPlane<float>& g, const std::vector<float>& k, int taps, int iterations,
                                  double thr) {
    // c is the kernel centre; 3 taps give 1.
    const int w = g.width(), h = g.height(), c = taps / 2;
    // Out-of-range coordinates clamp to the nearest edge, so x = -2 reads column 0; this is the
    // repeated-edge border.
    auto at = [&](const std::vector<double>& p, int x, int y) {
        x = x < 0 ? 0 : (x >= w ? w - 1 : x);
        y = y < 0 ? 0 : (y >= h ? h - 1 : y);
        return p[static_cast<std::size_t>(y) * w + x];
    };
    std::vector<double> gg(static_cast<std::size_t>(w) * h), f, r(gg.size()), out(gg.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) gg[static_cast<std::size_t>(y) * w + x] = g.at(x, y);
    // The estimate starts as the observed image.
    f = gg;
    for (int it = 0; it < iterations; ++it) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double b = 0;
                for (int j = 0; j < taps; ++j)
                    for (int i = 0; i < taps; ++i)
                        b += k[static_cast<std::size_t>(j * taps + i)] * at(f, x + c - i, y + c - j);
                // The threshold bounds the divisor from below, so near-zero blurred values give no
                // infinity.
                r[static_cast<std::size_t>(y) * w + x] = gg[static_cast<std::size_t>(y) * w + x] / std::max(b, thr);
            }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double s = 0;
                for (int j = 0; j < taps; ++j)
                    for (int i = 0; i < taps; ++i)
                        s += k[static_cast<std::size_t>(j * taps + i)] * at(r, x - c + i, y - c + j);
                out[static_cast<std::size_t>(y) * w + x] = f[static_cast<std::size_t>(y) * w + x] * s;
            }
        // f is replaced only after every pixel of out is computed, so the second pass reads a
        // single iteration's f.
        f = out;
    }
    return f;
}

// The kernel is separable: the outer product of a 1-D Gaussian with itself, scaled to sum to 1.
std::vector<float> gaussKernel(int taps, float sigma) {
    std::vector<float> g(static_cast<std::size_t>(taps)), k(static_cast<std::size_t>(taps * taps));
    const int c = taps / 2;
    for (int i = 0; i < taps; ++i)
        g[static_cast<std::size_t>(i)] = std::exp(-static_cast<float>((i - c) * (i - c)) / (2 * sigma * sigma));
    float sum = 0;
    for (int j = 0; j < taps; ++j)
        for (int i = 0; i < taps; ++i) sum += k[static_cast<std::size_t>(j * taps + i)] = g[static_cast<std::size_t>(j)] * g[static_cast<std::size_t>(i)];
    for (float& v : k) v /= sum;
    return k;
}

// Deconvolves src into a destination with a canary frame; returns the region.
std::vector<float> deconvolve(const MarginPlane<float>& src, const std::vector<float>& kernel, int taps, int iterations,
                              float thr = 1e-4f) {
    KitDeconvLRState* state = nullptr;
    // The state is sized for the image enlarged by taps - 1 in each direction; a 9 x 7 image with
    // 3 taps asks for 11 x 9.
    EXPECT_EQ(kitDeconvLRInit_32f_C1(&state, kernel.data(), taps, src.width() + taps - 1, src.height() + taps - 1, thr),
              0);
    // The destination has a one-pixel frame, all -2, that the call must not touch.
    MarginPlane<float> dst(src.width(), src.height(), 1);
    dst.fill(-2.0f);
    EXPECT_EQ(kitDeconvLR_32f_C1(src.origin(), src.step(), dst.origin(), dst.step(), src.size(), iterations, state), 0);
    EXPECT_EQ(kitDeconvLRFree(state), 0);
    std::vector<float> out;
    // The scan runs from -1 to width and height, checking the frame and collecting the interior
    // row by row.
    for (int y = -1; y <= src.height(); ++y)
        for (int x = -1; x <= src.width(); ++x) {
            if (x >= 0 && y >= 0 && x < src.width() && y < src.height())
                out.push_back(dst.at(x, y));
            else
                EXPECT_EQ(dst.at(x, y), -2.0f);
        }
    return out;
}

TEST(KitDeconv, MatchesReferenceIteration) {
    struct Case {
        int w, h, taps, iterations;
        bool asymmetric;
    };
    const Case cases[] = {
        {9, 7, 3, 5, false}, {12, 10, 5, 10, false}, {5, 4, 7, 3, false}, {1, 1, 3, 2, false},
        {11, 6, 3, 4, true},  // a one-sided kernel: convolution and its mirror must not be swapped
    };
    for (const Case& c : cases) {
        MarginPlane<float> src(c.w, c.h);
        kelvo_test::fillRandom(src, static_cast<unsigned>(c.w * c.h), 0.0, 1.0);
        std::vector<float> k = gaussKernel(c.taps, 0.9f);
        // The one-sided kernel sums to 0.5 + 0.3 + 0.1 + 0.05 + 0.05 = 1.
        if (c.asymmetric) k = {0.5f, 0.3f, 0.0f, 0.1f, 0.05f, 0.0f, 0.05f, 0.0f, 0.0f};
        const auto ref = lucyReference(src, k, c.taps, c.iterations, 1e-4);
        kelvo_test::expectSameOnBothPaths([&] {
            const auto got = deconvolve(src, k, c.taps, c.iterations);
            for (std::size_t i = 0; i < ref.size(); ++i)
                EXPECT_NEAR(got[i], ref[i], 1e-4 * (1 + std::fabs(ref[i]))) << c.w << "x" << c.h << " at " << i;
            // The raw bits are returned so that the two paths' outputs can be compared exactly.
            std::vector<std::uint32_t> bits(got.size());
            std::memcpy(bits.data(), got.data(), got.size() * sizeof(float));
            return bits;
        });
    }
}

TEST(KitDeconv, ExactCasesAndSharpening) {
    // A one-tap unit kernel changes nothing: every ratio is exactly 1.
    MarginPlane<float> src(6, 5);
    kelvo_test::fillRandom(src, 1u, 0.1, 1.0);
    // With values from 0.1 to 1 (above the 1e-4 threshold), the blurred estimate equals f, so
    // every ratio is g / g = 1 and f stays g exactly.
    const auto same = deconvolve(src, {1.0f}, 1, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(same[static_cast<std::size_t>(y * 6 + x)], src.at(x, y));

    // A blurred point grows back toward a point.
    const int n = 15, taps = 5;
    const auto k = gaussKernel(taps, 1.0f);
    MarginPlane<float> blurred(n, n);
    blurred.fill(0.0f);
    for (int j = 0; j < taps; ++j)
        for (int i = 0; i < taps; ++i)
            blurred.at(7 + i - 2, 7 + j - 2) = k[static_cast<std::size_t>(j * taps + i)];
    const auto sharp = deconvolve(blurred, k, taps, 20);
    // After 20 iterations the centre has more than doubled.
    EXPECT_GT(sharp[7 * n + 7], 2.0f * blurred.at(7, 7));
    // Near-zero blurred estimates are guarded: no infinity or NaN anywhere.
    for (float v : sharp) EXPECT_TRUE(std::isfinite(v));

    // The source may be the destination.
    MarginPlane<float> inPlace = src;
    KitDeconvLRState* st = nullptr;
    // The state size matches the one deconvolve makes for 6 x 5 with 5 taps.
    ASSERT_EQ(kitDeconvLRInit_32f_C1(&st, k.data(), taps, 6 + 4, 5 + 4, 1e-4f), 0);
    ASSERT_EQ(kitDeconvLR_32f_C1(inPlace.origin(), inPlace.step(), inPlace.origin(), inPlace.step(), {6, 5}, 3, st),
              0);
    const auto apart = deconvolve(src, k, taps, 3);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(inPlace.at(x, y), apart[static_cast<std::size_t>(y * 6 + x)]);
    kitDeconvLRFree(st);
}

TEST(KitDeconv, ThreadCountDoesNotChangeResults) {
    MarginPlane<float> src(400, 300);
    kelvo_test::fillRandom(src, 3u, 0.0, 1.0);
    const auto k = gaussKernel(7, 1.2f);
    const kelvo_test::ThreadCount team(1);
    const auto one = deconvolve(src, k, 7, 2);
    team.set(4);
    const auto many = deconvolve(src, k, 7, 2);
    // The outputs at one and four threads must be equal value for value.
    EXPECT_TRUE(one == many);
}

TEST(KitDeconv, StateLifeAndRefusals) {
    const std::vector<float> k(9, 1.0f / 9);
    static int dummy;
    // A non-null start shows that the failing Init writes nullptr.
    KitDeconvLRState* st = reinterpret_cast<KitDeconvLRState*>(&dummy);  // not null: must be overwritten
    EXPECT_EQ(kitDeconvLRInit_32f_C1(&st, nullptr, 3, 10, 10, 1e-4f), kitStsNullPtrErr);
    EXPECT_EQ(st, nullptr);
    EXPECT_EQ(kitDeconvLRInit_32f_C1(nullptr, k.data(), 3, 10, 10, 1e-4f), kitStsNullPtrErr);
    EXPECT_EQ(kitDeconvLRInit_32f_C1(&st, k.data(), 0, 10, 10, 1e-4f), kitStsSizeErr);
    // Width 2 is refused with 3 taps.
    EXPECT_EQ(kitDeconvLRInit_32f_C1(&st, k.data(), 3, 2, 10, 1e-4f), kitStsSizeErr);
    EXPECT_EQ(kitDeconvLRInit_32f_C1(&st, k.data(), 3, 10, 10, 0.0f), kitStsBadArgErr);
    // A zero or NaN threshold is refused.
    EXPECT_EQ(kitDeconvLRInit_32f_C1(&st, k.data(), 3, 10, 10, NAN), kitStsBadArgErr);
    EXPECT_EQ(st, nullptr);

    MarginPlane<float> src(8, 8);
    kelvo_test::fillRandom(src, 2u);
    std::vector<float> dst(64, 5.0f);
    // A state that could not be made: the deconvolution writes nothing.
    EXPECT_EQ(kitDeconvLR_32f_C1(src.origin(), 32, dst.data(), 32, {8, 8}, 5, nullptr), kitStsNullPtrErr);
    ASSERT_EQ(kitDeconvLRInit_32f_C1(&st, k.data(), 3, 10, 10, 1e-4f), 0);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(kitDeconvLR_32f_C1(nullptr, 32, dst.data(), 32, {8, 8}, 5, st), kitStsNullPtrErr);
    EXPECT_EQ(kitDeconvLR_32f_C1(src.origin(), 32, nullptr, 32, {8, 8}, 5, st), kitStsNullPtrErr);
    // The state was made as 10 x 10 with 3 taps, so a region of at most 8 x 8 fits; width 9 needs
    // 9 + 2 = 11.
    EXPECT_EQ(kitDeconvLR_32f_C1(src.origin(), 32, dst.data(), 32, {9, 8}, 5, st), kitStsSizeErr);  // too wide
    EXPECT_EQ(kitDeconvLR_32f_C1(src.origin(), 32, dst.data(), 32, {8, 0}, 5, st), kitStsSizeErr);
    EXPECT_EQ(kitDeconvLR_32f_C1(src.origin(), 32, dst.data(), 32, {8, 8}, 0, st), kitStsBadArgErr);
    // The 5s remain, so no refused call wrote anything.
    for (float v : dst) EXPECT_EQ(v, 5.0f);
    EXPECT_EQ(kitDeconvLR_32f_C1(src.origin(), 32, dst.data(), 32, {7, 3}, 2, st), 0);  // smaller regions fit
    EXPECT_EQ(kitDeconvLRFree(st), 0);
    // Freeing a null state succeeds.
    EXPECT_EQ(kitDeconvLRFree(nullptr), 0);
}

}  // namespace
