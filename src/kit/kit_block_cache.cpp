#include "kit/kit_block_cache.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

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
    std::size_t bytes = 0;
    std::uint64_t nextOrder = 0;
    Clock::time_point lastUse{};
    bool trimmerStarted = false;
    bool trimmerFailed = false;
};

// Never destroyed: the detached trimmer may still wait on it while the process exits.
CacheState& state() {
    static CacheState* s = new CacheState;
    return *s;
}

void freeAll(std::vector<Kept>& blocks) {
    for (const Kept& k : blocks) std::free(k.block);
    blocks.clear();
}

// Waits while the cache is in use; empties it once it has been idle long enough.
void trimmer(CacheState* s) {
    const auto idle = std::chrono::milliseconds(kBlockCacheIdleMs);
    std::vector<Kept> released;
    std::unique_lock<std::mutex> lock(s->mutex);
    for (;;) {
        if (s->kept.empty()) {
            s->wake.wait(lock, [s] { return !s->kept.empty(); });
            continue;
        }
        const Clock::time_point due = s->lastUse + idle;
        if (Clock::now() < due) {
            s->wake.wait_until(lock, due);
            continue;
        }
        released.swap(s->kept);
        s->bytes = 0;
        lock.unlock();
        freeAll(released);
        lock.lock();
    }
}

// Starts the trimmer once; false when no thread could be started.
bool trimmerRunning(CacheState& s) {
    if (s.trimmerStarted) return true;
    if (s.trimmerFailed) return false;
    try {
        std::thread(trimmer, &s).detach();
        s.trimmerStarted = true;
    } catch (...) {
        s.trimmerFailed = true;
    }
    return s.trimmerStarted;
}

}  // namespace

std::size_t blockCacheClass(std::size_t bytes) {
    if (bytes < kBlockCacheMinBytes) return bytes;
    std::size_t top = kBlockCacheMinBytes;
    while (top <= bytes / 2) top *= 2;
    const std::size_t grain = top / 16;
    return (bytes + grain - 1) / grain * grain;
}

void* blockCacheTake(std::size_t classBytes) {
    if (classBytes < kBlockCacheMinBytes) return nullptr;
    CacheState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.lastUse = Clock::now();
    // The most recently given block of the class: the likeliest still in cache.
    std::size_t best = s.kept.size();
    for (std::size_t i = 0; i < s.kept.size(); ++i)
        if (s.kept[i].classBytes == classBytes && (best == s.kept.size() || s.kept[i].order > s.kept[best].order))
            best = i;
    if (best == s.kept.size()) return nullptr;
    void* block = s.kept[best].block;
    s.bytes -= classBytes;
    s.kept[best] = s.kept.back();
    s.kept.pop_back();
    return block;
}

bool blockCacheGive(void* block, std::size_t classBytes) {
    if (block == nullptr || classBytes < kBlockCacheMinBytes || classBytes > kBlockCacheMaxBytes) return false;
    CacheState& s = state();
    std::vector<Kept> evicted;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!trimmerRunning(s)) return false;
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
            s.bytes -= s.kept[oldest].classBytes;
            try {
                evicted.push_back(s.kept[oldest]);
            } catch (...) {
                std::free(s.kept[oldest].block);
            }
            s.kept[oldest] = s.kept.back();
            s.kept.pop_back();
        }
    }
    s.wake.notify_one();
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
    }
    freeAll(released);
}
