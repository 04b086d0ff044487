// Throughput of the hot conversions and channel moves of the kit on a
// 12-megapixel RGB image (4000 x 3000), one thread, against memcpy.
//
// Counter "x_memcpy" = (time of one memcpy of the float image, best of 7,
// measured in the same run) / (mean time of one call). The float image (12 bytes a pixel) is the
// larger image of each call, so a ratio of 1 means the call moves its data as
// fast as memcpy copies the float image. Arg: code path (0 baseline, 1 AVX2).
#include <omp.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "bench_util.h"
#include "kit/kit_convert.h"
#include "kit/kit_copy.h"
#include "kit/kit_cpu.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr std::size_t kPixels = static_cast<std::size_t>(kWidth) * kHeight;
constexpr std::size_t kFloatImageBytes = kPixels * 3 * sizeof(float);

// One thread and the requested code path for the lifetime of a benchmark.
class BenchSetup {
public:
    explicit BenchSetup(benchmark::State& state)
        : threads_(omp_get_max_threads()), level_(kitCpuLevel()) {
        omp_set_num_threads(1);
        if (kitForceCpuLevel(static_cast<KitCpuLevel>(state.range(0))) != kitStsNoErr)
            state.SkipWithError("code path not available on this processor");
        memcpySeconds_ = kelvo_bench::memcpySeconds(kFloatImageBytes);
    }
    ~BenchSetup() {
        kitForceCpuLevel(level_);
        omp_set_num_threads(threads_);
    }
    // start() right before the timed loop, report() right after it.
    void start() { t0_ = std::chrono::steady_clock::now(); }
    void report(benchmark::State& state) const {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0_).count();
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                                static_cast<std::int64_t>(kFloatImageBytes));
        if (state.iterations() > 0 && seconds > 0.0)
            state.counters["x_memcpy"] = memcpySeconds_ / (seconds / static_cast<double>(state.iterations()));
    }

private:
    int threads_;
    KitCpuLevel level_;
    double memcpySeconds_ = 0.0;
    std::chrono::steady_clock::time_point t0_;
};

std::vector<float> randomFloats(std::size_t n) {
    std::vector<float> v(n);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-8.0f, 263.0f);
    for (auto& x : v) x = dist(rng);
    return v;
}

void BM_kitConvert_8u32f_C3(benchmark::State& state) {
    std::vector<kit8u> src(kPixels * 3);
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<kit8u>(i * 7);
    std::vector<float> dst(kPixels * 3, 1.0f);
    BenchSetup setup(state);
    setup.start();
    for (auto _ : state) {
        kitConvert_8u32f_C3(src.data(), kWidth * 3, dst.data(), kWidth * 3 * 4, ImSize{kWidth, kHeight});
        benchmark::ClobberMemory();
    }
    setup.report(state);
}

void BM_kitConvert_32f8u_C3_nearest(benchmark::State& state) {
    const std::vector<float> src = randomFloats(kPixels * 3);
    std::vector<kit8u> dst(kPixels * 3, 1);
    BenchSetup setup(state);
    setup.start();
    for (auto _ : state) {
        kitConvert_32f8u_C3(src.data(), kWidth * 3 * 4, dst.data(), kWidth * 3, ImSize{kWidth, kHeight}, kitRndNear);
        benchmark::ClobberMemory();
    }
    setup.report(state);
}

void BM_kitCopy_32f_C3C1(benchmark::State& state) {
    const std::vector<float> src = randomFloats(kPixels * 3);
    std::vector<float> dst(kPixels, 1.0f);
    BenchSetup setup(state);
    setup.start();
    for (auto _ : state) {
        kitCopy_32f_C3C1(src.data() + 1, kWidth * 3 * 4, dst.data(), kWidth * 4, ImSize{kWidth, kHeight});
        benchmark::ClobberMemory();
    }
    setup.report(state);
}

// The reverse move stores one sample at a time (the other samples of each
// pixel must not be rewritten); measured for reference.
void BM_kitCopy_32f_C1C3(benchmark::State& state) {
    const std::vector<float> src = randomFloats(kPixels);
    std::vector<float> dst(kPixels * 3, 1.0f);
    BenchSetup setup(state);
    setup.start();
    for (auto _ : state) {
        kitCopy_32f_C1C3(src.data(), kWidth * 4, dst.data() + 1, kWidth * 3 * 4, ImSize{kWidth, kHeight});
        benchmark::ClobberMemory();
    }
    setup.report(state);
}

}  // namespace

BENCHMARK(BM_kitConvert_8u32f_C3)->Arg(kitCpuBaseline)->Arg(kitCpuAvx2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_kitConvert_32f8u_C3_nearest)->Arg(kitCpuBaseline)->Arg(kitCpuAvx2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_kitCopy_32f_C3C1)->Arg(kitCpuBaseline)->Arg(kitCpuAvx2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_kitCopy_32f_C1C3)->Arg(kitCpuBaseline)->Arg(kitCpuAvx2)->Unit(benchmark::kMillisecond);
