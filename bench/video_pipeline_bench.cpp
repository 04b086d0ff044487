// The three video pipelines end to end through their interface on 720 x 576
// input, 8-bit, and 16-bit beside 8-bit (below): the benchmark is the host, serving a photograph-like frame
// that pans by one sample a frame (ARGB, from bench_host.h's photo) and asking
// for output frames into buffers of the output size, on one thread and on all
// threads. Requests follow a steady sequence, so each one pulls a single new
// frame from the source (the frame cache keeps the others):
//   Rez2X    one request per input period: one 2x frame (1440 x 1152);
//   RezDI    one request per field (half a period): one deinterlaced frame;
//   RezDI2X  one request per field: one deinterlaced frame and one 2x frame.
// The pipelines are warmed up with a full window before timing.
//
// Counters: threads, and per_s = output frames (Rez2X, RezDI2X) or fields
// (RezDI) a second of wall time, source frame conversion and output conversion
// included.
//
// The _Busy forms run the same with two busy loops of the benchmark's own on
// other threads all the while, on 1 and on 8 threads: with the runtime's
// default waiting the tile loops shrink their team to the processors the loops
// leave free, so 8 threads must never be slower than 1 (run without
// OMP_WAIT_POLICY in the environment for the default policy).
//
// Pipeline16vs8/<mode>: the 16-bit pipeline beside the 8-bit one on the same
// frames (the 16-bit source serves each 8-bit sample x 128, the scale at which
// the default settings mean the same), each iteration one request of each, in
// alternating order, on one thread unless an argument asks for more. Counters:
// per_cpu_s_8 and per_cpu_s_16 (output frames or fields a processor-second of
// the process), cost_16_over_8 (processor time of a 16-bit request over that of
// an 8-bit one) and wall_16_over_8 (the same in wall time).
#include <omp.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench_host.h"
#include "kelvo/kelvo_video.h"

namespace {

using namespace kelvo_bench;

constexpr int kW = 720, kH = 576, kPeriod = 40;

// The photo window of the frame at `time`, one sample further right each period.
int panningSource(void*, int32_t time, void* buffer, int32_t step, int32_t w, int32_t h, int32_t* kind) {
    const std::vector<unsigned char>& p = photo();
    const int shift = (time / kPeriod) % (kPhotoWidth - w - 600);
    for (int y = 0; y < h; ++y) {
        const unsigned char* src = p.data() + (static_cast<std::size_t>(y + 600) * kPhotoWidth + shift + 600) * 3;
        unsigned char* dst = static_cast<unsigned char*>(buffer) + static_cast<std::ptrdiff_t>(y) * step;
        for (int x = 0; x < w; ++x) {
            dst[4 * x] = 255;
            std::memcpy(dst + 4 * x + 1, src + 3 * x, 3);
        }
    }
    *kind = 1;
    return 0;
}

// The same window as 16-bit samples, each 8-bit sample x 128.
int panningSource16(void*, int32_t time, void* buffer, int32_t step, int32_t w, int32_t h, int32_t* kind) {
    const std::vector<unsigned char>& p = photo();
    const int shift = (time / kPeriod) % (kPhotoWidth - w - 600);
    for (int y = 0; y < h; ++y) {
        const unsigned char* src = p.data() + (static_cast<std::size_t>(y + 600) * kPhotoWidth + shift + 600) * 3;
        auto* dst = reinterpret_cast<std::uint16_t*>(static_cast<unsigned char*>(buffer) +
                                                     static_cast<std::ptrdiff_t>(y) * step);
        for (int x = 0; x < w; ++x) {
            dst[4 * x] = 32767;
            for (int c = 0; c < 3; ++c) dst[4 * x + 1 + c] = static_cast<std::uint16_t>(src[3 * x + c] * 128);
        }
    }
    *kind = 1;
    return 0;
}

using InitFn = ObjHandle* (*)(FrameSourceFunc, TileProgressFunc, void*, int32_t, int32_t, int32_t, int32_t, int32_t);
using ProcFn = int32_t (*)(ObjHandle*, void*, int32_t, void*, int32_t, int32_t, int32_t);

// step: time between requests; scale: output size over input size.
void runPipeline(benchmark::State& state, InitFn init, ProcFn proc, int step, int scale) {
    photo();  // made before timing
    const int saved = omp_get_max_threads();
    omp_set_num_threads(state.range(0) == 0 ? omp_get_num_procs() : static_cast<int>(state.range(0)));
    ObjHandle* h = init(panningSource, nullptr, nullptr, kPeriod, 0, kW, kH, KELVO_VIDEO_8U);
    if (h == nullptr) {
        state.SkipWithError("Init failed");
        return;
    }
    const int ow = scale * kW, oh = scale * kH;
    std::vector<unsigned char> out(static_cast<std::size_t>(ow) * oh * 4);
    int time = 10 * kPeriod;
    for (int i = 0; i < 8; ++i, time += step)  // fill the caches
        proc(h, nullptr, time, out.data(), 4 * ow, ow, oh);
    double wall = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const int rc = proc(h, nullptr, time, out.data(), 4 * ow, ow, oh);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        time += step;
        if (rc != KELVO_VIDEO_OK) {
            state.SkipWithError("request failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["threads"] = omp_get_max_threads();
    state.counters["per_s"] = static_cast<double>(state.iterations()) / (wall > 0.0 ? wall : 1.0);
    ObjFree(h);
    omp_set_num_threads(saved);
}

void BM_Rez2X_720x576(benchmark::State& state) { runPipeline(state, vkRez2XInit, vkRez2XProc, kPeriod, 2); }
void BM_RezDI_720x576_fields(benchmark::State& state) { runPipeline(state, vkRezDIInit, vkRezDIProc, kPeriod / 2, 1); }
void BM_RezDI2X_720x576(benchmark::State& state) {
    runPipeline(state, vkRezDI2XInit, vkRezDI2XProc, kPeriod / 2, 2);
}

// Processor seconds of the whole process so far.
double processSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// One pipeline of the comparison: its handle, output buffer and the time its
// requests took.
struct ComparedPipeline {
    ObjHandle* handle = nullptr;
    ProcFn proc = nullptr;
    int ow = 0, oh = 0, bytesPerPixel = 4;
    std::vector<unsigned char> out;
    double cpu = 0.0, wall = 0.0;

    ComparedPipeline(InitFn init, ProcFn p, FrameSourceFunc source, int sampleType, int scale)
        : handle(init(source, nullptr, nullptr, kPeriod, 0, kW, kH, sampleType)),
          proc(p),
          ow(scale * kW),
          oh(scale * kH),
          bytesPerPixel(sampleType == KELVO_VIDEO_16S ? 8 : 4),
          out(static_cast<std::size_t>(ow) * oh * bytesPerPixel) {}
    ~ComparedPipeline() {
        if (handle != nullptr) ObjFree(handle);
    }
    ComparedPipeline(const ComparedPipeline&) = delete;
    ComparedPipeline& operator=(const ComparedPipeline&) = delete;

    int request(int time) { return proc(handle, nullptr, time, out.data(), bytesPerPixel * ow, ow, oh); }
    int timedRequest(int time) {
        const double c0 = processSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        const int rc = request(time);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu += processSeconds() - c0;
        benchmark::DoNotOptimize(out.data());
        return rc;
    }
};

void compare16With8(benchmark::State& state, InitFn init, ProcFn proc, int step, int scale) {
    photo();
    const int saved = omp_get_max_threads();
    omp_set_num_threads(state.range(0) == 0 ? omp_get_num_procs() : static_cast<int>(state.range(0)));
    ComparedPipeline p8(init, proc, panningSource, KELVO_VIDEO_8U, scale);
    ComparedPipeline p16(init, proc, panningSource16, KELVO_VIDEO_16S, scale);
    if (p8.handle == nullptr || p16.handle == nullptr) {
        state.SkipWithError("Init failed");
        omp_set_num_threads(saved);
        return;
    }
    int time = 10 * kPeriod;
    for (int i = 0; i < 8; ++i, time += step)  // fill the caches
        if (p8.request(time) != KELVO_VIDEO_OK || p16.request(time) != KELVO_VIDEO_OK) {
            state.SkipWithError("request failed");
            omp_set_num_threads(saved);
            return;
        }
    long n = 0;
    for (auto _ : state) {
        // alternating order: neither type always runs on caches the other left
        ComparedPipeline& first = n % 2 == 0 ? p8 : p16;
        ComparedPipeline& second = n % 2 == 0 ? p16 : p8;
        if (first.timedRequest(time) != KELVO_VIDEO_OK || second.timedRequest(time) != KELVO_VIDEO_OK) {
            state.SkipWithError("request failed");
            break;
        }
        time += step;
        ++n;
    }
    const double frames = static_cast<double>(n > 0 ? n : 1);
    state.counters["threads"] = omp_get_max_threads();
    state.counters["per_cpu_s_8"] = frames / (p8.cpu > 0.0 ? p8.cpu : 1.0);
    state.counters["per_cpu_s_16"] = frames / (p16.cpu > 0.0 ? p16.cpu : 1.0);
    state.counters["cost_16_over_8"] = p8.cpu > 0.0 ? p16.cpu / p8.cpu : 0.0;
    state.counters["wall_16_over_8"] = p8.wall > 0.0 ? p16.wall / p8.wall : 0.0;
    omp_set_num_threads(saved);
}

void BM_Pipeline16vs8_RezDI(benchmark::State& state) {
    compare16With8(state, vkRezDIInit, vkRezDIProc, kPeriod / 2, 1);
}
void BM_Pipeline16vs8_Rez2X(benchmark::State& state) { compare16With8(state, vkRez2XInit, vkRez2XProc, kPeriod, 2); }
void BM_Pipeline16vs8_RezDI2X(benchmark::State& state) {
    compare16With8(state, vkRezDI2XInit, vkRezDI2XProc, kPeriod / 2, 2);
}

void BM_Rez2X_720x576_Busy(benchmark::State& state) {
    photo();
    const BusyLoops busy(2);
    BM_Rez2X_720x576(state);
}
void BM_RezDI_720x576_fields_Busy(benchmark::State& state) {
    photo();
    const BusyLoops busy(2);
    BM_RezDI_720x576_fields(state);
}
void BM_RezDI2X_720x576_Busy(benchmark::State& state) {
    photo();
    const BusyLoops busy(2);
    BM_RezDI2X_720x576(state);
}

BENCHMARK(BM_Rez2X_720x576)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RezDI_720x576_fields)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RezDI2X_720x576)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

BENCHMARK(BM_Rez2X_720x576_Busy)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RezDI_720x576_fields_Busy)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RezDI2X_720x576_Busy)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

BENCHMARK(BM_Pipeline16vs8_RezDI)
    ->Name("Pipeline16vs8/RezDI")
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);
BENCHMARK(BM_Pipeline16vs8_Rez2X)
    ->Name("Pipeline16vs8/Rez2X")
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);
BENCHMARK(BM_Pipeline16vs8_RezDI2X)
    ->Name("Pipeline16vs8/RezDI2X")
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

}  // namespace
