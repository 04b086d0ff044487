// The memory under the kit's blocks: where a block comes from when neither the
// cache of large blocks nor a thread's pool keeps one, and where it goes when
// they do not keep it.
//
// Blocks of the kit's caches are carved from mappings of the kit's own, on
// 2 MB boundaries. The page size is left to the system: the mappings are not
// advised for huge pages. (Advised, a first touch zeroes a whole 2 MB page on
// the touching thread, often serial code writing a block's header, and where
// the system has to fetch the page anew, as on virtual machines that hand
// freed 2 MB pages back to their host, that took longer than the 4 KB faults
// it saved: measured on 12-megapixel stills and 1080p video.) Where the
// system backs all memory with huge pages by itself, the 2 MB boundaries let
// it do so here.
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
//    unmapped in one call instead of discarded page by page first. A
//    PageArenaHold (one still-image job) keeps emptied pages the same way, so
//    that the job's later blocks reuse them instead of faulting fresh ones,
//    and trims the arena when it ends.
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

// While one exists, emptied pages stay as inside a PageArenaBatch; its end
// trims the arena, so the pages emptied meanwhile go back to the system then
// (unless another batch or hold is still open: its end trims again).
class PageArenaHold {
public:
    PageArenaHold();
    ~PageArenaHold();
    PageArenaHold(const PageArenaHold&) = delete;
    PageArenaHold& operator=(const PageArenaHold&) = delete;
};

// Address space the arena has mapped now (not all of it backed): 0 once every
// block is given back and the arena trimmed.
std::size_t pageArenaMappedBytes();
