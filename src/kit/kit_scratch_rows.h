// Row runner for kernels that need a work buffer of their own per row: the
// buffers are obtained before any row runs (so a failure is reported with
// nothing written) and each thread of the team gets its own.
//
// Used by the median, resize, pyramid and deconvolution families. Like
// kit::runRows it runs the kernel on the code path chosen at load, and splits
// element-wise work across the thread team only outside any parallel region.
#pragma once

#include <omp.h>

#include <cstddef>
#include <cstdlib>

#include "kit/kit_engine.h"

namespace kit {

// Kernel: a copyable functor with a member `unsigned char* scratch` and a
// `KIT_INLINE void operator()(int y) const` that may use scratchBytes bytes at
// `scratch` (64-byte aligned). Returns kitStsNoErr, or kitStsMemAllocErr with no
// row run.
template <typename Kernel>
int runRowsScratch(const Kernel& k, int height, std::size_t bytesPerRow, std::size_t scratchBytes, Split split) {
    if (height <= 0) return kitStsNoErr;
    const std::size_t slot = (scratchBytes + 63) & ~std::size_t{63};
    const std::size_t total = bytesPerRow * static_cast<std::size_t>(height);
    int team = 1;
    if (split == Split::elementwise && height > 1 && rowsWorthATeam(total)) team = teamThreads();
    if (team > height) team = height;
    if (team < 1) team = 1;
    unsigned char* pool = nullptr;
    if (slot > 0) {
        pool = static_cast<unsigned char*>(std::aligned_alloc(64, slot * static_cast<std::size_t>(team)));
        if (pool == nullptr) return kitStsMemAllocErr;
    }
    if (team > 1) {
        // Row ranges as in runRows; each thread works in its own scratch slot.
        runRowRangesOnTeam(height, team, [&](int y0, int y1) {
            Kernel kt = k;
            kt.scratch = pool ? pool + slot * static_cast<std::size_t>(omp_get_thread_num()) : nullptr;
            rowsOnPath(kt, y0, y1);
        });
    } else {
        Kernel kt = k;
        kt.scratch = pool;
        rowsOnPath(kt, 0, height);
    }
    std::free(pool);
    return kitStsNoErr;
}

}  // namespace kit
