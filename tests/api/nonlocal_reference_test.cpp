// Non-local denoising through vkKelvoRgb3 stays within rounding of the results
// it gave before its transforms and the order of its float operations were
// reworked. The fixture (tests/api/data) is a 96 x 96 crop of the shipped photo
// with Gaussian noise of 18 levels, and the library's earlier 8-bit output for it
// with two noise records, one for each of the filter geometries the noisy photos
// of the example program get (patch 8 / window 32, patch 12 / window 48): neutral
// tone settings, denoise strength 0.6, no detail restore. At least 99 % of the
// samples must be equal and none more than 2 levels apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

TEST(NonLocalReference, OutputStaysWithinRoundingOfTheEarlierResults) {
    EnhanceHost host;
    ASSERT_TRUE(host.loaded()) << LibraryHost::error();
    HostImage noisy = readPpm(KELVO_TEST_FIXTURE_DIR "/nonlocal_input.ppm");
    ASSERT_EQ(noisy.width(), 96);
    struct Case {
        const char* reference;
        NoiseInfo noise;
    };
    const Case cases[] = {
        {"nonlocal_low_reference.ppm", {{0.45f, 0.06f, 0.0f, 0.45f, 0.021f, 0.0f}}},  // patch 8, window 32
        {"nonlocal_mid_reference.ppm", {{0.55f, 0.13f, 0.0f, 0.55f, 0.0455f, 0.0f}}},  // patch 12, window 48
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        const HostImage reference = readPpm(std::string(KELVO_TEST_FIXTURE_DIR "/") + c.reference);
        ASSERT_EQ(reference.width(), noisy.width());
        HostImage dst(noisy.width(), noisy.height(), 1);
        Tune tune;
        tune.denoiseStrength = 0.6f;
        tune.noiseInfo = &c.noise;
        tune.denoiseMode = 1;
        ASSERT_EQ(host.rgb3(noisy, dst, tune), KELVO_OK);
        int equal = 0, worst = 0, samples = 0;
        for (int y = 0; y < dst.height(); ++y)
            for (int x = 0; x < dst.width(); ++x)
                for (int k = 0; k < 3; ++k) {
                    const int d = std::abs(dst.channel(x, y, k) - reference.channel(x, y, k));
                    equal += d == 0;
                    worst = std::max(worst, d);
                    ++samples;
                }
        EXPECT_GE(equal, samples * 99 / 100) << equal << " of " << samples << " samples equal";
        EXPECT_LE(worst, 2);
    }
}

}  // namespace
