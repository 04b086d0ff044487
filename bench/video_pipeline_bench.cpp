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
// Kernels16vs8/<core>: the kernels of one tile of the deinterlace core and of
// the 2x core, 8-bit beside 16-bit on the same pictures (the photo's green
// samples, x 128 for 16 bits) with the pipelines' default settings, one thread:
// every iteration runs each kernel of each type once, in alternating order.
// Per kernel k: k_ms16 (processor milliseconds of a 16-bit call) and
// k_16_over_8 (its cost over the 8-bit call's), so that the slowest kernel and
// the one furthest from the 8-bit pace are both in view. The deinterlace
// core's kernels are those it runs on a 128 x 128 frame tile: the 3 x 3
// smoothing of its ten fields, the velocity search (sums of absolute
// differences), the five spatial candidates, the 86 temporal candidates (made
// and inserted two at a time), the blend; the 2x core's (146 x 146 tile, seven
// frames): the velocity search, the pre-sharpening of the seven frames, the
// three phase filters and the blend of six slots. core is the whole core call;
// what it spends beyond its kernels listed here is the rest (for the 2x core,
// chiefly making and inserting its candidates).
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

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "bench_host.h"
#include "image/plane_routines.h"
#include "kelvo/kelvo_video.h"
#include "kit/kit.h"
#include "video/candidates/candidate_buffers.h"
#include "video/candidates/motion_search.h"
#include "video/candidates/phase_filters.h"
#include "video/deinterlace/deinterlace_core.h"
#include "video/deinterlace/field_candidates.h"
#include "video/superres/plane_triple.h"
#include "video/superres/super_res_2x.h"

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

// Processor seconds so far of the whole process (CLOCK_PROCESS_CPUTIME_ID) or
// of the calling thread (CLOCK_THREAD_CPUTIME_ID).
double cpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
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
        const double c0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const auto t0 = std::chrono::steady_clock::now();
        const int rc = request(time);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu += cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - c0;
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

// ---- kernels, 8-bit beside 16-bit ----------------------------------------------------------

// The photo's green sample at (x, y) of the frame `shift` samples further right,
// as a sample of T (x 128 for 16 bits).
template <typename T>
T photoSample(int x, int y, int shift) {
    const std::vector<unsigned char>& p = photo();
    const int v = p[(static_cast<std::size_t>(y + 600) * kPhotoWidth + x + 600 + shift) * 3 + 1];
    return static_cast<T>(sizeof(T) == 1 ? v : v * 128);
}

template <typename T>
using Buffer = std::conditional_t<sizeof(T) == 1, CCandidates8u, CCandidates16s>;

// Kernel timings of one sample type: seconds per kernel, summed over calls.
struct KernelTimes {
    std::vector<double> seconds;
    template <typename F>
    void time(std::size_t k, const F& f) {
        if (seconds.size() <= k) seconds.resize(k + 1, 0.0);
        const double t0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        f();
        seconds[k] += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - t0;
    }
};

// The deinterlace core's kernels on one tile: nine fields of 204 x 140
// samples (the core's input for a 128 x 128 frame tile), field t holding the
// rows of parity t & 1 of the picture t samples further right.
template <typename T>
struct DeinterlaceKernels {
    static constexpr int kW = 204, kH = 140, kM = 32;
    static constexpr int kTimes[9] = {0, -1, -2, -3, -4, 1, 2, 3, 4};
    std::array<Plane<T>, 9> fields;
    std::array<Plane<T>, 10> smoothed;  // F0, the base estimate, P1..P4, N1..N4
    Plane<T> base, A, B, rows;
    DeinterlaceSettings settings;
    DeinterlaceFactors factors;

    DeinterlaceKernels()
        : settings{4.0f * (sizeof(T) == 1 ? 1.0f : 128.0f), 0.03f, 2, 0.65f},
          factors(deinterlaceFactors(0.65f)) {
        for (int i = 0; i < 9; ++i) {
            Plane<T>& f = fields[static_cast<std::size_t>(i)];
            f.reallocate(kW, kH);
            const int t = kTimes[i];
            for (int r = 0; r < kH; ++r)
                for (int x = 0; x < kW; ++x) f.row(r)[x] = photoSample<T>(x, 2 * r + (t & 1), 40 + t);
        }
        base.reallocate(kW, kH);
        for (int r = 0; r + 1 < kH; ++r)
            for (int x = 0; x < kW; ++x)
                base.row(r)[x] = static_cast<T>((fields[0].row(r)[x] + fields[0].row(r + 1)[x] + 1) / 2);
        for (Plane<T>& g : smoothed) g.reallocate(kW, kH);
    }

    static void gauss(const Plane<T>& s, Plane<T>& d) {
        const ImSize inner{kW - 2, kH - 2};
        if constexpr (sizeof(T) == 1)
            kitFilterGauss_8u_C1(s.row(1) + 1, s.step, d.row(1) + 1, d.step, inner, kitMask3x3);
        else
            kitFilterGauss_16s_C1(s.row(1) + 1, s.step, d.row(1) + 1, d.step, inner, kitMask3x3);
    }

    // Whether every smoothed sample (inside the outer ring gauss leaves) lies
    // within 32768 consecutive values.
    bool smoothedWithinSpan() const {
        if constexpr (sizeof(T) == 1) {
            return false;
        } else {
            int lo = 32767, hi = -32768;
            for (const Plane<T>& g : smoothed) {
                short l = 0, h = 0;
                kitMinMax_16s_C1(g.row(1) + 1, g.step, ImSize{kW - 2, kH - 2}, &l, &h);
                lo = std::min<int>(lo, l);
                hi = std::max<int>(hi, h);
            }
            return hi - lo <= 32767;
        }
    }

    void run(KernelTimes& times) {
        times.time(0, [&] {
            benchmark::DoNotOptimize(deinterlaceCore(FieldWindow<Plane<T>>::of(fields), A, B, settings));
        });
        times.time(1, [&] {
            gauss(fields[0], smoothed[0]);
            gauss(base, smoothed[1]);
            for (std::size_t i = 1; i < 9; ++i) gauss(fields[i], smoothed[i + 1]);
        });
        int vx = 0, vy = 0;
        bool within = false;
        times.time(2, [&] {
            // as the core: whether the smoothed samples lie within 32768
            // consecutive values, checked once for the search and the 16-bit pairs
            within = smoothedWithinSpan();
            const FixedSearchImages<Plane<T>> images{&smoothed[0],
                                                     &smoothed[1],
                                                     {&smoothed[2], &smoothed[3], &smoothed[4], &smoothed[5]},
                                                     {&smoothed[6], &smoothed[7], &smoothed[8], &smoothed[9]}};
            searchVelocity(images, SearchArea{20, 20, ImSize{kW - 40, kH - 40}, 4, 4, within}, &vx, &vy);
        });
        const ImSize win{kW - 2 * kM, kH - 2 * kM};
        Buffer<T> buffer(win.width, win.height, kM, kM, settings.candidates, true, false);
        const int last = settings.candidates - 1;
        const auto bias = static_cast<T>(sizeof(T) == 1 ? 4 : 512);
        times.time(3, [&] {
            for (int i = 0; i < 5; ++i) {
                const int a = i - 2;
                insertSpatialCandidate(fields[0], smoothed[0], smoothed[1], &win,
                                       static_cast<T>(factors.spatial[i]), bias, kM, kM, kM + a, kM, kM - a, kM + 1,
                                       buffer, 0, last, rows);
            }
        });
        times.time(4, [&] {
            auto insertPair = [&](T factor, const TemporalRefs<T>& back, const TemporalRefs<T>& fwd) {
                insertTemporalCandidates(smoothed[0], smoothed[1], kM, kM, &win, factor, back, fwd, buffer, 0, last,
                                         rows, within);
            };
            const Plane<T>&P1 = fields[1], &N1 = fields[5];
            const Plane<T>&GP1 = smoothed[2], &GP2 = smoothed[3], &GP4 = smoothed[5];
            const Plane<T>&GN1 = smoothed[6], &GN2 = smoothed[7], &GN4 = smoothed[9];
            const Plane<T>&P2 = fields[2], &N2 = fields[6];
            for (int dx = -3; dx <= 3; ++dx)
                for (int dy = -2; dy <= 2; ++dy) {
                    const TemporalRefs<T> back{P1, GP1, kM + dx - vx, kM + dy - vy, GP2, kM + 2 * dx - 2 * vx,
                                               kM + 2 * dy - 2 * vy, GN1, kM + vx - dx, kM + vy - dy};
                    const TemporalRefs<T> fwd{N1, GN1, kM + dx + vx, kM + dy + vy, GN2, kM + 2 * dx + 2 * vx,
                                              kM + 2 * dy + 2 * vy, GP1, kM - dx - vx, kM - dy - vy};
                    insertPair(static_cast<T>(factors.temporal[dx + 4][dy + 2]), back, fwd);
                }
            constexpr int kThird[4] = {-3, -1, 1, 3};
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j <= 1; ++j) {
                    const int k = kThird[i];
                    const TemporalRefs<T> back{P2, GP2, kM + k - 2 * vx, kM + j - 2 * vy, GP4, kM + 2 * k - 4 * vx,
                                               kM - 1 + 2 * j - 4 * vy, GN2, kM + 2 * vx - k, kM + 1 + 2 * vy - j};
                    const TemporalRefs<T> fwd{N2, GN2, kM + k + 2 * vx, kM + j + 2 * vy, GN4, kM + 2 * k + 4 * vx,
                                              kM - 1 + 2 * j + 4 * vy, GP2, kM - 2 * vx - k, kM + 1 - 2 * vy - j};
                    insertPair(static_cast<T>(factors.third[i]), back, fwd);
                }
        });
        copyImage(base, B);
        times.time(5, [&] { buffer.blendCandidates(settings.noiseLevel, settings.baseWeight, B, nullptr, 0, last); });
    }
};

// The 2x core's kernels on one tile: seven frames of 222 x 222 samples (a
// 146 x 146 tile with its margins), frame k the picture k samples further right.
template <typename T>
struct SuperRes2XKernels {
    static constexpr int kN = 222, kMargin = 26;
    std::vector<Plane<T>> source, frames;
    Plane<T> phases[4];

    SuperRes2XKernels() {
        for (int k = 0; k < 7; ++k) {
            source.emplace_back(kN, kN);
            frames.emplace_back(kN, kN);
            for (int y = 0; y < kN; ++y)
                for (int x = 0; x < kN; ++x) source.back().row(y)[x] = photoSample<T>(x, y, 40 + k);
        }
        for (Plane<T>& p : phases) p.reallocate(kN, kN);
    }

    void restore() {
        for (std::size_t i = 0; i < frames.size(); ++i) copyImage(source[i], frames[i]);
    }

    void run(KernelTimes& times) {
        const float level = 4.0f * (sizeof(T) == 1 ? 1.0f : 128.0f);
        const float noise[4] = {0.0f, level, level, level};
        const float baseWeights[4] = {1.0f / 255, 1.0f / 255, 1.0f / 255, 1.0f / 255};
        const int slots[2] = {3, 3};
        const float bias[4] = {0.65f, 0.65f, 0.65f, 0.65f};
        restore();
        times.time(0, [&] {
            benchmark::DoNotOptimize(superRes2X(
                SuperRes2XWindow<Plane<T>>{frames.data(), 3, {&phases[0], &phases[1], &phases[2], &phases[3]}},
                SuperRes2XSettings{noise, 1.1f, baseWeights, slots, bias}));
        });
        restore();
        const ImSize work{kN - 2 * kMargin, kN - 2 * kMargin};
        times.time(1, [&] {
            int vx = 0, vy = 0;
            searchVelocityWindow(frames.data(), 3, kMargin, kMargin, &work, 4, 4, &vx, &vy);
        });
        times.time(2, [&] {
            PlaneTriple<T> triple;
            for (Plane<T>& f : frames) {
                if constexpr (sizeof(T) == 1)
                    triple.sharpen_8u(f, 1.1f, 0);
                else
                    triple.sharpen_16s(f, 1.1f, 0);
            }
        });
        times.time(3, [&] {
            for (int p = 1; p < 4; ++p) phaseFilterPart(frames[3], phases[p], p & 1, p >> 1, ImRect{0, 0, kN, kN});
        });
        // six slots of candidates from the neighbouring frames, then their blend
        Buffer<T> buffer(work.width, work.height, kMargin, kMargin, 6, true, false);
        {
            Plane<T> cost(work.width, work.height), value(work.width, work.height), comp(work.width, work.height);
            for (int i = 0; i < 6; ++i) {
                const Plane<T>& f = frames[static_cast<std::size_t>(i < 3 ? i : i + 1)];
                for (int y = 0; y < work.height; ++y)
                    for (int x = 0; x < work.width; ++x) {
                        const int d = f.row(y + kMargin)[x + kMargin] - frames[3].row(y + kMargin)[x + kMargin];
                        cost.row(y)[x] = static_cast<T>(d < 0 ? -d : d);
                        comp.row(y)[x] = cost.row(y)[x];
                        value.row(y)[x] = f.row(y + kMargin)[x + kMargin];
                    }
                buffer.insertCandidate(cost, value, comp, 0, 5);
            }
        }
        times.time(4, [&] { buffer.blendCandidates(level, 1.0f / 255, phases[1], nullptr, 0, 5); });
    }
};

template <template <typename> class Kernels>
void compareKernels(benchmark::State& state, const std::vector<const char*>& names) {
    const int saved = omp_get_max_threads();
    omp_set_num_threads(1);
    Kernels<unsigned char> k8;
    Kernels<short> k16;
    KernelTimes t8, t16;
    long n = 0;
    for (auto _ : state) {
        if (n++ % 2 == 0) {
            k8.run(t8);
            k16.run(t16);
        } else {
            k16.run(t16);
            k8.run(t8);
        }
    }
    const double calls = static_cast<double>(n > 0 ? n : 1);
    for (std::size_t k = 0; k < names.size() && k < t8.seconds.size() && k < t16.seconds.size(); ++k) {
        state.counters[std::string(names[k]) + "_ms16"] = 1e3 * t16.seconds[k] / calls;
        state.counters[std::string(names[k]) + "_16_over_8"] = t8.seconds[k] > 0.0 ? t16.seconds[k] / t8.seconds[k] : 0.0;
    }
    omp_set_num_threads(saved);
}

void BM_Kernels16vs8_Deinterlace(benchmark::State& state) {
    compareKernels<DeinterlaceKernels>(state, {"core", "smooth", "search", "spatial", "temporal", "blend"});
}
void BM_Kernels16vs8_SuperRes2X(benchmark::State& state) {
    compareKernels<SuperRes2XKernels>(state, {"core", "search", "sharpen", "phase", "blend"});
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

BENCHMARK(BM_Kernels16vs8_Deinterlace)
    ->Name("Kernels16vs8/Deinterlace")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK(BM_Kernels16vs8_SuperRes2X)
    ->Name("Kernels16vs8/SuperRes2X")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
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
