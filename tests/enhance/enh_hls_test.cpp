/*
 * Tests the HLS enhancement on whole RGB blocks, along with the hue shift and unsharp mask it
 * uses. Each run builds a fresh CEnhHls, lets a settings function adjust it, converts the dense
 * RGB samples to an image, processes it and reads the samples back. The checks cover neutral
 * settings keeping the block, hand-computed single pixels, symmetric sharpening of a step edge,
 * work limited to the region of interest, output held in [0, 1] for extreme settings and
 * non-finite input, and identical bits across thread counts and code paths. The unsharp mask is
 * matched against a direct double-precision 7 × 7 reference.
 */
#include "enhance/enh_hls.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>

#include "enhance/hue_shift.h"
#include "enhance/tone_test_util.h"
#include "enhance/unsharp_mask.h"
#include "kit/kit_cpu.h"
#include "support/code_path.h"
#include "support/thread_count.h"

using namespace kelvo_test;

namespace {

using Settings = std::function<void(CEnhHls&)>;

// Every step at its neutral value (the constructor's toneAmount 1 is not neutral).
void neutral(CEnhHls& e) { e.lightnessTone.toneAmount = 0.0f; }

// A fresh object per call keeps settings from leaking between runs. A nonzero return from process
// is flagged, but the samples are still returned.
Dense runEnh(const Settings& set, const Dense& rgb, int w, int h) {
    CEnhHls e;
    set(e);
    auto img = toRgb(rgb, w, h);
    EXPECT_EQ(e.process(img.get()), 0);
    return fromRgb(*img);
}

// The settings the exported calls derive from typical host arguments.
void typical(CEnhHls& e) {
    // With a 0.5, localContrastAmount is 1 - exp(-5) ≈ 0.9933 and localContrastClip is 0.2 × (0.5
    // + 0.25) = 0.15.
    const float a = 0.5f;
    e.lightnessTone.localContrastAmount = 1.0f - std::exp(-a * a / 0.05f);
    e.lightnessTone.localContrastClip = 0.2f * (a + 4.0f * a * a * a * a);
    e.lightnessTone.localContrastSampling = 12;
    e.detailMode = 1;
    e.lightnessTone.detailRangeSampling = 0.1f;
    e.lightnessTone.detailSpatialSampling = 8;
    e.sharpenGain = 1.5f;
    e.sharpenRadius = 0.95f;
    e.saturationTone.saturationGain = 1.2f;
    e.saturationTone.localContrastAmount = 0.3f;
    e.saturationTone.localContrastSampling = 12;
    e.saturationTone.highKnee = e.saturationTone.lowKnee = 0.1f;
    e.saturationTone.detailSpatialSampling = 10;
    e.saturationTone.detailGain = 0.0f;
}

}  // namespace

// ---- whole blocks ------------------------------------------------------------------------

TEST(EnhHlsProcess, NeutralSettingsKeepTheBlock) {
    const int w = 37, h = 23;
    const Dense in = randomDense(static_cast<std::size_t>(w) * h * 3, 0.0f, 1.0f, 1);
    const Dense out = runEnh(neutral, in, w, h);
    expectNear(out, in, 2e-6f);
}

// Settings, then one RGB input pixel and the expected RGB output.
struct PixelCase {
    const char* name;
    Settings set;
    float in[3];
    float expected[3];
};

TEST(EnhHlsProcess, HandComputedPixels) {
    const PixelCase cases[] = {
        {"saturation gain 0 turns red grey", [](CEnhHls& e) { neutral(e); e.saturationTone.saturationGain = 0.0f; },
         {1, 0, 0}, {0.5f, 0.5f, 0.5f}},
        {"saturation gain 0 on dark red", [](CEnhHls& e) { neutral(e); e.saturationTone.saturationGain = 0.0f; },
         {0.5f, 0, 0}, {0.25f, 0.25f, 0.25f}},
        {"hue 0.5 turns red cyan", [](CEnhHls& e) { neutral(e); e.hueShift = 0.5f; }, {1, 0, 0}, {0, 1, 1}},
        {"hue 1e-7 is no shift", [](CEnhHls& e) { neutral(e); e.hueShift = 1e-7f; }, {1, 0, 0}, {1, 0, 0}},
        // Hue 0.9 (1, 0, 0.6) + 0.25 = 0.15: (1, 0.9, 0).
        {"hue 0.9 + 0.25", [](CEnhHls& e) { neutral(e); e.hueShift = 0.25f; }, {1, 0, 0.6f}, {1, 0.9f, 0}},
        // Hue 0.1 (1, 0.6, 0) - 0.25 = 0.85: (1, 0, 0.9).
        {"hue 0.1 - 0.25", [](CEnhHls& e) { neutral(e); e.hueShift = -0.25f; }, {1, 0.6f, 0}, {1, 0, 0.9f}},
        // More than a turn wraps cyclically: 0.9 + 1.5 = 2.4 -> 0.4: (0, 1, 0.4).
        {"hue 0.9 + 1.5", [](CEnhHls& e) { neutral(e); e.hueShift = 1.5f; }, {1, 0, 0.6f}, {0, 1, 0.4f}},
        // 0 + 7.3 -> 0.3: (0.2, 1, 0).
        {"hue 0 + 7.3", [](CEnhHls& e) { neutral(e); e.hueShift = 7.3f; }, {1, 0, 0}, {0.2f, 1, 0}},
        {"hue -2.75 on red", [](CEnhHls& e) { neutral(e); e.hueShift = -2.75f; }, {1, 0, 0}, {0.5f, 1, 0}},
        {"grey stays grey whatever the hue", [](CEnhHls& e) { neutral(e); e.hueShift = 0.37f; },
         {0.3f, 0.3f, 0.3f}, {0.3f, 0.3f, 0.3f}},
        // Constructor settings: only the tone curve of e = 3.5 / 4.5 acts on the lightness.
        {"constructor settings on a curve level", [](CEnhHls&) {}, {0.5005f, 0.5005f, 0.5005f},
         {0.583848f, 0.583848f, 0.583848f}},
        {"constructor settings on black", [](CEnhHls&) {}, {0, 0, 0}, {0, 0, 0}},
    };
    for (const PixelCase& c : cases) {
        // Each case runs on a one-pixel block, so only per-pixel steps can change it.
        const Dense out = runEnh(c.set, Dense{c.in[0], c.in[1], c.in[2]}, 1, 1);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], c.expected[k], 2e-6f) << c.name << ", channel " << k;
    }
}

TEST(EnhHlsProcess, SquareToneCurveOnEveryGreyLevel) {
    // toneAmount -1 maps grey (v + 0.49) / 256 to its square / 1.001.
    Dense in(256 * 3), expected(256 * 3);
    for (int v = 0; v < 256; ++v) {
        // v 0 gives 0.49 / 256 ≈ 0.0019, and every level is spread over all three channels. 256
        // levels fill the 16 × 16 block exactly.
        const double x = (v + 0.49) / 256.0;
        for (int k = 0; k < 3; ++k) {
            in[3 * v + k] = static_cast<float>(x);
            expected[3 * v + k] = static_cast<float>(x * x / 1.001);
        }
    }
    const Dense out = runEnh([](CEnhHls& e) { e.lightnessTone.toneAmount = -1.0f; }, in, 16, 16);
    expectNear(out, expected, 1e-6f);
}

TEST(EnhHlsProcess, SharpeningAStepEdgeChangesOnlyTheKernelsReachSymmetrically) {
    // Grey 0.25 | 0.75 between columns 7 and 8; the 7-tap kernel reaches 3 columns.
    const int w = 16, h = 6;
    Dense in(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k) in[(static_cast<std::size_t>(y) * w + x) * 3 + k] = x < 8 ? 0.25f : 0.75f;
    for (const float gain : {2.0f, 0.5f}) {
        const Dense out = runEnh(
            [gain](CEnhHls& e) {
                neutral(e);
                e.sharpenGain = gain;
                e.sharpenRadius = 1.0f;
            },
            in, w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::size_t i = (static_cast<std::size_t>(y) * w + x) * 3;
                EXPECT_EQ(out[i], out[i + 1]);  // still grey
                EXPECT_EQ(out[i], out[i + 2]);
                EXPECT_EQ(out[i], out[x * 3]) << "rows differ";
                // Columns 0..4 and 11..15 lie more than 3 columns from the edge between 7 and 8,
                // so they must keep their input.
                if (x <= 4 || x >= 11) {
                    EXPECT_NEAR(out[i], in[i], 1e-6f) << "gain " << gain << " x " << x;
                }
            }
        for (int k = 0; k < 3; ++k) {
            // Offset k mirrors column 7 - k against column 8 + k: the undershoot below 0.25 must
            // equal the overshoot above 0.75.
            const float left = 0.25f - out[(7 - k) * 3];
            const float right = out[(8 + k) * 3] - 0.75f;
            EXPECT_NEAR(left, right, 1e-6f) << "gain " << gain << " offset " << k;
            if (gain > 1.0f) {
                EXPECT_GT(left, 0.001f) << "offset " << k;  // edges pulled apart
            } else {
                EXPECT_LT(left, -0.001f) << "offset " << k;  // edges softened
            }
        }
    }
    // Gain within 0.001 of 1, or a radius of exactly 0.5: no sharpening at all.
    const Dense plain = runEnh(neutral, in, w, h);
    for (const auto& [gain, radius] : {std::pair{1.0005f, 2.0f}, std::pair{3.0f, 0.5f}}) {
        const Dense out = runEnh(
            [gain, radius](CEnhHls& e) {
                neutral(e);
                e.sharpenGain = gain;
                e.sharpenRadius = radius;
            },
            in, w, h);
        // sameBits rather than a tolerance shows that the sharpening step is skipped entirely, not
        // run with a near-identity effect.
        EXPECT_TRUE(sameBits(out, plain)) << gain << " / " << radius;
    }
}

TEST(EnhHlsProcess, WorksOnTheRegionOnly) {
    // A region inside a larger image is processed as a block of the region's
    // size; everything around it stays as it was.
    const int w = 48, h = 40, rx = 5, ry = 3, rw = 30, rh = 28;
    const Dense full = rgbPicture(w, h, 3);
    Dense region(static_cast<std::size_t>(rw) * rh * 3);
    for (int y = 0; y < rh; ++y)
        for (int i = 0; i < rw * 3; ++i)
            region[static_cast<std::size_t>(y) * rw * 3 + i] = full[(static_cast<std::size_t>(y + ry) * w + rx) * 3 + i];
    const auto set = [](CEnhHls& e) {
        typical(e);
        e.hueShift = 0.3f;
    };
    // The region is processed as a separate block of 30 × 28, the reference for the region run.
    const Dense alone = runEnh(set, region, rw, rh);

    CEnhHls e;
    set(e);
    auto img = toRgb(full, w, h);
    img->shiftRoi(rx, ry);
    img->roiWidth = rw;
    img->roiHeight = rh;
    EXPECT_EQ(e.process(img.get()), 0);
    // The full image is read back with the region reset, so samples outside it are compared too.
    img->resetRoi();
    const Dense out = fromRgb(*img);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k) {
                const std::size_t i = (static_cast<std::size_t>(y) * w + x) * 3 + k;
                const bool inside = x >= rx && x < rx + rw && y >= ry && y < ry + rh;
                const float expected =
                    inside ? alone[(static_cast<std::size_t>(y - ry) * rw + (x - rx)) * 3 + k] : full[i];
                // Inside the region the result must match the standalone block bit for bit;
                // outside it, the input.
                ASSERT_EQ(out[i], expected) << "x " << x << " y " << y << " channel " << k;
            }
}

TEST(EnhHlsProcess, EmptyRegionIsLeftAlone) {
    CEnhHls e;
    IMG3<float> img(4, 4);
    img.roiWidth = 0;
    // A zero-width region and a null image both return 0 without work.
    EXPECT_EQ(e.process(&img), 0);
    EXPECT_EQ(e.process(nullptr), 0);
}

// ---- any finite settings: output in [0, 1], never NaN --------------------------------------------

TEST(EnhHlsProcess, ExtremeSettingsKeepEverySampleInRange) {
    const std::pair<const char*, Settings> cases[] = {
        {"gains 5",
         [](CEnhHls& e) {
             typical(e);
             e.sharpenGain = 5.0f;
             e.sharpenRadius = 3.0f;
             e.saturationTone.saturationGain = 5.0f;
             e.lightnessTone.detailGain = 5.0f;
             e.lightnessTone.localContrastAmount = 1.0f;
             e.lightnessTone.localContrastMidBoost = 5.0f;
         }},
        {"exponents 0",
         [](CEnhHls& e) {
             typical(e);
             e.lightnessTone.toneAmount = 4.5f;
             e.lightnessTone.detailExponent = 0.0f;
             e.saturationTone.curveExponent = 0.0f;
         }},
        {"exponents negative",
         [](CEnhHls& e) {
             typical(e);
             e.detailMode = 0;
             e.lightnessTone.toneAmount = 10.0f;
             e.lightnessTone.detailRangeSampling = 0.03f;
             e.lightnessTone.detailExponent = -2.0f;
             e.saturationTone.curveExponent = -1.0f;
         }},
        {"hue 7.3, steep curve",
         [](CEnhHls& e) {
             e.hueShift = 7.3f;
             e.lightnessTone.toneAmount = -10.0f;
         }},
        {"negative gains",
         [](CEnhHls& e) {
             e.sharpenGain = -5.0f;
             e.sharpenRadius = 2.0f;
             e.saturationTone.saturationGain = -2.0f;
             e.saturationTone.curveExponent = 3.0f;
             e.hueShift = -3.7f;
             e.lightnessTone.localContrastAmount = 0.9f;
             e.lightnessTone.localContrastSampling = 6;
             e.lightnessTone.localContrastHeadroom = -4.0f;
             e.lightnessTone.localContrastFloor = -1.0f;
         }},
        {"saturation mode 2",
         [](CEnhHls& e) {
             e.saturationTone.curveMode = 2;
             e.saturationTone.saturationGain = 5.0f;
             e.saturationTone.saturationOffset = 0.3f;
             e.saturationTone.lowKnee = e.saturationTone.highKnee = 0.4f;
             e.saturationTone.detailRangeSampling = 0.2f;
             e.saturationTone.detailSpatialSampling = 6;
             e.saturationTone.detailGain = 5.0f;
             e.saturationTone.curveExponent = -1.0f;
         }},
        {"saturation mode 1, gain 0",
         [](CEnhHls& e) {
             e.saturationTone.curveMode = 1;
             e.saturationTone.saturationGain = 0.0f;
             e.saturationTone.saturationOffset = -0.7f;
             e.saturationTone.detailRangeSampling = 0.02f;
             e.saturationTone.curveExponent = 0.0f;
         }},
        {"huge",
         [](CEnhHls& e) {
             e.detailMode = 1;
             e.sharpenGain = 1e30f;
             e.sharpenRadius = 1e30f;
             e.saturationTone.saturationGain = 1e30f;
             e.lightnessTone.detailGain = 1e30f;
             e.lightnessTone.detailRangeSampling = 1e30f;
             e.lightnessTone.toneAmount = -1e30f;
             e.hueShift = 1e30f;
         }},
    };
    const int w = 40, h = 36;
    Dense inRange = rgbPicture(w, h, 9);
    // 16-bit host samples above 32767 import above 1.0; such blocks must not give NaN either.
    Dense overRange = randomDense(inRange.size(), 0.0f, 2.0f, 10);
    // The first pixel has max + min = 2, so lightness 1 exactly, the top of the range.
    overRange[0] = overRange[1] = 1.5f;  // lightness 1 from max + min = 2
    overRange[2] = 0.5f;
    for (const auto& [name, set] : cases)
        for (const Dense* in : {&inRange, &overRange}) {
            const Dense out = runEnh(set, *in, w, h);
            // Written as a range check, so a NaN output also fails, since every comparison with
            // NaN is false.
            for (std::size_t i = 0; i < out.size(); ++i)
                ASSERT_TRUE(out[i] >= 0.0f && out[i] <= 1.0f)
                    << name << (in == &inRange ? "" : ", over-range input") << ": sample " << i << " = " << out[i];
        }
}

TEST(EnhHlsProcess, NonFiniteInputSamplesEndInRange) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Dense in = rgbPicture(12, 10, 4);
    in[0] = nan;
    in[4] = inf;
    in[8] = -inf;
    // Samples 30..32 make pixel 10 entirely NaN.
    in[30] = in[31] = in[32] = nan;
    const Dense out = runEnh(typical, in, 12, 10);
    for (const float v : out) ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << v;
}

TEST(EnhHlsProcess, SameBytesOnEveryThreadCountAndCodePath) {
    // Large enough for the element-wise steps to be split across the team.
    const int w = 320, h = 288;
    const Dense in = rgbPicture(w, h, 12);
    const auto set = [](CEnhHls& e) {
        typical(e);
        e.hueShift = -0.4f;
    };
    // The team size is changed through team.set, first to 4 on the baseline path and then to 3 on
    // AVX2. Every result is compared bit for bit with the one-thread baseline.
    const kelvo_test::ThreadCount team(1);
    Dense reference;
    {
        const kelvo_test::CodePath baseline(kitCpuBaseline);
        ASSERT_TRUE(baseline.ok());
        reference = runEnh(set, in, w, h);
        team.set(4);
        const Dense parallel = runEnh(set, in, w, h);
        EXPECT_TRUE(sameBits(reference, parallel));
    }
    const kelvo_test::CodePath avx2(kitCpuAvx2);
    if (avx2.ok()) {
        team.set(3);
        EXPECT_TRUE(sameBits(reference, runEnh(set, in, w, h)));
    }
    // The settings must change the picture noticeably, so the equality checks above are not
    // comparing an untouched block.
    EXPECT_GT(maxAbsDiff(reference, in), 0.05f);
}

// ---- hue shift ------------------------------------------------------------------------------------

TEST(HueShift, WrapsCyclically) {
    struct Case {
        float hue, shift, expected;
    };
    const Case cases[] = {
        {0.9f, 0.25f, 0.15f}, {0.1f, -0.25f, 0.85f}, {0.9f, 1.5f, 0.4f},  {0.0f, 7.3f, 0.3f},
        {0.5f, -0.5f, 0.0f},  {0.5f, 0.5f, 0.0f},    {0.25f, -3.0f, 0.25f}, {0.0f, -1e-9f, 0.0f},  // rounds to 1 -> 0
        {std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.0f},
    };
    for (const Case& c : cases) {
        float px[3] = {c.hue, 0.4f, 0.7f};
        // One pixel with a row step of sizeof px, 12 bytes. Only channel 0, the hue, is shifted.
        EXPECT_EQ(shiftHue_32f_C3I(px, sizeof px, ImSize{1, 1}, c.shift), 0);
        EXPECT_NEAR(px[0], c.expected, 2e-7f) << c.hue << " + " << c.shift;
        // A result of exactly 1 counts as a failure; wrapping must land in [0, 1).
        EXPECT_TRUE(px[0] >= 0.0f && px[0] < 1.0f);
        EXPECT_EQ(px[1], 0.4f);
        EXPECT_EQ(px[2], 0.7f);
    }
    float px[3] = {};
    // A null pointer or a zero-width size must give a negative return.
    EXPECT_LT(shiftHue_32f_C3I(nullptr, 12, ImSize{1, 1}, 0.5f), 0);
    EXPECT_LT(shiftHue_32f_C3I(px, 12, ImSize{0, 1}, 0.5f), 0);
}

// ---- unsharp mask -----------------------------------------------------------------------------------

namespace {

// blur + gain (sample - blur), the 7 x 7 separable Gaussian with replicated edges.
Dense referenceUnsharp(const Dense& in, int w, int h, float gain, float radius) {
    double k[7], sum = 0.0;
    // Tap i weighs exp(-(i - 3)² / (2 radius²)), and 1e-8 keeps radius 0 defined. At radius 1 the
    // taps next to the centre weigh exp(-0.5) ≈ 0.607.
    for (int i = 0; i < 7; ++i) sum += k[i] = std::exp(-(i - 3.0) * (i - 3.0) / (2.0 * radius * radius + 1e-8));
    auto at = [&](int x, int y) {
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        return static_cast<double>(in[static_cast<std::size_t>(y) * w + x]);
    };
    Dense out(in.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double blur = 0.0;
            for (int j = 0; j < 7; ++j)
                for (int i = 0; i < 7; ++i) blur += k[j] * k[i] * at(x + i - 3, y + j - 3);
            blur /= sum * sum;
            // Computed in double and rounded once; the tolerance in the test covers the float path
            // of the real mask.
            out[static_cast<std::size_t>(y) * w + x] = static_cast<float>(blur + gain * (at(x, y) - blur));
        }
    return out;
}

}  // namespace

TEST(UnsharpMask, MatchesTheSeparableGaussianWithReplicatedEdges) {
    struct Case {
        int w, h;
        float gain, radius;
    };
    // The 1 × 1 and two-row cases make most taps read the replicated edge.
    const Case cases[] = {{13, 9, 1.7f, 0.9f}, {5, 3, 0.5f, 2.5f}, {1, 1, 3.0f, 1.0f}, {8, 2, 2.0f, 0.45f}};
    for (const Case& c : cases) {
        const Dense in = randomDense(static_cast<std::size_t>(c.w) * c.h, 0.0f, 1.0f, 77);
        auto p = denseToImage(in, c.w, c.h);
        CUnsharpMask m;
        m.gain = c.gain;
        m.radius = c.radius;
        EXPECT_EQ(m.apply(p.get()), 0);
        expectNear(imageToDense(*p), referenceUnsharp(in, c.w, c.h, c.gain, c.radius), 2e-6f);
    }
}

TEST(UnsharpMask, SkipsNeutralGainAndSmallRadius) {
    const Dense in = randomDense(9 * 7, 0.0f, 1.0f, 78);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Gains within 0.001 of 1, a radius of 0.4 and NaN in either setting must leave the plane bit
    // for bit unchanged.
    const std::pair<float, float> skipped[] = {{1.0005f, 2.0f}, {0.9995f, 2.0f}, {2.0f, 0.4f}, {nan, 1.0f}, {2.0f, nan}};
    for (const auto& [gain, radius] : skipped) {
        auto p = denseToImage(in, 9, 7);
        CUnsharpMask m;
        m.gain = gain;
        m.radius = radius;
        EXPECT_EQ(m.apply(p.get()), 0);
        EXPECT_TRUE(sameBits(imageToDense(*p), in)) << gain << " / " << radius;
    }
    // A constant plane stays constant, borders included.
    const Dense flat(11 * 6, 0.625f);
    auto p = denseToImage(flat, 11, 6);
    CUnsharpMask m;
    m.gain = 4.0f;
    m.radius = 1.3f;
    m.apply(p.get());
    // On a constant plane the blur equals every sample, so gain × (sample - blur) is 0 wherever
    // the edges are replicated.
    expectNear(imageToDense(*p), flat, 1e-6f);
}
