/*
 * Checks CSaturationTone's process() on dense planes through runTone. Mode 0 applies a gain and a
 * power curve. Other modes map samples through a five-point contrast curve from buildCurve, and
 * mode 2 applies that curve in log2(1 + s) space. A detail layer from splitBaseDetail is reshaped
 * and added back, and the local-contrast step is compared bit for bit with a directly configured
 * CBilateralLocalHistEq.
 */
#include "enhance/saturation_tone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

#include "enhance/tone_test_util.h"

using namespace kelvo_test;

namespace {

// Size of the seeded picture planes used by most tests.
constexpr int kW = 64;
constexpr int kH = 48;

// Only curveMode changes; every other setting keeps its constructor value.
CSaturationTone mode(int m) {
    CSaturationTone t;
    t.curveMode = m;
    return t;
}

}  // namespace

// ---- mode 0: gain and power curve ------------------------------------------------------

struct Mode0Case {
    const char* name;
    float gain;
    float exponent;
    std::vector<float> in;
    std::vector<float> expected;
};

TEST(SaturationToneMode0, HandComputedSamples) {
    // Gain first, then a power curve scaled to the largest sample when that is below 1. With top
    // 0.5 and exponent 2, 0.25 becomes 0.5 x (0.25 / 0.5)^2 = 0.125.
    const Mode0Case cases[] = {
        {"constructor values", 1.0f, 1.0f, {0.2f, 0.8f, 1.0f}, {0.2f, 0.8f, 1.0f}},
        {"gain 1.5", 1.5f, 1.0f, {0.8f, 0.4f}, {1.2f, 0.6f}},
        // Largest sample 1.2 > 1: the curve ends at 1 and 1.2 passes.
        {"gain 1.5, exponent 2", 1.5f, 2.0f, {0.8f, 0.4f}, {1.2f, 0.36f}},
        // Largest sample 0.5: levels 0.0625 i, values 0.5 (i / 8)^2.
        {"exponent 2 below 1", 1.0f, 2.0f, {0.5f, 0.25f, 0.125f}, {0.5f, 0.125f, 0.03125f}},
        {"grey plane", 1.0f, 2.0f, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
        {"gain within 1e-4", 1.00005f, 1.00005f, {0.3f, 0.7f}, {0.3f, 0.7f}},
        {"gain 0", 0.0f, 2.0f, {0.3f, 0.7f}, {0.0f, 0.0f}},
    };
    for (const Mode0Case& c : cases) {
        CSaturationTone t = mode(0);
        t.saturationGain = c.gain;
        t.curveExponent = c.exponent;
        const int n = static_cast<int>(c.in.size());
        expectNear(runTone(t, c.in, n, 1), c.expected, 1e-6f);
        // FAIL() returns, so the loop stops at the first failing case and names it.
        if (::testing::Test::HasFailure()) FAIL() << c.name;
    }
}

TEST(SaturationToneMode0, ExponentsAtOrBelowZeroAreFloored) {
    // All three exponents must give the same bits, so each is treated alike.
    const Dense in = picture(kW, kH, 0.05f, 7);
    Dense first;
    for (const float e : {0.0f, -1.0f, -1e30f}) {
        CSaturationTone t = mode(0);
        t.curveExponent = e;
        const Dense out = runTone(t, in, kW, kH);
        for (const float v : out) ASSERT_TRUE(std::isfinite(v)) << "exponent " << e;
        if (first.empty()) {
            first = out;
        } else {
            EXPECT_TRUE(sameBits(out, first)) << "exponent " << e;
        }
    }
    // Samples at the largest value (the last level) keep their value.
    const float top = *std::max_element(in.begin(), in.end());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == top) {
            ASSERT_EQ(first[i], top);
        }
    }
}

// ---- modes 1 and 2: the contrast curve ------------------------------------------------------

struct CurveCase {
    float g, o, kl, kh, highFactor, lowFactor;
    float levels[5];
    float values[5];
};

TEST(SaturationToneCurve, FivePoints) {
    // Ends are lifted or lowered by factor x knee: 0.25 x 0.1 = 0.025 at level 0. The slope-2 case
    // crosses 0.2 and 0.8 at levels 0.3 and 0.6, and with lowFactor 0 the first value stays 0.
    const CurveCase cases[] = {
        {1.0f, 0.0f, 0.1f, 0.1f, 0.25f, 0.25f, {0, 0.1f, 0.5f, 0.9f, 1}, {0.025f, 0.1f, 0.5f, 0.9f, 0.975f}},
        {0.5f, 0.0f, 0.1f, 0.1f, 0.25f, 0.25f, {0, 0.1f, 0.5f, 0.9f, 1}, {0, 0.3f, 0.5f, 0.7f, 1}},
        {1.0f, 0.0f, 0.0f, 0.0f, 0.25f, 0.25f, {0, 0, 0.5f, 1, 1}, {0, 0, 0.5f, 1, 1}},
        // Slope 2 through (0.5, 0.6): knees at the outputs 0.2 and 0.8.
        {2.0f, 0.1f, 0.2f, 0.2f, 0.25f, 0.25f, {0, 0.3f, 0.5f, 0.6f, 1}, {0.05f, 0.2f, 0.6f, 0.8f, 0.95f}},
        // buildCurve's own end factors (g >= 1 only).
        {1.0f, 0.0f, 0.2f, 0.1f, 0.5f, 0.0f, {0, 0.2f, 0.5f, 0.9f, 1}, {0, 0.2f, 0.5f, 0.9f, 0.95f}},
        {0.5f, 0.0f, 0.2f, 0.1f, 0.5f, 0.0f, {0, 0.2f, 0.5f, 0.9f, 1}, {0, 0.35f, 0.5f, 0.7f, 1}},
    };
    for (const CurveCase& c : cases) {
        CSaturationTone t;
        t.saturationGain = c.g;
        t.saturationOffset = c.o;
        t.lowKnee = c.kl;
        t.highKnee = c.kh;
        // buildCurve takes the high-end factor first; the last value is 1 - highFactor x highKnee,
        // for example 1 - 0.5 x 0.1 = 0.95.
        EXPECT_EQ(t.buildCurve(c.highFactor, c.lowFactor), 0);
        ASSERT_EQ(t.curveCount, 5);
        for (int i = 0; i < 5; ++i) {
            EXPECT_NEAR(t.curveLevels[i], c.levels[i], 1e-6f) << "g " << c.g << " level " << i;
            EXPECT_NEAR(t.curveValues[i], c.values[i], 1e-6f) << "g " << c.g << " value " << i;
        }
    }
}

TEST(SaturationToneCurve, Mode1MapsThroughTheCurve) {
    // g = 1, kl = kh = 0.1: the ends are compressed, the middle unchanged, and a
    // sample of exactly 1 lies outside the last interval.
    const Dense in = {0.0f, 0.05f, 0.1f, 0.3f, 0.5f, 0.7f, 0.95f, 1.0f, 1.2f};
    // 0.05 lies halfway between levels 0 (0.025) and 0.1 (0.1), giving 0.0625; 0.95 lies halfway
    // between 0.9 and 0.975, giving 0.9375.
    const Dense expected = {0.025f, 0.0625f, 0.1f, 0.3f, 0.5f, 0.7f, 0.9375f, 1.0f, 1.2f};
    for (const int m : {1, 7}) {  // any mode other than 0 and 2 acts as 1
        CSaturationTone t = mode(m);
        t.lowKnee = t.highKnee = 0.1f;
        t.saturationOffset = 0.00002f;  // beyond the neutrality test, invisible here
        expectNear(runTone(t, in, 9, 1), expected, 1e-4f);
    }
}

TEST(SaturationToneCurve, NeutralSettingsLeaveThePlaneAlone) {
    const Dense in = picture(kW, kH, 0.05f, 9);
    for (const int m : {1, 2}) {
        CSaturationTone t = mode(m);
        t.lowKnee = t.highKnee = 0.3f;  // not part of the neutrality test
        // With gain 1 and offset 0, the plane must come back bit-identical, whatever the knees
        // are.
        EXPECT_TRUE(sameBits(runTone(t, in, kW, kH), in)) << "mode " << m;
    }
}

TEST(SaturationToneCurve, Mode2IdentityCurveRoundTripsThroughLog2) {
    const Dense in = picture(kW, kH, 0.05f, 13);
    CSaturationTone t = mode(2);
    t.detailGain = 1.01f;  // fails the neutrality test; no detail step (range 0)
    const Dense out = runTone(t, in, kW, kH);
    EXPECT_FALSE(sameBits(out, in));
    // The log2 and exp2 round trip alters bits but stays within 1e-6.
    expectNear(out, in, 1e-6f);
}

TEST(SaturationToneCurve, Mode2ActsInLog2Space) {
    // g = 0.5, no knees, in log2(1 + s) space: levels 0, 0, 0.5, 1, 1 and values
    // 0, 0.25, 0.5, 0.75, 1, so l = log2(1 + s) in [0, 1) maps to 0.5 l + 0.25
    // (the first interval is empty, so 0 takes the second one) and 1 stays.
    const Dense in = {0.0f, 0.2f, 0.4142135f, 0.6f, 1.0f};
    Dense expected(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        const double l = std::log2(1.0 + in[i]);
        const double mapped = l >= 1.0 ? l : 0.5 * l + 0.25;
        expected[i] = static_cast<float>(std::exp2(mapped) - 1.0);
    }
    CSaturationTone t = mode(2);
    t.saturationGain = 0.5f;
    expectNear(runTone(t, in, 5, 1), expected, 2e-6f);
}

// ---- modes 1 and 2: detail ---------------------------------------------------------------------

TEST(SaturationToneDetail, ShapedDetailAddedToTheCurvedBase) {
    struct Case {
        float gain;
        float exponent;
    };
    const Case cases[] = {{2.0f, 1.0f}, {0.5f, 2.0f}, {0.0f, 1.0f}, {1.0f, 1.0005f}};
    const Dense in = picture(kW, kH, 0.06f, 17);
    for (const Case& c : cases) {
        CSaturationTone t = mode(1);
        t.detailRangeSampling = 0.05f;
        t.detailSpatialSampling = 8;
        t.detailGain = c.gain;
        t.curveExponent = c.exponent;  // 1.0005: within 0.001, so the magnitude is not reshaped

        auto p = denseToImage(in, kW, kH);
        GIMG<float> d(kW, kH);
        // Afterwards p holds the base and d the detail of the same plane.
        t.splitBaseDetail(p.get(), &d);
        const Dense base = imageToDense(*p);
        const Dense detail = imageToDense(d);
        float m = 0.0f;
        for (const float v : detail) m = std::max(m, std::fabs(v));
        ASSERT_GT(m, 0.01f);
        // The curve of g = 1, o = 0, no knees is the identity.
        Dense expected(in.size());
        for (std::size_t i = 0; i < in.size(); ++i) {
            // Exponent 2 maps d to sign(d) d^2 / m, so the largest magnitude m keeps its size and
            // smaller details shrink.
            const float shaped = c.exponent == 2.0f ? std::copysign(detail[i] * detail[i] / m, detail[i]) : detail[i];
            expected[i] = base[i] + c.gain * shaped;
        }
        expectNear(runTone(t, in, kW, kH), expected, 2e-6f);
    }
}

TEST(SaturationToneDetail, ExponentsAtOrBelowZeroStayFinite) {
    const Dense in = picture(kW, kH, 0.06f, 19);
    for (const int m : {1, 2}) {
        for (const float e : {0.0f, -4.0f}) {
            CSaturationTone t = mode(m);
            t.detailRangeSampling = 0.1f;
            t.curveExponent = e;
            t.detailGain = 5.0f;
            t.saturationGain = 3.0f;
            // Each mode and non-positive exponent is checked with large gains, and every output
            // sample must be finite.
            for (const float v : runTone(t, in, kW, kH)) ASSERT_TRUE(std::isfinite(v)) << m << " / " << e;
        }
    }
}

// ---- local contrast -------------------------------------------------------------------------------

TEST(SaturationToneLocalContrast, RunsAboveAmount001WithCellsAbove3) {
    // Floor 0, gain 1, no mid boost, temporal weight 0.05, clip 1.
    expectLocalContrastSteps({{0.01f, 8, false}, {0.3f, 3, false}, {0.3f, 4, true}, {1.0f, 10, true}},
                             picture(kW, kH, 0.03f, 23), kW, kH, {0.0f, 1.0f, 0.0f, 0.5f, 0.05f, 1.0f},
                             [](const LocalContrastCase& c) {
                                 // Mode 0 with a neutral curve, so only the local-contrast step
                                 // can change the plane. The cases put amount 0.01 and a cell size
                                 // of 3 on the non-running side.
                                 CSaturationTone t = mode(0);
                                 t.localContrastAmount = c.amount;
                                 t.localContrastSampling = c.sampling;
                                 return t;
                             });
}

// ---- object -----------------------------------------------------------------------------------------

TEST(SaturationToneObject, CopiesOwnTheirCurveTables) {
    static_assert(std::is_copy_constructible_v<CSaturationTone>);
    CSaturationTone a;
    a.lowKnee = a.highKnee = 0.1f;
    a.buildCurve(0.25f, 0.25f);
    CSaturationTone b = a;
    b.saturationGain = 0.5f;
    // b is rebuilt with gain 0.5 while a must keep its own table: 0.1 against 0.3 at point 1, as
    // in FivePoints.
    b.buildCurve(0.25f, 0.25f);
    EXPECT_NEAR(a.curveValues[1], 0.1f, 1e-6f);
    EXPECT_NEAR(b.curveValues[1], 0.3f, 1e-6f);
}
