// vkDenoiseEstNoise seen from a host: the library is loaded with dlopen and the
// export resolved by name.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "support/enhance_host.h"

namespace {

using kelvo_test::HostImage;
using kelvo_test::LibraryHost;

using EstNoiseFn = int (*)(void*, int, int, int, int, NoiseInfo*);

// Pixel (x, y) of a host image set from 8-bit R, G, B (16-bit formats take them
// x 128); the skipped sample of formats 5 and 6 gets `alpha`.
void setRgb(HostImage& img, int x, int y, int r, int g, int b, int alpha = 0) {
    const int scale = img.format() == 3 || img.format() == 6 ? 128 : 1;
    const int rgb[3] = {r, g, b};
    for (int c = 0; c < 3; ++c) img.setChannel(x, y, c, rgb[c] * scale);
    if (img.format() == 5 || img.format() == 6) img.setSample(x, y, 0, alpha * scale);
}

// A smooth colour ramp with seeded Gaussian noise of `sigma` (8-bit units),
// independent per channel, rounded and clamped to 0..255.
struct NoisyRgb {
    int width, height;
    std::vector<int> rgb;  // 3 per pixel

    NoisyRgb(int w, int h, double sigma, unsigned seed) : width(w), height(h), rgb(static_cast<std::size_t>(w) * h * 3) {
        std::mt19937 rng(seed);
        std::normal_distribution<double> noise(0.0, sigma);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) {
                    const double base = 70.0 + 100.0 * (x + 2.0 * y) / (w + 2.0 * h) + 15.0 * c;
                    const double v = std::round(base + noise(rng));
                    rgb[(static_cast<std::size_t>(y) * w + x) * 3 + c] = static_cast<int>(std::fmin(255.0, std::fmax(0.0, v)));
                }
    }

    HostImage toImage(int format, int padBytes = 0) const {
        HostImage img(width, height, format, padBytes);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
                setRgb(img, x, y, p[0], p[1], p[2], (x * 31 + y * 17) & 255);
            }
        return img;
    }
};

bool sameBits(const NoiseInfo& a, const NoiseInfo& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class NoiseExport : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host_.loaded()) << LibraryHost::error();
        est_ = host_.get<EstNoiseFn>("vkDenoiseEstNoise");
        ASSERT_NE(est_, nullptr);
    }

    NoiseInfo measure(HostImage& img) {
        NoiseInfo out{};
        EXPECT_EQ(est_(img.data(), img.format(), img.step(), img.width(), img.height(), &out), 1);
        return out;
    }

    LibraryHost host_;
    EstNoiseFn est_ = nullptr;
};

// The noise level follows the noise: monotonic over sigma 2, 4, 8, 16 and about
// twice as large for twice the noise; the record's fixed structure holds.
TEST_F(NoiseExport, LevelFollowsGaussianNoise) {
    float level[4];
    const double sigmas[4] = {2, 4, 8, 16};
    for (int i = 0; i < 4; ++i) {
        HostImage img = NoisyRgb(300, 240, sigmas[i], 11).toImage(1);
        const NoiseInfo r = measure(img);
        level[i] = r.v[1];
        EXPECT_EQ(r.v[2], 0.0f);
        EXPECT_EQ(r.v[5], 0.0f);
        EXPECT_EQ(r.v[3], r.v[0]);
        EXPECT_FLOAT_EQ(r.v[4], 0.35f * r.v[1]);
        // Mean luma level of the offset luma/chroma space: 0.71327 x about 0.5.
        EXPECT_NEAR(r.v[0], 0.71327 * 135.0 / 256.0, 0.03);
        // The luma noise sigma on the 0..1 scale, times 1.4, within a fifth.
        const double lumaSigma = 0.71327 * sigmas[i] / 256.0 * std::sqrt(0.299 * 0.299 + 0.587 * 0.587 + 0.114 * 0.114);
        EXPECT_NEAR(r.v[1] / (1.4 * lumaSigma), 1.0, 0.2) << sigmas[i];
    }
    EXPECT_LT(level[0], level[1]);
    EXPECT_LT(level[1], level[2]);
    EXPECT_LT(level[2], level[3]);
    EXPECT_GE(level[3] / level[2], 1.85f);
    EXPECT_LE(level[3] / level[2], 2.15f);
}

TEST_F(NoiseExport, NoiseFreeImageReportsAlmostNoNoise) {
    HostImage flat(64, 48, 1, 0);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) setRgb(flat, x, y, 128, 128, 128);
    const NoiseInfo r = measure(flat);
    HostImage noisy = NoisyRgb(64, 48, 4, 3).toImage(1);
    const NoiseInfo n = measure(noisy);
    EXPECT_GT(r.v[0], 0.3f);
    EXPECT_LT(r.v[1], 1e-3f);
    EXPECT_LT(r.v[1] * 4, n.v[1]);
}

// Formats carrying the same RGB give the same record, bit for bit; the skipped
// sample of formats 5 and 6 and row padding play no part; a second call repeats.
TEST_F(NoiseExport, SameRgbInAnyFormatGivesTheSameRecord) {
    const NoisyRgb rgb(203, 97, 6, 5);
    HostImage f1 = rgb.toImage(1), f5 = rgb.toImage(5, 3);
    HostImage f3 = rgb.toImage(3), f6 = rgb.toImage(6, 2);
    const NoiseInfo r1 = measure(f1), r5 = measure(f5), r3 = measure(f3), r6 = measure(f6);
    EXPECT_TRUE(sameBits(r1, r5));
    EXPECT_TRUE(sameBits(r3, r6));
    EXPECT_TRUE(sameBits(r1, measure(f1)));
    // 16-bit samples of v x 128 import to within 1/256 of the 8-bit ones.
    EXPECT_NEAR(r3.v[0], r1.v[0], 2e-3);
    EXPECT_NEAR(r3.v[1], r1.v[1], 0.1 * r1.v[1]);
}

// Only the centre crop is measured: changing the pixels just outside it leaves the
// record as it is, changing its first or last column (or row) does not.
TEST_F(NoiseExport, OnlyTheCentreCropIsMeasured) {
    struct Case {
        int w, h;
        int x0, cw, y0, ch;  // the crop
    };
    const Case cases[] = {
        {2062, 11, 6, 2048, 0, 8},   // wide: centred on an even origin; height cut to a multiple of 4
        {11, 2063, 0, 8, 6, 2048},   // tall
        {3000, 9, 476, 2048, 0, 8},  // columns 476..2523
        {1023, 7, 0, 1020, 0, 4},    // the first 1020 columns
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
        HostImage img = NoisyRgb(c.w, c.h, 5, 7).toImage(1);
        const NoiseInfo base = measure(img);
        auto paintColumn = [&](int x, int v) {
            for (int y = 0; y < c.h; ++y) setRgb(img, x, y, v, v, v);
        };
        auto paintRow = [&](int y, int v) {
            for (int x = 0; x < c.w; ++x) setRgb(img, x, y, v, v, v);
        };
        // Outside the crop, on every side.
        if (c.x0 > 0) paintColumn(c.x0 - 1, 255);
        if (c.x0 + c.cw < c.w) paintColumn(c.x0 + c.cw, 255);
        if (c.y0 > 0) paintRow(c.y0 - 1, 255);
        if (c.y0 + c.ch < c.h) paintRow(c.y0 + c.ch, 255);
        paintColumn(c.w - 1, 0);
        paintRow(c.h - 1, 0);
        EXPECT_TRUE(sameBits(measure(img), base));
        // Inside: the first and last columns, then rows, of the crop.
        HostImage first = NoisyRgb(c.w, c.h, 5, 7).toImage(1);
        for (int y = 0; y < c.h; ++y) setRgb(first, c.x0, y, 255, 255, 255);
        EXPECT_FALSE(sameBits(measure(first), base));
        HostImage last = NoisyRgb(c.w, c.h, 5, 7).toImage(1);
        for (int x = 0; x < c.w; ++x) setRgb(last, x, c.y0 + c.ch - 1, 255, 255, 255);
        EXPECT_FALSE(sameBits(measure(last), base));
    }
}

// Formats other than 1, 3, 5, 6 give -2 and leave the record as it was.
TEST_F(NoiseExport, UnhandledFormatsLeaveTheRecord) {
    HostImage img = NoisyRgb(32, 16, 4, 1).toImage(1);
    for (int format : {7, 8, 0, 2, 4, 9, -1}) {
        NoiseInfo out;
        for (int i = 0; i < 6; ++i) out.v[i] = 42.0f + i;
        const NoiseInfo before = out;
        EXPECT_EQ(est_(img.data(), format, img.step(), 32, 16, &out), -2) << format;
        EXPECT_TRUE(sameBits(out, before)) << format;
    }
}

// Bad arguments give -3 and write nothing.
TEST_F(NoiseExport, BadArgumentsLeaveTheRecord) {
    HostImage img = NoisyRgb(32, 16, 4, 1).toImage(1);
    NoiseInfo out;
    for (int i = 0; i < 6; ++i) out.v[i] = -7.0f;
    const NoiseInfo before = out;
    struct Case {
        const char* what;
        bool nullPixels;
        int step, width, height;
    };
    const int s = img.step();
    const Case cases[] = {
        {"null pixels", true, s, 32, 16},  {"zero width", false, s, 0, 16},
        {"negative width", false, s, -4, 16}, {"zero height", false, s, 32, 0},
        {"negative height", false, s, 32, -1}, {"zero step", false, 0, 32, 16},
        {"negative step", false, -s, 32, 16},  {"step shorter than a row", false, 95, 32, 16},
        {"narrower than 4", false, s, 3, 16},  {"lower than 4", false, s, 32, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(est_(c.nullPixels ? nullptr : img.data(), 1, c.step, c.width, c.height, &out), -3) << c.what;
        EXPECT_TRUE(sameBits(out, before)) << c.what;
    }
    EXPECT_EQ(est_(img.data(), 1, s, 32, 16, nullptr), -3);
    // The smallest measurable image: 4 x 4.
    EXPECT_EQ(est_(img.data(), 1, s, 4, 4, &out), 1);
}

}  // namespace
