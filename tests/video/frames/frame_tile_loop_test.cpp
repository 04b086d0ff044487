// The tile loop: the host is asked for each tile on the calling thread,
// outside any parallel region, before the tile runs (tile by tile on one
// thread, wave by wave on a team); a stopping answer ends the asks and the
// tiles after it, not the work that follows the tiles. The team the tiles run
// on follows the library's team policy: with passive waiting (no watch on late
// threads) the host's whole thread count, after late threads too; with the
// watch on, late threads reported by earlier regions shrink it by their
// number, down to the calling thread alone.
#include "video/frames/frame_tile_loop.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>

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

// What one loop did: the asks (whether each came from the calling thread
// outside any region) and, for each tile, how many asks had been made when it
// started.
struct LoopLog {
    std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> asks{0};
    std::atomic<int> strayAsks{0};  // from another thread or inside a region
    int stopAt = 0;                 // the ask (from 1) that answers 9, 0: none
    std::mutex lock;
    std::map<int, int> asksBeforeTile;
    std::atomic<int> after{0};
};

int logAsk(void* user) {
    auto& log = *static_cast<LoopLog*>(user);
    if (std::this_thread::get_id() != log.caller || omp_in_parallel()) ++log.strayAsks;
    const int n = ++log.asks;
    return n == log.stopAt ? 9 : 0;
}

// Runs `tiles` tiles and 3 tasks after them with the log's callback; the answer.
int runLogged(LoopLog& log, int tiles) {
    return runFrameTiles(
        tiles, kFramePixels, logAsk, &log, false,
        [&](int i) {
            const int asked = log.asks.load();
            const std::lock_guard<std::mutex> hold(log.lock);
            log.asksBeforeTile[i] = asked;
        },
        3, [&](int) { ++log.after; });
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

// Each tile is asked for before it runs, on the calling thread outside any
// region: on one thread just before it, on a team before the wave holding it
// (waves of kTilesPerThreadAndWave tiles a thread).
TEST_F(FrameTileLoop, TilesAreAskedForOnTheCallingThreadBeforeTheyRun) {
    constexpr int kMany = 150;
    setTeamWatch(false);  // the team keeps its count, and the waves their size
    for (const int team : {1, 4}) {
        threads_.set(team);
        LoopLog log;
        ASSERT_EQ(runLogged(log, kMany), 0);
        EXPECT_EQ(log.asks.load(), kMany);
        EXPECT_EQ(log.strayAsks.load(), 0);
        EXPECT_EQ(log.after.load(), 3);
        ASSERT_EQ(log.asksBeforeTile.size(), static_cast<std::size_t>(kMany));
        const int wave = team == 1 ? 1 : kTilesPerThreadAndWave * team;
        for (const auto& [tile, asked] : log.asksBeforeTile)
            EXPECT_EQ(asked, std::min(kMany, (tile / wave + 1) * wave)) << "tile " << tile << ", team " << team;
    }
}

// A stopping answer is returned, nothing is asked after it, the tiles asked
// for before it run and no later one does; the tasks after the tiles run.
TEST_F(FrameTileLoop, StoppingAnswerEndsTheAsksAndTheTilesAfterIt) {
    setTeamWatch(false);
    for (const int team : {1, 4}) {
        for (const int stopAt : {1, 2, 70, 80}) {
            threads_.set(team);
            LoopLog log;
            log.stopAt = stopAt;
            EXPECT_EQ(runLogged(log, 100), 9);
            EXPECT_EQ(log.asks.load(), stopAt);
            EXPECT_EQ(log.after.load(), 3);
            EXPECT_EQ(log.asksBeforeTile.size(), static_cast<std::size_t>(stopAt - 1)) << stopAt << ", team " << team;
            if (!log.asksBeforeTile.empty()) {
                EXPECT_EQ(log.asksBeforeTile.rbegin()->first, stopAt - 2);
            }
        }
    }
}

}  // namespace
