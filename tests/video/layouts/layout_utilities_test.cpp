/*
 * Checks small layout helpers against values computed in each test. The helpers covered are:
 * swapping bytes 0 and 2 of packed 4-byte pixels, packed RGB and YCbCr conversion by sample type,
 * and TileWalker's walk over an image in margin-padded tiles. Also covered are block reads and
 * writes between 4-sample images and 3-sample blocks (with edge replication and optional 16-bit
 * clamping), even and odd field split and merge, and float-plane reads and writes of ARGB frames.
 * Most tests preset their output to a marker value so untouched samples can be checked too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "filters/filter_test_util.h"
#include "video/layouts/argb_float_planes.h"
#include "video/layouts/block_copy.h"
#include "video/deinterlace/field_split.h"
#include "video/layouts/packed_colour.h"
#include "video/layouts/tile_walker.h"

namespace {

using namespace kelvo_test;

TEST(SwapRB, TwiceRestoresAndOnceExchangesBytesZeroAndTwo) {
    // The buffer is 24 bytes wide and 3 rows high. Five 4-byte pixels use bytes 0 to 19 of each
    // row, leaving 4 padding bytes.
    std::vector<unsigned char> buf = randomImage<unsigned char>(4 * 5 + 4, 3, 1).v;  // step 24, 5 pixels a row
    const std::vector<unsigned char> orig = buf;
    EXPECT_EQ(swapRB(buf.data(), 24, 5, 3), 1);
    EXPECT_EQ(buf[0], orig[2]);
    EXPECT_EQ(buf[2], orig[0]);
    EXPECT_EQ(buf[20], orig[20]);  // padding beyond the row's pixels
    swapRB(buf.data(), 24, 5, 3);
    EXPECT_EQ(buf, orig);
}

TEST(PackedColour, BytesConvertColourOnlyAndOtherTypesAsSpecified) {
    const int W = 3, H = 2;
    std::vector<unsigned char> buf = randomImage<unsigned char>(4 * W, H, 7).v;
    // Byte 0 of every pixel gets a distinct value, so any change to it shows up after the round
    // trip.
    for (int p = 0; p < W * H; ++p) buf[4 * p] = static_cast<unsigned char>(200 + p);
    const std::vector<unsigned char> orig = buf;
    EXPECT_EQ(rgbToYCbCrPacked(0, buf.data(), 4 * W, W, H), 1);
    EXPECT_NE(buf, orig);
    EXPECT_EQ(yCbCrToRgbPacked(0, buf.data(), 4 * W, W, H), 1);
    for (int p = 0; p < W * H; ++p) {
        EXPECT_EQ(buf[4 * p], 200 + p);  // byte 0, the last pixel's included
        // The colour bytes survive RGB to YCbCr and back within 3 units.
        for (int k = 1; k < 4; ++k) EXPECT_NEAR(buf[4 * p + k], orig[4 * p + k], 3) << p;
    }
    // Type 2: nothing; type 3: 0 and nothing.
    const std::vector<unsigned char> now = buf;
    EXPECT_EQ(yCbCrToRgbPacked(2, buf.data(), 4 * W, W, H), 1);
    EXPECT_EQ(rgbToYCbCrPacked(3, buf.data(), 4 * W, W, H), 0);
    EXPECT_EQ(yCbCrToRgbPacked(3, buf.data(), 4 * W, W, H), 0);
    EXPECT_EQ(buf, now);
    // Type 1: 16-bit samples, sample 0 untouched.
    std::vector<unsigned short> w16 = {11, 16384, 16384, 16384, 12, 32768, 0, 100};
    EXPECT_EQ(rgbToYCbCrPacked(1, w16.data(), 16, 2, 1), 1);
    EXPECT_EQ(w16[0], 11);
    EXPECT_EQ(w16[4], 12);
    EXPECT_EQ(w16[2], w16[3]);  // grey: Cb = Cr, both at the chroma offset
    EXPECT_EQ(w16[2], 16448);
}

struct WalkCase {
    int outerW, outerH, margin, W, H;
    // Expected walk results: tile count, column and row counts, and the inner size of the last
    // column and row.
    int tiles, columns, rows, lastW, lastH;
};

TEST(TileWalker, VisitsEveryTileOnce) {
    const WalkCase cases[] = {
        {40, 40, 4, 100, 60, 8, 4, 2, 4, 28},  // 32 x 32 steps
        {40, 40, 4, 30, 60, 2, 1, 2, 30, 28},  // one column: the image's width
        {40, 40, 4, 32, 32, 1, 1, 1, 32, 32},  // exact fit
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.W << "x" << c.H);
        TileWalker t;
        // Arguments are outer size, x and y margins, the origin (5, 7) of the inner region, and
        // the image size.
        ASSERT_EQ(t.init(c.outerW, c.outerH, c.margin, c.margin, 5, 7, c.W, c.H), 1);
        EXPECT_EQ(t.columns, c.columns);
        EXPECT_EQ(t.rows, c.rows);
        int n = 0;
        std::int64_t area = 0;
        do {
            ++n;
            // Tiles are numbered from 1, in the order next() visits them.
            EXPECT_EQ(t.tile, n);
            EXPECT_EQ(t.innerW, t.column == c.columns - 1 ? c.lastW : c.outerW - 2 * c.margin);
            EXPECT_EQ(t.innerH, t.row == c.rows - 1 ? c.lastH : c.outerH - 2 * c.margin);
            // The outer rectangle starts one margin before its inner part, and the inner parts
            // advance by the inner step from the origin.
            EXPECT_EQ(t.outerX, t.column * (c.outerW - 2 * c.margin) + 5 - c.margin);
            EXPECT_EQ(t.outerY, t.row * (c.outerH - 2 * c.margin) + 7 - c.margin);
            area += static_cast<std::int64_t>(t.innerW) * t.innerH;
        } while (t.next() == 1);
        EXPECT_EQ(n, c.tiles);
        // The inner areas add up to the image area, so with the counts checked above they cover it
        // without overlap or gaps.
        EXPECT_EQ(area, static_cast<std::int64_t>(c.W) * c.H);
        // Once the walk has ended, next() keeps returning 0.
        EXPECT_EQ(t.next(), 0);
    }
}

TEST(TileWalker, MarginsLeavingNoInnerPartGiveAnEmptyWalk) {
    TileWalker t;
    // An x margin of 20 leaves no inner width in a 40-wide tile, so init returns 0 and the walk is
    // empty. A y margin of 25 fails in the same way.
    EXPECT_EQ(t.init(40, 40, 20, 4, 0, 0, 100, 60), 0);
    EXPECT_EQ(t.next(), 0);
    EXPECT_EQ(t.init(40, 40, 4, 25, 0, 0, 100, 60), 0);
    EXPECT_EQ(t.next(), 0);
}

// Image W x H of four samples a pixel, sample (c, x, y) = 1000 c + 10 y + x.
template <typename T>
std::vector<T> fourSampleImage(int W, int H) {
    std::vector<T> im(4 * W * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 4; ++c) im[4 * (y * W + x) + c] = static_cast<T>((1000 * c + 10 * y + x) & 0x7F);
    return im;
}

template <typename T, typename Get>
void checkGet(Get get, int first) {
    const int W = 5, H = 4;
    const std::vector<T> im = fourSampleImage<T>(W, H);
    struct Case {
        int x, y, w, h;
    };
    // The cases are: a block inside the image, one covering the whole image with a border, one
    // entirely left of it, and one entirely past its bottom-right corner.
    for (const Case c : {Case{1, 1, 2, 2}, Case{-3, -2, 11, 9}, Case{-9, 1, 3, 2}, Case{6, 5, 2, 3}}) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        const int step = 3 * c.w + 2;
        std::vector<T> block(step * c.h, T(99));
        EXPECT_EQ(get(block.data(), step, c.w, c.h, im.data(), 4 * W, W, H, c.x, c.y), 1);
        for (int i = 0; i < c.h; ++i)
            for (int j = 0; j < c.w; ++j)
                for (int k = 0; k < 3; ++k) {
                    // Every block sample outside the image must equal the nearest edge or corner
                    // pixel.
                    const int sx = std::clamp(c.x + j, 0, W - 1), sy = std::clamp(c.y + i, 0, H - 1);
                    // first selects which three of the four samples a block takes. 1 skips sample
                    // 0, and 0 takes samples 0 to 2.
                    ASSERT_EQ(block[i * step + 3 * j + k], im[4 * (sy * W + sx) + first + k]) << j << "," << i;
                }
    }
}

TEST(BlockGet, ReplicatesEdgesAndCornersWhereTheBlockLeavesTheImage) {
    checkGet<short>(getBlock_16s, 1);
    checkGet<short>(getBlockNoClamp_16s, 1);
    checkGet<unsigned char>(getBlock_8u, 1);
    checkGet<unsigned char>(getBlockLow_8u, 0);
}

TEST(BlockGetPut, SixteenBitClampsAndChannelPlacement) {
    const unsigned short raw[] = {1, 40000, 32767, 5};
    short im[4];
    // The bit pattern of 40000 is stored in a short, where it reads as negative.
    std::copy_n(reinterpret_cast<const short*>(raw), 4, im);
    short block[3];
    getBlock_16s(block, 3, 1, 1, im, 4, 1, 1, 0, 0);
    // The clamping read returns 32767 for 40000, treating it as above the top rather than as
    // negative.
    EXPECT_EQ(block[0], 32767);
    EXPECT_EQ(block[1], 32767);
    getBlockNoClamp_16s(block, 3, 1, 1, im, 4, 1, 1, 0, 0);
    // The non-clamping read keeps the stored bit pattern.
    EXPECT_EQ(block[0], static_cast<short>(40000));

    const short src[] = {0, 0, 0, -5, 7, 32767};  // 2 pixels; pixel 1 is written
    short out[4] = {-9, -9, -9, -9};
    // The block's second pixel, (-5, 7, 32767), goes to samples 1 to 3. The clamp turns -5 into 0,
    // and sample 0 keeps -9.
    EXPECT_EQ(putBlock_16s(out, 4, 0, 0, 1, 1, src, 6, 1, 0), 1);
    EXPECT_EQ(out[0], -9);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 7);
    EXPECT_EQ(out[3], 32767);
    putBlockNoClamp_16s(out, 4, 0, 0, 1, 1, src, 6, 1, 0);
    EXPECT_EQ(out[1], -5);

    const unsigned char b8[] = {1, 2, 3};
    unsigned char o8[4] = {9, 9, 9, 9};
    // The 8-bit write fills samples 1 to 3, while the Low variant fills samples 0 to 2, leaving
    // sample 3 as it was.
    putBlock_8u(o8, 4, 0, 0, 1, 1, b8, 3, 0, 0);
    EXPECT_EQ((std::vector<unsigned char>(o8, o8 + 4)), (std::vector<unsigned char>{9, 1, 2, 3}));
    putBlockLow_8u(o8, 4, 0, 0, 1, 1, b8, 3, 0, 0);
    EXPECT_EQ((std::vector<unsigned char>(o8, o8 + 4)), (std::vector<unsigned char>{1, 2, 3, 3}));
}

TEST(Fields, SplitTakesEveryOtherRowAndMergePutsThemBack) {
    const int W = 2, H = 7;
    std::vector<short> im(3 * W * H);
    // Each sample is row * 100 + its offset within the row, so a field row can be matched to its
    // source row.
    for (std::size_t n = 0; n < im.size(); ++n) im[n] = static_cast<short>(n / (3 * W) * 100 + n % (3 * W));
    std::vector<short> field(3 * W * (H / 2), -1);
    // Parity 1 with 7 rows takes rows 1, 3 and 5, which is H / 2 rows.
    splitField(1, im.data(), W, H, field.data());
    for (int r = 0; r < H / 2; ++r)
        for (int s = 0; s < 3 * W; ++s) EXPECT_EQ(field[r * 3 * W + s], (1 + 2 * r) * 100 + s);
    for (short& v : field) v = static_cast<short>(v + 1);
    mergeField(1, im.data(), W, H, field.data());
    for (int r = 0; r < H; ++r)
        EXPECT_EQ(im[r * 3 * W], r * 100 + ((r % 2 == 1 && r < 6) ? 1 : 0)) << r;

    std::vector<unsigned char> im8(3 * W * 4), f8(3 * W * 2);
    for (std::size_t n = 0; n < im8.size(); ++n) im8[n] = static_cast<unsigned char>(n);
    splitField(0, im8.data(), W, 4, f8.data());
    EXPECT_EQ(f8[0], 0);
    // Parity 0 takes rows 0 and 2, so field row 1 starts with image row 2, which is value 12.
    EXPECT_EQ(f8[3 * W], 2 * 3 * W);
}

TEST(FloatPlanes, PutClampsRoundsAndClipsAndGetReplicates) {
    const int W = 3, H = 2;
    Planes3<float> planes(4, 3);
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 4; ++j) planes.row(k, i)[j] = 40000.0f * (k == 0) + 2.5f + j + 10 * i;
    std::vector<unsigned short> f(4 * W * H, 7);
    Plane<short> scratch;
    // Tile of 4 x 3 from plane (0, 0) at (1, 0): clipped to 2 x 2.
    ASSERT_EQ(putPlanesARGBFloat_16u(planes, 0, 0, f.data(), 8 * W, W, H, 1, 0, 4, 3, scratch), 1);
    // The write clamps its source planes in place, so plane 0 now holds 32768 at the top-left.
    EXPECT_EQ(planes.row(0, 0)[0], 32768.0f);   // clamped in place
    // Plane samples outside the written 2 x 2 region are left unclamped.
    EXPECT_EQ(planes.row(0, 2)[3], 40000.0f + 2.5f + 23);  // outside the written region
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const unsigned short* p = &f[4 * (y * W + x)];
            EXPECT_EQ(p[0], 7);
            if (x == 0) {
                // Column 0 lies left of the write position and keeps its 7.
                EXPECT_EQ(p[1], 7);
                continue;
            }
            EXPECT_EQ(p[1], 32768);
            // 2.5 + ... rounds to even.
            const float v = 2.5f + (x - 1) + 10 * y;
            EXPECT_EQ(p[2], static_cast<unsigned short>(std::nearbyint(v)));
        }
    // A write position at x = W is outside the frame, so the call returns 0.
    EXPECT_EQ(putPlanesARGBFloat_16u(planes, 0, 0, f.data(), 8 * W, W, H, W, 0, 1, 1, scratch), 0);

    // Get: a 5 x 4 tile at (-1, -1) of the 8-bit frame replicates edges.
    std::vector<unsigned char> f8(4 * W * H);
    for (std::size_t n = 0; n < f8.size(); ++n) f8[n] = static_cast<unsigned char>(n);
    Planes3<float> tile(5, 4);
    Plane<unsigned char> s8;
    ASSERT_EQ(getPlanesARGBFloat_8u(f8.data(), 4 * W, W, H, -1, -1, tile, s8), 1);
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 5; ++j) {
                const int sx = std::clamp(j - 1, 0, W - 1), sy = std::clamp(i - 1, 0, H - 1);
                // Planes 0 to 2 take samples 1 to 3 of the nearest frame pixel.
                ASSERT_EQ(tile.row(k, i)[j], static_cast<float>(f8[4 * (sy * W + sx) + k + 1]));
            }
    EXPECT_EQ(getPlanesARGBFloat_8u(nullptr, 4 * W, W, H, 0, 0, tile, s8), 0);
    Planes3<float> t16(2, 2);
    const std::vector<unsigned short> w16 = {0, 60000, 2, 3};
    // The 2 x 2 tile at (5, 5) lies wholly outside the 1 x 1 frame, so every tile sample repeats
    // its one pixel. 60000 is read as an unsigned value with no clamp.
    ASSERT_EQ(getPlanesARGBFloat_16u(w16.data(), 8, 1, 1, 5, 5, t16, scratch), 1);
    EXPECT_EQ(t16.row(0, 1)[1], 60000.0f);
    EXPECT_EQ(t16.row(2, 0)[0], 3.0f);
}

}  // namespace
