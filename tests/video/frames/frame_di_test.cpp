// The deinterlaced frame's computation on a hand-built window of five plane
// frames: field choice, chroma rows, progress and stop, missing frames, and
// independence of the thread count.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "image/plane_routines.h"
#include "support/thread_count.h"
#include "video/frames/depend_times.h"
#include "video/frames/frame_di.h"
#include "video/frames/frame_list.h"

namespace {

TEST(FrameDI, FieldTurnCountsTheQuarterPointsAsFirstField) {
    DependTimesDI depend(8);
    constexpr FieldTurn kFirst = FieldTurn::first, kSecond = FieldTurn::second;
    struct Case {
        int time;
        FieldTurn turn;
    } cases[] = {{2, kFirst}, {3, kSecond}, {6, kFirst}, {-1, kFirst}, {0, kFirst}, {5, kSecond}, {13, kSecond}};
    for (const Case& c : cases) {
        ASSERT_EQ(depend.computeTimes(c.time), 0);
        EXPECT_EQ(deinterlaceFieldTurn(c.time, depend), c.turn) << "time " << c.time;
    }
}

// The interface's flag names the stream's first field; a request's turn picks
// the kept field from it.
TEST(FrameDI, SettingsCarryTheStreamsFieldOrder) {
    const SettingsDI oddFirst = settingsOf(ParamsDI{1, 3, 2.5f, 0.25f, 0.4f});
    EXPECT_EQ(oddFirst.order.at(FieldTurn::first), Field::odd);
    EXPECT_EQ(oddFirst.order.at(FieldTurn::second), Field::even);
    EXPECT_EQ(oddFirst.core.candidates, 3);
    EXPECT_EQ(oddFirst.core.noiseLevel, 2.5f);
    EXPECT_EQ(oddFirst.core.baseWeight, 0.25f);
    EXPECT_EQ(oddFirst.core.temporalBias, 0.4f);
    EXPECT_EQ(oddFirst.core.showConfidence, 0);
    const SettingsDI evenFirst = settingsOf(ParamsDI{0, 2, 4.0f, 0.03f, 0.65f});
    EXPECT_EQ(evenFirst.order.at(FieldTurn::first), Field::even);
    EXPECT_EQ(evenFirst.order.at(FieldTurn::second), Field::odd);
    // Any non-zero flag means the odd field first.
    EXPECT_EQ(settingsOf(ParamsDI{-5, 2, 4.0f, 0.03f, 0.65f}).order.first, Field::odd);
}

struct Progress {
    int calls = 0;
    int answer = 0;
};

int answeringProgress(void* user) {
    auto* p = static_cast<Progress*>(user);
    ++p->calls;
    return p->answer;
}

unsigned char& at(Plane<unsigned char>& p, int x, int y) {
    return *plane_detail::offsetBytes(p.data, static_cast<std::ptrdiff_t>(y) * p.step + x);
}

// Five 8-bit frames of W x H, period 8 around frame time 16; samples encode the
// frame and the row so tests can see where rows come from.
struct WindowDI {
    SettingsDI params = settingsOf(ParamsDI{1, 2, 4.0f, 0.03f, 0.65f});
    DependTimesDI depend{8};
    FrameList list;
    Progress progress;
    CFrameDIP<unsigned char> frame;
    int W, H;

    WindowDI(int w, int h, int time = 16) : frame(0, &list, &depend, &params, answeringProgress, &progress), W(w), H(h) {
        for (int j = 0; j < 5; ++j) {
            auto f = std::make_unique<CFrameP<unsigned char>>();
            f->allocatePlanes(W, H);
            f->time = j * 8;
            for (int k = 0; k < 3; ++k)
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W; ++x)
                        at(*f->plane(k), x, y) = (unsigned char)(k == 0 ? 40 + (x * 5 + y * 11 + j * 7) % 150 : y * y + j);
            list.add(std::move(f));
        }
        frame.allocatePlanes(W, H);
        depend.computeTimes(time);
        frame.time = time;
    }
    CFrameP<unsigned char>& input(int j) { return *static_cast<CFrameP<unsigned char>*>(list[j]); }
    std::vector<unsigned char> bytes(int k) {
        std::vector<unsigned char> v;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) v.push_back(at(*frame.plane(k), x, y));
        return v;
    }
};

TEST(FrameDI, ChromaRowsOfTheOtherFieldAreRebuilt) {
    // oddFieldFirst 1: time 20 (second field) shows the even field, rows 1, 3, 5
    // are the means of their neighbours; with H = 10 rows 7 and 9 stay.
    WindowDI even(12, 10, 20);
    ASSERT_EQ(even.frame.computeFrame(), 0);
    // Chroma row y of every frame holds y * y + frame index: a rebuilt row is
    // the mean of its neighbours, y * y + 1 + 2 in the centre frame.
    for (int y = 0; y < 10; ++y) {
        const bool rebuilt = y % 2 == 1 && y <= 5;
        EXPECT_EQ(at(*even.frame.plane(1), 3, y), y * y + 2 + (rebuilt ? 1 : 0)) << "row " << y;
    }
    // Time 16 (first field) shows the odd field: rows 2, 4, 6 rebuilt.
    WindowDI odd(12, 10, 16);
    ASSERT_EQ(odd.frame.computeFrame(), 0);
    for (int y = 0; y < 10; ++y) {
        const bool rebuilt = y % 2 == 0 && y >= 2 && y <= 6;
        EXPECT_EQ(at(*odd.frame.plane(2), 0, y), y * y + 2 + (rebuilt ? 1 : 0)) << "row " << y;
    }
    // Rows of the shown field are the centre frame's luma rows.
    for (int y = 1; y < 9; y += 2)
        for (int x = 0; x < 12; ++x) ASSERT_EQ(at(*odd.frame.plane(0), x, y), at(*odd.input(2).plane(0), x, y));
}

TEST(FrameDI, StopAtTheFirstAskKeepsBorderAndRebuildsChroma) {
    WindowDI w(64, 48, 20);
    w.progress.answer = 7;
    fillPlane((unsigned char)0, *w.frame.plane(0));
    EXPECT_EQ(w.frame.computeFrame(), 7);
    EXPECT_EQ(w.progress.calls, 1);
    Plane<unsigned char>& luma = *w.frame.plane(0);
    EXPECT_EQ(at(luma, 0, 20), at(*w.input(2).plane(0), 0, 20));  // copied border
    EXPECT_EQ(at(luma, 30, 1), at(*w.input(2).plane(0), 30, 1));
    EXPECT_EQ(at(luma, 30, 20), 0);                                // no tile ran
    EXPECT_EQ(at(*w.frame.plane(1), 5, 1), 1 + 1 + 2);              // chroma rebuilt

    WindowDI all(64, 48);
    EXPECT_EQ(all.frame.computeFrame(), 0);
    EXPECT_EQ(all.progress.calls, 4);  // 2 x 2 tiles
}

// A frame one or two samples wide or high is all border: the copied border
// stays inside it (it used to reach row and column -1) and, with no tile run,
// is the whole centre luma.
TEST(FrameDI, FramesWithinTheBorderWidthAreAllBorder) {
    struct Size {
        int w, h;
    } sizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 3}};
    for (const Size s : sizes) {
        SCOPED_TRACE(testing::Message() << s.w << " x " << s.h);
        WindowDI stopped(s.w, s.h, 20);
        stopped.progress.answer = 7;
        fillPlane((unsigned char)0, *stopped.frame.plane(0));
        EXPECT_EQ(stopped.frame.computeFrame(), 7);
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x)
                EXPECT_EQ(at(*stopped.frame.plane(0), x, y), at(*stopped.input(2).plane(0), x, y)) << x << "," << y;
        WindowDI run(s.w, s.h, 16);
        EXPECT_EQ(run.frame.computeFrame(), 0);
    }
}

TEST(FrameDI, WindowGatesAndMissingFrames) {
    WindowDI w(16, 12);
    w.depend.count = 4;
    EXPECT_EQ(w.frame.computeFrame(), KELVO_VIDEO_BAD_WINDOW_DI);

    WindowDI missing(16, 12);
    missing.input(2).time = -1;
    std::vector<unsigned char> luma = missing.bytes(0);
    EXPECT_EQ(missing.frame.computeFrame(), 0);
    EXPECT_EQ(missing.frame.time, kNothingCached);
    EXPECT_EQ(missing.bytes(0), luma);
    EXPECT_EQ(missing.progress.calls, 0);

    // Another frame missing works as temporal bias 0.
    WindowDI edge(40, 32);
    edge.input(4).time = -1;
    ASSERT_EQ(edge.frame.computeFrame(), 0);
    WindowDI spatial(40, 32);
    spatial.params.core.temporalBias = 0.0f;
    ASSERT_EQ(spatial.frame.computeFrame(), 0);
    EXPECT_EQ(edge.bytes(0), spatial.bytes(0));
}

TEST(FrameDI, SameBytesOnAnyThreadCount) {
    std::vector<unsigned char> first;
    for (int threads : {1, 2, 8}) {
        kelvo_test::ThreadCount scope(threads);
        WindowDI w(300, 270, 20);
        ASSERT_EQ(w.frame.computeFrame(), 0);
        EXPECT_EQ(w.progress.calls, 4);
        std::vector<unsigned char> all = w.bytes(0);
        if (first.empty()) first = all;
        else EXPECT_EQ(all, first) << threads << " threads";
    }
    // Chroma planes whose rebuilt rows are split over the team.
    std::vector<unsigned char> chroma;
    for (int threads : {1, 8}) {
        kelvo_test::ThreadCount scope(threads);
        WindowDI w(1040, 520, 16);
        ASSERT_EQ(w.frame.computeFrame(), 0);
        std::vector<unsigned char> all = w.bytes(1), cr = w.bytes(2);
        // Time 16 shows the odd field: rows 2, 4, ..., H - 4 are the rounded means
        // of the centre frame's rows around them, every other row its own.
        for (int y = 0; y < w.H; ++y) {
            const auto kept = [](int r) { return static_cast<unsigned char>(r * r + 2); };
            const bool rebuilt = y % 2 == 0 && y >= 2 && y <= w.H - 4;
            const int expected = rebuilt ? (kept(y - 1) + kept(y + 1) + 1) / 2 : kept(y);
            ASSERT_EQ(cr[static_cast<std::size_t>(y) * w.W + 517], expected) << threads << " threads, row " << y;
        }
        all.insert(all.end(), cr.begin(), cr.end());
        if (chroma.empty()) chroma = all;
        else EXPECT_EQ(all, chroma) << threads << " threads";
    }
}

}  // namespace
