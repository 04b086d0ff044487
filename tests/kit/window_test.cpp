// Window functions of the kit against their formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "kit/kit_window.h"
#include "test_planes.h"

namespace {

using kelvo_test::MarginPlane;

// Coefficients are computed for the first half and mirrored.
int firstHalf(int k, int n) { return 2 * k <= n - 1 ? k : n - 1 - k; }

double blackman(int k, int n, double alpha) {
    if (n == 1) return 1.0;
    k = firstHalf(k, n);
    const double t = 2.0 * std::numbers::pi * k / (n - 1);
    return (alpha + 1.0) / 2.0 - 0.5 * std::cos(t) - (alpha / 2.0) * std::cos(2.0 * t);
}

double hamming(int k, int n) {
    if (n == 1) return 1.0;
    k = firstHalf(k, n);
    return 0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * k / (n - 1));
}

double bartlett(int k, int n) {
    if (n == 1) return 1.0;
    const double r = 2.0 * k / (n - 1);
    return 2 * k <= n - 1 ? r : 2.0 - r;
}

std::vector<float> windowOfOnes(int n, float alpha, bool isBlackman) {
    std::vector<float> v(n, 1.0f);
    EXPECT_EQ(isBlackman ? kitWinBlackman_32f_I(v.data(), n, alpha) : kitWinHamming_32f_I(v.data(), n), 0);
    return v;
}

// The block walker's overlap ramp for n >= 4 shared columns: window of ones,
// minus its first element, negatives to 0, running sum in double, divided by the last.
std::vector<float> overlapRamp(int n) {
    std::vector<float> w = windowOfOnes(n, -0.05f, true);
    const float first = w[0];
    for (float& x : w) x = std::max(0.0f, x - first);
    double run = 0.0;
    for (float& x : w) x = static_cast<float>(run += x);
    const float last = w[n - 1];
    for (float& x : w) x /= last;
    return w;
}

TEST(KitWindow, GeneralizedBlackmanForTheOverlapRamp) {
    // Lengths 1..6 and a longer one: the formula, rounded to float once, exact
    // zeros at both ends and exact symmetry.
    for (int n : {1, 2, 3, 4, 5, 6, 17}) {
        const std::vector<float> v = windowOfOnes(n, -0.05f, true);
        for (int k = 0; k < n; ++k) {
            EXPECT_NEAR(v[k], blackman(k, n, -0.05), 1e-7) << "n " << n << " k " << k;
            EXPECT_EQ(v[k], v[n - 1 - k]) << "n " << n << " k " << k;
        }
        if (n >= 2) {
            EXPECT_EQ(v[0], 0.0f);
            EXPECT_EQ(v[n - 1], 0.0f);
        }
    }
    EXPECT_EQ(windowOfOnes(1, -0.05f, true), std::vector<float>{1.0f});
    EXPECT_EQ(windowOfOnes(3, -0.05f, true), (std::vector<float>{0.0f, 1.0f, 0.0f}));
    const std::vector<float> v4 = windowOfOnes(4, -0.05f, true);
    EXPECT_NEAR(v4[1], 0.475 + 0.25 - 0.0125, 1e-7);
    const std::vector<float> v5 = windowOfOnes(5, -0.05f, true);
    EXPECT_NEAR(v5[1], 0.45, 1e-7);
    EXPECT_EQ(v5[2], 1.0f);

    // What the walker needs from it: a ramp from exactly 0 to exactly 1 that
    // rises strictly in between (the window's zero last element repeats the 1).
    for (int n : {4, 5, 6, 9, 64}) {
        const std::vector<float> w = overlapRamp(n);
        EXPECT_EQ(w[0], 0.0f);
        EXPECT_EQ(w[n - 2], 1.0f);
        EXPECT_EQ(w[n - 1], 1.0f);
        for (int k = 1; k < n - 1; ++k) EXPECT_GT(w[k], w[k - 1]) << "n " << n << " k " << k;
    }

    // Multiplied into the data, not written over it; other alphas follow the formula.
    std::vector<float> data = {2.0f, -3.0f, 4.0f, 5.0f, 6.0f};
    ASSERT_EQ(kitWinBlackman_32f_I(data.data(), 5, 0.16f), 0);
    const float in[5] = {2.0f, -3.0f, 4.0f, 5.0f, 6.0f};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(data[k], in[k] * static_cast<float>(blackman(k, 5, static_cast<double>(0.16f))));
}

TEST(KitWindow, HammingMatchesFormula) {
    for (int n : {1, 2, 5, 8, 16, 33}) {
        std::vector<float> v = windowOfOnes(n, 0.0f, false);
        for (int k = 0; k < n; ++k) {
            EXPECT_EQ(v[k], static_cast<float>(hamming(k, n))) << "n " << n << " k " << k;
            EXPECT_EQ(v[k], v[n - 1 - k]);
        }
    }
    EXPECT_EQ(windowOfOnes(2, 0.0f, false), (std::vector<float>{0.08f, 0.08f}));
}

TEST(KitWindow, BartlettIsSeparableProductOnBothPaths) {
    const ImSize sizes[] = {{1, 1}, {2, 3}, {5, 4}, {7, 9}, {33, 6}, {64, 2}};
    for (const ImSize sz : sizes) {
        MarginPlane<float> data(sz.width, sz.height, 1, 3);
        kelvo_test::fillRandom(data, 5, -2.0, 2.0);
        const std::vector<float> before = data.all();
        kelvo_test::expectSameOnBothPaths([&] {
            MarginPlane<float> p = data;
            EXPECT_EQ(kitWinBartlett_32f_C1I(p.origin(), p.step(), sz), 0);
            for (int y = -1; y <= sz.height; ++y) {
                for (int x = -1; x <= sz.width; ++x) {
                    const bool inside = x >= 0 && y >= 0 && x < sz.width && y < sz.height;
                    const float bw = inside ? static_cast<float>(bartlett(x, sz.width)) : 1.0f;
                    const float bh = inside ? static_cast<float>(bartlett(y, sz.height)) : 1.0f;
                    EXPECT_EQ(p.at(x, y), data.at(x, y) * (bw * bh))
                        << sz.width << "x" << sz.height << " at " << x << "," << y;
                }
            }
            return p.all();
        });
        EXPECT_EQ(data.all(), before);
    }
    // On ones: 0 on the frame, 1 at the centre of odd sizes.
    MarginPlane<float> ones(5, 3);
    ones.fill(1.0f);
    ASSERT_EQ(kitWinBartlett_32f_C1I(ones.origin(), ones.step(), ones.size()), 0);
    EXPECT_EQ(ones.at(2, 1), 1.0f);
    EXPECT_EQ(ones.at(0, 1), 0.0f);
    EXPECT_EQ(ones.at(2, 2), 0.0f);
    EXPECT_EQ(ones.at(1, 1), 0.5f);
}

TEST(KitWindow, ErrorsWriteNothing) {
    std::vector<float> v(4, 3.0f);
    EXPECT_EQ(kitWinHamming_32f_I(nullptr, 4), kitStsNullPtrErr);
    EXPECT_EQ(kitWinHamming_32f_I(v.data(), 0), kitStsSizeErr);
    EXPECT_EQ(kitWinBlackman_32f_I(nullptr, 4, -0.05f), kitStsNullPtrErr);
    EXPECT_EQ(kitWinBlackman_32f_I(v.data(), -2, -0.05f), kitStsSizeErr);
    EXPECT_EQ(kitWinBartlett_32f_C1I(nullptr, 16, {4, 1}), kitStsNullPtrErr);
    EXPECT_EQ(kitWinBartlett_32f_C1I(v.data(), 16, {0, 1}), kitStsSizeErr);
    EXPECT_EQ(kitWinBartlett_32f_C1I(v.data(), 16, {4, -1}), kitStsSizeErr);
    EXPECT_EQ(v, std::vector<float>(4, 3.0f));
}

}  // namespace
