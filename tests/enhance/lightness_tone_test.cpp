#include "enhance/lightness_tone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "enhance/bilateral_filter.h"
#include "enhance/bilateral_local_hist_eq.h"
#include "enhance/tone_test_util.h"

using namespace kelvo_test;

namespace {

constexpr int kW = 64;
constexpr int kH = 48;

// Base and detail of `in` as the object's splitBaseDetail makes them.
void split(CLightnessTone& tone, const Dense& in, int w, int h, Dense& base, Dense& detail) {
    auto p = denseToImage(in, w, h);
    GIMG<float> d(w, h);
    tone.splitBaseDetail(p.get(), &d);
    base = imageToDense(*p);
    detail = imageToDense(d);
}

// Plain (not local) tone mapping neutral settings: nothing but what a test sets.
CLightnessTone neutralTone() {
    CLightnessTone t;
    t.toneAmount = 0.0f;
    return t;
}

}  // namespace

// ---- tone curve --------------------------------------------------------------------

struct CurveCase {
    float toneAmount;
    float in;
    float expected;
    float tol;
};

TEST(LightnessToneCurve, HandComputedSamples) {
    const CurveCase cases[] = {
        // Constructor value b = 1: e = 3.5 / 4.5; the curve points themselves.
        {1.0f, 0.0f, 0.0f, 1e-7f},
        {1.0f, 0.125125f, 0.198624f, 2e-6f},
        {1.0f, 0.25025f, 0.340538f, 2e-6f},
        {1.0f, 0.5005f, 0.583848f, 2e-6f},
        {1.0f, 0.875875f, 0.902255f, 2e-6f},
        // b = -1: e = 2, so every sample maps to x^2 / 1.001.
        {-1.0f, 0.5005f, 0.25025f, 1e-6f},
        {-1.0f, 1.0f, 1.0f / 1.001f, 1e-6f},
        {-1.0f, 0.3f, 0.09f / 1.001f, 1e-6f},
        // Outside [0, 1.001) samples pass unchanged.
        {-1.0f, 1.001f, 1.001f, 0.0f},
        {-1.0f, 1.5f, 1.5f, 0.0f},
        {-1.0f, -0.2f, -0.2f, 0.0f},
        // |b| <= 0.0001: no curve at all.
        {0.00005f, 0.3f, 0.3f, 0.0f},
        {-0.0001f, 0.3f, 0.3f, 0.0f},
    };
    for (const CurveCase& c : cases) {
        CLightnessTone t;
        t.toneAmount = c.toneAmount;
        const Dense out = runTone(t, Dense{c.in}, 1, 1);
        EXPECT_NEAR(out[0], c.expected, c.tol) << "toneAmount " << c.toneAmount << " sample " << c.in;
    }
}

TEST(LightnessToneCurve, SquareCurveOnEveryGreyLevel) {
    // toneAmount -1 maps (v + 0.49) / 256 to its square / 1.001 for all 256 levels.
    Dense in(256), expected(256);
    for (int v = 0; v < 256; ++v) {
        const double x = (v + 0.49) / 256.0;
        in[v] = static_cast<float>(x);
        expected[v] = static_cast<float>(x * x / 1.001);
    }
    CLightnessTone t;
    t.toneAmount = -1.0f;
    expectNear(runTone(t, in, 16, 16), expected, 1e-6f);
}

TEST(LightnessToneCurve, ExponentsAtOrBelowZeroAreFloored) {
    // toneAmount >= 4.5 gives an exponent <= 0: the curve is built with 0.01
    // instead, so every such setting maps alike and every sample stays finite.
    const Dense in = picture(kW, kH, 0.02f, 3);
    Dense first;
    for (const float b : {4.5f, 5.0f, 100.0f, 1e30f}) {
        CLightnessTone t;
        t.toneAmount = b;
        EXPECT_FLOAT_EQ(t.toneExponent(), 0.01f);
        const Dense out = runTone(t, in, kW, kH);
        for (const float v : out) ASSERT_TRUE(std::isfinite(v)) << "toneAmount " << b;
        if (first.empty()) {
            first = out;
        } else {
            EXPECT_TRUE(sameBits(out, first)) << "toneAmount " << b;
        }
    }
    // The curve 1.001 (x / 1.001)^0.01 lifts everything above its first interval
    // close to 1 (the cubic overshoots a little near its knee).
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] >= 0.13f) {
            ASSERT_NEAR(first[i], 1.0f, 0.05f) << "sample " << in[i];
        }
    }
    CLightnessTone t;
    t.toneAmount = 0.5f;
    EXPECT_FLOAT_EQ(t.toneExponent(), 4.0f / 4.5f);
}

// ---- detail path ---------------------------------------------------------------------

struct DetailSwitchCase {
    const char* name;
    bool force;
    float rangeSampling;
    float gain;
    float exponent;
    bool on;
};

TEST(LightnessToneDetail, PathSwitches) {
    // With the square tone curve, mapping the base (detail path) differs from
    // mapping the whole plane: the result shows whether the path ran.
    const DetailSwitchCase cases[] = {
        {"range at threshold", false, 0.0001f, 2.0f, 2.0f, false},
        {"gain within 1e-5", false, 0.01f, 1.000005f, 1.0f, false},
        {"gain beyond 1e-5", false, 0.01f, 1.00002f, 1.0f, true},
        {"exponent within 1e-4", false, 0.01f, 1.0f, 1.00005f, false},
        {"exponent beyond 1e-4", false, 0.01f, 1.0f, 1.001f, true},
        {"neutral gain and exponent", false, 0.2f, 1.0f, 1.0f, false},
        {"forced", true, 0.0f, 1.0f, 1.0f, true},
    };
    const Dense in = picture(kW, kH, 0.05f, 11);
    CLightnessTone plain = neutralTone();
    plain.toneAmount = -1.0f;
    const Dense curveOnly = runTone(plain, in, kW, kH);
    for (const DetailSwitchCase& c : cases) {
        CLightnessTone t = plain;
        t.forceDetail = c.force;
        t.detailRangeSampling = c.rangeSampling;
        t.detailGain = c.gain;
        t.detailExponent = c.exponent;
        const Dense out = runTone(t, in, kW, kH);
        EXPECT_EQ(!sameBits(out, curveOnly), c.on) << c.name;
    }
}

TEST(LightnessToneDetail, CurveOnBaseLocalContrastOrderAndDetailAddedBack) {
    // Forced: split first, local contrast on the base, curve on it, detail back.
    // Otherwise: local contrast on the plane, then split, curve on the base.
    for (const bool force : {true, false}) {
        CLightnessTone t = neutralTone();
        t.toneAmount = -1.0f;
        t.forceDetail = force;
        t.detailRangeSampling = 0.1f;
        t.detailSpatialSampling = 8;
        t.detailGain = 1.5f;  // switches the path on when not forced
        t.localContrastAmount = 0.7f;
        t.localContrastSampling = 16;
        t.localContrastClip = 0.3f;
        const Dense in = picture(kW, kH, 0.04f, 5);

        auto p = denseToImage(in, kW, kH);
        GIMG<float> d(kW, kH);
        CBilateralLocalHistEq eq;
        ASSERT_EQ(eq.setup(kW, kH, 0.0f, 1.0f, 16, 0.01f, 0.05f, 1.0f - 0.95f, 1.0f, 0.4f, 0), 0);
        if (force) {
            t.splitBaseDetail(p.get(), &d);
            ASSERT_EQ(eq.equalize(p.get(), 0.7f, 0.0f, 0.3f), 0);
        } else {
            ASSERT_EQ(eq.equalize(p.get(), 0.7f, 0.0f, 0.3f), 0);
            t.splitBaseDetail(p.get(), &d);
        }
        const Dense base = imageToDense(*p);
        const Dense detail = imageToDense(d);
        Dense expected(base.size());
        for (std::size_t i = 0; i < base.size(); ++i)
            expected[i] = base[i] * base[i] / 1.001f + 1.5f * detail[i];

        expectNear(runTone(t, in, kW, kH), expected, 2e-6f);
    }
}

TEST(LightnessToneDetail, MagnitudeCurveWithGain) {
    // Exponent 2 (the cubic look-up is exact on a parabola) and gain 1.5:
    // base + 1.5 sign(d) d^2 / M, with M the largest detail magnitude.
    CLightnessTone t = neutralTone();
    t.forceDetail = true;
    t.detailRangeSampling = 0.03f;
    t.detailSpatialSampling = 6;
    t.detailExponent = 2.0f;
    t.detailGain = 1.5f;
    const Dense in = picture(kW, kH, 0.06f, 21);
    Dense base, detail;
    split(t, in, kW, kH, base, detail);
    float m = 0.0f;
    for (const float v : detail) m = std::max(m, std::fabs(v));
    ASSERT_GT(m, 0.01f);
    Dense expected(in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        expected[i] = base[i] + 1.5f * std::copysign(detail[i] * detail[i] / m, detail[i]);
    expectNear(runTone(t, in, kW, kH), expected, 2e-6f);
}

TEST(LightnessToneDetail, ExponentsAtOrBelowZeroStayFinite) {
    const Dense in = picture(kW, kH, 0.06f, 23);
    for (const float e : {0.0f, -2.0f}) {
        CLightnessTone t;
        t.forceDetail = true;
        t.detailRangeSampling = 0.02f;
        t.detailExponent = e;
        t.detailGain = 5.0f;
        for (const float v : runTone(t, in, kW, kH)) ASSERT_TRUE(std::isfinite(v)) << "exponent " << e;
    }
    // A plane without detail adds nothing (M = 1e-12, no 0 / 0).
    CLightnessTone t = neutralTone();
    t.forceDetail = true;
    t.useMedian = false;
    t.detailSpatialSampling = 1;  // filter refused: base = plane, detail = 0
    t.detailExponent = 0.0f;
    const Dense flat(kW * kH, 0.4f);
    EXPECT_TRUE(sameBits(runTone(t, flat, kW, kH), flat));
}

// ---- base / detail split ------------------------------------------------------------------

namespace {

std::int16_t quantise(float v) {
    const float s = std::nearbyint(v * 32767.0f);  // ties to even in the default rounding mode
    return static_cast<std::int16_t>(std::clamp(s, -32768.0f, 32767.0f));
}

// 16-bit quantisation and 5 x 5 cross median with a frame of 2 kept, back to 0..1.
Dense crossMedianBase(const Dense& in, int w, int h) {
    std::vector<std::int16_t> q(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) q[i] = quantise(in[i]);
    std::vector<std::int16_t> m = q;
    for (int y = 2; y < h - 2; ++y)
        for (int x = 2; x < w - 2; ++x) {
            std::int16_t v[9];
            int n = 0;
            v[n++] = q[y * w + x];
            for (int k = 1; k <= 2; ++k) {
                v[n++] = q[y * w + x - k];
                v[n++] = q[y * w + x + k];
                v[n++] = q[(y - k) * w + x];
                v[n++] = q[(y + k) * w + x];
            }
            std::nth_element(v, v + 4, v + 9);
            m[y * w + x] = v[4];
        }
    Dense out(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) out[i] = static_cast<float>(m[i]) * 3.0518509e-5f;
    return out;
}

}  // namespace

TEST(LightnessToneSplit, MedianStepOnItsOwn) {
    // A spatial sampling of 1 makes the base filter refuse its set-up, so the base
    // is exactly the quantised cross median. Sizes with and without an interior.
    const int sizes[][2] = {{kW, kH}, {9, 7}, {5, 5}, {4, 6}, {1, 1}};
    for (const auto& s : sizes) {
        const int w = s[0], h = s[1];
        Dense in = picture(w, h, 0.1f, 31);
        if (w * h > 30) in[static_cast<std::size_t>(h / 2) * w + w / 2] = 1.0f;  // an impulse
        CLightnessTone t;
        t.detailSpatialSampling = 1;
        Dense base, detail;
        split(t, in, w, h, base, detail);
        const Dense expected = crossMedianBase(in, w, h);
        EXPECT_TRUE(sameBits(base, expected)) << w << " x " << h;
        for (std::size_t i = 0; i < in.size(); ++i) ASSERT_EQ(detail[i], in[i] - base[i]) << w << " x " << h;
    }
}

TEST(LightnessToneSplit, OneBilateralPassBelowRangeSampling005TwoFromIt) {
    const Dense in = picture(kW, kH, 0.05f, 41);
    for (const float r : {0.049f, 0.05f, 0.2f}) {
        CLightnessTone t;
        t.useMedian = false;
        t.detailSpatialSampling = 8;
        t.detailRangeSampling = r;
        Dense base, detail;
        split(t, in, kW, kH, base, detail);

        auto p = denseToImage(in, kW, kH);
        CBilateralFilter f;
        if (r < 0.05f) {
            f.setup(kW, kH, 0.0f, 1.0f, 8, r, 0);
            f.filter(p.get(), p.get(), 0.0f);
        } else {
            auto first = denseToImage(in, kW, kH);
            f.setup(kW, kH, 0.0f, 1.0f, 8, r, 0);
            f.filter(first.get(), p.get(), 0.0f);
            f.setup(kW, kH, 0.0f, 1.0f, 8, 0.25f * r, 0);
            f.filter(p.get(), first.get(), 0.0f);
        }
        EXPECT_TRUE(sameBits(base, imageToDense(*p))) << "range sampling " << r;
        EXPECT_LT(maxAbsDiff(base, in), 0.5f);
        EXPECT_GT(maxAbsDiff(base, in), 0.01f);
    }
}

// ---- local contrast -------------------------------------------------------------------------

TEST(LightnessToneLocalContrast, RunsAboveAmount001WithCellsAbove3) {
    // Floor 0.02, gain 1 - headroom, mid boost 0.5 at 0.4, no temporal weight, clip 0.2.
    expectLocalContrastSteps({{0.01f, 8, false}, {0.0101f, 8, true}, {0.6f, 3, false}, {0.6f, 4, true}},
                             picture(kW, kH, 0.03f, 51), kW, kH, {0.02f, 1.0f - 0.1f, 0.5f, 0.4f, 0.0f, 0.2f},
                             [](const LocalContrastCase& c) {
                                 CLightnessTone t = neutralTone();
                                 t.localContrastAmount = c.amount;
                                 t.localContrastSampling = c.sampling;
                                 t.localContrastClip = 0.2f;
                                 t.localContrastHeadroom = 0.1f;
                                 t.localContrastFloor = 0.02f;
                                 t.localContrastMidBoost = 0.5f;
                                 return t;
                             });
}
