// Baseline: memcpy of a 12-megapixel image at the sample sizes the library uses.
#include "bench_util.h"

static void BM_memcpy_12MP(benchmark::State& state) {
    const std::size_t bytes = static_cast<std::size_t>(4000) * 3000 * state.range(0);
    std::vector<unsigned char> a(bytes, 1), b(bytes, 2);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
// Bytes per pixel: 3 (8-bit RGB), 12 (float RGB).
BENCHMARK(BM_memcpy_12MP)->Arg(3)->Arg(12)->Unit(benchmark::kMillisecond);
