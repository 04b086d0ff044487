// The tiles of a frame are shared by the team the host allows: the tile progress
// callback, asked on the thread that is about to run each tile, sees more than
// one thread when eight are allowed, also for a small frame and for the request
// after the first (when the input frames are cached and only the tiles remain).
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

int texture(int time, int x, int y, int c) { return 20 + ((x + time / 20) * 5 + y * 11 + c * 31 + (x ^ y) % 13) % 200; }

TEST_F(VideoTeam, TilesOfEveryRequestRunOnMoreThanOneThread) {
    struct Case {
        const char* name;
        InitFn VideoHostTest::*init;
        ProcFn VideoHostTest::*proc;
        int scale;
    };
    const Case cases[] = {{"Rez2X", &VideoHostTest::rez2XInit, &VideoHostTest::rez2XProc, 2},
                          {"RezDI", &VideoHostTest::rezDIInit, &VideoHostTest::rezDIProc, 1},
                          {"RezDI2X", &VideoHostTest::rezDI2XInit, &VideoHostTest::rezDI2XProc, 2}};
    ThreadCount team(8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SourceLog log;
        log.picture = texture;
        ObjHandle* h = (this->*c.init)(frameSource, recordingProgress, &log, 40, 0, 256, 192, 1);
        ASSERT_NE(h, nullptr);
        for (const int t : {400, 440}) {
            HostFrame frame(false, c.scale * 256, c.scale * 192);
            askers.clear();
            ASSERT_EQ(request(this->*c.proc, h, log, t, frame), 0);
            EXPECT_GT(askers.size(), 1u) << "request at " << t;
        }
        EXPECT_EQ(objFree(h), 1);
    }
}

}  // namespace
