// The memory under the kit's blocks: where a block comes from when neither the
// cache of large blocks nor a thread's pool keeps one, and where it goes when
// they do not keep it.
//
// Work planes are first-touched page by page, and every first touch of a 4 KB
// page is a page fault: for a video pipeline's frames and work planes that was
// most of the system time of a run. Blocks of the kit's caches are therefore
// carved from mappings of the kit's own that ask the system to back them with
// huge pages (2 MB, where the system offers them on request), so that a first
// touch faults a whole 2 MB page at once. Only the kit's own mappings are
// advised: the process's allocator and its settings stay as the host set them.
//
// Decisions:
//  - Every kit block is preceded by kBlockHeaderBytes (see kit_memory.cpp); a
//    block of class c takes kBlockHeaderBytes + c bytes here. Words 0 and 1 of
//    the header belong to the kit's allocator, word 2 to the arena: it marks
//    the blocks carved here.
//  - The caller chooses per request: the arena serves blocks from
//    kPageArenaMinBytes on when asked; every other request goes to the system
//    allocator (posix_memalign), as does every request when the mappings
//    cannot be had (a limited address space) and in builds with the address
//    sanitizer (it checks only memory of the system allocator).
//  - Blocks are carved in 4 KB units, first fit, from regions of
//    kPageArenaRegionBytes that start on a 2 MB boundary; a block of at least
//    kPageArenaOwnBytes gets a region of its own (its length rounded up to
//    4 KB), unmapped when the block is given back. A block starts 0 to 60
//    cache lines into its first unit, in turn, so that work planes walked side
//    by side do not all start on one offset in a page (they would compete for
//    the same cache sets).
//  - Memory given back returns to the system as from the system allocator: a
//    2 MB page of a region that no block uses any more is discarded at once,
//    and a region without blocks is unmapped, except one (kept mapped, its
//    pages discarded, so that a block taken and given back again and again
//    does not map and unmap a region each time) until pageArenaTrim. Inside a
//    PageArenaBatch (releasing every kept block at once) emptied pages wait
//    for the trim that ends the batch: a region emptied by the release is
//    unmapped in one call instead of discarded page by page first.
//  - Thread-safe; the arena itself never allocates from the heap.
#pragma once

#include <cstddef>

inline constexpr std::size_t kBlockHeaderBytes = 64;
inline constexpr std::size_t kPageArenaMinBytes = std::size_t{4} << 10;
inline constexpr std::size_t kPageArenaRegionBytes = std::size_t{64} << 20;
inline constexpr std::size_t kPageArenaOwnBytes = std::size_t{8} << 20;

// kBlockHeaderBytes + classBytes bytes on a 64-byte boundary (the header's
// start), from the arena when `arena` and classBytes reaches
// kPageArenaMinBytes, else from the system allocator; null when memory runs out.
void* systemBlockTake(std::size_t classBytes, bool arena);

// Gives back a block that systemBlockTake returned for the same class; null is
// accepted.
void systemBlockGive(void* block, std::size_t classBytes);

// Unmaps every region without blocks and, outside a batch, discards the
// emptied pages of the others.
void pageArenaTrim();

// While one exists (on any thread), blocks given back leave their emptied 2 MB
// pages for the next pageArenaTrim.
class PageArenaBatch {
public:
    PageArenaBatch();
    ~PageArenaBatch();
    PageArenaBatch(const PageArenaBatch&) = delete;
    PageArenaBatch& operator=(const PageArenaBatch&) = delete;
};

// Address space the arena has mapped now (not all of it backed): 0 once every
// block is given back and the arena trimmed.
std::size_t pageArenaMappedBytes();
