// Single-image 2x upscaling of a 720 x 576 three-plane frame on one thread:
// strength 4 in every phase, base weight 0.2, clamping twice, 8-bit and 16-bit
// samples. "outputs" counts the 2x output pixels.
#include <omp.h>

#include <random>

#include "bench_util.h"
#include "video/superres/upscale_2x.h"

namespace {

constexpr int kWidth = 720, kHeight = 576;

// Fills each plane with a checkerboard of 9 x 7 cells, dark (60) or light (180), scaled and
// divided by plane index plus one, plus noise 0..40 times scale. The fixed seed 3 gives the same
// picture every run; e.g. plane 1, 8-bit, dark cell: 60 / 2 = 30 plus 0..40.
template <typename T>
void fillTexture(Planes3<T>& p, int scale) {
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> u(0, 40);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                p.row(k, y)[x] = static_cast<T>((((x / 9 + y / 7) & 1) ? 180 : 60) * scale / (k + 1) + u(rng) * scale);
}

template <typename T>
void BM_upscale2X(benchmark::State& state, int scale) {
    omp_set_num_threads(1);
    Planes3<T> src(kWidth, kHeight), p00(kWidth, kHeight), p10(kWidth, kHeight), p01(kWidth, kHeight),
        p11(kWidth, kHeight);
    fillTexture(src, scale);
    // Strength follows the sample range: 4 for 8-bit, 4 x 128 = 512 for 16-bit.
    const float s = 4.0f * static_cast<float>(scale);
    const float strengths[4] = {s, s, s, s};
    const float weights[4] = {0.2f, 0.2f, 0.2f, 0.2f};
    for (auto _ : state) {
        if constexpr (sizeof(T) == 1)
            benchmark::DoNotOptimize(upscale2X_8u_P3(src, p00, p10, p01, p11, strengths, weights, 1));
        else
            benchmark::DoNotOptimize(upscale2X_16s_P3(src, p00, p10, p01, p11, strengths, weights, 1));
    }
    // Each input pixel yields four output pixels, so each iteration counts 4 x 720 x 576 =
    // 1,658,880 outputs, reported per second.
    state.counters["outputs"] = benchmark::Counter(static_cast<double>(state.iterations()) * 4.0 * kWidth * kHeight,
                                                   benchmark::Counter::kIsRate);
    omp_set_num_threads(omp_get_num_procs());
}

void BM_upscale2X_8u_P3(benchmark::State& state) { BM_upscale2X<unsigned char>(state, 1); }
// Scale 128 keeps the largest sample, 180 x 128 + 40 x 128 = 28160, within short's 32767.
void BM_upscale2X_16s_P3(benchmark::State& state) { BM_upscale2X<short>(state, 128); }

}  // namespace

BENCHMARK(BM_upscale2X_8u_P3)->Name("upscale2X_8u_P3/720x576")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_upscale2X_16s_P3)->Name("upscale2X_16s_P3/720x576")->Unit(benchmark::kMillisecond);
