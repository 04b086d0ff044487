// JPEG-artefact removal (vkDeJpeg) of a 1024 x 1024 8-bit block, as the
// enhancement job's JPEG stage runs it: pixel step 3, 4:2:2 YCbCr (mode 1),
// shift step 1 (64 round trips of a 1032 x 1032 image), the quality the stage
// uses for jpegStrength 0.3. Argument: the thread count (0: the whole team).
//
// BM_DeJpeg_3MP: the same call on a 2000 x 1500 crop of the end-to-end
// benchmarks' photo at quality 30 (64 shifts, 4:2:2), the setting compared
// with other tools; counters as in bench_host.h (MP_per_s, peak_extra_MB, cpu_s), with
// the allocator's kept blocks released before each call (cold calls).
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "jobs/prepass_stages.h"
#include "bench_host.h"
#include "bench_util.h"
#include "kelvo/kelvo.h"

namespace {

void BM_DeJpeg_1024_8u(benchmark::State& state) {
    const int width = 1024, height = 1024, step = width * 3;
    std::vector<unsigned char> source(static_cast<std::size_t>(step) * height);
    // Ramps, a few hard edges and seeded noise of about 4 levels.
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0.0f, 4.0f);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                float v = 40.0f + 0.1f * static_cast<float>(x + 2 * y) + 20.0f * static_cast<float>(c) + noise(rng);
                if (((x / 97) + (y / 61)) % 3 == 0) v += 50.0f;
                source[static_cast<std::size_t>(y) * step + 3 * x + c] =
                    static_cast<unsigned char>(v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v));
            }
    const unsigned char quality = jpegQuality(0.3f);
    const int threads = kelvo_bench::threadsOf(state);
    const kelvo_bench::TeamSize team(threads);
    std::vector<unsigned char> image;
    const double perCall = kelvo_bench::secondsPerCall(state, [&] { image = source; }, [&] {
        if (vkDeJpeg(0, image.data(), 3, step, width, height, quality, 1, 1, 0) != 64)
            state.SkipWithError("vkDeJpeg failed");
    });
    state.counters["threads"] = threads;
    state.counters["quality"] = quality;
    state.counters["call_ms"] = perCall * 1e3;
    state.counters["MP_per_s"] = static_cast<double>(width) * height / 1e6 / perCall;
}

void BM_DeJpeg_3MP(benchmark::State& state) {
    constexpr int width = 2000, height = 1500, step = width * 3;
    const std::vector<unsigned char>& photo = kelvo_bench::photo();
    std::vector<unsigned char> source(static_cast<std::size_t>(step) * height);
    for (int y = 0; y < height; ++y)
        std::copy_n(photo.data() + static_cast<std::size_t>(y) * kelvo_bench::kPhotoWidth * 3, step,
                    source.data() + static_cast<std::size_t>(y) * step);
    const int threads = kelvo_bench::threadsOf(state);
    const kelvo_bench::TeamSize team(threads);
    std::vector<unsigned char> image;
    double seconds = 0.0, cpu = 0.0;
    long peakExtraKb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        image = source;
        blockCacheRelease();  // every call starts cold: the peak is the call's whole footprint
        malloc_trim(0);
        const long before = kelvo_bench::statusKb("VmRSS");
        const bool reset = kelvo_bench::resetPeakRss();
        state.ResumeTiming();
        const double cpu0 = kelvo_bench::processCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        const int rc = vkDeJpeg(0, image.data(), 3, step, width, height, 30, 1, 1, 0);
        benchmark::ClobberMemory();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu += kelvo_bench::processCpuSeconds() - cpu0;
        const long hwm = kelvo_bench::statusKb("VmHWM");
        if (!reset || before < 0 || hwm < 0)
            peakExtraKb = -1024;
        else if (peakExtraKb >= 0 && hwm - before > peakExtraKb)
            peakExtraKb = hwm - before;
        if (rc != 64) state.SkipWithError("vkDeJpeg failed");
    }
    const double perCall = seconds / static_cast<double>(state.iterations());
    state.counters["threads"] = threads;
    state.counters["call_ms"] = perCall * 1e3;
    state.counters["MP_per_s"] = static_cast<double>(width) * height / 1e6 / perCall;
    state.counters["peak_extra_MB"] = static_cast<double>(peakExtraKb) / 1024.0;
    state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_DeJpeg_3MP)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_DeJpeg_1024_8u)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
