// The example's transport of stream frames through the video library's 16-bit
// pipelines: every 8-bit Y, Cb, Cr triple, in video range or not, comes back
// unchanged through the library's own conversions into its planes and out of
// them, with R, G, B inside 0..32767 on the way; an interlaced 4:2:0 frame's
// chroma rows serve their own field's rows and a deinterlaced frame's chroma
// goes back by field; the conversions do not depend on the thread count.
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

std::vector<std::uint16_t> toArgb(const Y4mHeader& h, const std::vector<std::uint8_t>& frame, int byField = 0) {
    std::vector<std::uint16_t> argb(4 * static_cast<std::size_t>(h.width) * h.height, 0xABCD);
    y4mToArgb16(&h, frame.data(), argb.data(), 8 * h.width, byField);
    return argb;
}

std::vector<std::uint8_t> fromArgb(const Y4mHeader& h, const std::vector<std::uint16_t>& argb, int keptField = -1) {
    std::vector<std::uint8_t> frame(y4mFrameBytes(&h));
    y4mFromArgb16(&h, argb.data(), 8 * h.width, frame.data(), keptField);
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
// exact in both chroma layouts, handed over by frame or by field (each 4:2:0
// chroma sample is the same on the rows it serves, so their mean and the kept
// field's one row give it back), with A untouched by the host (written 0).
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
            EXPECT_TRUE(fromArgb(h, throughLibrary(argb, h.width, h.height)) == frame);
            const std::vector<std::uint16_t> byField = throughLibrary(toArgb(h, frame, 1), h.width, h.height);
            for (const int kept : {0, 1}) EXPECT_TRUE(fromArgb(h, byField, kept) == frame) << "kept field " << kept;
        }
}

// The Cb of each row of a 4:2:0 frame handed over by field, read back from
// the pixels one row at a time (as 4:4:4).
std::vector<int> rowCb(const Y4mHeader& h, const std::vector<std::uint16_t>& argb) {
    const Y4mHeader full = headerOf(h.width, h.height, Y4M_444);
    const std::vector<std::uint8_t> f = fromArgb(full, argb);
    std::vector<int> cb;
    for (int y = 0; y < h.height; ++y) cb.push_back(f[std::size_t(h.width) * h.height + std::size_t(y) * h.width]);
    return cb;
}

// Interlaced 4:2:0: chroma row i belongs to field i mod 2, and a field's rows
// take the colour of its own chroma rows (the two of the field around each),
// never the other field's, down to heights whose last field has fewer chroma
// rows (its last luma rows then take its last chroma row). Chroma row i of
// each frame has Cb 10 i + 10, so a row's Cb names its chroma row.
TEST(Y4mTransport, InterlacedChromaServesItsOwnFieldsRows) {
    const struct {
        int height;
        std::vector<int> chromaRow;  // per luma row
    } cases[] = {
        {8, {0, 1, 0, 1, 2, 3, 2, 3}},
        {6, {0, 1, 0, 1, 2, 1}},  // field 1 has one chroma row
        {7, {0, 1, 0, 1, 2, 3, 2}},
        {5, {0, 1, 0, 1, 2}},
        {2, {0, 0}},  // one chroma row, of field 0: the only colour there is
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        const Y4mHeader h = headerOf(4, c.height, Y4M_420);
        std::vector<std::uint8_t> f(y4mFrameBytes(&h), 128);
        const int ch = (c.height + 1) / 2;
        for (int i = 0; i < ch; ++i) std::fill_n(f.begin() + 4 * c.height + 2 * i, 2, std::uint8_t(10 * i + 10));
        std::vector<int> expected;
        for (int row : c.chromaRow) expected.push_back(10 * row + 10);
        EXPECT_EQ(rowCb(h, toArgb(h, f, 1)), expected);
        // By frame, rows 2i and 2i + 1 share chroma row i.
        std::vector<int> framewise;
        for (int y = 0; y < c.height; ++y) framewise.push_back(10 * (y / 2) + 10);
        EXPECT_EQ(rowCb(h, toArgb(h, f, 0)), framewise);
    }
}

// A deinterlaced frame's 4:2:0 chroma goes back by field: a chroma row of the
// kept field from that field's row alone, one of the other field from the mean
// of the two rows it served (here each row of the pixels has a Cb of its own,
// 20 + 10 y); a frame's, from the mean of its 2 x 2 block.
TEST(Y4mTransport, DeinterlacedChromaGoesBackByField) {
    const Y4mHeader h = headerOf(4, 8, Y4M_420), full = headerOf(4, 8, Y4M_444);
    std::vector<std::uint8_t> rows(y4mFrameBytes(&full), 128);
    for (int y = 0; y < 8; ++y) std::fill_n(rows.begin() + 32 + 4 * y, 4, std::uint8_t(20 + 10 * y));
    const std::vector<std::uint16_t> argb = toArgb(full, rows);
    struct Case {
        int kept;
        std::vector<int> cb;  // per chroma row
    } cases[] = {
        {0, {20, 40, 60, 80}},   // rows 0 | 1 + 3 | 4 | 5 + 7
        {1, {30, 30, 70, 70}},   // rows 0 + 2 | 1 | 4 + 6 | 5
        {-1, {25, 45, 65, 85}},  // rows 0 + 1 | 2 + 3 | ...
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kept);
        const std::vector<std::uint8_t> f = fromArgb(h, argb, c.kept);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(f[32 + 2 * i], c.cb[i]) << "chroma row " << i;
        for (int i = 0; i < 32; ++i) ASSERT_EQ(f[i], 128);  // Y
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
    const std::vector<std::uint16_t> argb1 = toArgb(h, frame), fields1 = toArgb(h, frame, 1);
    const std::vector<std::uint8_t> back1 = fromArgb(h, noisy, 1);
    omp_set_num_threads(4);
    EXPECT_TRUE(toArgb(h, frame) == argb1);
    EXPECT_TRUE(toArgb(h, frame, 1) == fields1);
    EXPECT_TRUE(fromArgb(h, noisy, 1) == back1);
    omp_set_num_threads(threads);
}

}  // namespace
