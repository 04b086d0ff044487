// The per-thread pools of smaller released blocks: reuse by size class on the
// releasing thread only, the bound on kept bytes, release on request, when idle
// and when the thread ends, and no heap growth or trimming once warm.
#include "kit/kit_block_pool.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "kit/kit_block_cache.h"
#include "kit/kit_memory.h"

namespace {

class KitBlockPool : public ::testing::Test {
protected:
    void SetUp() override { blockCacheRelease(); }
    void TearDown() override { blockCacheRelease(); }
    BlockPoolScope scope_;  // the test's thread uses the pools throughout
};

// The pool's classes follow the cache's rule scaled down to the pool's smallest
// class: sixteenths of the largest power of two.
TEST_F(KitBlockPool, ClassesAreTheCachesRuleFromTheSmallestPooledSize) {
    constexpr std::size_t ratio = kBlockCacheMinBytes / kBlockPoolMinBytes;
    static_assert(ratio * kBlockPoolMinBytes == kBlockCacheMinBytes);
    for (std::size_t x = kBlockPoolMinBytes; x < kBlockCacheMinBytes; x += 97)
        ASSERT_EQ(blockPoolClass(x) * ratio, blockCacheClass(x * ratio)) << x;
    EXPECT_EQ(blockPoolClass(kBlockPoolMinBytes - 1), kBlockPoolMinBytes - 1);  // not pooled: as asked
    EXPECT_EQ(blockPoolClass(kBlockCacheMinBytes - 1), kBlockCacheMinBytes);
}

TEST_F(KitBlockPool, ReleasedBlockServesTheNextRequestOfItsClassOnItsThread) {
    int step = 0;
    kit8u* a = kitMallocImage_8u_C1(200, 140, &step);  // a tile's work plane, 28 KB
    ASSERT_NE(a, nullptr);
    std::memset(a, 7, static_cast<std::size_t>(step) * 140);
    kitFreeImage(a);
    const std::size_t kept = blockPoolBytes();
    EXPECT_GE(kept, static_cast<std::size_t>(step) * 140);

    // Same class (a row more is within the grain): the kept block, usable in full.
    kit8u* b = kitMallocImage_8u_C1(200, 141, &step);
    EXPECT_EQ(b, a);
    EXPECT_EQ(blockPoolBytes(), 0u);
    std::memset(b, 1, static_cast<std::size_t>(step) * 141);
    // Another class is not served by it.
    kitFree(b);
    kit8u* c = kitMalloc_8u(10000);
    EXPECT_NE(c, a);
    kitFree(c);

    // Another thread has a pool of its own: it neither finds this thread's block
    // nor leaves its own here.
    kit8u* other = nullptr;
    std::thread([&] {
        const BlockPoolScope scope;
        other = kitMallocImage_8u_C1(200, 140, &step);
        kitFreeImage(other);
    }).join();
    EXPECT_NE(other, a);
    kit8u* mine = kitMallocImage_8u_C1(200, 140, &step);
    EXPECT_EQ(mine, a);
    kitFreeImage(mine);

    // Below the pooled sizes nothing is kept, nor outside a scope (on a thread of
    // the still-image exports); blockCacheRelease empties the pools.
    const std::size_t before = blockPoolBytes();
    kitFree(kitMalloc_8u(static_cast<int>(kBlockPoolMinBytes) - 100));
    EXPECT_EQ(blockPoolBytes(), before);
    std::thread([] { kitFree(kitMalloc_8u(10000)); }).join();
    EXPECT_EQ(blockPoolBytes(), before);
    blockCacheRelease();
    EXPECT_EQ(blockPoolBytes(), 0u);
}

TEST_F(KitBlockPool, KeptBytesStayBoundedAndEndWithTheThread) {
    const int len = 200 << 10;
    const std::size_t n = kBlockPoolMaxBytes / blockPoolClass(len) + 8;
    std::thread([&] {
        const BlockPoolScope scope;
        std::vector<kit8u*> blocks;
        for (std::size_t i = 0; i < n; ++i) blocks.push_back(kitMalloc_8u(len));
        for (kit8u* p : blocks) ASSERT_NE(p, nullptr);
        for (kit8u* p : blocks) kitFree(p);
        EXPECT_LE(blockPoolBytes(), kBlockPoolMaxBytes);
        EXPECT_GT(blockPoolBytes(), kBlockPoolMaxBytes / 2);
    }).join();
    EXPECT_EQ(blockPoolBytes(), 0u);
}

TEST_F(KitBlockPool, IdlePoolsAreEmptied) {
    kitFree(kitMalloc_8u(16384));
    ASSERT_GT(blockPoolBytes(), 0u);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(5 * kBlockCacheIdleMs);
    while (blockPoolBytes() != 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(blockPoolBytes(), 0u);
}

// The pattern of a tile loop: many work planes of a few sizes live together per
// tile, then all go. Once warm, further tiles cost no page faults: the heap is
// neither trimmed nor grown.
TEST_F(KitBlockPool, RepeatedTilesFaultNoPages) {
    auto tile = [] {
        kit8u* planes[17];  // on the stack: the loop itself allocates nothing else
        for (int i = 0; i < 17; ++i) {
            const int w = i < 11 ? 204 : 408, h = i < 11 ? 140 : 280;
            int step = 0;
            planes[i] = kitMallocImage_8u_C1(w, h, &step);
            ASSERT_NE(planes[i], nullptr);
            std::memset(planes[i], 5, static_cast<std::size_t>(step) * h);
        }
        for (int i = 16; i >= 0; --i) kitFreeImage(planes[i]);
    };
    auto faults = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return u.ru_minflt + u.ru_majflt;
    };
    tile();
    const long before = faults();
    for (int i = 0; i < 20; ++i) tile();
    // A trimmed and regrown heap faults some 200 pages a tile.
    EXPECT_LT(faults() - before, 32);
}

}  // namespace
