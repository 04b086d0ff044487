// Runs `count` independent tasks on the OpenMP thread team, one task at a time
// per thread (dynamic schedule, chunks of one), and carries a failure back to
// the calling thread.
//
// An exception thrown by a task stays inside its worker: the first one is kept
// (std::exception_ptr, taken under a lock of the loop's own), the tasks not
// yet started are skipped, and once the loop has ended the kept exception is
// rethrown on the calling thread, unchanged (an int stays an int, a
// MemoryException a MemoryException). Tasks release what they hold by scope, so
// nothing they made outlives the loop.
//
// The form with `team` runs the tasks in order on the calling thread when team
// is false (pass worthATeam(work), parallel_policy.h); a throwing task then
// ends the loop at once, so the same tasks are skipped and the same exception
// reaches the caller.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>

#include "kit/kit_parallel_policy.h"
#include "kit/kit_team_session.h"

template <typename Task>
void runTasksOnTeam(int count, Task&& task) {
    if (const int team = kit::teamSessionThreads(); team > 0) {  // the team a session holds
        kit::runSessionTasks(count, team, task);
        return;
    }
    std::exception_ptr failure;
    std::mutex failureLock;
    std::atomic<bool> failed{false};
    TeamArrivals arrivals;
#pragma omp parallel num_threads(teamThreads())
    {
        arrivals.arrive();
#pragma omp for schedule(dynamic, 1)
        for (int i = 0; i < count; ++i) {
            if (failed.load(std::memory_order_relaxed)) continue;
            try {
                task(i);
            } catch (...) {
                {
                    const std::lock_guard<std::mutex> hold(failureLock);
                    if (!failure) failure = std::current_exception();
                }
                failed.store(true, std::memory_order_relaxed);
            }
        }
    }
    arrivals.finish();
    if (failure) std::rethrow_exception(failure);
}

template <typename Task>
void runTasksOnTeam(int count, bool team, Task&& task) {
    if (team) {
        runTasksOnTeam(count, task);
        return;
    }
    for (int i = 0; i < count; ++i) task(i);
}
