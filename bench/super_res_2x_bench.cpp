// The multi-frame 2x super-resolution core on one tile, one thread, on the code
// path chosen at load: a 146 x 146 tile (the tile size of a 720 x 576 frame) in
// work tiles of 222 x 222 (38 samples of margin, as the tile drivers cut them),
// seven frames of a noisy texture moving (3, -1) per frame, the pipeline's
// default settings (noise {0, 4, 4, 4}, pre-sharpen 1.1, three spatial and three
// temporal slots), temporal bias 0.65 or 0 (spatial candidates only). The frames
// are restored before every run (outside the timing), since the core sharpens
// them in place. "outputs" counts the tile's 2x output samples.
#include <omp.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bench_util.h"
#include "image/plane_routines.h"
#include "moving_window.h"
#include "video/superres/super_res_2x.h"

namespace {

constexpr int kTile = 146;
constexpr int kWork = kTile + 2 * 38;

template <typename T>
void BM_superRes2X(benchmark::State& state, int scale) {
    omp_set_num_threads(1);
    const std::vector<Plane<T>> source = kelvo_bench::movingWindow<T>(kWork, scale, 4, 2.0);
    std::vector<Plane<T>> frames;
    for (const Plane<T>& f : source) frames.emplace_back(f.width, f.height);
    Plane<T> p00(kWork, kWork), p10(kWork, kWork), p01(kWork, kWork), p11(kWork, kWork);
    const float level = 4.0f * static_cast<float>(scale);
    const float noise[4] = {0.0f, level, level, level};
    const float baseWeights[4] = {1.0f / 255, 1.0f / 255, 1.0f / 255, 1.0f / 255};
    const int slots[2] = {3, 3};
    const float b = static_cast<float>(state.range(0)) / 100.0f;
    const float bias[4] = {b, b, b, b};
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t i = 0; i < frames.size(); ++i) copyImage(source[i], frames[i]);
        state.ResumeTiming();
        benchmark::DoNotOptimize(superRes2X(SuperRes2XWindow<Plane<T>>{frames.data(), 3, {&p00, &p10, &p01, &p11}},
                                            SuperRes2XSettings{noise, 1.1f, baseWeights, slots, bias}));
    }
    state.counters["outputs"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 4.0 * kTile * kTile, benchmark::Counter::kIsRate);
    omp_set_num_threads(omp_get_num_procs());
}

void BM_superRes2X_8u(benchmark::State& state) { BM_superRes2X<unsigned char>(state, 1); }
void BM_superRes2X_16s(benchmark::State& state) { BM_superRes2X<short>(state, 128); }

}  // namespace

BENCHMARK(BM_superRes2X_8u)
    ->Name("superRes2X_8u/tile146")
    ->ArgNames({"bias_percent"})
    ->Arg(65)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_superRes2X_16s)
    ->Name("superRes2X_16s/tile146")
    ->ArgNames({"bias_percent"})
    ->Arg(65)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
