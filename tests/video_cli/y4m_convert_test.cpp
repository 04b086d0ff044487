// The example's conversions between stream frames and A, R, G, B pixels give
// the bytes of the plain BT.601 formulas in double precision, including the
// values that lie exactly halfway between two bytes: on every Y, U, V triple,
// on every R, G, B triple, and on frames of odd sizes in both chroma layouts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "y4m.h"

namespace {

std::uint8_t clampByte(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 255.0) return 255;
    return static_cast<std::uint8_t>(v + 0.5);
}

Y4mHeader headerOf(int width, int height, Y4mChroma chroma) {
    Y4mHeader h;
    std::memset(&h, 0, sizeof h);
    h.width = width;
    h.height = height;
    h.chroma = chroma;
    return h;
}

int chromaSide(int side, Y4mChroma chroma) { return chroma == Y4M_444 ? side : (side + 1) / 2; }

// Y, U, V -> A, R, G, B by the formulas, term by term in their written order.
std::vector<std::uint8_t> argbReference(const Y4mHeader& h, const std::vector<std::uint8_t>& frame) {
    const int W = h.width, H = h.height, cw = chromaSide(W, h.chroma), shift = h.chroma == Y4M_444 ? 0 : 1;
    const std::uint8_t* U = frame.data() + static_cast<std::size_t>(W) * H;
    const std::uint8_t* V = U + static_cast<std::size_t>(cw) * chromaSide(H, h.chroma);
    std::vector<std::uint8_t> argb(4 * static_cast<std::size_t>(W) * H);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const double yy = 1.164 * (frame[static_cast<std::size_t>(y) * W + x] - 16.0);
            const std::size_t c = static_cast<std::size_t>(y >> shift) * cw + (x >> shift);
            const double u = U[c] - 128.0, v = V[c] - 128.0;
            std::uint8_t* p = &argb[4 * (static_cast<std::size_t>(y) * W + x)];
            p[0] = 255;
            p[1] = clampByte(yy + 1.596 * v);
            p[2] = clampByte(yy - 0.813 * v - 0.392 * u);
            p[3] = clampByte(yy + 2.017 * u);
        }
    }
    return argb;
}

// A, R, G, B -> Y, U, V by the formulas; chroma is the mean of each block's
// terms (the pixels of a cut-off block at an odd edge only).
std::vector<std::uint8_t> frameReference(const Y4mHeader& h, const std::vector<std::uint8_t>& argb) {
    const int W = h.width, H = h.height, shift = h.chroma == Y4M_444 ? 0 : 1;
    const int cw = chromaSide(W, h.chroma), ch = chromaSide(H, h.chroma);
    std::vector<std::uint8_t> frame(y4mFrameBytes(&h));
    std::uint8_t* U = frame.data() + static_cast<std::size_t>(W) * H;
    std::uint8_t* V = U + static_cast<std::size_t>(cw) * ch;
    auto pixel = [&](int x, int y) { return &argb[4 * (static_cast<std::size_t>(y) * W + x)]; };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const std::uint8_t* p = pixel(x, y);
            frame[static_cast<std::size_t>(y) * W + x] = clampByte(0.257 * p[1] + 0.504 * p[2] + 0.098 * p[3] + 16.0);
        }
    for (int cy = 0; cy < ch; ++cy)
        for (int cx = 0; cx < cw; ++cx) {
            double cb = 0.0, cr = 0.0;
            int n = 0;
            for (int dy = 0; dy <= shift; ++dy)
                for (int dx = 0; dx <= shift; ++dx) {
                    const int x = (cx << shift) + dx, y = (cy << shift) + dy;
                    if (x >= W || y >= H) continue;
                    const std::uint8_t* p = pixel(x, y);
                    cb += -0.148 * p[1] - 0.291 * p[2] + 0.439 * p[3];
                    cr += 0.439 * p[1] - 0.368 * p[2] - 0.071 * p[3];
                    ++n;
                }
            U[static_cast<std::size_t>(cy) * cw + cx] = clampByte(cb / n + 128.0);
            V[static_cast<std::size_t>(cy) * cw + cx] = clampByte(cr / n + 128.0);
        }
    return frame;
}

std::vector<std::uint8_t> toArgb(const Y4mHeader& h, const std::vector<std::uint8_t>& frame) {
    std::vector<std::uint8_t> argb(4 * static_cast<std::size_t>(h.width) * h.height);
    y4mToArgb(&h, frame.data(), argb.data(), 4 * h.width);
    return argb;
}

std::vector<std::uint8_t> fromArgb(const Y4mHeader& h, const std::vector<std::uint8_t>& argb) {
    std::vector<std::uint8_t> frame(y4mFrameBytes(&h));
    y4mFromArgb(&h, argb.data(), 4 * h.width, frame.data());
    return frame;
}

TEST(Y4mConversion, EveryTripleGivesTheFormulasBytes) {
    // A 4096 x 4096 4:4:4 frame holds each of the 2^24 triples once, as Y, U, V
    // and, read back, as R, G, B.
    const Y4mHeader h = headerOf(4096, 4096, Y4M_444);
    const std::size_t n = std::size_t{4096} * 4096;
    std::vector<std::uint8_t> frame(3 * n), argb(4 * n);
    for (std::size_t i = 0; i < n; ++i) {
        frame[i] = static_cast<std::uint8_t>(i >> 16);
        frame[n + i] = static_cast<std::uint8_t>(i >> 8);
        frame[2 * n + i] = static_cast<std::uint8_t>(i);
        argb[4 * i] = 255;
        argb[4 * i + 1] = static_cast<std::uint8_t>(i >> 16);
        argb[4 * i + 2] = static_cast<std::uint8_t>(i >> 8);
        argb[4 * i + 3] = static_cast<std::uint8_t>(i);
    }
    EXPECT_TRUE(toArgb(h, frame) == argbReference(h, frame));
    EXPECT_TRUE(fromArgb(h, argb) == frameReference(h, argb));
}

TEST(Y4mConversion, FramesOfOddSizesInBothLayouts) {
    std::mt19937 random(7);
    const int sizes[][2] = {{1, 1}, {3, 5}, {17, 9}, {321, 241}, {640, 360}};
    for (const auto& size : sizes)
        for (const Y4mChroma chroma : {Y4M_420, Y4M_444})
            for (const bool extremes : {false, true}) {  // random bytes, or 0 and 255 only
                SCOPED_TRACE(testing::Message() << size[0] << " x " << size[1] << (chroma == Y4M_444 ? " 4:4:4" : " 4:2:0")
                                                << (extremes ? ", 0 and 255" : ", random"));
                const Y4mHeader h = headerOf(size[0], size[1], chroma);
                auto sample = [&] { return static_cast<std::uint8_t>(extremes ? (random() & 1) * 255 : random()); };
                std::vector<std::uint8_t> frame(y4mFrameBytes(&h)), argb(4 * static_cast<std::size_t>(h.width) * h.height);
                for (auto& s : frame) s = sample();
                for (auto& s : argb) s = sample();
                EXPECT_TRUE(toArgb(h, frame) == argbReference(h, frame));
                EXPECT_TRUE(fromArgb(h, argb) == frameReference(h, argb));
            }
}

}  // namespace
