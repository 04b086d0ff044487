// Throughput of the kit operations the enhancement path runs on whole blocks:
// the cross medians of 16-bit planes (and of 8-bit tiles of the video cores), the cubic look-up and the float resizes,
// on 1280 x 1280 planes, on each code path, with the memcpy baseline of the
// plane's bytes for scale.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "bench_util.h"
#include "kit/kit_cpu.h"
#include "kit/kit_geometry.h"
#include "kit/kit_lut.h"
#include "kit/kit_median.h"

namespace {

// Side of the planes the cross median, the cubic look-up and the resizes work on; the 7 x 7 median
// and the 8-bit tile pick their own sizes.
constexpr int kSide = 1280;

// Forces the code path given by argument 0 and runs on one thread. A failed force marks the
// benchmark skipped, so its timed loop does not run, though the buffers are still filled.
void setPath(benchmark::State& state) {
    const auto level = static_cast<KitCpuLevel>(state.range(0));
    if (kitForceCpuLevel(level) != 0) state.SkipWithError("code path not available");
    omp_set_num_threads(1);
}

// Throughput counts the given bytes once per iteration. "memcpy_ms" is one memcpy of the same
// bytes, measured after the timed loop, as a scale for the call's time.
void report(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
    const double t = kelvo_bench::memcpySeconds(bytes);
    state.counters["memcpy_ms"] = t * 1e3;
}

void BM_MedianCross16s(benchmark::State& state) {
    setPath(state);
    // Argument 1 is passed unchanged as the mask code, 33 or 55.
    const int mask = static_cast<int>(state.range(1));
    // Two samples of padding on each side keep reads around the 1280 x 1280 region inside the
    // source, whose rows hold 1284 samples.
    const int margin = 2;
    const int w = kSide + 2 * margin;
    std::vector<kit16s> src(static_cast<std::size_t>(w) * w), dst(static_cast<std::size_t>(kSide) * kSide);
    std::mt19937 rng(1);
    for (auto& v : src) v = static_cast<kit16s>(rng() & 0x7FFF);
    const kit16s* origin = src.data() + margin * w + margin;
    for (auto _ : state) {
        // Steps are in bytes: 1284 x 2 = 2568 for the padded source and 2560 for the destination.
        kitMedianCross_16s_C1(origin, w * 2, dst.data(), kSide * 2, {kSide, kSide}, mask);
        benchmark::DoNotOptimize(dst.data());
    }
    // Only the destination's bytes are counted: 1280 x 1280 x 2 = 3,276,800.
    report(state, dst.size() * sizeof(kit16s));
}
BENCHMARK(BM_MedianCross16s)->ArgsProduct({{kitCpuBaseline, kitCpuAvx2}, {33, 55}})->Unit(benchmark::kMillisecond);

// The 8-bit 3 x 3 cross of the video cores' candidate costs, on their tile-wide
// rows (150 samples: four whole row blocks and a partial one), 150 rows.
void BM_MedianCross8uTile(benchmark::State& state) {
    setPath(state);
    // One sample of padding gives rows of 152 samples around the 150 x 150 region.
    constexpr int side = 150, margin = 1, w = side + 2 * margin;
    std::vector<kit8u> src(static_cast<std::size_t>(w) * w), dst(static_cast<std::size_t>(side) * side);
    std::mt19937 rng(2);
    for (auto& v : src) v = static_cast<kit8u>(rng() & 0xFF);
    const kit8u* origin = src.data() + margin * w + margin;
    for (auto _ : state) {
        // With 8-bit samples the byte steps equal the row lengths.
        kitMedianCross_8u_C1(origin, w, dst.data(), side, {side, side}, 33);
        benchmark::DoNotOptimize(dst.data());
    }
    report(state, dst.size());
}
BENCHMARK(BM_MedianCross8uTile)->Arg(kitCpuBaseline)->Arg(kitCpuAvx2)->Unit(benchmark::kMicrosecond);

void BM_Median7x7_16s(benchmark::State& state) {
    setPath(state);
    // A 640 x 640 plane with three samples of padding, so the 7 x 7 window around any output
    // sample stays inside the 646-sample rows.
    const int side = 640, margin = 3, w = side + 2 * margin;
    std::vector<kit16s> src(static_cast<std::size_t>(w) * w), dst(static_cast<std::size_t>(side) * side);
    std::mt19937 rng(2);
    for (auto& v : src) v = static_cast<kit16s>(rng() & 0x7FFF);
    for (auto _ : state) {
        kitMedian_16s_C1(src.data() + margin * w + margin, w * 2, dst.data(), side * 2, {side, side}, {7, 7}, {3, 3});
        benchmark::DoNotOptimize(dst.data());
    }
    report(state, dst.size() * sizeof(kit16s));
}
BENCHMARK(BM_Median7x7_16s)->Arg(kitCpuBaseline)->Arg(kitCpuAvx2)->Unit(benchmark::kMillisecond);

void BM_LutCubic(benchmark::State& state) {
    setPath(state);
    std::vector<float> plane(static_cast<std::size_t>(kSide) * kSide);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(-0.05f, 1.05f);
    for (auto& v : plane) v = d(rng);
    // The call works in place, so each iteration restores the input outside the timed part;
    // otherwise it would map its own output again.
    const std::vector<float> fresh = plane;
    float levels[9], values[9];
    // Nine knots, levels i/8 scaled by 1.001; for i = 8 both level and value are 1.001. The inputs
    // span -0.05 to 1.05, past both ends.
    for (int i = 0; i < 9; ++i) {
        levels[i] = 1.001f * static_cast<float>(i) / 8.0f;
        values[i] = 1.001f * std::pow(static_cast<float>(i) / 8.0f, 3.5f / 4.5f);
    }
    for (auto _ : state) {
        state.PauseTiming();
        plane = fresh;
        state.ResumeTiming();
        kitLutCubic_32f_C1I(plane.data(), kSide * 4, {kSide, kSide}, values, levels, 9);
        benchmark::DoNotOptimize(plane.data());
    }
    report(state, plane.size() * sizeof(float));
}
BENCHMARK(BM_LutCubic)->Arg(kitCpuBaseline)->Arg(kitCpuAvx2)->Unit(benchmark::kMillisecond);

// Half-size chroma and back (cubic, factors 0.5 and 2).
void BM_ResizeCubic32f(benchmark::State& state) {
    setPath(state);
    // A nonzero argument 1 shrinks 1280 to 640; zero enlarges 640 to 1280.
    const bool down = state.range(1) != 0;
    const int sw = down ? kSide : kSide / 2;
    const int dw = down ? kSide / 2 : kSide;
    std::vector<float> src(static_cast<std::size_t>(sw) * sw), dst(static_cast<std::size_t>(dw) * dw);
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    for (auto& v : src) v = d(rng);
    const double f = down ? 0.5 : 2.0;
    for (auto _ : state) {
        // The source region is the whole source, and the same factor applies on both axes.
        kitResize_32f_C1(src.data(), {sw, sw}, sw * 4, {0, 0, sw, sw}, dst.data(), dw * 4, {dw, dw}, f, f,
                         kitInterCubic);
        benchmark::DoNotOptimize(dst.data());
    }
    // Counting the destination's bytes makes the enlargement report four times the bytes of the
    // reduction.
    report(state, dst.size() * sizeof(float));
}
BENCHMARK(BM_ResizeCubic32f)
    ->ArgsProduct({{kitCpuBaseline, kitCpuAvx2}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
