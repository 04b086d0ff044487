// Bounded waits: a thread waiting for a count to reach 0 spins only briefly,
// then sleeps, so a partner held back for a long time costs it no processor;
// and however the count's last step falls against the waiter's spin and
// sleep, the waiter wakes.
#include "kit/kit_bounded_wait.h"

#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// A partner that holds the count for 400 ms: the waiter uses a small part of
// that on a processor (a waiter that spun would use nearly all of it, unless
// the machine were too busy to let it).
TEST(BoundedWait, WaiterSleepsWhileItsPartnerIsAway) {
    std::atomic<int> count{1};
    std::atomic<bool> waiting{false};
    std::thread partner([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        kit::countDown(count, waiting);
    });
    const double before = threadCpuSeconds();
    kit::awaitZero(count, waiting);
    const double used = threadCpuSeconds() - before;
    partner.join();
    EXPECT_EQ(count.load(), 0);
    EXPECT_LT(used, 0.1) << "processor seconds spent waiting";
}

// The last step lands before, during and after the waiter's spin, and against
// its falling asleep: it always wakes (a lost wake-up would hang here until the
// test's time limit).
TEST(BoundedWait, NoWakeUpIsLost) {
    const int gapsUs[] = {0, 5, 50, 95, 100, 105, 150, 400};
    for (int round = 0; round < 200; ++round) {
        const int parts = 1 + round % 3;
        std::atomic<int> count{parts};
        std::atomic<bool> waiting{false};
        const int gap = gapsUs[round % 8];
        std::thread partner([&] {
            for (int k = 0; k < parts; ++k) {
                if (gap > 0) std::this_thread::sleep_for(std::chrono::microseconds(gap));
                kit::countDown(count, waiting);
            }
        });
        kit::awaitZero(count, waiting);
        partner.join();
        ASSERT_EQ(count.load(), 0) << "round " << round;
        ASSERT_FALSE(waiting.load());
    }
}

}  // namespace
