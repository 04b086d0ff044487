#include "kit/kit_block_pool.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <new>
#include <pthread.h>

#include "kit/kit_page_arena.h"

namespace {

constexpr std::size_t kGrains = 16;

// Octaves of pooled classes: 2^10 (kBlockPoolMinBytes) up to below kBlockPoolEndBytes.
constexpr int log2Of(std::size_t v) { return v <= 1 ? 0 : 1 + log2Of(v / 2); }
constexpr int kFirstOctave = log2Of(kBlockPoolMinBytes);
constexpr int kOctaves = log2Of(kBlockPoolEndBytes) - kFirstOctave;
constexpr std::size_t kClasses = static_cast<std::size_t>(kOctaves) * kGrains;
static_assert(std::size_t{1} << kFirstOctave == kBlockPoolMinBytes, "the pool's smallest class is a power of two");
static_assert(std::size_t{1} << log2Of(kBlockPoolEndBytes) == kBlockPoolEndBytes, "the pools end at a power of two");

std::atomic<std::size_t> totalBytes{0};
thread_local int scopeDepth = 0;
std::atomic<std::int64_t> lastUse{0};

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Index of a pooled class: its octave's sixteenths, kClasses when not pooled.
std::size_t classIndex(std::size_t classBytes) {
    if (classBytes < kBlockPoolMinBytes || classBytes >= kBlockPoolEndBytes) return kClasses;
    std::size_t top = kBlockPoolMinBytes;
    int octave = 0;
    while (top <= classBytes / 2) {
        top *= 2;
        ++octave;
    }
    const std::size_t grain = top / kGrains;
    if (classBytes % grain != 0) return kClasses;
    return static_cast<std::size_t>(octave) * kGrains + (classBytes / grain - kGrains);
}

struct Pool;

// Every pool of a living thread, linked under one lock (taken before any pool's).
struct Registry {
    std::mutex mutex;
    Pool* first = nullptr;
};

// Built in static storage on first use (a release must not fail for want of
// memory to hold it) and never destroyed: pools of threads that end during
// process exit still unlink. Pools of living threads stay reachable from it.
Registry& registry() {
    alignas(Registry) static unsigned char storage[sizeof(Registry)];
    static Registry* r = new (storage) Registry;
    return *r;
}

struct Pool {
    std::mutex mutex;
    void* heads[kClasses] = {};  // kept blocks of each class, linked through their first bytes
    std::size_t bytes = 0;
    Pool* prev = nullptr;
    Pool* next = nullptr;

    Pool();
    ~Pool();

    // Moves every kept block onto the lists `out`; the caller holds `mutex`
    // and frees them with freeDetached once it has let every lock go (the
    // arena under them takes a lock of its own).
    void detachKept(void* (&out)[kClasses]) {
        for (std::size_t i = 0; i < kClasses; ++i) {
            while (heads[i] != nullptr) {
                void* block = heads[i];
                heads[i] = *static_cast<void**>(block);
                *static_cast<void**>(block) = out[i];
                out[i] = block;
            }
        }
        totalBytes.fetch_sub(bytes, std::memory_order_relaxed);
        bytes = 0;
    }
};

// Size of the blocks of pooled class `i`.
std::size_t classBytesOf(std::size_t i) {
    const std::size_t grain = (kBlockPoolMinBytes << (i / kGrains)) / kGrains;
    return (kGrains + i % kGrains) * grain;
}

void freeDetached(void* (&heads)[kClasses]) {
    for (std::size_t i = 0; i < kClasses; ++i) {
        while (heads[i] != nullptr) {
            void* block = heads[i];
            heads[i] = *static_cast<void**>(block);
            systemBlockGive(block, classBytesOf(i));
        }
    }
}

// A child made by fork() must not find a pool or the registry locked by a thread
// of the parent: all of them are taken across fork().
void lockAllBeforeFork() {
    Registry& r = registry();
    r.mutex.lock();
    for (Pool* p = r.first; p != nullptr; p = p->next) p->mutex.lock();
}
void unlockAllAfterFork() {
    Registry& r = registry();
    for (Pool* p = r.first; p != nullptr; p = p->next) p->mutex.unlock();
    r.mutex.unlock();
}

// Whether the fork handlers are in place (registered with the first pool); no
// pool is made without them.
bool forkHandled() {
    static const bool handled = pthread_atfork(lockAllBeforeFork, unlockAllAfterFork, unlockAllAfterFork) == 0;
    return handled;
}

Pool::Pool() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    next = r.first;
    if (next != nullptr) next->prev = this;
    r.first = this;
}

Pool::~Pool() {
    void* kept[kClasses] = {};
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        if (prev != nullptr)
            prev->next = next;
        else
            r.first = next;
        if (next != nullptr) next->prev = prev;
        std::lock_guard<std::mutex> own(mutex);
        detachKept(kept);
    }
    freeDetached(kept);
}

// The calling thread's pool, made on its first use and deleted when the thread
// ends (through a thread-specific key, which costs no registration per thread);
// null when no pool could be made.
thread_local Pool* ownPool = nullptr;

void deletePool(void* pool) {
    ownPool = nullptr;  // runs on the ending thread
    delete static_cast<Pool*>(pool);
}

pthread_key_t* poolKey() {
    static pthread_key_t key;
    static const bool made = pthread_key_create(&key, deletePool) == 0;
    return made ? &key : nullptr;
}

Pool* threadPool() {
    if (ownPool != nullptr) return ownPool;
    pthread_key_t* key = poolKey();
    if (key == nullptr || !forkHandled()) return nullptr;
    Pool* pool = new (std::nothrow) Pool;
    if (pool == nullptr) return nullptr;
    if (pthread_setspecific(*key, pool) != 0) {
        delete pool;
        return nullptr;
    }
    ownPool = pool;
    return pool;
}

}  // namespace

BlockPoolScope::BlockPoolScope() noexcept { ++scopeDepth; }
BlockPoolScope::~BlockPoolScope() { --scopeDepth; }

bool blockPoolActive() noexcept { return scopeDepth > 0; }

std::size_t roundUpBySixteenths(std::size_t bytes, std::size_t smallest) {
    std::size_t top = smallest;
    while (top <= bytes / 2) top *= 2;
    const std::size_t grain = top / kGrains;
    return (bytes + grain - 1) / grain * grain;
}

std::size_t blockPoolClass(std::size_t bytes) {
    return bytes < kBlockPoolMinBytes ? bytes : roundUpBySixteenths(bytes, kBlockPoolMinBytes);
}

void* blockPoolTake(std::size_t classBytes) {
    const std::size_t i = classIndex(classBytes);
    if (i == kClasses || scopeDepth == 0) return nullptr;
    Pool* pool = threadPool();
    if (pool == nullptr) return nullptr;
    void* block = nullptr;
    {
        std::lock_guard<std::mutex> lock(pool->mutex);
        block = pool->heads[i];
        if (block != nullptr) {
            pool->heads[i] = *static_cast<void**>(block);
            pool->bytes -= classBytes;
            totalBytes.fetch_sub(classBytes, std::memory_order_relaxed);
        }
    }
    lastUse.store(nowNs(), std::memory_order_relaxed);
    return block;
}

bool blockPoolGive(void* block, std::size_t classBytes, bool* firstKept) {
    *firstKept = false;
    const std::size_t i = classIndex(classBytes);
    if (block == nullptr || i == kClasses || scopeDepth == 0) return false;
    Pool* pool = threadPool();
    if (pool == nullptr) return false;
    std::size_t before = 0;
    {
        std::lock_guard<std::mutex> lock(pool->mutex);
        if (pool->bytes + classBytes > kBlockPoolMaxBytes) return false;
        *static_cast<void**>(block) = pool->heads[i];
        pool->heads[i] = block;
        pool->bytes += classBytes;
        before = totalBytes.fetch_add(classBytes, std::memory_order_relaxed);
    }
    lastUse.store(nowNs(), std::memory_order_relaxed);
    *firstKept = before == 0;
    return true;
}

std::size_t blockPoolBytes() { return totalBytes.load(std::memory_order_relaxed); }

std::int64_t blockPoolLastUse() { return lastUse.load(std::memory_order_relaxed); }

void blockPoolRelease() {
    void* kept[kClasses] = {};
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        for (Pool* p = r.first; p != nullptr; p = p->next) {
            std::lock_guard<std::mutex> own(p->mutex);
            p->detachKept(kept);
        }
    }
    freeDetached(kept);
}
