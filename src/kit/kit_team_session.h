// A team session: the thread team held for the whole of one long call (a
// still-image job), so that the call's many short parallel loops do not each
// wake the team anew.
//
// Every parallel loop of the library starts an OpenMP region of its own, and a
// region starts by waking the team's threads. Where the threads wait passively
// (the waiting a host chooses on a shared machine) each start costs a system
// call and a wake-up per thread, tens of microseconds a thread on a virtual
// machine; a 12-megapixel enhancement runs over a thousand regions, many of
// them a fraction of a millisecond of work. Inside a session one region spans
// the call: its first thread runs the call, the others wait for the call's
// loops and take their tasks. Between loops they spin for a short while
// (kSpinBeforeSleepNs, kit_bounded_wait.h), then sleep until the next loop
// wakes them; when the call ends they go back to the runtime's own waiting.
//
// While the calling thread runs a session, kit::runRowRangesOnTeam and
// runTasksOnTeam (image/team_loop.h) hand their tasks to the session's team
// (up to the team they were given), and worthATeam and teamThreads answer as
// outside any region. Tasks see the same thread numbers as in a region of their
// own (omp_get_thread_num), and loops split their work as before, so results
// are the same. A task's exception reaches the loop's caller as before: the
// first one is kept, tasks not yet started are skipped.
//
// The job runs inside the session's OpenMP region, so a session never holds
// host code: host callbacks are made between sessions, on the calling thread
// outside any region of the library (an orphaned OpenMP loop or barrier of the
// host's would bind to the session's region). Callers hold a session around
// the stretch of work between two callbacks.
#pragma once

#include <cstdint>
#include <type_traits>

#include "kit/kit_parallel_policy.h"

namespace kit {

// teamSessionThreads() (declared with the policy): threads of the session the
// calling thread runs, 0 when it runs none.

// On the thread running a session: runs call(context, i) for i in [0, count)
// on the session's threads numbered below maxThreads (the caller among them),
// one task at a time each, and returns when all have run; rethrows the first
// exception a task threw (the tasks not started by then are skipped).
void runTeamSessionTasks(int count, int maxThreads, void (*call)(void*, int), void* context);

// Runs job(context) on the calling thread inside a session of teamThreads()
// threads; inside a session or a parallel region, or with one thread, it just
// runs it. An exception of the job reaches the caller once the team is released.
void runInTeamSession(void (*job)(void*), void* context);

// The form with `team` just runs the job when team is false (pass worthATeam
// of the job's largest loop: a job too small for any team holds none).
template <typename Job>
void inTeamSession(bool team, Job&& job) {
    if (!team) {
        job();
        return;
    }
    using J = std::remove_reference_t<Job>;
    runInTeamSession([](void* c) { (*static_cast<J*>(c))(); }, const_cast<void*>(static_cast<const void*>(&job)));
}

template <typename Job>
void inTeamSession(Job&& job) {
    inTeamSession(true, job);
}

// Runs task(i), i in [0, count), through runTeamSessionTasks.
template <typename Task>
void runSessionTasks(int count, int maxThreads, Task& task) {
    runTeamSessionTasks(
        count, maxThreads, [](void* c, int i) { (*static_cast<Task*>(c))(i); },
        const_cast<void*>(static_cast<const void*>(&task)));
}

}  // namespace kit
