#include "kit/kit_parallel_policy.h"

#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <string>

namespace {

// Whether the OpenMP runtime was started with passive waiting: it reads these
// variables once, when it loads, and so does this.
bool runtimeWaitsPassively() {
    if (const char* policy = std::getenv("OMP_WAIT_POLICY")) {
        std::string word;
        for (const char* c = policy; *c != '\0'; ++c)
            if (!std::isspace(static_cast<unsigned char>(*c)))
                word += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
        if (word == "passive") return true;
    }
    if (const char* spins = std::getenv("GOMP_SPINCOUNT")) {
        char* end = nullptr;
        const unsigned long long count = std::strtoull(spins, &end, 10);
        while (end != spins && *end != '\0' && std::isspace(static_cast<unsigned char>(*end))) ++end;
        if (end != spins && *end == '\0' && count == 0) return true;
    }
    return false;
}

std::atomic<bool>& watchFlag() {
    static std::atomic<bool> on{!runtimeWaitsPassively()};
    return on;
}

// The team's thread limit (0: none) and when it last changed. Process-wide:
// the processors are shared by every team of the process.
std::atomic<int> gLimit{0};
std::atomic<std::int64_t> gChangedNs{0};

// Teams and fork(). The OpenMP runtime keeps the threads of a team for the next
// region; a child made by fork() has none of them, yet the runtime's records
// (copied into the child) still count them, and the child's next team would
// wait for them for ever. Once a team of more than one thread may have started,
// a child forked from then on runs every region on its calling thread alone.
std::atomic<bool> gTeamsStarted{false};
std::atomic<bool> gForkedAfterTeams{false};

void markChildAfterFork() {
    if (gTeamsStarted.load(std::memory_order_relaxed)) gForkedAfterTeams.store(true, std::memory_order_relaxed);
}

// Records that a team of more than one thread is about to start; false when a
// forked child could not be told (no team may start then).
bool noteTeamStart() {
    static const bool forkHandled = pthread_atfork(nullptr, nullptr, markChildAfterFork) == 0;
    if (!forkHandled) return false;
    if (!gTeamsStarted.load(std::memory_order_relaxed)) gTeamsStarted.store(true, std::memory_order_relaxed);
    return true;
}

// The team a region started now may have: `threads`, or 1 where teams cannot run.
int startableTeam(int threads) {
    if (threads <= 1) return 1;
    if (gForkedAfterTeams.load(std::memory_order_relaxed) || !noteTeamStart()) return 1;
    return threads;
}

}  // namespace

std::int64_t teamClockNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {

int limitedThreads() {
    const int requested = std::max(1, omp_get_max_threads());
    int limit = gLimit.load(std::memory_order_relaxed);
    if (limit <= 0) return requested;
    const std::int64_t now = teamClockNs();
    if (now - gChangedNs.load(std::memory_order_relaxed) >= kTeamRegrowNs) {
        // A quiet interval: one thread more (no limit once the count is reached).
        const int grown = limit + 1;
        if (gLimit.compare_exchange_strong(limit, grown >= requested ? 0 : grown, std::memory_order_relaxed)) {
            gChangedNs.store(now, std::memory_order_relaxed);
            limit = grown;
        }
        if (limit <= 0) return requested;
    }
    return std::min(requested, limit);
}

}  // namespace

int teamThreads() {
    if (const int session = kit::teamSessionThreads(); session > 0) return session;
    return startableTeam(limitedThreads());
}

void TeamArrivals::finish() const {
    shrinkTeamFor(team_.load(std::memory_order_relaxed), late_.load(std::memory_order_relaxed));
}

void shrinkTeamFor(int team, int late) {
    if (late <= 0 || !teamWatch()) return;
    const int target = std::max(1, team - late);
    int limit = gLimit.load(std::memory_order_relaxed);
    // Lower only: another region may have found fewer free processors already.
    while ((limit <= 0 || limit > target) &&
           !gLimit.compare_exchange_weak(limit, target, std::memory_order_relaxed)) {
    }
    gChangedNs.store(teamClockNs(), std::memory_order_relaxed);
}

bool teamWatch() { return watchFlag().load(std::memory_order_relaxed); }

void setTeamWatch(bool on) {
    watchFlag().store(on, std::memory_order_relaxed);
    if (!on) resetTeamThreads();
}

void resetTeamThreads() {
    gLimit.store(0, std::memory_order_relaxed);
    gChangedNs.store(teamClockNs(), std::memory_order_relaxed);
}
