// The memory under the kit's blocks: carved blocks are usable in full and never
// overlap (also when threads take and give at once), memory given back returns
// to the system (at once, or at the end of a batch or hold), the mappings leave
// the page size to the system, and a limited address space falls back to the
// system allocator.
#include "kit/kit_page_arena.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// The VmFlags line of the mapping holding `p`, from /proc/self/smaps; empty
// when none is found.
std::string vmFlagsOf(const void* p) {
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        unsigned long lo = 0, hi = 0;
        char dash = 0;
        if (std::sscanf(line.c_str(), "%lx%c%lx", &lo, &dash, &hi) == 3 && dash == '-' &&
            line.find(':') > line.find(' ')) {
            inside = lo <= at && at < hi;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0) return line;
    }
    return {};
}

std::uintptr_t pageOf(const void* p) { return reinterpret_cast<std::uintptr_t>(p) & ~std::uintptr_t{4095}; }

struct Taken {
    unsigned char* p;
    std::size_t classBytes;
};

class KitPageArena : public ::testing::Test {
protected:
    void TearDown() override { pageArenaTrim(); }
};

// Blocks below the arena's smallest, across its range, and of their own region,
// taken by both routes, live together and given back in shuffled order.
TEST_F(KitPageArena, BlocksAreAlignedUsableAndDisjointAndAllReturn) {
    ASSERT_EQ(pageArenaMappedBytes(), 0u);
    const std::size_t k = 1024;
    const std::size_t classes[] = {1 * k, kPageArenaMinBytes - 64, kPageArenaMinBytes, 20 * k + 96, 256 * k,
                                   1900 * k, 4 * 1024 * k + 4032, kPageArenaOwnBytes - 64, kPageArenaOwnBytes + k};
    std::vector<Taken> taken;
    for (int round = 0; round < 3; ++round)
        for (std::size_t c : classes)
            for (bool arena : {true, false}) {
                auto* p = static_cast<unsigned char*>(systemBlockTake(c, arena));
                ASSERT_NE(p, nullptr) << c;
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u);
                taken.push_back({p, c});
            }
    // Each block filled with its own byte, after its header's words: no block
    // writes into another.
    for (std::size_t i = 0; i < taken.size(); ++i)
        std::memset(taken[i].p + 24, static_cast<int>(i % 251), kBlockHeaderBytes - 24 + taken[i].classBytes);
    for (std::size_t i = 0; i < taken.size(); ++i) {
        const unsigned char* p = taken[i].p + 24;
        const std::size_t n = kBlockHeaderBytes - 24 + taken[i].classBytes;
        EXPECT_TRUE(p[0] == i % 251 && p[n / 2] == i % 251 && p[n - 1] == i % 251) << i;
    }
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_GT(pageArenaMappedBytes(), 0u);
    // Carved blocks start on many offsets in a page, not all on one.
    std::vector<std::uintptr_t> offsets;
    for (std::size_t i = 0; i < taken.size(); i += 2)  // the arena's blocks
        if (taken[i].classBytes >= kPageArenaMinBytes)
            offsets.push_back(reinterpret_cast<std::uintptr_t>(taken[i].p) % 4096);
    std::sort(offsets.begin(), offsets.end());
    EXPECT_GT(std::unique(offsets.begin(), offsets.end()) - offsets.begin(), 8);
#endif
    std::shuffle(taken.begin(), taken.end(), std::mt19937(5));
    for (const Taken& t : taken) systemBlockGive(t.p, t.classBytes);
    systemBlockGive(nullptr, 100);
    // One region stays mapped without blocks until the arena is trimmed.
    EXPECT_LE(pageArenaMappedBytes(), kPageArenaRegionBytes);
    pageArenaTrim();
    EXPECT_EQ(pageArenaMappedBytes(), 0u);
}

// Freed space is carved again: a block given back serves the next request that
// fits it instead of new address space.
TEST_F(KitPageArena, GivenBackSpaceIsCarvedAgain) {
    void* a = systemBlockTake(300 << 10, true);
    void* b = systemBlockTake(300 << 10, true);
    ASSERT_TRUE(a && b);
    const std::size_t mapped = pageArenaMappedBytes();
    systemBlockGive(a, 300 << 10);
    void* c = systemBlockTake(200 << 10, true);
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(pageOf(c), pageOf(a));  // the same units, another cache line of the first
#endif
    EXPECT_EQ(pageArenaMappedBytes(), mapped);
    systemBlockGive(b, 300 << 10);
    systemBlockGive(c, 200 << 10);
}

// A 2 MB page that no block uses any more is no longer resident: at once, or
// inside a batch once the arena is trimmed after it, or inside a hold once the
// hold ends; a page still in use keeps its contents.
TEST_F(KitPageArena, EmptiedPagesGoBackToTheSystem) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer build takes every block from the system allocator";
#endif
    // Four blocks fill two 2 MB pages: 256 units each, whichever of the first
    // unit's 61 cache lines it starts on.
    const std::size_t cls = (1 << 20) - kBlockHeaderBytes - 60 * 64;
    const long page = sysconf(_SC_PAGESIZE);
    auto residentPagesOfFirstHalf = [page](unsigned char* base) {
        std::vector<unsigned char> resident(static_cast<std::size_t>((2 << 20) / page));
        EXPECT_EQ(mincore(base, 2 << 20, resident.data()), 0);
        return std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; });
    };
    enum class Scope { none, batch, hold };
    for (Scope kind : {Scope::none, Scope::batch, Scope::hold}) {
        SCOPED_TRACE(static_cast<int>(kind));
        unsigned char* blocks[4];
        for (unsigned char*& p : blocks) {
            p = static_cast<unsigned char*>(systemBlockTake(cls, true));
            ASSERT_NE(p, nullptr);
            std::memset(p + 24, 0x5A, cls + kBlockHeaderBytes - 24);
        }
        const std::uintptr_t start = pageOf(blocks[0]);
        ASSERT_EQ(pageOf(blocks[1]), start + (1 << 20));
        ASSERT_EQ(pageOf(blocks[2]), start + (2 << 20));
        ASSERT_EQ(start % (2 << 20), 0u);
        auto* const first = reinterpret_cast<unsigned char*>(start);
        {
            std::optional<PageArenaBatch> batch;
            std::optional<PageArenaHold> hold;
            if (kind == Scope::batch) batch.emplace();
            if (kind == Scope::hold) hold.emplace();
            for (int i = 0; i < 3; ++i) systemBlockGive(blocks[i], cls);
            if (kind != Scope::none) {
                EXPECT_GT(residentPagesOfFirstHalf(first), 0) << "discarded inside the scope";
                pageArenaTrim();  // still inside: nothing discarded
                EXPECT_GT(residentPagesOfFirstHalf(first), 0);
                // A block taken meanwhile reuses the emptied units.
                auto* again = static_cast<unsigned char*>(systemBlockTake(cls, true));
                EXPECT_EQ(pageOf(again), start);
                systemBlockGive(again, cls);
            }
        }
        if (kind == Scope::batch) pageArenaTrim();
        EXPECT_EQ(residentPagesOfFirstHalf(first), 0);
        EXPECT_EQ(blocks[3][cls], 0x5A);
        systemBlockGive(blocks[3], cls);
    }
}

// The arena asks nothing of the page size: its mappings are not advised for
// huge pages (where the system backs all memory with them, it still may).
TEST_F(KitPageArena, MappingsLeaveThePageSizeToTheSystem) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer build takes every block from the system allocator";
#endif
    const std::size_t classes[] = {(1 << 20) - kBlockHeaderBytes, kPageArenaOwnBytes + 4096};
    for (std::size_t cls : classes) {
        void* p = systemBlockTake(cls, true);
        ASSERT_NE(p, nullptr);
        const std::string flags = vmFlagsOf(p);
        ASSERT_FALSE(flags.empty()) << "no mapping found for a carved block";
        EXPECT_EQ((flags + " ").find(" hg "), std::string::npos) << flags;
        systemBlockGive(p, cls);
    }
}

TEST_F(KitPageArena, ThreadsNeverShareABlock) {
    std::atomic<int> overlaps{0};
    std::vector<std::thread> team;
    for (int t = 0; t < 8; ++t)
        team.emplace_back([t, &overlaps] {
            std::vector<Taken> live;
            std::mt19937 rng(static_cast<unsigned>(t));
            for (int i = 0; i < 400; ++i) {
                if (live.size() > 6 || (!live.empty() && rng() % 3 == 0)) {
                    const Taken b = live[rng() % live.size()];
                    for (std::size_t k = 24; k < b.classBytes; k += 4096)
                        if (b.p[k] != t) ++overlaps;
                    systemBlockGive(b.p, b.classBytes);
                    live.erase(std::find_if(live.begin(), live.end(), [&](const Taken& x) { return x.p == b.p; }));
                    continue;
                }
                const std::size_t cls = kPageArenaMinBytes + (rng() % 64) * 12345;
                auto* p = static_cast<unsigned char*>(systemBlockTake(cls, true));
                if (p == nullptr) continue;
                for (std::size_t k = 24; k < cls; k += 4096) p[k] = static_cast<unsigned char>(t);
                live.push_back({p, cls});
                std::this_thread::yield();
            }
            for (const Taken& b : live) systemBlockGive(b.p, b.classBytes);
        });
    for (std::thread& th : team) th.join();
    EXPECT_EQ(overlaps.load(), 0);
}

#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer's runtime needs far more address space
// Without address space for a region the system allocator serves, and its
// blocks go back to it.
TEST_F(KitPageArena, ALimitedAddressSpaceFallsBackToTheSystemAllocator) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::ifstream statm("/proc/self/statm");
        long pages = 0;
        statm >> pages;
        const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (24u << 20);
        const rlimit r{limit, limit};
        if (setrlimit(RLIMIT_AS, &r) != 0) _exit(2);
        bool ok = true;
        for (int i = 0; i < 4 && ok; ++i) {
            auto* p = static_cast<unsigned char*>(systemBlockTake(1 << 20, true));
            ok = p != nullptr;
            if (ok) {
                std::memset(p + 24, 7, (1 << 20) + kBlockHeaderBytes - 24);
                systemBlockGive(p, 1 << 20);
            }
        }
        _exit(ok && pageArenaMappedBytes() == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

}  // namespace
