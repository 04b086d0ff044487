#include "kit/kit_parallel_policy.h"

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

}  // namespace

std::int64_t teamClockNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int teamThreads() {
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
