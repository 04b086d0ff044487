// The video interface seen from a host: libkelvo_video.so is loaded with dlopen
// and the exports resolved by name. A logging, counting frame source and
// progress callback show what each call pulls; handles, statuses, the cache
// and the trace records are checked here, the frame computations by the unit
// tests.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/video_host.h"
#include "support/temp_dir.h"

namespace {

using kelvo_test::ClearFn;
using kelvo_test::frameSource;
using kelvo_test::InitFn;
using kelvo_test::ProcFn;
using kelvo_test::readFile;
using kelvo_test::SourceLog;
using kelvo_test::TempDir;
using kelvo_test::tileProgress;

constexpr int kW = 8, kH = 6;

class VideoExport : public kelvo_test::VideoHostTest {
protected:
    // Source calls of each Proc of a sequence (a time of -1 clears the cache).
    std::vector<int> pulls(ObjHandle* h, ProcFn proc, ClearFn clear, SourceLog& log, const std::vector<int>& times) {
        std::vector<int> counts;
        std::vector<unsigned char> buffer(8 * 2 * kW * 2 * kH);  // room for 16-bit pixels
        for (const int t : times) {
            if (t == -1) {
                clear(h);
                continue;
            }
            const std::size_t before = log.calls.size();
            const int status = proc(h, &log, t, buffer.data(), 8 * 2 * kW, 2 * kW, 2 * kH);
            EXPECT_EQ(status, KELVO_VIDEO_OK) << "t " << t;
            counts.push_back(static_cast<int>(log.calls.size() - before));
        }
        return counts;
    }
};

// One pipeline kind as the handle tests drive it.
struct Kind {
    const char* name;
    InitFn VideoExport::*init;
    ProcFn VideoExport::*proc;
    int id8, id16;
};

const Kind kKinds[] = {
    {"Rez2X", &VideoExport::rez2XInit, &VideoExport::rez2XProc, KELVO_REZ2X_8U, KELVO_REZ2X_16S},
    {"RezDI", &VideoExport::rezDIInit, &VideoExport::rezDIProc, KELVO_REZDI_8U, KELVO_REZDI_16S},
    {"RezDI2X", &VideoExport::rezDI2XInit, &VideoExport::rezDI2XProc, KELVO_REZDI2X_8U, KELVO_REZDI2X_16S},
};

TEST_F(VideoExport, HandlesOfEveryKindSampleTypeAndSize) {
    struct Case {
        int sampleType, width, height;
        bool made;
    };
    const Case cases[] = {{1, kW, kH, true}, {2, kW, kH, true}, {3, kW, kH, false}, {0, kW, kH, false},
                          {-1, kW, kH, false}, {1, 0, kH, false}, {2, kW, 0, false}, {1, -1, kH, false},
                          {2, kW, -1, false}};
    SourceLog log;
    for (const Kind& k : kKinds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << k.name << " sampleType " << c.sampleType << " " << c.width << "x"
                                            << c.height);
            ObjHandle* h = (this->*k.init)(frameSource, tileProgress, &log, 10, 0, c.width, c.height, c.sampleType);
            ASSERT_EQ(h != nullptr, c.made);
            if (!h) continue;
            const int id = c.sampleType == 1 ? k.id8 : k.id16;
            EXPECT_EQ(h->typeId, id);
            EXPECT_EQ(objGetId(h), id);
            EXPECT_EQ(objIsValid(h, id), 1);
            EXPECT_EQ(objIsValid(h, c.sampleType == 1 ? k.id16 : k.id8), 0);
            EXPECT_EQ(objIsValid(h, k.id8 == KELVO_REZ2X_8U ? KELVO_REZDI2X_8U : KELVO_REZ2X_8U), 0);
            EXPECT_EQ(objFree(h), 1);
            // Freed: refused everywhere, and never read (the sanitizers watch).
            EXPECT_EQ(objFree(h), 0);
            EXPECT_EQ(objGetId(h), 0);
            EXPECT_EQ(objIsValid(h, id), 0);
            EXPECT_EQ((this->*k.proc)(h, &log, 100, nullptr, 0, 0, 0), KELVO_VIDEO_BAD_HANDLE);
            EXPECT_EQ(rez2XDefaults(h), KELVO_VIDEO_BAD_HANDLE);
            EXPECT_EQ(rezDIDefaults(h), KELVO_VIDEO_BAD_HANDLE);
            EXPECT_EQ(rezDI2XDefaults(h), KELVO_VIDEO_BAD_HANDLE);
            rez2XClear(h);
            rezDIClear(h);
            rezDI2XClear(h);
        }
    }
    EXPECT_TRUE(log.calls.empty());
}

TEST_F(VideoExport, ForgedRetypedAndNullHandlesAreRefused) {
    SourceLog log;
    ObjHandle* h = rez2XInit(frameSource, tileProgress, nullptr, 10, 0, kW, kH, 1);
    ASSERT_NE(h, nullptr);
    // Every function refuses a handle, forged or borrowed from another kind.
    auto refusedEverywhere = [&](ObjHandle* bad) {
        for (const Kind& k : kKinds) EXPECT_EQ((this->*k.proc)(bad, &log, 100, nullptr, 0, 0, 0), KELVO_VIDEO_BAD_HANDLE) << k.name;
        EXPECT_EQ(rez2XDefaults(bad), KELVO_VIDEO_BAD_HANDLE);
        EXPECT_EQ(rezDIDefaults(bad), KELVO_VIDEO_BAD_HANDLE);
        EXPECT_EQ(rezDI2XDefaults(bad), KELVO_VIDEO_BAD_HANDLE);
        rez2XClear(bad);
        rezDIClear(bad);
        rezDI2XClear(bad);
        EXPECT_EQ(objGetId(bad), 0);
        for (const int id : {63857, 63858, 63957, 63958, 64057, 64058}) EXPECT_EQ(objIsValid(bad, id), 0);
        EXPECT_EQ(objFree(bad), 0);
    };
    {
        SCOPED_TRACE("forged copy of a valid record");
        ObjHandle forged = *h;
        refusedEverywhere(&forged);
    }
    {
        SCOPED_TRACE("null");
        refusedEverywhere(nullptr);
    }
    for (const int id : {int{KELVO_REZ2X_16S}, int{KELVO_REZDI2X_8U}, int{KELVO_REZDI_8U}, 12345}) {
        SCOPED_TRACE(testing::Message() << "retyped to " << id);
        h->typeId = id;
        refusedEverywhere(h);
    }
    h->typeId = KELVO_REZ2X_8U;
    void* impl = h->impl;
    {
        SCOPED_TRACE("impl cleared");
        h->impl = nullptr;
        refusedEverywhere(h);
        h->impl = &log;
        refusedEverywhere(h);
    }
    h->impl = impl;
    // Restored: valid again, but only for its own kind's functions.
    EXPECT_EQ(rezDIProc(h, &log, 100, nullptr, 0, 0, 0), KELVO_VIDEO_BAD_HANDLE);
    EXPECT_EQ(rezDI2XDefaults(h), KELVO_VIDEO_BAD_HANDLE);
    EXPECT_EQ(rez2XProc(h, &log, 100, nullptr, 0, 0, 0), KELVO_VIDEO_OK);
    EXPECT_EQ(log.calls.size(), 7u);
    EXPECT_EQ(rez2XDefaults(h), 0);
    EXPECT_EQ(objGetId(h), KELVO_REZ2X_8U);
    EXPECT_EQ(objFree(h), 1);
}

TEST_F(VideoExport, StatusesOfAFrameRequest) {
    struct Case {
        const char* name;
        int sampleType, answer, kind, status, calls, progressCalls;
    };
    // A failed request leaves the host's buffer alone; a delivered one (with no
    // frames at all it delivers the black the pipeline starts with) writes it.
    const Case cases[] = {
        {"source error", 1, KELVO_SOURCE_ERROR, 1, KELVO_VIDEO_SOURCE_ERROR, 1, 0},
        {"other answer", 1, 42, 1, KELVO_VIDEO_SOURCE_FAILED, 1, 0},
        {"kind 3", 2, 0, 3, KELVO_VIDEO_BAD_KIND, 1, 0},
        {"kind 0", 1, 0, 0, KELVO_VIDEO_BAD_KIND, 1, 0},
        {"delivered", 1, 0, 1, KELVO_VIDEO_OK, 7, 16},
        {"delivered 16-bit", 2, 0, 2, KELVO_VIDEO_OK, 7, 16},
        {"no frames", 1, KELVO_SOURCE_NO_FRAME, 1, KELVO_VIDEO_OK, 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SourceLog log;
        log.answer = c.answer;
        log.kind = c.kind;
        log.sixteen = c.sampleType == 2;
        int initUser = 0;
        ObjHandle* h = rez2XInit(frameSource, tileProgress, &initUser, 10, 0, kW, kH, c.sampleType);
        ASSERT_NE(h, nullptr);
        std::vector<unsigned char> buffer(8 * 2 * kW * 2 * kH + 64, 0xA5);
        const std::vector<unsigned char> before = buffer;
        EXPECT_EQ(rez2XProc(h, &log, 100, buffer.data(), 8 * 2 * kW, 2 * kW, 2 * kH), c.status);
        EXPECT_EQ(buffer == before, c.status != KELVO_VIDEO_OK);
        ASSERT_EQ(static_cast<int>(log.calls.size()), c.calls);
        EXPECT_EQ(log.times()[0], 70);
        for (const SourceLog::Call& call : log.calls) {
            EXPECT_EQ(call.user, &log);  // the value of the request, not Init's
            EXPECT_NE(call.buffer, nullptr);
            EXPECT_EQ(call.width, kW);
            EXPECT_EQ(call.height, kH);
            EXPECT_GE(call.step, 4 * kW * c.sampleType);
            EXPECT_EQ(call.step % 32, 0);
            EXPECT_TRUE(call.kindGiven);
        }
        if (c.calls == 7) {
            EXPECT_EQ(log.times(), (std::vector<int>{70, 80, 90, 100, 110, 120, 130}));
        }
        EXPECT_EQ(log.progressCalls, c.progressCalls);
        EXPECT_EQ(objFree(h), 1);
    }
    // No frame source: KELVO_VIDEO_NO_SOURCE, nothing called. A period of 0 names
    // no times: KELVO_VIDEO_NOT_IMPLEMENTED.
    ObjHandle* none = rez2XInit(nullptr, tileProgress, nullptr, 10, 0, kW, kH, 1);
    EXPECT_EQ(rez2XProc(none, nullptr, 100, nullptr, 0, 0, 0), KELVO_VIDEO_NO_SOURCE);
    EXPECT_EQ(objFree(none), 1);
    SourceLog log;
    ObjHandle* still = rez2XInit(frameSource, tileProgress, nullptr, 0, 0, kW, kH, 1);
    EXPECT_EQ(rez2XProc(still, &log, 100, nullptr, 0, 0, 0), KELVO_VIDEO_NOT_IMPLEMENTED);
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(rez2XDefaults(still, 10), 0);  // a period set later is used
    EXPECT_EQ(rez2XProc(still, &log, 100, nullptr, 0, 0, 0), KELVO_VIDEO_OK);
    EXPECT_EQ(log.calls.size(), 7u);
    EXPECT_EQ(objFree(still), 1);
}

int throwingSource(void* user, int32_t time, void*, int32_t, int32_t, int32_t, int32_t* kind) {
    auto& log = *static_cast<SourceLog*>(user);
    log.calls.push_back({user, time, nullptr, 0, 0, 0, true});
    if (time == 90) throw std::runtime_error("host failure");
    *kind = 1;
    return 0;
}

// Whatever is thrown inside a request stays inside the library: the request
// answers -1000, leaves the host's buffer alone, and caches nothing it did not
// finish.
TEST_F(VideoExport, ExceptionInsideARequestBecomesAStatus) {
    SourceLog log;
    ObjHandle* h = rez2XInit(throwingSource, tileProgress, nullptr, 10, 0, kW, kH, 1);
    std::vector<unsigned char> buffer(4 * kW * kH, 3);
    EXPECT_EQ(rez2XProc(h, &log, 100, buffer.data(), 4 * kW, kW, kH), KELVO_VIDEO_FAILURE);
    EXPECT_EQ(log.times(), (std::vector<int>{70, 80, 90}));
    EXPECT_EQ(buffer, std::vector<unsigned char>(4 * kW * kH, 3));
    EXPECT_EQ(rez2XProc(h, &log, 100, buffer.data(), 4 * kW, kW, kH), KELVO_VIDEO_FAILURE);
    EXPECT_EQ(log.times(), (std::vector<int>{70, 80, 90, 90}));  // 70 and 80 stay cached
    EXPECT_EQ(objFree(h), 1);
}

TEST_F(VideoExport, CacheSequencesInSourceCalls) {
    struct Case {
        const char* name;
        std::vector<int> times;
        std::vector<int> pulls;
    };
    const Case cases[] = {
        {"one period apart", {100, 110, 120, 130, 140, 150, 160}, {7, 1, 1, 1, 1, 1, 1}},
        {"there and back", {100, 110, 100}, {7, 1, 1}},
        {"repeat", {100, 100}, {7, 0}},
        {"cleared", {100, -1, 100}, {7, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SourceLog log;
        ObjHandle* h = rez2XInit(frameSource, tileProgress, nullptr, 10, 0, kW, kH, 1);
        EXPECT_EQ(pulls(h, rez2XProc, rez2XClear, log, c.times), c.pulls);
        EXPECT_EQ(objFree(h), 1);
    }
    {
        SCOPED_TRACE("RezDI, period 8: both fields of a frame share one window");
        SourceLog log;
        ObjHandle* h = rezDIInit(frameSource, tileProgress, nullptr, 8, 0, kW, kH, 2);
        EXPECT_EQ(pulls(h, rezDIProc, rezDIClear, log, {16, 20, 24, 16}), (std::vector<int>{5, 0, 1, 0}));
        EXPECT_EQ(objFree(h), 1);
    }
    {
        SCOPED_TRACE("Rez2X chromaMedian change");
        SourceLog log;
        ObjHandle* h = rez2XInit(frameSource, tileProgress, nullptr, 10, 0, kW, kH, 1);
        EXPECT_EQ(pulls(h, rez2XProc, rez2XClear, log, {100}), std::vector<int>{7});
        EXPECT_EQ(rez2XDefaults(h, 0, 1), 0);  // first Param: the same value keeps the sources
        EXPECT_EQ(pulls(h, rez2XProc, rez2XClear, log, {110}), std::vector<int>{1});
        EXPECT_EQ(rez2XDefaults(h, 0, 2), 0);
        EXPECT_EQ(pulls(h, rez2XProc, rez2XClear, log, {120}), std::vector<int>{7});
        EXPECT_EQ(objFree(h), 1);
    }
    {
        SCOPED_TRACE("RezDI2X after period 41");
        SourceLog log;
        ObjHandle* h = rezDI2XInit(frameSource, tileProgress, nullptr, 40, 0, kW, kH, 1);
        EXPECT_EQ(rezDI2XDefaults(h, 41), 0);
        pulls(h, rezDI2XProc, rezDI2XClear, log, {400});
        // Field period 20: the first deinterlaced frame of the window (time 340)
        // draws the five frames around 328.
        std::vector<int> times = log.times();
        ASSERT_GE(times.size(), 5u);
        times.resize(5);
        EXPECT_EQ(times, (std::vector<int>{246, 287, 328, 369, 410}));
        EXPECT_EQ(objFree(h), 1);
    }
}

std::string record(int n, const std::string& message, const std::string& text) {
    return "<<<<" + std::to_string(n) + ": " + message + "\n -- " + text + " \n>>>>\n";
}
std::string record(int n, const std::string& message, int value) {
    return "<<<<" + std::to_string(n) + ": " + message + " " + std::to_string(value) + " \n>>>>\n";
}
template <typename P>
unsigned long hex(P p) {
    return static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(p));
}

TEST_F(VideoExport, TraceRecordsAndDebugImage) {
    TempDir dir;
    ASSERT_EQ(setupLib(3, dir.path().c_str()), 1);  // records 0 and 1
    SourceLog log;
    char text[512];
    std::string expected;

    EXPECT_EQ(rez2XInit(frameSource, tileProgress, &log, 10, 0, kW, kH, 3), nullptr);
    std::snprintf(text, sizeof text, "%lx %lx %lx %ld %ld, %d, %d %d rc=%lx", hex(&frameSource), hex(&tileProgress),
                  hex(&log), 10L, 0L, kW, kH, 3, 0UL);
    expected += record(2, "F: vkRez2XInit", text);

    ObjHandle* h = rez2XInit(frameSource, tileProgress, &log, 10, 0, kW, kH, 1);
    ASSERT_NE(h, nullptr);
    std::snprintf(text, sizeof text, "%lx %lx %lx %ld %ld, %d, %d %d rc=%lx", hex(&frameSource), hex(&tileProgress),
                  hex(&log), 10L, 0L, kW, kH, 1, hex(h));
    expected += record(3, "F: vkRez2XInit", text);

    EXPECT_EQ(rez2XParam(h, 12, 0.3f, 0.0f, 0.65f, 1.1f, 1.1f, 3, 1, 0, 0), 0);
    std::snprintf(text, sizeof text, "%lx 12 0.300000 0.000000 0.650000 1.100000 1.100000   3 1 0 0 rc=0", hex(h));
    expected += record(4, "F: vkRez2XParam", text);

    EXPECT_EQ(objIsValid(h, KELVO_REZ2X_8U), 1);
    expected += record(5, "F: ObjIsValid  id=", KELVO_REZ2X_8U) + record(6, "F: ObjIsValid  rc=", 1);

    ObjHandle forged = *h;
    std::vector<unsigned char> buffer(4 * 3 * 2, 7);
    EXPECT_EQ(rez2XProc(&forged, &log, 100, buffer.data(), 12, 3, 2), KELVO_VIDEO_BAD_HANDLE);
    std::snprintf(text, sizeof text, "%lx %lx %ld %lx  %d %d %d - rc=%d", hex(&forged), hex(&log), 100L,
                  hex(buffer.data()), 12, 3, 2, KELVO_VIDEO_BAD_HANDLE);
    expected += record(7, "F: vkRez2XProc - write ppm", text);
    // Record 8 is the debug image: header only for a refused handle.
    EXPECT_EQ(readFile(dir.file("img_0008.ppm")), "P6\n# Created by VK for debugging\n3 2\n255\n");

    rez2XClear(h);
    expected += record(9, "F: vkRez2XClearCache  =", 1);
    EXPECT_EQ(objGetId(h), KELVO_REZ2X_8U);
    expected += record(10, "F: ObjGetId  rc=", KELVO_REZ2X_8U);
    // RezDI writes no records.
    ObjHandle* di = rezDIInit(frameSource, tileProgress, &log, 10, 0, kW, kH, 1);
    EXPECT_EQ(rezDIDefaults(di), 0);
    rezDIClear(di);
    EXPECT_EQ(objFree(di), 1);
    expected += record(11, "F: ObjFree  rc=", 1);
    EXPECT_EQ(objFree(h), 1);
    expected += record(12, "F: ObjFree  rc=", 1);

    const std::string log0 = readFile(dir.file("vktrace_log.txt"));
    const std::string path = dir.path() + "/vktrace_log.txt";
    const std::string head = record(0, "setTrace - traceFile: ", path) + record(1, "setTrace - traceMask: ", 3);
    EXPECT_EQ(log0, head + expected);
}

TEST_F(VideoExport, RezDI2XTraceRecords) {
    TempDir dir;
    ASSERT_EQ(setupLib(1, dir.path().c_str()), 1);  // records 0 and 1; no images
    SourceLog log;
    char text[512];
    std::string expected;
    ObjHandle* h = rezDI2XInit(nullptr, tileProgress, nullptr, -4, 7, kW, kH, 2);
    ASSERT_NE(h, nullptr);
    std::snprintf(text, sizeof text, "%lx %lx %lx %ld %ld, %d, %d %d rc=%lx", 0UL, hex(&tileProgress), 0UL, -4L, 7L,
                  kW, kH, 2, hex(h));
    expected += record(2, "F: vkRezDI2XInit", text);
    EXPECT_EQ(rezDI2XParam(h, 41, 0, 3, 2.5f, 0.125f, 0.5f, 0.25f, 1.0f, 0.75f, 1.5f, 2.0f, 4, 2, 1, 9), 0);
    std::snprintf(text, sizeof text,
                  "%lx 41 0 3  2.500000 0.125000 0.500000  0.250000 1.000000 0.750000 1.500000 2.000000   4 2 1 9 rc=0",
                  hex(h));
    expected += record(3, "F: vkRezDI2XParam", text);
    EXPECT_EQ(rezDI2XProc(h, &log, -20, nullptr, 16, 2, 1), KELVO_VIDEO_NO_SOURCE);
    std::snprintf(text, sizeof text, "%lx %lx %ld %lx  %d %d %d - rc=%d", hex(h), hex(&log), -20L, 0UL, 16, 2, 1,
                  KELVO_VIDEO_NO_SOURCE);
    expected += record(4, "F: vkRezDI2XProc", text);
    rezDI2XClear(nullptr);
    expected += record(5, "F: vkRezDI2XClearCache", 0);
    EXPECT_EQ(objFree(h), 1);
    expected += record(6, "F: ObjFree  rc=", 1);
    const std::string path = dir.path() + "/vktrace_log.txt";
    EXPECT_EQ(readFile(path),
              record(0, "setTrace - traceFile: ", path) + record(1, "setTrace - traceMask: ", 1) + expected);
}

}  // namespace

// A request succeeds only with its whole result. Ten million pixels in one row
// need a resize table beyond what the kit builds: every pipeline and sample type
// answers -1000 and leaves the buffer as it was, instead of delivering planes
// that were never written.
TEST_F(VideoExport, ResizeThatCannotBeDoneIsAFailure) {
    constexpr int kWide = 10000000;
    for (const Kind& k : kKinds)
        for (const int sampleType : {1, 2}) {
            SCOPED_TRACE(testing::Message() << k.name << " sampleType " << sampleType);
            SourceLog log;
            log.sixteen = sampleType == 2;
            log.kind = sampleType;
            log.picture = [](int, int, int, int c) { return c == 0 ? 201 : (c == 1 ? 60 : 30); };
            ObjHandle* h = (this->*k.init)(frameSource, tileProgress, &log, 40, 0, 16, 12, sampleType);
            ASSERT_NE(h, nullptr);
            const int step = 4 * sampleType * kWide;
            std::vector<unsigned char> buffer(static_cast<std::size_t>(step), 0x5A);
            EXPECT_EQ((this->*k.proc)(h, &log, 120, buffer.data(), step, kWide, 1), KELVO_VIDEO_FAILURE);
            EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](unsigned char b) { return b == 0x5A; }));
            // The same pipeline still delivers into a buffer it can fill.
            kelvo_test::HostFrame small(sampleType == 2, 20, 3);
            EXPECT_EQ(request(this->*k.proc, h, log, 120, small), KELVO_VIDEO_OK);
            EXPECT_NE(small.at(10, 1, 1), small.at(10, 1, 3));
            EXPECT_EQ(objFree(h), 1);
        }
}

// Rows run top to bottom: a negative row step (a bottom-up buffer) and a step
// shorter than a row are refused before anything is pulled or written.
TEST_F(VideoExport, RowStepsThatCannotHoldARowAreRefused) {
    struct Case {
        int step;  // in bytes; 0: the buffer's own
        int status;
    };
    for (const Kind& k : kKinds)
        for (const int sampleType : {1, 2}) {
            const int rowBytes = 4 * sampleType * kW;
            const Case cases[] = {{-rowBytes, KELVO_VIDEO_BAD_BUFFER},
                                  {-1, KELVO_VIDEO_BAD_BUFFER},
                                  {rowBytes - 1, KELVO_VIDEO_BAD_BUFFER},
                                  {rowBytes, KELVO_VIDEO_OK}};
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << k.name << " sampleType " << sampleType << " step " << c.step);
                SourceLog log;
                log.sixteen = sampleType == 2;
                log.kind = sampleType;
                ObjHandle* h = (this->*k.init)(frameSource, tileProgress, &log, 40, 0, kW, kH, sampleType);
                ASSERT_NE(h, nullptr);
                // The last row in memory, so that a bottom-up walk would start inside the buffer.
                std::vector<unsigned char> buffer(static_cast<std::size_t>(rowBytes) * 2 * kH, 0x5A);
                unsigned char* last = buffer.data() + static_cast<std::size_t>(rowBytes) * (2 * kH - 1);
                void* pixels = c.step < 0 ? last : buffer.data();
                const int status = (this->*k.proc)(h, &log, 120, pixels, c.step, kW, kH);
                EXPECT_EQ(status, c.status);
                if (c.status != KELVO_VIDEO_OK) {
                    EXPECT_EQ(buffer, std::vector<unsigned char>(buffer.size(), 0x5A));
                    EXPECT_TRUE(log.calls.empty());
                }
                EXPECT_EQ(objFree(h), 1);
            }
        }
}

// Times and settings at the ends of their ranges. A deinterlacing period near
// INT_MAX: three quarters of it do not fit 32 bits, yet the field choice is
// the one of any period (time 10^9 is past the first quarter: the second field,
// the even one, is shown and rebuilt from its own rows). 2x candidate slot counts
// of 13, 2^30 and INT_MAX are all beyond the 12 the core keeps: each request
// falls back alike and succeeds.
TEST_F(VideoExport, PeriodsAndSlotCountsAtTheEndsOfTheirRanges) {
    constexpr int kFw = 16, kFh = 12;
    for (const int sampleType : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "sampleType " << sampleType);
        SourceLog log;
        log.sixteen = sampleType == 2;
        log.kind = sampleType;
        log.picture = [](int, int, int y, int) { return y % 2 == 0 ? 40 : 200; };
        ObjHandle* di = rezDIInit(frameSource, tileProgress, &log, INT32_MAX, 0, kFw, kFh, sampleType);
        ASSERT_NE(di, nullptr);
        kelvo_test::HostFrame frame(sampleType == 2, kFw, kFh);
        ASSERT_EQ(request(rezDIProc, di, log, 1000000000, frame), KELVO_VIDEO_OK);
        const unsigned even = frame.at(5, 2, 1);
        EXPECT_LT(even, (sampleType == 2 ? 128u : 1u) * 100);
        for (int y = 2; y < kFh - 2; ++y)
            for (int x = 2; x < kFw - 2; ++x) ASSERT_EQ(frame.at(x, y, 1), even) << x << "," << y;
        EXPECT_EQ(objFree(di), 1);

        std::vector<kelvo_test::HostFrame> delivered;
        for (const int slots : {13, 1 << 30, INT32_MAX}) {
            SCOPED_TRACE(testing::Message() << "slots " << slots);
            SourceLog source;
            source.sixteen = sampleType == 2;
            source.kind = sampleType;
            source.picture = [](int t, int x, int y, int c) { return 30 + (x * 13 + y * 7 + t + c * 40) % 180; };
            ObjHandle* h = rez2XInit(frameSource, tileProgress, &source, 10, 0, kFw, kFh, sampleType);
            ASSERT_NE(h, nullptr);
            ASSERT_EQ(rez2XParam(h, 0, 4.0f, 0.0f, 0.65f, 1.1f, 1.1f, slots, 1, 0, 0), 0);
            delivered.emplace_back(sampleType == 2, 2 * kFw, 2 * kFh);
            EXPECT_EQ(request(rez2XProc, h, source, 100, delivered.back()), KELVO_VIDEO_OK);
            EXPECT_TRUE(delivered.back() == delivered.front());
            EXPECT_EQ(objFree(h), 1);
        }
    }
}

// A null buffer asks for the frame alone, whatever row step comes with it: the
// request computes and caches the frame, so that the same time with a buffer
// then pulls nothing more.
TEST_F(VideoExport, NullBufferComputesTheFrameWhateverItsStep) {
    for (const Kind& k : kKinds)
        for (const int sampleType : {1, 2})
            for (const int step : {0, -1, INT32_MIN, 1, 4 * sampleType * kW}) {
                SCOPED_TRACE(testing::Message() << k.name << " sampleType " << sampleType << " step " << step);
                SourceLog log;
                log.sixteen = sampleType == 2;
                log.kind = sampleType;
                ObjHandle* h = (this->*k.init)(frameSource, tileProgress, &log, 40, 0, kW, kH, sampleType);
                ASSERT_NE(h, nullptr);
                EXPECT_EQ((this->*k.proc)(h, &log, 200, nullptr, step, kW, kH), KELVO_VIDEO_OK);
                const std::size_t pulled = log.calls.size();
                EXPECT_GE(pulled, 5u);
                kelvo_test::HostFrame frame(sampleType == 2, kW, kH);
                EXPECT_EQ(request(this->*k.proc, h, log, 200, frame), KELVO_VIDEO_OK);
                EXPECT_EQ(log.calls.size(), pulled);
                EXPECT_EQ(objFree(h), 1);
            }
}

// Memory of one page after an inaccessible page: a walk backwards from its
// start faults at once.
class PageAfterAGuard {
public:
    PageAfterAGuard() {
        page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        void* p = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return;
        base_ = static_cast<unsigned char*>(p);
        if (mprotect(base_, page_, PROT_NONE) != 0) ADD_FAILURE() << "mprotect failed";
    }
    ~PageAfterAGuard() {
        if (base_ != nullptr) munmap(base_, 2 * page_);
    }
    PageAfterAGuard(const PageAfterAGuard&) = delete;
    PageAfterAGuard& operator=(const PageAfterAGuard&) = delete;
    unsigned char* data() { return base_ != nullptr ? base_ + page_ : nullptr; }
    std::size_t size() const { return page_; }

private:
    std::size_t page_ = 0;
    unsigned char* base_ = nullptr;
};

// With the debug images on, a request's image shows the frame it wrote, and
// nothing of a buffer it refused or left alone: a negative step that would walk
// back into the guard page, a short step, a failed request. Each record's image
// is the record after it.
TEST_F(VideoExport, DebugImageShowsOnlyAWrittenFrame) {
    TempDir dir;
    ASSERT_EQ(setupLib(3, dir.path().c_str()), 1);  // records 0 and 1
    for (const int sampleType : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "sampleType " << sampleType);
        const int rowBytes = 4 * sampleType * 2 * kW;
        struct Case {
            const char* name;
            int step, answer, status;
        } const cases[] = {
            {"negative step", -rowBytes, 0, KELVO_VIDEO_BAD_BUFFER},
            {"short step", rowBytes - 1, 0, KELVO_VIDEO_BAD_BUFFER},
            {"source failed", rowBytes, 42, KELVO_VIDEO_SOURCE_FAILED},
            {"delivered", rowBytes, 0, KELVO_VIDEO_OK},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SourceLog log;
            log.sixteen = sampleType == 2;
            log.kind = sampleType;
            log.answer = c.answer;
            ObjHandle* h = rez2XInit(frameSource, tileProgress, &log, 10, 0, kW, kH, sampleType);
            ASSERT_NE(h, nullptr);
            PageAfterAGuard memory;
            ASSERT_NE(memory.data(), nullptr);
            ASSERT_GE(memory.size(), static_cast<std::size_t>(rowBytes) * 2 * kH);
            const std::set<std::string> before = dir.names();
            EXPECT_EQ(rez2XProc(h, &log, 100, memory.data(), c.step, 2 * kW, 2 * kH), c.status);
            std::string image;
            for (const std::string& name : dir.names())
                if (before.count(name) == 0) image = name;
            ASSERT_NE(image, "");
            const std::string header = "P6\n# Created by VK for debugging\n16 12\n255\n";
            const std::string bytes = readFile(dir.file(image));
            EXPECT_EQ(bytes.substr(0, header.size()), header);
            EXPECT_EQ(bytes.size(), header.size() + (c.status == KELVO_VIDEO_OK ? 3u * 2 * kW * 2 * kH : 0u));
            EXPECT_EQ(objFree(h), 1);
        }
    }
}

// Resident memory of this process in bytes (/proc/self/statm), 0 when unknown.
std::int64_t residentBytes() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return 0;
    long long pages = 0, resident = 0;
    const int got = std::fscanf(f, "%lld %lld", &pages, &resident);
    std::fclose(f);
    return got == 2 ? resident * sysconf(_SC_PAGESIZE) : 0;
}

// Creating a pipeline allocates its frames' planes but does not fill them: a
// host may create one for a large size and still decide not to ask for a
// frame. At 4096 x 4096 the planes take 400 MB (RezDI) to 1.1 GB (RezDI2X);
// until the first request the process grows by no more than the allocator's
// first page of each plane (a 2 MB huge page where the system backs the planes
// with them) and a little besides.
TEST_F(VideoExport, CreatingAPipelineFillsNoFrameMemory) {
    constexpr int kSide = 4096;
    const int planes[] = {7 * 3 + 3, 7 * 3 + 3, 11 * 3 + 7 * 3 + 3};  // Rez2X, RezDI, RezDI2X
    for (int i = 0; i < 3; ++i) {
        const Kind& k = kKinds[i];
        SCOPED_TRACE(k.name);
        SourceLog log;
        const std::int64_t before = residentBytes();
        ASSERT_GT(before, 0);
        ObjHandle* h = (this->*k.init)(frameSource, tileProgress, &log, 40, 0, kSide, kSide, 1);
        ASSERT_NE(h, nullptr);
        EXPECT_LT(residentBytes() - before, planes[i] * ((std::int64_t{2} << 20) + 4096) + (std::int64_t{32} << 20));
        EXPECT_EQ(objFree(h), 1);
    }
}
