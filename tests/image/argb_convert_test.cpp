/*
 * Tests argbToGrey_8u, which turns bytes 1 to 3 (R, G, B) of each 4-byte pixel into video-range
 * grey, truncating in fixed point and ignoring byte 0. It returns kitStsNoErr on success and a
 * negative status for a null source.
 */
#include "image/argb_convert.h"

#include <gtest/gtest.h>

#include "kit/kit.h"

namespace {

TEST(ArgbToGrey, VideoRangeLumaTruncatedInFixedPoint) {
    struct Case {
        unsigned char r, g, b, grey;
    };
    const Case cases[] = {
        {0, 0, 0, 16},    {255, 255, 255, 235}, {128, 128, 128, 125}, {255, 0, 0, 81},
        {0, 255, 0, 144}, {0, 0, 255, 40},      {10, 200, 30, 122},  // (10530 + 412800 + 12030) >> 12 = 106, + 16
    };
    const int n = static_cast<int>(std::size(cases));
    // One row of pixels, byte 0 of each set to a value that must not matter.
    unsigned char argb[4 * 16];
    unsigned char grey[16] = {};
    for (int i = 0; i < n; ++i) {
        // Byte 0 differs per pixel, so any use of it would change the grey result.
        argb[4 * i] = static_cast<unsigned char>(0x5A + i);
        argb[4 * i + 1] = cases[i].r;
        argb[4 * i + 2] = cases[i].g;
        argb[4 * i + 3] = cases[i].b;
    }
    // The whole 64-byte array is passed as the single row's step.
    EXPECT_EQ(argbToGrey_8u(argb, sizeof argb, grey, sizeof grey, ImSize{n, 1}), kitStsNoErr);
    for (int i = 0; i < n; ++i) EXPECT_EQ(grey[i], cases[i].grey) << i;
    EXPECT_LT(argbToGrey_8u(nullptr, 4, grey, 16, ImSize{1, 1}), 0);
}

}  // namespace
