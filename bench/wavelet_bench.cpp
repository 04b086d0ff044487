// The wavelet denoiser on one 4000 x 3000 image of three float planes
// (12 megapixels), 4 and 8 orientations, four scale bands.
//
// Argument: thread count (1, or 0 for the whole team). The denoiser's loops over
// the three planes use at most three threads; everything else in it (the
// Gaussian splits inside each plane, the weight accumulation) runs its kit passes
// across the team when called outside a parallel region.
// Each iteration starts from a fresh copy of the noisy image (copy not timed).
#include <omp.h>

#include <cstdint>
#include <random>

#include "bench_util.h"
#include "filters/wavelet_denoiser.h"
#include "image/plane_routines.h"

namespace {

constexpr int kW = 4000;
constexpr int kH = 3000;

Planes3<float> noisyImage() {
    Planes3<float> p(kW, kH);
    std::mt19937 rng(3);
    std::normal_distribution<float> n(0.0f, 0.03f);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < kH; ++y) {
            float* row = p.row(c, y);
            for (int x = 0; x < kW; ++x) row[x] = 0.3f + 0.4f * static_cast<float>((x / 97 + y / 61) % 2) + n(rng);
        }
    return p;
}

void BM_xqwldn4scale_32fRGB_P3IR(benchmark::State& state) {
    omp_set_num_threads(state.range(0) > 0 ? static_cast<int>(state.range(0)) : omp_get_num_procs());
    const int orientations = static_cast<int>(state.range(1));
    const Planes3<float> source = noisyImage();
    Planes3<float> work(kW, kH);
    const float noise[12] = {0.006f, 0.006f, 0.006f, 0.006f, 0.006f, 0.006f,
                             0.006f, 0.006f, 0.006f, 0.006f, 0.006f, 0.006f};
    const float gain[12] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    const float upper[4] = {1, 1, 1, 1};
    for (auto _ : state) {
        state.PauseTiming();
        copyImage(source, work);
        state.ResumeTiming();
        benchmark::DoNotOptimize(xqwldn4scale_32fRGB_P3IR(&work, noise, gain, upper, 0.0f, orientations, 4));
    }
    state.counters["megapixels"] = static_cast<double>(kW) * kH / 1e6;
    omp_set_num_threads(omp_get_num_procs());
}

BENCHMARK(BM_xqwldn4scale_32fRGB_P3IR)
    ->ArgsProduct({{1, 0}, {4, 8}})
    ->ArgNames({"threads", "orientations"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

}  // namespace
