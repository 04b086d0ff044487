// What the end-to-end benchmarks share as the library's host: a 12-megapixel
// photograph-like 8-bit RGB image, malloc-backed alloc/free callbacks that count
// what they hand out, and the timing loop that measures wall time and peak memory.
//
// Counters (per call):
//   threads        thread-team size
//   wall_s         wall time of one call
//   MP_per_s       megapixels of the image per second of wall time
//   alloc_peak_MB  most bytes held at once through the host's alloc callback
//   alloc_total_MB bytes handed out through the host's alloc callback per call
//                  (malloc maps large blocks anew each time: their pages are
//                  among the page faults below)
//   peak_extra_MB  peak resident memory of the process during the call above its
//                  resident memory before it (the host's images included in
//                  neither): what the library's own work memory (kit images, heap,
//                  thread stacks) and the host's alloc blocks add at their peak.
//                  Measured by resetting the kernel's peak-RSS mark
//                  (/proc/self/clear_refs, "5") after returning freed heap memory
//                  to the system (malloc_trim); -1 when the kernel refuses.
//   kept_MB        work blocks the kit's allocator kept from earlier calls for
//                  reuse (resident before the call, so not in peak_extra_MB)
//   footprint_MB   peak_extra_MB + kept_MB: the library's peak memory counting
//                  what it keeps between calls
//   cpu_s          processor seconds of one call, all threads (on one thread on a
//                  loaded machine, MP / cpu_s is the speed per core)
//   faults_first   page faults (minor and major) of the first call
//   faults_warm    page faults per call of the later calls: pages first-touched
//                  by a call that follows another
//   faults_warm_host  of those, the pages first-touched inside the blocks of the
//                  host's alloc callback (resident when freed, not when handed
//                  out): malloc maps a block anew or gets it back trimmed, which
//                  only the host can avoid
//   faults_warm_lib   faults_warm - faults_warm_host: the library's own first
//                  touches (its work memory, heap, thread stacks)
#pragma once

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <omp.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "kelvo/kelvo.h"
#include "kit/kit_block_cache.h"
#include "kit/kit_cpu.h"
#include "kit/kit_parallel_policy.h"

namespace kelvo_bench {

inline constexpr int kPhotoWidth = 4000;
inline constexpr int kPhotoHeight = 3000;

// Smooth gradients, discs with hard edges, fine texture and mild noise.
inline const std::vector<unsigned char>& photo() {
    static const std::vector<unsigned char> pixels = [] {
        constexpr int w = kPhotoWidth, h = kPhotoHeight;
        std::vector<unsigned char> p(static_cast<std::size_t>(w) * h * 3);
        std::mt19937 rng(3);
        std::normal_distribution<float> noise(0.0f, 3.0f);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float fx = static_cast<float>(x) / w, fy = static_cast<float>(y) / h;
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
                    p[(static_cast<std::size_t>(y) * w + x) * 3 + c] =
                        static_cast<unsigned char>(v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v));
                }
            }
        return p;
    }();
    return pixels;
}

struct HostMemory {
    std::size_t inUse = 0, peak = 0, total = 0;
    long touched = 0;  // pages first-touched inside the host's blocks while they were handed out
};

// Resident pages among the whole pages of [p, p + size); 0 when unknown.
inline long residentPages(const void* p, std::size_t size) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(p) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(p) + size) / page * page;
    if (end <= begin) return 0;
    std::vector<unsigned char> in((end - begin) / page);
    if (mincore(reinterpret_cast<void*>(begin), end - begin, in.data()) != 0) return 0;
    long n = 0;
    for (unsigned char v : in) n += v & 1;
    return n;
}

// Each block is preceded by 16 bytes: its size, and its resident pages when handed out.
inline void* benchAlloc(std::size_t size, void* user) {
    auto* m = static_cast<HostMemory*>(user);
    auto* p = static_cast<std::size_t*>(std::malloc(size + 16));
    if (p == nullptr) return nullptr;
    p[0] = size;
    p[1] = static_cast<std::size_t>(residentPages(p + 2, size));
    m->inUse += size;
    m->total += size;
    if (m->inUse > m->peak) m->peak = m->inUse;
    return reinterpret_cast<unsigned char*>(p) + 16;
}

inline void benchFree(void* block, void* user) {
    auto* m = static_cast<HostMemory*>(user);
    auto* p = reinterpret_cast<std::size_t*>(static_cast<unsigned char*>(block) - 16);
    m->inUse -= p[0];
    m->touched += residentPages(block, p[0]) - static_cast<long>(p[1]);
    std::free(p);
}

// A field of /proc/self/status in kB, or -1.
inline long statusKb(const char* field) {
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

// Processor seconds (user and system, all threads) of the process so far.
inline double processCpuSeconds() {
    rusage u{};
    if (getrusage(RUSAGE_SELF, &u) != 0) return 0.0;
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// Page faults of the process so far.
inline long pageFaults() {
    rusage u{};
    if (getrusage(RUSAGE_SELF, &u) != 0) return 0;
    return u.ru_minflt + u.ru_majflt;
}

inline bool resetPeakRss() {
    FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (f == nullptr) return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

// The noise record of the photo, as a host measures it.
inline bool photoNoise(NoiseInfo* out) {
    std::vector<unsigned char> copy = photo();  // the export takes a writable pointer
    return vkDenoiseEstNoise(copy.data(), KELVO_FORMAT_RGB8, kPhotoWidth * 3, kPhotoWidth, kPhotoHeight, out) ==
           KELVO_OK;
}

// The timing loop of an end-to-end benchmark. Argument 0 of the state: threads
// (0 = all processors). Per iteration `prepare()` runs untimed, then `call(memory)`
// (the export's result) is timed; the counters above are set at the end.
template <typename Prepare, typename Call>
void timeHostCalls(benchmark::State& state, const Prepare& prepare, const Call& call) {
    kitStaticInit();
    const int saved = omp_get_max_threads();
    omp_set_num_threads(state.range(0) == 0 ? omp_get_num_procs() : static_cast<int>(state.range(0)));
    HostMemory memory;
    double wall = 0.0;
    long peakExtraKb = 0;
    double keptMb = 0.0, footprintMb = 0.0, faultsFirst = 0.0, faultsWarm = 0.0, hostWarm = 0.0;
    long calls = 0;
    double cpu = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        prepare();
        malloc_trim(0);
        const long before = statusKb("VmRSS");
        const bool peakReset = resetPeakRss();
        const double kept = static_cast<double>(blockCacheBytes()) / (1024.0 * 1024.0);
        const long faults0 = pageFaults();
        const long touched0 = memory.touched;
        const double cpu0 = processCpuSeconds();
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        const int rc = call(memory);
        const auto t1 = std::chrono::steady_clock::now();
        wall += std::chrono::duration<double>(t1 - t0).count();
        cpu += processCpuSeconds() - cpu0;
        const double faults = static_cast<double>(pageFaults() - faults0);
        if (calls++ == 0) {
            faultsFirst = faults;
        } else {
            faultsWarm += faults;
            hostWarm += static_cast<double>(memory.touched - touched0);
        }
        if (rc != KELVO_OK) {
            state.SkipWithError("the call failed");
            break;
        }
        const long hwm = statusKb("VmHWM");
        if (!peakReset || before < 0 || hwm < 0)
            peakExtraKb = -1024;
        else if (peakExtraKb >= 0 && hwm - before > peakExtraKb)
            peakExtraKb = hwm - before;
        if (peakExtraKb >= 0 && static_cast<double>(hwm - before) / 1024.0 + kept > footprintMb) {
            footprintMb = static_cast<double>(hwm - before) / 1024.0 + kept;
            keptMb = kept;
        }
        benchmark::ClobberMemory();
    }
    const double perCall = wall / static_cast<double>(state.iterations() > 0 ? state.iterations() : 1);
    state.counters["threads"] = omp_get_max_threads();
    state.counters["team_after"] = teamThreads();  // the team size in force after the last call
    state.counters["wall_s"] = perCall;
    state.counters["cpu_s"] = cpu / static_cast<double>(calls > 0 ? calls : 1);
    state.counters["MP_per_s"] = static_cast<double>(kPhotoWidth) * kPhotoHeight / 1e6 / perCall;
    state.counters["alloc_peak_MB"] = static_cast<double>(memory.peak) / (1024.0 * 1024.0);
    state.counters["alloc_total_MB"] =
        static_cast<double>(memory.total) / (1024.0 * 1024.0) / static_cast<double>(calls > 0 ? calls : 1);
    state.counters["peak_extra_MB"] = static_cast<double>(peakExtraKb) / 1024.0;
    state.counters["kept_MB"] = keptMb;
    state.counters["footprint_MB"] = peakExtraKb >= 0 ? footprintMb : -1.0;
    state.counters["faults_first"] = faultsFirst;
    state.counters["faults_warm"] = calls > 1 ? faultsWarm / static_cast<double>(calls - 1) : -1.0;
    state.counters["faults_warm_host"] = calls > 1 ? hostWarm / static_cast<double>(calls - 1) : -1.0;
    state.counters["faults_warm_lib"] = calls > 1 ? (faultsWarm - hostWarm) / static_cast<double>(calls - 1) : -1.0;
    omp_set_num_threads(saved);
}

// Threads of the benchmark's own that keep `count` processors busy for the
// object's lifetime (a machine shared with other work).
class BusyLoops {
public:
    explicit BusyLoops(int count) {
        for (int i = 0; i < count; ++i)
            loops_.emplace_back([this] {
                volatile unsigned spin = 0;
                while (!stop_.load(std::memory_order_relaxed)) spin = spin + 1;
            });
    }
    ~BusyLoops() {
        stop_ = true;
        for (std::thread& t : loops_) t.join();
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> loops_;
};

}  // namespace kelvo_bench
