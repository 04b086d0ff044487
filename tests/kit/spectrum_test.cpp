// Spectral operations of the kit: each gain and each sum as the plain formulas
// give them, on every code path, nothing written past the end, and the argument
// errors.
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

// Plain references: each gain as its formula gives it, one element at a time,
// and the sum of gains in the four lanes of the kit's sums.
float softGain(kit32fc v, float T, float scale, float floor) {
    volatile float shrunk = (magnitude(v) - T) * scale;
    const float s = shrunk;
    if (std::isnan(s)) return s;
    return s < floor ? floor : (s > 1.0f ? 1.0f : s);
}

float wienerGain(kit32fc v, float T2, float floor) {
    volatile float p = v.re * v.re + v.im * v.im;
    volatile float w = p / (p + T2);
    return w < floor ? floor : static_cast<float>(w);
}

double laneSum(const std::vector<float>& g, int len) {
    double lane[4] = {0.0, 0.0, 0.0, 0.0};
    for (int i = 0; i < len; ++i) lane[i % 4] += static_cast<double>(g[static_cast<std::size_t>(i)]);
    return (lane[0] + lane[1]) + (lane[2] + lane[3]);
}

bool sameSum(double a, double b) { return std::isnan(a) ? std::isnan(b) : a == b; }

}  // namespace

TEST(KitSpectrum, GainsAndSumsAsThePlainFormulasOnEveryPath) {
    // Lengths around the blocks of four (the sums' lanes restart in the tail),
    // the spectrum sizes of groups of 1 .. 16 patches of 8 x 8 and a long one;
    // zero and huge values, and in a second round a NaN and components whose
    // squares overflow; an output scale of 1 stores the gains themselves.
    const float T = 0.7f, scale = 1.3f, floor = 0.01f, T2 = 0.4f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    unsigned seed = 300;
    for (int len : {1, 2, 3, 4, 5, 7, 8, 17, 40, 61, 80, 160, 320, 480, 640, 1001, 8193}) {
        for (bool overflow : {false, true}) {
            for (float outScale : {1.0f, 1.0f / 4096.0f, 3.0f}) {
                SCOPED_TRACE("len=" + std::to_string(len) + " overflow=" + std::to_string(overflow) +
                             " outScale=" + std::to_string(outScale));
                std::mt19937 rng(++seed);
                std::normal_distribution<float> value(0.0f, 1.0f);
                const std::size_t n = static_cast<std::size_t>(len);
                std::vector<kit32fc> a(n + 1);
                for (kit32fc& v : a) v = {value(rng), value(rng)};
                if (len > 2) a[2] = {0.0f, -0.0f};
                if (len > 3) a[3] = {1e18f, -1e18f};
                if (overflow) {
                    a[0] = {nan, 0.0f};
                    if (len > 1) a[1] = {1e30f, 1e30f};
                }
                std::vector<float> softWant(n + 1), wienerWant(n + 1);
                for (std::size_t i = 0; i < n; ++i) {
                    softWant[i] = softGain(a[i], T, scale, floor);
                    wienerWant[i] = wienerGain(a[i], T2, floor);
                }
                const double softSumWant = laneSum(softWant, len), wienerSumWant = laneSum(wienerWant, len);
                EXPECT_EQ(std::isnan(softSumWant) || std::isnan(wienerSumWant), overflow);
                forEachCodePath([&](KitCpuLevel) {
                    std::vector<float> soft(n + 1, -7.0f), wiener(n + 1, -7.0f);
                    double softSum = -1.0, wienerSum = -1.0, gainSum = -1.0;
                    ASSERT_EQ(kitSoftGainSum_32fc(a.data(), soft.data(), len, T, scale, floor, &softSum),
                              kitStsNoErr);
                    ASSERT_EQ(kitWienerGainSum_32fc(a.data(), wiener.data(), len, T2, floor, outScale, &wienerSum),
                              kitStsNoErr);
                    ASSERT_EQ(kitGainSum_32f(softWant.data(), len, &gainSum), kitStsNoErr);
                    for (std::size_t i = 0; i < n; ++i) {
                        ASSERT_TRUE(sameBits(soft[i], softWant[i])) << i;
                        volatile float k = wienerWant[i] * outScale;
                        ASSERT_TRUE(sameBits(wiener[i], k)) << i;
                    }
                    EXPECT_TRUE(sameSum(softSum, softSumWant)) << softSum << " " << softSumWant;
                    EXPECT_TRUE(sameSum(wienerSum, wienerSumWant)) << wienerSum << " " << wienerSumWant;
                    EXPECT_TRUE(sameSum(gainSum, softSumWant)) << gainSum << " " << softSumWant;
                    EXPECT_EQ(soft[n], -7.0f);  // one past the end: untouched
                    EXPECT_EQ(wiener[n], -7.0f);
                });
            }
        }
    }
}

// Values whose sum depends on the order of the additions: only the four lanes,
// each in order, added as (0 + 1) + (2 + 3) give the reference's bits.
TEST(KitSpectrum, GainSumAddsFourLanesInOrder) {
    for (int len : {4, 5, 6, 7, 8, 9, 13, 64, 67}) {
        std::vector<float> g(static_cast<std::size_t>(len));
        for (int i = 0; i < len; ++i) {
            const int k = i % 4;
            g[static_cast<std::size_t>(i)] = k == 0 ? 1e17f : (k == 2 ? -1e17f : 1.0f + static_cast<float>(i));
        }
        const double want = laneSum(g, len);
        forEachCodePath([&](KitCpuLevel) {
            double sum = -1.0;
            ASSERT_EQ(kitGainSum_32f(g.data(), len, &sum), kitStsNoErr);
            EXPECT_EQ(sum, want) << "len " << len;
        });
    }
    const float g[4] = {1e17f, 1.0f, -1e17f, 1.0f};
    double sum = -1.0;
    ASSERT_EQ(kitGainSum_32f(g, 4, &sum), kitStsNoErr);
    EXPECT_EQ(sum, 0.0);  // (1e17 + 1) + (-1e17 + 1): both ones are lost
}

TEST(KitSpectrum, GainsSpanFloorToOne) {
    // |X| = 0, just above T, at the knee (T + 1 / scale) and beyond.
    const kit32fc x[4] = {{0.0f, 0.0f}, {0.6f, 0.8f}, {3.0f, 4.0f}, {30.0f, 40.0f}};
    float g[4];
    double sum = 0.0;
    ASSERT_EQ(kitSoftGainSum_32fc(x, g, 4, 0.5f, 0.25f, 0.1f, &sum), kitStsNoErr);  // gain 1 from |X| = 4.5 on
    EXPECT_EQ(g[0], 0.1f);
    EXPECT_EQ(g[1], 0.125f);
    EXPECT_EQ(g[2], 1.0f);
    EXPECT_EQ(g[3], 1.0f);
    EXPECT_EQ(sum, (static_cast<double>(0.1f) + 0.125) + 2.0);
    ASSERT_EQ(kitWienerGainSum_32fc(x, g, 4, 25.0f, 0.05f, 1.0f, &sum), kitStsNoErr);  // |X|^2 / (|X|^2 + 25)
    EXPECT_EQ(g[0], 0.05f);
    EXPECT_FLOAT_EQ(g[2], 0.5f);
    EXPECT_GT(g[3], 0.99f);
    // Five real values (a tail of one after a block of four): the exact sum.
    const kit32fc y[5] = {{1.0f, 0.0f}, {2.0f, 0.0f}, {3.0f, 0.0f}, {4.0f, 0.0f}, {5.0f, 0.0f}};
    float h[5];
    ASSERT_EQ(kitWienerGainSum_32fc(y, h, 5, 1.0f, 0.0f, 1.0f, &sum), kitStsNoErr);
    EXPECT_NEAR(sum, 0.5 + 0.8 + 0.9 + 16.0 / 17.0 + 25.0 / 26.0, 1e-6);
}

TEST(KitSpectrum, ArgumentErrorsWriteNothing) {
    kit32fc a[2] = {{1.0f, 2.0f}, {3.0f, 4.0f}};
    float g[2] = {9.0f, 9.0f};
    double sum = 0.0;
    EXPECT_EQ(kitSoftGainSum_32fc(a, g, 2, 1.0f, 1.0f, 0.0f, nullptr), kitStsNullPtrErr);
    EXPECT_EQ(kitSoftGainSum_32fc(nullptr, g, 2, 1.0f, 1.0f, 0.0f, &sum), kitStsNullPtrErr);
    EXPECT_EQ(kitSoftGainSum_32fc(a, g, 0, 1.0f, 1.0f, 0.0f, &sum), kitStsSizeErr);
    EXPECT_EQ(kitWienerGainSum_32fc(a, nullptr, 2, 1.0f, 0.0f, 1.0f, &sum), kitStsNullPtrErr);
    EXPECT_EQ(kitWienerGainSum_32fc(a, g, -1, 1.0f, 0.0f, 1.0f, &sum), kitStsSizeErr);
    EXPECT_EQ(kitGainSum_32f(nullptr, 2, &sum), kitStsNullPtrErr);
    EXPECT_EQ(kitGainSum_32f(g, 2, nullptr), kitStsNullPtrErr);
    EXPECT_EQ(kitGainSum_32f(g, 0, &sum), kitStsSizeErr);
    EXPECT_EQ(sum, 0.0);
    for (float v : g) EXPECT_EQ(v, 9.0f);
}
