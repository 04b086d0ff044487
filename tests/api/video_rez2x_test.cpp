// Rez2X seen from a host through libkelvo_video.so, on 64 x 48 input (4 x 4
// tiles): what each request pulls from the frame source and asks the progress
// callback, failures that leave the host's buffer alone, missing centre frames,
// delivery into buffers of other sizes, grain, and the trace of a request.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "api/video_host.h"
#include "support/temp_dir.h"

namespace {

using kelvo_test::Calls;
using kelvo_test::frameSource;
using kelvo_test::HostFrame;
using kelvo_test::readFile;
using kelvo_test::SourceLog;
using kelvo_test::TempDir;
using kelvo_test::tileProgress;

constexpr int kW = 64, kH = 48, kPeriod = 10;

int grey(int, int, int, int) { return 128; }

class Rez2XHost : public kelvo_test::VideoHostTest {
protected:
    // A pipeline of kW x kH input, period 10, pulling from `log` (grey unless it
    // has a picture).
    ObjHandle* make(SourceLog& log, int sampleType, int tolerance = 0) {
        log.sixteen = sampleType == 2;
        log.kind = sampleType;
        if (!log.picture) log.picture = grey;
        ObjHandle* h = rez2XInit(frameSource, tileProgress, &log, kPeriod, tolerance, kW, kH, sampleType);
        EXPECT_NE(h, nullptr);
        return h;
    }
    int proc(ObjHandle* h, SourceLog& log, int time, HostFrame& frame, Calls* calls = nullptr) {
        return request(rez2XProc, h, log, time, frame, calls);
    }
    int param(ObjHandle* h, float noiseLevel, int chromaMode = 0, int grain = 0) {
        return rez2XParam(h, 0, noiseLevel, 0.0f, 0.65f, 1.1f, 1.1f, 3, 1, chromaMode, grain);
    }
};

// Mean and standard deviation of the colour samples, in 8-bit units.
struct Spread {
    double mean = 0, deviation = 0;
};
Spread spreadOf(const HostFrame& f) {
    const double unit = f.sixteen ? 128.0 : 1.0;
    double sum = 0, sum2 = 0;
    int n = 0;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            for (int c = 1; c <= 3; ++c) {
                const double v = f.at(x, y, c) / unit;
                sum += v;
                sum2 += v * v;
                ++n;
            }
    const double mean = sum / n;
    return {mean, std::sqrt(sum2 / n - mean * mean)};
}

TEST_F(Rez2XHost, SourceAndProgressCallsOfRequestSequences) {
    // A step: 'p' a request at `value`, 'c' ClearCache, 'n' Param with noiseLevel
    // `value` (other settings the defaults, chroma mode 0).
    struct Step {
        char op;
        double value;
        Calls calls;
    };
    struct Case {
        const char* name;
        int tolerance;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"repeat, one period on, back", 0, {{'p', 100, {7, 16}}, {'p', 100, {0, 0}}, {'p', 110, {1, 16}}, {'p', 100, {1, 16}}}},
        // 105 lies in 100's window (half a period belongs to the earlier frame) but
        // not within the tolerance of the cached output.
        {"half a period on", 0, {{'p', 100, {7, 16}}, {'p', 105, {0, 16}}}},
        {"half a period on, tolerance 5", 5, {{'p', 100, {7, 16}}, {'p', 105, {0, 0}}}},
        {"cleared", 0, {{'p', 100, {7, 16}}, {'c', 0, {}}, {'p', 100, {7, 16}}}},
        {"noise level within and beyond its tolerance", 0,
         {{'p', 100, {7, 16}}, {'n', 4.05, {}}, {'p', 100, {0, 0}}, {'n', 4.2, {}}, {'p', 100, {0, 16}}}},
    };
    for (const int sampleType : {1, 2}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", sample type " << sampleType);
            SourceLog log;
            ObjHandle* h = make(log, sampleType, c.tolerance);
            for (const Step& s : c.steps) {
                if (s.op == 'c') {
                    rez2XClear(h);
                } else if (s.op == 'n') {
                    EXPECT_EQ(param(h, static_cast<float>(s.value)), 0);
                } else {
                    HostFrame frame(sampleType == 2, 2 * kW, 2 * kH);
                    const HostFrame before = frame;
                    Calls calls;
                    EXPECT_EQ(proc(h, log, static_cast<int>(s.value), frame, &calls), 0);
                    EXPECT_EQ(calls, s.calls) << "request at " << s.value;
                    EXPECT_FALSE(frame == before);  // delivered, cached or not
                    EXPECT_TRUE(frame.untouchedOutsideColour());
                }
            }
            EXPECT_EQ(objFree(h), 1);
        }
    }
}

TEST_F(Rez2XHost, FailedRequestsLeaveTheBufferAloneAndCacheNothing) {
    for (const int sampleType : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "sample type " << sampleType);
        {
            SCOPED_TRACE("chroma mode 3");
            SourceLog log;
            ObjHandle* h = make(log, sampleType);
            EXPECT_EQ(param(h, 4.0f, 3), 0);
            for (const Calls expected : {Calls{7, 16}, Calls{0, 16}}) {  // the luma is redone each time
                HostFrame frame(sampleType == 2, 2 * kW, 2 * kH);
                const HostFrame before = frame;
                Calls calls;
                EXPECT_EQ(proc(h, log, 100, frame, &calls), KELVO_VIDEO_BAD_CHROMA_MODE);
                EXPECT_EQ(calls, expected);
                EXPECT_TRUE(frame == before);
            }
            EXPECT_EQ(objFree(h), 1);
        }
        {
            SCOPED_TRACE("progress answering 5 on its third ask");
            SourceLog log;
            log.stopAt = 3;
            log.progressAnswer = 5;
            ObjHandle* h = make(log, sampleType);
            HostFrame frame(sampleType == 2, 2 * kW, 2 * kH);
            const HostFrame before = frame;
            Calls calls;
            EXPECT_EQ(proc(h, log, 100, frame, &calls), 5);
            EXPECT_EQ(calls, (Calls{7, 3}));
            EXPECT_TRUE(frame == before);
            // Nothing was cached: the next request computes the whole frame.
            log.stopAt = 0;
            EXPECT_EQ(proc(h, log, 100, frame, &calls), 0);
            EXPECT_EQ(calls, (Calls{0, 16}));
            EXPECT_FALSE(frame == before);
            EXPECT_EQ(objFree(h), 1);
        }
    }
}

TEST_F(Rez2XHost, MissingCentreDeliversBlackFirstThenThePreviousFrame) {
    for (const int sampleType : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "sample type " << sampleType);
        SourceLog log;
        log.answerFor = [](int time) { return time == 100 ? KELVO_SOURCE_NO_FRAME : 0; };
        log.picture = [](int time, int x, int, int c) { return 40 + time / 10 + x + 20 * c; };
        ObjHandle* h = make(log, sampleType);
        const bool sixteen = sampleType == 2;

        // Nothing computed yet: the black the pipeline starts with.
        HostFrame first(sixteen, 2 * kW, 2 * kH);
        Calls calls;
        EXPECT_EQ(proc(h, log, 100, first, &calls), 0);
        EXPECT_EQ(calls, (Calls{7, 0}));
        for (int y = 0; y < first.height; ++y)
            for (int x = 0; x < first.width; ++x)
                for (int c = 1; c <= 3; ++c) ASSERT_EQ(first.at(x, y, c), 0u) << x << "," << y << "," << c;
        EXPECT_TRUE(first.untouchedOutsideColour());

        HostFrame at110(sixteen, 2 * kW, 2 * kH);
        EXPECT_EQ(proc(h, log, 110, at110, &calls), 0);
        EXPECT_EQ(calls.progress, 16);

        // The centre is missing again: the frame of 110 once more, nothing computed,
        // and 100 asked for again (it was never cached).
        HostFrame again(sixteen, 2 * kW, 2 * kH);
        const std::size_t before = log.calls.size();
        EXPECT_EQ(proc(h, log, 100, again, &calls), 0);
        EXPECT_EQ(calls.progress, 0);
        EXPECT_TRUE(again == at110);
        bool asked100 = false;
        for (std::size_t i = before; i < log.calls.size(); ++i) asked100 = asked100 || log.calls[i].time == 100;
        EXPECT_TRUE(asked100);
        EXPECT_EQ(objFree(h), 1);
    }
}

// The 2x frame (128 x 96) delivered into host buffers of other sizes: enlarged,
// reduced by super-sampling (40 x 30) or Lanczos, and stretched unevenly.
TEST_F(Rez2XHost, DeliveryIntoBuffersOfAnySize) {
    struct Size {
        int w, h;
    };
    const Size sizes[] = {{128, 96}, {192, 144}, {40, 30}, {64, 48}, {77, 200}};
    for (const int sampleType : {1, 2}) {
        const bool sixteen = sampleType == 2;
        const unsigned unit = sixteen ? 128 : 1;
        for (const Size s : sizes) {
            SCOPED_TRACE(testing::Message() << s.w << " x " << s.h << ", sample type " << sampleType);
            {
                SourceLog log;
                ObjHandle* h = make(log, sampleType);
                HostFrame frame(sixteen, s.w, s.h);
                ASSERT_EQ(proc(h, log, 100, frame), 0);
                // Grey 128 survives the round trip through video-range Y, Cb, Cr.
                const unsigned lo = sixteen ? 16384 - 8 : 127, hi = sixteen ? 16384 + 8 : 129;
                for (int y = 0; y < s.h; ++y)
                    for (int x = 0; x < s.w; ++x)
                        for (int c = 1; c <= 3; ++c) {
                            const unsigned v = frame.at(x, y, c);
                            ASSERT_TRUE(v >= lo && v <= hi) << v << " at " << x << "," << y << "," << c;
                        }
                EXPECT_TRUE(frame.untouchedOutsideColour());
                EXPECT_EQ(objFree(h), 1);
            }
            // Half black, half white: the white half stays where it was (neither
            // mirrored nor transposed); samples a quarter of the size away from the
            // edge are plain black or white.
            for (const bool rightWhite : {true, false}) {
                SCOPED_TRACE(rightWhite ? "right half white" : "bottom half white");
                SourceLog log;
                if (rightWhite)
                    log.picture = [](int, int x, int, int) { return x >= kW / 2 ? 255 : 0; };
                else
                    log.picture = [](int, int, int y, int) { return y >= kH / 2 ? 255 : 0; };
                ObjHandle* h = make(log, sampleType);
                HostFrame frame(sixteen, s.w, s.h);
                ASSERT_EQ(proc(h, log, 100, frame), 0);
                for (int y = 0; y < s.h; ++y)
                    for (int x = 0; x < s.w; ++x) {
                        const int pos = rightWhite ? 4 * x : 4 * y;
                        const int size = rightWhite ? s.w : s.h;
                        if (pos >= size && pos < 3 * size) continue;
                        for (int c = 1; c <= 3; ++c) {
                            const unsigned v = frame.at(x, y, c);
                            if (pos < size)
                                ASSERT_LE(v, 8 * unit) << x << "," << y << "," << c;
                            else
                                ASSERT_GE(v, 247 * unit) << x << "," << y << "," << c;
                        }
                    }
                EXPECT_TRUE(frame.untouchedOutsideColour());
                EXPECT_EQ(objFree(h), 1);
            }
        }
    }
}

TEST_F(Rez2XHost, GrainIsRepeatableForATimeAndNewForTheNext) {
    for (const int sampleType : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "sample type " << sampleType);
        const bool sixteen = sampleType == 2;
        SourceLog log;
        ObjHandle* h = make(log, sampleType);
        EXPECT_EQ(param(h, 4.0f, 0, 8), 0);
        HostFrame first(sixteen, 2 * kW, 2 * kH), again(sixteen, 2 * kW, 2 * kH), next(sixteen, 2 * kW, 2 * kH);
        Calls calls;
        ASSERT_EQ(proc(h, log, 100, first), 0);
        ASSERT_EQ(proc(h, log, 100, again, &calls), 0);
        EXPECT_EQ(calls, (Calls{0, 0}));
        EXPECT_TRUE(again == first);
        ASSERT_EQ(proc(h, log, 110, next), 0);
        EXPECT_FALSE(next == first);
        for (const HostFrame* f : {&first, &next}) {
            const Spread s = spreadOf(*f);
            EXPECT_NEAR(s.mean, 128.0, 1.0);
            EXPECT_GE(s.deviation, 6.0);
            EXPECT_LE(s.deviation, 10.0);
            EXPECT_TRUE(f->untouchedOutsideColour());
        }
        EXPECT_EQ(objFree(h), 1);
    }
}

std::string record(int n, const std::string& message, const std::string& text) {
    return "<<<<" + std::to_string(n) + ": " + message + "\n -- " + text + " \n>>>>\n";
}

// With trace mask 3 a request writes a "CB: Progress  rc=" record per tile
// (8-bit only), its own record, and the host's buffer as a debug image numbered
// after that record.
TEST_F(Rez2XHost, TraceOfARequestAndItsDebugImage) {
    for (const int sampleType : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "sample type " << sampleType);
        const bool sixteen = sampleType == 2;
        TempDir dir;
        ASSERT_EQ(setupLib(3, dir.path().c_str()), 1);  // records first and first + 1
        SourceLog log;
        ObjHandle* h = make(log, sampleType);  // record first + 2
        log.picture = [](int, int x, int y, int c) { return (x * 3 + y * 5 + c * 70) % 256; };
        HostFrame frame(sixteen, 2 * kW, 2 * kH);
        ASSERT_EQ(proc(h, log, 100, frame), 0);

        // Record numbers run on through the process: take the first from the log.
        const std::string traceLog = readFile(dir.file("vktrace_log.txt"));
        ASSERT_EQ(traceLog.compare(0, 4, "<<<<"), 0);
        int n = std::stoi(traceLog.substr(4)) + 3;
        std::string expected;
        if (!sixteen)
            for (int i = 0; i < 16; ++i, ++n) expected += "<<<<" + std::to_string(n) + ": CB: Progress  rc= 0 \n>>>>\n";
        char text[512];
        std::snprintf(text, sizeof text, "%lx %lx %ld %lx  %d %d %d - rc=%d",
                      static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(h)),
                      static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(&log)), 100L,
                      static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(frame.data())), frame.step(),
                      frame.width, frame.height, 0);
        expected += record(n, "F: vkRez2XProc - write ppm", text);
        ASSERT_GE(traceLog.size(), expected.size());
        EXPECT_EQ(traceLog.substr(traceLog.size() - expected.size()), expected);

        char name[32];
        std::snprintf(name, sizeof name, "img_%04d.ppm", n + 1);
        std::string image = "P6\n# Created by VK for debugging\n" + std::to_string(frame.width) + " " +
                            std::to_string(frame.height) + "\n255\n";
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x)
                for (int c = 1; c <= 3; ++c)
                    image += static_cast<char>(sixteen ? (frame.at(x, y, c) >> 7) & 0xFF : frame.at(x, y, c));
        EXPECT_EQ(readFile(dir.file(name)), image);
        EXPECT_EQ(objFree(h), 1);
        setupLib(0, dir.path().c_str());
    }
}

}  // namespace
