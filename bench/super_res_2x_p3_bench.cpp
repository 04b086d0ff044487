// The three-plane 2x super-resolution cores on one tile, one thread: a 128 x 128
// tile with 22 samples of margin on every side (172 x 172 work frames), seven
// colour frames of a noisy texture moving (2, -1) per frame, noise 4 in the
// half-sample phases, pre-sharpen 1.1, chroma weight 0.5, three spatial and three
// temporal slots, temporal bias 0.65. The frames are restored before every run
// (outside the timing), since the cores sharpen them in place. "outputs" counts
// the tile's 2x output pixels.
#include <omp.h>

#include <random>
#include <vector>

#include "bench_util.h"
#include "image/plane_routines.h"
#include "video/superres/super_res_2x_p3.h"

namespace {

constexpr int kTile = 128;
constexpr int kWork = kTile + 2 * 22;

std::vector<Planes3<unsigned char>> movingColourWindow(int n) {
    const int pad = 16, tw = n + 2 * pad;
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> u(0, 255);
    std::normal_distribution<double> g(0.0, 2.0);
    std::vector<int> tex[3];
    for (auto& t : tex) {
        t.resize(static_cast<std::size_t>(tw) * tw);
        for (auto& v : t) v = u(rng);
    }
    std::vector<Planes3<unsigned char>> frames;
    for (int t = -3; t <= 3; ++t) {
        frames.emplace_back(n, n);
        Planes3<unsigned char>& f = frames.back();
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    const std::size_t i = static_cast<std::size_t>(y + t + pad) * tw + (x - 2 * t + pad);
                    const std::vector<int>& s = tex[k];
                    double v = (s[i] + s[i + 1] + s[i + tw] + s[i + tw + 1]) / 4.0 + g(rng);
                    v = v < 0.0 ? 0.0 : (v > 255.0 ? 255.0 : v);
                    f.row(k, y)[x] = static_cast<unsigned char>(v);
                }
    }
    return frames;
}

void BM_superRes2XP3(benchmark::State& state, bool weighted) {
    omp_set_num_threads(1);
    const std::vector<Planes3<unsigned char>> source = movingColourWindow(kWork);
    std::vector<Planes3<unsigned char>> frames;
    for (const auto& f : source) frames.emplace_back(f.width, f.height);
    Planes3<unsigned char> p00(kWork, kWork), p10(kWork, kWork), p01(kWork, kWork), p11(kWork, kWork);
    const float noise[4] = {0.0f, 4.0f, 4.0f, 4.0f};
    const float baseWeights[4] = {1.0f / 255, 1.0f / 255, 1.0f / 255, 1.0f / 255};
    const float chroma[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    const float sigmas[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const int slots[2] = {3, 3};
    const float bias[4] = {0.65f, 0.65f, 0.65f, 0.65f};
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t i = 0; i < frames.size(); ++i) copyImage(source[i], frames[i]);
        state.ResumeTiming();
        const SuperRes2XSettings settings{noise, 1.1f,   baseWeights,
                                          slots, bias,   0,
                                          chroma, weighted ? sigmas : nullptr, weighted ? sigmas : nullptr};
        benchmark::DoNotOptimize(
            superRes2X(SuperRes2XWindow<Planes3<unsigned char>>{frames.data(), 3, {&p00, &p10, &p01, &p11}}, settings));
    }
    state.counters["outputs"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 4.0 * kTile * kTile, benchmark::Counter::kIsRate);
    omp_set_num_threads(omp_get_num_procs());
}

void BM_superRes2X_8u_P3(benchmark::State& state) { BM_superRes2XP3(state, false); }
void BM_superRes2X3_8u_P3(benchmark::State& state) { BM_superRes2XP3(state, true); }

}  // namespace

BENCHMARK(BM_superRes2X_8u_P3)->Name("superRes2X_8u_P3/tile128")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_superRes2X3_8u_P3)->Name("superRes2X3_8u_P3/tile128")->Unit(benchmark::kMillisecond);
