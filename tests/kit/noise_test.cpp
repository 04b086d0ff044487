// Gaussian noise of the kit: reproducible for a seed, the fourth sample never
// touched (the image ends at an inaccessible page), distribution, rounding and
// saturation, statuses, both code paths and thread counts.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kit/kit_noise.h"
#include "test_planes.h"
#include "support/thread_count.h"

namespace {

// Host-like ARGB buffer of w x h pixels; the operation gets it from sample 1.
template <typename T>
std::vector<T> argb(int w, int h, unsigned seed) {
    std::vector<T> v(static_cast<std::size_t>(w) * h * 4);
    kelvo_test::fillRandom(v, seed);
    return v;
}

template <typename T>
int addNoise(T* img, int step, ImSize roi, int mean, int sd, unsigned* seed) {
    if constexpr (sizeof(T) == 1)
        return kitAddGaussNoise_8u_AC4I(img, step, roi, static_cast<kit8u>(mean), static_cast<kit8u>(sd), seed);
    else
        return kitAddGaussNoise_16s_AC4I(img, step, roi, static_cast<kit16s>(mean), static_cast<kit16s>(sd), seed);
}

TEST(KitNoise, SameSeedSameGrainAndSampleZeroUntouched) {
    for (const int w : {1, 3, 64, 65, 130}) {
        const int h = 3;
        const auto base = argb<kit8u>(w, h, static_cast<unsigned>(w));
        auto a = base, b = base, c = base;
        unsigned sa = 1234, sb = 1234, sc = 1235;
        ASSERT_EQ(addNoise(a.data() + 1, w * 4, {w, h}, 0, 20, &sa), 0);
        ASSERT_EQ(addNoise(b.data() + 1, w * 4, {w, h}, 0, 20, &sb), 0);
        ASSERT_EQ(addNoise(c.data() + 1, w * 4, {w, h}, 0, 20, &sc), 0);
        EXPECT_EQ(a, b);
        EXPECT_NE(a, c);
        EXPECT_EQ(sa, sb);
        EXPECT_NE(sa, 1234u);  // the held seed moves on
        for (std::size_t i = 0; i < a.size(); i += 4) EXPECT_EQ(a[i], base[i]) << "sample 0 written at " << i;
        // The next call with the moved seed draws other grain.
        auto d = base;
        ASSERT_EQ(addNoise(d.data() + 1, w * 4, {w, h}, 0, 20, &sa), 0);
        if (w > 1) {
            EXPECT_NE(d, a);
        }
    }
}

TEST(KitNoise, NeverTouchesTheSlotPastTheLastPixel) {
    const int w = 5, h = 3;
    for (const bool wide : {false, true}) {
        const std::size_t bytes = (static_cast<std::size_t>(w) * h * 4 - 1) * (wide ? 2 : 1);
        kelvo_test::GuardedBytes buf(bytes);
        ASSERT_NE(buf.data(), nullptr);
        std::memset(buf.data(), 0x40, bytes);
        unsigned seed = 9;
        // Sample 1 of the first pixel is the buffer's first sample; the last
        // pixel's skipped slot would be the first inaccessible byte(s).
        if (wide)
            EXPECT_EQ(addNoise(reinterpret_cast<kit16s*>(buf.data()), w * 8, {w, h}, 0, 300, &seed), 0);
        else
            EXPECT_EQ(addNoise(buf.data(), w * 4, {w, h}, 0, 30, &seed), 0);
        const std::size_t sample = wide ? 2 : 1;
        for (std::size_t i = 3 * sample; i < bytes; i += 4 * sample)
            for (std::size_t b = 0; b < sample; ++b) EXPECT_EQ(buf.data()[i + b], 0x40);
    }
}

TEST(KitNoise, DistributionRoundingAndSaturation) {
    const int w = 200, h = 200;
    std::vector<kit16s> v(static_cast<std::size_t>(w) * h * 4, 0);
    unsigned seed = 77;
    ASSERT_EQ(addNoise(v.data() + 1, w * 8, {w, h}, 0, 1000, &seed), 0);
    double sum = 0, sq = 0;
    int within = 0, n = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i % 4 == 0) continue;  // the untouched slots (sample 0 of each pixel)
        const double x = v[i];
        sum += x;
        sq += x * x;
        within += std::fabs(x) <= 1000 ? 1 : 0;
        ++n;
    }
    const double mean = sum / n, sd = std::sqrt(sq / n - mean * mean);
    EXPECT_NEAR(mean, 0.0, 10.0);
    EXPECT_NEAR(sd, 1000.0, 10.0);
    EXPECT_NEAR(static_cast<double>(within) / n, 0.6827, 0.005);

    // Mean only: an exact shift, saturated.
    std::vector<kit8u> g = {0, 10, 250, 255, 0, 128, 3, 7};
    unsigned s2 = 5;
    ASSERT_EQ(addNoise(g.data() + 1, 8, {2, 1}, 5, 0, &s2), 0);
    EXPECT_EQ(g, (std::vector<kit8u>{0, 15, 255, 255, 0, 133, 8, 12}));
    // Large deviations saturate instead of wrapping.
    std::vector<kit8u> bright(400 * 4, 250), dark(400 * 4, 5);
    ASSERT_EQ(addNoise(bright.data() + 1, 1600, {400, 1}, 0, 60, &s2), 0);
    ASSERT_EQ(addNoise(dark.data() + 1, 1600, {400, 1}, 0, 60, &s2), 0);
    int top = 0, bottom = 0;
    for (std::size_t i = 1; i + 1 < bright.size(); ++i) {
        if (i % 4 == 0) continue;
        top += bright[i] == 255;
        bottom += dark[i] == 0;
        EXPECT_GT(bright[i], 30);  // no wrap-around to small values
        EXPECT_LT(dark[i], 225);
    }
    EXPECT_GT(top, 400);
    EXPECT_GT(bottom, 400);
    std::vector<kit16s> hi(400 * 4, 32700);
    ASSERT_EQ(addNoise(hi.data() + 1, 3200, {400, 1}, 0, 2000, &s2), 0);
    for (std::size_t i = 1; i + 1 < hi.size(); ++i)
        if (i % 4 != 0) {
            EXPECT_GT(hi[i], 20000);
        }
}

TEST(KitNoise, PathsAndThreadsAgree) {
    const int w = 700, h = 300;  // large enough for the team to share rows
    const auto base = argb<kit16s>(w, h, 3u);
    auto run = [&] {
        auto v = base;
        unsigned seed = 42;
        EXPECT_EQ(addNoise(v.data() + 1, w * 8, {w, h}, 0, -640, &seed), 0);
        return v;
    };
    const kelvo_test::ThreadCount team(1);
    std::vector<kit16s> one;
    kelvo_test::expectSameOnBothPaths([&] { return one = run(); });
    team.set(4);
    const auto many = run();
    EXPECT_TRUE(one == many);
    EXPECT_NE(one, base);
}

TEST(KitNoise, RefusalsWriteNothing) {
    std::vector<kit8u> v(16, 9);
    std::vector<kit16s> v16(16, 9);
    unsigned seed = 3;
    EXPECT_EQ(kitAddGaussNoise_8u_AC4I(nullptr, 16, {4, 1}, 0, 10, &seed), kitStsNullPtrErr);
    EXPECT_EQ(kitAddGaussNoise_8u_AC4I(v.data(), 16, {4, 1}, 0, 10, nullptr), kitStsNullPtrErr);
    EXPECT_EQ(kitAddGaussNoise_8u_AC4I(v.data(), 16, {0, 1}, 0, 10, &seed), kitStsSizeErr);
    EXPECT_EQ(kitAddGaussNoise_16s_AC4I(v16.data(), 32, {4, -1}, 0, 10, &seed), kitStsSizeErr);
    EXPECT_EQ(kitAddGaussNoise_16s_AC4I(nullptr, 32, {4, 1}, 0, 10, &seed), kitStsNullPtrErr);
    EXPECT_EQ(seed, 3u);
    for (kit8u x : v) EXPECT_EQ(x, 9);
    for (kit16s x : v16) EXPECT_EQ(x, 9);
}

}  // namespace
