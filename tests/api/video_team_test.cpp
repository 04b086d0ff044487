// The tile progress callback of every request, a frame's first and the one a
// period later (when the input frames are cached and only the tiles remain),
// is asked on the thread that called Proc, outside any parallel region, while
// the frame's tiles run on a team of the host's thread count (the team's size
// is the tile loop's business, tested with the tile loop itself).
#include <omp.h>

#include <set>
#include <thread>

#include "api/video_host.h"
#include "support/thread_count.h"

namespace {

using namespace kelvo_test;

// The teams the tiles were asked from (0: asked outside a team) and the threads
// that asked.
std::set<int> teams;
std::set<std::thread::id> askers;

int recordingProgress(void* user) {
    teams.insert(omp_in_parallel() ? omp_get_num_threads() : 0);
    askers.insert(std::this_thread::get_id());
    return tileProgress(user);
}

using VideoTeam = VideoHostTest;

int texture(int time, int x, int y, int c) { return 20 + ((x + time / 20) * 5 + y * 11 + c * 31 + (x ^ y) % 13) % 200; }

TEST_F(VideoTeam, TilesOfEveryRequestAreAskedForOnTheCallingThread) {
    struct Case {
        const char* name;
        InitFn VideoHostTest::*init;
        ProcFn VideoHostTest::*proc;
        int scale;
    };
    const Case cases[] = {{"Rez2X", &VideoHostTest::rez2XInit, &VideoHostTest::rez2XProc, 2},
                          {"RezDI", &VideoHostTest::rezDIInit, &VideoHostTest::rezDIProc, 1},
                          {"RezDI2X", &VideoHostTest::rezDI2XInit, &VideoHostTest::rezDI2XProc, 2}};
    ThreadCount threads(4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SourceLog log;
        log.picture = texture;
        ObjHandle* h = (this->*c.init)(frameSource, recordingProgress, &log, 40, 0, 256, 192, 1);
        ASSERT_NE(h, nullptr);
        // The first request and the one a period later.
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(k == 0 ? "first request" : "request one period later");
            HostFrame frame(false, c.scale * 256, c.scale * 192);
            teams.clear();
            askers.clear();
            ASSERT_EQ(request(this->*c.proc, h, log, 400 + 40 * k, frame), 0);
            EXPECT_EQ(teams, std::set<int>{0});
            EXPECT_EQ(askers, std::set<std::thread::id>{std::this_thread::get_id()});
        }
        EXPECT_EQ(objFree(h), 1);
    }
}

}  // namespace
