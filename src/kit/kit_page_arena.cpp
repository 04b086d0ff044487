#include "kit/kit_page_arena.h"

#include <pthread.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

namespace {

constexpr std::size_t kUnit = 4096;
constexpr std::size_t kHuge = std::size_t{2} << 20;
constexpr std::size_t kUnitsPerRegion = kPageArenaRegionBytes / kUnit;
constexpr std::size_t kWords = kUnitsPerRegion / 64;
constexpr std::size_t kHugePerRegion = kPageArenaRegionBytes / kHuge;
constexpr std::size_t kUnitsPerHuge = kHuge / kUnit;
// 8 GB of shared regions, and blocks of their own beside them.
constexpr int kMaxRegions = 192;
// Word 2 of a carved block's header.
constexpr std::uint64_t kCarvedMark = 0x6b69742d61726e61u;
// Carved blocks start this many cache lines (cycling 0 .. kColours - 1) into
// their first unit: planes that start on the same offset in a page fight for
// the same cache sets when a kernel walks several of them side by side.
constexpr std::size_t kColours = 61;

static_assert(kPageArenaRegionBytes % kHuge == 0 && kUnitsPerRegion % 64 == 0, "regions are whole 2 MB pages");
static_assert(kHugePerRegion <= 64, "a region's 2 MB pages fit one mask word");
static_assert(kBlockHeaderBytes >= 3 * sizeof(std::uint64_t), "the header holds the arena's mark");

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kArenaBuilt = false;
#else
constexpr bool kArenaBuilt = true;
#endif

struct Region {
    unsigned char* base = nullptr;  // null: the record is free
    std::size_t bytes = 0;          // mapped length
    bool own = false;               // one block of its own
    std::size_t usedUnits = 0;
    std::uint64_t used[kWords] = {};             // units in use (shared regions)
    std::uint16_t hugeUnits[kHugePerRegion] = {};  // units in use of each 2 MB page
    std::uint64_t emptied = 0;                     // 2 MB pages left without units, not yet discarded

    bool holds(const void* p) const {
        const auto* b = static_cast<const unsigned char*>(p);
        return base != nullptr && b >= base && b < base + bytes;
    }
};

struct Arena {
    std::mutex mutex;
    Region regions[kMaxRegions];
    std::size_t mapped = 0;
    std::size_t colour = 0;  // of the next carved block
    bool mappingFailed = false;  // the system refused a region: the system allocator serves from then on
    int batches = 0;             // open PageArenaBatch scopes: emptied pages wait for pageArenaTrim
};

// Built in static storage on first use (giving a block back must not fail for
// want of memory to hold the arena) and never destroyed: blocks may be given
// back while the process exits.
Arena& arena() {
    alignas(Arena) static unsigned char storage[sizeof(Arena)];
    static Arena* a = new (storage) Arena;
    return *a;
}

// A child made by fork() must not find the arena locked by a thread of the parent.
void lockBeforeFork() { arena().mutex.lock(); }
void unlockAfterFork() { arena().mutex.unlock(); }

std::size_t unitsOf(std::size_t bytes) { return (bytes + kUnit - 1) / kUnit; }

// `bytes` (a multiple of 4 KB) of fresh address space starting on a 2 MB
// boundary; null when the system refuses.
unsigned char* mapAligned(std::size_t bytes) {
    const std::size_t span = bytes + kHuge - kUnit;
    void* p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    auto* raw = static_cast<unsigned char*>(p);
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(raw) + kHuge - 1) & ~(kHuge - 1);
    auto* base = reinterpret_cast<unsigned char*>(start);
    if (base > raw) munmap(raw, static_cast<std::size_t>(base - raw));
    unsigned char* end = raw + span;
    if (end > base + bytes) munmap(base + bytes, static_cast<std::size_t>(end - (base + bytes)));
    return base;
}

void unmapRegion(Arena& a, Region& r) {
    munmap(r.base, r.bytes);
    a.mapped -= r.bytes;
    r.base = nullptr;
    r.bytes = 0;
    r.own = false;
    r.usedUnits = 0;
}

Region* freeRecord(Arena& a) {
    for (Region& r : a.regions)
        if (r.base == nullptr) return &r;
    return nullptr;
}

bool isSet(const Region& r, std::size_t unit) { return (r.used[unit / 64] >> (unit % 64)) & 1u; }

// First unit of the first run of `units` free units, kUnitsPerRegion when none.
std::size_t findRun(const Region& r, std::size_t units) {
    std::size_t run = 0;
    std::size_t unit = 0;
    while (unit < kUnitsPerRegion) {
        const std::uint64_t word = r.used[unit / 64];
        if (unit % 64 == 0 && word == ~std::uint64_t{0}) {
            run = 0;
            unit += 64;
            continue;
        }
        if (unit % 64 == 0 && word == 0) {
            if (run + 64 >= units) return unit - run;
            run += 64;
            unit += 64;
            continue;
        }
        if (isSet(r, unit)) {
            run = 0;
        } else if (++run == units) {
            return unit + 1 - units;
        }
        ++unit;
    }
    return kUnitsPerRegion;
}

// Discards the emptied 2 MB pages of a region, one call a run of them.
void discardEmptied(Region& r) {
    while (r.emptied != 0) {
        const int first = __builtin_ctzll(r.emptied);
        int last = first;
        while (last + 1 < 64 && ((r.emptied >> (last + 1)) & 1u)) ++last;
        madvise(r.base + static_cast<std::size_t>(first) * kHuge, static_cast<std::size_t>(last - first + 1) * kHuge,
                MADV_DONTNEED);
        const int n = last - first + 1;
        r.emptied &= ~(n == 64 ? ~std::uint64_t{0} : (((std::uint64_t{1} << n) - 1) << first));
    }
}

// Marks units [first, first + units) used (used = true) or free, keeping the
// counts of the 2 MB pages; a page left without units counts as emptied.
void mark(Region& r, std::size_t first, std::size_t units, bool used) {
    for (std::size_t u = first; u < first + units; ++u) {
        const std::uint64_t bit = std::uint64_t{1} << (u % 64);
        if (used)
            r.used[u / 64] |= bit;
        else
            r.used[u / 64] &= ~bit;
    }
    for (std::size_t page = first / kUnitsPerHuge; page <= (first + units - 1) / kUnitsPerHuge; ++page) {
        const std::size_t lo = page * kUnitsPerHuge > first ? page * kUnitsPerHuge : first;
        const std::size_t hi = (page + 1) * kUnitsPerHuge < first + units ? (page + 1) * kUnitsPerHuge : first + units;
        const auto n = static_cast<std::uint16_t>(hi - lo);
        if (used) {
            r.hugeUnits[page] = static_cast<std::uint16_t>(r.hugeUnits[page] + n);
            r.emptied &= ~(std::uint64_t{1} << page);
        } else {
            r.hugeUnits[page] = static_cast<std::uint16_t>(r.hugeUnits[page] - n);
            if (r.hugeUnits[page] == 0) r.emptied |= std::uint64_t{1} << page;
        }
    }
    if (used)
        r.usedUnits += units;
    else
        r.usedUnits -= units;
}

// A new region of `bytes` (own: for one block), or null.
Region* addRegion(Arena& a, std::size_t bytes, bool own) {
    Region* r = freeRecord(a);
    if (r == nullptr) return nullptr;
    static const bool forkHandled = pthread_atfork(lockBeforeFork, unlockAfterFork, unlockAfterFork) == 0;
    if (!forkHandled) return nullptr;
    unsigned char* base = mapAligned(bytes);
    if (base == nullptr) {
        a.mappingFailed = true;
        return nullptr;
    }
    r->base = base;
    r->bytes = bytes;
    r->own = own;
    r->usedUnits = 0;
    r->emptied = 0;
    for (std::uint64_t& w : r->used) w = 0;
    for (std::uint16_t& n : r->hugeUnits) n = 0;
    a.mapped += bytes;
    return r;
}

// A carved block of `bytes`, or null when no region can be had.
unsigned char* carve(Arena& a, std::size_t bytes) {
    const std::size_t shift = (a.colour++ % kColours) * kBlockHeaderBytes;
    const std::size_t units = unitsOf(shift + bytes);
    if (bytes >= kPageArenaOwnBytes) {
        Region* r = addRegion(a, units * kUnit, true);
        if (r == nullptr) return nullptr;
        r->usedUnits = units;
        return r->base + shift;
    }
    for (Region& r : a.regions) {
        if (r.base == nullptr || r.own || kUnitsPerRegion - r.usedUnits < units) continue;
        const std::size_t first = findRun(r, units);
        if (first == kUnitsPerRegion) continue;
        mark(r, first, units, true);
        return r.base + first * kUnit + shift;
    }
    Region* r = addRegion(a, kPageArenaRegionBytes, false);
    if (r == nullptr) return nullptr;
    mark(*r, 0, units, true);
    return r->base + shift;
}

// Whether a region of this arena other than `skip` is shared and empty.
bool anotherEmptyRegion(const Arena& a, const Region* skip) {
    for (const Region& r : a.regions)
        if (&r != skip && r.base != nullptr && !r.own && r.usedUnits == 0) return true;
    return false;
}

}  // namespace

void* systemBlockTake(std::size_t classBytes, bool useArena) {
    const std::size_t bytes = kBlockHeaderBytes + classBytes;
    if (kArenaBuilt && useArena && classBytes >= kPageArenaMinBytes) {
        Arena& a = arena();
        unsigned char* block = nullptr;
        {
            std::lock_guard<std::mutex> lock(a.mutex);
            if (!a.mappingFailed) block = carve(a, bytes);
        }
        if (block != nullptr) {
            reinterpret_cast<std::uint64_t*>(block)[2] = kCarvedMark;
            return block;
        }
    }
    void* p = nullptr;
    if (posix_memalign(&p, kBlockHeaderBytes, bytes) != 0) return nullptr;
    static_cast<std::uint64_t*>(p)[2] = 0;
    return p;
}

void systemBlockGive(void* block, std::size_t classBytes) {
    if (block == nullptr) return;
    if (!kArenaBuilt || static_cast<const std::uint64_t*>(block)[2] != kCarvedMark) {
        std::free(block);
        return;
    }
    static_cast<std::uint64_t*>(block)[2] = 0;
    Arena& a = arena();
    std::lock_guard<std::mutex> lock(a.mutex);
    for (Region& r : a.regions) {
        if (!r.holds(block)) continue;
        if (r.own) {
            unmapRegion(a, r);
            return;
        }
        const auto offset = static_cast<std::size_t>(static_cast<unsigned char*>(block) - r.base);
        mark(r, offset / kUnit, unitsOf(offset % kUnit + kBlockHeaderBytes + classBytes), false);
        if (r.usedUnits == 0 && anotherEmptyRegion(a, &r))
            unmapRegion(a, r);
        else if (a.batches == 0)
            discardEmptied(r);
        return;
    }
}

namespace {

// Opens (+1) or closes (-1) a batch: while any is open, emptied pages wait.
void changeBatches(int by) {
    Arena& a = arena();
    std::lock_guard<std::mutex> lock(a.mutex);
    a.batches += by;
}

}  // namespace

PageArenaBatch::PageArenaBatch() { changeBatches(1); }

PageArenaBatch::~PageArenaBatch() { changeBatches(-1); }

PageArenaHold::PageArenaHold() { changeBatches(1); }

PageArenaHold::~PageArenaHold() {
    changeBatches(-1);
    pageArenaTrim();
}

void pageArenaTrim() {
    Arena& a = arena();
    std::lock_guard<std::mutex> lock(a.mutex);
    for (Region& r : a.regions) {
        if (r.base == nullptr || r.own) continue;
        if (r.usedUnits == 0)
            unmapRegion(a, r);
        else if (a.batches == 0)
            discardEmptied(r);
    }
}

std::size_t pageArenaMappedBytes() {
    Arena& a = arena();
    std::lock_guard<std::mutex> lock(a.mutex);
    return a.mapped;
}
