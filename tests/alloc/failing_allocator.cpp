/*
 * Replaces the C allocation functions and the operator new and delete forms, and forwards each
 * request to the next allocator in the lookup order, found with dlsym(RTLD_NEXT). Each request
 * calls resolve(), then judge() uses the caller's return address to pick one of three outcomes:
 * pass untouched, count and record the block in the live-block table, or fail as the numbered
 * allocation. release() and realloc take blocks back out of the table, so disarm() can report the
 * counted blocks still live. watchObjects() must fill the address ranges before arm() clears the
 * table and counter. The table and counters are shared by all threads, and the table is guarded by
 * a spin lock.
 */
#include "alloc/failing_allocator.h"

#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

using MallocFn = void* (*)(std::size_t);
using CallocFn = void* (*)(std::size_t, std::size_t);
using ReallocFn = void* (*)(void*, std::size_t);
using FreeFn = void (*)(void*);
using PosixMemalignFn = int (*)(void**, std::size_t, std::size_t);
using AlignedFn = void* (*)(std::size_t, std::size_t);

// The allocator behind this one (the sanitizer's when built with it).
struct Next {
    MallocFn malloc = nullptr;
    CallocFn calloc = nullptr;
    ReallocFn realloc = nullptr;
    FreeFn free = nullptr;
    PosixMemalignFn posixMemalign = nullptr;
    AlignedFn alignedAlloc = nullptr;
    AlignedFn memalign = nullptr;
} next;

// dlsym may allocate while the functions above are looked up: a small arena
// serves those requests and its blocks are never freed.
alignas(64) unsigned char bootstrap[16384];
std::size_t bootstrapUsed = 0;
bool resolving = false;

void* bootstrapAlloc(std::size_t n) {
    // Rounds the cursor up to a multiple of 64 so every arena block keeps the arena's alignment;
    // for example, bootstrapUsed 70 gives at = 128. Returns null once the 16384 bytes are used up.
    const std::size_t at = (bootstrapUsed + 63) & ~std::size_t{63};
    if (at + n > sizeof bootstrap) return nullptr;
    bootstrapUsed = at + n;
    return bootstrap + at;
}

// Lets free and realloc recognise arena blocks, which must never be passed to the next allocator.
bool inBootstrap(const void* p) {
    const auto* b = static_cast<const unsigned char*>(p);
    return b >= bootstrap && b < bootstrap + sizeof bootstrap;
}

// free is looked up last, so a non-null next.free means all the other pointers are already set.
// While resolving is true, any malloc or calloc made by dlsym is served from the arena instead of
// reaching the unresolved pointers.
void resolve() {
    if (next.free != nullptr) return;
    resolving = true;
    next.malloc = reinterpret_cast<MallocFn>(dlsym(RTLD_NEXT, "malloc"));
    next.calloc = reinterpret_cast<CallocFn>(dlsym(RTLD_NEXT, "calloc"));
    next.realloc = reinterpret_cast<ReallocFn>(dlsym(RTLD_NEXT, "realloc"));
    next.posixMemalign = reinterpret_cast<PosixMemalignFn>(dlsym(RTLD_NEXT, "posix_memalign"));
    next.alignedAlloc = reinterpret_cast<AlignedFn>(dlsym(RTLD_NEXT, "aligned_alloc"));
    next.memalign = reinterpret_cast<AlignedFn>(dlsym(RTLD_NEXT, "memalign"));
    next.free = reinterpret_cast<FreeFn>(dlsym(RTLD_NEXT, "free"));
    resolving = false;
}

// ---- watched code ------------------------------------------------------------------------

struct Range {
    std::uintptr_t lo, hi;
};
Range ranges[16];
int rangeCount = 0;

// Scans the half-open ranges [lo, hi) recorded by watchObjects, at most 16. With no ranges
// recorded, every call passes.
bool watched(const void* returnAddress) {
    const auto a = reinterpret_cast<std::uintptr_t>(returnAddress);
    for (int i = 0; i < rangeCount; ++i)
        if (a >= ranges[i].lo && a < ranges[i].hi) return true;
    return false;
}

// ---- counting and live blocks ------------------------------------------------------------

std::atomic<bool> armed{false};
std::atomic<long> counter{0};
long failAt = 0;
std::atomic<bool> failedFlag{false};

// Live counted blocks: open addressing with tombstones, under a spin lock.
constexpr std::size_t kSlots = std::size_t{1} << 20;
// remember ignores null, so 0 in a slot only ever means never used, and 1 marks a freed slot that
// probing must step over.
constexpr std::uintptr_t kEmpty = 0, kTomb = 1;
std::uintptr_t slots[kSlots];
// Slots filled since the table was last cleared, so that arming clears just
// those: a forked child that cleared the whole table would copy every one of
// its pages. A count above kTouchedMax means the list overflowed.
constexpr std::size_t kTouchedMax = std::size_t{1} << 16;
std::size_t touched[kTouchedMax];
std::size_t touchedCount = 0;
// Counts occupied slots; forget returns without taking the lock while it is zero.
long liveBlocks = 0;
bool tableFull = false;
std::atomic_flag tableLock = ATOMIC_FLAG_INIT;

struct TableLock {
    TableLock() {
        while (tableLock.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~TableLock() { tableLock.clear(std::memory_order_release); }
};

std::size_t slotOf(std::uintptr_t p) {
    // Drops the low 4 bits, multiplies by a 64-bit odd constant and keeps the low 20 bits, which
    // gives an index among the 2^20 slots.
    return static_cast<std::size_t>((p >> 4) * 0x9E3779B97F4A7C15ull) & (kSlots - 1);
}

void remember(void* p) {
    if (p == nullptr) return;
    const auto v = reinterpret_cast<std::uintptr_t>(p);
    TableLock lock;
    // Linear probing from the hashed slot, wrapping with the mask, for at most kSlots steps. The
    // first empty or tombstone slot takes the pointer. Only previously empty slots go into
    // touched, because a tombstone was listed when it was first filled. Past kTouchedMax, entries
    // are no longer stored but the count keeps rising, so arm can tell that the list overflowed.
    for (std::size_t i = slotOf(v), n = 0; n < kSlots; i = (i + 1) & (kSlots - 1), ++n) {
        if (slots[i] == kEmpty || slots[i] == kTomb) {
            if (slots[i] == kEmpty) {
                if (touchedCount < kTouchedMax) touched[touchedCount] = i;
                ++touchedCount;
            }
            slots[i] = v;
            ++liveBlocks;
            return;
        }
    }
    // Every slot held a live block, so this block goes unrecorded and disarm reports live as -1.
    tableFull = true;
}

// True when p was a live counted block (it no longer is).
bool forget(void* p) {
    if (p == nullptr || liveBlocks == 0) return false;
    const auto v = reinterpret_cast<std::uintptr_t>(p);
    TableLock lock;
    // A lookup stops at an empty slot, because remember would have placed the pointer there or
    // earlier. Tombstones are stepped over so that blocks stored beyond a freed slot can still be
    // found.
    for (std::size_t i = slotOf(v), n = 0; n < kSlots; i = (i + 1) & (kSlots - 1), ++n) {
        if (slots[i] == kEmpty) return false;
        if (slots[i] == v) {
            slots[i] = kTomb;
            --liveBlocks;
            return true;
        }
    }
    return false;
}

enum class Verdict { pass, track, fail };

Verdict judge(const void* returnAddress) {
    // Nothing is counted outside an armed window or outside watched code. fetch_add numbers
    // counted calls from 1 across threads: with failAt 3, the third counted allocation fails and
    // the later ones are tracked. failAt 0 never matches, because k starts at 1.
    if (!armed.load(std::memory_order_relaxed) || !watched(returnAddress)) return Verdict::pass;
    const long k = counter.fetch_add(1, std::memory_order_relaxed) + 1;
    if (k == failAt) {
        failedFlag.store(true, std::memory_order_relaxed);
        return Verdict::fail;
    }
    return Verdict::track;
}

void* allocate(std::size_t n, const void* returnAddress) {
    resolve();
    switch (judge(returnAddress)) {
        // Reports the failure the way malloc does: null with errno set to ENOMEM.
        case Verdict::fail: errno = ENOMEM; return nullptr;
        case Verdict::track: {
            void* p = next.malloc(n);
            remember(p);
            return p;
        }
        default: return next.malloc(n);
    }
}

void* allocateAligned(std::size_t alignment, std::size_t n, const void* returnAddress) {
    resolve();
    const Verdict v = judge(returnAddress);
    if (v == Verdict::fail) return nullptr;
    void* p = nullptr;
    // posix_memalign rejects alignments below sizeof(void*), so smaller requests are raised to it.
    if (next.posixMemalign(&p, alignment < sizeof(void*) ? sizeof(void*) : alignment, n) != 0) p = nullptr;
    if (v == Verdict::track) remember(p);
    return p;
}

void release(void* p) {
    // Arena blocks are dropped without being freed. forget runs before next.free, so the address
    // cannot be handed out again and recorded while its old entry is still in the table.
    if (p == nullptr || inBootstrap(p)) return;
    resolve();
    forget(p);
    next.free(p);
}

}  // namespace

namespace kelvo_test {

// The lambda counts an object as a match when any name part is a substring of its path. Each
// executable PT_LOAD segment of a match becomes a range that starts at the load base plus p_vaddr
// and spans p_memsz bytes. Segments beyond 16 are skipped, and ranges add up across calls.
// Returning 0 lets dl_iterate_phdr visit every object.
int watchObjects(const char* const* nameParts, int count) {
    struct Query {
        const char* const* parts;
        int count;
    } query{nameParts, count};
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) -> int {
            const auto* q = static_cast<const Query*>(data);
            if (info->dlpi_name == nullptr) return 0;
            bool match = false;
            for (int i = 0; i < q->count; ++i) match = match || std::strstr(info->dlpi_name, q->parts[i]) != nullptr;
            if (!match) return 0;
            for (int h = 0; h < info->dlpi_phnum; ++h) {
                const ElfW(Phdr)& ph = info->dlpi_phdr[h];
                if (ph.p_type != PT_LOAD || (ph.p_flags & PF_X) == 0 || rangeCount == 16) continue;
                const std::uintptr_t lo = info->dlpi_addr + ph.p_vaddr;
                ranges[rangeCount++] = Range{lo, lo + ph.p_memsz};
            }
            return 0;
        },
        &query);
    return rangeCount;
}

void arm(long k) {
    {
        TableLock lock;
        // If the touched list overflowed, unlisted slots may be filled, so the whole table is
        // zeroed. Otherwise only the listed slots are reset, which leaves untouched pages shared
        // in a forked child.
        if (touchedCount > kTouchedMax)
            std::memset(slots, 0, sizeof slots);
        else
            for (std::size_t n = 0; n < touchedCount; ++n) slots[touched[n]] = kEmpty;
        touchedCount = 0;
        liveBlocks = 0;
        tableFull = false;
    }
    // The counter and failAt are reset before armed becomes true, so judge never sees an armed
    // state together with the previous window's count.
    counter.store(0);
    failAt = k;
    failedFlag.store(false);
    armed.store(true);
}

Tally disarm() {
    // Clearing armed first stops any further counting before the totals are read.
    armed.store(false);
    Tally t;
    t.counted = counter.load();
    {
        TableLock lock;
        t.live = tableFull ? -1 : liveBlocks;
    }
    t.failed = failedFlag.load();
    return t;
}

}  // namespace kelvo_test

// ---- the interposed functions ----------------------------------------------------------------

extern "C" {

void* malloc(std::size_t n) {
    // While resolve is inside dlsym, requests are served from the arena.
    if (resolving) return bootstrapAlloc(n);
    return allocate(n, __builtin_return_address(0));
}

void* calloc(std::size_t count, std::size_t size) {
    if (resolving) {
        // Zeroes the arena block, as calloc must.
        void* p = bootstrapAlloc(count * size);
        if (p != nullptr) std::memset(p, 0, count * size);
        return p;
    }
    // On the failure verdict, returns null without calling next.calloc.
    resolve();
    const Verdict v = judge(__builtin_return_address(0));
    if (v == Verdict::fail) return nullptr;
    void* p = next.calloc(count, size);
    if (v == Verdict::track) remember(p);
    return p;
}

void* realloc(void* old, std::size_t n) {
    // An arena block cannot be passed to the next realloc, so a fresh block receives a copy; the
    // arena block itself is never released.
    if (old != nullptr && inBootstrap(old)) {
        void* p = malloc(n);
        if (p != nullptr) std::memcpy(p, old, n);
        return p;
    }
    resolve();
    const Verdict v = judge(__builtin_return_address(0));
    if (v == Verdict::fail) return nullptr;
    // The old block leaves the table before the call. The result is recorded if the old block was
    // counted or if this call was counted. If realloc fails with a nonzero n, the old block is
    // still live, so a counted one is put back.
    const bool wasTracked = forget(old);
    void* p = next.realloc(old, n);
    if (p != nullptr && (wasTracked || v == Verdict::track)) remember(p);
    if (p == nullptr && n != 0 && wasTracked) remember(old);
    return p;
}

void free(void* p) { release(p); }

int posix_memalign(void** out, std::size_t alignment, std::size_t n) {
    resolve();
    const Verdict v = judge(__builtin_return_address(0));
    // posix_memalign reports errors by its return value, so the numbered failure returns ENOMEM
    // and leaves *out unset.
    if (v == Verdict::fail) return ENOMEM;
    const int rc = next.posixMemalign(out, alignment, n);
    if (rc == 0 && v == Verdict::track) remember(*out);
    return rc;
}

void* aligned_alloc(std::size_t alignment, std::size_t n) {
    resolve();
    const Verdict v = judge(__builtin_return_address(0));
    if (v == Verdict::fail) return nullptr;
    void* p = next.alignedAlloc(alignment, n);
    if (v == Verdict::track) remember(p);
    return p;
}

void* memalign(std::size_t alignment, std::size_t n) {
    resolve();
    const Verdict v = judge(__builtin_return_address(0));
    if (v == Verdict::fail) return nullptr;
    void* p = next.memalign(alignment, n);
    if (v == Verdict::track) remember(p);
    return p;
}

}  // extern "C"

// A zero-size request is raised to 1 so that the result is a distinct non-null pointer. A null
// from allocate, including the numbered failure, becomes std::bad_alloc.
void* operator new(std::size_t n) {
    void* p = allocate(n == 0 ? 1 : n, __builtin_return_address(0));
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t n) {
    void* p = allocate(n == 0 ? 1 : n, __builtin_return_address(0));
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
// The nothrow forms return the null instead of throwing.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return allocate(n == 0 ? 1 : n, __builtin_return_address(0));
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return allocate(n == 0 ? 1 : n, __builtin_return_address(0));
}
// The aligned forms use the next allocator's posix_memalign, so release can free their blocks like
// any others.
void* operator new(std::size_t n, std::align_val_t a) {
    void* p = allocateAligned(static_cast<std::size_t>(a), n == 0 ? 1 : n, __builtin_return_address(0));
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t n, std::align_val_t a) {
    void* p = allocateAligned(static_cast<std::size_t>(a), n == 0 ? 1 : n, __builtin_return_address(0));
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocateAligned(static_cast<std::size_t>(a), n == 0 ? 1 : n, __builtin_return_address(0));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocateAligned(static_cast<std::size_t>(a), n == 0 ? 1 : n, __builtin_return_address(0));
}

// Every delete form, sized or aligned, ends in release, which needs neither the size nor the
// alignment.
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
