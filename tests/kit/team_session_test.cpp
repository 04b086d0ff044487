// Team sessions: the loops a session's job runs are taken by the session's
// threads (every task once, up to the team a loop was given), worthATeam and
// teamThreads answer as outside a region, exceptions of tasks and of the job
// reach their callers with the team released, and loops keep coming through
// after the waiting threads went to sleep, however they are spaced.
#include "kit/kit_team_session.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "image/team_loop.h"
#include "kit/kit_engine.h"
#include "kit/kit_parallel_policy.h"
#include "support/thread_count.h"

namespace {

constexpr std::int64_t kLots = std::int64_t{1} << 40;

// Ends the process with a message if a scope is not left in time: a lost
// wake-up would otherwise hang the run until the test timeout.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : thread_([this, limit] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!done_.wait_for(lock, limit, [this] { return finished_; })) {
                  std::fprintf(stderr, "team session test: no progress for %lld s\n",
                               static_cast<long long>(limit.count()));
                  std::abort();
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
        }
        done_.notify_one();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread thread_;
};

// The policy's answers on a session's own thread, and the loops it runs:
// every task once, on several of the session's threads.
TEST(TeamSession, LoopsRunEveryTaskOnceOnTheSessionsThreads) {
    const kelvo_test::ThreadCount threads(4);
    const Watchdog watchdog(std::chrono::seconds(120));
    EXPECT_EQ(kit::teamSessionThreads(), 0);
    bool policy = false;
    int seenThreads = 0;
    std::vector<int> runs(1000);
    kit::inTeamSession([&] {
        policy = kit::teamSessionThreads() == 4 && teamThreads() == 4 && worthATeam(kLots) &&
                 !worthATeam(kTeamMinWork - 1) && omp_in_parallel();
        // Each task waits until all four threads hold one, or a deadline passes
        // (a busy machine may hold a thread back for a while).
        std::atomic<int> holding{0};
        std::atomic<unsigned> threadBits{0};
        runTasksOnTeam(4, [&](int) {
            threadBits.fetch_or(1u << omp_get_thread_num());
            holding.fetch_add(1);
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (holding.load() < 4 && std::chrono::steady_clock::now() < end) std::this_thread::yield();
        });
        seenThreads = __builtin_popcount(threadBits.load());
        // Row ranges and tasks, loop after loop: each element written by one task.
        for (int loop = 0; loop < 50; ++loop) {
            kit::runRowRangesOnTeam(static_cast<int>(runs.size()), 4, [&](int y0, int y1) {
                for (int y = y0; y < y1; ++y) ++runs[static_cast<std::size_t>(y)];
            });
            runTasksOnTeam(static_cast<int>(runs.size()), [&](int i) { ++runs[static_cast<std::size_t>(i)]; });
        }
    });
    EXPECT_TRUE(policy);
    EXPECT_EQ(seenThreads, 4);
    for (std::size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i], 100) << "element " << i;
    EXPECT_EQ(kit::teamSessionThreads(), 0);
    EXPECT_FALSE(omp_in_parallel());
}

// A loop given fewer threads than the session holds runs on those only (row
// runners size per-thread buffers by the team they ask for); inside a task (on
// the session's own thread too), and in a session started inside a session,
// nothing starts a team of its own.
TEST(TeamSession, LoopsKeepToTheirTeamAndTasksStartNoTeam) {
    const kelvo_test::ThreadCount threads(4);
    const Watchdog watchdog(std::chrono::seconds(120));
    std::atomic<int> highest{-1};
    std::atomic<int> teamInTask{0};
    int nested = 0;
    kit::inTeamSession([&] {
        for (int loop = 0; loop < 20; ++loop)
            kit::runRowRangesOnTeam(64, 2, [&](int, int) {
                int seen = highest.load();
                const int t = omp_get_thread_num();
                while (t > seen && !highest.compare_exchange_weak(seen, t)) {
                }
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            });
        // Long enough that the session's own thread takes some of them too.
        runTasksOnTeam(16, [&](int) {
            const std::thread::id me = std::this_thread::get_id();
            bool alone = true;
            kit::runRowRangesOnTeam(8, 4, [&](int, int) { alone = alone && std::this_thread::get_id() == me; });
            if (worthATeam(kLots) || kit::teamSessionThreads() != 0 || !alone) ++teamInTask;
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        });
        kit::inTeamSession([&] { nested = kit::teamSessionThreads(); });
    });
    EXPECT_GE(highest.load(), 0);
    EXPECT_LT(highest.load(), 2);
    EXPECT_EQ(teamInTask.load(), 0);
    EXPECT_EQ(nested, 4);
}

// A task's exception reaches the loop's caller unchanged and the session goes
// on; the job's own exception reaches the session's caller with the team
// released, and the next session runs.
TEST(TeamSession, ExceptionsReachTheirCallers) {
    const kelvo_test::ThreadCount threads(4);
    const Watchdog watchdog(std::chrono::seconds(120));
    int caught = 0;
    std::atomic<int> afterwards{0};
    kit::inTeamSession([&] {
        try {
            runTasksOnTeam(64, [&](int i) {
                if (i == 5) throw std::range_error("task 5");
            });
        } catch (const std::range_error&) {
            ++caught;
        }
        try {
            kit::runRowRangesOnTeam(32, 4, [&](int y0, int) {
                if (y0 == 0) throw 7;
            });
        } catch (int e) {
            caught += e == 7;
        }
        runTasksOnTeam(64, [&](int) { ++afterwards; });
    });
    EXPECT_EQ(caught, 2);
    EXPECT_EQ(afterwards.load(), 64);

    EXPECT_THROW(kit::inTeamSession([] {
                     runTasksOnTeam(8, [](int) {});
                     throw std::out_of_range("job");
                 }),
                 std::out_of_range);
    std::atomic<int> next{0};
    kit::inTeamSession([&] { runTasksOnTeam(8, [&](int) { ++next; }); });
    EXPECT_EQ(next.load(), 8);
}

// Loops spaced closer and further apart than the waiting threads spin, so that
// they are caught spinning, falling asleep and asleep: none is lost.
TEST(TeamSession, LoopsComeThroughWhetherTheTeamSpinsOrSleeps) {
    const kelvo_test::ThreadCount threads(4);
    const Watchdog watchdog(std::chrono::seconds(240));
    const int gapsUs[] = {0, 20, 90, 100, 110, 150, 400, 2000};
    std::int64_t total = 0;
    kit::inTeamSession([&] {
        for (int round = 0; round < 40; ++round)
            for (int gap : gapsUs) {
                std::atomic<int> done{0};
                runTasksOnTeam(1 + round % 9, [&](int) { ++done; });
                total += done.load();
                if (gap > 0) std::this_thread::sleep_for(std::chrono::microseconds(gap));
            }
        // Many loops back to back, some of them of one task.
        for (int loop = 0; loop < 20000; ++loop) {
            std::atomic<int> done{0};
            runTasksOnTeam(1 + loop % 5, [&](int) { ++done; });
            total += done.load();
        }
    });
    std::int64_t expected = 0;
    for (int round = 0; round < 40; ++round) expected += 8 * (1 + round % 9);
    for (int loop = 0; loop < 20000; ++loop) expected += 1 + loop % 5;
    EXPECT_EQ(total, expected);
}

// With one thread, inside a parallel region, or told there is no team to
// hold, a session just runs the job.
TEST(TeamSession, WithoutATeamTheJobJustRuns) {
    const kelvo_test::ThreadCount threads(1);
    int seen = -1;
    kit::inTeamSession([&] { seen = kit::teamSessionThreads(); });
    EXPECT_EQ(seen, 0);
    threads.set(4);
    kit::inTeamSession(false, [&] { seen = kit::teamSessionThreads() + (omp_in_parallel() ? 10 : 0); });
    EXPECT_EQ(seen, 0);
    kit::inTeamSession(true, [&] { seen = kit::teamSessionThreads(); });
    EXPECT_EQ(seen, 4);
    std::atomic<int> inRegion{0};
#pragma omp parallel num_threads(2)
    kit::inTeamSession([&] { inRegion += kit::teamSessionThreads() == 0 ? 1 : 0; });
    EXPECT_EQ(inRegion.load(), 2);
}

}  // namespace
