/*
 * Checks CEstNoise against plain references that rebuild its estimate from the same kit calls.
 * levelsOf turns a float plane into 16-bit levels. crossMedian takes a plus-shaped median over the
 * interior. referenceEstimate bins the median-filtered residual magnitudes inside a band of median
 * levels and reads the bin where the running count first passes the quantile. referenceAlt takes
 * the smallest mean difference of shifted residuals over 16 x 16 windows. Results must match bit
 * for bit on every code path, and bitsOf snapshots show that each call leaves its input plane
 * unchanged.
 */
#include "enhance/noise_estimator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "support/code_path.h"
#include "kit/kit.h"

namespace {

using kelvo_test::forEachCodePath;

// ---- planes -------------------------------------------------------------------------------

std::unique_ptr<GIMG<float>> flatPlane(int w, int h, float v) {
    // Single channel: every sample of channel 0 is set to v.
    auto p = std::make_unique<GIMG<float>>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p->pixel(x, y)[0] = v;
    return p;
}

// A smooth ramp with seeded Gaussian noise, plus samples that test the 16-bit
// conversion: exact ties of v x 32767, values below 0 and above 1, and a NaN.
std::unique_ptr<GIMG<float>> noisyPlane(int w, int h, float sigma, unsigned seed) {
    auto p = std::make_unique<GIMG<float>>(w, h);
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, sigma);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p->pixel(x, y)[0] = 0.15f + 0.6f * static_cast<float>(x + y) / static_cast<float>(w + h) + noise(rng);
    // Coordinates outside the plane are skipped, so small planes such as 4 x 4 simply lack some of
    // the special samples.
    auto set = [&](int x, int y, float v) {
        if (x < w && y < h) p->pixel(x, y)[0] = v;
    };
    set(1, 1, 100.5f / 32767.0f);  // near a tie after scaling
    set(3, 2, -0.2f);
    set(5, 7, 1.7f);
    set(w - 1, h - 1, std::numeric_limits<float>::quiet_NaN());
    return p;
}

// Raw bit patterns, not floats, so a NaN sample compares equal to itself and an unchanged plane
// compares equal.
std::vector<std::uint32_t> bitsOf(const GIMG<float>& p) {
    std::vector<std::uint32_t> b;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            std::uint32_t u;
            std::memcpy(&u, p.pixel(x, y), 4);
            b.push_back(u);
        }
    return b;
}

// ---- plain reference of the estimate, written from the description --------------------------

struct Settings {
    // The four fields copy CEstNoise's settings of the same names one to one.
    int medianMask;
    float quantile;
    float darkFraction;
    float brightFactor;
};

struct RefResult {
    // Expected values of CEstNoise's sigma, minLevel and meanLevel after estimateOne.
    float sigma, minLevel, meanLevel;
};

using Levels = std::vector<int>;  // w x h, row-major

// The levels as the in-place way makes them: the plane times 32767, then converted.
Levels levelsOf(const GIMG<float>& plane) {
    const int w = plane.width, h = plane.height;
    GIMG<float> scaled(w, h);
    GIMG<short> s16(w, h);
    // The copy keeps the caller's plane unscaled. Using the kit's own multiply and
    // nearest-rounding conversion makes the levels match the estimator's bit for bit, including
    // its handling of out-of-range and NaN samples.
    kitCopy_32f_C1(plane.data, plane.step, scaled.data, scaled.step, ImSize{w, h});
    kitMulC_32f_C1I(32767.0f, scaled.data, scaled.step, ImSize{w, h});
    kitConvert_32f16s_C1(scaled.data, scaled.step, s16.data, s16.step, ImSize{w, h}, kitRndNear);
    Levels l;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) l.push_back(s16.pixel(x, y)[0]);
    return l;
}

// Interior = cross median of src (5 or 9 points), the frame keeps `frame`.
Levels crossMedian(const Levels& src, const Levels& frame, int w, int h, int arms) {
    // out starts as frame, so the two-sample border keeps the frame's values. A plane under 5
    // samples wide or high has no interior and returns frame unchanged.
    Levels out = frame;
    for (int y = 2; y < h - 2; ++y)
        for (int x = 2; x < w - 2; ++x) {
            int v[9];
            int n = 0;
            v[n++] = src[static_cast<std::size_t>(y * w + x)];
            // arms 1 gathers 5 points and arms 2 gathers 9. n is always odd, so v[n / 2] is the
            // true median, for example v[2] of 5.
            for (int d = 1; d <= arms; ++d) {
                v[n++] = src[static_cast<std::size_t>(y * w + x - d)];
                v[n++] = src[static_cast<std::size_t>(y * w + x + d)];
                v[n++] = src[static_cast<std::size_t>((y - d) * w + x)];
                v[n++] = src[static_cast<std::size_t>((y + d) * w + x)];
            }
            for (int i = 1; i < n; ++i)  // insertion sort
                for (int j = i; j > 0 && v[j - 1] > v[j]; --j) std::swap(v[j - 1], v[j]);
            out[static_cast<std::size_t>(y * w + x)] = v[n / 2];
        }
    return out;
}

double meanOf(const Levels& v) {
    double s = 0;
    for (int x : v) s += x;
    return s / static_cast<double>(v.size());
}

// Clamps to the 16-bit range, as saturating 16-bit arithmetic would.
int sat16(std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, -32768, 32767)); }

RefResult referenceEstimate(const GIMG<float>& plane, const Settings& st) {
    const int w = plane.width, h = plane.height;
    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    const Levels s = levelsOf(plane);
    const int mn = *std::min_element(s.begin(), s.end());
    // Mask 3 selects the 5-point cross; any other mask selects the 9-point one. The estimator's
    // handling of unknown masks is tested separately.
    const Levels med = crossMedian(s, s, w, h, st.medianMask == 3 ? 1 : 2);
    // The mean covers the whole median plane, frame included, and the frame holds raw levels.
    const float meanLevel = static_cast<float>(meanOf(med) / 32767.0);
    Levels res(n);
    // The min is needed because abs(-32768) is 32768, one above the 16-bit maximum.
    for (std::size_t i = 0; i < n; ++i) res[i] = std::min(std::abs(sat16(med[i] - s[i])), 32767);
    // The frame of t takes the raw levels s, not residuals. On a flat plane at 0.1, the border
    // therefore holds 3277 while the interior holds 0.
    Levels t = crossMedian(res, s, w, h, 2);
    const double range = std::min(2.0 * meanOf(t), 32767.0);
    // Bin width. Flat 100 x 100 at 0.1: 784 frame samples of 3277 give a mean of about 256.9,
    // range 513.8, and 513.8 / 110 truncates to v = 4.
    const int v = std::max(static_cast<int>(range / 110.0), 1);
    const double ms = static_cast<double>(meanLevel) * 32767.0;
    // The dark limit lies darkFraction of the way from the smallest level up to the mean, and the
    // bright limit is brightFactor times the mean. Both are truncated toward zero.
    const int t1 = static_cast<int>(std::trunc(mn + (ms - mn) * static_cast<double>(st.darkFraction)));
    const int t2 = static_cast<int>(std::trunc(static_cast<double>(st.brightFactor) * ms));
    // Residuals r = t kept where t1 <= median <= t2; counts of r / v (0..108),
    // everything from 108 v up in the last counted bin.
    std::vector<std::int64_t> bins(110, 0);
    std::int64_t total = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (med[i] < t1 || med[i] > t2) continue;
        if (t[i] < 0 || t[i] >= 32766) continue;  // t + 1 below 1 or at 32767: not counted
        // Bins 1..109 are used and bin 0 stays empty. With v = 4, t = 0 lands in bin 1, and t =
        // 3277 gives 820, capped to 109.
        const int k = std::min(t[i] / v + 1, 109);
        ++bins[static_cast<std::size_t>(k)];
        ++total;
    }
    // With nothing counted, the smallest bin is chosen. Otherwise the default is 110, which stands
    // when run never exceeds total times quantile, as happens with quantile 1.
    int chosen = total == 0 ? 1 : 110;
    std::int64_t run = 0;
    for (int k = 1; k < 110 && total > 0; ++k) {
        run += bins[static_cast<std::size_t>(k)];
        if (static_cast<double>(run) > static_cast<double>(total) * static_cast<double>(st.quantile)) {
            chosen = k;
            break;
        }
    }
    // Lower edge of the chosen bin in levels. The uncapped bin 110 takes 32766.
    const double low = chosen == 110 ? 32766.0 : static_cast<double>(v) * (chosen - 1);
    // Bin centre in plane units times 1.54. Bin 1 with v = 4 gives 2 / 32767 x 1.54, about 9.4e-5.
    return {static_cast<float>((low + 0.5 * v) / 32767.0 * 1.54), static_cast<float>(mn / 32767.0), meanLevel};
}

float referenceAlt(const GIMG<float>& plane) {
    const int w = plane.width, h = plane.height;
    const Levels s = levelsOf(plane);
    const Levels med = crossMedian(s, s, w, h, 2);
    const double m = meanOf(med);
    // Level band around the mean median level m: the low limit is 0.2 m, raised to at least 327.67
    // but never above m; the high limit is 1.5 m, capped at 29490.3.
    const double lo = std::min(std::max(0.2 * m, 327.67), m), hi = std::min(1.5 * m, 29490.3);
    auto res = [&](int x, int y) { return sat16(med[static_cast<std::size_t>(y * w + x)] - s[static_cast<std::size_t>(y * w + x)]); };
    double best = 1e30;
    // Window corners run from (4, 4) in steps of 2. Under 37 samples in either dimension there is
    // no corner, so best stays 1e30.
    for (int y = 4; w >= 37 && h >= 37 && y < h - 32; y += 2)
        for (int x = 4; x < w - 32; x += 2) {
            const int level = med[static_cast<std::size_t>(y * w + x)];
            if (level < lo || level > hi) continue;
            std::int64_t sum = 0;
            for (int j = 0; j < 16; ++j)
                for (int i = 0; i < 16; ++i)
                    sum += std::min(std::abs(sat16(res(x + 2 + i, y + 2 + j) - res(x + i, y + j))), 32767);
            best = std::min(best, static_cast<double>(sum) / 256.0);
        }
    // 1e-5 is the result when no window qualified.
    return best < 1e20 ? static_cast<float>(best * 1.09 / 32767.0) : 1e-5f;
}

// ---- tests ------------------------------------------------------------------------------------

TEST(NoiseEstimator, DefaultSettings) {
    CEstNoise e;
    EXPECT_EQ(e.medianMask, 5);
    EXPECT_EQ(e.quantile, 0.5f);
    EXPECT_EQ(e.darkFraction, 0.1f);
    EXPECT_EQ(e.brightFactor, 1.0f);
    EXPECT_EQ(e.sampleImage, nullptr);
}

// Noise-free plane at 0.1 (level 3277): interior residuals 0 in the first bin, the
// frame's levels (3277 + 1) in bin 109; V = 4, so the estimate is 2 x 1.54 / 32767.
TEST(NoiseEstimator, NoiseFreePlaneReadsTheFirstBin) {
    // The expected numbers for this plane are traced through referenceEstimate at its bin-width
    // and result lines.
    auto p = flatPlane(100, 100, 0.1f);
    const auto before = bitsOf(*p);
    CEstNoise e;
    const float s = e.estimateOne(p.get());
    EXPECT_EQ(s, static_cast<float>(2.0 / 32767.0 * 1.54));
    EXPECT_NEAR(s, 9.4e-5, 1e-6);
    EXPECT_EQ(e.sigma, s);
    EXPECT_EQ(e.minLevel, static_cast<float>(3277 / 32767.0));
    EXPECT_EQ(e.meanLevel, static_cast<float>(3277 / 32767.0));
    EXPECT_EQ(bitsOf(*p), before);  // the plane is only read
}

// Noise-free plane at 0.5 (level 16384): the bright limit (16383) excludes every
// sample. Nothing is counted, which reports the smallest estimate (first bin,
// V = 23), not the largest.
TEST(NoiseEstimator, EmptyLevelBandReportsTheSmallestEstimate) {
    auto p = flatPlane(100, 100, 0.5f);
    CEstNoise e;
    const float s = e.estimateOne(p.get());
    EXPECT_EQ(e.meanLevel, 0.50001526f);
    EXPECT_EQ(s, static_cast<float>(0.5 * 23 / 32767.0 * 1.54));
    EXPECT_LT(s, 1e-3f);
}

TEST(NoiseEstimator, UnknownMedianMaskReturnsMinusOneAfterPreparing) {
    auto p = noisyPlane(20, 12, 0.01f, 1);
    const auto before = bitsOf(*p);
    CEstNoise e;
    e.medianMask = 4;
    e.meanLevel = 7.0f;
    e.sigma = 8.0f;
    // The -1 comes after the work images are prepared but before sigma or meanLevel are written.
    EXPECT_EQ(e.estimateOne(p.get()), -1.0f);
    EXPECT_EQ(e.meanLevel, 7.0f);
    EXPECT_EQ(e.sigma, 8.0f);
    ASSERT_NE(e.sampleImage, nullptr);
    EXPECT_EQ(e.sampleImage->width, 20);
    EXPECT_EQ(e.medianImage->height, 12);
    EXPECT_EQ(bitsOf(*p), before);
}

// The estimate against the plain reference, for both masks and a spread of
// settings (quantile 1 never passes the target and reads the last bin; a dark
// fraction of 1 or a low bright factor empties the band), on both code paths.
TEST(NoiseEstimator, MatchesPlainReference) {
    const Settings table[] = {
        {5, 0.5f, 0.1f, 1.0f}, {3, 0.5f, 0.1f, 1.0f}, {5, 0.2f, 0.3f, 1.4f}, {3, 0.9f, 0.0f, 2.0f},
        {5, 1.0f, 0.1f, 1.0f}, {5, 0.5f, 1.0f, 1.0f}, {5, 0.5f, 0.1f, 0.2f},
    };
    struct Size {
        int w, h;
    };
    // The sizes cover a plane with a large interior, one with a 2 x 5 interior, a 4 x 4 plane with
    // no interior, and a 130 x 7 strip.
    for (const Size sz : {Size{41, 29}, Size{6, 9}, Size{4, 4}, Size{130, 7}}) {
        for (float sigma : {0.003f, 0.03f}) {
            auto p = noisyPlane(sz.w, sz.h, sigma, static_cast<unsigned>(sz.w * 7 + sz.h));
            const auto before = bitsOf(*p);
            for (const Settings& st : table) {
                SCOPED_TRACE(::testing::Message() << sz.w << "x" << sz.h << " sigma " << sigma << " mask "
                                                  << st.medianMask << " q " << st.quantile << " dark "
                                                  << st.darkFraction << " bright " << st.brightFactor);
                const RefResult ref = referenceEstimate(*p, st);
                // Each code path must reproduce the single reference result exactly.
                forEachCodePath([&] {
                    CEstNoise e;
                    e.medianMask = st.medianMask;
                    e.quantile = st.quantile;
                    e.darkFraction = st.darkFraction;
                    e.brightFactor = st.brightFactor;
                    EXPECT_EQ(e.estimateOne(p.get()), ref.sigma);
                    EXPECT_EQ(e.minLevel, ref.minLevel);
                    EXPECT_EQ(e.meanLevel, ref.meanLevel);
                });
            }
            EXPECT_EQ(bitsOf(*p), before);
        }
    }
}

// A plane of over a megabyte of 16-bit samples takes the kit's split across
// threads; the result must not change.
TEST(NoiseEstimator, LargePlaneMatchesReference) {
    // 550000 samples of 2 bytes each make 1.1e6 bytes.
    auto p = noisyPlane(1100, 500, 0.02f, 5);
    const RefResult ref = referenceEstimate(*p, Settings{5, 0.5f, 0.1f, 1.0f});
    CEstNoise e;
    EXPECT_EQ(e.estimateOne(p.get()), ref.sigma);
    EXPECT_EQ(e.meanLevel, ref.meanLevel);
}

TEST(NoiseEstimator, EstimateGrowsWithTheNoise) {
    // One estimator serves every sigma. All planes are 200 x 150, so its work images are reused
    // across calls.
    CEstNoise e;
    float last = 0.0f;
    for (float sigma : {0.004f, 0.008f, 0.016f, 0.032f}) {
        auto p = noisyPlane(200, 150, sigma, 9);
        const float s = e.estimateOne(p.get());
        EXPECT_GT(s, last) << sigma;
        // Calibrated to the standard deviation of the noise.
        EXPECT_NEAR(s / sigma, 1.0f, 0.25f) << sigma;
        last = s;
    }
}

// prepare keeps the three work images for an unchanged size and replaces all three for a new one.
TEST(NoiseEstimator, WorkImagesKeptForTheSameSizeAndReplacedForAnother) {
    CEstNoise e;
    e.prepare(30, 20);
    GIMG<short>* first = e.sampleImage;
    ASSERT_NE(first, nullptr);
    e.prepare(30, 20);
    EXPECT_EQ(e.sampleImage, first);
    e.prepare(31, 20);
    ASSERT_NE(e.residualImage, nullptr);
    EXPECT_EQ(e.residualImage->width, 31);
    EXPECT_EQ(e.medianImage->width, 31);
    EXPECT_EQ(e.sampleImage->width, 31);
    e.releaseImages();
    EXPECT_EQ(e.sampleImage, nullptr);
    EXPECT_EQ(e.residualImage, nullptr);
    EXPECT_EQ(e.medianImage, nullptr);
    e.releaseImages();  // a second release does nothing
}

TEST(NoiseEstimator, BrokenWorkImageGuardIsReportedOnRelease) {
    CEstNoise e;
    e.prepare(8, 4);
    // Row 4 lies one past the last row of this 4-row image. releaseImages throws int 103 yet still
    // clears all three pointers.
    e.residualImage->pixel(7, 4)[0] = 0;  // last guard element
    EXPECT_THROW(
        {
            try {
                e.releaseImages();
            } catch (int code) {
                EXPECT_EQ(code, 103);
                throw;
            }
        },
        int);
    EXPECT_EQ(e.sampleImage, nullptr);
    EXPECT_EQ(e.residualImage, nullptr);
    EXPECT_EQ(e.medianImage, nullptr);
}

TEST(NoiseEstimator, ShapeFactorWorkedValues) {
    struct Case {
        float r;
        float c;
    };
    // 0.9 and above gives 0; 0.25626 and below gives 1.5. Between breakpoints the value is linear:
    // 0.6 lies between 0.61749 (0.7) and 0.53407 (0.8), giving 0.7 + 0.1 x 0.01749 / 0.08342,
    // about 0.721.
    const Case cases[] = {
        {0.9f, 0.0f},
        {0.88206f, 0.4f},
        {0.25f, 1.5f},
        {0.25626f, 1.5f},
        {0.6f, 0.7f + 0.1f * (0.61749f - 0.6f) / (0.61749f - 0.53407f)},
        {0.72558f, 0.6f},
        {0.28241f, 1.4f},
        {0.3f, 1.3f + 0.1f * (0.31717f - 0.3f) / (0.31717f - 0.28241f)},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(CEstNoise::shapeFactor(c.r), c.c) << c.r;
    EXPECT_NEAR(CEstNoise::shapeFactor(0.6f), 0.721, 5e-4);
    // Every breakpoint gives the value it pairs with, and the factor never falls
    // as the ratio falls.
    for (int k = 0; k < CEstNoise::kShapeBreakpoints; ++k)
        EXPECT_FLOAT_EQ(CEstNoise::shapeFactor(CEstNoise::shapeBreakpoints[k]), CEstNoise::shapeValues[k + 1]) << k;
    float last = 0.0f;
    for (float r = 0.95f; r > 0.2f; r -= 0.001f) {
        const float c = CEstNoise::shapeFactor(r);
        EXPECT_GE(c, last) << r;
        last = c;
    }
}

TEST(NoiseEstimator, EstimateGivesFiveByFiveLevelAndShapeFactor) {
    // Noise smoothed over 2 x 2 samples: spatially correlated, which lowers the
    // ratio of the 3 x 3 to the 5 x 5 estimate into the interpolated range.
    auto p = noisyPlane(61, 51, 0.03f, 3);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 60; ++x) {
            float* s = p->pixel(x, y);
            // The right and lower neighbours are read before they are overwritten, so each average
            // uses unsmoothed values. The loop limits keep (x + 1, y + 1) inside the 61 x 51
            // plane.
            s[0] = 0.25f * (s[0] + s[1] + p->pixel(x, y + 1)[0] + p->pixel(x + 1, y + 1)[0]);
        }
    CEstNoise ref;
    ref.medianMask = 3;
    const float e3 = ref.estimateOne(p.get());
    ref.medianMask = 5;
    const float e5 = ref.estimateOne(p.get());
    ASSERT_NE(e3, e5);

    CEstNoise e;
    e.medianMask = 3;
    float out[2] = {-1.0f, -1.0f};
    // estimate returns 1 and writes the 5-mask estimate and the shape factor of e3 / (e5 + 1e-8).
    // It leaves medianMask at 5 and sigma at e5, even though mask 3 was set.
    EXPECT_EQ(e.estimate(p.get(), out), 1);
    EXPECT_EQ(out[0], e5);
    EXPECT_EQ(out[1], CEstNoise::shapeFactor(static_cast<float>(e3 / (e5 + 1e-8))));
    EXPECT_GT(out[1], 0.4f) << e3 / e5;
    EXPECT_LT(out[1], 1.5f) << e3 / e5;
    EXPECT_EQ(e.medianMask, 5);
    EXPECT_EQ(e.sigma, e5);
}

TEST(NoiseEstimator, AltMatchesPlainReference) {
    for (const float sigma : {0.0f, 0.01f, 0.05f}) {
        auto p = noisyPlane(53, 41, sigma, 4);
        const auto before = bitsOf(*p);
        const float ref = referenceAlt(*p);
        CEstNoise e;
        EXPECT_EQ(e.estimateOneAlt(p.get()), ref) << sigma;
        EXPECT_EQ(e.sigma, ref);
        // meanLevel is the mean of the 9-point median levels whatever the alt estimate finds.
        EXPECT_EQ(e.meanLevel, static_cast<float>(meanOf(crossMedian(levelsOf(*p), levelsOf(*p), 53, 41, 2)) / 32767.0));
        EXPECT_EQ(bitsOf(*p), before);
    }
    // A flat plane: every window differs by nothing.
    auto flat = flatPlane(40, 40, 0.3f);
    CEstNoise e;
    // At 40 x 40 windows exist, and the flat level equals its own mean, which lies inside the
    // band.
    EXPECT_EQ(e.estimateOneAlt(flat.get()), 0.0f);
}

TEST(NoiseEstimator, AltWithoutAQualifyingWindow) {
    struct Size {
        int w, h;
    };
    // A 36-sample side leaves no window corner, and 0 x 0 has none either, so each falls back to
    // 1e-5.
    for (const Size sz : {Size{36, 100}, Size{100, 36}, Size{0, 0}}) {
        auto p = sz.w == 0 ? std::make_unique<GIMG<float>>(0, 0) : noisyPlane(sz.w, sz.h, 0.02f, 2);
        CEstNoise e;
        EXPECT_EQ(e.estimateOneAlt(p.get()), 1e-5f) << sz.w << "x" << sz.h;
    }
}

}  // namespace
