// The tiles of a frame are shared by the team the host allows: the tile progress
// callback, asked on the thread that is about to run each tile, is asked inside
// a team of the host's thread count, also for a small frame and for the request
// after the first (when the input frames are cached and only the tiles remain).
//
// Which threads of the team take tiles is the machine's business: on a busy
// machine a thread the system holds back may find every tile taken. What the
// library decides is the team's size, and with passive waiting (set up here,
// before the library reads it) late threads never shrink it, so the test checks
// that size, seen from inside the team, whatever else runs on the processors.
// The shrinking with active waiting is tested with the tile loop itself.
#include <omp.h>
#include <sched.h>
#include <stdlib.h>

#include <algorithm>
#include <set>
#include <thread>

#include "api/video_host.h"
#include "support/thread_count.h"

namespace {

using namespace kelvo_test;

// The teams the tiles were asked from (0: asked outside a team) and the threads
// that asked; the library asks under its common lock, one at a time.
std::set<int> teams;
std::set<std::thread::id> askers;

int recordingProgress(void* user) {
    teams.insert(omp_in_parallel() ? omp_get_num_threads() : 0);
    askers.insert(std::this_thread::get_id());
    return tileProgress(user);
}

class VideoTeam : public VideoHostTest {
protected:
    // The runtime's threads sleep while they wait, so the library keeps its
    // team whatever the load (it reads the setting with its first team).
    void SetUp() override {
        setenv("OMP_WAIT_POLICY", "passive", 1);
        VideoHostTest::SetUp();
    }
};

// A team no larger than the processors this process may run on (at least two,
// at most eight): more threads would only queue for them.
int teamSize() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 8;
    return std::clamp(cpus, 2, 8);
}

int texture(int time, int x, int y, int c) { return 20 + ((x + time / 20) * 5 + y * 11 + c * 31 + (x ^ y) % 13) % 200; }

TEST_F(VideoTeam, TilesOfEveryRequestRunOnTheHostsTeam) {
    struct Case {
        const char* name;
        InitFn VideoHostTest::*init;
        ProcFn VideoHostTest::*proc;
        int scale;
    };
    const Case cases[] = {{"Rez2X", &VideoHostTest::rez2XInit, &VideoHostTest::rez2XProc, 2},
                          {"RezDI", &VideoHostTest::rezDIInit, &VideoHostTest::rezDIProc, 1},
                          {"RezDI2X", &VideoHostTest::rezDI2XInit, &VideoHostTest::rezDI2XProc, 2}};
    const int team = teamSize();
    ThreadCount threads(team);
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
            EXPECT_EQ(teams, std::set<int>{team});
            EXPECT_GE(askers.size(), 1u);
            EXPECT_LE(askers.size(), static_cast<std::size_t>(team));
        }
        EXPECT_EQ(objFree(h), 1);
    }
}

}  // namespace
