/*
 * Tests the colour conversions on planar float images. RGB to YCC is checked against its printed
 * matrices in both centred and offset forms: round trips must stay within the error those matrices
 * themselves allow, and white and the primaries must land on known values. RGB to HLS must
 * round-trip and place known colours, and its inverse must clamp out-of-range lightness and
 * saturation. Grey is checked as an exact weighted sum.
 */
#include "enhance/colour_twist.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

namespace {

// The printed matrices, copied here so that a wrong entry in the code shows.
const double kFwd[3][4] = {{0.21327, 0.41869, 0.081312, 0},
                           {-0.13062, -0.25644, 0.38706, 0.61176},
                           {0.37288, -0.31224, -0.060639, 0.53725}};
// The fourth column is the offset the inverse adds in the offset form; the forward offsets sit in
// the fourth column of kFwd.
const double kInv[3][4] = {{1.402, 0, 1.88, -1.0100299},
                           {1.402, -0.44455, -0.9576, 0.7864285},
                           {1.402, 2.289, 0, -1.4003187}};

// Largest round-trip error the printed digits allow for RGB in [0, 1]: per output
// row, sum |(Inv Fwd - I)_ij| plus the offset mismatch |Inv c + d| (offset form).
std::array<double, 3> allowedError(bool centred) {
    // For each output row i, the error is the sum of |(Inv × Fwd - I)_ij| over j. Since each RGB
    // input has magnitude at most 1, this bounds the error from matrix mismatch. The offset form
    // adds |Inv offset + Σ_j Inv_ij × Fwd offset_j|, the amount by which the two offsets fail to
    // cancel.
    std::array<double, 3> e{};
    for (int i = 0; i < 3; ++i) {
        double off = centred ? 0.0 : kInv[i][3];
        for (int j = 0; j < 3; ++j) {
            double p = 0;
            for (int k = 0; k < 3; ++k) p += kInv[i][k] * kFwd[k][j];
            e[static_cast<std::size_t>(i)] += std::fabs(p - (i == j ? 1.0 : 0.0));
            if (!centred) off += kInv[i][j] * kFwd[j][3];
        }
        e[static_cast<std::size_t>(i)] += std::fabs(off);
    }
    return e;
}

struct Planes {
    GIMG<float> p0, p1, p2;
    // The P3 conversions take the three planes through this pointer array.
    GIMG<float>* ptr[3];
    Planes(int w, int h) : p0(w, h), p1(w, h), p2(w, h), ptr{&p0, &p1, &p2} {}
    float& at(int k, int x, int y) { return ptr[k]->pixel(x, y)[0]; }
};

TEST(ColourTwist, RoundTripWithinThePrintedPrecision) {
    const int w = 33, h = 7;
    std::mt19937 rng(12);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    for (bool centred : {true, false}) {
        Planes p(w, h), orig(w, h);
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) p.at(k, x, y) = orig.at(k, x, y) = d(rng);
        // Corners of the RGB cube too.
        for (int c = 0; c < 8; ++c)
            for (int k = 0; k < 3; ++k) p.at(k, c, 0) = orig.at(k, c, 0) = (c >> k) & 1 ? 1.0f : 0.0f;
        EXPECT_EQ(rgbToYCC_32f_P3I(p.ptr, centred), 1);
        if (!centred) {
            // The offset form puts every plane inside 0..1.
            for (int k = 0; k < 3; ++k)
                for (int c = 0; c < 8; ++c) {
                    EXPECT_GE(p.at(k, c, 0), -1e-6f);
                    EXPECT_LE(p.at(k, c, 0), 1.0f + 1e-6f);
                }
        }
        EXPECT_EQ(yccToRgb_32f_P3I(p.ptr, centred), 1);
        const std::array<double, 3> allowed = allowedError(centred);
        for (int k = 0; k < 3; ++k) {
            EXPECT_LT(allowed[static_cast<std::size_t>(k)], 2e-4);  // the digits are good to about 1e-4
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_NEAR(p.at(k, x, y), orig.at(k, x, y), allowed[static_cast<std::size_t>(k)] + 2e-6)
                        << (centred ? "centred " : "offset ") << k << " at " << x << "," << y;
        }
    }
}

TEST(ColourTwist, WhiteAndPrimaries) {
    Planes p(4, 1);
    const float rgb[4][3] = {{1, 1, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (bool centred : {true, false}) {
        for (int x = 0; x < 4; ++x)
            for (int k = 0; k < 3; ++k) p.at(k, x, 0) = rgb[x][k];
        rgbToYCC_32f_P3I(p.ptr, centred);
        const float c1 = centred ? 0.0f : 0.61176f, c2 = centred ? 0.0f : 0.53725f;
        // White's Y is the sum of the first forward row: 0.21327 + 0.41869 + 0.081312 = 0.713272.
        // Its chroma rows sum to 0 and to about 1e-6, so only the offsets remain.
        EXPECT_NEAR(p.at(0, 0, 0), 0.71327f, 2e-6);
        EXPECT_NEAR(p.at(1, 0, 0), c1, 2e-6);
        EXPECT_NEAR(p.at(2, 0, 0), c2, 2e-6);
        for (int x = 1; x < 4; ++x)  // one primary: one column of the matrix, plus the offset
            for (int k = 0; k < 3; ++k)
                EXPECT_FLOAT_EQ(p.at(k, x, 0), static_cast<float>(kFwd[k][x - 1]) + (k == 1 ? c1 : k == 2 ? c2 : 0.0f));
    }
}

TEST(ColourPlanes, HlsRoundTripAndKnownColours) {
    Planes p(5, 3);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    float orig[3][3][5];
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) p.at(k, x, y) = orig[k][y][x] = d(rng);
    const float known[3][3] = {{1, 0, 0}, {0, 1, 0}, {0.5f, 0.5f, 0.5f}};
    for (int x = 0; x < 3; ++x)
        for (int k = 0; k < 3; ++k) p.at(k, x, 0) = orig[k][0][x] = known[x][k];
    EXPECT_EQ(rgbToHls_32f_P3(p.ptr), 1);
    // Plane 0 holds H, plane 1 L and plane 2 S, all in 0..1.
    EXPECT_FLOAT_EQ(p.at(0, 0, 0), 0.0f);  // red: H 0, L 0.5, S 1
    EXPECT_FLOAT_EQ(p.at(1, 0, 0), 0.5f);
    EXPECT_FLOAT_EQ(p.at(2, 0, 0), 1.0f);
    EXPECT_NEAR(p.at(0, 1, 0), 1.0f / 3, 1e-6);  // green
    EXPECT_FLOAT_EQ(p.at(2, 2, 0), 0.0f);        // grey: no saturation
    EXPECT_EQ(hlsToRgb_32f_P3(p.ptr), 1);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) EXPECT_NEAR(p.at(k, x, y), orig[k][y][x], 2e-6);
}

TEST(ColourPlanes, HlsInverseClampsItsInput) {
    Planes p(1, 1);
    p.at(0, 0, 0) = 0.0f;
    p.at(1, 0, 0) = 1.7f;   // L above 1: clamped to 1, white
    p.at(2, 0, 0) = -3.0f;  // S below 0: clamped to 0
    hlsToRgb_32f_P3(p.ptr);
    // With S 0 the hue plays no part, and L 1 gives white.
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(p.at(k, 0, 0), 1.0f);
}

TEST(ColourPlanes, GreyIsTheWeightedSumInOrder) {
    Planes p(9, 2);
    GIMG<float> gray(9, 2);
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 9; ++x) p.at(k, x, y) = d(rng);
    rgbToGray_32f_P3(&p.p0, &p.p1, &p.p2, &gray);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 9; ++x) {
            const float r = p.at(0, x, y) * 0.299f;
            const float g = p.at(1, x, y) * 0.587f;
            const float b = p.at(2, x, y) * 0.114f;
            // EXPECT_EQ pins the order: (r + g) first, then b, each product rounded in float.
            // Float addition is not associative, so another grouping could differ in the last bit.
            EXPECT_EQ(gray.pixel(x, y)[0], (r + g) + b);
        }
}

}  // namespace
