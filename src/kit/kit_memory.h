// Image and vector allocation of the kit.
//
// Decisions:
//  - Every block (image or vector) starts on a 64-byte boundary: a cache line,
//    and so also the 32-byte boundary that image rows rely on.
//  - Image step = row bytes rounded up to a multiple of 32. Sizes are computed
//    in 64 bits.
//  - kitMallocImage_* return null with *step = 0 when a count is 0 or negative,
//    when the rounded step does not fit an int, or when `step` itself is null
//    (nothing is allocated then). They return null with the rounded step
//    already written when memory runs out; a block larger than 2^40 bytes is
//    treated as running out without asking the system allocator.
//  - Vector allocators take a count of elements; a count <= 0 gives null.
//  - Block contents are undefined. kitFree and kitFreeImage accept null and
//    either one releases a block of either kind. All functions are thread-safe.
//  - Released blocks of kBlockCacheMinBytes and more are kept and handed out
//    again for requests of the same size class, so that repeated work images
//    (per block, per call) do not fault their pages in anew; the kept memory is
//    bounded and returned to the system once the allocator has been idle
//    (kit_block_cache.h). Smaller blocks from kBlockPoolMinBytes on are kept
//    likewise in a pool of the releasing thread while it is inside a
//    BlockPoolScope (kit_block_pool.h). Blocks of the cache's classes and
//    pooled blocks from 4 KB on are carved from the kit's own mappings
//    (kit_page_arena.h); the others come from the system allocator.
#pragma once

#include "kit/kit_types.h"

// Image of `rows` rows of `rowBytes` bytes; *step receives the padded row size.
kit8u* kitMallocImage_8u_C1(int rowBytes, int rows, int* step);

// Image of `rows` rows of `width` floats; *step receives the padded row size in bytes.
kit32f* kitMallocImage_32f_C1(int width, int rows, int* step);

// Releases an image block; null is accepted.
void kitFreeImage(void* ptr);

// Vectors of `len` elements.
kit8u* kitMalloc_8u(int len);
kit32s* kitMalloc_32s(int len);
// Floats counted in 64 bits, for vectors that may pass 2^31 elements.
kit32f* kitMalloc_32f_L(long long len);

// Releases a vector block; null is accepted.
void kitFree(void* ptr);
