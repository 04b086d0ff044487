// The kit's hot float filters and the HLS conversions on one enhancement block
// (1280 x 1280): the 7-tap row and column filters of the unsharp mask and the
// edge enhancer, and RGB -> HLS -> RGB in place; the integer 2-D, 9-tap
// and 5 x 5 box filters of the video engine on one of its tiles; the 5 x 5 box
// keeping the border, 8-bit beside 16-bit.
//
// Arguments: code path (0 baseline, 1 AVX2) and thread count (1, or 0 for the
// whole team). The "memcpy_us" counter is the time of one memcpy of the bytes
// the operation writes, measured in the same run, as a yardstick.
#include <omp.h>
#include <time.h>

#include <random>
#include <vector>

#include "bench_util.h"
#include "kit/kit_color.h"
#include "kit/kit_cpu.h"
#include "kit/kit_filter.h"

namespace {

constexpr int kSide = 1280;
constexpr int kMargin = 8;  // the filters read 3 beyond the block
constexpr int kRowLen = kSide + 2 * kMargin;

const float kKernel7[7] = {0.0044f, 0.054f, 0.242f, 0.3991f, 0.242f, 0.054f, 0.0044f};  // sigma 1.0

// Processor seconds of the calling thread.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Returns false (and skips the benchmark) when the path cannot run here.
bool setUp(benchmark::State& state) {
    const auto path = static_cast<KitCpuLevel>(state.range(0));
    if (kitForceCpuLevel(path) != kitStsNoErr) {
        state.SkipWithError("code path not available on this processor");
        return false;
    }
    omp_set_num_threads(state.range(1) > 0 ? static_cast<int>(state.range(1)) : omp_get_num_procs());
    return true;
}

void tearDown() {
    kitStaticInit();
    omp_set_num_threads(omp_get_num_procs());
}

std::vector<float> randomPlane(std::size_t count, unsigned seed) {
    std::vector<float> v(count);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    for (auto& x : v) x = d(rng);
    return v;
}

template <bool Column>
void BM_filter7(benchmark::State& state) {
    if (!setUp(state)) return;
    const std::size_t count = static_cast<std::size_t>(kRowLen) * kRowLen;
    std::vector<float> src = randomPlane(count, 1), dst(count, 0.0f);
    const int step = kRowLen * static_cast<int>(sizeof(float));
    const std::size_t origin = static_cast<std::size_t>(kMargin) * kRowLen + kMargin;
    const ImSize roi{kSide, kSide};
    for (auto _ : state) {
        const int st =
            Column ? kitFilterColumn_32f_C1(src.data() + origin, step, dst.data() + origin, step, roi, kKernel7, 7, 3)
                   : kitFilterRow_32f_C1(src.data() + origin, step, dst.data() + origin, step, roi, kKernel7, 7, 3);
        benchmark::DoNotOptimize(st);
        benchmark::ClobberMemory();
    }
    const std::size_t bytes = static_cast<std::size_t>(kSide) * kSide * sizeof(float);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    state.counters["memcpy_us"] = kelvo_bench::memcpySeconds(bytes) * 1e6;
    tearDown();
}

// The integer 2-D filters of the 2x phases on a tile of the video engine
// (204 x 204 samples, the 198 x 198 block inside): a 7 x 7 kernel with a
// power-of-two divisor and a 6 x 6 one with divisor 1028, and the 9-tap row
// and column Gaussian (divisor 1534) of the gradient maps.
constexpr int kTile = 204;
constexpr kit32s kPhase7x7[49] = {0, 0,   1,   2,   1,   0,  0,  0,  2,   -6,  -23, -6,  2,  0, 1, -6,  -18,
                                  122, -18, -6,  1,  2,   -23, 122, 724, 122, -23, 2, 1, -6,  -18, 122, -18, -6,
                                  1,   0,   2,   -6, -23, -6,  2,   0,   0,   0,   1,  2, 1,   0,   0};
constexpr kit32s kPhase6x6[36] = {0,  2,   5,   5,   2,  0,   2,   -12, -42, -42, -12, 2, 5,  -42, 339, 339, -42, 5,
                                  5,  -42, 339, 339, -42, 5,  2,   -12, -42, -42, -12, 2, 0,  2,   5,   5,   2,   0};
constexpr kit32s kGauss9[9] = {1, 22, 127, 361, 512, 361, 127, 22, 1};  // sigma 1.2, sum 1534

// Kind: 0 the 7 x 7 phase, 1 the 6 x 6 phase, 2 the 9-tap row, 3 the 9-tap column,
// 4 the 5 x 5 box, 5 the 5 x 5 box keeping the border.
void BM_integerFilter(benchmark::State& state) {
    if (!setUp(state)) return;
    const auto kind = static_cast<int>(state.range(2));
    std::vector<kit8u> src(static_cast<std::size_t>(kTile) * kTile), dst(src.size(), 0);
    std::mt19937 rng(3);
    for (auto& v : src) v = static_cast<kit8u>(rng() & 0xFF);
    const int m = kind >= 2 ? 4 : 3;
    const ImSize roi{kTile - 2 * m, kTile - 2 * m};
    const std::size_t origin = static_cast<std::size_t>(m) * kTile + m;
    for (auto _ : state) {
        int st = 0;
        if (kind == 0)
            st = kitFilter_8u_C1(src.data() + origin, kTile, dst.data() + origin, kTile, roi, kPhase7x7, {7, 7},
                                 {3, 3}, 1024);
        else if (kind == 1)
            st = kitFilter_8u_C1(src.data() + origin, kTile, dst.data() + origin, kTile, roi, kPhase6x6, {6, 6},
                                 {3, 3}, 1028);
        else if (kind == 2)
            st = kitFilterRow_8u_C1(src.data() + origin, kTile, dst.data() + origin, kTile, roi, kGauss9, 9, 4, 1534);
        else if (kind == 3)
            st = kitFilterColumn_8u_C1(src.data() + origin, kTile, dst.data() + origin, kTile, roi, kGauss9, 9, 4,
                                       1534);
        else if (kind == 4)
            st = kitFilterBox_8u_C1(src.data() + origin, kTile, dst.data() + origin, kTile, roi, kitMask5x5);
        else
            st = kitFilterBoxKeepBorder_8u_C1(src.data() + origin, kTile, dst.data() + origin, kTile, roi,
                                              kitMask5x5);
        benchmark::DoNotOptimize(st);
        benchmark::ClobberMemory();
    }
    const std::size_t bytes = static_cast<std::size_t>(roi.width) * roi.height;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    state.counters["memcpy_us"] = kelvo_bench::memcpySeconds(bytes) * 1e6;
    tearDown();
}

// The 5 x 5 box keeping the border of the 2x core's candidate costs, 8-bit
// beside 16-bit on one of its cost blocks (152 x 152; the 16-bit costs are the
// 8-bit ones x 128), one thread: each iteration runs 16 calls of each type, in
// alternating order. Counters: us_8 and us_16 (processor microseconds a call)
// and cost_16_over_8.
void BM_boxKeepBorder16vs8(benchmark::State& state) {
    if (!setUp(state)) return;
    constexpr int kSide = 152, kCalls = 16;
    std::vector<kit8u> src8(static_cast<std::size_t>(kSide) * kSide), dst8(src8.size());
    std::vector<kit16s> src16(src8.size()), dst16(src8.size());
    std::mt19937 rng(5);
    for (std::size_t i = 0; i < src8.size(); ++i) {
        src8[i] = static_cast<kit8u>(rng() & 0xFF);
        src16[i] = static_cast<kit16s>(src8[i] * 128);
    }
    const ImSize roi{kSide, kSide};
    const int step8 = kSide, step16 = kSide * static_cast<int>(sizeof(kit16s));
    double seconds8 = 0.0, seconds16 = 0.0;
    // kCalls calls of call, their thread time added to seconds
    auto timed = [&](double& seconds, const auto& call) {
        const double t0 = threadSeconds();
        for (int c = 0; c < kCalls; ++c) benchmark::DoNotOptimize(call());
        seconds += threadSeconds() - t0;
    };
    auto run8 = [&] {
        timed(seconds8, [&] {
            return kitFilterBoxKeepBorder_8u_C1(src8.data(), step8, dst8.data(), step8, roi, kitMask5x5);
        });
    };
    auto run16 = [&] {
        timed(seconds16, [&] {
            return kitFilterBoxKeepBorder_16s_C1(src16.data(), step16, dst16.data(), step16, roi, kitMask5x5);
        });
    };
    long n = 0;
    for (auto _ : state) {
        if (n++ % 2 == 0) {
            run8();
            run16();
        } else {
            run16();
            run8();
        }
        benchmark::ClobberMemory();
    }
    const double calls = static_cast<double>(n > 0 ? n : 1) * kCalls;
    state.counters["us_8"] = 1e6 * seconds8 / calls;
    state.counters["us_16"] = 1e6 * seconds16 / calls;
    state.counters["cost_16_over_8"] = seconds8 > 0.0 ? seconds16 / seconds8 : 0.0;
    tearDown();
}

void BM_hlsRoundTrip(benchmark::State& state) {
    if (!setUp(state)) return;
    const std::size_t count = static_cast<std::size_t>(kSide) * kSide * 3;
    const std::vector<float> rgb = randomPlane(count, 2);
    std::vector<float> a(count), b = rgb;
    const int step = kSide * 3 * static_cast<int>(sizeof(float));
    const ImSize roi{kSide, kSide};
    for (auto _ : state) {
        kitRgbToHls_32f_C3(b.data(), step, a.data(), step, roi);
        kitHlsToRgb_32f_C3(a.data(), step, b.data(), step, roi);
        benchmark::ClobberMemory();
    }
    const std::size_t bytes = count * sizeof(float) * 2;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    state.counters["memcpy_us"] = kelvo_bench::memcpySeconds(bytes) * 1e6;
    tearDown();
}

}  // namespace

BENCHMARK(BM_filter7<false>)
    ->Name("kitFilterRow_32f_C1/7tap_1280x1280")
    ->ArgNames({"path", "threads"})
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_filter7<true>)
    ->Name("kitFilterColumn_32f_C1/7tap_1280x1280")
    ->ArgNames({"path", "threads"})
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_integerFilter)
    ->Name("kitFilter_8u_C1/204x204")
    ->ArgNames({"path", "threads", "kind"})
    ->ArgsProduct({{0, 1}, {1}, {0, 1, 2, 3, 4, 5}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_boxKeepBorder16vs8)
    ->Name("kitFilterBoxKeepBorder/16vs8/152x152")
    ->ArgNames({"path", "threads"})
    ->ArgsProduct({{0, 1}, {1}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_hlsRoundTrip)
    ->Name("kitRgbToHls+kitHlsToRgb_32f_C3/1280x1280")
    ->ArgNames({"path", "threads"})
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
