// When a loop is worth running on the OpenMP thread team, and how many threads
// that team gets.
//
// Every loop that may split its work across the team asks worthATeam with its
// work counted in sample operations: one simple arithmetic step on one sample
// (a sample written by an element-wise pass counts one; a site whose elements
// cost more, such as a grid pixel touching eight cells, multiplies by that
// cost). Every team the library starts has teamThreads() threads (or fewer,
// where a loop has fewer tasks). Only speed depends on either answer: every
// split loop gives the same results on one thread or many.
//
// Threads on a busy machine. A parallel region ends only when every thread of
// its team has run through it, so a thread that the system holds back because
// another process has its processor delays the whole region by up to a
// scheduler time slice. With the OpenMP runtime's default waiting, the team's
// idle threads spin instead of giving their processors back, so such a team
// loses about one time slice per region (a 12-megapixel enhancement runs a
// few hundred regions). The regions that time their threads (TeamArrivals)
// report threads that entered late; teamThreads() then shrinks the team by
// that many, and lets it grow again by one thread after each quiet interval,
// up to the calling thread's OpenMP thread count. With passive waiting
// (OMP_WAIT_POLICY=passive or GOMP_SPINCOUNT=0 in the environment the
// runtime read at start-up) waiting threads sleep, a late thread finds a
// processor at once, and the team keeps the full count.
#pragma once

#include <omp.h>

#include <atomic>
#include <cstdint>


namespace kit {
// Threads of the team session the calling thread runs (kit_team_session.h), 0
// when it runs none: inside a session the policy answers for the session's team.
int teamSessionThreads();
}  // namespace kit

// Below this much work, waking the team costs about as much as it saves.
inline constexpr std::int64_t kTeamMinWork = std::int64_t{1} << 18;

// A thread that enters a region this long after the region was started was
// held back by the system (waking a waiting thread takes microseconds).
inline constexpr std::int64_t kTeamLateNs = 2'000'000;

// After this long without a late thread, a shrunken team may grow by one.
inline constexpr std::int64_t kTeamRegrowNs = 250'000'000;

// Threads a team started now gets: the calling thread's OpenMP thread count
// (omp_get_max_threads, which the host sets), while threads keep arriving late
// that count less the late ones. Never below 1. In a child made by fork() from
// a parent that had more than one thread, always 1: the OpenMP runtime's
// threads (the host's teams' as well as the library's) stay behind in the
// parent, and a team in the child would wait for them for ever.
int teamThreads();

// Watches fork() from now on, so that a child knows whether its parent had
// more than one thread (see teamThreads); the library calls it when it is
// loaded, before the host can have forked. True when the watch is in place.
bool watchForkedChildren();

// True when a loop of `work` sample operations should start a team: no team is
// already running around the caller (a nested team would only queue more
// threads on cores that are busy) unless it is the team of the caller's session
// (kit_team_session.h), a team would have more than one thread, and the work
// reaches kTeamMinWork.
inline bool worthATeam(std::int64_t work) {
    return work >= kTeamMinWork && (!omp_in_parallel() || kit::teamSessionThreads() > 0) && teamThreads() > 1;
}

// Monotonic clock in nanoseconds.
std::int64_t teamClockNs();

// Times the threads of one region: made on the starting thread just before the
// region, arrive() called once by every thread of the team as it enters, then
// finish() on the starting thread after the region reports late threads.
class TeamArrivals {
public:
    // startNs: when the region counts as started (tests pass other times).
    explicit TeamArrivals(std::int64_t startNs = teamClockNs()) : start_(startNs) {}
    TeamArrivals(const TeamArrivals&) = delete;
    TeamArrivals& operator=(const TeamArrivals&) = delete;

    void arrive() {
        if (omp_get_thread_num() == 0) team_.store(omp_get_num_threads(), std::memory_order_relaxed);
        if (teamClockNs() - start_ > kTeamLateNs) late_.fetch_add(1, std::memory_order_relaxed);
    }
    void finish() const;

private:
    std::int64_t start_;
    std::atomic<int> team_{1};
    std::atomic<int> late_{0};
};

// What finish() does with its count: a team of `team` threads of which `late`
// entered late leaves room for team - late threads (at least one), unless a
// lower limit holds already.
void shrinkTeamFor(int team, int late);

// Whether late threads shrink the team (by default: unless the runtime's
// threads wait passively, see above); set for tests of either behaviour.
bool teamWatch();
void setTeamWatch(bool on);

// Forgets any shrinking: the next team gets the full count.
void resetTeamThreads();
