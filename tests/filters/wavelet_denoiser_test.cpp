// Tests of the oriented multi-scale wavelet denoiser of three float planes.
#include "filters/wavelet_denoiser.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <random>
#include <vector>

#include "filter_test_util.h"
#include "wavelet_test_util.h"
#include "support/thread_count.h"

namespace {

using kelvo_test::DenseImage;
using kelvo_test::denseOf;
using kelvo_test::store;
using kelvo_test::kFrame;

using Image3 = std::vector<DenseImage<float>>;

Planes3<float> planesOf(const Image3& img) {
    Planes3<float> p(img[0].w, img[0].h);
    for (int c = 0; c < 3; ++c) store(img[c], p, c);
    return p;
}

Image3 imageOf(const Planes3<float>& p) { return {denseOf(p, 0), denseOf(p, 1), denseOf(p, 2)}; }

Image3 randomImage(int w, int h, unsigned seed) {
    return {kelvo_test::randomImage<float>(w, h, seed), kelvo_test::randomImage<float>(w, h, seed + 1),
            kelvo_test::randomImage<float>(w, h, seed + 2)};
}

Image3 denoise(const Image3& in, const std::vector<float>& noise, const std::vector<float>& gain,
               const std::vector<float>& upper, float lower, int orientations, int scales, int* result = nullptr) {
    Planes3<float> p = planesOf(in);
    const int r = xqwldn4scale_32fRGB_P3IR(&p, noise.data(), gain.data(), upper.data(), lower, orientations, scales);
    if (result != nullptr) *result = r;
    return imageOf(p);
}

// The low-pass and high-pass of an image as guassLPFHPF leaves them.
void split(const Image3& in, float sigma, Image3* low, Image3* high) {
    Planes3<float> s = planesOf(in), d;
    EXPECT_EQ(guassLPFHPF(&s, &d, sigma), 1);
    *low = imageOf(d);
    *high = imageOf(s);
}

// The whole algorithm written out plainly: splits by guassLPFHPF, the oriented
// filtering, weights and accumulation sample by sample.
Image3 reference(const Image3& in, const float* noise, const float* gain, const float* upper, float lower,
                 int orientations, int scales) {
    OrientKernelTable t;
    EXPECT_TRUE(orientKernelTable(orientations, &t));
    float sig[4];
    const int n = waveletSigmas(scales, sig);
    Image3 low, high;
    split(in, sig[0], &low, &high);
    for (int k = 0; k < t.pairs; ++k) {
        Image3 a(3), b(3);
        for (int c = 0; c < 3; ++c) {
            a[c] = kelvo_test::orientedRef(high[c], t.even(k), t.size);
            b[c] = kelvo_test::orientedRef(high[c], t.odd(k), t.size);
        }
        for (int band = 0; band < n; ++band) {
            Image3 p = a, q = b;
            if (band + 1 < n) {
                split(a, sig[band + 1], &p, &a);
                split(b, sig[band + 1], &q, &b);
            }
            const DenseImage<float> f =
                kelvo_test::weightRef(p, q, noise + 3 * band, gain + 3 * band, 0.33333334f, lower, upper[band]);
            for (int c = 0; c < 3; ++c)
                for (int y = kFrame; y < in[0].h - kFrame; ++y)
                    for (int x = kFrame; x < in[0].w - kFrame; ++x)
                        low[c].at(x, y) = low[c].at(x, y) + f.at(x, y) * p[c].at(x, y);
        }
    }
    return low;
}

// The split keeps low + high equal to the input, fills the low-pass's band from
// the nearest filtered sample, and with sigma <= 0.4 makes the plane its own low-pass.
TEST(WaveletDenoiser, SplitIntoLowAndHighPass) {
    const Image3 in = randomImage(30, 27, 5);
    Image3 low, high;
    split(in, 2.0f, &low, &high);  // 9 taps: band 4
    for (int c = 0; c < 3; ++c) {
        for (std::size_t i = 0; i < in[c].v.size(); ++i) EXPECT_NEAR(low[c].v[i] + high[c].v[i], in[c].v[i], 1e-6);
        EXPECT_EQ(low[c].at(0, 0), low[c].at(4, 4));
        EXPECT_EQ(low[c].at(29, 13), low[c].at(25, 13));
        EXPECT_EQ(low[c].at(11, 26), low[c].at(11, 22));
    }
    split(in, 0.39999998f, &low, &high);
    for (int c = 0; c < 3; ++c) {
        EXPECT_TRUE(low[c] == in[c]);
        for (float v : high[c].v) EXPECT_EQ(v, 0.0f);
    }
}

TEST(WaveletDenoiser, RefusesSmallImagesAndOtherOrientationCounts) {
    struct Case {
        int w, h, orientations;
    } cases[] = {{24, 100, 4}, {100, 24, 8}, {0, 0, 4}, {40, 40, 5}, {40, 40, 0}, {40, 40, -4}};
    const std::vector<float> v(12, 0.1f);
    for (const Case& c : cases) {
        const Image3 in = randomImage(c.w, c.h, 7);
        int r = -1;
        const Image3 out = denoise(in, v, v, v, 0.0f, c.orientations, 4, &r);
        EXPECT_EQ(r, 0) << c.w << "x" << c.h << " orientations " << c.orientations;
        for (int p = 0; p < 3; ++p) EXPECT_TRUE(out[p].v == in[p].v);  // also for empty images
    }
}

// The kernel tables hold the stated symmetries, pair-0 values and sums.
TEST(WaveletDenoiser, KernelTablesHaveTheirSymmetriesAndSums) {
    const double sums7[] = {0.239897, 0.275614, 0.238585, 0.275267};
    const double sums9[] = {0.073189, 0.115060, 0.174837, 0.115247, 0.073849, 0.115247, 0.174839, 0.115247};
    for (int orientations : {4, 8}) {
        OrientKernelTable t;
        ASSERT_TRUE(orientKernelTable(orientations, &t));
        const int n = t.size;
        auto at = [n](const float* k, int x, int y) { return k[y * n + x]; };
        std::vector<double> total(static_cast<std::size_t>(n) * n, 0.0);
        for (int k = 0; k < t.pairs; ++k) {
            double sum = 0.0;
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    EXPECT_EQ(at(t.even(k), x, y), at(t.even(k), n - 1 - x, n - 1 - y));
                    EXPECT_EQ(at(t.odd(k), x, y), -at(t.odd(k), n - 1 - x, n - 1 - y));
                    sum += at(t.even(k), x, y);
                    total[static_cast<std::size_t>(y) * n + x] += at(t.even(k), x, y);
                }
            EXPECT_NEAR(sum, (orientations == 4 ? sums7 : sums9)[k], 3e-6) << orientations << " pair " << k;
        }
        // Horizontal pair = transpose of the vertical one (odd negated); second
        // diagonal family = mirror of the first.
        const int h = t.pairs / 2;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                EXPECT_NEAR(at(t.even(h), x, y), at(t.even(0), y, x), 3e-4);
                EXPECT_NEAR(at(t.odd(h), x, y), -at(t.odd(0), y, x), 3e-4);
                for (int k = 1; k < h; ++k) {
                    EXPECT_NEAR(at(t.even(t.pairs - k), x, y), at(t.even(k), n - 1 - x, y), 3e-4);
                    EXPECT_NEAR(at(t.odd(t.pairs - k), x, y), at(t.odd(k), n - 1 - x, y), 3e-4);
                }
            }
        // The even kernels add up to nearly a unit impulse: cosines along the axes
        // and diagonals up to 0.3 cycles per sample pass with a gain near 1.
        for (double f = 0.05; f < 0.31; f += 0.05)
            for (const auto& d : {std::pair<double, double>{1, 0}, {0, 1}, {1, 1}, {1, -1}}) {
                double g = 0.0;
                for (int y = 0; y < n; ++y)
                    for (int x = 0; x < n; ++x)
                        g += total[static_cast<std::size_t>(y) * n + x] *
                             std::cos(2 * M_PI * f * (d.first * (x - n / 2) + d.second * (y - n / 2)));
                EXPECT_GT(g, 0.9) << orientations << " f " << f;
                EXPECT_LT(g, 1.05) << orientations << " f " << f;
            }
    }
    // Pair 0 rows given for the 7 x 7 and 9 x 9 tables.
    EXPECT_FLOAT_EQ(orientKernels7[3 * 7 + 3], 0.190827f);
    EXPECT_FLOAT_EQ(orientKernels7[49 + 3 * 7 + 5], -0.042525f);
    EXPECT_FLOAT_EQ(orientKernels9[4 * 9 + 3], -0.032475f);
    EXPECT_FLOAT_EQ(orientKernels9[0 * 9 + 4], 0.021088f);
    EXPECT_FLOAT_EQ(orientKernels9[81 + 4 * 9 + 0], 0.011744f);
}

// Every step's arithmetic as written: one weight for all planes from the sum
// over the planes, noise and gain per band and plane, the coarse-to-fine splits.
TEST(WaveletDenoiser, MatchesThePlainReferenceExactly) {
    struct Case {
        int w, h, orientations, scales;
        float lower;
    } cases[] = {{41, 37, 4, 2, 0.0f}, {33, 30, 8, 3, 0.1f}, {27, 29, 4, 7, -0.5f}};
    for (const Case& c : cases) {
        const Image3 in = randomImage(c.w, c.h, 11);
        std::vector<float> noise(12), gain(12), upper = {0.8f, 1.0f, 1.2f, 0.9f};
        for (int i = 0; i < 12; ++i) {
            noise[i] = 0.02f + 0.01f * static_cast<float>(i % 5);
            gain[i] = 0.5f + 0.25f * static_cast<float>(i % 3);
        }
        noise[4] = 0.0f;  // divisor bounded at 1e-15
        const Image3 out = denoise(in, noise, gain, upper, c.lower, c.orientations, c.scales);
        const Image3 ref = reference(in, noise.data(), gain.data(), upper.data(), c.lower, c.orientations, c.scales);
        for (int p = 0; p < 3; ++p) EXPECT_TRUE(out[p] == ref[p]) << c.w << "x" << c.h << " plane " << p;
    }
}

// Weights pinned at 0 give the low-pass everywhere; pinned at 1 the low-pass plus
// the high-pass through the summed even kernels, close to the input.
TEST(WaveletDenoiser, PinnedWeightsGiveLowPassOrNearlyTheInput) {
    const int w = 48, h = 44;
    Image3 in(3);
    for (int c = 0; c < 3; ++c) in[c] = kelvo_test::scene(w, h, c, 1.0f);
    const std::vector<float> noise(12, 0.05f), gain(12, 1.0f), zeros(4, 0.0f), ones(4, 1.0f);
    for (int orientations : {4, 8}) {
        Image3 low, high;
        split(in, 6.0f, &low, &high);
        const Image3 out0 = denoise(in, noise, gain, zeros, 0.0f, orientations, 4);
        for (int c = 0; c < 3; ++c) EXPECT_TRUE(out0[c] == low[c]);

        OrientKernelTable t;
        orientKernelTable(orientations, &t);
        const Image3 out1 = denoise(in, noise, gain, ones, 1.0f, orientations, 4);
        double maxBand = 0.0, sumDiff = 0.0;
        for (int c = 0; c < 3; ++c) {
            DenseImage<float> expect = low[c];
            for (int k = 0; k < t.pairs; ++k) {
                const DenseImage<float> e = kelvo_test::orientedRef(high[c], t.even(k), t.size);
                for (int y = kFrame; y < h - kFrame; ++y)
                    for (int x = kFrame; x < w - kFrame; ++x) expect.at(x, y) += e.at(x, y);
            }
            for (int y = kFrame; y < h - kFrame; ++y)
                for (int x = kFrame; x < w - kFrame; ++x) {
                    maxBand = std::max(maxBand, std::fabs(static_cast<double>(out1[c].at(x, y)) - expect.at(x, y)));
                    sumDiff += std::fabs(static_cast<double>(out1[c].at(x, y)) - in[c].at(x, y));
                }
        }
        EXPECT_LT(maxBand, 2e-5) << orientations;  // the bands add back up to the response
        EXPECT_LT(sumDiff / (3.0 * (w - 16) * (h - 16)), 0.02) << orientations;
    }
}

TEST(WaveletDenoiser, ConstantImageStaysConstantAndScalesFallBackToFour) {
    const int w = 25, h = 31;  // a 9 x 15 interior
    Image3 in(3);
    for (int c = 0; c < 3; ++c) in[c] = DenseImage<float>(w, h, 0.25f + 0.25f * c);
    const std::vector<float> noise(12, 0.01f), gain(12, 2.0f), upper(4, 1.0f);
    const Image3 out = denoise(in, noise, gain, upper, 0.3f, 8, 4);
    for (int c = 0; c < 3; ++c)
        for (float v : out[c].v) EXPECT_NEAR(v, in[c].v[0], 2e-6);

    const Image3 rnd = randomImage(w, h, 3);
    const Image3 four = denoise(rnd, noise, gain, upper, 0.0f, 4, 4);
    for (int scales : {0, 1, 5, -1}) {
        const Image3 other = denoise(rnd, noise, gain, upper, 0.0f, 4, scales);
        for (int c = 0; c < 3; ++c) EXPECT_TRUE(other[c] == four[c]) << scales;
    }
}

// Noise reduction: a noisy scene comes out measurably closer to the clean one.
TEST(WaveletDenoiser, ReducesNoiseOnASyntheticScene) {
    const int w = 96, h = 80;
    const float sigma = 0.05f;
    Image3 clean(3), noisy(3);
    std::mt19937 rng(5);
    std::normal_distribution<float> g(0.0f, sigma);
    for (int c = 0; c < 3; ++c) {
        clean[c] = kelvo_test::scene(w, h, c, 1.0f);
        noisy[c] = clean[c];
        for (float& v : noisy[c].v) v += g(rng);
    }
    const double before = kelvo_test::psnrInterior(noisy, clean, 1.0);
    for (int orientations : {4, 8}) {
        // Noise levels on the scale of the band magnitudes (the oriented kernels
        // pass a fraction of the noise into each band).
        const float level = orientations == 4 ? sigma * 0.2f : sigma * 0.06f;
        std::vector<float> noise(12, level), gain(12, orientations == 4 ? 2.0f : 8.0f), upper(4, 1.0f);
        const Image3 out = denoise(noisy, noise, gain, upper, 0.0f, orientations, 4);
        const double after = kelvo_test::psnrInterior(out, clean, 1.0);
        // Measured: 26.0 dB -> 29.4 dB (4 orientations), 27.7 dB (8).
        EXPECT_GT(after, before + (orientations == 4 ? 2.5 : 1.2)) << orientations << ": " << before << " -> " << after;
    }
}

TEST(WaveletDenoiser, ResultDoesNotDependOnTheThreadCount) {
    const Image3 in = randomImage(260, 256, 21);
    const std::vector<float> noise(12, 0.1f), gain(12, 1.0f), upper(4, 1.0f);
    const kelvo_test::ThreadCount team(1);
    const Image3 one = denoise(in, noise, gain, upper, 0.0f, 4, 2);
    team.set(team.before() > 1 ? team.before() : 4);
    const Image3 many = denoise(in, noise, gain, upper, 0.0f, 4, 2);
    for (int c = 0; c < 3; ++c) EXPECT_TRUE(one[c] == many[c]);
}

}  // namespace
