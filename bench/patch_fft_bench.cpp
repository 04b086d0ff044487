// The collaborative filter's group transforms on 8 x 8 patches: one forward and
// one inverse 3-D transform of a stack, in place in FFTW's real layout, by the
// kit (kitPatchFftFwd8_32f_I / kitPatchFftInv8_32f_I) and by the FFTW plans the
// filter makes otherwise (the library's planner, FFTW_ESTIMATE), measured in
// alternating batches in the same run on one thread. Each transform pair
// starts from a fresh copy of the patch stack, as the filter stacks patches
// before each forward transform.
//
// Arguments: stack depth (1, 2, 4, 8, 12, 16) and the kit's code path (0
// baseline, 1 AVX2). Counters: fftw_ns and kit_ns per forward + inverse pair,
// speedup = fftw_ns / kit_ns.
#include <chrono>
#include <cstring>
#include <random>

#include "bench_util.h"
#include "enhance/fft_plans.h"
#include "kit/kit_cpu.h"
#include "kit/kit_patch_fft.h"

namespace {

constexpr int kSliceFloats = 80;  // 8 rows of 10 floats
constexpr int kBatch = 256;       // transform pairs per timed batch

void BM_PatchFft8(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0));
    const auto path = state.range(1) == 0 ? kitCpuBaseline : kitCpuAvx2;
    if (kitForceCpuLevel(path) != kitStsNoErr) {
        state.SkipWithError("code path not available on this processor");
        return;
    }
    const std::size_t floats = static_cast<std::size_t>(depth) * kSliceFloats;
    FftwBuffer stack = makeFftwBuffer(floats, 107), patches = makeFftwBuffer(floats, 107);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    for (std::size_t i = 0; i < floats; ++i) patches[i] = value(rng);
    const FftwPlan forward = FftwPlan::forward3d(depth, 8, 8, stack.get());
    const FftwPlan inverse = FftwPlan::inverse3d(depth, 8, 8, stack.get());
    float* const s = stack.get();
    auto* const c = reinterpret_cast<fftwf_complex*>(s);

    double fftwSeconds = 0.0, kitSeconds = 0.0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i) {
            std::memcpy(s, patches.get(), floats * sizeof(float));
            fftwf_execute_dft_r2c(forward.get(), s, c);
            fftwf_execute_dft_c2r(inverse.get(), c, s);
            benchmark::ClobberMemory();
        }
        auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i) {
            std::memcpy(s, patches.get(), floats * sizeof(float));
            kitPatchFftFwd8_32f_I(s, depth);
            kitPatchFftInv8_32f_I(s, depth);
            benchmark::ClobberMemory();
        }
        auto t2 = std::chrono::steady_clock::now();
        fftwSeconds += std::chrono::duration<double>(t1 - t0).count();
        kitSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double pairs = static_cast<double>(state.iterations()) * kBatch;
    state.counters["fftw_ns"] = fftwSeconds / pairs * 1e9;
    state.counters["kit_ns"] = kitSeconds / pairs * 1e9;
    state.counters["speedup"] = fftwSeconds / kitSeconds;
    kitStaticInit();
}
BENCHMARK(BM_PatchFft8)
    ->ArgsProduct({{1, 2, 4, 8, 12, 16}, {1, 0}})
    ->ArgNames({"depth", "avx2"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
