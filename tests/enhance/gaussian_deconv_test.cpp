/*
 * Tests CGaussDeconv against a double-precision Richardson-Lucy reference built here from a
 * normalised Gaussian kernel and an edge-clamped convolution. Each test turns a plane into an
 * image with denseToImage, calls deconvolve, and reads the result back with imageToDense. The
 * kSigmas table ties each sigma to the taps, iteration count and unchanged border band the object
 * is expected to choose. Other cases cover sharpening of a blurred step, flat planes, planes no
 * larger than the band, sigmas with no width, in-place calls, refusal of mismatched sizes, and the
 * kernel that makeKernel leaves and release clears.
 */
#include "enhance/gaussian_deconv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "support/dense_plane.h"

namespace {

using kelvo_test::Dense;
using kelvo_test::denseToImage;
using kelvo_test::imageToDense;

// Normalised taps x taps Gaussian in double.
std::vector<double> gaussKernel(double sigma, int taps) {
    // The centre index; for taps 7, c is 3, so the offsets run from -3 to 3.
    const int c = taps / 2;
    std::vector<double> g(static_cast<std::size_t>(taps)), k(static_cast<std::size_t>(taps * taps));
    // These are the unnormalised 1-D weights; the 2-D kernel below is their outer product, so it
    // is separable by construction.
    for (int i = 0; i < taps; ++i) g[i] = std::exp(-(i - c) * (i - c) / (2.0 * sigma * sigma));
    double sum = 0.0;
    for (int j = 0; j < taps; ++j)
        for (int i = 0; i < taps; ++i) sum += k[j * taps + i] = g[j] * g[i];
    // Dividing by the sum of the outer product makes the weights add up to 1, so a flat plane
    // keeps its level under convolution.
    for (double& v : k) v /= sum;
    return k;
}

// out = k * in (2-D convolution, edges repeated); mirrored: k' * in.
std::vector<double> convolve(const std::vector<double>& in, int w, int h, const std::vector<double>& k, int taps,
                             bool mirrored) {
    const int c = taps / 2;
    std::vector<double> out(in.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double s = 0.0;
            for (int j = 0; j < taps; ++j)
                for (int i = 0; i < taps; ++i) {
                    // When mirrored is false, tap i reads x+c-i (true convolution). When true, it
                    // reads x-c+i (the flipped kernel k'). Clamping repeats edge samples: at x 0
                    // with c 3, mirrored tap 0 reads -3, which clamps to 0.
                    const int sx = std::clamp(mirrored ? x - c + i : x + c - i, 0, w - 1);
                    const int sy = std::clamp(mirrored ? y - c + j : y + c - j, 0, h - 1);
                    s += k[j * taps + i] * in[static_cast<std::size_t>(sy) * w + sx];
                }
            out[static_cast<std::size_t>(y) * w + x] = s;
        }
    return out;
}

// Plain Richardson-Lucy: f = g, then f *= h' * (g / max(h * f, threshold)).
std::vector<double> richardsonLucy(const Dense& src, int w, int h, double sigma, int taps, int iterations) {
    const std::vector<double> k = gaussKernel(sigma, taps);
    const std::vector<double> g(src.begin(), src.end());
    // The estimate starts from the observed image itself.
    std::vector<double> f = g;
    for (int it = 0; it < iterations; ++it) {
        std::vector<double> r = convolve(f, w, h, k, taps, false);
        // The floor of 1e-4 keeps the ratio finite where the reblurred estimate is zero or tiny.
        for (std::size_t i = 0; i < r.size(); ++i) r[i] = g[i] / std::max(r[i], 1e-4);
        const std::vector<double> corr = convolve(r, w, h, k, taps, true);
        // A multiplicative update, so samples that start positive stay positive as long as the
        // ratios stay positive.
        for (std::size_t i = 0; i < f.size(); ++i) f[i] *= corr[i];
    }
    return f;
}

// A textured plane blurred by a Gaussian of sigma 1: what the deconvolution undoes.
Dense blurredTexture(int w, int h, unsigned seed) {
    // A fixed seed makes the texture, and so every expected value, reproducible.
    std::mt19937 rng(seed);
    // Values between 0.1 and 0.9 keep the texture well above the 1e-4 floor used in
    // richardsonLucy.
    std::uniform_real_distribution<double> u(0.1, 0.9);
    std::vector<double> t(static_cast<std::size_t>(w) * h);
    for (double& v : t) v = u(rng);
    // 7 taps reach three sigmas on each side of the centre for sigma 1.
    const std::vector<double> b = convolve(t, w, h, gaussKernel(1.0, 7), 7, false);
    return Dense(b.begin(), b.end());
}

// The taps and iterations deconvolve is expected to choose for sigma, and border, the width of the
// edge band it copies unchanged.
struct SigmaCase {
    float sigma;
    int taps, iterations, border;
};

// The table of kernel sizes, iteration counts and borders, with the callers'
// smallest sigma and the thresholds themselves. The kernel thresholds are double
// constants: the float 0.6f lies above 0.6, while 0.9f and 1.4f lie below 0.9 and
// 1.4; the border thresholds are floats, so 0.65f, 1.0f and 1.5f reach them.
const SigmaCase kSigmas[] = {
    {0.21f, 3, 5, 4},  {0.59f, 3, 5, 4},  {0.6f, 5, 10, 4},  {0.65f, 5, 10, 5}, {0.7f, 5, 10, 5},
    {0.9f, 5, 10, 5},  {0.91f, 7, 15, 5}, {1.0f, 7, 15, 6},  {1.4f, 7, 15, 6},  {1.41f, 9, 20, 6},
    {1.5f, 9, 20, 8},
};

TEST(GaussDeconv, MatchesPlainRichardsonLucyAndKeepsExactlyItsBorder) {
    // Odd sizes, so the band and the ring are not placed symmetrically by accident.
    const int w = 27, h = 23;
    const Dense src = blurredTexture(w, h, 3);
    for (const SigmaCase& c : kSigmas) {
        SCOPED_TRACE(::testing::Message() << "sigma " << c.sigma);
        auto in = denseToImage(src, w, h);
        GIMG<float> out(w, h);
        CGaussDeconv d;
        ASSERT_EQ(d.deconvolve(in.get(), &out, c.sigma), 0);
        EXPECT_EQ(d.iterations, c.iterations);
        // After a successful call only iterations is kept; the kernel, the taps and the working
        // state are released.
        EXPECT_EQ(d.taps, 0);
        EXPECT_EQ(d.kernel, nullptr);
        EXPECT_EQ(d.state, nullptr);

        const Dense got = imageToDense(out);
        const std::vector<double> want = richardsonLucy(src, w, h, c.sigma, c.taps, c.iterations);
        int changedInside = 0, ringSamples = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * w + x;
                // The distance to the nearest side; for example, x 2 in a width of 27 gives 2
                // unless y lies closer to an edge.
                const int edge = std::min({x, y, w - 1 - x, h - 1 - y});
                if (edge < c.border) {
                    // Inside the band the source must come back bit for bit, not just nearly.
                    ASSERT_EQ(got[i], src[i]) << x << "," << y;
                } else {
                    // A tolerance of 1e-5 allows for the object working in float while the
                    // reference uses double.
                    ASSERT_NEAR(got[i], want[i], 1e-5) << x << "," << y;
                    // The ring at distance exactly border checks that the band is no wider than
                    // the table says.
                    if (edge == c.border) {
                        ++ringSamples;
                        changedInside += got[i] != src[i];
                    }
                }
            }
        // The band is not wider than the table says: the first ring inside it is deconvolved.
        EXPECT_GT(changedInside, ringSamples * 3 / 4);
    }
}

TEST(GaussDeconv, SharpensABlurredStepEdge) {
    const int w = 48, h = 20, edgeX = 24;
    std::vector<double> step(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) step[static_cast<std::size_t>(y) * w + x] = x < edgeX ? 0.2 : 0.8;
    for (float sigma : {0.7f, 1.0f, 1.5f}) {
        SCOPED_TRACE(::testing::Message() << "sigma " << sigma);
        // The blur always uses 9 taps, whatever sigma is being deconvolved.
        const std::vector<double> b = convolve(step, w, h, gaussKernel(sigma, 9), 9, false);
        const Dense blurred(b.begin(), b.end());
        auto in = denseToImage(blurred, w, h);
        GIMG<float> out(w, h);
        CGaussDeconv d;
        ASSERT_EQ(d.deconvolve(in.get(), &out, sigma), 0);
        const Dense got = imageToDense(out);
        const int y = h / 2;
        const auto row = [w, y](const Dense& p, int x) { return p[static_cast<std::size_t>(y) * w + x]; };
        // Steeper across the edge, and closer to the true step (in squared error; a
        // few iterations of Richardson-Lucy leave some ringing) away from the border.
        EXPECT_GT(row(got, edgeX) - row(got, edgeX - 1), 1.3f * (row(blurred, edgeX) - row(blurred, edgeX - 1)));
        double errBlurred = 0.0, errOut = 0.0;
        // Skipping 8 columns on each side keeps the error sum clear of the widest border in the
        // table (8, for sigma 1.5).
        for (int x = 8; x < w - 8; ++x) {
            const double truth = step[static_cast<std::size_t>(y) * w + x];
            errBlurred += (row(blurred, x) - truth) * (row(blurred, x) - truth);
            errOut += (row(got, x) - truth) * (row(got, x) - truth);
        }
        // The squared error must fall below 70 percent of that of the blurred input.
        EXPECT_LT(errOut, 0.7 * errBlurred);
    }
}

TEST(GaussDeconv, ConstantPlaneStaysConstant) {
    const Dense flat(static_cast<std::size_t>(40 * 36), 0.5f);
    for (float sigma : {0.3f, 0.8f, 1.2f, 2.5f}) {
        auto in = denseToImage(flat, 40, 36);
        GIMG<float> out(40, 36);
        CGaussDeconv d;
        ASSERT_EQ(d.deconvolve(in.get(), &out, sigma), 0);
        // Because the kernel is normalised, each iteration's ratio is 1 on a flat plane, so the
        // output stays at 0.5 within 1e-5.
        for (float v : imageToDense(out)) ASSERT_NEAR(v, 0.5f, 1e-5f) << sigma;
    }
}

TEST(GaussDeconv, PlanesWithinTheBorderComeBackUnchanged) {
    struct Case {
        int w, h;
        float sigma;
    };
    // 8 x 8 with border 8 is covered exactly; the others are smaller than the band.
    for (const Case& c : {Case{8, 8, 1.5f}, Case{5, 3, 1.5f}, Case{3, 3, 0.3f}, Case{1, 1, 0.9f}, Case{30, 4, 0.7f}}) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " sigma " << c.sigma);
        const Dense src = blurredTexture(c.w, c.h, 7);
        auto in = denseToImage(src, c.w, c.h);
        GIMG<float> out(c.w, c.h);
        CGaussDeconv d;
        ASSERT_EQ(d.deconvolve(in.get(), &out, c.sigma), 0);
        EXPECT_EQ(imageToDense(out), src);
        // The guard checks on both images must still pass after a plane that lies wholly inside
        // the band.
        EXPECT_TRUE(out.guardIntact());
        EXPECT_TRUE(in->guardIntact());
    }
}

TEST(GaussDeconv, SigmaWithoutAWidthLeavesThePlaneAsItWas) {
    const Dense src = blurredTexture(20, 18, 5);
    // Zero, negative zero, a tiny positive value and NaN must all be treated as having no width:
    // the output equals the source exactly.
    for (float sigma : {0.0f, -0.0f, 1e-30f, std::numeric_limits<float>::quiet_NaN()}) {
        auto in = denseToImage(src, 20, 18);
        GIMG<float> out(20, 18);
        CGaussDeconv d;
        ASSERT_EQ(d.deconvolve(in.get(), &out, sigma), 0);
        EXPECT_EQ(imageToDense(out), src) << sigma;
    }
}

TEST(GaussDeconv, InPlaceEqualsSeparateImagesWithTheSourceBorder) {
    const int w = 26, h = 21;
    const Dense src = blurredTexture(w, h, 9);
    auto a = denseToImage(src, w, h);
    GIMG<float> b(w, h);
    CGaussDeconv d;
    ASSERT_EQ(d.deconvolve(a.get(), &b, 0.8f), 0);
    // The second call uses the same image as input and output; its result must match the call with
    // separate images.
    ASSERT_EQ(d.deconvolve(a.get(), a.get(), 0.8f), 0);
    EXPECT_EQ(imageToDense(*a), imageToDense(b));
    // Pixel (0,0) lies in the border band, so it keeps the source value even in place.
    EXPECT_EQ(*a->pixel(0, 0), src[0]);
}

TEST(GaussDeconv, RefusesImagesOfDifferentSizesWritingNothing) {
    const Dense src = blurredTexture(16, 16, 1);
    auto in = denseToImage(src, 16, 16);
    GIMG<float> narrow(15, 16), low(16, 15);
    fillImage(7.0f, &narrow);
    fillImage(7.0f, &low);
    CGaussDeconv d;
    // Return code 2 marks a refused call: width mismatch, height mismatch, or a null image on
    // either side.
    EXPECT_EQ(d.deconvolve(in.get(), &narrow, 1.0f), 2);
    EXPECT_EQ(d.deconvolve(in.get(), &low, 1.0f), 2);
    EXPECT_EQ(d.deconvolve(in.get(), nullptr, 1.0f), 2);
    EXPECT_EQ(d.deconvolve(nullptr, &low, 1.0f), 2);
    // A refused call writes nothing, so the destinations keep their 7.0 fill.
    for (float v : imageToDense(narrow)) ASSERT_EQ(v, 7.0f);
    for (float v : imageToDense(low)) ASSERT_EQ(v, 7.0f);
    EXPECT_EQ(d.iterations, 20);  // untouched by a refused call
}

TEST(GaussDeconv, MakeKernelLeavesANormalisedSeparableGaussian) {
    CGaussDeconv d;
    EXPECT_EQ(d.release(), 0);  // on an empty object
    for (const SigmaCase& c : kSigmas) {
        d.makeKernel(c.sigma);  // a kernel left by the previous round is replaced
        ASSERT_NE(d.kernel, nullptr);
        ASSERT_EQ(d.taps, c.taps) << c.sigma;
        EXPECT_EQ(d.iterations, c.iterations);
        const std::vector<double> want = gaussKernel(c.sigma, c.taps);
        double sum = 0.0;
        for (int i = 0; i < c.taps * c.taps; ++i) {
            // Each tap must match the normalised reference within 1e-6.
            EXPECT_NEAR(d.kernel[i], want[static_cast<std::size_t>(i)], 1e-6) << c.sigma << " " << i;
            sum += d.kernel[i];
        }
        EXPECT_NEAR(sum, 1.0, 1e-6);
    }
    EXPECT_EQ(d.release(), 0);
    EXPECT_EQ(d.kernel, nullptr);
    EXPECT_EQ(d.taps, 0);
    d.makeKernel(0.0f);  // the unit impulse
    // Even sigma 0 yields 3 taps; index 4 is the centre of the 3 x 3 kernel.
    ASSERT_EQ(d.taps, 3);
    EXPECT_EQ(d.kernel[4], 1.0f);
    // The three sampled neighbours must add up to zero, so all the weight sits at the centre.
    EXPECT_EQ(d.kernel[0] + d.kernel[1] + d.kernel[3], 0.0f);
}  // the destructor releases the kernel

}  // namespace
