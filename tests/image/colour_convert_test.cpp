// Float colour conversions: bit-exact against the documented operation chains,
// the fixed points of the range offsets, round trips within the coefficients'
// precision, rectangle rules, and the 16-bit converters' clamping and rounding.
#include "image/colour_convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "image/plane_routines.h"

namespace {

// The test is built with -ffp-contract=off like the library: every expression
// below is evaluated as written, one IEEE single-precision rounding per operation.

struct Rgb {
    float r, g, b;
};

// Reference chains of the conversions, per sample.
Rgb refYCbCrToRgb(float y, float cb, float cr, float lo, float hi) {
    // Both offsets scale with hi - lo, so lo only matters through the range and samples are never
    // shifted by lo itself. For a range of 32767, offY is about 2056.0 and offC about 16447.8.
    const float range = hi - lo;
    const float offY = range * 0.0627451f;
    const float offC = range * 0.50196081f;
    // Each offset is added in negated form, matching the chain the library is compared against. In
    // IEEE arithmetic, x + -c rounds exactly like x - c.
    const float yp = y + -offY;
    const float cbp = cb + -offC;
    const float crp = cr + -offC;
    // Red has no Cb term and blue has no Cr term. Green is split over two statements so that its Y
    // and Cr products are summed and rounded before the Cb product is added.
    const float r = 1.164f * yp + 1.596f * crp;
    // The test is built with -ffp-contract=off, so every product and sum here is rounded
    // separately. Any regrouping would change the low bits that the ASSERT_EQ checks compare.
    float g = 1.164f * yp + -0.813f * crp;
    g = g + -0.392f * cbp;
    const float b = 1.164f * yp + 2.017f * cbp;
    return {r, g, b};
}

Rgb refRgbToYCbCr(float r, float g, float b, float lo, float hi) {
    const float range = hi - lo;
    const float offY = range * 0.0627451f;
    const float offC = range * 0.50196081f;
    // Each output accumulates left to right: the first two products, then the third product, then
    // the offset. This order fixes where each rounding falls.
    float y = 0.257f * r + 0.504f * g;
    y = y + 0.098f * b;
    y = y + offY;
    // The chroma rows sum to zero (-0.148 - 0.291 + 0.439 and 0.439 - 0.368 - 0.071), so a grey
    // input lands on offC.
    float cb = -0.148f * r + -0.291f * g;
    cb = cb + 0.439f * b;
    cb = cb + offC;
    float cr = 0.439f * r + -0.368f * g;
    cr = cr + -0.071f * b;
    cr = cr + offC;
    return {y, cb, cr};
}

Rgb refRgbToYuv(float r, float g, float b) {
    float y = 0.299f * r;
    float u = -0.147f * r;
    float v = 0.615f * r;
    float t = g * 0.587f;
    y = y + t;
    t = t * -0.49233389f;
    u = u + t;
    // The V term is derived from the already rounded U term, not from g, so it carries that extra
    // rounding.
    t = t * 1.7820069f;
    v = v + t;
    t = b * 0.114f;
    y = y + t;
    t = t * 3.8245614f;
    u = u + t;
    t = t * -0.22935781f;
    v = v + t;
    return {y, u, v};
}

// Green is computed as -0.394 * (1.4746193 v + u) + y, so its effective V coefficient is about
// -0.581. Each of the two rounded steps is part of what gets compared.
Rgb refYuvToRgb(float y, float u, float v) {
    const float r = 1.14f * v + y;
    const float b = 2.032f * u + y;
    float g = 1.4746193f * v + u;
    g = g * -0.394f;
    g = g + y;
    return {r, g, b};
}

// The reference is mutable even though the planes are passed as const, so the same helper serves
// for both reading and writing samples.
float& at(const Planes3<float>& p, int k, int x, int y) { return p.row(k, y)[x]; }

// Samples are drawn plane by plane, row by row, so a given seed always fills the same positions
// with the same values.
void fillRandom(Planes3<float>& p, std::mt19937& rng, float lo, float hi) {
    std::uniform_real_distribution<float> d(lo, hi);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) at(p, k, x, y) = d(rng);
}

// The flattened copy is plane-major and then row-major: sample (k, x, y) sits at k * width *
// height + y * width + x. The checks below index it with i, n + i and 2n + i.
std::vector<float> planesCopy(const Planes3<float>& p) {
    std::vector<float> v;
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) v.push_back(at(p, k, x, y));
    return v;
}

// ---- YCbCr --------------------------------------------------------------------

TEST(ColourYCbCr, BothDirectionsFollowTheirOperationChainsExactly) {
    std::mt19937 rng(3);
    // The ranges cover 32767, 32768 (the range the 16-bit ARGB converters use), the unit range,
    // and a nonzero lo of 10 with a range of 255.
    const float ranges[][2] = {{0.0f, 32767.0f}, {0.0f, 32768.0f}, {0.0f, 1.0f}, {10.0f, 265.0f}};
    for (const auto& rg : ranges) {
        const float lo = rg[0];
        const float hi = rg[1];
        Planes3<float> p(37, 5);  // odd width: no lane-multiple shortcuts
        // Inputs reach 20% past each end of the range; for lo 10 and hi 265 they span -51 to 306.
        // An exact match with the unclamped references shows that the float converters do not
        // clamp.
        fillRandom(p, rng, -0.2f * (hi - lo), 1.2f * (hi - lo));
        const std::vector<float> in = planesCopy(p);
        // A return value of 1 means success for every converter in this file.
        EXPECT_EQ(rgbToYCbCr(p, lo, hi), 1);
        const std::size_t n = static_cast<std::size_t>(37) * 5;
        for (std::size_t i = 0; i < n; ++i) {
            // Index i maps to x = i % 37 and y = i / 37 within each plane of the flattened copy.
            const Rgb e = refRgbToYCbCr(in[i], in[n + i], in[2 * n + i], lo, hi);
            const int x = static_cast<int>(i % 37);
            const int y = static_cast<int>(i / 37);
            ASSERT_EQ(at(p, 0, x, y), e.r) << i;
            ASSERT_EQ(at(p, 1, x, y), e.g) << i;
            ASSERT_EQ(at(p, 2, x, y), e.b) << i;
        }
        // The inverse is checked against the forward output, not the original input, so each
        // direction is verified bit-exactly on its own.
        const std::vector<float> mid = planesCopy(p);
        EXPECT_EQ(yCbCrToRgb(p, lo, hi), 1);
        for (std::size_t i = 0; i < n; ++i) {
            const Rgb e = refYCbCrToRgb(mid[i], mid[n + i], mid[2 * n + i], lo, hi);
            const int x = static_cast<int>(i % 37);
            const int y = static_cast<int>(i / 37);
            ASSERT_EQ(at(p, 0, x, y), e.r) << i;
            ASSERT_EQ(at(p, 1, x, y), e.g) << i;
            ASSERT_EQ(at(p, 2, x, y), e.b) << i;
        }
    }
}

TEST(ColourYCbCr, RangeOffsetsMapToBlackWhiteAndGreys) {
    const float r = 32767.0f;
    const float offY = r * 0.0627451f;
    const float offC = r * 0.50196081f;
    const float a = 1000.0f;
    Planes3<float> p(3, 1);
    // Pixel 0: (offY, offC, offC) -> black. Pixel 1: (offY + a, offC, offC) -> grey 1.164 a.
    const float ycc[3][3] = {{offY, offC, offC}, {offY + a, offC, offC}, {235.0f / 255 * r, offC, offC}};
    for (int x = 0; x < 3; ++x)
        for (int k = 0; k < 3; ++k) at(p, k, x, 0) = ycc[x][k];
    yCbCrToRgb(p, 0.0f, r);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(at(p, k, 0, 0), 0.0f, 1e-3f);
        // At pixel 1, yp is a up to rounding and both chroma differences are zero, so every
        // channel is 1.164 * 1000 = 1164.
        EXPECT_NEAR(at(p, k, 1, 0), 1.164f * a, 1e-2f);
        EXPECT_NEAR(at(p, k, 2, 0), r, 0.01f * r);  // nominal white
    }

    // White (r, r, r) and black.
    for (int k = 0; k < 3; ++k) {
        at(p, k, 0, 0) = r;
        at(p, k, 1, 0) = 0.0f;
    }
    rgbToYCbCr(p, 0.0f, r);
    // White luma is (0.257 + 0.504 + 0.098) r + 0.0627451 r, which is about 0.92175 r. Because the
    // three-decimal coefficients sum to 0.859, this sits just above 235/255 of r.
    EXPECT_NEAR(at(p, 0, 0, 0), 0.92175f * r, 1e-3f * r);
    EXPECT_GT(at(p, 0, 0, 0), 235.0f / 255 * r);
    EXPECT_NEAR(at(p, 1, 0, 0), offC, 0.01f);
    EXPECT_NEAR(at(p, 2, 0, 0), offC, 0.01f);
    // For black, every product is zero, so each output is exactly its offset.
    EXPECT_FLOAT_EQ(at(p, 0, 1, 0), offY);
    EXPECT_FLOAT_EQ(at(p, 1, 1, 0), offC);
    EXPECT_FLOAT_EQ(at(p, 2, 1, 0), offC);
}

TEST(ColourYCbCr, RoundTripIsWithinTheCoefficientsPrecision) {
    // The three-decimal coefficients make the inverse exact to about 0.0017 of the
    // largest channel (the rows of inverse x forward - identity sum to < 0.00164).
    std::mt19937 rng(5);
    const float r = 32767.0f;
    Planes3<float> p(16, 16);
    fillRandom(p, rng, 0.0f, r);
    const std::vector<float> in = planesCopy(p);
    rgbToYCbCr(p, 0.0f, r);
    yCbCrToRgb(p, 0.0f, r);
    const std::vector<float> out = planesCopy(p);
    // With r = 32767, the tolerance is about 55.7 per sample.
    for (std::size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(out[i], in[i], 0.0017f * r) << i;
}

TEST(ColourYCbCr, ZeroAreaPlanesAreLeftAlone) {
    // A width of 0 with height 4 has no samples, yet both directions still report success.
    Planes3<float> p(0, 4);
    EXPECT_EQ(rgbToYCbCr(p, 0.0f, 1.0f), 1);
    EXPECT_EQ(yCbCrToRgb(p, 0.0f, 1.0f), 1);
}

// ---- 16-bit ARGB ----------------------------------------------------------------

// Reference of the ARGB converters for one pixel's colour samples.
unsigned short toU16(float v) {
    // The upper clamp is 32768, not 32767, matching the range the ARGB converters use. Negative
    // values, including results that would round to zero from below, map to 0.
    if (v > 32768.0f) v = 32768.0f;
    if (v < 0.0f) return 0;
    return static_cast<unsigned short>(std::nearbyint(v));  // default mode: ties to even
}

TEST(ColourArgb16, ColourSamplesConvertClampAndRoundAlphaUntouched) {
    constexpr int w = 7;
    constexpr int h = 3;
    // The step is 62 bytes: 56 bytes of pixels plus 6 bytes of padding. Rows 1 and 2 therefore
    // start at offsets 62 and 124, which are only 2-byte aligned.
    constexpr int step = w * 8 + 6;  // padded rows, an odd number of samples
    std::vector<unsigned char> bytes(static_cast<std::size_t>(step) * h);
    std::mt19937 rng(9);
    // Pixel x of row y is four unsigned shorts: sample 0 is alpha, and samples 1 to 3 are the
    // colour channels.
    auto px = [&](int x, int y) {
        return reinterpret_cast<unsigned short*>(bytes.data() + static_cast<std::size_t>(y) * step) + 4 * x;
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int s = 0; s < 4; ++s) px(x, y)[s] = static_cast<unsigned short>(rng() & 0xFFFF);
    // Chosen pixels: saturating high and low, and exact ties of the float chain.
    const unsigned short chosen[][4] = {
        {65535, 65535, 65535, 65535},  // alpha 65535 must stay; colours clamp at 32768
        {40000, 0, 0, 0},              // strongly negative colours -> 0
        {1, 16307, 0, 6055},           // R = 0.5 exactly -> 0
        {2, 10202, 11748, 0},          // B = 1.5 exactly -> 2
        {3, 9281, 12280, 0},           // B = 2.5 exactly -> 2
    };
    // The chosen pixels overwrite pixels 0 to 4 of row 1, 8 bytes each. The trailing comments
    // above give the float chain's result for the sample that is checked.
    for (int i = 0; i < 5; ++i) std::memcpy(px(i, 1), chosen[i], 8);
    const std::vector<unsigned char> before = bytes;
    // Only the padding bytes of row 0 are captured for the untouched check.
    const std::vector<unsigned char> pad(bytes.begin() + w * 8, bytes.begin() + step);

    EXPECT_EQ(yCbCrToRgbARGB_16u(px(0, 0), step, w, h), 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto* in =
                reinterpret_cast<const unsigned short*>(before.data() + static_cast<std::size_t>(y) * step) + 4 * x;
            // The colour samples are read as Y, Cb and Cr with the range 0 to 32768, and pass
            // through the same float reference as the plane converter.
            const Rgb e = refYCbCrToRgb(in[1], in[2], in[3], 0.0f, 32768.0f);
            // Alpha must come out equal to its input, even for the 40000 and 65535 values.
            EXPECT_EQ(px(x, y)[0], in[0]);
            EXPECT_EQ(px(x, y)[1], toU16(e.r)) << x << "," << y;
            EXPECT_EQ(px(x, y)[2], toU16(e.g)) << x << "," << y;
            EXPECT_EQ(px(x, y)[3], toU16(e.b)) << x << "," << y;
        }
    EXPECT_EQ(px(0, 1)[1], 32768);
    EXPECT_EQ(px(1, 1)[1], 0);
    EXPECT_EQ(px(2, 1)[1], 0);  // 0.5 -> 0
    EXPECT_EQ(px(3, 1)[3], 2);  // 1.5 -> 2
    EXPECT_EQ(px(4, 1)[3], 2);  // 2.5 -> 2
    // Row padding is not touched.
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + w * 8, bytes.begin() + step), pad);

    // The forward direction runs on the inverse's output, so every colour sample it sees already
    // lies in 0 to 32768.
    const std::vector<unsigned char> rgbBefore = bytes;
    EXPECT_EQ(rgbToYCbCrARGB_16u(px(0, 0), step, w, h), 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto* in =
                reinterpret_cast<const unsigned short*>(rgbBefore.data() + static_cast<std::size_t>(y) * step) +
                4 * x;
            const Rgb e = refRgbToYCbCr(in[1], in[2], in[3], 0.0f, 32768.0f);
            EXPECT_EQ(px(x, y)[0], in[0]);
            EXPECT_EQ(px(x, y)[1], toU16(e.r));
            EXPECT_EQ(px(x, y)[2], toU16(e.g));
            EXPECT_EQ(px(x, y)[3], toU16(e.b));
        }

    const std::vector<unsigned char> unchanged = bytes;
    // The no-op converter must report success and leave every byte alike, padding included.
    EXPECT_EQ(noColorConversion(px(0, 0), step, w, h), 1);
    EXPECT_EQ(bytes, unchanged);
}

// ---- YUV ------------------------------------------------------------------------

TEST(ColourYuv, BothDirectionsFollowTheirOperationChainsExactly) {
    std::mt19937 rng(13);
    std::uniform_real_distribution<float> d(-100.0f, 400.0f);
    const int w = 19;
    const int h = 6;
    // The packed RGB plane holds three floats per pixel, so row(y) spans 3 * w floats.
    Plane<float> rgb(w, h, 3);
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < 3 * w; ++i) rgb.row(y)[i] = d(rng);
    Planes3<float> yuv(w, h);
    // An ImRect is {x, y, width, height}; here it covers the whole image.
    ASSERT_EQ(rgbToYuv(rgb, yuv, ImRect{0, 0, w, h}), 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float* p = rgb.row(y) + 3 * x;
            const Rgb e = refRgbToYuv(p[0], p[1], p[2]);
            ASSERT_EQ(at(yuv, 0, x, y), e.r);
            ASSERT_EQ(at(yuv, 1, x, y), e.g);
            ASSERT_EQ(at(yuv, 2, x, y), e.b);
        }
    // The YUV planes are refilled with fresh values so the inverse is tested on inputs unrelated
    // to the forward pass.
    fillRandom(yuv, rng, -50.0f, 300.0f);
    ASSERT_EQ(yuvToRgb(yuv, rgb, ImRect{0, 0, w, h}), 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgb e = refYuvToRgb(at(yuv, 0, x, y), at(yuv, 1, x, y), at(yuv, 2, x, y));
            const float* p = rgb.row(y) + 3 * x;
            ASSERT_EQ(p[0], e.r);
            ASSERT_EQ(p[1], e.g);
            ASSERT_EQ(p[2], e.b);
        }
}

TEST(ColourYuv, GreyHasNoChromaAndRoundTripIsClose) {
    Plane<float> rgb(4, 1, 3);
    const float greys[] = {0.0f, 1.0f, 128.0f, 32767.0f};
    for (int x = 0; x < 4; ++x)
        for (int c = 0; c < 3; ++c) rgb.row(0)[3 * x + c] = greys[x];
    Planes3<float> yuv(4, 1);
    rgbToYuv(rgb, yuv, ImRect{0, 0, 4, 1});
    for (int x = 0; x < 4; ++x) {
        const float v = greys[x];
        // The factored chain sums Y to 1 and U and V to 0 only up to rounding. The tolerance is
        // therefore relative plus a small absolute part: about 0.066 for 32767, and 1e-6 for 0.
        EXPECT_NEAR(at(yuv, 0, x, 0), v, 2e-6f * v + 1e-6f);
        EXPECT_NEAR(at(yuv, 1, x, 0), 0.0f, 2e-6f * v + 1e-6f);
        EXPECT_NEAR(at(yuv, 2, x, 0), 0.0f, 2e-6f * v + 1e-6f);
    }

    // Round trip: the inverse's coefficients are exact to about 0.0008 of the
    // largest channel.
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    Plane<float> in(16, 8, 3);
    for (int y = 0; y < 8; ++y)
        for (int i = 0; i < 48; ++i) in.row(y)[i] = d(rng);
    Planes3<float> mid(16, 8);
    Plane<float> out(16, 8, 3);
    rgbToYuv(in, mid, ImRect{0, 0, 16, 8});
    yuvToRgb(mid, out, ImRect{0, 0, 16, 8});
    // Inputs lie in [0, 1], so the absolute tolerance of 0.0009 matches the stated 0.0008 of the
    // largest channel with some margin.
    for (int y = 0; y < 8; ++y)
        for (int i = 0; i < 48; ++i) ASSERT_NEAR(out.row(y)[i], in.row(y)[i], 0.0009f);
}

TEST(ColourYuv, RectangleMustLieInsideBothRecords) {
    Plane<float> rgb(8, 6, 3);
    for (int y = 0; y < 6; ++y)
        for (int i = 0; i < 24; ++i) rgb.row(y)[i] = static_cast<float>(i + y);
    Planes3<float> yuv(8, 6);
    Planes3<float> small(7, 6);
    // In order, these rectangles overrun the width by one, overrun the height by one, reach x = 9
    // past a width of 8, reach y = 7 past a height of 6, and start at a negative x or y.
    const ImRect rejected[] = {{1, 0, 8, 6}, {0, 1, 8, 6}, {5, 2, 4, 2}, {0, 4, 8, 3}, {-1, 0, 2, 2}, {0, -1, 2, 2}};
    for (const ImRect& r : rejected) {
        // The -7 sentinel would expose any write made by a rejected call.
        fillPlanes3(-7.0f, yuv);
        EXPECT_EQ(rgbToYuv(rgb, yuv, r), 0) << r.x << "," << r.y << " " << r.width << "x" << r.height;
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 8; ++x) ASSERT_EQ(at(yuv, k, x, y), -7.0f);
        EXPECT_EQ(yuvToRgb(yuv, rgb, r), 0);
    }
    // small is 7 pixels wide, so an 8-wide rectangle fits rgb but not small.
    EXPECT_EQ(rgbToYuv(rgb, small, ImRect{0, 0, 8, 6}), 0);  // inside rgb, not inside small
    EXPECT_EQ(yuvToRgb(small, rgb, ImRect{0, 0, 8, 6}), 0);
    // The last sample of row 5 was set to 23 + 5 = 28. It is still 28, so the rejected inverse
    // calls did not write to rgb.
    EXPECT_EQ(rgb.row(5)[23], 28.0f);

    // A window: only its samples change, in both directions.
    fillPlanes3(-7.0f, yuv);
    // The window covers x from 2 to 6 and y from 1 to 4.
    const ImRect win{2, 1, 5, 4};
    EXPECT_EQ(rgbToYuv(rgb, yuv, win), 1);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x < 7 && y >= 1 && y < 5;
            const float* p = rgb.row(y) + 3 * x;
            // Only the Y plane is compared; inside the window it must match the reference bit for
            // bit.
            const float expected = inside ? refRgbToYuv(p[0], p[1], p[2]).r : -7.0f;
            ASSERT_EQ(at(yuv, 0, x, y), expected) << x << "," << y;
        }
    Plane<float> back(8, 6, 3);
    // back is filled as a single-channel image 24 floats wide (8 pixels times 3) and 6 rows high.
    kitSet_32f_C1(5.0f, back.data, back.step, ImSize{24, 6});
    EXPECT_EQ(yuvToRgb(yuv, back, win), 1);
    // Sample 9 of row 0 lies above the window, and sample 23 of row 5 lies below it. Sample 6 of
    // row 1 is red of pixel 2, the window's first pixel.
    EXPECT_EQ(back.row(0)[9], 5.0f);
    EXPECT_EQ(back.row(5)[23], 5.0f);
    EXPECT_NE(back.row(1)[6], 5.0f);
    // A rectangle of zero width is accepted and writes nothing.
    EXPECT_EQ(yuvToRgb(yuv, back, ImRect{3, 3, 0, 2}), 1);  // empty: accepted, nothing to do
}

// ---- 16-bit YUV wrappers -------------------------------------------------------------

short refRound16s(float v) {
    // The value is saturated to the short range and then rounded with ties to even under the
    // default mode.
    if (v > 32767.0f) return 32767;
    if (v < -32768.0f) return -32768;
    return static_cast<short>(std::nearbyint(v));
}

TEST(ColourYuv16, PackedUnsignedRgbToSignedYuvPlanes) {
    const int w = 6;
    const int h = 3;
    Plane<unsigned short> src(w, h, 3);
    std::mt19937 rng(23);
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < 3 * w; ++i) src.row(y)[i] = static_cast<unsigned short>(rng() & 0xFFFF);
    // With all channels at 65535, Y is about 65535 * (0.299 + 0.587 + 0.114), which is far above
    // 32767.
    src.row(0)[0] = src.row(0)[1] = src.row(0)[2] = 65535;  // Y 65535 saturates at 32767
    // The planes start at 1x1; the call resizes them to the rectangle, as the next asserts show.
    Planes3<short> yuv(1, 1);
    EXPECT_EQ(rgbPackedToYuv_16u(src, yuv, ImRect{0, 0, w, h}), 1);
    ASSERT_EQ(yuv.width, w);
    ASSERT_EQ(yuv.height, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned short* p = src.row(y) + 3 * x;
            const Rgb e = refRgbToYuv(p[0], p[1], p[2]);
            ASSERT_EQ(yuv.row(0, y)[x], refRound16s(e.r));
            ASSERT_EQ(yuv.row(1, y)[x], refRound16s(e.g));
            ASSERT_EQ(yuv.row(2, y)[x], refRound16s(e.b));
        }
    EXPECT_EQ(yuv.row(0, 0)[0], 32767);

    // Outside a smaller rectangle the planes hold 0.
    rgbPackedToYuv_16u(src, yuv, ImRect{1, 1, 2, 2});
    EXPECT_EQ(yuv.row(0, 0)[0], 0);
    EXPECT_EQ(yuv.row(2, 2)[5], 0);
    EXPECT_EQ(yuv.row(0, 1)[1], refRound16s(refRgbToYuv(src.row(1)[3], src.row(1)[4], src.row(1)[5]).r));
}

TEST(ColourYuv16, BufferConversionClampsTo0To32767) {
    const int w = 5;
    const int h = 2;
    // The step is 34 bytes: 30 bytes for 5 pixels of 3 shorts, plus 4 bytes of padding.
    const int step = 3 * w * 2 + 4;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(step) * h, 0xAB);
    auto px = [&](int x, int y) {
        return reinterpret_cast<short*>(bytes.data() + static_cast<std::size_t>(y) * step) + 3 * x;
    };
    const short yuvIn[][3] = {{1000, 0, 0},      {100, -2000, -2000}, {32000, 10000, 10000},
                              {-5, 3, 1},        {0, 0, -30000},      {20000, -20000, 20000},
                              {7, 1000, -1000}, {32767, 32767, -32768}, {-32768, 0, 0}, {16, 16, 16}};
    // The ten triples fill both rows of five pixels, with pixel i at x = i % 5 and y = i / 5.
    for (int i = 0; i < 10; ++i) std::memcpy(px(i % w, i / w), yuvIn[i], 6);
    EXPECT_EQ(yuvToRgbBuffer_16s(px(0, 0), step, w, h), 1);
    for (int i = 0; i < 10; ++i) {
        const Rgb e = refYuvToRgb(yuvIn[i][0], yuvIn[i][1], yuvIn[i][2]);
        const short* p = px(i % w, i / w);
        // Results below 0 become 0, and refRound16s caps them at 32767.
        EXPECT_EQ(p[0], std::max<short>(refRound16s(e.r), 0)) << i;
        EXPECT_EQ(p[1], std::max<short>(refRound16s(e.g), 0)) << i;
        EXPECT_EQ(p[2], std::max<short>(refRound16s(e.b), 0)) << i;
    }
    // For (100, -2000, -2000), blue is 2.032 * -2000 + 100 = -3964, which clamps to 0.
    EXPECT_EQ(px(1, 0)[2], 0);  // a colour below black is black
    // For (32000, 10000, 10000), red is 1.14 * 10000 + 32000 = 43400, which clamps to 32767.
    EXPECT_EQ(px(2, 0)[0], 32767);
    // Byte 30 is the first padding byte of row 0, and it still holds its 0xAB fill.
    EXPECT_EQ(bytes[3 * w * 2], 0xAB);  // row padding untouched
}

TEST(ColourYuv16, PackedRgbIsClampedTo0To32767) {
    Planes3<short> yuv(4, 2);
    const short in[8][3] = {{32000, 0, 10000}, {100, -3000, -3000}, {500, 0, 0},   {-20, 0, 0},
                            {30000, 8000, 0},  {0, 0, 0},          {1, 2, 3},     {-32768, -32768, -32768}};
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 3; ++k) yuv.row(k, i / 4)[i % 4] = in[i][k];
    // The 9x9 destination is resized to the 4x2 rectangle, as asserted.
    Plane<short> rgbS(9, 9);
    EXPECT_EQ(yuvToRgbPacked_16s(yuv, rgbS, ImRect{0, 0, 4, 2}), 1);
    ASSERT_EQ(rgbS.width, 4);
    ASSERT_EQ(rgbS.height, 2);
    Plane<unsigned short> rgbU;
    EXPECT_EQ(yuvToRgbPacked_16u(yuv, rgbU, ImRect{0, 0, 4, 2}), 1);
    for (int i = 0; i < 8; ++i) {
        const Rgb e = refYuvToRgb(in[i][0], in[i][1], in[i][2]);
        const float c[3] = {e.r, e.g, e.b};
        for (int k = 0; k < 3; ++k) {
            // Clamping to 0 through 32767 before rounding means neither output form goes above
            // 32767.
            const float v = std::clamp(c[k], 0.0f, 32767.0f);
            const short s = refRound16s(v);
            const unsigned short u = v < 0.0f ? 0 : static_cast<unsigned short>(std::nearbyint(v));
            EXPECT_EQ(rgbS.row(i / 4)[3 * (i % 4) + k], s) << i << " " << k;
            EXPECT_EQ(rgbU.row(i / 4)[3 * (i % 4) + k], u) << i << " " << k;
        }
    }
    // Red of (32000, 0, 10000) is 1.14 * 10000 + 32000 = 43400.
    EXPECT_EQ(rgbS.row(0)[0], 32767);  // R of (32000, 0, 10000) clamped
    EXPECT_EQ(rgbU.row(0)[0], 32767);  // the unsigned form clamps at 32767 too
    // Sample 5 is blue of (100, -3000, -3000): 2.032 * -3000 + 100 = -5996.
    EXPECT_EQ(rgbU.row(0)[5], 0);      // negative blue -> 0
    EXPECT_EQ(rgbS.row(0)[5], 0);      // in the signed form too

    // A smaller rectangle: the pixels outside it are 0.
    yuvToRgbPacked_16s(yuv, rgbS, ImRect{1, 0, 2, 1});
    EXPECT_EQ(rgbS.row(1)[0], 0);
    EXPECT_EQ(rgbS.row(0)[11], 0);
    // Red of (100, -3000, -3000) is 1.14 * -3000 + 100 = -3320, which clamps to 0.
    EXPECT_EQ(rgbS.row(0)[3], std::max<short>(refRound16s(refYuvToRgb(100, -3000, -3000).r), 0));
}

}  // namespace
