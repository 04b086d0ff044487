// The tiles of a frame are shared by the team the host allows: the tile progress
// callback, asked on the thread that is about to run each tile, sees more than
// one thread when the host allows a team, also for a small frame and for the
// request after the first (when the input frames are cached and only the tiles
// remain).
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "api/video_host.h"
#include "support/thread_count.h"

namespace {

using namespace kelvo_test;

// Threads that asked; the library asks under its common lock, one at a time.
std::set<std::thread::id> askers;

int recordingProgress(void* user) {
    askers.insert(std::this_thread::get_id());
    return tileProgress(user);
}

class VideoTeam : public VideoHostTest {};

// A team no larger than the processors this process may run on (at least two,
// at most eight): threads beyond them arrive late at every region, and the
// library then rightly shrinks its team.
int teamSize() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 8;
    return std::clamp(cpus, 2, 8);
}

int texture(int time, int x, int y, int c) { return 20 + ((x + time / 20) * 5 + y * 11 + c * 31 + (x ^ y) % 13) % 200; }

TEST_F(VideoTeam, TilesOfEveryRequestRunOnMoreThanOneThread) {
    struct Case {
        const char* name;
        InitFn VideoHostTest::*init;
        ProcFn VideoHostTest::*proc;
        ClearFn VideoHostTest::*clear;
        int scale;
    };
    const Case cases[] = {{"Rez2X", &VideoHostTest::rez2XInit, &VideoHostTest::rez2XProc, &VideoHostTest::rez2XClear, 2},
                          {"RezDI", &VideoHostTest::rezDIInit, &VideoHostTest::rezDIProc, &VideoHostTest::rezDIClear, 1},
                          {"RezDI2X", &VideoHostTest::rezDI2XInit, &VideoHostTest::rezDI2XProc,
                           &VideoHostTest::rezDI2XClear, 2}};
    ThreadCount team(teamSize());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SourceLog log;
        log.picture = texture;
        ObjHandle* h = (this->*c.init)(frameSource, recordingProgress, &log, 40, 0, 256, 192, 1);
        ASSERT_NE(h, nullptr);
        // The first request and the one a period later, from an empty cache. A
        // thread the system held back (other test processes share the
        // processors) shrinks the library's team for a quarter of a second, so a
        // pair whose tiles ran on one thread is tried again after a pause, up to
        // three times; a team policy that never shares the tiles fails all three.
        std::size_t threads[2] = {0, 0};
        for (int attempt = 0; attempt < 3 && std::min(threads[0], threads[1]) < 2; ++attempt) {
            if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
            (this->*c.clear)(h);
            for (int k = 0; k < 2; ++k) {
                HostFrame frame(false, c.scale * 256, c.scale * 192);
                askers.clear();
                ASSERT_EQ(request(this->*c.proc, h, log, 400 + 40 * k, frame), 0);
                threads[k] = askers.size();
            }
        }
        EXPECT_GT(threads[0], 1u) << "first request";
        EXPECT_GT(threads[1], 1u) << "request one period later";
        EXPECT_EQ(objFree(h), 1);
    }
}

}  // namespace
