// Per-tile building blocks of the 2x video cores, one thread, on the code path
// chosen at load:
//  - phase filtering of a 1920 x 1080 plane (one phase per run, 8-bit and 16-bit);
//  - one constant-velocity search over a 128 x 128 tile of a seven-frame window
//    (frames of 180 x 180 = tile plus the cores' 26-sample margins, ranges 4 and 4:
//    20 velocities x 6 block differences).
// The "memcpy_ms" counter of the phase filters is one memcpy of the plane's bytes,
// measured in the same run, as a yardstick.
#include <omp.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bench_util.h"
#include "moving_window.h"
#include "video/candidates/motion_search.h"
#include "video/candidates/phase_filters.h"

namespace {

constexpr int kW = 1920;
constexpr int kH = 1080;

template <typename T>
void fillRandom(T* data, int step, int w, int h, unsigned seed, int scale) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(0, 255);
    for (int y = 0; y < h; ++y) {
        T* row = plane_detail::offsetBytes(data, static_cast<std::ptrdiff_t>(y) * step);
        for (int x = 0; x < w; ++x) row[x] = static_cast<T>(d(rng) * scale);
    }
}

template <typename T>
void BM_phaseFilter(benchmark::State& state, int (*member)(const Plane<T>&, Plane<T>&, int, int), int scale) {
    omp_set_num_threads(1);
    const int px = static_cast<int>(state.range(0)) & 1, py = static_cast<int>(state.range(0)) >> 1;
    Plane<T> src(kW, kH), dst(kW, kH);
    fillRandom(src.data, src.step, kW, kH, 1, scale);
    for (auto _ : state) benchmark::DoNotOptimize(member(src, dst, px, py));
    const std::size_t bytes = static_cast<std::size_t>(kW) * kH * sizeof(T);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
    state.counters["memcpy_ms"] = kelvo_bench::memcpySeconds(bytes) * 1e3;
    omp_set_num_threads(omp_get_num_procs());
}

void BM_phaseFilter_8u(benchmark::State& state) { BM_phaseFilter<unsigned char>(state, phaseFilter<Plane<unsigned char>>, 1); }
void BM_phaseFilter_16s(benchmark::State& state) { BM_phaseFilter<short>(state, phaseFilter<Plane<short>>, 128); }

template <typename T>
void BM_searchVelocityN(benchmark::State& state,
                        int (*member)(const Plane<T>*, int, int, int, const ImSize*, int, int, int*, int*), int scale) {
    omp_set_num_threads(1);
    const int tile = 128, margin = 26;
    const std::vector<Plane<T>> frames = kelvo_bench::movingWindow<T>(tile + 2 * margin, scale, 2, 3.0);
    const ImSize size{tile, tile};
    int vx = 0, vy = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(member(frames.data(), 3, margin, margin, &size, 4, 4, &vx, &vy));
        benchmark::DoNotOptimize(vx);
    }
    state.counters["vx"] = vx;
    state.counters["vy"] = vy;
    omp_set_num_threads(omp_get_num_procs());
}

void BM_searchVelocityN_8u(benchmark::State& state) { BM_searchVelocityN<unsigned char>(state, searchVelocityN_8u, 1); }
void BM_searchVelocityN_16s(benchmark::State& state) { BM_searchVelocityN<short>(state, searchVelocityN_16s, 128); }

}  // namespace

BENCHMARK(BM_phaseFilter_8u)
    ->Name("phaseFilter_8u/1920x1080")
    ->ArgNames({"phase"})
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_phaseFilter_16s)
    ->Name("phaseFilter_16s/1920x1080")
    ->ArgNames({"phase"})
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_searchVelocityN_8u)
    ->Name("searchVelocityN_8u/tile128_7frames")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_searchVelocityN_16s)
    ->Name("searchVelocityN_16s/tile128_7frames")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
