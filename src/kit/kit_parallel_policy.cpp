#include "kit/kit_parallel_policy.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
// wait for them for ever. The runtime is shared with the host, whose own teams
// leave such records too, and it cannot be asked whether it holds any. So a
// child runs every region on its calling thread alone when its parent had more
// than one thread at the fork (the runtime's waiting threads among them), or
// when the library had started a team (should the count be unreadable).
std::atomic<bool> gTeamsStarted{false};
std::atomic<bool> gForkedAfterTeams{false};
std::atomic<bool> gParentHadThreads{false};

// The threads of this process (field 20 of /proc/self/stat, counted from the
// bracket that closes the command's name, which may hold spaces), or -1 when
// it cannot be read. Plain system calls, nothing allocated: it runs in fork().
int processThreads() {
    const int fd = open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[1024];
    std::size_t size = 0;
    for (ssize_t n; size < sizeof text - 1 && (n = read(fd, text + size, sizeof text - 1 - size)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        size += static_cast<std::size_t>(n);
    }
    close(fd);
    text[size] = '\0';
    const char* p = std::strrchr(text, ')');
    if (p == nullptr) return -1;
    // After the bracket: state (field 3) ... num_threads (field 20).
    for (int field = 2; field < 20; ++field) {
        p = std::strchr(p + 1, ' ');
        if (p == nullptr) return -1;
    }
    int threads = 0;
    for (++p; *p >= '0' && *p <= '9'; ++p) threads = threads * 10 + (*p - '0');
    return *p == ' ' ? threads : -1;
}

void noteThreadsBeforeFork() {
    const int threads = processThreads();
    gParentHadThreads.store(threads != 1, std::memory_order_relaxed);
}

void markChildAfterFork() {
    if (gTeamsStarted.load(std::memory_order_relaxed) || gParentHadThreads.load(std::memory_order_relaxed))
        gForkedAfterTeams.store(true, std::memory_order_relaxed);
}

bool registerForkWatch() {
    static const bool registered = pthread_atfork(noteThreadsBeforeFork, nullptr, markChildAfterFork) == 0;
    return registered;
}

// Records that a team of more than one thread is about to start; false when a
// forked child could not be told (no team may start then).
bool noteTeamStart() {
    if (!registerForkWatch()) return false;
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

bool watchForkedChildren() { return registerForkWatch(); }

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
