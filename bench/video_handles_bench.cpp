// Two video pipelines on two host threads, as a host with two streams runs
// them: pipeline B's deinterlaced frames (720 x 576, 8-bit, all threads) timed
// alone, then while pipeline A runs on another thread with a tile progress
// callback that takes 20 ms a call (a host updating a slow display, say). The
// callbacks of A run on A's own thread outside the library's parallel regions
// and under no lock B's tiles need, so B's frames should hardly slow down.
//
// Counters: alone_ms and beside_ms, B's wall time a frame without and with A
// running; slowdown = beside_ms / alone_ms; a_frames, A's frames meanwhile.
#include <omp.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "bench_host.h"
#include "kelvo/kelvo_video.h"

namespace {

constexpr int kW = 720, kH = 576, kPeriod = 40, kFrames = 24;

// A moving pattern of edges and texture, one sample further right a period.
int movingSource(void*, int32_t time, void* buffer, int32_t step, int32_t w, int32_t h, int32_t* kind) {
    const int shift = time / kPeriod;
    for (int y = 0; y < h; ++y) {
        auto* row = static_cast<unsigned char*>(buffer) + static_cast<std::ptrdiff_t>(y) * step;
        for (int x = 0; x < w; ++x) {
            const int u = x + shift;
            const unsigned char v = static_cast<unsigned char>(((u / 24 + y / 24) % 2) * 120 + (u * 7 + y * 3) % 61);
            row[4 * x] = 255;
            row[4 * x + 1] = row[4 * x + 2] = row[4 * x + 3] = v;
        }
    }
    *kind = 1;
    return 0;
}

int slowTile(void*) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return 0;
}

// Frames of pipeline `h` from field `*field` on; the wall seconds they took.
double runFrames(ObjHandle* h, int* field, int frames) {
    std::vector<unsigned char> out(static_cast<std::size_t>(4) * kW * kH);
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i, ++*field) vkRezDIProc(h, nullptr, *field * kPeriod / 2, out.data(), 4 * kW, kW, kH);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_RezDI_BesideSlowTileCallback(benchmark::State& state) {
    ObjHandle* b = vkRezDIInit(movingSource, nullptr, nullptr, kPeriod, 0, kW, kH, KELVO_VIDEO_8U);
    ObjHandle* a = vkRezDIInit(movingSource, slowTile, nullptr, kPeriod, 0, kW, kH, KELVO_VIDEO_8U);
    if (a == nullptr || b == nullptr) {
        state.SkipWithError("Init failed");
        return;
    }
    int fieldB = 20;
    runFrames(b, &fieldB, 8);  // caches and work memory
    double alone = 0.0, beside = 0.0;
    std::int64_t aFrames = 0;
    for (auto _ : state) {
        alone += runFrames(b, &fieldB, kFrames);
        std::atomic<bool> stop{false};
        std::atomic<std::int64_t> done{0};
        std::thread other([&] {
            int fieldA = 20;
            while (!stop.load()) done += (runFrames(a, &fieldA, 1), 1);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // A is inside its callbacks
        beside += runFrames(b, &fieldB, kFrames);
        stop = true;
        other.join();
        aFrames += done.load();
    }
    const double n = static_cast<double>(state.iterations()) * kFrames;
    state.counters["threads"] = omp_get_max_threads();
    state.counters["alone_ms"] = 1000.0 * alone / n;
    state.counters["beside_ms"] = 1000.0 * beside / n;
    state.counters["slowdown"] = beside / (alone > 0.0 ? alone : 1.0);
    state.counters["a_frames"] = static_cast<double>(aFrames) / static_cast<double>(state.iterations());
    ObjFree(a);
    ObjFree(b);
}

BENCHMARK(BM_RezDI_BesideSlowTileCallback)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
