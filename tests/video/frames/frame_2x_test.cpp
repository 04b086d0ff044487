// The 2x output frame's computation on a hand-built window of seven plane
// frames: tile grid, progress and stop, missing frames, chroma modes and their
// rounding, and independence of the thread count.
#include <gtest/gtest.h>

#include <omp.h>

#include <memory>
#include <vector>

#include "support/thread_count.h"
#include "video/frames/depend_times.h"
#include "video/frames/frame_2x.h"
#include "video/frames/frame_list.h"
#include "video/frames/tile_grid.h"
#include "image/plane_routines.h"

namespace {

TEST(TileGrid, SizesOfTheTwoFrameKinds) {
    struct Case {
        bool twoX;
        int W, H, cols, rows, tileW, tileH;
    } cases[] = {
        {true, 720, 576, 5, 4, 146, 146},  {true, 100, 100, 4, 4, 28, 28}, {true, 6, 6, 4, 4, 4, 4},
        {false, 720, 576, 5, 4, 146, 148}, {false, 100, 100, 2, 2, 52, 52},
    };
    for (const Case& c : cases) {
        TileGrid g = c.twoX ? TileGrid::for2X(c.W, c.H) : TileGrid::forDeinterlace(c.W, c.H);
        EXPECT_EQ(g.cols, c.cols);
        EXPECT_EQ(g.rows, c.rows);
        EXPECT_EQ(g.tileW, c.tileW);
        EXPECT_EQ(g.tileH, c.tileH);
    }
    TileGrid g = TileGrid::for2X(100, 100);
    EXPECT_EQ(g.x(3), 84);
    EXPECT_EQ(g.y(5), 28);
}

struct Progress {
    int calls = 0;
    int stopAt = 0;  // answer 5 on this call (1-based), 0 never
};

int countingProgress(void* user) {
    auto* p = static_cast<Progress*>(user);
    ++p->calls;
    return p->calls == p->stopAt ? 5 : 0;
}

// Seven 8-bit input frames of W x H, one period (10) apart around time 30, and
// the 2x frame on them.
struct Window2X {
    Params2X params{4.0f, 0.0f, 0.65f, 1.1f, 1.1f, 3, 1, 0, 0};
    DependTimes2X depend{10};
    FrameList list;
    Progress progress;
    CFrame2XP<unsigned char> frame;
    int W, H;

    Window2X(int w, int h) : frame(0, &list, &depend, &params, countingProgress, &progress), W(w), H(h) {
        for (int j = 0; j < 7; ++j) {
            auto f = std::make_unique<CFrameP<unsigned char>>();
            f->allocatePlanes(W, H);
            f->time = j * 10;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) at(*f->plane(0), x, y) = (unsigned char)(60 + (x * 13 + y * 7 + j * 3) % 120);
            list.add(std::move(f));
        }
        frame.allocatePlanes(2 * W, 2 * H);
        frame.time = 30;
    }
    CFrameP<unsigned char>& input(int j) { return *static_cast<CFrameP<unsigned char>*>(list[j]); }
    static unsigned char& at(Plane<unsigned char>& p, int x, int y) {
        return *plane_detail::offsetBytes(p.data, static_cast<std::ptrdiff_t>(y) * p.step + x);
    }
    std::vector<unsigned char> bytes(int k) {
        Plane<unsigned char>& p = *frame.plane(k);
        std::vector<unsigned char> v;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) v.push_back(at(p, x, y));
        return v;
    }
};

TEST(Frame2X, ProgressIsAskedOncePerTileAndAStopEndsTheFrame) {
    Window2X w(64, 48);
    ASSERT_EQ(w.frame.computeFrame(), 0);
    EXPECT_EQ(w.progress.calls, 16);  // 4 x 4 tiles

    Window2X tiny(6, 6);  // only 4 of the 16 tiles do work, all 16 are asked
    ASSERT_EQ(tiny.frame.computeFrame(), 0);
    EXPECT_EQ(tiny.progress.calls, 16);

    Window2X stopped(64, 48);
    stopped.progress.stopAt = 3;
    std::vector<unsigned char> chroma = stopped.bytes(1);
    EXPECT_EQ(stopped.frame.computeFrame(), 5);
    EXPECT_EQ(stopped.progress.calls, 3);
    EXPECT_EQ(stopped.bytes(1), chroma);
}

TEST(Frame2X, WindowGatesAndMissingFrames) {
    Window2X w(32, 24);
    w.depend.count = 6;
    EXPECT_EQ(w.frame.computeFrame(), KELVO_VIDEO_BAD_WINDOW_2X);
    EXPECT_EQ(w.progress.calls, 0);

    // Missing centre: nothing is touched and the frame stays uncached.
    Window2X missing(32, 24);
    missing.input(3).time = -5;
    std::vector<unsigned char> luma = missing.bytes(0);
    EXPECT_EQ(missing.frame.computeFrame(), 0);
    EXPECT_EQ(missing.frame.time, kNothingCached);
    EXPECT_EQ(missing.bytes(0), luma);
    EXPECT_EQ(missing.progress.calls, 0);

    // Another frame missing: computed from the centre alone, the same as with the
    // temporal candidates switched off.
    Window2X edge(32, 24);
    edge.input(0).time = -1;
    ASSERT_EQ(edge.frame.computeFrame(), 0);
    Window2X spatial(32, 24);
    spatial.params.temporalBias = 0.0f;
    ASSERT_EQ(spatial.frame.computeFrame(), 0);
    EXPECT_EQ(edge.bytes(0), spatial.bytes(0));
}

TEST(Frame2X, ChromaModesAndRounding) {
    // Mode 0 doubles the centre chroma by rounded means: 10 and 13 give 12 between
    // them, 10 and 11 give 10 (ties to even).
    for (int right : {13, 11}) {
        Window2X w(8, 6);
        w.params.chromaMode = 0;
        for (int k = 1; k <= 2; ++k) {
            Window2X::at(*w.input(3).plane(k), 0, 0) = 10;
            Window2X::at(*w.input(3).plane(k), 1, 0) = (unsigned char)right;
        }
        ASSERT_EQ(w.frame.computeFrame(), 0);
        EXPECT_EQ(Window2X::at(*w.frame.plane(1), 0, 0), 10);
        EXPECT_EQ(Window2X::at(*w.frame.plane(1), 1, 0), right == 13 ? 12 : 10);
        EXPECT_EQ(Window2X::at(*w.frame.plane(2), 2, 0), right);
    }
    // Median modes over a constant colour give that colour everywhere.
    for (int mode : {1, 2}) {
        Window2X w(9, 7);
        w.params.chromaMode = mode;
        for (int j = 0; j < 7; ++j) fillPlane((unsigned char)77, *w.input(j).plane(1));
        ASSERT_EQ(w.frame.computeFrame(), 0);
        for (unsigned char v : w.bytes(1)) ASSERT_EQ(v, 77);
    }
    // The median of three picks the middle frame value per sample.
    Window2X med(8, 6);
    med.params.chromaMode = 1;
    const unsigned char values[7] = {1, 2, 90, 30, 60, 200, 201};
    for (int j = 0; j < 7; ++j) fillPlane(values[j], *med.input(j).plane(2));
    ASSERT_EQ(med.frame.computeFrame(), 0);
    EXPECT_EQ(Window2X::at(*med.frame.plane(2), 5, 5), 60);

    // An unknown mode: luma done, chroma untouched, KELVO_VIDEO_BAD_CHROMA_MODE.
    Window2X bad(16, 12);
    bad.params.chromaMode = 3;
    std::vector<unsigned char> luma = bad.bytes(0), chroma = bad.bytes(2);
    EXPECT_EQ(bad.frame.computeFrame(), KELVO_VIDEO_BAD_CHROMA_MODE);
    EXPECT_NE(bad.bytes(0), luma);
    EXPECT_EQ(bad.bytes(2), chroma);
}

TEST(Frame2X, SameBytesOnAnyThreadCount) {
    // The larger size interleaves its chroma phases in bands on the team.
    for (const int size : {50, 256}) {
        std::vector<unsigned char> first;
        for (int threads : {1, 2, 8}) {
            kelvo_test::ThreadCount scope(threads);
            Window2X w(size + 20, size);
            ASSERT_EQ(w.frame.computeFrame(), 0);
            std::vector<unsigned char> all = w.bytes(0);
            for (int k = 1; k <= 2; ++k) {
                std::vector<unsigned char> c = w.bytes(k);
                all.insert(all.end(), c.begin(), c.end());
            }
            if (first.empty()) first = all;
            else EXPECT_EQ(all, first) << size << ", " << threads << " threads";
        }
    }
}

}  // namespace
