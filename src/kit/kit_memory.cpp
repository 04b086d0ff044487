#include "kit/kit_memory.h"

#include <climits>
#include <cstdint>

#include "kit/kit_block_cache.h"
#include "kit/kit_block_pool.h"
#include "kit/kit_page_arena.h"

namespace {

constexpr std::size_t kAlignment = kBlockHeaderBytes;
constexpr std::int64_t kStepMultiple = 32;
// Larger requests fail as out of memory without reaching the system allocator.
constexpr std::uint64_t kMaxBlockBytes = std::uint64_t{1} << 40;

// Every block is preceded by one alignment unit holding the size class of the
// block and the class requested of it (a larger kept block may serve), so that a
// released block can be offered to the cache of large blocks; its third word
// belongs to the arena (kit_page_arena.h).
void* allocBlock(std::uint64_t bytes) {
    if (bytes == 0 || bytes > kMaxBlockBytes) return nullptr;
    const std::size_t size = static_cast<std::size_t>(bytes);
    const bool pooled = blockPoolActive();
    const std::size_t requestClass =
        size >= kBlockCacheMinBytes ? blockCacheClass(size) : (pooled ? blockPoolClass(size) : size);
    std::size_t blockClass = requestClass;
    const bool large = requestClass >= kBlockCacheMinBytes;
    void* p = large ? blockCacheTake(requestClass, &blockClass) : blockPoolTake(requestClass);
    if (p == nullptr) {
        // Blocks the cache or a pool will keep are carved from the arena.
        p = systemBlockTake(blockClass, large || pooled);
        if (p == nullptr) return nullptr;
        if (large) blockCacheAdded(blockClass);
    }
    static_cast<std::size_t*>(p)[0] = blockClass;
    static_cast<std::size_t*>(p)[1] = requestClass;
    return static_cast<unsigned char*>(p) + kAlignment;
}

void freeBlock(void* ptr) {
    if (ptr == nullptr) return;
    void* p = static_cast<unsigned char*>(ptr) - kAlignment;
    const std::size_t* classes = static_cast<const std::size_t*>(p);
    bool firstKept = false;
    const bool kept = classes[0] >= kBlockCacheMinBytes ? blockCacheGive(p, classes[0], classes[1])
                                                        : blockPoolGive(p, classes[0], &firstKept);
    if (!kept) systemBlockGive(p, classes[0]);
    // The pools' first kept bytes start the idle release, which empties them too.
    if (firstKept) blockCacheNoteUse();
}

void* mallocImage(std::int64_t rowBytes, int rows, int* step) {
    if (step == nullptr) return nullptr;
    if (rowBytes <= 0 || rows <= 0) {
        *step = 0;
        return nullptr;
    }
    const std::int64_t padded = (rowBytes + kStepMultiple - 1) / kStepMultiple * kStepMultiple;
    if (padded > INT_MAX) {
        *step = 0;
        return nullptr;
    }
    *step = static_cast<int>(padded);
    return allocBlock(static_cast<std::uint64_t>(padded) * static_cast<std::uint64_t>(rows));
}

template <typename T>
T* mallocVector(long long len) {
    if (len <= 0) return nullptr;
    return static_cast<T*>(allocBlock(static_cast<std::uint64_t>(len) * sizeof(T)));
}

}  // namespace

kit8u* kitMallocImage_8u_C1(int rowBytes, int rows, int* step) {
    return static_cast<kit8u*>(mallocImage(rowBytes, rows, step));
}

kit32f* kitMallocImage_32f_C1(int width, int rows, int* step) {
    return static_cast<kit32f*>(mallocImage(std::int64_t{width} * std::int64_t{sizeof(kit32f)}, rows, step));
}

void kitFreeImage(void* ptr) { freeBlock(ptr); }

kit8u* kitMalloc_8u(int len) { return mallocVector<kit8u>(len); }
kit32s* kitMalloc_32s(int len) { return mallocVector<kit32s>(len); }
kit32f* kitMalloc_32f_L(long long len) {
    // Beyond the block limit anyway; keeps the byte count below from overflowing.
    if (len > (1LL << 40)) return nullptr;
    return mallocVector<kit32f>(len);
}

void kitFree(void* ptr) { freeBlock(ptr); }
