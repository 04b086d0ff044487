// Non-local denoising through vkKelvoRgb3 keeps its quality while its float
// order, transforms and schedule change. The fixture (tests/api/data) is a
// 96 x 96 crop of the shipped photo (nonlocal_clean.ppm) and the same crop with
// Gaussian noise of 18 levels (nonlocal_input.ppm), denoised with two noise
// records, one for each of the filter geometries the noisy photos of the
// example program get (patch 8 / window 32, patch 12 / window 48): neutral tone
// settings, denoise strength 0.6, no detail restore. The PSNR of the 8-bit
// result against the clean crop must stay within 0.1 dB of the figure the
// library gave before this work (a near tie between two patches may choose
// either, so the bytes themselves may move).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "api/library_host.h"
#include "support/enhance_host.h"
#include "support/temp_dir.h"

namespace {

using kelvo_test::EnhanceHost;
using kelvo_test::HostImage;
using kelvo_test::LibraryHost;
using kelvo_test::Tune;

// An 8-bit binary PPM ("P6", maxval 255, single-space header as written by the
// fixture's maker) into a host image of format 1; 0 x 0 when unreadable.
HostImage readPpm(const std::string& path) {
    const std::string bytes = kelvo_test::readFile(path);
    int w = 0, h = 0, maxval = 0, used = 0;
    if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &w, &h, &maxval, &used) != 3 || maxval != 255 ||
        bytes.size() != static_cast<std::size_t>(used) + 1 + static_cast<std::size_t>(w) * h * 3)
        return HostImage(0, 0, 1);
    HostImage img(w, h, 1);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data()) + used + 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) img.setChannel(x, y, c, *p++);
    return img;
}

// PSNR of a against b over every sample, 8-bit peak.
double psnr(const HostImage& a, const HostImage& b) {
    double sum = 0.0;
    int samples = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            for (int k = 0; k < 3; ++k) {
                const double d = a.channel(x, y, k) - b.channel(x, y, k);
                sum += d * d;
                ++samples;
            }
    return 10.0 * std::log10(255.0 * 255.0 * samples / sum);
}

TEST(NonLocalReference, PsnrStaysWithinATenthOfADecibelOfTheEarlierResults) {
    EnhanceHost host;
    ASSERT_TRUE(host.loaded()) << LibraryHost::error();
    HostImage noisy = readPpm(KELVO_TEST_FIXTURE_DIR "/nonlocal_input.ppm");
    const HostImage clean = readPpm(KELVO_TEST_FIXTURE_DIR "/nonlocal_clean.ppm");
    ASSERT_EQ(noisy.width(), 96);
    ASSERT_EQ(clean.width(), 96);
    ASSERT_NEAR(psnr(noisy, clean), 23.890, 0.001);
    struct Case {
        const char* geometry;
        NoiseInfo noise;
        double earlierPsnr;  // dB, the library's result before its float order changed
    };
    const Case cases[] = {
        {"patch 8, window 32", {{0.45f, 0.06f, 0.0f, 0.45f, 0.021f, 0.0f}}, 32.2621},
        {"patch 12, window 48", {{0.55f, 0.13f, 0.0f, 0.55f, 0.0455f, 0.0f}}, 31.5028},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.geometry);
        HostImage dst(noisy.width(), noisy.height(), 1);
        Tune tune;
        tune.denoiseStrength = 0.6f;
        tune.noiseInfo = &c.noise;
        tune.denoiseMode = 1;
        ASSERT_EQ(host.rgb3(noisy, dst, tune), KELVO_OK);
        EXPECT_NEAR(psnr(dst, clean), c.earlierPsnr, 0.1);
    }
}

}  // namespace
