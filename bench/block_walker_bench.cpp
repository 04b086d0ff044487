// One identity walk (blocks left unchanged) over a 12-megapixel 8-bit RGB image
// with the main-pass blocks (1280 x 1280, overlap 0.35), reported against one
// memcpy of the image measured in the same run.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "jobs/block_walker.h"
#include "bench_util.h"
#include "kit/kit_cpu.h"

namespace {

void* hostAlloc(std::size_t size, void*) { return std::malloc(size); }
void hostFree(void* p, void*) { std::free(p); }

void runWalk(benchmark::State& state, int format, int nominal, float overlap) {
    const int width = 4000, height = 3000;
    const int bytesPerPixel = format == 1 ? 3 : 6;
    const int step = width * bytesPerPixel;
    const std::size_t bytes = static_cast<std::size_t>(step) * height;
    std::vector<unsigned char> src(bytes), dst(bytes);
    for (std::size_t i = 0; i < bytes; ++i) src[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);
    kitStaticInit();  // the code path the library chooses at load
    BlockProcC3P3 walker;
    double walkSeconds = 0.0, bestWalk = 1e30;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        walker.init(format, src.data(), step, dst.data(), step, width, height, nominal, nominal, overlap, &hostAlloc,
                    &hostFree, nullptr);
        while (walker.nextBlock() != nullptr) walker.setBlock();
        walker.release();
        benchmark::ClobberMemory();
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        walkSeconds += t;
        bestWalk = std::min(bestWalk, t);
    }
    const double memcpy = kelvo_bench::memcpySeconds(bytes);
    state.counters["memcpy_ms"] = memcpy * 1e3;
    // Time of one walk as a multiple of one memcpy of the image (target: at most 6):
    // mean walk and, like the memcpy baseline (best of several), best walk.
    state.counters["walk_best_ms"] = bestWalk * 1e3;
    state.counters["x_memcpy"] = walkSeconds / static_cast<double>(state.iterations()) / memcpy;
    state.counters["x_memcpy_best"] = bestWalk / memcpy;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void BM_BlockWalkIdentity_12MP_8u(benchmark::State& state) { runWalk(state, 1, 1280, 0.35f); }
void BM_BlockWalkIdentity_12MP_8u_prepass(benchmark::State& state) { runWalk(state, 1, 1024, 1.0f / 64); }
void BM_BlockWalkIdentity_12MP_16u(benchmark::State& state) { runWalk(state, 3, 1280, 0.35f); }

}  // namespace

BENCHMARK(BM_BlockWalkIdentity_12MP_8u)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlockWalkIdentity_12MP_8u_prepass)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlockWalkIdentity_12MP_16u)->Unit(benchmark::kMillisecond)->UseRealTime();
