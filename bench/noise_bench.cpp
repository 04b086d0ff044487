// Noise measurement (vkDenoiseEstNoise) of a 12-megapixel 8-bit RGB image: a
// 2048 x 2048 centre crop is imported, turned into luma and measured. Reported
// against one memcpy of the image measured in the same run.
#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "bench_util.h"
#include "kelvo/kelvo.h"

namespace {

void BM_DenoiseEstNoise_12MP_8u(benchmark::State& state) {
    const int width = 4000, height = 3000, step = width * 3;
    const std::size_t bytes = static_cast<std::size_t>(step) * height;
    std::vector<unsigned char> image(bytes);
    // A ramp with seeded noise of about 6 levels.
    std::mt19937 rng(1);
    std::normal_distribution<float> noise(0.0f, 6.0f);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < step; ++x) {
            const float v = 40.0f + 160.0f * static_cast<float>(x + 3 * y) / static_cast<float>(step + 3 * height) +
                            noise(rng);
            image[static_cast<std::size_t>(y) * step + x] =
                static_cast<unsigned char>(v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v));
        }
    NoiseInfo info{};
    double seconds = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const int rc = vkDenoiseEstNoise(image.data(), KELVO_FORMAT_RGB8, step, width, height, &info);
        benchmark::DoNotOptimize(rc);
        benchmark::ClobberMemory();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (rc != KELVO_OK) state.SkipWithError("vkDenoiseEstNoise failed");
    }
    const double memcpy = kelvo_bench::memcpySeconds(bytes);
    state.counters["memcpy_ms"] = memcpy * 1e3;
    state.counters["x_memcpy"] = seconds / static_cast<double>(state.iterations()) / memcpy;
    state.counters["noise"] = info.v[1];
}

}  // namespace

BENCHMARK(BM_DenoiseEstNoise_12MP_8u)->Unit(benchmark::kMillisecond)->UseRealTime();
