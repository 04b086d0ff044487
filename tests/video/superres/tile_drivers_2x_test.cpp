#include "video/superres/tile_drivers_2x.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "image/team_loop.h"
#include "super_res_test_util.h"
#include "support/thread_count.h"
#include "video/superres/super_res_2x.h"
#include "video/superres/tile_converters.h"

namespace {

using namespace kelvo_test;

constexpr int kUntouched = 3;  // the output's samples before a call

template <typename T>
struct Driver;

template <>
struct Driver<unsigned char> {
    static constexpr auto tile = superRes2XTile_8u;
};

template <>
struct Driver<short> {
    static constexpr auto tile = superRes2XTile_16s;
};

// The per-request vectors as the 2x frame computation builds them.
template <typename T>
struct Request {
    float noise[4];
    float preSharpen = 1.1f;
    float baseWeights[4] = {1.0f / 255, 1.0f / 255, 1.0f / 255, 1.0f / 255};
    int slots[2] = {3, 3};
    float temporal[4] = {0.65f, 0.65f, 0.65f, 0.65f};

    Request() {
        noise[0] = 0.0f;
        for (int p = 1; p < 4; ++p) noise[p] = 4.0f * fullScale<T>();
    }
    Request& temporalAll(float b) {
        std::fill(std::begin(temporal), std::end(temporal), b);
        return *this;
    }
};

template <typename T>
struct Input {
    std::vector<Plane<T>> frames;
    const Plane<T>* pointers[7];

    explicit Input(const DenseWindow<T>& w) : frames(planesOf(w)) {
        for (int i = 0; i < 7; ++i) pointers[i] = &frames[static_cast<std::size_t>(i)];
    }
};

template <typename T>
int runTile(const Input<T>& in, int count, int x, int y, int w, int h, Plane<T>& out, const Request<T>& r) {
    return Driver<T>::tile(in.pointers, count, x, y, w, h, &out, r.noise, r.preSharpen, r.baseWeights, r.slots,
                           r.temporal);
}

template <typename T>
Plane<T> freshOutput(int W, int H) {
    return planeOf(constant<T>(2 * W, 2 * H, kUntouched));
}

template <typename T>
DenseWindow<T> movingWindow(int W, int H, unsigned seed) {
    // A texture moving (1, 1) input samples a frame.
    const DenseImage<double> scene = texture(W + 12, H + 12, seed);
    DenseWindow<T> win;
    for (int t = 0; t < 7; ++t) {
        DenseImage<double> f(W, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) f.at(x, y) = scene.at(x + t, y + t);
        win.push_back(quantised<T>(f));
    }
    return win;
}

// The tiles of the 2x frame computation: a grid of at least 4 x 4 tiles of even size.
struct Grid {
    int cols, rows, tileW, tileH;
};
Grid gridFor(int W, int H) {
    Grid g{std::max(4, W / 128), std::max(4, H / 128), 0, 0};
    g.tileW = std::min(W, W / g.cols + 2);
    g.tileH = std::min(H, H / g.rows + 2);
    g.tileW += g.tileW & 1;
    g.tileH += g.tileH & 1;
    return g;
}

template <typename T>
class SuperRes2XTile : public testing::Test {};
using SampleTypes = testing::Types<unsigned char, short>;
TYPED_TEST_SUITE(SuperRes2XTile, SampleTypes);

TYPED_TEST(SuperRes2XTile, RefusesWindowsOtherThanSeven) {
    using T = TypeParam;
    const Input<T> in(movingWindow<T>(20, 16, 1));
    for (const int count : {0, 5, 6, 8}) {
        Plane<T> out = freshOutput<T>(20, 16);
        EXPECT_EQ(runTile(in, count, 0, 0, 20, 16, out, Request<T>()), 0) << count;
        EXPECT_EQ(denseOf(out), constant<T>(40, 32, kUntouched));
    }
}

// The driver is the core on work tiles cut with 38 samples of margin, each sample
// the input sample nearest to its position, (w + 76) x (h + 76 rounded up to even),
// the tile clipped to the input and its phases written at twice its coordinates.
TYPED_TEST(SuperRes2XTile, RunsTheCoreOnNearestSampleWorkTiles) {
    using T = TypeParam;
    struct Case {
        int W, H, x, y, w, h;
    };
    const Case cases[] = {
        {40, 36, 0, 0, 16, 14},    // top-left: margins replicated from the first row and column
        {40, 36, 30, 20, 16, 16},  // clipped to 10 x 16
        {40, 31, 8, 16, 12, 20},   // clipped to a height of 15: work tiles 91 rounded up to 92 rows
        {7, 5, 0, 0, 7, 5},        // the whole of a small input
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tile " << c.x << "," << c.y << " " << c.w << "x" << c.h << " of " << c.W
                                        << "x" << c.H);
        const DenseWindow<T> win = movingWindow<T>(c.W, c.H, 7);
        const Input<T> in(win);
        const Request<T> req;
        Plane<T> out = freshOutput<T>(c.W, c.H);
        ASSERT_EQ(runTile(in, 7, c.x, c.y, c.w, c.h, out, req), 1);

        const int w = std::min(c.w, c.W - c.x), h = std::min(c.h, c.H - c.y);
        const int fw = w + 76, fh = (h + 77) / 2 * 2;
        std::vector<Plane<T>> tiles;
        for (const DenseImage<T>& f : win) {
            DenseImage<T> t(fw, fh);
            for (int j = 0; j < fh; ++j)
                for (int i = 0; i < fw; ++i)
                    t.at(i, j) = f.at(std::clamp(c.x - 38 + i, 0, c.W - 1), std::clamp(c.y - 38 + j, 0, c.H - 1));
            tiles.push_back(planeOf(t));
        }
        Plane<T> ph[4] = {{fw, fh}, {fw, fh}, {fw, fh}, {fw, fh}};
        superRes2X(SuperRes2XWindow<Plane<T>>{tiles.data(), 3, {&ph[0], &ph[1], &ph[2], &ph[3]}},
                   SuperRes2XSettings{req.noise, req.preSharpen, req.baseWeights, req.slots, req.temporal});
        Plane<T> expected = freshOutput<T>(c.W, c.H);
        putPhaseTile(ph[0], ph[1], ph[2], ph[3], 38, 38, expected, c.x, c.y, w, h);
        EXPECT_EQ(denseOf(out), denseOf(expected));
    }
}

// Tiles of the frame computation's grid on the thread team write the same output
// as one after another on one thread, bit for bit (1, 2 and 8 threads on the small
// inputs, 8 on the large one; also with the kit free to split its own work), on
// inputs of 1 x 1, 7 x 5 and 130 x 97 samples; a constant input gives the constant
// wherever the tiles write, which is everywhere but the even-sized output's last
// column and last row.
TYPED_TEST(SuperRes2XTile, GridOfTilesIsThreadIndependentAndCoversTheOutput) {
    using T = TypeParam;
    for (const auto& [W, H] : {std::pair{1, 1}, std::pair{7, 5}, std::pair{130, 97}}) {
        SCOPED_TRACE(testing::Message() << W << "x" << H);
        const Grid g = gridFor(W, H);
        // Tiles on the team, or one after another on the calling thread (where the
        // kit may split its own work across the team).
        auto runGrid = [&](const Input<T>& in, const Request<T>& req, int threads, bool onTeam) {
            Plane<T> out = freshOutput<T>(W, H);
            ThreadCount team(threads);
            auto tile = [&](int i) {
                const int x = (i % g.cols) * g.tileW, y = (i / g.cols) * g.tileH;
                if (x < W && y < H) runTile(in, 7, x, y, g.tileW, g.tileH, out, req);
            };
            if (onTeam)
                runTasksOnTeam(g.cols * g.rows, tile);
            else
                for (int i = 0; i < g.cols * g.rows; ++i) tile(i);
            return denseOf(out);
        };
        const bool small = W * H < 100;
        // On the large input only the diagonal phase is refined, to keep the test quick.
        Request<T> req;
        if (!small) req.noise[1] = req.noise[2] = 0.0f;
        const Input<T> moving(movingWindow<T>(W, H, 11));
        const DenseImage<T> serial = runGrid(moving, req, 1, false);
        EXPECT_EQ(runGrid(moving, req, 8, true), serial);
        if (small) {
            EXPECT_EQ(runGrid(moving, req, 2, true), serial);
            EXPECT_EQ(runGrid(moving, req, 8, false), serial);
        }

        const int c = 77 * fullScale<T>();
        const Input<T> flat(DenseWindow<T>(7, constant<T>(W, H, c)));
        Request<T> fast;  // the core's fast path is enough for the coverage
        std::fill(std::begin(fast.noise), std::end(fast.noise), 0.0f);
        const DenseImage<T> out = runGrid(flat, fast, 8, true);
        for (int y = 0; y < 2 * H; ++y)
            for (int x = 0; x < 2 * W; ++x)
                ASSERT_EQ(out.at(x, y), x == 2 * W - 1 || y == 2 * H - 1 ? kUntouched : c) << x << "," << y;
    }
}

// A window frame without planes is replaced by the centre frame; without a centre
// frame or an output nothing is done.
TYPED_TEST(SuperRes2XTile, MissingFrames) {
    using T = TypeParam;
    const DenseWindow<T> win = movingWindow<T>(24, 20, 13);
    Input<T> in(win);
    Request<T> req;
    req.temporalAll(0.0f);
    Plane<T> ref = freshOutput<T>(24, 20);
    DenseWindow<T> centred = win;
    centred[0] = win[3];
    ASSERT_EQ(runTile(Input<T>(centred), 7, 0, 0, 24, 20, ref, req), 1);
    Plane<T> out = freshOutput<T>(24, 20);
    in.pointers[0] = nullptr;
    EXPECT_EQ(runTile(in, 7, 0, 0, 24, 20, out, req), 1);
    EXPECT_EQ(denseOf(out), denseOf(ref));

    Plane<T> untouched = freshOutput<T>(24, 20);
    in.pointers[3] = nullptr;
    EXPECT_EQ(runTile(in, 7, 0, 0, 24, 20, untouched, req), 0);
    EXPECT_EQ(denseOf(untouched), constant<T>(48, 40, kUntouched));
    in.pointers[3] = &in.frames[3];
    EXPECT_EQ(Driver<T>::tile(in.pointers, 7, 0, 0, 24, 20, nullptr, req.noise, req.preSharpen, req.baseWeights,
                              req.slots, req.temporal),
              0);
}

}  // namespace
