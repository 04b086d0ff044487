// The pair-candidate 2x super-resolution core on one thread: seven three-plane
// frames of 360 x 288 (a textured scene panning by (1, -1) samples per frame with
// mild noise), all four phases refined, n slots kept per sample.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "bench_util.h"
#include "video/superres/super_res_gauss.h"

namespace {

constexpr int kW = 360;
constexpr int kH = 288;

// Seven frames for t = -3..3 are cut from one random texture padded by 8 samples; frame t reads
// the texture at (x - t, y + t), so the scene shifts by one sample per frame in each direction.
// The padding covers the largest offset (3) plus the one extra sample each luma value reads.
std::vector<Planes3<unsigned char>> panningFrames() {
    const int pad = 8, tw = kW + 2 * pad, th = kH + 2 * pad;
    std::mt19937 rng(21);
    std::uniform_int_distribution<int> u(0, 255);
    std::normal_distribution<double> g(0.0, 2.0);
    std::vector<int> tex(static_cast<std::size_t>(tw) * th);
    for (auto& v : tex) v = u(rng);
    std::vector<Planes3<unsigned char>> frames;
    for (int t = -3; t <= 3; ++t) {
        frames.emplace_back(kW, kH);
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    const std::size_t i = static_cast<std::size_t>(y + t + pad) * tw + (x - t + pad);
                    // Luma is the mean of a sample and its right and lower neighbours plus
                    // Gaussian noise of sigma 2, clamped to 0..255. The two chroma planes stay
                    // flat at 148 (k = 1) and 168 (k = 2).
                    const double s = k == 0 ? (tex[i] + tex[i + 1] + tex[i + tw]) / 3.0 + g(rng) : 128.0 + 20 * k;
                    frames.back().row(k, y)[x] = static_cast<unsigned char>(std::clamp(s, 0.0, 255.0));
                }
    }
    return frames;
}

void BM_superRes2XGauss_8u_P3(benchmark::State& state) {
    omp_set_num_threads(1);
    // The benchmark argument n, 4 or 8, is passed as the number of slots kept per sample.
    const int n = static_cast<int>(state.range(0));
    const std::vector<Planes3<unsigned char>> frames = panningFrames();
    Planes3<unsigned char> p00(kW, kH), p10(kW, kH), p01(kW, kH), p11(kW, kH);
    const float levels[4] = {6.0f, 6.0f, 6.0f, 6.0f};
    const float weights[4] = {0.3f, 0.3f, 0.3f, 0.3f};
    for (auto _ : state)
        benchmark::DoNotOptimize(superRes2XGauss_8u_P3(frames.data(), 3, p00, p10, p01, p11, levels, weights, n, 0));
    // Items count the kW x kH input samples per call, not the four times as many 2x outputs.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kW * kH);
    omp_set_num_threads(omp_get_num_procs());
}

}  // namespace

BENCHMARK(BM_superRes2XGauss_8u_P3)
    ->Name("superRes2XGauss_8u_P3/7x360x288")
    ->ArgNames({"n"})
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
