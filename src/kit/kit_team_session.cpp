#include "kit/kit_team_session.h"

#include <omp.h>

#include <atomic>
#include <exception>
#include <mutex>

#include "kit/kit_bounded_wait.h"
#include "kit/kit_parallel_policy.h"

namespace kit {
namespace {

// One session. The calling thread (thread 0 of the region) publishes a loop
// at a time; the other threads take its tasks.
//
// Publishing follows a sequence count: `generation` is odd while the caller
// writes a loop's fields and even once they are complete. A thread counts
// itself `inside` before it reads the fields and checks that the count did not
// change meanwhile; the caller, having made the count odd, waits until no
// thread is inside before it writes. Every wait spins for at most
// kSpinBeforeSleepNs, then sleeps (kit_bounded_wait.h): the waiting threads on
// `generation` (counted in `sleepers`), the caller on `remaining` and on
// `inside`.
struct Session {
    int threads = 1;

    // The published loop; written by the caller only while no thread is inside.
    void (*call)(void*, int) = nullptr;
    void* context = nullptr;
    int count = 0;
    int maxThreads = 0;
    bool closing = false;

    std::atomic<int> next{0};       // the next task to take
    std::atomic<int> remaining{0};  // tasks not finished
    std::atomic<bool> failed{false};
    std::mutex failureLock;
    std::exception_ptr failure;

    std::atomic<std::uint32_t> generation{0};
    std::atomic<int> inside{0};
    std::atomic<int> sleepers{0};
    std::atomic<bool> callerWaiting{false};     // asleep until `remaining` is 0
    std::atomic<bool> publisherWaiting{false};  // asleep until `inside` is 0
};

thread_local Session* tSession = nullptr;

// Takes and runs tasks of the published loop until none is left.
void takeTasks(Session& s) {
    for (;;) {
        const int i = s.next.fetch_add(1, std::memory_order_relaxed);
        if (i >= s.count) return;
        if (!s.failed.load(std::memory_order_relaxed)) {
            try {
                s.call(s.context, i);
            } catch (...) {
                std::lock_guard<std::mutex> hold(s.failureLock);
                if (!s.failure) s.failure = std::current_exception();
                s.failed.store(true, std::memory_order_relaxed);
            }
        }
        countDown(s.remaining, s.callerWaiting);
    }
}

// The generation a waiting thread may act on: even and not `seen`; spins for
// kSpinBeforeSleepNs, then sleeps until the caller publishes.
std::uint32_t awaitLoop(Session& s, std::uint32_t seen) {
    auto ready = [seen](std::uint32_t g) { return g != seen && (g & 1u) == 0; };
    std::uint32_t g = 0;
    if (spinUntil([&] { return ready(g = s.generation.load(std::memory_order_acquire)); })) return g;
    s.sleepers.fetch_add(1, std::memory_order_seq_cst);
    while (!ready(g = s.generation.load(std::memory_order_seq_cst))) s.generation.wait(g, std::memory_order_seq_cst);
    s.sleepers.fetch_sub(1, std::memory_order_relaxed);
    return g;
}

void serve(Session& s, int thread) {
    std::uint32_t seen = 0;
    for (;;) {
        const std::uint32_t g = awaitLoop(s, seen);
        s.inside.fetch_add(1, std::memory_order_seq_cst);
        if (s.generation.load(std::memory_order_seq_cst) != g) {  // the caller has begun the next loop
            countDown(s.inside, s.publisherWaiting);
            continue;
        }
        if (s.closing) {
            countDown(s.inside, s.publisherWaiting);
            return;
        }
        if (thread < s.maxThreads) takeTasks(s);
        seen = g;
        countDown(s.inside, s.publisherWaiting);
    }
}

// Makes a loop (or the close) visible to the waiting threads.
void publish(Session& s, void (*call)(void*, int), void* context, int count, int maxThreads, bool closing) {
    const std::uint32_t g = s.generation.load(std::memory_order_relaxed);
    s.generation.store(g + 1, std::memory_order_seq_cst);
    awaitZero(s.inside, s.publisherWaiting);  // a thread held back inside costs no processor
    s.call = call;
    s.context = context;
    s.count = count;
    s.maxThreads = maxThreads;
    s.closing = closing;
    s.next.store(0, std::memory_order_relaxed);
    s.remaining.store(count, std::memory_order_relaxed);
    s.failed.store(false, std::memory_order_relaxed);
    s.generation.store(g + 2, std::memory_order_seq_cst);
    if (s.sleepers.load(std::memory_order_seq_cst) > 0) s.generation.notify_all();
}

}  // namespace

int teamSessionThreads() { return tSession != nullptr ? tSession->threads : 0; }

void runTeamSessionTasks(int count, int maxThreads, void (*call)(void*, int), void* context) {
    Session& s = *tSession;
    if (count <= 0) return;
    publish(s, call, context, count, maxThreads, false);
    // The caller's tasks run as tasks of a region do: a loop inside one runs
    // on this thread alone instead of publishing over the loop in progress.
    tSession = nullptr;
    takeTasks(s);
    tSession = &s;
    awaitZero(s.remaining, s.callerWaiting);  // the tasks the others took
    if (s.failed.load(std::memory_order_acquire)) {
        std::exception_ptr f;
        {
            std::lock_guard<std::mutex> hold(s.failureLock);
            f = s.failure;
            s.failure = nullptr;
        }
        if (f) std::rethrow_exception(f);
    }
}

void runInTeamSession(void (*job)(void*), void* context) {
    if (tSession != nullptr || omp_in_parallel()) {
        job(context);
        return;
    }
    const int team = teamThreads();
    if (team <= 1) {
        job(context);
        return;
    }
    Session s;
    std::exception_ptr failure;
#pragma omp parallel num_threads(team)
    {
        const int thread = omp_get_thread_num();
        if (thread == 0) {
            s.threads = omp_get_num_threads();
            if (s.threads > 1) tSession = &s;
            try {
                job(context);
            } catch (...) {
                failure = std::current_exception();
            }
            tSession = nullptr;
            if (s.threads > 1) publish(s, nullptr, nullptr, 0, 0, true);
        } else {
            serve(s, thread);
        }
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace kit
