// The example's transport of stream frames through the video library's 16-bit
// pipelines: every 8-bit Y, Cb, Cr triple, in video range or not, comes back
// unchanged through the library's own conversions into its planes and out of
// them, with R, G, B inside 0..32767 on the way; a deinterlaced 4:2:0 frame's
// chroma comes from the rows of the field it kept; the conversions do not
// depend on the thread count.
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "image/argb_ycbcr.h"
#include "image/plane.h"
#include "y4m.h"

namespace {

Y4mHeader headerOf(int width, int height, Y4mChroma chroma) {
    Y4mHeader h;
    std::memset(&h, 0, sizeof h);
    h.width = width;
    h.height = height;
    h.chroma = chroma;
    return h;
}

std::vector<std::uint16_t> toArgb(const Y4mHeader& h, const std::vector<std::uint8_t>& frame) {
    std::vector<std::uint16_t> argb(4 * static_cast<std::size_t>(h.width) * h.height, 0xABCD);
    y4mToArgb16(&h, frame.data(), argb.data(), 8 * h.width);
    return argb;
}

std::vector<std::uint8_t> fromArgb(const Y4mHeader& h, const std::vector<std::uint16_t>& argb, int keptRows = -1) {
    std::vector<std::uint8_t> frame(y4mFrameBytes(&h));
    y4mFromArgb16(&h, argb.data(), 8 * h.width, frame.data(), keptRows);
    return frame;
}

// The library's trip of a source frame into its planes and of an output frame
// of the same size back to the host: getPlanesARGB, then putPlanesARGB and the
// 16-bit output's clamp of negative samples to 0.
std::vector<std::uint16_t> throughLibrary(const std::vector<std::uint16_t>& in, int w, int h) {
    Plane<short> y(w, h), cb(w, h), cr(w, h);
    Planes3<short> work(w, h);
    const auto* src = reinterpret_cast<const short*>(in.data());
    EXPECT_EQ(getPlanesARGB(src, 8 * w, w, h, 0, 0, y, cb, cr, work), 1);
    std::vector<std::uint16_t> out(in.size(), 0);
    EXPECT_EQ(putPlanesARGB(y, cb, cr, 0, 0, reinterpret_cast<short*>(out.data()), 8 * w, w, h, 0, 0, w, h, 1, work),
              1);
    for (std::size_t i = 0; i < out.size(); ++i)
        if (i % 4 != 0 && static_cast<std::int16_t>(out[i]) < 0) out[i] = 0;
    return out;
}

TEST(Y4mTransport, EveryTripleComesBackThroughTheLibrarysConversions) {
    // 256 frames of 256 x 256 in 4:4:4, one luma value each, every Cb, Cr pair.
    const Y4mHeader h = headerOf(256, 256, Y4M_444);
    const std::size_t n = 256 * 256;
    std::vector<std::uint8_t> frame(3 * n);
    int lowest = 32767, highest = 0, wrong = 0;
    for (int luma = 0; luma < 256; ++luma) {
        for (std::size_t i = 0; i < n; ++i) {
            frame[i] = static_cast<std::uint8_t>(luma);
            frame[n + i] = static_cast<std::uint8_t>(i >> 8);
            frame[2 * n + i] = static_cast<std::uint8_t>(i);
        }
        const std::vector<std::uint16_t> argb = toArgb(h, frame);
        for (std::size_t i = 0; i < argb.size(); ++i) {
            if (i % 4 == 0) continue;
            lowest = std::min<int>(lowest, argb[i]);
            highest = std::max<int>(highest, argb[i]);
        }
        const std::vector<std::uint8_t> back = fromArgb(h, throughLibrary(argb, 256, 256));
        for (std::size_t i = 0; i < back.size(); ++i) wrong += back[i] != frame[i];
    }
    EXPECT_EQ(wrong, 0);
    // Inside the 16-bit pipelines' range, with room for what processing adds.
    EXPECT_GE(lowest, 3000);
    EXPECT_LE(highest, 32767 - 3000);
}

// A frame of random samples of every size class, through the library and back:
// exact in both chroma layouts (4:2:0 chroma is the same on both rows of its
// block, so the block mean and either kept row give it back), with A untouched
// by the host (written 0).
TEST(Y4mTransport, FramesOfOddSizesComeBackInBothLayouts) {
    std::mt19937 random(7);
    const int sizes[][2] = {{1, 1}, {3, 5}, {17, 9}, {321, 241}};
    for (const auto& size : sizes)
        for (const Y4mChroma chroma : {Y4M_420, Y4M_444}) {
            SCOPED_TRACE(testing::Message() << size[0] << " x " << size[1]
                                            << (chroma == Y4M_444 ? " 4:4:4" : " 4:2:0"));
            const Y4mHeader h = headerOf(size[0], size[1], chroma);
            std::vector<std::uint8_t> frame(y4mFrameBytes(&h));
            for (auto& s : frame) s = static_cast<std::uint8_t>(random());
            const std::vector<std::uint16_t> argb = toArgb(h, frame);
            for (std::size_t i = 0; i < argb.size(); i += 4) ASSERT_EQ(argb[i], 0);
            const std::vector<std::uint16_t> out = throughLibrary(argb, h.width, h.height);
            for (const int kept : {-1, 0, 1}) EXPECT_TRUE(fromArgb(h, out, kept) == frame) << "kept rows " << kept;
        }
}

// 4:2:0 chroma of an output whose two rows of a block differ: the block mean,
// or the kept row's chroma alone; a block cut off by an odd height has its one
// row whatever is kept.
TEST(Y4mTransport, KeptRowsGiveTheChromaOfADeinterlacedFrame) {
    const Y4mHeader h = headerOf(6, 5, Y4M_420);
    // Even rows carry Cb 60, odd rows Cb 100 (Cr 128, Y 128): made by the
    // transport itself from two flat frames.
    auto flat = [&](int cb) {
        std::vector<std::uint8_t> f(y4mFrameBytes(&h), 128);
        std::fill(f.begin() + 30, f.begin() + 30 + 9, static_cast<std::uint8_t>(cb));
        return toArgb(h, f);
    };
    const std::vector<std::uint16_t> even = flat(60), odd = flat(100);
    std::vector<std::uint16_t> mixed(even.size());
    for (int y = 0; y < h.height; ++y)
        std::copy_n(((y & 1) ? odd : even).begin() + 4 * 6 * y, 4 * 6, mixed.begin() + 4 * 6 * y);
    struct Case {
        int kept, cb, lastRowCb;
    } cases[] = {{-1, 80, 60}, {0, 60, 60}, {1, 100, 60}};
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> f = fromArgb(h, mixed, c.kept);
        for (int cx = 0; cx < 3; ++cx) {
            EXPECT_EQ(f[30 + cx], c.cb) << "kept " << c.kept;
            EXPECT_EQ(f[30 + 3 + cx], c.cb) << "kept " << c.kept;
            EXPECT_EQ(f[30 + 6 + cx], c.lastRowCb) << "kept " << c.kept;
        }
        for (int i = 0; i < 30; ++i) EXPECT_EQ(f[i], 128);  // Y
        for (int i = 39; i < 48; ++i) EXPECT_EQ(f[i], 128);  // Cr
    }
}

// The conversions split their rows over the team: the bytes do not depend on
// its size.
TEST(Y4mTransport, ThreadCountChangesNoByte) {
    std::mt19937 random(3);
    const Y4mHeader h = headerOf(333, 257, Y4M_420);
    std::vector<std::uint8_t> frame(y4mFrameBytes(&h));
    for (auto& s : frame) s = static_cast<std::uint8_t>(random());
    std::vector<std::uint16_t> noisy(4 * static_cast<std::size_t>(h.width) * h.height);
    for (auto& s : noisy) s = static_cast<std::uint16_t>(random() % 32768);
    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    const std::vector<std::uint16_t> argb1 = toArgb(h, frame);
    const std::vector<std::uint8_t> back1 = fromArgb(h, noisy, 1);
    omp_set_num_threads(4);
    EXPECT_TRUE(toArgb(h, frame) == argb1);
    EXPECT_TRUE(fromArgb(h, noisy, 1) == back1);
    omp_set_num_threads(threads);
}

}  // namespace
