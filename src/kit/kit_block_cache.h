// Reuse of large freed work blocks across the calls of a process.
//
// Image-sized work buffers are allocated and released many times per call and
// again on every call; handing each one back to the system means the next one
// is mapped and first-touched page by page again. The cache keeps released
// blocks of at least kBlockCacheMinBytes and hands them out again for a request
// of the same size class.
//
// Decisions:
//  - Size classes: a request is rounded up to a multiple of 1/16 of its largest
//    power of two (at most 6.25% more), so blocks of near sizes share a class;
//    only a block of exactly the request's class is reused.
//  - At most kBlockCacheMaxBytes are kept; beyond that the blocks released
//    longest ago are freed first.
//  - Idle release: a background thread, started with the first kept block,
//    frees every kept block once the cache has not been used for
//    kBlockCacheIdleMs milliseconds.
//  - Kept blocks hold whatever their last user wrote (callers treat block
//    contents as undefined anyway). Every function is thread-safe.
#pragma once

#include <cstddef>

inline constexpr std::size_t kBlockCacheMinBytes = std::size_t{256} << 10;
inline constexpr std::size_t kBlockCacheMaxBytes = std::size_t{512} << 20;
inline constexpr int kBlockCacheIdleMs = 2000;

// The size class a request of `bytes` is allocated at: `bytes` itself below
// kBlockCacheMinBytes (such blocks are never kept), else rounded up as above.
std::size_t blockCacheClass(std::size_t bytes);

// A kept block of class `classBytes`, removed from the cache, or null.
void* blockCacheTake(std::size_t classBytes);

// Offers a released block of class `classBytes`; returns false when the cache
// does not keep it (the caller then frees it).
bool blockCacheGive(void* block, std::size_t classBytes);

// Bytes of the blocks kept now.
std::size_t blockCacheBytes();

// Frees every kept block now.
void blockCacheRelease();
