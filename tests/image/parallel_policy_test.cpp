#include "kit/kit_parallel_policy.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "image/team_loop.h"
#include "support/thread_count.h"

namespace {

constexpr std::int64_t kLots = std::int64_t{1} << 40;

// A team starts only for enough work, with more than one thread allowed, and
// never inside a running team (a region that did not start one does not count).
TEST(ParallelPolicy, TeamOnlyForEnoughWorkOutsideARunningTeam) {
    const kelvo_test::ThreadCount threads(4);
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

}  // namespace
