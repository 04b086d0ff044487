// RezDI and RezDI2X seen from a host through libkelvo_video.so, on 64 x 48
// input (4 tiles per deinterlaced frame, 16 per 2x frame): which frames each
// request pulls, in which order, and how often it asks the progress callback;
// statuses with the host's buffer left alone; frames missing everywhere; grey
// delivered into buffers of the frame's size and of another.
#include <vector>

#include "api/video_host.h"

namespace {

using namespace kelvo_test;

constexpr int kW = 64, kH = 48;

int grey(int, int, int, int) { return 128; }

class DeinterlaceHost : public kelvo_test::VideoHostTest {
protected:
    ObjHandle* make(InitFn init, SourceLog& log, int sampleType, int period) {
        log.sixteen = sampleType == 2;
        log.kind = sampleType;
        if (!log.picture) log.picture = grey;
        ObjHandle* h = init(frameSource, tileProgress, &log, period, 0, kW, kH, sampleType);
        EXPECT_NE(h, nullptr);
        return h;
    }
    // The source times that one request asked for, and its progress asks.
    std::vector<int> timesOf(ProcFn proc, ObjHandle* h, SourceLog& log, int time, HostFrame& frame, int* asks) {
        const std::size_t before = log.calls.size();
        Calls calls;
        EXPECT_EQ(request(proc, h, log, time, frame, &calls), 0) << "request at " << time;
        *asks = calls.progress;
        const std::vector<int> all = log.times();
        return std::vector<int>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    }
};

// One pipeline kind with the size of its output frame.
struct Pipeline {
    const char* name;
    InitFn DeinterlaceHost::*init;
    ProcFn DeinterlaceHost::*proc;
    int outScale;
};
const Pipeline kRezDI{"RezDI", &DeinterlaceHost::rezDIInit, &DeinterlaceHost::rezDIProc, 1};
const Pipeline kRezDI2X{"RezDI2X", &DeinterlaceHost::rezDI2XInit, &DeinterlaceHost::rezDI2XProc, 2};

TEST_F(DeinterlaceHost, RezDICallsOfRequestsAndSettings) {
    for (const int sampleType : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "sample type " << sampleType);
        SourceLog log;
        ObjHandle* h = make(rezDIInit, log, sampleType, 8);
        HostFrame frame(sampleType == 2, kW, kH);
        // Both fields of frame 16 share one window; 24 moves it by a frame, and the
        // spare source frames keep 0 for the way back.
        struct Step {
            int time;
            Calls calls;
        };
        const Step steps[] = {{16, {5, 4}}, {20, {0, 4}}, {24, {1, 4}}, {16, {0, 4}}};
        for (const Step& s : steps) {
            Calls calls;
            EXPECT_EQ(request(rezDIProc, h, log, s.time, frame, &calls), 0);
            EXPECT_EQ(calls, s.calls) << "request at " << s.time;
        }
        Calls calls;
        EXPECT_EQ(rezDIDefaults(h), 0);  // the same settings keep the frame
        EXPECT_EQ(request(rezDIProc, h, log, 16, frame, &calls), 0);
        EXPECT_EQ(calls, (Calls{0, 0}));
        EXPECT_EQ(rezDIParam(h, 0, 2, 4.0f, 0.03f, 0.65f, 0), 0);  // the other field first
        EXPECT_EQ(request(rezDIProc, h, log, 16, frame, &calls), 0);
        EXPECT_EQ(calls, (Calls{0, 4}));
        EXPECT_EQ(objFree(h), 1);
    }
}

TEST_F(DeinterlaceHost, RezDI2XPullsTheFramesOfItsSevenFieldsInOrder) {
    for (const int sampleType : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "sample type " << sampleType);
        HostFrame frame(sampleType == 2, 2 * kW, 2 * kH);
        int asks = 0;
        {
            SCOPED_TRACE("period 40");
            SourceLog log;
            ObjHandle* h = make(rezDI2XInit, log, sampleType, 40);
            // Fields 340 .. 460 (field period 20) need the frames 240 .. 520; each
            // field asks 4 times, the 2x frame 16 times.
            EXPECT_EQ(timesOf(rezDI2XProc, h, log, 400, frame, &asks),
                      (std::vector<int>{240, 280, 320, 360, 400, 440, 480, 520}));
            EXPECT_EQ(asks, 7 * 4 + 16);
            // One field on: one new field (480) with one new frame.
            EXPECT_EQ(timesOf(rezDI2XProc, h, log, 420, frame, &asks), std::vector<int>{560});
            EXPECT_EQ(asks, 4 + 16);
            EXPECT_EQ(timesOf(rezDI2XProc, h, log, 420, frame, &asks), std::vector<int>{});
            EXPECT_EQ(asks, 0);
            EXPECT_EQ(objFree(h), 1);
        }
        {
            SCOPED_TRACE("period 41 set later: field period 20");
            SourceLog log;
            ObjHandle* h = make(rezDI2XInit, log, sampleType, 40);
            EXPECT_EQ(rezDI2XDefaults(h, 41), 0);
            EXPECT_EQ(timesOf(rezDI2XProc, h, log, 400, frame, &asks),
                      (std::vector<int>{246, 287, 328, 369, 410, 451, 492, 533}));
            EXPECT_EQ(asks, 7 * 4 + 16);
            EXPECT_EQ(objFree(h), 1);
        }
    }
}

TEST_F(DeinterlaceHost, StatusesAndMissingFrames) {
    struct Case {
        const char* name;
        int answer, progressAnswer;
        int status;
        Calls rezDI, rezDI2X;
    };
    const Case cases[] = {
        {"source error", KELVO_SOURCE_ERROR, 0, KELVO_VIDEO_SOURCE_ERROR, {1, 0}, {1, 0}},
        {"other answer", 42, 0, KELVO_VIDEO_SOURCE_FAILED, {1, 0}, {1, 0}},
        // Every field finds its centre missing: nothing computed, nothing cached,
        // each of the seven fields asks for its five frames.
        {"no frames", KELVO_SOURCE_NO_FRAME, 0, KELVO_VIDEO_OK, {5, 0}, {35, 0}},
        // The first ask stops the first field's tiles.
        {"progress 7 at once", 0, 7, 7, {5, 1}, {5, 1}},
    };
    for (const Pipeline& p : {kRezDI, kRezDI2X}) {
        for (const int sampleType : {1, 2}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << p.name << ", " << c.name << ", sample type " << sampleType);
                SourceLog log;
                log.answer = c.answer;
                log.stopAt = c.progressAnswer != 0 ? 1 : 0;
                log.progressAnswer = c.progressAnswer;
                ObjHandle* h = make(this->*p.init, log, sampleType, 40);
                HostFrame frame(sampleType == 2, p.outScale * kW, p.outScale * kH);
                const HostFrame before = frame;
                Calls calls;
                EXPECT_EQ(request(this->*p.proc, h, log, 400, frame, &calls), c.status);
                EXPECT_EQ(calls, p.outScale == 1 ? c.rezDI : c.rezDI2X);
                if (c.status != 0) {
                    EXPECT_TRUE(frame == before);
                } else {
                    // The black the pipeline starts with.
                    for (int y = 0; y < frame.height; ++y)
                        for (int x = 0; x < frame.width; ++x)
                            for (int k = 1; k <= 3; ++k) ASSERT_EQ(frame.at(x, y, k), 0u) << x << "," << y;
                    EXPECT_TRUE(frame.untouchedOutsideColour());
                }
                EXPECT_EQ(objFree(h), 1);
            }
        }
    }
}

TEST_F(DeinterlaceHost, GreyIntoBuffersOfTheFrameSizeAndAnother) {
    for (const Pipeline& p : {kRezDI, kRezDI2X}) {
        for (const int sampleType : {1, 2}) {
            const bool sixteen = sampleType == 2;
            for (const int w : {p.outScale * kW, 100}) {
                const int h = w == 100 ? 100 : p.outScale * kH;
                SCOPED_TRACE(testing::Message() << p.name << " into " << w << " x " << h << ", sample type "
                                                << sampleType);
                SourceLog log;
                ObjHandle* pipe = make(this->*p.init, log, sampleType, 40);
                HostFrame frame(sixteen, w, h);
                ASSERT_EQ(request(this->*p.proc, pipe, log, 400, frame), 0);
                const unsigned lo = sixteen ? 16384 - 8 : 127, hi = sixteen ? 16384 + 8 : 129;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        for (int c = 1; c <= 3; ++c) {
                            const unsigned v = frame.at(x, y, c);
                            ASSERT_TRUE(v >= lo && v <= hi) << v << " at " << x << "," << y << "," << c;
                        }
                EXPECT_TRUE(frame.untouchedOutsideColour());
                EXPECT_EQ(objFree(pipe), 1);
            }
        }
    }
}

}  // namespace
