// Edge enhancement (vkYUVEdgeRGB) of a 12-megapixel (4000 x 3000) 8-bit RGB
// image with the settings of a typical sharpening: detail x 1.5, edge gain 3,
// sigmas 1.25, chroma blur 1.0, guided chroma with radii 1.5. Argument: the
// thread count (0: the whole team).
#include <omp.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "bench_util.h"
#include "kelvo/kelvo.h"

namespace {

void BM_YuvEdgeRgb_12MP_8u(benchmark::State& state) {
    const int width = 4000, height = 3000, step = width * 3;
    std::vector<unsigned char> source(static_cast<std::size_t>(step) * height);
    // Ramps, hard-edged blocks and seeded noise of about 4 levels.
    std::mt19937 rng(5);
    std::normal_distribution<float> noise(0.0f, 4.0f);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                float v = 40.0f + 0.02f * static_cast<float>(x + 2 * y) + 20.0f * static_cast<float>(c) + noise(rng);
                if (((x / 97) + (y / 61)) % 3 == 0) v += 50.0f;
                source[static_cast<std::size_t>(y) * step + 3 * x + c] =
                    static_cast<unsigned char>(v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v));
            }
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
