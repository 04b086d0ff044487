#include "video/superres/tile_converters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "filters/filter_test_util.h"
#include "support/code_path.h"

namespace {

using namespace kelvo_test;

// A tile at (x, y) of tw x th over a source of sw x sh.
struct TileCase {
    int sw, sh, x, y, tw, th;
};

const TileCase kTiles[] = {
    {20, 15, 3, 4, 6, 5},        // inside: a plain copy
    {60, 50, -38, -38, 80, 70},  // top-left corner with the drivers' margin
    {20, 15, 14, 10, 10, 9},     // passes the right and bottom edges
    {20, 15, -3, -2, 27, 20},    // larger than the source on every side
    {20, 15, -30, 2, 10, 5},     // wholly left of the source
    {20, 15, 25, 20, 4, 3},      // wholly right of and below it
    {20, 15, -10, -10, 3, 3},    // wholly above-left
    {1, 1, -2, -1, 5, 4},        // one-sample source
};

// Every tile sample is the source sample nearest to its position.
template <typename T, typename Src>
DenseImage<T> nearestTile(const TileCase& c, Src src) {
    DenseImage<T> d(c.tw, c.th);
    for (int i = 0; i < c.th; ++i)
        for (int j = 0; j < c.tw; ++j)
            d.at(j, i) = src(std::clamp(c.x + j, 0, c.sw - 1), std::clamp(c.y + i, 0, c.sh - 1));
    return d;
}

template <typename T>
void checkBorderedTiles() {
    unsigned seed = 3;
    for (const TileCase& c : kTiles) {
        SCOPED_TRACE(testing::Message() << "tile " << c.x << "," << c.y << " " << c.tw << "x" << c.th);
        const DenseImage<T> src = randomImage<T>(c.sw, c.sh, seed++);
        Plane<T> s = planeOf(src), d = planeOf(randomImage<T>(c.tw, c.th, seed++));
        EXPECT_EQ(getTileBordered(s, c.x, c.y, d), 1);
        EXPECT_EQ(denseOf(d), nearestTile<T>(c, [&](int x, int y) { return src.at(x, y); }));
    }
}

TEST(GetTileBordered, EverySampleIsTheNearestSourceSample) {
    checkBorderedTiles<unsigned char>();
    checkBorderedTiles<short>();
}

TEST(GetTileBordered, RefusesASourceWithoutSamples) {
    Plane<short> empty, d = planeOf(DenseImage<short>(4, 4, 9));
    EXPECT_EQ(getTileBordered(empty, 0, 0, d), 0);
    EXPECT_EQ(denseOf(d), DenseImage<short>(4, 4, 9));
    Plane<short> s(3, 3), none;
    EXPECT_EQ(getTileBordered(s, 0, 0, none), 1);  // nothing to fill
}

// Video-range grey of bytes 1..3 in the kit's 12-bit fixed point, plus 16.
int grey(int r, int g, int b) { return std::min(255, ((1053 * r + 2064 * g + 401 * b) >> 12) + 16); }

TEST(GetTileBordered, GreyFromArgbIsVideoRangeLuma) {
    const int sw = 13, sh = 9, step = 4 * sw + 12;
    std::vector<unsigned char> argb = randomImage<unsigned char>(step, sh, 77).v;
    argb[4 * 0 + 1] = argb[4 * 0 + 2] = argb[4 * 0 + 3] = 255;  // white at (0, 0)
    argb[4 * 1 + 1] = argb[4 * 1 + 2] = argb[4 * 1 + 3] = 0;    // black at (1, 0)
    auto pixelGrey = [&](int x, int y) {
        const unsigned char* p = &argb[static_cast<std::size_t>(y) * step + 4 * x];
        return static_cast<unsigned char>(grey(p[1], p[2], p[3]));
    };
    EXPECT_EQ(pixelGrey(0, 0), 235);
    EXPECT_EQ(pixelGrey(1, 0), 16);
    for (const TileCase c : {TileCase{sw, sh, 0, 0, sw, sh}, TileCase{sw, sh, -5, -3, 20, 12},
                             TileCase{sw, sh, 8, 6, 9, 9}, TileCase{sw, sh, 20, -20, 3, 2}}) {
        SCOPED_TRACE(testing::Message() << "tile " << c.x << "," << c.y);
        Plane<unsigned char> d(c.tw, c.th);
        EXPECT_EQ(getTileBordered(argb.data(), step, sw, sh, c.x, c.y, d), 1);
        EXPECT_EQ(denseOf(d), nearestTile<unsigned char>(c, pixelGrey));
    }
    // Byte 0 of a pixel is never part of the result.
    std::vector<unsigned char> other = argb;
    for (std::size_t i = 0; i < other.size(); i += 4) other[i] ^= 0xFF;
    Plane<unsigned char> a(sw, sh), b(sw, sh);
    getTileBordered(argb.data(), step, sw, sh, 0, 0, a);
    getTileBordered(other.data(), step, sw, sh, 0, 0, b);
    EXPECT_EQ(denseOf(a), denseOf(b));
    // No frame: nothing written.
    Plane<unsigned char> d = planeOf(DenseImage<unsigned char>(4, 3, 42));
    EXPECT_EQ(getTileBordered(nullptr, step, sw, sh, 0, 0, d), 0);
    EXPECT_EQ(denseOf(d), DenseImage<unsigned char>(4, 3, 42));
}

// Phase k (order (0,0), (1,0), (0,1), (1,1)) holds k * 4096 + row * 64 + column,
// so every written output sample names where it came from.
constexpr short kUntouched = -7;

std::vector<Plane<short>> codedPhases(int w, int h) {
    std::vector<Plane<short>> phases;
    for (int k = 0; k < 4; ++k) {
        DenseImage<short> d(w, h);
        for (int i = 0; i < h; ++i)
            for (int j = 0; j < w; ++j) d.at(j, i) = static_cast<short>(k * 4096 + i * 64 + j);
        phases.push_back(planeOf(d));
    }
    return phases;
}

TEST(PutPhaseTile, WritesEachPhaseClippedToTheOutput) {
    struct Case {
        int wd, hd, x, y, w, h;
        int cols[2], rows[2];  // written per column phase and per row phase
    };
    const Case cases[] = {
        {20, 16, 0, 0, 4, 3, {4, 4}, {3, 3}},  // inside
        {20, 16, 6, 0, 4, 3, {4, 3}, {3, 3}},  // ends exactly at the right edge: the last column is left
        {20, 16, 0, 5, 4, 3, {4, 4}, {3, 2}},  // ends exactly at the bottom edge
        {20, 16, 8, 6, 5, 5, {2, 1}, {2, 1}},  // passes both edges
        {19, 15, 7, 5, 4, 4, {2, 2}, {2, 2}},  // odd output: phase 0 stops at (19 / 2) - x
        {20, 16, 9, 7, 1, 1, {1, 0}, {1, 0}},  // last tile position
        // Rows of whole vectors and their remainders on either side.
        {300, 8, 3, 1, 120, 2, {120, 120}, {2, 2}},
        {300, 8, 30, 1, 120, 3, {120, 119}, {3, 2}},
        {301, 8, 17, 0, 133, 4, {133, 133}, {4, 3}},
    };
    const int srcX = 2, srcY = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tile " << c.x << "," << c.y << " on " << c.wd << "x" << c.hd);
        std::vector<Plane<short>> ph = codedPhases(srcX + c.w + 1, srcY + c.h + 1);
        Plane<short> out = planeOf(DenseImage<short>(c.wd, c.hd, kUntouched));
        EXPECT_EQ(putPhaseTile(ph[0], ph[1], ph[2], ph[3], srcX, srcY, out, c.x, c.y, c.w, c.h), 1);
        const DenseImage<short> got = denseOf(out);
        for (int oy = 0; oy < c.hd; ++oy)
            for (int ox = 0; ox < c.wd; ++ox) {
                const int px = ox & 1, py = oy & 1, j = ox / 2 - c.x, i = oy / 2 - c.y;
                const bool written = j >= 0 && i >= 0 && j < c.cols[px] && i < c.rows[py];
                const short want =
                    written ? static_cast<short>((py * 2 + px) * 4096 + (srcY + i) * 64 + srcX + j) : kUntouched;
                ASSERT_EQ(got.at(ox, oy), want) << "output " << ox << "," << oy;
            }
    }
}

TEST(PutPhaseTile, RefusesOriginsOutsideTheOutputAndShortPhaseTiles) {
    struct Case {
        int x, y, phaseW;
    };
    const Case cases[] = {{-1, 0, 8}, {0, -1, 8}, {10, 0, 8}, {0, 8, 8}, {0, 0, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " phase width " << c.phaseW);
        std::vector<Plane<short>> ph = codedPhases(c.phaseW, 8);
        Plane<short> out = planeOf(DenseImage<short>(20, 16, kUntouched));
        EXPECT_EQ(putPhaseTile(ph[0], ph[1], ph[2], ph[3], 2, 2, out, c.x, c.y, 4, 4), 0);
        EXPECT_EQ(denseOf(out), DenseImage<short>(20, 16, kUntouched));
    }
}

TEST(PutPhaseTile, EightBitWritesTheSameLayout) {
    std::vector<Plane<unsigned char>> ph;
    for (int k = 0; k < 4; ++k)
        ph.push_back(planeOf(DenseImage<unsigned char>(6, 6, static_cast<unsigned char>(10 + k))));
    Plane<unsigned char> out = planeOf(DenseImage<unsigned char>(8, 8, 0));
    EXPECT_EQ(putPhaseTile(ph[0], ph[1], ph[2], ph[3], 1, 1, out, 1, 1, 3, 3), 1);
    const DenseImage<unsigned char> got = denseOf(out);
    for (int oy = 0; oy < 8; ++oy)
        for (int ox = 0; ox < 8; ++ox) {
            // x = 1, w = 3 on width 8: phase 0 writes 3 columns, phase 1 two.
            const int j = ox / 2 - 1, i = oy / 2 - 1;
            const bool written = j >= 0 && i >= 0 && j < 3 - (ox & 1) && i < 3 - (oy & 1);
            EXPECT_EQ(got.at(ox, oy), written ? 10 + (oy & 1) * 2 + (ox & 1) : 0) << ox << "," << oy;
        }
}

TEST(SplitMergePhases, SplitThenMergeReproducesTheImage) {
    for (const int pw : {1, 7, 16, 17, 40, 129}) {
        SCOPED_TRACE(testing::Message() << "phase width " << pw);
        const int ph = 5;
        const DenseImage<unsigned char> img = randomImage<unsigned char>(2 * pw, 2 * ph, static_cast<unsigned>(pw));
        Plane<unsigned char> src = planeOf(img), p[4] = {{pw, ph}, {pw, ph}, {pw, ph}, {pw, ph}};
        ASSERT_EQ(splitPhases(src, p[0], p[1], p[2], p[3]), 1);
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < ph; ++i)
                for (int j = 0; j < pw; ++j)
                    ASSERT_EQ(p[k].row(i)[j], img.at(2 * j + (k & 1), 2 * i + (k >> 1))) << k;
        kelvo_test::expectSameOnBothPaths([&] {
            Plane<unsigned char> back(2 * pw, 2 * ph);
            EXPECT_EQ(mergePhases(p[0], p[1], p[2], p[3], back), 1);
            const DenseImage<unsigned char> got = denseOf(back);
            EXPECT_EQ(got, img);
            return got;
        });
    }
}

TEST(SplitMergePhases, SizeRules) {
    const int pw = 4, ph = 3;
    Plane<unsigned char> p[4] = {
        planeOf(DenseImage<unsigned char>(pw, ph, 1)), planeOf(DenseImage<unsigned char>(pw, ph, 2)),
        planeOf(DenseImage<unsigned char>(pw, ph, 3)), planeOf(DenseImage<unsigned char>(pw, ph, 4))};
    // A source of odd width (or otherwise not exactly twice phase (0,0)) is refused.
    for (const auto& sz : {std::pair{2 * pw + 1, 2 * ph}, std::pair{2 * pw, 2 * ph - 1}}) {
        Plane<unsigned char> src = planeOf(DenseImage<unsigned char>(sz.first, sz.second, 9));
        EXPECT_EQ(splitPhases(src, p[0], p[1], p[2], p[3]), 0);
        EXPECT_EQ(denseOf(p[0]), DenseImage<unsigned char>(pw, ph, 1));
    }
    // Phase images smaller than phase (0,0) are refused.
    Plane<unsigned char> small = planeOf(DenseImage<unsigned char>(pw - 1, ph, 0)), src(2 * pw, 2 * ph);
    EXPECT_EQ(splitPhases(src, p[0], small, p[2], p[3]), 0);
    // A larger destination keeps everything outside the top-left 2pw x 2ph.
    Plane<unsigned char> big = planeOf(DenseImage<unsigned char>(2 * pw + 3, 2 * ph + 2, 0));
    EXPECT_EQ(mergePhases(p[0], p[1], p[2], p[3], big), 1);
    const DenseImage<unsigned char> got = denseOf(big);
    for (int y = 0; y < got.h; ++y)
        for (int x = 0; x < got.w; ++x)
            EXPECT_EQ(got.at(x, y), x < 2 * pw && y < 2 * ph ? 1 + (y & 1) * 2 + (x & 1) : 0) << x << "," << y;
    // A smaller destination is refused.
    Plane<unsigned char> narrow = planeOf(DenseImage<unsigned char>(2 * pw - 1, 2 * ph, 0));
    EXPECT_EQ(mergePhases(p[0], p[1], p[2], p[3], narrow), 0);
    EXPECT_EQ(denseOf(narrow), DenseImage<unsigned char>(2 * pw - 1, 2 * ph, 0));
}

TEST(SplitMergePhases, SixteenBitMergeInterleaves) {
    std::vector<Plane<short>> ph = codedPhases(3, 2);
    Plane<short> out(6, 4);
    ASSERT_EQ(mergePhases(ph[0], ph[1], ph[2], ph[3], out), 1);
    const DenseImage<short> got = denseOf(out);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(got.at(x, y), ((y & 1) * 2 + (x & 1)) * 4096 + (y / 2) * 64 + x / 2) << x << "," << y;
}

}  // namespace
