// The three pipelines seen from a host that sets the thread team's size: the
// same delivered bytes and the same progress asks on 1, 2 and 8 threads, for
// both sample types and sizes from 1 x 1 to odd sizes with clipped tiles; and
// pipelines run at the same time on several host threads, one handle each,
// delivering what they deliver one after the other.
#include <algorithm>
#include <cstdio>
#include <latch>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "api/video_host.h"
#include "support/temp_dir.h"
#include "support/thread_count.h"

namespace {

using namespace kelvo_test;

// One instance per pipeline and sample type (ctest runs them side by side).
class VideoThreads : public kelvo_test::VideoHostTest, public testing::WithParamInterface<std::tuple<int, int>> {};

struct Pipeline {
    const char* name;
    InitFn VideoThreads::*init;
    ProcFn VideoThreads::*proc;
    int outScale;
    int period;
    std::vector<int> times;  // requests in order
};

// Texture panning by two samples a frame, a little different in each colour.
int panning(int time, int x, int y, int c) { return 30 + ((x + time / 20) * 7 + y * 13 + c * 29 + (x * y) % 11) % 190; }

const Pipeline kPipelines[] = {
    {"Rez2X", &VideoThreads::rez2XInit, &VideoThreads::rez2XProc, 2, 40, {400, 440}},
    {"RezDI", &VideoThreads::rezDIInit, &VideoThreads::rezDIProc, 1, 40, {400, 420, 440}},
    {"RezDI2X", &VideoThreads::rezDI2XInit, &VideoThreads::rezDI2XProc, 2, 40, {400, 420}},
};

TEST_P(VideoThreads, SameBytesAndProgressOnAnyThreadCount) {
    const Pipeline& p = kPipelines[std::get<0>(GetParam())];
    const int sampleType = std::get<1>(GetParam());
    struct Size {
        int w, h;
    };
    for (const Size s : {Size{1, 1}, Size{7, 5}, Size{130, 97}}) {
        SCOPED_TRACE(testing::Message() << p.name << " " << s.w << " x " << s.h << ", sample type "
                                        << sampleType);
        std::vector<HostFrame> first;
        std::vector<int> firstAsks;
        for (const int threads : {1, 2, 8}) {
            kelvo_test::ThreadCount team(threads);
            SourceLog log;
            log.sixteen = sampleType == 2;
            log.kind = sampleType;
            log.picture = panning;
            ObjHandle* h = (this->*p.init)(frameSource, tileProgress, &log, p.period, 0, s.w, s.h, sampleType);
            ASSERT_NE(h, nullptr);
            std::vector<HostFrame> frames;
            std::vector<int> asks;
            for (const int t : p.times) {
                frames.emplace_back(sampleType == 2, p.outScale * s.w, p.outScale * s.h);
                Calls calls;
                EXPECT_EQ(request(this->*p.proc, h, log, t, frames.back(), &calls), 0);
                EXPECT_TRUE(frames.back().untouchedOutsideColour());
                asks.push_back(calls.progress);
            }
            EXPECT_EQ(objFree(h), 1);
            if (threads == 1) {
                first = frames;
                firstAsks = asks;
                continue;
            }
            EXPECT_EQ(asks, firstAsks) << threads << " threads";
            for (std::size_t i = 0; i < frames.size(); ++i)
                EXPECT_TRUE(frames[i] == first[i]) << threads << " threads, request " << p.times[i];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(PipelinesAndSampleTypes, VideoThreads,
                         testing::Combine(testing::Range(0, 3), testing::Values(1, 2)),
                         [](const testing::TestParamInfo<std::tuple<int, int>>& info) {
                             return std::string(kPipelines[std::get<0>(info.param)].name) +
                                    (std::get<1>(info.param) == 2 ? "_16bit" : "_8bit");
                         });

// Twelve pipelines (every kind and sample type, twice), each made, asked for
// a sequence of frames (a cached one, a settings change, a jump back) and
// released on a host thread of its own, all at the same time and with the trace
// log on: every request answers as it does when the pipelines run one after the
// other, with the same bytes, and the trace log holds the same number of whole
// records, each with a number of its own.
class VideoConcurrentHandles : public kelvo_test::VideoHostTest {
protected:
    struct Run {
        std::vector<int> statuses;
        std::vector<HostFrame> frames;
        int freed = 0;
    };

    // One pipeline's whole life; `start` lets the threads begin together.
    Run runPipeline(int index, std::latch* start) {
        const Pipeline& p = kPipelines[index % 3];
        const int sampleType = 1 + (index / 3) % 2;
        constexpr int kW = 32, kH = 24;
        SourceLog log;
        log.sixteen = sampleType == 2;
        log.kind = sampleType;
        log.picture = [index](int time, int x, int y, int c) { return panning(time + 7 * index, x, y, c); };
        Run run;
        kelvo_test::ThreadCount team(2);
        if (start != nullptr) start->arrive_and_wait();
        const InitFn init[3] = {rez2XInit, rezDIInit, rezDI2XInit};
        const ProcFn proc = index % 3 == 0 ? rez2XProc : (index % 3 == 1 ? rezDIProc : rezDI2XProc);
        ObjHandle* h = init[index % 3](frameSource, tileProgress, &log, p.period, 0, kW, kH, sampleType);
        if (h == nullptr) return run;
        const int last = p.times.back();
        for (const int t : {p.times[0], last, last, -1, last + p.period, p.times[0]}) {
            if (t == -1) {  // new settings make the cached frames stale
                if (index % 3 == 0) rez2XParam(h, 0, 6.0f, 0.0f, 0.65f, 1.1f, 1.1f, 3, 1, 0, 0);
                if (index % 3 == 1) rezDIParam(h, 1, 3, 6.0f, 0.03f, 0.65f, 0);
                if (index % 3 == 2)
                    rezDI2XParam(h, 0, 1, 3, 6.0f, 0.03f, 0.65f, 4.0f, 0.0f, 0.65f, 1.1f, 1.1f, 3, 1, 0, 0);
                continue;
            }
            run.frames.emplace_back(sampleType == 2, p.outScale * kW, p.outScale * kH);
            run.statuses.push_back(request(proc, h, log, t, run.frames.back()));
        }
        run.freed = objFree(h);
        return run;
    }

    // Record numbers of a trace log, in file order.
    static std::vector<int> recordNumbers(const std::string& log) {
        std::vector<int> numbers;
        const std::regex record("<<<<([0-9]+): [^<>]*>>>>\n");
        for (auto it = std::sregex_iterator(log.begin(), log.end(), record); it != std::sregex_iterator(); ++it)
            numbers.push_back(std::stoi((*it)[1].str()));
        return numbers;
    }
};

TEST_F(VideoConcurrentHandles, SameResultsAsOneAfterTheOther) {
    constexpr int kPipelinesAtOnce = 12;
    kelvo_test::TempDir dir;
    std::vector<Run> alone(kPipelinesAtOnce), together(kPipelinesAtOnce);

    ASSERT_EQ(setupLib(1, dir.path().c_str()), 1);
    std::remove(dir.file("vktrace_log.txt").c_str());  // the set-up's own records
    for (int i = 0; i < kPipelinesAtOnce; ++i) alone[i] = runPipeline(i, nullptr);
    const std::vector<int> aloneRecords = recordNumbers(kelvo_test::readFile(dir.file("vktrace_log.txt")));
    std::remove(dir.file("vktrace_log.txt").c_str());

    std::latch start(kPipelinesAtOnce);
    {
        std::vector<std::thread> threads;
        for (int i = 0; i < kPipelinesAtOnce; ++i)
            threads.emplace_back([&, i] { together[i] = runPipeline(i, &start); });
        for (std::thread& t : threads) t.join();
    }
    const std::string log = kelvo_test::readFile(dir.file("vktrace_log.txt"));
    setupLib(0, dir.path().c_str());

    for (int i = 0; i < kPipelinesAtOnce; ++i) {
        SCOPED_TRACE(testing::Message() << kPipelines[i % 3].name << " " << (i / 3 % 2 == 0 ? "8" : "16") << "-bit");
        EXPECT_EQ(together[i].freed, 1);
        EXPECT_EQ(together[i].statuses, alone[i].statuses);
        EXPECT_EQ(together[i].statuses, std::vector<int>(5, 0));
        ASSERT_EQ(together[i].frames.size(), alone[i].frames.size());
        for (std::size_t r = 0; r < alone[i].frames.size(); ++r)
            EXPECT_TRUE(together[i].frames[r] == alone[i].frames[r]) << "request " << r;
    }
    // Whole records only, as many as before, each number once and none skipped.
    std::vector<int> numbers = recordNumbers(log);
    EXPECT_EQ(numbers.size(), aloneRecords.size());
    EXPECT_EQ(static_cast<std::size_t>(std::count(log.begin(), log.end(), '<')), 4 * numbers.size());
    std::sort(numbers.begin(), numbers.end());
    for (std::size_t i = 1; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], numbers[i - 1] + 1);
}

}  // namespace
