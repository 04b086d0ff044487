// Frame-sequence utilities: global shift search, detail layers, neighbour clamps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "filters/gauss_filters.h"
#include "image/plane_routines.h"
#include "support/code_path.h"
#include "video/fusion/detail_layers.h"
#include "video/generator_test_util.h"
#include "video/candidates/neighbour_clamp.h"
#include "video/fusion/shift_search.h"

namespace {

using namespace kelvo_test;
using P3 = Planes3<U8>;

// ---- searchShift ------------------------------------------------------------------------

// A smooth texture (nearby shifts cost less than distant ones); frame f of the
// window shows it displaced so that frame f at (x + s_f.x, y + s_f.y) equals the
// centre at (x, y). With flat, every frame is the same constant.
template <typename T>
std::vector<Planes3<T>> shiftedWindow(const std::vector<std::pair<int, int>>& shifts, int w, int h, int scale,
                                      bool flat = false) {
    std::vector<Planes3<T>> frames;
    for (auto [sx, sy] : shifts) {
        frames.emplace_back(w, h);
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const double X = x - sx, Y = y - sy;
                    const double v = flat ? 100.0
                                          : 128.0 + 60.0 * std::sin(X * 0.31) * std::cos(Y * 0.27) +
                                                40.0 * std::sin((X + 2 * Y) * 0.09);
                    frames.back().row(k, y)[x] = static_cast<T>(scale * static_cast<int>(v));
                }
    }
    return frames;
}

TEST(SearchShift, GridAndDiagonalRefinement) {
    const int w = 40, h = 36;
    // flat frames (every shift costs 0): ranges 0 try only the diagonals of (0, 0),
    // ranges 1 the grid point 0
    {
        auto frames = shiftedWindow<U8>({{0, 0}, {0, 0}, {0, 0}}, w, h, 1, true);
        int dx[3] = {9, 9, 9}, dy[3] = {9, 9, 9};
        const ImSize size{20, 20};
        EXPECT_EQ(searchShift_8u(frames.data(), 1, 8, 8, &size, 0, 0, dx, dy), 1);
        EXPECT_EQ(dx[0], -1);
        EXPECT_EQ(dy[2], -1);
        EXPECT_EQ(dx[1], 0);
        EXPECT_EQ(dy[1], 0);
        searchShift_8u(frames.data(), 1, 8, 8, &size, 1, 1, dx, dy);
        EXPECT_EQ(dx[0], 0);
        EXPECT_EQ(dy[2], 0);
    }
    // ranges 4: (2, 0) and (2, 2) are found exactly; (1, 0) gives the tried shift of lowest SAD
    const std::vector<std::pair<int, int>> shifts = {{2, 0}, {0, 0}, {2, 2}, {1, 0}, {-3, 1}};
    auto frames8 = shiftedWindow<U8>(shifts, w, h, 1);
    auto frames16 = shiftedWindow<short>(shifts, w, h, 128);
    const ImSize size{w - 16, h - 16};
    int dx[5] = {7, 7, 7, 7, 7}, dy[5] = {7, 7, 7, 7, 7};
    int ex[5], ey[5];
    searchShift_8u(frames8.data() + 0, 1, 8, 8, &size, 4, 4, dx, dy);  // window of frames 0..2
    EXPECT_EQ(dx[0], 2);
    EXPECT_EQ(dy[0], 0);
    EXPECT_EQ(dx[1], 0);
    EXPECT_EQ(dy[1], 0);
    EXPECT_EQ(dx[2], 2);
    EXPECT_EQ(dy[2], 2);
    // frames 1..5 as a window of five (centre: frame 1 of the list, index 2 -> list[1]... use a = 2)
    std::vector<P3> five;
    for (int i : {3, 4, 1, 0, 2}) {
        five.emplace_back(w, h);
        copyImage(frames8[static_cast<std::size_t>(i)], five.back());
    }
    searchShift_8u(five.data(), 2, 8, 8, &size, 4, 4, dx, dy);
    // the expected result for frame (1, 0): the tried shift of lowest SAD, earliest on ties
    auto sadAt = [&](int sx, int sy) {
        long s = 0;
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x)
                s += std::abs(five[2].row(0, 8 + y)[8 + x] - five[0].row(0, 8 + y + sy)[8 + x + sx]);
        return s;
    };
    long best = -1;
    int bx = 0, by = 0;
    for (int sy = -3; sy <= 3; sy += 2)
        for (int sx = -3; sx <= 3; sx += 2)
            if (best < 0 || sadAt(sx, sy) < best) best = sadAt(sx, sy), bx = sx, by = sy;
    const int cx = bx, cy = by;
    for (auto [ox, oy] : {std::pair{-1, -1}, {1, -1}, {-1, 1}, {1, 1}})
        if (sadAt(cx + ox, cy + oy) < best) best = sadAt(cx + ox, cy + oy), bx = cx + ox, by = cy + oy;
    EXPECT_EQ(dx[0], bx);
    EXPECT_EQ(dy[0], by);
    EXPECT_EQ(dx[1], -3);  // frame (-3, 1), a grid point
    EXPECT_EQ(dy[1], 1);
    EXPECT_EQ(dx[2], 0);
    EXPECT_EQ(dy[2], 0);
    EXPECT_EQ(dx[3], 2);  // frame (2, 0)
    EXPECT_EQ(dy[3], 0);
    EXPECT_EQ(dx[4], 2);  // frame (2, 2)
    EXPECT_EQ(dy[4], 2);
    // the 16-bit member agrees
    std::vector<Planes3<short>> five16;
    for (int i : {3, 4, 1, 0, 2}) {
        five16.emplace_back(w, h);
        copyImage(frames16[static_cast<std::size_t>(i)], five16.back());
    }
    searchShift_16s(five16.data(), 2, 8, 8, &size, 4, 4, ex, ey);
    for (int f = 0; f < 5; ++f) {
        EXPECT_EQ(ex[f], dx[f]) << f;
        EXPECT_EQ(ey[f], dy[f]) << f;
    }
}

TEST(SearchShift, ShiftsReachingOutsideTheFrameAreNotTried) {
    auto frames = shiftedWindow<U8>({{0, 0}, {0, 0}, {0, 0}}, 24, 24, 1, true);
    const ImSize size{20, 20};
    int dx[3], dy[3];
    // x0 = y0 = 2: only shifts -2..2 keep the block inside; of the equal costs the first
    // one tried inside, (-1, -1), wins (the grid's (-3, -3) would read outside)
    searchShift_8u(frames.data(), 1, 2, 2, &size, 4, 4, dx, dy);
    EXPECT_EQ(dx[0], -1);
    EXPECT_EQ(dy[0], -1);
}

// ---- prepareFrames ----------------------------------------------------------------------

int halfEven(int v) {  // round(v / 2), ties to even
    const int q = v >= 0 ? v / 2 : -((-v) / 2);
    if (v % 2 == 0) return q;
    return (q % 2 == 0) ? q : (v > 0 ? q + 1 : q - 1);
}

TEST(PrepareFrames, DetailLayersAndLowPass) {
    forEachCodePath([] {
        const int w = 30, h = 26;
        std::mt19937 rng(5);
        std::vector<P3> frames, copies;
        for (int f = 0; f < 3; ++f) {
            frames.emplace_back(w, h);
            fillRandom(frames.back(), rng, 0, 255);
            copies.emplace_back(w, h);
            copyImage(frames.back(), copies.back());
        }
        P3 low(4, 3);  // smaller than the frames: resized
        EXPECT_EQ(prepareFrames_8u_P3(frames.data(), 1, low, 2.0f), 1);
        ASSERT_EQ(low.width, w);
        // every frame's detail against its own low-pass (from a one-frame call)
        for (int f = 0; f < 3; ++f) {
            P3 alone(w, h), lowAlone;
            copyImage(copies[static_cast<std::size_t>(f)], alone);
            prepareFrames_8u_P3(&alone, 0, lowAlone, 2.0f);
            for (int k = 0; k < 3; ++k)
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const int F = copies[static_cast<std::size_t>(f)].row(k, y)[x], G = lowAlone.row(k, y)[x];
                        const int d = std::clamp(halfEven(F - G) + 127, 0, 255);
                        ASSERT_EQ(frames[static_cast<std::size_t>(f)].row(k, y)[x], d) << f << k << x << y;
                        ASSERT_EQ(alone.row(k, y)[x], d);
                        if (f == 1) {
                            ASSERT_EQ(low.row(k, y)[x], G);
                        }
                    }
        }
        // the low-pass's top and bottom 4 rows: each plane blurred along rows only
        for (int k = 0; k < 3; ++k) {
            Plane<U8> rowsOnly(w, h), s(w, h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) rowsOnly.row(y)[x] = copies[1].row(k, y)[x];
            gaussBlur_8u_C1I(rowsOnly, 2.0f, 0.1f, s);
            for (int y : {0, 1, 2, 3, h - 4, h - 1})
                for (int x = 0; x < w; ++x) ASSERT_EQ(low.row(k, y)[x], rowsOnly.row(y)[x]) << k << " " << y;
        }
    });
}

TEST(PrepareFrames, FlatFramesGiveMidGreyEverywhere) {
    // a flat frame is 127 everywhere, its outer rows included
    P3 flat = constPlanes3<U8>(20, 20, 90, 10, 250), low;
    prepareFrames_8u_P3(&flat, 0, low, 1.5f);
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(allEqual(flat, k, 20, 20, 127));
}

TEST(PrepareFrames, SixteenBitDetailIsSigned) {
    const int w = 24, h = 20;
    std::mt19937 rng(8);
    Planes3<short> f(w, h), copy(w, h), low;
    fillRandom(f, rng, 0, 32767);
    copyImage(f, copy);
    prepareFrames_16s_P3(&f, 0, low, 1.0f);
    bool negative = false;
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int d = copy.row(k, y)[x] - low.row(k, y)[x];
                ASSERT_EQ(f.row(k, y)[x], std::clamp(d, -32768, 32767));
                negative |= d < 0;
            }
    EXPECT_TRUE(negative);
    Planes3<short> flat = constPlanes3<short>(w, h, 9000, 9000, 9000);
    prepareFrames_16s_P3(&flat, 0, low, 1.0f);
    EXPECT_TRUE(allEqual(flat, 0, w, h, 0));
}

// ---- clampToNeighbours ------------------------------------------------------------------

TEST(ClampToNeighbours, MovesWholeColoursToTheNearerBound) {
    struct Case {
        bool vertical;
        int lumaU, lumaV, dst, expect;  // expect: 0 unchanged, 1 takes u, 2 takes v
    };
    const Case cases[] = {
        {true, 100, 50, 120, 1}, {true, 100, 50, 70, 0}, {true, 100, 50, 40, 2},  {true, 100, 50, 100, 0},
        {false, 30, 60, 10, 1},  {false, 30, 60, 61, 2}, {false, 80, 80, 79, 1}, {false, 80, 80, 81, 2},
        {true, 80, 80, 90, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.vertical << " " << c.lumaU << "/" << c.lumaV << " dst " << c.dst);
        P3 src = constPlanes3<U8>(4, 4, 0, 0, 0), dst = constPlanes3<U8>(4, 4, 0, 7, 8);
        const int ux = 1, uy = 1, vx = c.vertical ? 1 : 2, vy = c.vertical ? 2 : 1;
        src.row(0, uy)[ux] = static_cast<U8>(c.lumaU);
        src.row(1, uy)[ux] = 11;
        src.row(2, uy)[ux] = 12;
        src.row(0, vy)[vx] = static_cast<U8>(c.lumaV);
        src.row(1, vy)[vx] = 21;
        src.row(2, vy)[vx] = 22;
        dst.row(0, 1)[1] = static_cast<U8>(c.dst);
        if (c.vertical)
            clampToNeighboursV_8u_P3(src, dst, 1, 1, 1, 1);
        else
            clampToNeighboursH_8u_P3(src, dst, 1, 1, 1, 1);
        const int want[3][3] = {{c.dst, 7, 8}, {c.lumaU, 11, 12}, {c.lumaV, 21, 22}};
        for (int k = 0; k < 3; ++k) EXPECT_EQ(dst.row(k, 1)[1], want[c.expect][k]) << k;
        EXPECT_EQ(dst.row(0, 2)[1], 0);  // outside the region
    }
}

}  // namespace
