// Spectral operations of the kit: each element as the scalar formula gives it,
// on every code path, nothing written past the end, and the argument errors.
#include "kit/kit_spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kit/pointwise_test_util.h"

namespace {

using kelvo_test::forEachCodePath;
using kelvo_test::sameBits;

float magnitude(kit32fc v) {
    volatile float r2 = v.re * v.re, i2 = v.im * v.im;
    volatile float sum = r2 + i2;
    return std::sqrt(static_cast<float>(sum));
}

}  // namespace

TEST(KitSpectrum, EveryElementAsTheScalarFormulaOnEveryPath) {
    const float T = 0.7f, scale = 1.3f, floor = 0.01f, T2 = 0.4f, norm = 1.0f / 512.0f;
    unsigned seed = 900;
    for (int len : {1, 3, 4, 5, 8, 17, 61, 8193}) {
        SCOPED_TRACE("len=" + std::to_string(len));
        std::mt19937 rng(++seed);
        std::normal_distribution<float> value(0.0f, 1.0f);
        const std::size_t n = static_cast<std::size_t>(len) + 1;
        std::vector<kit32fc> a(n), b(n);
        std::vector<float> gain(n);
        for (std::size_t i = 0; i < n; ++i) {
            a[i] = {value(rng), value(rng)};
            b[i] = {value(rng), value(rng)};
            gain[i] = std::fabs(value(rng));
        }
        a[0] = {std::numeric_limits<float>::quiet_NaN(), 0.0f};  // NaN gains stay NaN
        forEachCodePath([&](KitCpuLevel) {
            std::vector<kit32fc> scaled = b;
            std::vector<float> soft(n, -7.0f), wiener(n, -7.0f);
            ASSERT_EQ(kitMulScaledGain_32fc_I(gain.data(), norm, scaled.data(), len), kitStsNoErr);
            ASSERT_EQ(kitSoftGain_32fc(a.data(), soft.data(), len, T, scale, floor), kitStsNoErr);
            ASSERT_EQ(kitWienerGain_32fc(a.data(), wiener.data(), len, T2, floor), kitStsNoErr);
            double sum = -1.0;
            ASSERT_EQ(kitGainSum_32f(gain.data(), len, &sum), kitStsNoErr);
            double lane[4] = {0.0, 0.0, 0.0, 0.0};
            for (int i = 0; i < len; ++i) lane[i % 4] += static_cast<double>(gain[static_cast<std::size_t>(i)]);
            ASSERT_EQ(sum, (lane[0] + lane[1]) + (lane[2] + lane[3]));
            for (std::size_t i = 0; i < static_cast<std::size_t>(len); ++i) {
                volatile float k = gain[i] * norm;
                ASSERT_TRUE(sameBits(scaled[i].re, b[i].re * k)) << i;
                ASSERT_TRUE(sameBits(scaled[i].im, b[i].im * k)) << i;
                volatile float shrunk = (magnitude(a[i]) - T) * scale;
                const float s = shrunk < floor ? floor : (shrunk > 1.0f ? 1.0f : static_cast<float>(shrunk));
                ASSERT_TRUE(sameBits(soft[i], std::isnan(shrunk) ? shrunk : s)) << i;
                volatile float p = a[i].re * a[i].re + a[i].im * a[i].im;
                volatile float w = p / (p + T2);
                ASSERT_TRUE(sameBits(wiener[i], w < floor ? floor : static_cast<float>(w))) << i;
            }
            EXPECT_TRUE(std::isnan(soft[0]) && std::isnan(wiener[0]));
            // one past the end: untouched
            EXPECT_TRUE(sameBits(scaled[n - 1].re, b[n - 1].re));
            EXPECT_EQ(soft[n - 1], -7.0f);
            EXPECT_EQ(wiener[n - 1], -7.0f);
        });
    }
}

TEST(KitSpectrum, FusedGainsAndSumsAsTheSeparateCallsOnEveryPath) {
    // Lengths around the blocks of four (the sums' lanes restart in the tail),
    // the spectrum sizes of groups of 1 .. 16 patches of 8 x 8; NaN, zero and
    // huge values; an output scale of 1 stores the gains themselves.
    const float T = 0.7f, scale = 1.3f, floor = 0.01f, T2 = 0.4f;
    unsigned seed = 300;
    for (int len : {1, 2, 3, 4, 5, 7, 40, 80, 160, 320, 480, 640, 1001}) {
        for (float outScale : {1.0f, 1.0f / 4096.0f, 3.0f}) {
            SCOPED_TRACE("len=" + std::to_string(len) + " outScale=" + std::to_string(outScale));
            std::mt19937 rng(++seed);
            std::normal_distribution<float> value(0.0f, 1.0f);
            std::vector<kit32fc> a(static_cast<std::size_t>(len) + 1);
            for (kit32fc& v : a) v = {value(rng), value(rng)};
            a[0] = {std::numeric_limits<float>::quiet_NaN(), 0.0f};
            if (len > 2) a[2] = {0.0f, -0.0f};
            if (len > 3) a[3] = {1e30f, 1e30f};
            forEachCodePath([&](KitCpuLevel) {
                std::vector<float> soft(a.size(), -7.0f), softAlone(a.size(), -7.0f);
                std::vector<float> wiener(a.size(), -7.0f), wienerAlone(a.size(), -7.0f);
                double softSum = -1.0, wienerSum = -1.0, softWant = 0.0, wienerWant = 0.0;
                ASSERT_EQ(kitSoftGainSum_32fc(a.data(), soft.data(), len, T, scale, floor, &softSum), kitStsNoErr);
                ASSERT_EQ(kitWienerGainSum_32fc(a.data(), wiener.data(), len, T2, floor, outScale, &wienerSum),
                          kitStsNoErr);
                ASSERT_EQ(kitSoftGain_32fc(a.data(), softAlone.data(), len, T, scale, floor), kitStsNoErr);
                ASSERT_EQ(kitWienerGain_32fc(a.data(), wienerAlone.data(), len, T2, floor), kitStsNoErr);
                ASSERT_EQ(kitGainSum_32f(softAlone.data(), len, &softWant), kitStsNoErr);
                ASSERT_EQ(kitGainSum_32f(wienerAlone.data(), len, &wienerWant), kitStsNoErr);
                EXPECT_TRUE(std::isnan(softSum) && std::isnan(softWant) ? true : softSum == softWant);
                EXPECT_TRUE(std::isnan(wienerSum) && std::isnan(wienerWant) ? true : wienerSum == wienerWant);
                for (std::size_t i = 0; i < static_cast<std::size_t>(len); ++i) {
                    ASSERT_TRUE(sameBits(soft[i], softAlone[i])) << i;
                    volatile float k = wienerAlone[i] * outScale;
                    ASSERT_TRUE(sameBits(wiener[i], k)) << i;
                }
                EXPECT_EQ(soft[static_cast<std::size_t>(len)], -7.0f);  // one past the end: untouched
                EXPECT_EQ(wiener[static_cast<std::size_t>(len)], -7.0f);
            });
        }
    }
    // Without NaN the sums are numbers, equal to the separate calls' (checked
    // above); one NaN makes both NaN.
    kit32fc x[5] = {{1.0f, 0.0f}, {2.0f, 0.0f}, {3.0f, 0.0f}, {4.0f, 0.0f}, {5.0f, 0.0f}};
    float g[5];
    double sum = 0.0;
    ASSERT_EQ(kitWienerGainSum_32fc(x, g, 5, 1.0f, 0.0f, 1.0f, &sum), kitStsNoErr);
    EXPECT_NEAR(sum, 0.5 + 0.8 + 0.9 + 16.0 / 17.0 + 25.0 / 26.0, 1e-6);
    EXPECT_EQ(kitSoftGainSum_32fc(x, g, 5, 1.0f, 1.0f, 0.0f, nullptr), kitStsNullPtrErr);
    EXPECT_EQ(kitWienerGainSum_32fc(x, nullptr, 5, 1.0f, 0.0f, 1.0f, &sum), kitStsNullPtrErr);
    EXPECT_EQ(kitSoftGainSum_32fc(x, g, 0, 1.0f, 1.0f, 0.0f, &sum), kitStsSizeErr);
}

TEST(KitSpectrum, GainsSpanFloorToOne) {
    // |X| = 0, just above T, at the knee (T + 1 / scale) and beyond.
    const kit32fc x[4] = {{0.0f, 0.0f}, {0.6f, 0.8f}, {3.0f, 4.0f}, {30.0f, 40.0f}};
    float g[4];
    ASSERT_EQ(kitSoftGain_32fc(x, g, 4, 0.5f, 0.25f, 0.1f), kitStsNoErr);  // gain 1 from |X| = 4.5 on
    EXPECT_EQ(g[0], 0.1f);
    EXPECT_EQ(g[1], 0.125f);
    EXPECT_EQ(g[2], 1.0f);
    EXPECT_EQ(g[3], 1.0f);
    ASSERT_EQ(kitWienerGain_32fc(x, g, 4, 25.0f, 0.05f), kitStsNoErr);  // |X|^2 / (|X|^2 + 25)
    EXPECT_EQ(g[0], 0.05f);
    EXPECT_FLOAT_EQ(g[2], 0.5f);
    EXPECT_GT(g[3], 0.99f);
}

TEST(KitSpectrum, ArgumentErrorsWriteNothing) {
    kit32fc a[2] = {{1.0f, 2.0f}, {3.0f, 4.0f}}, d[2] = {{9.0f, 9.0f}, {9.0f, 9.0f}};
    float g[2] = {9.0f, 9.0f};
    EXPECT_EQ(kitMulScaledGain_32fc_I(nullptr, 1.0f, d, 2), kitStsNullPtrErr);
    EXPECT_EQ(kitMulScaledGain_32fc_I(g, 1.0f, d, -1), kitStsSizeErr);
    EXPECT_EQ(kitSoftGain_32fc(a, nullptr, 2, 1.0f, 1.0f, 0.0f), kitStsNullPtrErr);
    EXPECT_EQ(kitSoftGain_32fc(a, g, 0, 1.0f, 1.0f, 0.0f), kitStsSizeErr);
    EXPECT_EQ(kitWienerGain_32fc(nullptr, g, 2, 1.0f, 0.0f), kitStsNullPtrErr);
    EXPECT_EQ(kitWienerGain_32fc(a, g, 0, 1.0f, 0.0f), kitStsSizeErr);
    double sum = 0.0;
    EXPECT_EQ(kitGainSum_32f(nullptr, 2, &sum), kitStsNullPtrErr);
    EXPECT_EQ(kitGainSum_32f(g, 2, nullptr), kitStsNullPtrErr);
    EXPECT_EQ(kitGainSum_32f(g, 0, &sum), kitStsSizeErr);
    EXPECT_EQ(sum, 0.0);
    for (const kit32fc& v : d) EXPECT_EQ(v.re, 9.0f);
    for (float v : g) EXPECT_EQ(v, 9.0f);
}
