/*
 * Tests the readers that turn interleaved frames (four-byte ARGB, packed 8-bit three-sample and
 * packed 16-bit three-sample) into three-plane tiles, and the writers that put tiles or four phase
 * tiles back into such frames. Each test fills a frame or plane set from seeded random helpers and
 * calls one reader or writer. It then checks every sample against a layout built in the test: edge
 * replication on reads, clipping and untouched sentinel bytes on writes, phase interleaving by
 * column and row parity, and colour round trips within 2. Scratch plane sets are passed to the
 * calls that take one, and return values 1 and 0 separate work done from nothing written.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "filters/filter_test_util.h"
#include "video/layouts/pixel_read_converters.h"
#include "video/layouts/pixel_write_converters.h"

namespace {

using namespace kelvo_test;

// A frame of four-byte pixels with random colour bytes and byte 0 = 0xA5.
std::vector<unsigned char> argbFrame(int W, int H, unsigned seed) {
    // The random image is 4 * W samples wide, so each of its bytes becomes one frame byte and its
    // rows sit 4 * W bytes apart, like the frame.
    const DenseImage<unsigned char> r = randomImage<unsigned char>(4 * W, H, seed);
    std::vector<unsigned char> f(r.v);
    // p counts pixels, so 4 * p is each pixel's leading byte; fixing it shows whether a reader or
    // writer touches it.
    for (int p = 0; p < W * H; ++p) f[4 * p] = 0xA5;
    return f;
}

// Planes 0, 1 and 2 use seeds seed, seed + 1 and seed + 2, so the three planes hold different
// data.
Planes3<unsigned char> filledSet(int w, int h, unsigned seed) {
    Planes3<unsigned char> p(w, h);
    for (int k = 0; k < 3; ++k) store(randomImage<unsigned char>(w, h, seed + k), p, k);
    return p;
}

// The whole frame read at (0, 0) is the reference, so this test checks placement and edge
// replication only, not the colour conversion. For Case{-4, -4, 8, 8}, tile (0, 0) maps to frame
// (-4, -4), which clamps to (0, 0), and tile (5, 5) maps to (1, 1). For Case{12, 9, 4, 3}, every
// tile pixel takes frame pixel (8, 6), the bottom-right corner.
TEST(GetTileARGB8u, EveryTilePixelTakesTheNearestFramePixelsColour) {
    const int W = 9, H = 7;
    const std::vector<unsigned char> f = argbFrame(W, H, 1);
    Planes3<unsigned char> whole(W, H), scratch;
    ASSERT_EQ(getTileARGB_8u(f.data(), 4 * W, W, H, 0, 0, whole, scratch), 1);
    struct Case {
        int x, y, tw, th;
    };
    // Corner margins, larger than the frame, wholly left, wholly below-right.
    for (const Case c : {Case{-4, -4, 8, 8}, Case{-3, -2, 15, 12}, Case{-20, 2, 5, 3}, Case{12, 9, 4, 3}}) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        Planes3<unsigned char> tile(c.tw, c.th);
        ASSERT_EQ(getTileARGB_8u(f.data(), 4 * W, W, H, c.x, c.y, tile, scratch), 1);
        for (int k = 0; k < 3; ++k) {
            const DenseImage<unsigned char> all = denseOf(whole, k), got = denseOf(tile, k);
            // Each tile sample (j, i) must equal the reference at frame (c.x + j, c.y + i), with
            // each coordinate clamped into the frame.
            for (int i = 0; i < c.th; ++i)
                for (int j = 0; j < c.tw; ++j)
                    ASSERT_EQ(got.at(j, i), all.at(std::clamp(c.x + j, 0, W - 1), std::clamp(c.y + i, 0, H - 1)));
        }
    }
}

// A null frame must return 0; only plane 0 is compared with its earlier contents.
TEST(GetTileARGB8u, NullDataWritesNothing) {
    Planes3<unsigned char> tile = filledSet(4, 4, 3), scratch;
    const DenseImage<unsigned char> before = denseOf(tile, 0);
    EXPECT_EQ(getTileARGB_8u(nullptr, 16, 4, 4, 0, 0, tile, scratch), 0);
    EXPECT_EQ(denseOf(tile, 0), before);
}

// The source stride is 9 samples (three pixels of three samples). Reading it with limits 2 and 1
// must match reading the hand-made ref array with no limits, since ref holds the expected planes
// already laid out.
TEST(GetTileRGB16s, NegativeSamplesReadAsZeroAndLimitsReplicate) {
    // 3 x 2 source pixels, limits 2 columns and 1 row into a 3 x 2 tile: the
    // third column repeats the second, the second row the first.
    const short src[] = {-5, 100, 200, 300, -1, 400, 7, 7, 7, /* row 1, not read */ 9, 9, 9, 9, 9, 9, 9, 9, 9};
    // This is src with -5 and -1 set to 0, its third pixel repeating the second and its second row
    // repeating the first.
    const short ref[] = {0, 100, 200, 300, 0, 400, 300, 0, 400, 0, 100, 200, 300, 0, 400, 300, 0, 400};
    Planes3<short> got(3, 2), want(3, 2);
    getTileRGB_16s(src, 9, 2, 1, got);
    getTileRGB_16s(ref, 9, 3, 2, want);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(denseOf(got, k), denseOf(want, k));
    // Y of the first pixel: only G and B contribute, R counts as 0.
    Planes3<short> zeroR(1, 1), plain(1, 1);
    const short negative[] = {-5, 100, 200}, zero[] = {0, 100, 200};
    getTileRGB_16s(negative, 3, 1, 1, zeroR);
    getTileRGB_16s(zero, 3, 1, 1, plain);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(zeroR.row(k, 0)[0], plain.row(k, 0)[0]);
}

// The packed frame copies bytes 1 to 3 of each ARGB pixel. The C3 reader is given a row limit of 3
// for a 5-row tile, so tile rows 3 and 4 must repeat row 2; hence std::min(i, 2).
TEST(GetTileC38u, MatchesTheARGBReaderAndReplicatesBelowTheRowLimit) {
    const int W = 6, H = 5;
    const std::vector<unsigned char> f = argbFrame(W, H, 5);
    std::vector<unsigned char> packed(3 * W * H);
    for (int p = 0; p < W * H; ++p)
        for (int k = 0; k < 3; ++k) packed[3 * p + k] = f[4 * p + 1 + k];
    Planes3<unsigned char> a(W, H), c(W, H), scratch;
    getTileARGB_8u(f.data(), 4 * W, W, H, 0, 0, a, scratch);
    getTileC3_8u(packed.data(), 3 * W, W, 3, c, scratch);
    for (int k = 0; k < 3; ++k) {
        const DenseImage<unsigned char> da = denseOf(a, k), dc = denseOf(c, k);
        for (int i = 0; i < H; ++i)
            for (int j = 0; j < W; ++j) ASSERT_EQ(dc.at(j, i), da.at(j, std::min(i, 2)));
    }
}

// Here the source starts at plane position (2, 1). A 5 x 3 tile placed at frame (3, 1) runs to
// column 7, which clips to columns 3 to 5, and rows 1 to 3 all fit. Convert 0 copies plane samples
// as they are, so frame pixel (j, i) takes plane sample (j - 3 + 2, i - 1 + 1).
TEST(PutTileARGB8u, WritesColourBytesOnlyAndClipsToTheFrame) {
    const int W = 6, H = 5;
    const Planes3<unsigned char> src = filledSet(8, 8, 11);
    Planes3<unsigned char> scratch;
    // 0x33 marks bytes the writer must leave alone, including byte 0 of every pixel.
    std::vector<unsigned char> f(4 * W * H, 0x33);
    // convert 0: Y, Cb, Cr into bytes 1, 2, 3; a 5 x 3 tile at (3, 1) keeps 3 columns.
    ASSERT_EQ(putTileARGB_8u(src, 2, 1, f.data(), 4 * W, W, H, 3, 1, 5, 3, 0, scratch), 1);
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j) {
            const bool inside = j >= 3 && i >= 1 && i < 4;
            const unsigned char* px = &f[4 * (i * W + j)];
            EXPECT_EQ(px[0], 0x33);
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(px[1 + k], inside ? src.row(k, i - 1 + 1)[j - 3 + 2] : 0x33) << j << "," << i;
        }
    // Outside the frame: 0, nothing written.
    const std::vector<unsigned char> before = f;
    // A start column of -1 or W, and below it a start row of H, must each return 0 and change no
    // byte of the frame.
    for (const int x : {-1, W}) EXPECT_EQ(putTileARGB_8u(src, 0, 0, f.data(), 4 * W, W, H, x, 0, 2, 2, 1, scratch), 0);
    EXPECT_EQ(putTileARGB_8u(src, 0, 0, f.data(), 4 * W, W, H, 0, H, 2, 2, 1, scratch), 0);
    EXPECT_EQ(f, before);
}

// R, G and B are equal in each pixel (40 up to 205 in steps of 15). After reading to planes and
// writing back with convert 1, each colour byte must come back within 2.
TEST(PutTileARGB8u, ConvertedWriteInvertsTheReader) {
    // Grey pixels survive the round trip through Y, Cb, Cr within rounding.
    const int W = 4, H = 3;
    std::vector<unsigned char> f(4 * W * H);
    for (int p = 0; p < W * H; ++p) {
        // Byte 0 is set to 7 but expected as 0 in the output, which was zero-filled: the writer
        // does not carry the leading byte through.
        f[4 * p] = 7;
        f[4 * p + 1] = f[4 * p + 2] = f[4 * p + 3] = static_cast<unsigned char>(40 + 15 * p);
    }
    Planes3<unsigned char> tile(W, H), scratch;
    getTileARGB_8u(f.data(), 4 * W, W, H, 0, 0, tile, scratch);
    std::vector<unsigned char> out(4 * W * H, 0);
    ASSERT_EQ(putTileARGB_8u(tile, 0, 0, out.data(), 4 * W, W, H, 0, 0, W, H, 1, scratch), 1);
    for (int p = 0; p < W * H; ++p) {
        EXPECT_EQ(out[4 * p], 0);
        for (int k = 1; k < 4; ++k) EXPECT_NEAR(out[4 * p + k], f[4 * p + k], 2) << p;
    }
}

// Frame pixel (c, r) takes phase (c & 1) + 2 * (r & 1) at sample (c / 2, r / 2); for example (3,
// 2) takes phase 1, sample (1, 1). Yet column W - 1 and row H - 1 must keep 0xEE, so a 3 x 2 phase
// tile fills only 5 x 3 pixels of this even-sized frame.
TEST(PutPhasesARGB8u, EvenWidthFrameKeepsItsLastColumnAndRow) {
    // A 3 x 2 tile of phases into a 6 x 4 frame at (0, 0): it reaches both edges.
    const int W = 6, H = 4;
    Planes3<unsigned char> ph[4] = {filledSet(3, 2, 20), filledSet(3, 2, 30), filledSet(3, 2, 40),
                                    filledSet(3, 2, 50)};
    Planes3<unsigned char> scratch;
    std::vector<unsigned char> f(4 * W * H, 0xEE);
    ASSERT_EQ(putPhasesARGB_8u(ph[0], ph[1], ph[2], ph[3], 0, 0, f.data(), 4 * W, W, H, 0, 0, 3, 2, 0, scratch), 1);
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c) {
            const unsigned char* px = &f[4 * (r * W + c)];
            EXPECT_EQ(px[0], 0xEE);
            const bool written = c < W - 1 && r < H - 1;
            for (int k = 0; k < 3; ++k) {
                const int want = written ? ph[(c & 1) + 2 * (r & 1)].row(k, r / 2)[c / 2] : 0xEE;
                EXPECT_EQ(px[1 + k], want) << c << "," << r;
            }
        }
    // A start column of 3 must return 0 for this 6-pixel-wide frame.
    EXPECT_EQ(putPhasesARGB_8u(ph[0], ph[1], ph[2], ph[3], 0, 0, f.data(), 4 * W, W, H, 3, 0, 1, 1, 0, scratch), 0);
}

// Rows written by the packed phase writers for a row limit: phase row parity py
// writes its row i into output row 2i + py while that is below the limit.
TEST(PackedPhaseWriters, RowLimitSplitsRowsBetweenRowPhases) {
    const int pw = 2, ph = 3;  // a 4 x 6 output
    // For each limit, output rows below it are written and the rest keep 0xCC. With limit 5, row
    // parity 0 writes rows 0, 2 and 4 and row parity 1 writes rows 1 and 3 only.
    for (const int limit : {6, 5, 4, 3}) {
        SCOPED_TRACE(limit);
        Planes3<unsigned char> p8[4] = {filledSet(pw, ph, 1), filledSet(pw, ph, 4), filledSet(pw, ph, 7),
                                        filledSet(pw, ph, 10)};
        Planes3<unsigned char> scratch;
        std::vector<unsigned char> out8(3 * 2 * pw * 2 * ph, 0xCC);
        // Stride 3 * 2 * pw is given in samples, width 2 * pw, and convert 0 writes the plane
        // samples unchanged.
        putPhasesC3_8u(p8[0], p8[1], p8[2], p8[3], out8.data(), 3 * 2 * pw, 2 * pw, limit, 0, scratch);
        Planes3<short> p16[4] = {Planes3<short>(pw, ph), Planes3<short>(pw, ph), Planes3<short>(pw, ph),
                                 Planes3<short>(pw, ph)};
        for (int n = 0; n < 4; ++n)
            for (int k = 0; k < 3; ++k) {
                DenseImage<short> d(pw, ph);
                // 1000 * n + 100 * k + s makes every phase, plane and position distinct (0 to
                // 3205), so a sample from the wrong phase or place fails.
                for (std::size_t s = 0; s < d.v.size(); ++s) d.v[s] = static_cast<short>(1000 * n + 100 * k + s);
                store(d, p16[n], k);
            }
        std::vector<short> out16(3 * 2 * pw * 2 * ph, -1);
        putTileRGB_16s(p16[0], p16[1], p16[2], p16[3], out16.data(), 3 * 2 * pw, 2 * pw, limit, 0);
        int rows8 = 0, rows16 = 0;
        for (int r = 0; r < 2 * ph; ++r) {
            bool w8 = false, w16 = false;
            for (int c = 0; c < 2 * pw; ++c)
                for (int k = 0; k < 3; ++k) {
                    const int n = (c & 1) + 2 * (r & 1);
                    const std::size_t at = 3 * (r * 2 * pw + c) + k;
                    if (out8[at] != 0xCC) {
                        w8 = true;
                        EXPECT_EQ(out8[at], p8[n].row(k, r / 2)[c / 2]);
                    }
                    if (out16[at] != -1) {
                        w16 = true;
                        EXPECT_EQ(out16[at], p16[n].row(k, r / 2)[c / 2]);
                    }
                }
            // A row counts as written when any of its samples moved off the fill value, and that
            // must happen for exactly the rows below the limit.
            EXPECT_EQ(w8, r < limit) << r;
            EXPECT_EQ(w16, r < limit) << r;
            rows8 += w8;
            rows16 += w16;
        }
        EXPECT_EQ(rows8, limit);
        EXPECT_EQ(rows16, limit);
    }
}

// Both readers are given 3 * stride samples per row, but both writers are given stride itself, so
// writer strides count pixels. Columns 3 and 4 of each row are padding that must keep the writers'
// fill values.
TEST(PackedTileWriters, StridesArePixelsAndConversionInvertsTheReaders) {
    const int w = 3, h = 2, stride = 5;  // rows 5 pixels apart
    std::vector<unsigned char> rgb8(3 * stride * h, 0);
    std::vector<short> rgb16(3 * stride * h, 0);
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j)
            for (int k = 0; k < 3; ++k) {
                rgb8[3 * (i * stride + j) + k] = static_cast<unsigned char>(30 + 40 * j + 20 * k + 10 * i);
                rgb16[3 * (i * stride + j) + k] = static_cast<short>(3000 + 4000 * j + 2000 * k + 1000 * i);
            }
    Planes3<unsigned char> y8(w, h), scratch;
    Planes3<short> y16(w, h);
    getTileC3_8u(rgb8.data(), 3 * stride, w, h, y8, scratch);
    getTileRGB_16s(rgb16.data(), 3 * stride, w, h, y16);
    std::vector<unsigned char> out8(rgb8.size(), 0xFF);
    std::vector<short> out16(rgb16.size(), -7);
    // Convert 1 turns the planes back into R, G, B; this matches the input within 2 for 8-bit
    // values up to 160 and 16-bit values up to 16000.
    putTileC3_8u(y8, out8.data(), stride, h, 1, scratch);
    putTileRGB_16s(y16, out16.data(), stride, h, 1);
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < stride; ++j)
            for (int k = 0; k < 3; ++k) {
                const std::size_t at = 3 * (i * stride + j) + k;
                if (j < w) {
                    EXPECT_NEAR(out8[at], rgb8[at], 2);
                    EXPECT_NEAR(out16[at], rgb16[at], 2);
                } else {
                    EXPECT_EQ(out8[at], 0xFF);
                    EXPECT_EQ(out16[at], -7);
                }
            }
    // convert 0 writes the planes' own samples; the row limit stops at row 1.
    std::vector<short> raw(rgb16.size(), -7);
    // Convert 0 with a row limit of 1 writes row 0 as raw plane samples, so the first sample of
    // row 1, at 3 * stride, keeps -7.
    putTileRGB_16s(y16, raw.data(), stride, 1, 0);
    for (int j = 0; j < w; ++j)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(raw[3 * j + k], y16.row(k, 0)[j]);
    EXPECT_EQ(raw[3 * stride], -7);
}

// Y, U, V beyond what R, G, B can hold convert into 0..32767 at both ends, in
// the one-tile and the phase writers: black with a strong V (R, G of Y = 0,
// V = -3000 come out near -3400 and -6100 before the clamp) and white with the
// opposite V.
TEST(PackedTileWriters, ConvertedSamplesStayWithin0To32767) {
    struct Case {
        short y, u, v;
    };
    const Case cases[] = {{0, 0, -3000}, {0, -3000, 3000}, {32767, 0, 3000}, {32767, 3000, -3000}};
    const int w = 3, h = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "Y " << c.y << " U " << c.u << " V " << c.v);
        Planes3<short> yuv(w, h);
        for (int i = 0; i < h; ++i)
            for (int j = 0; j < w; ++j) {
                yuv.row(0, i)[j] = c.y;
                yuv.row(1, i)[j] = c.u;
                yuv.row(2, i)[j] = c.v;
            }
        std::vector<short> tile(3 * w * h, 1234), phases(3 * 4 * w * h, 1234);
        // The phase writer gets the same set as all four phases, stride 3 * 2 * w, width 2 * w and
        // row limit 2 * h, so it covers its whole output.
        putTileRGB_16s(yuv, tile.data(), w, h, 1);
        putTileRGB_16s(yuv, yuv, yuv, yuv, phases.data(), 3 * 2 * w, 2 * w, 2 * h, 1);
        bool clamped = false;
        for (const std::vector<short>* out : {&tile, &phases})
            for (const short s : *out) {
                ASSERT_GE(s, 0);
                ASSERT_LE(s, 32767);
                // At least one sample must hit 0 or 32767, so each case really reaches the clamp
                // instead of staying inside the range by chance.
                clamped = clamped || s == 0 || s == 32767;
            }
        EXPECT_TRUE(clamped);
    }
}

}  // namespace
