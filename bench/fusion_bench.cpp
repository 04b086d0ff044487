// The fusion cores on one thread, whole 720 x 576 frames, five three-plane frames
// of a textured scene panning by (2, 1) samples per frame with noise of sigma 5
// (8-bit units): fuseFramesMC_8u_P3 (slots {3, 3}, temporal bias 0.65, search
// ranges 4) and fuseFrames_8u_P3 / fuseFrames_16s_P3 (four slots). The frames are
// restored before every run (outside the timing), since the cores change them.
// "pixels" counts the output frame's pixels.
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "bench_util.h"
#include "image/plane_routines.h"
#include "video/fusion/fuse_frames.h"
#include "video/fusion/fuse_frames_mc.h"

namespace {

// Frames are 720 x 576, and every counter and size below derives from these two values.
constexpr int kW = 720;
constexpr int kH = 576;
// Two frames on each side of the middle one, so panningFrames makes five frames (t = -2..2) and
// each core gets the same half window.
constexpr int kHalfWindow = 2;

template <typename T>
std::vector<Planes3<T>> panningFrames(int scale) {
    const int pad = 16, tw = kW + 2 * pad, th = kH + 2 * pad;
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> u(0, 255);
    std::normal_distribution<double> g(0.0, 5.0);
    std::vector<int> tex(static_cast<std::size_t>(tw) * th);
    for (auto& v : tex) v = u(rng);
    std::vector<Planes3<T>> frames;
    for (int t = -kHalfWindow; t <= kHalfWindow; ++t) {
        frames.emplace_back(kW, kH);
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    const std::size_t i = static_cast<std::size_t>(y - t + pad) * tw + (x - 2 * t + pad);
                    // A 2 x 2 box mean of the texture softens single-texel steps.
                    const double c = (tex[i] + tex[i + 1] + tex[i + tw] + tex[i + tw + 1]) / 4.0;
                    // Plane 0 takes the full texture; the other two are pulled toward 128 at 0.3
                    // of its contrast. Every sample gets its own Gaussian noise of sigma 5.
                    const double s = (k == 0 ? c : 128.0 + 0.3 * (c - 128.0)) + g(rng);
                    // The value is clamped to 0..255 before scaling; with scale 128 the 16-bit
                    // frames reach at most 32640, which still fits a short.
                    frames.back().row(k, y)[x] = static_cast<T>(std::clamp(s, 0.0, 255.0) * scale);
                }
    }
    return frames;
}

// The team is set to one thread and the frames are built once. Before each iteration they are
// copied back from the source while the clock is paused, because the cores change their input
// frames.
template <typename T, typename Run>
void runFusion(benchmark::State& state, int scale, Run run) {
    omp_set_num_threads(1);
    const std::vector<Planes3<T>> source = panningFrames<T>(scale);
    std::vector<Planes3<T>> frames(source.size());
    Planes3<T> out(kW, kH);
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t i = 0; i < frames.size(); ++i) copyImage(source[i], frames[i]);
        state.ResumeTiming();
        benchmark::DoNotOptimize(run(frames.data(), out));
    }
    // The counter is iterations times output pixels, and kIsRate turns it into pixels per second.
    state.counters["pixels"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kW * kH, benchmark::Counter::kIsRate);
    // Afterwards the team is set to all processors, not to its size before the call.
    omp_set_num_threads(omp_get_num_procs());
}

void BM_fuseFramesMC_8u_P3(benchmark::State& state) {
    runFusion<unsigned char>(state, 1, [](Planes3<unsigned char>* f, Planes3<unsigned char>& out) {
        // The arrays live only during the call and reach the core as pointers.
        const int slots[2] = {3, 3}, range[2] = {4, 4};
        return fuseFramesMC_8u_P3(f, kHalfWindow, out, 10.0f, 1.0f, 0.3f, 0.5f, slots, 0.65f, range, 0);
    });
}

void BM_fuseFrames_8u_P3(benchmark::State& state) {
    runFusion<unsigned char>(state, 1, [](Planes3<unsigned char>* f, Planes3<unsigned char>& out) {
        return fuseFrames_8u_P3(f, kHalfWindow, out, 10.0f, 0.3f, 4, 0);
    });
}

void BM_fuseFrames_16s_P3(benchmark::State& state) {
    runFusion<short>(state, 128, [](Planes3<short>* f, Planes3<short>& out) {
        // 1280 is the 8-bit runs' 10 multiplied by the sample scale of 128.
        return fuseFrames_16s_P3(f, kHalfWindow, out, 1280.0f, 0.3f, 4, 0);
    });
}

}  // namespace

BENCHMARK(BM_fuseFramesMC_8u_P3)
    ->Name("fuseFramesMC_8u_P3/720x576/5frames")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_fuseFrames_8u_P3)
    ->Name("fuseFrames_8u_P3/720x576/5frames")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_fuseFrames_16s_P3)
    ->Name("fuseFrames_16s_P3/720x576/5frames")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
