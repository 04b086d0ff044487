// The allocator's cache of large released blocks: reuse by size class, the
// bounds on kept bytes, release when idle (also in a forked child), and
// hand-outs that never overlap when many threads allocate and release at once.
#include "kit/kit_block_cache.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "kit/kit_block_pool.h"
#include "kit/kit_memory.h"
#include "support/child_deadline.h"

namespace {

class KitBlockCache : public ::testing::Test {
protected:
    void SetUp() override { blockCacheRelease(); }
    void TearDown() override { blockCacheRelease(); }
};

TEST_F(KitBlockCache, ClassesRoundUpBySixteenthsOfTheLargestPowerOfTwo) {
    const std::size_t k = 1024, min = kBlockCacheMinBytes;
    const std::size_t cases[][2] = {
        {1, 1},
        {min - 1, min - 1},
        {min, min},
        {min + 1, min + min / 16},
        {2 * min - 1, 2 * min},
        {2 * min, 2 * min},
        {2 * min + 1, 2 * min + min / 8},
        {36000 * k + 5, 36864 * k},  // 2^25 < x: grain 2 MB
    };
    for (const auto& c : cases) EXPECT_EQ(blockCacheClass(c[0]), c[1]) << c[0];
}

TEST_F(KitBlockCache, ReleasedLargeBlockServesTheNextRequestThatFitsIt) {
    int step = 0;
    kit8u* a = kitMallocImage_8u_C1(4000, 300, &step);  // about 1.2 MB
    ASSERT_NE(a, nullptr);
    const std::size_t classA = blockCacheClass(static_cast<std::size_t>(step) * 300);
    std::memset(a, 7, static_cast<std::size_t>(step) * 300);
    kitFreeImage(a);
    EXPECT_EQ(blockCacheBytes(), classA);

    // Near size: the kept block, usable in full.
    int step2 = 0;
    kit8u* b = kitMallocImage_8u_C1(4000, 301, &step2);
    EXPECT_EQ(b, a);
    EXPECT_EQ(blockCacheBytes(), 0u);
    std::memset(b, 1, static_cast<std::size_t>(step2) * 301);
    kitFreeImage(b);
    // Smaller, within the slack: the same block; far smaller: not.
    kit8u* c = kitMalloc_8u(static_cast<int>(classA - classA / 4));
    EXPECT_EQ(c, a);
    kit8u* d = kitMalloc_8u(static_cast<int>(classA / 2));
    EXPECT_NE(d, a);
    kitFree(c);
    kitFree(d);
}

// A request no kept block of its class serves: a new block while kept and live
// blocks stay within the headroom over the most requested at once; beyond it the
// smallest larger kept block; and only when none is larger are kept blocks freed.
TEST_F(KitBlockCache, AMissMapsWithinTheHeadroomElseALargerKeptBlockServes) {
    const std::size_t bigClass = blockCacheClass(8 << 20), smallClass = blockCacheClass(1200 << 10),
                      tinyClass = blockCacheClass(600 << 10);
    kit8u* big = kitMalloc_8u(8 << 20);
    kit8u* small = kitMalloc_8u(1200 << 10);
    kit8u* mid = kitMalloc_8u(4 << 20);  // live throughout
    ASSERT_NE(big, nullptr);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(mid, nullptr);
    kitFree(big);
    kitFree(small);
    ASSERT_EQ(blockCacheBytes(), bigClass + smallClass);

    // Fits the headroom over the three blocks live at once: mapped, nothing freed.
    kit8u* tiny = kitMalloc_8u(600 << 10);
    ASSERT_NE(tiny, nullptr);
    EXPECT_NE(tiny, big);
    EXPECT_NE(tiny, small);
    EXPECT_EQ(blockCacheBytes(), bigClass + smallClass);
    kitFree(tiny);
    ASSERT_EQ(blockCacheBytes(), bigClass + smallClass + tinyClass);

    // 2 MB more would pass it: the big block serves, usable to the request's size.
    kit8u* two = kitMalloc_8u(2 << 20);
    EXPECT_EQ(two, big);
    EXPECT_EQ(blockCacheBytes(), smallClass + tinyClass);
    std::memset(two, 5, std::size_t{2} << 20);

    // No kept block is large enough: kept blocks are freed and a block mapped.
    kit8u* three = kitMalloc_8u(3 << 20);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(blockCacheBytes(), 0u);
    kitFree(three);
    kitFree(two);  // kept again at its own class
    EXPECT_EQ(blockCacheBytes(), blockCacheClass(3 << 20) + bigClass);
    kitFree(mid);

    // Small blocks go back to the system.
    blockCacheRelease();
    kitFree(kitMalloc_8u(1000));
    EXPECT_EQ(blockCacheBytes(), 0u);
}

// Page faults of the process so far.
long pageFaults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt + u.ru_majflt;
}

// The pattern of an enhancement call: large grids live together in a first
// phase, then block after block a few smaller work images of other classes,
// whose requests pass the headroom over the grids' peak. Repeated, it neither
// frees nor maps a block, so the second round first-touches no block page.
TEST_F(KitBlockCache, RepeatedPhasesReuseTheirBlocksWithoutNewPages) {
    auto touch = [](kit8u* p, std::size_t n) {
        ASSERT_NE(p, nullptr);
        std::memset(p, 3, n);
    };
    auto round = [&] {
        kit8u* grids[3];
        for (kit8u*& g : grids) touch(g = kitMalloc_8u(8 << 20), std::size_t{8} << 20);
        for (kit8u* g : grids) kitFree(g);
        for (int block = 0; block < 4; ++block) {
            const int sizes[] = {400 << 10, 1200 << 10, 3 << 20};
            kit8u* images[3];
            for (int i = 0; i < 3; ++i) touch(images[i] = kitMalloc_8u(sizes[i]), static_cast<std::size_t>(sizes[i]));
            for (kit8u* p : images) kitFree(p);
        }
    };
    round();
    const std::size_t kept = blockCacheBytes();
    const long before = pageFaults();
    round();
    // A block mapped anew would fault 100 pages and more (2048 for a grid).
    EXPECT_LT(pageFaults() - before, 64);
    EXPECT_EQ(blockCacheBytes(), kept);
}

TEST_F(KitBlockCache, KeptBytesStayBoundedOldestGoFirst) {
    // Just below a class boundary (15/64 of the bound), so every block below is of that class.
    const int len = static_cast<int>(kBlockCacheMaxBytes / 4 - kBlockCacheMaxBytes / 64 - kBlockCacheMaxBytes / 512);
    const int n = 6;
    std::vector<kit8u*> blocks;
    for (int i = 0; i < n; ++i) blocks.push_back(kitMalloc_8u(len + i * 4096));  // one class for all
    for (kit8u* p : blocks) ASSERT_NE(p, nullptr);
    for (kit8u* p : blocks) kitFree(p);
    EXPECT_LE(blockCacheBytes(), kBlockCacheMaxBytes);
    EXPECT_GT(blockCacheBytes(), 0u);
    // The newest kept block comes back first.
    kit8u* again = kitMalloc_8u(len);
    EXPECT_EQ(again, blocks[n - 1]);
    kitFree(again);
    // A block above the bound is never kept.
    blockCacheRelease();
    kitFree(kitMalloc_8u(static_cast<int>(kBlockCacheMaxBytes) + 1));
    EXPECT_EQ(blockCacheBytes(), 0u);
}

TEST_F(KitBlockCache, IdleCacheIsEmptied) {
    kitFree(kitMalloc_8u(4 << 20));
    ASSERT_GT(blockCacheBytes(), 0u);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(5 * kBlockCacheIdleMs);
    while (blockCacheBytes() != 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(blockCacheBytes(), 0u);
}

// Under the address sanitizer's runtime a thread started in the child of a
// multi-threaded fork does not get to run, so there the child's own trimmer
// cannot be watched; the cache must still be usable in the child.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kChildThreadsRun = false;
#else
constexpr bool kChildThreadsRun = true;
#endif

// A forked child finds the cache usable (not locked by a parent's thread) and
// empties it with a trimmer of its own.
TEST_F(KitBlockCache, AForkedChildKeepsAndReleasesBlocks) {
    kitFree(kitMalloc_8u(1 << 20));  // the parent's trimmer runs
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        kitFree(kitMalloc_8u(3 << 20));
        const bool kept = blockCacheBytes() > 0;
        if (!kChildThreadsRun) _exit(kept ? 0 : 1);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(5 * kBlockCacheIdleMs);
        while (blockCacheBytes() != 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        _exit(kept && blockCacheBytes() == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A child forked while the parent's idle release waits for work (it has
// released everything): the child's copy of the cache must not count a waiter
// that exists only in the parent, or the child's first kept block (large ones
// into the cache, smaller ones into its thread's pool) would wait to wake it for
// ever.
TEST_F(KitBlockCache, AChildForkedWhileTheIdleReleaseWaitsKeepsBlocks) {
    kitFree(kitMalloc_8u(1 << 20));  // the parent's idle release starts ...
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(5 * kBlockCacheIdleMs);
    while (blockCacheBytes() != 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(blockCacheBytes(), 0u);  // ... has released the block ...
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // ... and waits for work again
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (int i = 0; i < 8; ++i) {
            kitFree(kitMalloc_8u((1 << 20) + (i << 18)));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the child's own release may wait
        }
        {
            const BlockPoolScope pooled;
            kitFree(kitMalloc_8u(4096));
        }
        _exit(blockCacheBytes() > 0 && blockPoolBytes() > 0 ? 0 : 1);
    }
    EXPECT_EQ(kelvo_test::awaitChild(child, std::chrono::seconds(30)), kelvo_test::ChildEnd::kSucceeded);
}

TEST_F(KitBlockCache, ThreadsNeverShareABlock) {
    std::atomic<int> overlaps{0};
    std::vector<std::thread> team;
    for (int t = 0; t < 8; ++t)
        team.emplace_back([t, &overlaps] {
            for (int i = 0; i < 200; ++i) {
                const int len = (1 << 18) + ((i + t) % 3) * (1 << 17);
                kit32s* p = kitMalloc_32s(len / 4);
                if (p == nullptr) continue;
                for (int k = 0; k < len / 4; k += 1024) p[k] = t;
                std::this_thread::yield();
                for (int k = 0; k < len / 4; k += 1024)
                    if (p[k] != t) ++overlaps;
                kitFree(p);
            }
        });
    for (std::thread& th : team) th.join();
    EXPECT_EQ(overlaps.load(), 0);
}

}  // namespace
