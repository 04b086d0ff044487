// Per-thread reuse of small and middle-sized freed work blocks.
//
// The tile loops allocate and release their work planes (tens of kilobytes to a
// few hundred) per tile and per frame, below the sizes that the cache of large
// blocks keeps (kit_block_cache.h). Handed back to the system allocator, such
// blocks make it shrink its heap and grow it again at every tile, and every
// regrown page is mapped, faulted and cleared anew. The pool keeps them instead.
//
// Decisions:
//  - Pools serve only threads inside a BlockPoolScope: the video pipelines open
//    one around each frame request and each tile, so their work memory cycles
//    through the pools while every other caller allocates and frees as before.
//  - One pool per thread: a thread takes and gives blocks of its own pool only,
//    so the threads of two callers never share a list. A block released on
//    another thread than the one that took it joins the releasing thread's pool.
//    Each pool has its own lock, taken by its thread on every take and give
//    (uncontended) and by blockPoolRelease, which may empty any pool.
//  - Size classes: requests of kBlockPoolMinBytes to below kBlockCacheMinBytes
//    are rounded up to a multiple of 1/16 of their largest power of two (at most
//    6.25% more); a kept block serves a request of its own class only. Smaller
//    requests are not pooled (the system allocator keeps those cheaply itself).
//  - A pool keeps at most kBlockPoolMaxBytes; a block released into a full pool
//    goes back to the system.
//  - Kept blocks hold what their last user wrote; they are linked through their
//    own first bytes, so the pool itself never allocates.
//  - blockPoolRelease frees every kept block of every thread; the cache of large
//    blocks calls it when it releases its own blocks (on request and once the
//    allocator has been idle for kBlockCacheIdleMs). The pools know nothing of
//    the cache: the allocator (kit_memory.cpp) starts the cache's idle release
//    when blockPoolGive reports the first kept bytes.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kBlockPoolMinBytes = 1024;
// Pooled classes end below this size, where the cache of large blocks begins.
inline constexpr std::size_t kBlockPoolEndBytes = std::size_t{256} << 10;
inline constexpr std::size_t kBlockPoolMaxBytes = std::size_t{64} << 20;

// Marks the calling thread as using the pools for the object's lifetime
// (scopes nest).
class BlockPoolScope {
public:
    BlockPoolScope() noexcept;
    ~BlockPoolScope();
    BlockPoolScope(const BlockPoolScope&) = delete;
    BlockPoolScope& operator=(const BlockPoolScope&) = delete;
};

// True inside a BlockPoolScope of the calling thread.
bool blockPoolActive() noexcept;

// `bytes` rounded up to a multiple of 1/16 of its largest power of two, which
// is at least `smallest` (a power of two): the size classes of the pools and of
// the cache of large blocks.
std::size_t roundUpBySixteenths(std::size_t bytes, std::size_t smallest);

// The size class a request of `bytes` below kBlockPoolEndBytes is allocated at:
// `bytes` itself when it is below kBlockPoolMinBytes, else rounded up as above.
std::size_t blockPoolClass(std::size_t bytes);

// A kept block of class `classBytes` from the calling thread's pool, removed
// from it; null when the pool keeps none, the class is not pooled or the thread
// is in no scope.
void* blockPoolTake(std::size_t classBytes);

// Offers a released block of class `classBytes` to the calling thread's pool;
// false when the pool does not keep it or the thread is in no scope (the caller
// then frees it). *firstKept tells whether the pools kept no bytes before this
// block (the idle release then has something to wait for).
bool blockPoolGive(void* block, std::size_t classBytes, bool* firstKept);

// Bytes kept now by all pools.
std::size_t blockPoolBytes();

// Steady-clock time (nanoseconds) of the latest take or give of any pool.
std::int64_t blockPoolLastUse();

// Frees every block kept by every thread's pool now.
void blockPoolRelease();
