#include "kit/kit_block_cache.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <pthread.h>
#include <thread>
#include <vector>

#include "kit/kit_block_pool.h"
#include "kit/kit_page_arena.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Kept {
    void* block;
    std::size_t classBytes;
    std::uint64_t order;  // when it was given: smaller is older
};

struct CacheState {
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<Kept> kept;
    std::size_t bytes = 0;       // kept
    std::size_t live = 0;        // handed out (large classes only), at the classes of the blocks
    std::size_t needed = 0;      // handed out, at the classes requested (a larger block may serve)
    std::size_t peakNeeded = 0;  // most ever requested at once since the last release
    std::uint64_t nextOrder = 0;
    Clock::time_point lastUse{};
    bool trimmerStarted = false;
    bool trimmerFailed = false;
    // The trimmer waits for kept blocks (without a deadline): only then does a
    // give have to wake it. Waiting for a deadline, it finds any later use when
    // it wakes, so a give costs no wake-up then (no switch to the trimmer and
    // back for every block given back).
    bool trimmerIdle = false;
};

// Built in static storage on first use, so that no call (a release among them)
// fails for want of memory to hold it, and never destroyed: the detached trimmer
// may still wait on it while the process exits.
CacheState& state() {
    alignas(CacheState) static unsigned char storage[sizeof(CacheState)];
    static CacheState* s = new (storage) CacheState;
    return *s;
}

// Called without the cache's lock: the arena takes its own.
void freeAll(std::vector<Kept>& blocks) {
    for (const Kept& k : blocks) systemBlockGive(k.block, k.classBytes);
    blocks.clear();
}

// Waits while the cache is in use; empties it once it has been idle long enough.
void trimmer(CacheState* s) {
    const auto idle = std::chrono::milliseconds(kBlockCacheIdleMs);
    std::vector<Kept> released;
    std::unique_lock<std::mutex> lock(s->mutex);
    for (;;) {
        if (s->kept.empty() && blockPoolBytes() == 0) {
            s->trimmerIdle = true;
            s->wake.wait(lock);
            s->trimmerIdle = false;
            continue;
        }
        // The pools of smaller blocks count as use of the allocator too.
        const Clock::time_point poolUse{std::chrono::duration_cast<Clock::duration>(
            std::chrono::nanoseconds(blockPoolLastUse()))};
        const Clock::time_point due = std::max(s->lastUse, poolUse) + idle;
        if (Clock::now() < due) {
            s->wake.wait_until(lock, due);
            continue;
        }
        released.swap(s->kept);
        s->bytes = 0;
        s->peakNeeded = s->needed;
        lock.unlock();
        {
            const PageArenaBatch batch;
            freeAll(released);
            blockPoolRelease();
        }
        pageArenaTrim();
        lock.lock();
    }
}

// A child made by fork() has no trimmer and must not find the lock held by a
// thread of the parent: the lock is taken across fork(), and the child starts a
// trimmer of its own with its next kept block. The parent's trimmer may be
// waiting on the condition variable at the fork; the child's copy still counts
// that waiter, which does not exist there, and waking it would block for ever.
// So the child gets a fresh lock and condition variable, built over the copies
// (destroying those would wait for the missing waiter as well).
void lockBeforeFork() { state().mutex.lock(); }
void unlockInParent() { state().mutex.unlock(); }
void renewInChild() {
    CacheState& s = state();
    new (&s.mutex) std::mutex;
    new (&s.wake) std::condition_variable;
    s.trimmerStarted = false;
    s.trimmerIdle = false;
}

// Starts the trimmer once; false when no thread could be started.
bool trimmerRunning(CacheState& s) {
    if (s.trimmerStarted) return true;
    if (s.trimmerFailed) return false;
    static const bool forkHandled = pthread_atfork(lockBeforeFork, unlockInParent, renewInChild) == 0;
    if (!forkHandled) {
        s.trimmerFailed = true;
        return false;
    }
    try {
        std::thread(trimmer, &s).detach();
        s.trimmerStarted = true;
    } catch (...) {
        s.trimmerFailed = true;
    }
    return s.trimmerStarted;
}

// Index of the kept block that serves a request of class `classBytes`: the
// smallest of class `classBytes` to `largest`, of equal ones the most recently
// given (the likeliest still in the processor's cache); kept.size() when none.
std::size_t bestFit(const std::vector<Kept>& kept, std::size_t classBytes, std::size_t largest) {
    std::size_t best = kept.size();
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const Kept& k = kept[i];
        if (k.classBytes < classBytes || k.classBytes > largest) continue;
        if (best == kept.size() || k.classBytes < kept[best].classBytes ||
            (k.classBytes == kept[best].classBytes && k.order > kept[best].order))
            best = i;
    }
    return best;
}

// Moves kept block `i` to the handed-out blocks; returns it.
void* handOut(CacheState& s, std::size_t i, std::size_t classBytes, std::size_t* blockClass) {
    void* block = s.kept[i].block;
    *blockClass = s.kept[i].classBytes;
    s.bytes -= *blockClass;
    s.live += *blockClass;
    s.needed += classBytes;
    if (s.needed > s.peakNeeded) s.peakNeeded = s.needed;
    s.kept[i] = s.kept.back();
    s.kept.pop_back();
    return block;
}

// Moves kept block `i` to `evicted`, to be freed once the lock is let go;
// false (the block stays kept) when the list cannot grow.
bool evict(CacheState& s, std::size_t i, std::vector<Kept>& evicted) {
    try {
        evicted.push_back(s.kept[i]);
    } catch (...) {
        return false;
    }
    s.bytes -= s.kept[i].classBytes;
    s.kept[i] = s.kept.back();
    s.kept.pop_back();
    return true;
}

}  // namespace

std::size_t blockCacheClass(std::size_t bytes) {
    return bytes < kBlockCacheMinBytes ? bytes : roundUpBySixteenths(bytes, kBlockCacheMinBytes);
}

void* blockCacheTake(std::size_t classBytes, std::size_t* blockClass) {
    if (classBytes < kBlockCacheMinBytes) return nullptr;
    CacheState& s = state();
    std::vector<Kept> evicted;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.lastUse = Clock::now();
        std::size_t best = bestFit(s.kept, classBytes, classBytes + classBytes / kBlockCacheSlack);
        if (best != s.kept.size()) return handOut(s, best, classBytes, blockClass);
        // A miss. A new block may be mapped while kept and live blocks together
        // stay within the headroom over the most ever requested at once.
        const std::size_t bound = s.peakNeeded + s.peakNeeded / kBlockCacheHeadroom;
        if (s.bytes + s.live + classBytes <= bound) return nullptr;
        // Beyond it, the smallest larger kept block serves: its pages are resident
        // already, so it costs neither memory nor first touches.
        best = bestFit(s.kept, classBytes, SIZE_MAX);
        if (best != s.kept.size()) return handOut(s, best, classBytes, blockClass);
        // Else kept blocks go until the new block fits the bound: each time the
        // smallest that covers the excess (the oldest of equals), or the largest
        // when none does, so that a small request does not cost a large block.
        while (!s.kept.empty() && s.bytes + s.live + classBytes > bound) {
            const std::size_t excess = s.bytes + s.live + classBytes - bound;
            std::size_t oldest = 0;
            for (std::size_t i = 1; i < s.kept.size(); ++i) {
                const Kept& k = s.kept[i];
                const Kept& o = s.kept[oldest];
                const bool kCovers = k.classBytes >= excess, oCovers = o.classBytes >= excess;
                if (kCovers != oCovers ? kCovers
                                       : (k.classBytes != o.classBytes ? (kCovers ? k.classBytes < o.classBytes
                                                                                  : k.classBytes > o.classBytes)
                                                                       : k.order < o.order))
                    oldest = i;
            }
            if (!evict(s, oldest, evicted)) break;
        }
    }
    freeAll(evicted);
    return nullptr;
}

void blockCacheAdded(std::size_t classBytes) {
    if (classBytes < kBlockCacheMinBytes) return;
    CacheState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.live += classBytes;
    s.needed += classBytes;
    if (s.needed > s.peakNeeded) s.peakNeeded = s.needed;
}

bool blockCacheGive(void* block, std::size_t classBytes, std::size_t requestClass) {
    if (block == nullptr || classBytes < kBlockCacheMinBytes) return false;
    CacheState& s = state();
    std::vector<Kept> evicted;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.live -= classBytes;
        s.needed -= requestClass;
        if (classBytes > kBlockCacheMaxBytes || !trimmerRunning(s)) return false;
        try {
            s.kept.push_back(Kept{block, classBytes, s.nextOrder++});
        } catch (...) {
            return false;
        }
        s.bytes += classBytes;
        s.lastUse = Clock::now();
        while (s.bytes > kBlockCacheMaxBytes) {
            std::size_t oldest = 0;
            for (std::size_t i = 1; i < s.kept.size(); ++i)
                if (s.kept[i].order < s.kept[oldest].order) oldest = i;
            if (!evict(s, oldest, evicted)) break;
        }
        wake = s.trimmerIdle;
    }
    if (wake) s.wake.notify_one();
    freeAll(evicted);
    return true;
}

std::size_t blockCacheBytes() {
    CacheState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.bytes;
}

void blockCacheRelease() {
    CacheState& s = state();
    std::vector<Kept> released;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        released.swap(s.kept);
        s.bytes = 0;
        s.peakNeeded = s.needed;
    }
    {
        const PageArenaBatch batch;
        freeAll(released);
        blockPoolRelease();
    }
    pageArenaTrim();
}

void blockCacheNoteUse() {
    CacheState& s = state();
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.lastUse = Clock::now();
        if (!trimmerRunning(s)) return;
        wake = s.trimmerIdle;
    }
    if (wake) s.wake.notify_one();
}
