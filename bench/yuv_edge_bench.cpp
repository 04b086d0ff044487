// Edge enhancement (vkYUVEdgeRGB) of a 12-megapixel (4000 x 3000) 8-bit RGB
// image with the settings of a typical sharpening: detail x 1.5, edge gain 3,
// sigmas 1.25, chroma blur 1.0, guided chroma with radii 1.5. Argument: the
// thread count (0: the whole team).
#include <omp.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "bench_host.h"
#include "bench_util.h"
#include "kelvo/kelvo.h"

namespace {

void BM_YuvEdgeRgb_12MP_8u(benchmark::State& state) {
    // The end-to-end benchmarks' photograph-like image.
    const int width = kelvo_bench::kPhotoWidth, height = kelvo_bench::kPhotoHeight, step = width * 3;
    const std::vector<unsigned char>& source = kelvo_bench::photo();
    const int saved = omp_get_max_threads();
    const int threads = state.range(0) > 0 ? static_cast<int>(state.range(0)) : omp_get_num_procs();
    omp_set_num_threads(threads);
    std::vector<unsigned char> image;
    double seconds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        image = source;
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        const int rc = vkYUVEdgeRGB(0, image.data(), step, width, height, 1.5, 0.0001, 1.25, 1.25, 3.0, 1.0, 1.0, 0,
                                    0, 1.5, 1.5, 0.01, 0);
        benchmark::ClobberMemory();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (rc != 1) state.SkipWithError("vkYUVEdgeRGB failed");
    }
    omp_set_num_threads(saved);
    const double perCall = seconds / static_cast<double>(state.iterations());
    state.counters["threads"] = threads;
    state.counters["call_ms"] = perCall * 1e3;
    state.counters["MP_per_s"] = static_cast<double>(width) * height / 1e6 / perCall;
}

}  // namespace

BENCHMARK(BM_YuvEdgeRgb_12MP_8u)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
