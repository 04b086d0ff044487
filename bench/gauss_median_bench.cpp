// The Gaussian and median filter family on one 4000 x 3000 plane (or three
// planes of that size), on the code path chosen at load.
//
// Argument: thread count (1, or 0 for the whole team). The members run their
// kit passes across the team when called outside a parallel region; guassFilter
// runs its three planes in parallel instead (so at most three threads there).
// The "memcpy_ms" counter is one memcpy of the bytes the member writes, measured
// in the same run, as a yardstick.
#include <omp.h>

#include <cstdint>
#include <random>

#include "bench_util.h"
#include "filters/gauss_filters.h"
#include "filters/median_filters.h"

namespace {

constexpr int kW = 4000;
constexpr int kH = 3000;

void setThreads(const benchmark::State& state) {
    omp_set_num_threads(state.range(0) > 0 ? static_cast<int>(state.range(0)) : omp_get_num_procs());
}

template <typename T>
void fillRandom(T* data, int step, int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(0, 255);
    for (int y = 0; y < h; ++y) {
        T* row = plane_detail::offsetBytes(data, static_cast<std::ptrdiff_t>(y) * step);
        for (int x = 0; x < w; ++x) row[x] = static_cast<T>(d(rng));
    }
}

template <typename T>
Plane<T> randomPlane(unsigned seed) {
    Plane<T> p(kW, kH);
    fillRandom(p.data, p.step, kW, kH, seed);
    return p;
}

void finish(benchmark::State& state, std::size_t bytesWritten) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytesWritten));
    state.counters["memcpy_ms"] = kelvo_bench::memcpySeconds(bytesWritten) * 1e3;
    omp_set_num_threads(omp_get_num_procs());
}

constexpr std::size_t kPixels = static_cast<std::size_t>(kW) * kH;

// In-place members blur the same plane again on every iteration; the values
// stay in range, so the cost does not drift.
void BM_gaussBlur_8u_C1I(benchmark::State& state) {
    setThreads(state);
    Plane<unsigned char> p = randomPlane<unsigned char>(1), s(kW, kH);
    for (auto _ : state) benchmark::DoNotOptimize(gaussBlur_8u_C1I(p, 1.2f, 1.2f, s));
    finish(state, kPixels * 2);
}

void BM_gaussBlur_16s_C1I(benchmark::State& state) {
    setThreads(state);
    Plane<short> p = randomPlane<short>(2), s(kW, kH);
    for (auto _ : state) benchmark::DoNotOptimize(gaussBlur_16s_C1I(p, 3.0f, 3.0f, s));
    finish(state, kPixels * 2 * sizeof(short));
}

void BM_gaussBlurVar_16s_C1I(benchmark::State& state) {
    setThreads(state);
    Plane<float> p = randomPlane<float>(3);
    for (auto _ : state) benchmark::DoNotOptimize(gaussBlurVar_16s_C1I(p, 2.0f, 2.0f));
    finish(state, kPixels * (2 * sizeof(short) + 2 * sizeof(float)));
}

void BM_gaussBlur7_32f_C1I(benchmark::State& state) {
    setThreads(state);
    Plane<float> p = randomPlane<float>(4);
    for (auto _ : state) benchmark::DoNotOptimize(gaussBlur7_32f_C1I(p, 1.5f, 1.5f));
    finish(state, kPixels * 2 * sizeof(float));
}

void BM_guassFilter(benchmark::State& state) {
    setThreads(state);
    Planes3<float> src(kW, kH), dst(kW, kH);
    for (int c = 0; c < 3; ++c) fillRandom(src.plane(c), src.step, kW, kH, 5 + c);
    for (auto _ : state) benchmark::DoNotOptimize(guassFilter(src, dst, 2.0f));
    finish(state, 3 * kPixels * 2 * sizeof(float));
}

void BM_gaussBlur_32f_P3(benchmark::State& state) {
    setThreads(state);
    Planes3<float> src(kW, kH), dst(kW, kH);
    Plane<float> s(kW, kH);
    for (int c = 0; c < 3; ++c) fillRandom(src.plane(c), src.step, kW, kH, 8 + c);
    for (auto _ : state) benchmark::DoNotOptimize(gaussBlur_32f_P3(src, dst, 2.0f, s));
    finish(state, 3 * kPixels * 2 * sizeof(float));
}

void BM_gauss3x3_8u_C1(benchmark::State& state) {
    setThreads(state);
    Plane<unsigned char> src = randomPlane<unsigned char>(11), dst(kW, kH);
    for (auto _ : state) benchmark::DoNotOptimize(gauss3x3_8u_C1(src, dst));
    finish(state, kPixels);
}

void BM_medianFilter_8u_C1I(benchmark::State& state) {
    setThreads(state);
    const int type = static_cast<int>(state.range(1));
    Plane<unsigned char> p = randomPlane<unsigned char>(12), s(kW, kH);
    for (auto _ : state) benchmark::DoNotOptimize(medianFilter_8u_C1I(p, type, s));
    finish(state, kPixels * 2);
}

void BM_medianLines_8u_C1I(benchmark::State& state) {
    setThreads(state);
    Plane<unsigned char> p = randomPlane<unsigned char>(13), s(kW, kH);
    for (auto _ : state) benchmark::DoNotOptimize(medianLines_8u_C1I(p, s));
    finish(state, kPixels * 2);
}

}  // namespace

#define KELVO_GM_BENCH(fn, name) \
    BENCHMARK(fn)->Name(name)->ArgNames({"threads"})->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()

KELVO_GM_BENCH(BM_gaussBlur_8u_C1I, "gaussBlur_8u_C1I/sigma1.2_4000x3000");
KELVO_GM_BENCH(BM_gaussBlur_16s_C1I, "gaussBlur_16s_C1I/sigma3_4000x3000");
KELVO_GM_BENCH(BM_gaussBlurVar_16s_C1I, "gaussBlurVar_16s_C1I/sigma2_4000x3000");
KELVO_GM_BENCH(BM_gaussBlur7_32f_C1I, "gaussBlur7_32f_C1I/sigma1.5_4000x3000");
KELVO_GM_BENCH(BM_guassFilter, "guassFilter/sigma2_3x4000x3000");
KELVO_GM_BENCH(BM_gaussBlur_32f_P3, "gaussBlur_32f_P3/sigma2_3x4000x3000");
KELVO_GM_BENCH(BM_gauss3x3_8u_C1, "gauss3x3_8u_C1/4000x3000");
BENCHMARK(BM_medianFilter_8u_C1I)
    ->Name("medianFilter_8u_C1I/4000x3000")
    ->ArgNames({"threads", "type"})
    ->ArgsProduct({{1, 0}, {1, 2, 3, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
KELVO_GM_BENCH(BM_medianLines_8u_C1I, "medianLines_8u_C1I/4000x3000");
