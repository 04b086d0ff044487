#include "kit/kit_parallel_policy.h"

#include <gtest/gtest.h>
#include <omp.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <vector>

#include "image/team_loop.h"
#include "support/child_deadline.h"
#include "support/thread_count.h"

namespace {

constexpr std::int64_t kLots = std::int64_t{1} << 40;

// Switches the watch on late threads on or off for one scope, from a full
// team, whatever the environment chose; the default and a full team come back
// at the end.
class TeamWatchScope {
public:
    explicit TeamWatchScope(bool on) : saved_(teamWatch()) {
        setTeamWatch(on);
        resetTeamThreads();
    }
    ~TeamWatchScope() {
        setTeamWatch(saved_);
        resetTeamThreads();
    }
    TeamWatchScope(const TeamWatchScope&) = delete;
    TeamWatchScope& operator=(const TeamWatchScope&) = delete;

private:
    bool saved_;
};

// One region of `team` threads timed from `startNs`.
void timedRegion(int team, std::int64_t startNs) {
    TeamArrivals arrivals(startNs);
#pragma omp parallel num_threads(team)
    arrivals.arrive();
    arrivals.finish();
}
constexpr std::int64_t kLongAgo = -1'000'000'000'000;  // every thread is late
constexpr std::int64_t kFarAhead = 1'000'000'000'000;  // no thread is late

void waitRegrowInterval() { std::this_thread::sleep_for(std::chrono::nanoseconds(kTeamRegrowNs + 20'000'000)); }

// Threads that a region's team sees (distinct thread numbers and team sizes).
int teamSizeOfTaskLoop() {
    std::atomic<int> largest{0};
    runTasksOnTeam(16, [&](int) {
        int seen = largest.load();
        const int n = omp_get_num_threads();
        while (n > seen && !largest.compare_exchange_weak(seen, n)) {
        }
    });
    return largest.load();
}

// A team starts only for enough work, with more than one thread allowed, and
// never inside a running team (a region that did not start one does not count).
TEST(ParallelPolicy, TeamOnlyForEnoughWorkOutsideARunningTeam) {
    const kelvo_test::ThreadCount threads(4);
    const TeamWatchScope unwatched(false);
    EXPECT_TRUE(worthATeam(kTeamMinWork));
    EXPECT_FALSE(worthATeam(kTeamMinWork - 1));
    EXPECT_FALSE(worthATeam(0));

    std::atomic<int> asked{0}, granted{0};
#pragma omp parallel num_threads(2)
    {
        ++asked;
        if (worthATeam(kLots)) ++granted;
    }
    EXPECT_EQ(asked.load(), 2);
    EXPECT_EQ(granted.load(), 0);

    // Tasks of the team loop are inside the team too.
    runTasksOnTeam(8, true, [&](int) {
        if (worthATeam(kLots)) ++granted;
    });
    EXPECT_EQ(granted.load(), 0);

    bool insideInactive = false;
#pragma omp parallel if (false)
    insideInactive = worthATeam(kLots);
    EXPECT_TRUE(insideInactive);

    threads.set(1);
    EXPECT_FALSE(worthATeam(kLots));
}

// Without a team the tasks run in order on the calling thread, and the first
// failure ends the loop: the tasks after it do not run and the caller gets the
// exception unchanged.
TEST(ParallelPolicy, TeamLoopWithoutATeamRunsInOrderAndStopsAtAFailure) {
    const kelvo_test::ThreadCount threads(4);
    std::vector<int> order;
    bool allOnCaller = true;
    runTasksOnTeam(6, false, [&](int i) {
        order.push_back(i);
        allOnCaller = allOnCaller && !omp_in_parallel();
    });
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(allOnCaller);

    order.clear();
    EXPECT_THROW(runTasksOnTeam(6, false,
                                [&](int i) {
                                    order.push_back(i);
                                    if (i == 2) throw std::range_error("task 2");
                                }),
                 std::range_error);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

// A region's threads that enter late count as late; threads that enter in
// time change nothing.
TEST(ParallelPolicy, RegionsReportTheThreadsThatEnteredLate) {
    const kelvo_test::ThreadCount threads(4);
    const TeamWatchScope watched(true);
    EXPECT_EQ(teamThreads(), 4);
    timedRegion(4, teamClockNs() + kFarAhead);
    EXPECT_EQ(teamThreads(), 4);
    timedRegion(3, teamClockNs() + kLongAgo);
    EXPECT_EQ(teamThreads(), 1) << "three of three late";
}

// Late threads shrink the team by their number, never below one thread; it
// grows back one thread per quiet interval up to the calling thread's count,
// and the team loops use it.
TEST(ParallelPolicy, LateThreadsShrinkTheTeamUntilQuietIntervalsPass) {
    const kelvo_test::ThreadCount threads(4);
    const TeamWatchScope watched(true);
    shrinkTeamFor(4, 2);
    EXPECT_EQ(teamThreads(), 2);
    EXPECT_TRUE(worthATeam(kLots));

    shrinkTeamFor(4, 1);
    EXPECT_EQ(teamThreads(), 2) << "a region finding fewer late threads does not raise the limit";

    waitRegrowInterval();
    EXPECT_EQ(teamThreads(), 3);
    waitRegrowInterval();
    EXPECT_EQ(teamThreads(), 4);
    waitRegrowInterval();
    EXPECT_EQ(teamThreads(), 4) << "never beyond the calling thread's count";

    // A host count below the limit wins.
    shrinkTeamFor(4, 1);
    threads.set(2);
    EXPECT_EQ(teamThreads(), 2);
    threads.set(4);
    EXPECT_EQ(teamThreads(), 3);

    // A team cut to one thread starts no team, and still grows back.
    shrinkTeamFor(4, 7);
    EXPECT_EQ(teamThreads(), 1);
    EXPECT_FALSE(worthATeam(kLots));
    waitRegrowInterval();
    EXPECT_TRUE(worthATeam(kLots));

    // Last, as its own region may find threads late on a loaded machine and
    // shrink the team further.
    shrinkTeamFor(4, 2);
    EXPECT_LE(teamSizeOfTaskLoop(), 2);
}

// Without the watch (passive waiting), late threads leave the team as it is.
TEST(ParallelPolicy, UnwatchedTeamKeepsItsSize) {
    const kelvo_test::ThreadCount threads(4);
    const TeamWatchScope unwatched(false);
    timedRegion(4, teamClockNs() + kLongAgo);
    EXPECT_EQ(teamThreads(), 4);
    EXPECT_EQ(teamSizeOfTaskLoop(), 4);
}

// The OpenMP runtime's team threads stay behind in the parent of a fork() while
// its records in the child still count them: a child forked after a team ran
// must run its regions alone, or its first team would wait for them for ever.
TEST(ParallelPolicy, AChildForkedAfterATeamRunsItsRegionsAlone) {
    const kelvo_test::ThreadCount threads(4);
    const TeamWatchScope unwatched(false);
    ASSERT_EQ(teamSizeOfTaskLoop(), 4);
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool alone = teamThreads() == 1 && !worthATeam(kLots);
        _exit(alone && teamSizeOfTaskLoop() == 1 ? 0 : 1);
    }
    EXPECT_EQ(kelvo_test::awaitChild(child, std::chrono::seconds(30)), kelvo_test::ChildEnd::kSucceeded);
    EXPECT_EQ(teamThreads(), 4) << "the parent keeps its team";
}

}  // namespace
