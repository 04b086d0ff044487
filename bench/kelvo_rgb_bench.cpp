// vkKelvoRgb end to end on a 12-megapixel 8-bit RGB image (4000 x 3000, the
// tiled path: 3 x 4 tiles) with the default settings of the example program
// kelvo-enhance (examples/kelvo_enhance_defaults.h, noise measured with
// vkDenoiseEstNoise), on one thread and on all threads. The benchmark is the
// host: it owns the image, restores it before every call (untimed), and hands
// the library malloc-backed alloc and free callbacks.
//
// Counters (per call):
//   threads        thread-team size
//   wall_s         wall time of one call
//   MP_per_s       megapixels of the image per second of wall time
//   alloc_peak_MB  most bytes held at once through the host's alloc callback
//                  (the four accumulation planes)
//   peak_extra_MB  peak resident memory of the process during the call above its
//                  resident memory before it (the image included in neither):
//                  what the library's own work memory (kit images, heap, thread
//                  stacks) and the host's alloc blocks add at their peak.
//                  Measured by resetting the kernel's peak-RSS mark
//                  (/proc/self/clear_refs, "5") after returning freed heap memory
//                  to the system (malloc_trim); -1 when the kernel refuses.
#include <malloc.h>
#include <omp.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "../examples/kelvo_enhance_defaults.h"
#include "bench_util.h"
#include "kelvo/kelvo.h"
#include "kit/kit_cpu.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// A photograph-like image: smooth gradients, discs with hard edges, fine texture
// and mild noise.
const std::vector<unsigned char>& photo() {
    static const std::vector<unsigned char> pixels = [] {
        std::vector<unsigned char> p(static_cast<std::size_t>(kWidth) * kHeight * 3);
        std::mt19937 rng(3);
        std::normal_distribution<float> noise(0.0f, 3.0f);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const float fx = static_cast<float>(x) / kWidth, fy = static_cast<float>(y) / kHeight;
                float rgb[3] = {40.0f + 160.0f * fx, 60.0f + 120.0f * fy, 180.0f - 120.0f * fx * fy};
                const float dx = static_cast<float>(x % 1300 - 650), dy = static_cast<float>(y % 1100 - 550);
                if (dx * dx + dy * dy < 300.0f * 300.0f) {
                    rgb[0] = 220.0f;
                    rgb[1] = 150.0f;
                    rgb[2] = 60.0f;
                }
                const float texture =
                    12.0f * std::sin(0.37f * static_cast<float>(x)) * std::sin(0.23f * static_cast<float>(y));
                for (int c = 0; c < 3; ++c) {
                    const float v = std::round(rgb[c] + texture + noise(rng));
                    p[(static_cast<std::size_t>(y) * kWidth + x) * 3 + c] =
                        static_cast<unsigned char>(v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v));
                }
            }
        return p;
    }();
    return pixels;
}

struct HostMemory {
    std::size_t inUse = 0, peak = 0;
};

void* benchAlloc(std::size_t size, void* user) {
    auto* m = static_cast<HostMemory*>(user);
    auto* p = static_cast<std::size_t*>(std::malloc(size + 16));
    if (p == nullptr) return nullptr;
    p[0] = size;
    m->inUse += size;
    if (m->inUse > m->peak) m->peak = m->inUse;
    return reinterpret_cast<unsigned char*>(p) + 16;
}

void benchFree(void* block, void* user) {
    auto* m = static_cast<HostMemory*>(user);
    auto* p = reinterpret_cast<std::size_t*>(static_cast<unsigned char*>(block) - 16);
    m->inUse -= p[0];
    std::free(p);
}

// A field of /proc/self/status in kB, or -1.
long statusKb(const char* field) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return -1;
    char line[256];
    long value = -1;
    const std::size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::strncmp(line, field, n) == 0 && line[n] == ':') value = std::strtol(line + n + 1, nullptr, 10);
    std::fclose(f);
    return value;
}

bool resetPeakRss() {
    FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (f == nullptr) return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

// Argument: threads (0 = all processors).
void BM_KelvoRgb_12MP(benchmark::State& state) {
    kitStaticInit();
    const int saved = omp_get_max_threads();
    omp_set_num_threads(state.range(0) == 0 ? omp_get_num_procs() : static_cast<int>(state.range(0)));

    const std::vector<unsigned char>& source = photo();
    std::vector<unsigned char> image = source;
    const int step = kWidth * 3;
    NoiseInfo noise{};
    if (vkDenoiseEstNoise(image.data(), KELVO_FORMAT_RGB8, step, kWidth, kHeight, &noise) != KELVO_OK) {
        state.SkipWithError("noise measurement failed");
        return;
    }
    HostMemory memory;

    double wall = 0.0;
    long peakExtraKb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(image.data(), source.data(), source.size());
        malloc_trim(0);
        const long before = statusKb("VmRSS");
        const bool peakReset = resetPeakRss();
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        const int rc = vkKelvoRgb(image.data(), KELVO_FORMAT_RGB8, step, kWidth, kHeight, KE_SCALE, benchAlloc,
                                  benchFree, nullptr, &memory, KE_LOCAL_CONTRAST, KE_LOCAL_CONTRAST_SIZE,
                                  KE_MID_BOOST, KE_TONE, KE_HEADROOM, KE_FLOOR, KE_DETAIL_RANGE, KE_DETAIL_SIZE,
                                  KE_DETAIL_EXPONENT, KE_DETAIL_GAIN, KE_SHARPEN, KE_SATURATION_CONTRAST,
                                  KE_SATURATION_CONTRAST_SIZE, KE_SATURATION, KE_SATURATION_EXPONENT, KE_HUE_SHIFT,
                                  KE_DENOISE, &noise, KE_DETAIL_RESTORE, KE_JPEG_ARTEFACTS, KE_NONLOCAL);
        const auto t1 = std::chrono::steady_clock::now();
        wall += std::chrono::duration<double>(t1 - t0).count();
        if (rc != KELVO_OK) {
            state.SkipWithError("vkKelvoRgb failed");
            break;
        }
        const long hwm = statusKb("VmHWM");
        if (!peakReset || before < 0 || hwm < 0)
            peakExtraKb = -1024;
        else if (peakExtraKb >= 0 && hwm - before > peakExtraKb)
            peakExtraKb = hwm - before;
        benchmark::ClobberMemory();
    }
    const double perCall = wall / static_cast<double>(state.iterations());
    state.counters["threads"] = omp_get_max_threads();
    state.counters["wall_s"] = perCall;
    state.counters["MP_per_s"] = static_cast<double>(kWidth) * kHeight / 1e6 / perCall;
    state.counters["alloc_peak_MB"] = static_cast<double>(memory.peak) / (1024.0 * 1024.0);
    state.counters["peak_extra_MB"] = static_cast<double>(peakExtraKb) / 1024.0;
    omp_set_num_threads(saved);
}
BENCHMARK(BM_KelvoRgb_12MP)->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

}  // namespace
