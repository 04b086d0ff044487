// The team a frame's tiles run on follows the library's team policy: with
// passive waiting (no watch on late threads) the host's whole thread count,
// after late threads too; with the watch on, late threads reported by earlier
// regions shrink it by their number, down to the calling thread alone.
#include "video/frames/frame_tile_loop.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <mutex>
#include <set>

#include "support/thread_count.h"

namespace {

constexpr int kTiles = 24;
constexpr std::int64_t kFramePixels = std::int64_t{1} << 20;  // enough work for a team

struct TileTeams {
    std::mutex lock;
    std::set<int> teams;  // team sizes the tiles ran in (0: outside a team)
    int asks = 0;
};

int countAsk(void* user) {
    ++static_cast<TileTeams*>(user)->asks;  // asked one at a time
    return 0;
}

// Runs one frame's tiles right after `late` of a team of `team` threads were
// reported late; the sizes of the teams its tiles ran in. A shrunken team
// grows again only after kTeamRegrowNs without late threads: when that much
// time passed between the report and the tiles' end (a heavily loaded machine),
// the frame is run again.
std::set<int> tileTeamsAfterLate(int team, int late) {
    for (;;) {
        TileTeams seen;
        resetTeamThreads();
        const std::int64_t reported = teamClockNs();
        shrinkTeamFor(team, late);
        const int stop = runFrameTiles(kTiles, kFramePixels, countAsk, &seen, false, [&](int) {
            const std::lock_guard<std::mutex> hold(seen.lock);
            seen.teams.insert(omp_in_parallel() ? omp_get_num_threads() : 0);
        });
        EXPECT_EQ(stop, 0);
        EXPECT_EQ(seen.asks, kTiles);
        if (teamClockNs() - reported < kTeamRegrowNs) return seen.teams;
    }
}

class FrameTileLoop : public ::testing::Test {
protected:
    void TearDown() override {
        setTeamWatch(savedWatch_);
        resetTeamThreads();
    }
    const kelvo_test::ThreadCount threads_{4};
    const bool savedWatch_ = teamWatch();
};

TEST_F(FrameTileLoop, UnwatchedTeamKeepsTheHostsCountAfterLateThreads) {
    setTeamWatch(false);
    for (const int late : {0, 1, 3})
        EXPECT_EQ(tileTeamsAfterLate(4, late), std::set<int>{4}) << late << " late";
}

TEST_F(FrameTileLoop, WatchedTeamShrinksByTheLateThreads) {
    setTeamWatch(true);
    EXPECT_EQ(tileTeamsAfterLate(4, 1), std::set<int>{3});
    EXPECT_EQ(tileTeamsAfterLate(4, 2), std::set<int>{2});
    EXPECT_EQ(tileTeamsAfterLate(4, 3), std::set<int>{0}) << "one thread left: the calling thread runs the tiles";
}

}  // namespace
