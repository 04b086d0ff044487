// Colour conversions of the kit: HLS and colour twist in float, 8-bit YCbCr
// fixed point, 12-bit grey; AC4 forms against a buffer that ends at an
// inaccessible page.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kit/kit_color.h"
#include "test_planes.h"

namespace {

using kelvo_test::MarginPlane;

// ---- HLS ---------------------------------------------------------------------------

struct Hls {
    float h, l, s;
};

// The conversion written out plainly, with the same float operations.
// Computed in double, each component rounded once to float.
Hls hlsReference(float rf, float gf, float bf) {
    const double r = rf, g = gf, b = bf;
    const double mx = std::max(std::max(r, g), b);
    const double mn = std::min(std::min(r, g), b);
    const double d = mx - mn;
    const double sum = mx + mn;
    const double l = sum * 0.5;
    // At or below 2^-23 the colour counts as grey: lightness is kept, hue and saturation are 0,
    // and the divisions by d, sum and 2 - sum below are never reached. Black (sum 0) and white
    // (sum 2) both end here, so neither divides by zero.
    if (d <= 0x1p-23) return {0.0f, static_cast<float>(l), 0.0f};
    // Up to half lightness the spread is divided by the sum, above it by 2 - sum. For (0.25, 0.5,
    // 0.5): d is 0.25, sum 0.75, l 0.375, so s is 0.25 / 0.75 = 1/3.
    const double s = l <= 0.5 ? d / sum : d / (2.0 - sum);
    double h6;
    // The order of the tests settles ties of the maximum, red before green before blue. So (0.5,
    // 0.5, 0.25) takes the red branch, h6 = 0.25 / 0.25 = 1, and (0.25, 0.5, 0.5) the green one,
    // h6 = 2 + 1 = 3.
    if (mx == r)
        h6 = 0.0 + (g - b) / d;
    else if (mx == g)
        h6 = 2.0 + (b - r) / d;
    else
        h6 = 4.0 + (r - g) / d;
    // h6 lies in [-1, 5], one unit per sixth of a turn, so h lies in [-1/6, 5/6]. Adding 1 to the
    // negative ones moves every hue into [0, 1) while still in double.
    double h = h6 / 6.0;
    if (h < 0.0) h += 1.0;
    // Rounding to float can still reach 1.0f. For (1, 0, 1e-9), h is about 1 - 1.7e-10, which
    // rounds to 1.0f, so it is folded to 0 to keep the hue below 1.
    float hf = static_cast<float>(h);
    if (hf >= 1.0f) hf = 0.0f;
    return {hf, static_cast<float>(l), static_cast<float>(s)};
}

// Runs the kit's RGB to HLS conversion over packed rows and returns what it wrote. The -9 fill
// shows any sample the call left unwritten.
std::vector<float> toHls(const std::vector<float>& rgb, int width, int height) {
    std::vector<float> out(rgb.size(), -9.0f);
    // Pixels are three floats of four bytes with no row padding, so the step in bytes is 12 times
    // the width, for source and destination alike.
    const int step = width * 3 * 4;
    EXPECT_EQ(kitRgbToHls_32f_C3(rgb.data(), step, out.data(), step, {width, height}), 0);
    return out;
}

TEST(KitColor, RgbToHlsKnownColours) {
    struct Case {
        float r, g, b, h, l, s;
    };
    // Expected values trace the reference. Green's hue is 2/6 because the green branch adds 2 to
    // h6. Magenta ties red and blue at the maximum; red wins, h6 is (0 - 1) / 1 = -1, and the hue
    // wraps to 5/6.
    const Case cases[] = {
        {1, 0, 0, 0.0f, 0.5f, 1.0f},                            // red
        {0, 1, 0, 1.0f / 3.0f, 0.5f, 1.0f},                     // green: 2/6
        {0, 0, 1, 2.0f / 3.0f, 0.5f, 1.0f},                     // blue: 4/6
        {1, 1, 0, 1.0f / 6.0f, 0.5f, 1.0f},                     // yellow
        {1, 0, 1, 5.0f / 6.0f, 0.5f, 1.0f},                     // magenta: -1/6 + 1
        {0.3f, 0.3f, 0.3f, 0, 0.3f, 0},                         // grey
        {0, 0, 0, 0, 0, 0},                                     // black
        {1, 1, 1, 0, 1, 0},                                     // white: no division by 2 - 2
        {0.25f, 0.5f, 0.5f, 0.5f, 0.375f, 1.0f / 3.0f},         // cyan-ish, max tie G/B: G wins
        {0.5f, 0.5f, 0.25f, 1.0f / 6.0f, 0.375f, 1.0f / 3.0f},  // max tie R/G: R wins
    };
    for (const Case& c : cases) {
        const std::vector<float> hls = toHls({c.r, c.g, c.b}, 1, 1);
        EXPECT_FLOAT_EQ(hls[0], c.h) << c.r << " " << c.g << " " << c.b;
        EXPECT_FLOAT_EQ(hls[1], c.l) << c.r << " " << c.g << " " << c.b;
        EXPECT_FLOAT_EQ(hls[2], c.s) << c.r << " " << c.g << " " << c.b;
    }
}

TEST(KitColor, RgbToHlsGreyThresholdAndHueRange) {
    // max - min at 2^-23 is grey (H = S = 0); just above it is not.
    const float base = 0.25f;
    // 0.25 + 2^-23 is exact in float, since float spacing just above 0.25 is 2^-25. So max minus
    // min is exactly the threshold, and the grey branch must be taken.
    std::vector<float> hls = toHls({base + 0x1p-23f, base, base}, 1, 1);
    EXPECT_EQ(hls[0], 0.0f);
    EXPECT_EQ(hls[2], 0.0f);
    // Float spacing just above 0.5 is 2^-24, so both offsets are exact. Max minus min is 2^-22,
    // twice the threshold, so the colour is no longer grey.
    hls = toHls({0.5f + 0x1p-22f, 0.5f, 0.5f + 0x1p-23f}, 1, 1);  // d = 2^-22 (exact)
    EXPECT_GT(hls[2], 0.0f);
    // A hue a hair below a full turn rounds to 1.0 and is folded to 0.
    hls = toHls({1.0f, 0.0f, 1e-9f}, 1, 1);
    EXPECT_EQ(hls[0], 0.0f);
    // Random colours: H in [0, 1), all components match the reference bit for bit.
    std::vector<float> rgb(3 * 999);
    kelvo_test::fillRandom(rgb, 17);
    // Copying red into green for the first 30 pixels makes red and green tie at the maximum
    // wherever blue is smaller, which checks the red-first tie rule against the reference.
    for (int i = 0; i < 30; ++i) rgb[3 * i + 1] = rgb[3 * i];  // ties of the maximum
    // 37 by 27 is exactly the 999 pixels filled above, so all random colours pass through one call
    // spanning several rows.
    hls = toHls(rgb, 37, 27);
    for (int i = 0; i < 999; ++i) {
        const Hls ref = hlsReference(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
        ASSERT_GE(hls[3 * i], 0.0f);
        ASSERT_LT(hls[3 * i], 1.0f);
        // Exact equality, not a tolerance: each kit component must equal the reference's single
        // rounding from double to float.
        ASSERT_EQ(hls[3 * i], ref.h) << i;
        ASSERT_EQ(hls[3 * i + 1], ref.l) << i;
        ASSERT_EQ(hls[3 * i + 2], ref.s) << i;
    }
}

TEST(KitColor, HlsToRgbKnownValues) {
    struct Case {
        float h, l, s, r, g, b;
    };
    // The cases follow the usual two-level form. For L up to 1/2, m2 = L (1 + S) and m1 = 2L - m2,
    // so (0.5, 0.25, 0.5) gives m2 0.375 and m1 0.125, and the cyan hue puts m1 in red and m2 in
    // green and blue. For (0, 0.75, 1), m2 = 1 and m1 = 0.5.
    const Case cases[] = {
        {0.0f, 0.5f, 1.0f, 1, 0, 0},
        {1.0f / 3, 0.5f, 1.0f, 0, 1, 0},
        {2.0f / 3, 0.5f, 1.0f, 0, 0, 1},
        {0.7f, 0.42f, 0.0f, 0.42f, 0.42f, 0.42f},  // S = 0: grey at L whatever H
        {1.0f, 0.5f, 1.0f, 1, 0, 0},               // H = 1 (a clamped hue) is red again
        {0.0f, 0.75f, 1.0f, 1, 0.5f, 0.5f},        // L > 1/2: m2 = L + S - L S
        {0.5f, 0.25f, 0.5f, 0.125f, 0.375f, 0.375f},
    };
    for (const Case& c : cases) {
        float px[3] = {c.h, c.l, c.s};
        // Source and destination are the same three floats with a 12-byte step, so every known
        // value is also checked in place.
        ASSERT_EQ(kitHlsToRgb_32f_C3(px, 12, px, 12, {1, 1}), 0);
        EXPECT_NEAR(px[0], c.r, 1e-6) << c.h << " " << c.l << " " << c.s;
        EXPECT_NEAR(px[1], c.g, 1e-6) << c.h << " " << c.l << " " << c.s;
        EXPECT_NEAR(px[2], c.b, 1e-6) << c.h << " " << c.l << " " << c.s;
    }
}

TEST(KitColor, HlsRoundTripInPlaceOnBothPaths) {
    for (int width : kelvo_test::kTestWidths) {
        const int height = 3;
        MarginPlane<float> rgb(3 * width, height, 0, 5);
        // The seed depends on the width, so each width converts different colours.
        kelvo_test::fillRandom(rgb, 100u + width);
        // The width check keeps the overwritten samples, indices up to 5, inside the region. Pixel
        // 0 of row 0 becomes an exact grey that takes the grey branch, and pixel 1 of row 1
        // becomes pure red.
        if (width > 2) {  // exact greys and a saturated colour
            rgb.at(0, 0) = rgb.at(1, 0) = rgb.at(2, 0) = 0.6f;
            rgb.at(3, 1) = 1.0f;
            rgb.at(4, 1) = 0.0f;
            rgb.at(5, 1) = 0.0f;
        }
        // The lambda runs once per code path. The vector it returns, the HLS output followed by
        // the round-trip RGB, must be the same on both paths.
        kelvo_test::expectSameOnBothPaths([&] {
            MarginPlane<float> hls(3 * width, height, 0, 5), back = rgb;
            EXPECT_EQ(kitRgbToHls_32f_C3(rgb.origin(), rgb.step(), hls.origin(), hls.step(), {width, height}), 0);
            // The enhancement converts back in place.
            MarginPlane<float> inPlace = hls;
            EXPECT_EQ(
                kitHlsToRgb_32f_C3(inPlace.origin(), inPlace.step(), inPlace.origin(), inPlace.step(), {width, height}),
                0);
            EXPECT_EQ(kitHlsToRgb_32f_C3(hls.origin(), hls.step(), back.origin(), back.step(), {width, height}), 0);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < 3 * width; ++x) {
                    // In-place and out-of-place results must agree exactly. The round trip only
                    // needs to come within 2e-6, since RGB to HLS to RGB rounds at several steps.
                    EXPECT_EQ(inPlace.at(x, y), back.at(x, y)) << "in place differs, width " << width;
                    EXPECT_NEAR(back.at(x, y), rgb.at(x, y), 2e-6f) << "width " << width << " at " << x << "," << y;
                }
            }
            // Padding after the region untouched.
            for (int y = 0; y < height; ++y) EXPECT_EQ(back.at(3 * width, y), rgb.at(3 * width, y));
            std::vector<float> both = hls.all();
            both.insert(both.end(), back.all().begin(), back.all().end());
            return both;
        });
    }
}

// ---- colour twist --------------------------------------------------------------------

// The luma/chroma twist pair of the enhancement library (centred and with offsets).
const float kForward[3][4] = {{0.21327f, 0.41869f, 0.081312f, 0.0f},
                              {-0.13062f, -0.25644f, 0.38706f, 0.61176f},
                              {0.37288f, -0.31224f, -0.060639f, 0.53725f}};
// Each row holds three coefficients and an added offset. Applied to the output of kForward, it
// returns the samples to within 2e-4 in the test below.
const float kInverse[3][4] = {
    {1.402f, 0.0f, 1.88f, -1.0100299f}, {1.402f, -0.44455f, -0.9576f, 0.7864285f}, {1.402f, 2.289f, 0.0f, -1.4003187f}};

TEST(KitColor, ColorTwistFixedOrderAndRoundTrip) {
    for (int width : {1, 7, 64, 65, 130}) {
        const int height = 3;
        MarginPlane<float> p0(width, height, 0, 2), p1(width, height, 0, 2), p2(width, height, 0, 2);
        kelvo_test::fillRandom(p0, 1u + width);
        kelvo_test::fillRandom(p1, 2u + width);
        kelvo_test::fillRandom(p2, 3u + width);
        kelvo_test::expectSameOnBothPaths([&] {
            MarginPlane<float> a = p0, b = p1, c = p2;
            // All three planes share the same geometry, so a's step serves for every plane in the
            // call.
            float* planes[3] = {a.origin(), b.origin(), c.origin()};
            // The twist overwrites the three planes in place. Each new sample of a pixel is built
            // from that pixel's three original samples, which the test reads from the untouched
            // p0, p1 and p2.
            EXPECT_EQ(kitColorTwist_32f_P3I(planes, a.step(), {width, height}, kForward), 0);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const float s[3] = {p0.at(x, y), p1.at(x, y), p2.at(x, y)};
                    const float got[3] = {a.at(x, y), b.at(x, y), c.at(x, y)};
                    for (int i = 0; i < 3; ++i) {
                        // The reference multiplies in float, adds the first two products, then the
                        // third, then the offset. EXPECT_EQ below accepts no other grouping or
                        // rounding of these sums.
                        const float m0 = kForward[i][0] * s[0], m1 = kForward[i][1] * s[1];
                        const float m2 = kForward[i][2] * s[2];
                        const float ref = ((m0 + m1) + m2) + kForward[i][3];
                        EXPECT_EQ(got[i], ref) << "width " << width << " x " << x << " row " << i;
                    }
                }
                // The sample just past each row must keep its source value, so the twist writes
                // exactly width samples per row.
                EXPECT_EQ(a.at(width, y), p0.at(width, y));  // padding untouched
            }
            // The forward result of plane a is saved before the inverse overwrites it. Plane b
            // after the round trip is appended below, so both passes are compared between paths.
            std::vector<float> out = a.all();
            EXPECT_EQ(kitColorTwist_32f_P3I(planes, a.step(), {width, height}, kInverse), 0);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    EXPECT_NEAR(a.at(x, y), p0.at(x, y), 2e-4f);
                    EXPECT_NEAR(b.at(x, y), p1.at(x, y), 2e-4f);
                    EXPECT_NEAR(c.at(x, y), p2.at(x, y), 2e-4f);
                }
            }
            out.insert(out.end(), b.all().begin(), b.all().end());
            return out;
        });
    }
}

// ---- 8-bit YCbCr ----------------------------------------------------------------------

int clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Y, Cb and Cr in fixed point with 16 fractional bits. The offset is 16 << 16 or 128 << 16, and
// 32768 rounds to nearest before the shift. Grey 128 gives (56296 x 128 + 1081344) >> 16 = 126.
void yccReference(int r, int g, int b, int out[3]) {
    out[0] = clamp255((16843 * r + 33030 * g + 6423 * b + (16 << 16) + 32768) >> 16);
    out[1] = clamp255((-9699 * r - 19071 * g + 28770 * b + (128 << 16) + 32768) >> 16);
    out[2] = clamp255((28770 * r - 24117 * g - 4653 * b + (128 << 16) + 32768) >> 16);
}

// Scales Y - 16 by 76284 / 65536 and adds the centred chroma terms, rounding like yccReference and
// clamping to 0..255. Y 126 with neutral chroma gives (76284 x 110 + 32768) >> 16 = 128.
void rgbReference(int y, int cb, int cr, int out[3]) {
    const int yy = 76284 * (y - 16);
    out[0] = clamp255((yy + 104595 * (cr - 128) + 32768) >> 16);
    out[1] = clamp255((yy - 25690 * (cb - 128) - 53281 * (cr - 128) + 32768) >> 16);
    out[2] = clamp255((yy + 132186 * (cb - 128) + 32768) >> 16);
}

TEST(KitColor, YCbCrFixedValues) {
    struct Case {
        kit8u r, g, b, y, cb, cr;
    };
    // Red traced: Y = (16843 x 255 + 1081344) >> 16 = 82, and Cb 90 and Cr 240 follow the same
    // way. Black and white land on 16 and 235.
    const Case cases[] = {
        {128, 128, 128, 126, 128, 128}, {0, 0, 0, 16, 128, 128},   {255, 255, 255, 235, 128, 128},
        {255, 0, 0, 82, 90, 240},       {0, 0, 255, 41, 240, 110},
    };
    for (const Case& c : cases) {
        kit8u r = c.r, g = c.g, b = c.b, y = 0, cb = 0, cr = 0;
        const kit8u* src[3] = {&r, &g, &b};
        kit8u* dst[3] = {&y, &cb, &cr};
        // Each plane is a single byte, so both steps are 1.
        ASSERT_EQ(kitRgbToYCbCr_8u_P3(src, 1, dst, 1, {1, 1}), 0);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(cb, c.cb);
        EXPECT_EQ(cr, c.cr);
    }
    // Inverse: grey stays grey, out-of-gamut codes saturate.
    kit8u y = 126, cb = 128, cr = 128, r = 0, g = 0, b = 0;
    const kit8u* src[3] = {&y, &cb, &cr};
    kit8u* dst[3] = {&r, &g, &b};
    ASSERT_EQ(kitYCbCrToRgb_8u_P3(src, 1, dst, 1, {1, 1}), 0);
    EXPECT_EQ(r, 128);
    EXPECT_EQ(g, 128);
    EXPECT_EQ(b, 128);
    y = 255;
    cr = 255;
    cb = 0;
    ASSERT_EQ(kitYCbCrToRgb_8u_P3(src, 1, dst, 1, {1, 1}), 0);
    EXPECT_EQ(r, 255);  // 481 before saturation
    // G = (18231876 + 3288320 - 6766687 + 32768) >> 16 = 225 stays in range. B = (18231876 -
    // 16919808 + 32768) >> 16 = 20, so only red saturates.
    EXPECT_EQ(g, 225);
    EXPECT_EQ(b, 20);
    // With Y 16 the Y term is 0. Cb 0 then makes B = (-128 x 132186 + 32768) >> 16, below zero,
    // which clamps to 0.
    y = 16;
    ASSERT_EQ(kitYCbCrToRgb_8u_P3(src, 1, dst, 1, {1, 1}), 0);
    EXPECT_EQ(b, 0);  // negative before saturation
}

TEST(KitColor, YCbCrPlanarMatchesReferenceOnBothPaths) {
    for (int width : kelvo_test::kTestWidths) {
        const int height = 4;
        MarginPlane<kit8u> in[3] = {{width, height, 0, 3}, {width, height, 0, 3}, {width, height, 0, 3}};
        for (int k = 0; k < 3; ++k) kelvo_test::fillRandom(in[k], 7u * width + k);
        for (bool forward : {true, false}) {
            kelvo_test::expectSameOnBothPaths([&] {
                MarginPlane<kit8u> out[3] = {{width, height, 0, 3}, {width, height, 0, 3}, {width, height, 0, 3}};
                // 0xAB marks bytes the conversion must not write. The column at index width of
                // each row is checked against it below.
                for (auto& o : out) o.fill(0xAB);
                const kit8u* src[3] = {in[0].origin(), in[1].origin(), in[2].origin()};
                kit8u* dst[3] = {out[0].origin(), out[1].origin(), out[2].origin()};
                const ImSize sz{width, height};
                // The same random planes serve as RGB for the forward pass and as YCbCr codes for
                // the inverse, since any byte triple is a valid input to either.
                EXPECT_EQ(forward ? kitRgbToYCbCr_8u_P3(src, in[0].step(), dst, out[0].step(), sz)
                                  : kitYCbCrToRgb_8u_P3(src, in[0].step(), dst, out[0].step(), sz),
                          0);
                std::vector<kit8u> bytes;
                for (int y = 0; y < height; ++y) {
                    for (int x = 0; x < width; ++x) {
                        int ref[3];
                        if (forward)
                            yccReference(in[0].at(x, y), in[1].at(x, y), in[2].at(x, y), ref);
                        else
                            rgbReference(in[0].at(x, y), in[1].at(x, y), in[2].at(x, y), ref);
                        for (int k = 0; k < 3; ++k) EXPECT_EQ(out[k].at(x, y), ref[k]) << width << " " << x;
                    }
                    for (int k = 0; k < 3; ++k) EXPECT_EQ(out[k].at(width, y), 0xAB);
                }
                for (auto& o : out) bytes.insert(bytes.end(), o.all().begin(), o.all().end());
                return bytes;
            });
        }
    }
}

// Pixels of 4 bytes addressed one byte in: bytes 1..3 converted, byte 0 of
// every pixel untouched, and the last pixel's skipped byte lies past the buffer.
TEST(KitColor, Ac4FormsNeverTouchTheFourthSample) {
    enum Op { ToYcc, ToRgb, Gray };
    for (Op op : {ToYcc, ToRgb, Gray}) {
        for (int width : {1, 3, 8, 17, 33}) {
            const int height = 3;
            // Eight bytes of padding follow each row's pixels, so the test can see whether
            // anything between rows is written.
            const int step = 4 * width + 8;  // padded rows
            // Source: the kit copy with pixels one byte in; the host destination
            // ends right after byte 3 of its last pixel.
            const std::size_t hostBytes = static_cast<std::size_t>(step) * (height - 1) + 4 * width;
            std::vector<kit8u> src(static_cast<std::size_t>(step) * height + 1);
            kelvo_test::fillRandom(src, 40u + width);
            const std::vector<kit8u> original = [&] {
                std::vector<kit8u> v(hostBytes);
                kelvo_test::fillRandom(v, 90u + width);
                return v;
            }();
            kelvo_test::expectSameOnBothPaths([&] {
                // The host bytes are copied into a buffer that ends at an inaccessible page. Any
                // touch of the last pixel's fourth sample, at offset hostBytes, therefore faults
                // instead of passing unseen.
                kelvo_test::GuardedBytes host(hostBytes);
                std::memcpy(host.data(), original.data(), hostBytes);
                const ImSize sz{width, height};
                // Grey rows are width + 3 bytes filled with 0x5A. The byte at index width of each
                // row must keep that fill.
                std::vector<kit8u> gray(static_cast<std::size_t>(width + 3) * height, 0x5A);
                const float w[3] = {0.257f, 0.504f, 0.098f};
                int st = 0;
                if (op == ToYcc) st = kitRgbToYCbCr_8u_AC4(src.data() + 1, step, host.data() + 1, step, sz);
                if (op == ToRgb) st = kitYCbCrToRgb_8u_AC4(src.data() + 1, step, host.data() + 1, step, sz);
                if (op == Gray)  // the host buffer is the source here, read one byte in
                    st = kitColorToGray_8u_AC4(host.data() + 1, step, gray.data(), width + 3, sz, w);
                EXPECT_EQ(st, 0);
                std::vector<kit8u> out(host.data(), host.data() + hostBytes);
                for (int y = 0; y < height; ++y) {
                    for (int x = 0; x < width; ++x) {
                        // p is byte 0 of pixel x. The kit pointer is one byte further, so the
                        // kit's pixel x spans p + 1 to p + 4. Its fourth sample is byte 0 of the
                        // next pixel or, for the last pixel of the last row, the first byte past
                        // the buffer.
                        const std::size_t p = static_cast<std::size_t>(y) * step + 4 * x;
                        if (op == Gray) {
                            const int a = original[p + 1], b = original[p + 2], c = original[p + 3];
                            // 1053, 2064 and 401 are the weights 0.257, 0.504 and 0.098 times
                            // 4096, rounded. The sum is truncated by the shift, with no rounding
                            // term.
                            const int ref = (1053 * a + 2064 * b + 401 * c) >> 12;
                            EXPECT_EQ(gray[static_cast<std::size_t>(y) * (width + 3) + x], ref);
                            continue;
                        }
                        // For x > 0, out[p] is the previous kit pixel's fourth sample; for x = 0
                        // it is the byte before the kit pointer. Either way it must keep its
                        // original value.
                        EXPECT_EQ(out[p], original[p]) << "byte 0 written, width " << width;
                        const std::size_t q = static_cast<std::size_t>(y) * step + 4 * x + 1;
                        int ref[3];
                        if (op == ToYcc)
                            yccReference(src[q], src[q + 1], src[q + 2], ref);
                        else
                            rgbReference(src[q], src[q + 1], src[q + 2], ref);
                        for (int k = 0; k < 3; ++k) EXPECT_EQ(out[p + 1 + k], ref[k]);
                    }
                    // Row padding untouched.
                    if (y + 1 < height) {
                        for (int i = 4 * width; i < step; ++i) {
                            EXPECT_EQ(out[static_cast<std::size_t>(y) * step + i],
                                      original[static_cast<std::size_t>(y) * step + i]);
                        }
                    }
                    if (op == Gray) {
                        EXPECT_EQ(gray[static_cast<std::size_t>(y) * (width + 3) + width], 0x5A);
                    }
                }
                // Appending the grey output lets one vector carry every operation's result into
                // the path comparison.
                out.insert(out.end(), gray.begin(), gray.end());
                return out;
            });
        }
    }
}

TEST(KitColor, AC4InPlaceAndPackedC3InPlace) {
    const int width = 19, height = 2;
    // Rows are 4 x width bytes with no padding: 19 pixels by 2 rows.
    std::vector<kit8u> px(static_cast<std::size_t>(4) * width * height);
    kelvo_test::fillRandom(px, 5);
    std::vector<kit8u> copy = px, out(px.size(), 0);
    const ImSize sz{width, height};
    ASSERT_EQ(kitYCbCrToRgb_8u_AC4(px.data(), 4 * width, out.data(), 4 * width, sz), 0);
    ASSERT_EQ(kitYCbCrToRgb_8u_AC4(copy.data(), 4 * width, copy.data(), 4 * width, sz), 0);
    // Bytes 0 to 2 of each pixel must match the out-of-place result. Byte 3 is compared with the
    // input px, because the fourth sample is not converted and in place must keep it.
    for (std::size_t i = 0; i < px.size(); ++i) EXPECT_EQ(copy[i], i % 4 == 3 ? px[i] : out[i]) << i;

    std::vector<kit8u> c3(static_cast<std::size_t>(3) * width * height);
    kelvo_test::fillRandom(c3, 6);
    std::vector<kit8u> c3In = c3, c3Out(c3.size(), 0);
    ASSERT_EQ(kitYCbCrToRgb_8u_C3(c3.data(), 3 * width, c3Out.data(), 3 * width, sz), 0);
    ASSERT_EQ(kitYCbCrToRgb_8u_C3(c3In.data(), 3 * width, c3In.data(), 3 * width, sz), 0);
    // Packed three-byte pixels converted in place must match the out-of-place result byte for
    // byte, and both must match the reference.
    EXPECT_EQ(c3In, c3Out);
    for (int i = 0; i < width * height; ++i) {
        int ref[3];
        rgbReference(c3[3 * i], c3[3 * i + 1], c3[3 * i + 2], ref);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(c3Out[3 * i + k], ref[k]);
    }
}

TEST(KitColor, ColorToGrayIsBitExactTwelveBit) {
    // White: (1053 + 2064 + 401) x 255 >> 12 = 219 (the caller adds 16: 235).
    struct Case {
        kit8u r, g, b, gray;
    };
    // Red: 1053 x 255 = 268515, and 268515 >> 12 = 65. Grey 16: 3518 x 16 = 56288, and 56288 >> 12
    // = 13, truncated rather than rounded.
    const Case cases[] = {{255, 255, 255, 219}, {0, 0, 0, 0},     {255, 0, 0, 65},     {0, 255, 0, 128},
                          {0, 0, 255, 24},      {16, 16, 16, 13}, {128, 128, 128, 109}};
    const float w[3] = {0.257f, 0.504f, 0.098f};
    for (const Case& c : cases) {
        // The fourth byte, 77, must not enter the sum, or the results in the table would change.
        const kit8u px[4] = {c.r, c.g, c.b, 77};
        kit8u g = 1;
        ASSERT_EQ(kitColorToGray_8u_AC4(px, 4, &g, 1, {1, 1}, w), 0);
        EXPECT_EQ(g, c.gray) << int(c.r) << " " << int(c.g) << " " << int(c.b);
        EXPECT_EQ(g, (1053 * c.r + 2064 * c.g + 401 * c.b) >> 12);
    }
    // Weights that push below 0 or above 255 saturate.
    const kit8u px[4] = {200, 200, 200, 0};
    kit8u g = 1;
    const float neg[3] = {-1.0f, 0.0f, 0.0f}, big[3] = {2.0f, 0.0f, 0.0f};
    // With weight -1 the sum is -200 and saturates to 0; with weight 2 it is 400 and saturates to
    // 255.
    ASSERT_EQ(kitColorToGray_8u_AC4(px, 4, &g, 1, {1, 1}, neg), 0);
    EXPECT_EQ(g, 0);
    ASSERT_EQ(kitColorToGray_8u_AC4(px, 4, &g, 1, {1, 1}, big), 0);
    EXPECT_EQ(g, 255);
}

TEST(KitColor, ErrorsWriteNothing) {
    // These buffers are large enough for every 1 by 1 call below. Copies of them are kept to show
    // afterwards that no rejected call wrote anything.
    std::vector<float> f(12, 0.5f);
    std::vector<kit8u> b(16, 9);
    const std::vector<float> f0 = f;
    const std::vector<kit8u> b0 = b;
    const float w[3] = {0.3f, 0.3f, 0.3f};
    const float twist[3][4] = {};
    // Three planes of the same byte buffer, 4 bytes apart, matching the step of 4 passed below.
    kit8u* planes[3] = {b.data(), b.data() + 4, b.data() + 8};
    const kit8u* cplanes[3] = {b.data(), b.data() + 4, b.data() + 8};
    float* fplanes[3] = {f.data(), f.data() + 4, f.data() + 8};
    // A null entry inside the plane array must be rejected, as well as a null array.
    float* fnull[3] = {f.data(), nullptr, f.data() + 8};
    // Zero or negative width or height must give kitStsSizeErr even though every pointer passed is
    // valid.
    for (const ImSize bad : {ImSize{0, 1}, ImSize{1, 0}, ImSize{-3, 2}}) {
        EXPECT_EQ(kitRgbToHls_32f_C3(f.data(), 12, f.data(), 12, bad), kitStsSizeErr);
        EXPECT_EQ(kitHlsToRgb_32f_C3(f.data(), 12, f.data(), 12, bad), kitStsSizeErr);
        EXPECT_EQ(kitColorTwist_32f_P3I(fplanes, 16, bad, twist), kitStsSizeErr);
        EXPECT_EQ(kitRgbToYCbCr_8u_P3(cplanes, 4, planes, 4, bad), kitStsSizeErr);
        EXPECT_EQ(kitYCbCrToRgb_8u_P3(cplanes, 4, planes, 4, bad), kitStsSizeErr);
        EXPECT_EQ(kitRgbToYCbCr_8u_AC4(b.data(), 16, b.data(), 16, bad), kitStsSizeErr);
        EXPECT_EQ(kitYCbCrToRgb_8u_AC4(b.data(), 16, b.data(), 16, bad), kitStsSizeErr);
        EXPECT_EQ(kitYCbCrToRgb_8u_C3(b.data(), 12, b.data(), 12, bad), kitStsSizeErr);
        EXPECT_EQ(kitColorToGray_8u_AC4(b.data(), 16, b.data(), 4, bad, w), kitStsSizeErr);
    }
    const ImSize ok{1, 1};
    // With a valid 1 by 1 size, a null source, destination, plane, matrix or weight pointer gives
    // kitStsNullPtrErr.
    EXPECT_EQ(kitRgbToHls_32f_C3(nullptr, 12, f.data(), 12, ok), kitStsNullPtrErr);
    EXPECT_EQ(kitHlsToRgb_32f_C3(f.data(), 12, nullptr, 12, ok), kitStsNullPtrErr);
    EXPECT_EQ(kitColorTwist_32f_P3I(fnull, 16, ok, twist), kitStsNullPtrErr);
    EXPECT_EQ(kitColorTwist_32f_P3I(fplanes, 16, ok, nullptr), kitStsNullPtrErr);
    EXPECT_EQ(kitColorTwist_32f_P3I(nullptr, 16, ok, twist), kitStsNullPtrErr);
    EXPECT_EQ(kitRgbToYCbCr_8u_P3(nullptr, 4, planes, 4, ok), kitStsNullPtrErr);
    EXPECT_EQ(kitYCbCrToRgb_8u_P3(cplanes, 4, nullptr, 4, ok), kitStsNullPtrErr);
    EXPECT_EQ(kitRgbToYCbCr_8u_AC4(nullptr, 16, b.data(), 16, ok), kitStsNullPtrErr);
    EXPECT_EQ(kitColorToGray_8u_AC4(b.data(), 16, b.data(), 4, ok, nullptr), kitStsNullPtrErr);
    // Both buffers equal their copies taken before the calls, so no failing call wrote a single
    // value.
    EXPECT_EQ(f, f0);
    EXPECT_EQ(b, b0);
}

}  // namespace
