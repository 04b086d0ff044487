// Element-wise kit operations on a 12-megapixel image, one thread, reported as
// a ratio to memcpy of the same number of bytes measured in the same run
// (counter "vs_memcpy": 1.0 = as fast as copying the image once). The argument
// picks the code path: avx2:0 baseline, avx2:1 AVX2 (skipped where missing).
#include <omp.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <random>
#include <type_traits>
#include <vector>

#include "bench_util.h"
#include "kit/kit_arith.h"
#include "kit/kit_compare.h"
#include "kit/kit_cpu.h"

namespace {

// 4000 x 3000 is the 12-megapixel size; 8-bit row steps below are kW bytes.
constexpr int kW = 4000;
constexpr int kH = 3000;

using kelvo_bench::OneThread;

// Floats are uniform in [0.25, 1), so no sample is zero. Integer types get 0..255, for 16-bit
// samples as well.
template <typename T>
std::vector<T> randomPlane(std::size_t n, unsigned seed) {
    std::vector<T> v(n);
    std::mt19937 rng(seed);
    if constexpr (std::is_floating_point_v<T>) {
        std::uniform_real_distribution<T> d(0.25f, 1.0f);
        for (auto& x : v) x = d(rng);
    } else {
        std::uniform_int_distribution<int> d(0, 255);
        for (auto& x : v) x = static_cast<T>(d(rng));
    }
    return v;
}

// Runs op() per iteration on the path state.range(0) selects; `imageBytes` is
// the byte size of the image the operation writes, against which memcpy is
// timed.
template <typename Op>
void runAgainstMemcpy(benchmark::State& state, std::size_t imageBytes, Op op) {
    // The level in force is saved here and restored after the loop, so later benchmarks run on the
    // path they would have had.
    const KitCpuLevel saved = kitCpuLevel();
    if (kitForceCpuLevel(state.range(0) ? kitCpuAvx2 : kitCpuBaseline) != kitStsNoErr) {
        state.SkipWithError("code path not available on this processor");
        return;
    }
    // memcpy is timed in this same run over the bytes the operation writes.
    const double copySeconds = kelvo_bench::memcpySeconds(imageBytes);
    // This call comes before t0, so first-touch page faults stay out of the timing.
    op();  // warm: pages touched, caches in their steady state
    // The whole loop is timed with the steady clock, apart from the library's own timing.
    // vs_memcpy is copy time over time per call: a 4 ms copy against 8 ms per call gives 0.5, and
    // values above 1 beat memcpy.
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        op();
        benchmark::ClobberMemory();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    kitForceCpuLevel(saved);
    // Each iteration counts as one pass over imageBytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(imageBytes));
    state.counters["vs_memcpy"] = copySeconds / (seconds / static_cast<double>(state.iterations()));
}

// The image holds 36 million floats (144 MB) with a row step of 48000 bytes. The factors near 1
// scale the same image in place again on every iteration.
void BM_kitMulC_32f_C3I(benchmark::State& state) {
    OneThread one;
    const std::size_t n = static_cast<std::size_t>(kW) * kH * 3;
    std::vector<float> img = randomPlane<float>(n, 1);
    const float c[3] = {1.0001f, 0.9999f, 1.0f};
    const int step = kW * 3 * static_cast<int>(sizeof(float));
    runAgainstMemcpy(state, n * sizeof(float), [&] { kitMulC_32f_C3I(c, img.data(), step, ImSize{kW, kH}); });
}

void BM_kitAdd_32f_C1I(benchmark::State& state) {
    OneThread one;
    const std::size_t n = static_cast<std::size_t>(kW) * kH;
    std::vector<float> src = randomPlane<float>(n, 2), dst = randomPlane<float>(n, 3);
    const int step = kW * static_cast<int>(sizeof(float));
    runAgainstMemcpy(state, n * sizeof(float),
                     [&] { kitAdd_32f_C1I(src.data(), step, dst.data(), step, ImSize{kW, kH}); });
}

void BM_kitAddC_32f_C1I(benchmark::State& state) {
    OneThread one;
    const std::size_t n = static_cast<std::size_t>(kW) * kH;
    std::vector<float> img = randomPlane<float>(n, 4);
    const int step = kW * static_cast<int>(sizeof(float));
    runAgainstMemcpy(state, n * sizeof(float), [&] { kitAddC_32f_C1I(1e-6f, img.data(), step, ImSize{kW, kH}); });
}

void BM_kitMulC_32f_C1I(benchmark::State& state) {
    OneThread one;
    const std::size_t n = static_cast<std::size_t>(kW) * kH;
    std::vector<float> img = randomPlane<float>(n, 5);
    const int step = kW * static_cast<int>(sizeof(float));
    runAgainstMemcpy(state, n * sizeof(float), [&] { kitMulC_32f_C1I(1.0001f, img.data(), step, ImSize{kW, kH}); });
}

// mask is the written plane, so the yardstick is n bytes.
void BM_kitCompare_8u_C1(benchmark::State& state) {
    OneThread one;
    const std::size_t n = static_cast<std::size_t>(kW) * kH;
    std::vector<kit8u> a = randomPlane<kit8u>(n, 6), b = randomPlane<kit8u>(n, 7), mask(n);
    runAgainstMemcpy(state, n, [&] {
        kitCompare_8u_C1(a.data(), kW, b.data(), kW, mask.data(), kW, ImSize{kW, kH}, kitCmpLess);
    });
}

void BM_kitCopyMasked_8u_C1(benchmark::State& state) {
    OneThread one;
    const std::size_t n = static_cast<std::size_t>(kW) * kH;
    std::vector<kit8u> src = randomPlane<kit8u>(n, 8), dst = randomPlane<kit8u>(n, 9), mask = randomPlane<kit8u>(n, 10);
    // Each mask byte becomes 0 or 255 with even odds, because the source values are uniform over
    // 0..255.
    for (auto& m : mask) m = m < 128 ? 0 : 255;
    runAgainstMemcpy(state, n, [&] {
        kitCopyMasked_8u_C1(src.data(), kW, dst.data(), kW, ImSize{kW, kH}, mask.data(), kW);
    });
}

// Rounded mean of two 8-bit planes (sf 1) into a third.
void BM_kitAdd_8u_C1Sfs(benchmark::State& state) {
    // The shift factor comes from the second argument, which ArgsProduct sets to 0 and to 1.
    OneThread one;
    const std::size_t n = static_cast<std::size_t>(kW) * kH;
    std::vector<kit8u> a = randomPlane<kit8u>(n, 11), b = randomPlane<kit8u>(n, 12), d(n);
    runAgainstMemcpy(state, n, [&] {
        kitAdd_8u_C1Sfs(a.data(), kW, b.data(), kW, d.data(), kW, ImSize{kW, kH}, static_cast<int>(state.range(1)));
    });
}

// Factor step on 16-bit samples (x f / 64, sf 6).
void BM_kitMulC_16s_C1ISfs(benchmark::State& state) {
    OneThread one;
    const std::size_t n = static_cast<std::size_t>(kW) * kH;
    std::vector<kit16s> img = randomPlane<kit16s>(n, 13);
    const int step = kW * static_cast<int>(sizeof(kit16s));
    // With a factor of 64 and sf 6 the result is x * 64 / 64 = x, so the in-place samples stay the
    // same from one iteration to the next.
    runAgainstMemcpy(state, n * sizeof(kit16s),
                     [&] { kitMulC_16s_C1ISfs(64, img.data(), step, ImSize{kW, kH}, 6); });
}

// Saturated 16-bit difference (sf 0).
void BM_kitSub_16s_C1Sfs(benchmark::State& state) {
    OneThread one;
    const std::size_t n = static_cast<std::size_t>(kW) * kH;
    // The inputs lie in 0..255, so each difference lies in -255..255.
    std::vector<kit16s> a = randomPlane<kit16s>(n, 14), b = randomPlane<kit16s>(n, 15), d(n);
    const int step = kW * static_cast<int>(sizeof(kit16s));
    runAgainstMemcpy(state, n * sizeof(kit16s), [&] {
        kitSub_16s_C1Sfs(a.data(), step, b.data(), step, d.data(), step, ImSize{kW, kH}, 0);
    });
}

}  // namespace

// Each member runs with avx2 = 0 and avx2 = 1. There is no UseRealTime here, but vs_memcpy uses
// its own wall-clock timing.
#define KIT_BENCH(fn) BENCHMARK(fn)->ArgName("avx2")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)
KIT_BENCH(BM_kitMulC_32f_C3I);
KIT_BENCH(BM_kitAdd_32f_C1I);
KIT_BENCH(BM_kitAddC_32f_C1I);
KIT_BENCH(BM_kitMulC_32f_C1I);
KIT_BENCH(BM_kitCompare_8u_C1);
KIT_BENCH(BM_kitCopyMasked_8u_C1);
KIT_BENCH(BM_kitMulC_16s_C1ISfs);
KIT_BENCH(BM_kitSub_16s_C1Sfs);
// ArgsProduct runs all four pairs of code path and scale factor.
BENCHMARK(BM_kitAdd_8u_C1Sfs)
    ->ArgNames({"avx2", "sf"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
