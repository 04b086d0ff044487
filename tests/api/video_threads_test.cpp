// The three pipelines seen from a host that sets the thread team's size: the
// same delivered bytes and the same progress asks on 1, 2 and 8 threads, for
// both sample types and sizes from 1 x 1 to odd sizes with clipped tiles.
#include <string>
#include <tuple>
#include <vector>

#include "api/video_host.h"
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

}  // namespace
