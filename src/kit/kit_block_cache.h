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
//    power of two (at most 6.25% more). A request is served by the smallest kept
//    block of its class or larger, up to 1 + 1/kBlockCacheSlack times its class,
//    so work images of one phase can serve the somewhat smaller ones of the next.
//  - Headroom: kept and live (handed-out) blocks together stay within
//    1 + 1/kBlockCacheHeadroom times the most the callers have requested at once
//    (since the last release), so the cache raises the peak memory of its users
//    by that much at most. A request the slack rule cannot serve gets a new block
//    while that fits the bound; beyond it, the smallest larger kept block serves
//    (its pages are resident already: no new memory, no first touches), which
//    keeps the blocks of one phase (the big grids of the pre-pass) serving the
//    smaller requests of the next instead of being freed and mapped anew each
//    call. Only when no kept block is large enough do kept blocks go, until the
//    new block fits: the smallest that covers the excess, else the largest.
//    So a block is mapped beyond the bound only when no kept block is left to
//    serve or to free. A larger block handed out holds its whole size until it
//    is released and counts so against the bound (live bytes are counted at
//    the blocks' classes, the peak at the requested ones).
//  - At most kBlockCacheMaxBytes are kept; beyond that the blocks released
//    longest ago are freed first.
//  - Idle release: a background thread, started with the first kept block,
//    frees every kept block, and the blocks of the per-thread pools of smaller
//    blocks (kit_block_pool.h), once neither has been used for
//    kBlockCacheIdleMs milliseconds.
//  - Kept blocks hold whatever their last user wrote (callers treat block
//    contents as undefined anyway). Every function is thread-safe.
#pragma once

#include <cstddef>

#include "kit/kit_block_pool.h"

// The cache begins where the per-thread pools end.
inline constexpr std::size_t kBlockCacheMinBytes = kBlockPoolEndBytes;
inline constexpr std::size_t kBlockCacheMaxBytes = std::size_t{512} << 20;
inline constexpr int kBlockCacheIdleMs = 2000;
inline constexpr std::size_t kBlockCacheSlack = 2;       // a kept block serves requests down to 2/3 of its size
inline constexpr std::size_t kBlockCacheHeadroom = 16;  // kept + live stay within 17/16 of the requested peak

// The size class a request of `bytes` is allocated at: `bytes` itself below
// kBlockCacheMinBytes (such blocks are never kept), else rounded up as above.
std::size_t blockCacheClass(std::size_t bytes);

// A kept block for a request of class `classBytes`, removed from the cache, with
// its own class (`classBytes` or larger) in *blockClass; else null, after freeing
// kept blocks as above (the caller then maps a block of class `classBytes`).
void* blockCacheTake(std::size_t classBytes, std::size_t* blockClass);

// Counts a newly allocated block of class `classBytes` as live.
void blockCacheAdded(std::size_t classBytes);

// Offers a released block of class `classBytes`, handed out for a request of
// class `requestClass` (no longer live); returns false when the cache does not
// keep it (the caller then frees it).
bool blockCacheGive(void* block, std::size_t classBytes, std::size_t requestClass);

// Bytes of the blocks kept now.
std::size_t blockCacheBytes();

// Frees every kept block now (the peak starts again from the live blocks), and
// the blocks kept by the per-thread pools.
void blockCacheRelease();

// Tells the idle release that the pools started keeping blocks: starts it when
// it does not run yet.
void blockCacheNoteUse();
