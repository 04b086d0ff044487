// The collaborative patch filter on one 1024 x 1024 block, run as the denoise
// object runs it per block: the half-size pass (512 x 512, grouped on the luma
// and the chroma mean, filtering luma and both chroma planes), the detail pass
// (1024 x 1024, grouped on the noisy luma, filtering its detail level) and the
// pilot pass (1024 x 1024, Wiener gains from the two-scale result). Arguments:
// threads (0 = all processors; the bands of window rows are the team's tasks)
// and the geometry row (0: group 8, patch 8, step 4, window 32 -
// the low-noise row; 1: group 12, patch 12, step 6, window 48). Counters give
// each pass in ms.
#include <omp.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>

#include "bench_util.h"
#include "enhance/nl_patch_filter.h"
#include "kit/kit_cpu.h"

namespace {

constexpr int kN = 1024;
constexpr int kHalf = kN / 2;

using Image = std::unique_ptr<GIMG<float>>;

// Luma-like block: gradients, a disc, stripes; chroma planes smoother and centred.
float lumaAt(int x, int y) {
    float v = 0.15f + 0.45f * static_cast<float>(x) / kN + 0.1f * static_cast<float>(y) / kN;
    const float dx = static_cast<float>(x - 640), dy = static_cast<float>(y - 300);
    if (dx * dx + dy * dy < 180.0f * 180.0f) v = 0.62f;
    if (y > 700 && (x / 12) % 3 == 0) v -= 0.2f;
    return v;
}

Image plane(int w, int h, float sigma, unsigned seed, float (*f)(int, int)) {
    auto img = std::make_unique<GIMG<float>>(w, h);
    std::mt19937 rng(seed);
    std::normal_distribution<float> n(0.0f, sigma);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) *img->pixel(x, y) = f(x, y) + (sigma > 0.0f ? n(rng) : 0.0f);
    return img;
}

float halfLuma(int x, int y) { return lumaAt(2 * x, 2 * y); }
float chromaB(int x, int) { return 0.05f * std::sin(0.01f * x) - 0.02f; }
float chromaR(int, int y) { return 0.04f * std::cos(0.013f * y) + 0.03f; }
float zero(int, int) { return 0.0f; }

struct Geometry {
    int group, patch, step, window;
};
constexpr Geometry kRows[] = {{8, 8, 4, 32}, {12, 12, 6, 48}};

double msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_NLPatchFilterBlock(benchmark::State& state) {
    kitStaticInit();
    const int saved = omp_get_max_threads();
    omp_set_num_threads(state.range(0) == 0 ? omp_get_num_procs() : static_cast<int>(state.range(0)));
    const Geometry g = kRows[state.range(1)];
    const float sigma = 0.03f;  // full-size noise level (x 1.4 as the noise record holds it: 0.042)

    // Half-size planes: luma F, chroma A and B, chroma guide E; outputs L1, C, D.
    Image F = plane(kHalf, kHalf, 0.35f * sigma, 1u, halfLuma), A = plane(kHalf, kHalf, 0.5f * sigma, 2u, chromaB),
          B = plane(kHalf, kHalf, 0.5f * sigma, 3u, chromaR), E = plane(kHalf, kHalf, 0.0f, 0u, zero);
    for (int y = 0; y < kHalf; ++y)
        for (int x = 0; x < kHalf; ++x) *E->pixel(x, y) = 0.5f * (*A->pixel(x, y) + *B->pixel(x, y));
    Image L1 = plane(kHalf, kHalf, 0.0f, 0u, zero), C = plane(kHalf, kHalf, 0.0f, 0u, zero),
          D = plane(kHalf, kHalf, 0.0f, 0u, zero);
    // Full size: noisy luma Y, detail level G (noise around 0), detail output M,
    // two-scale result P as the pilot and guide, pilot output J.
    Image Y = plane(kN, kN, sigma, 4u, lumaAt), G = plane(kN, kN, sigma, 5u, zero), M = plane(kN, kN, 0.0f, 0u, zero),
          P = plane(kN, kN, 0.2f * sigma, 6u, lumaAt), J = plane(kN, kN, 0.0f, 0u, zero);

    CNLImDnCn f(g.group, 2, g.patch, g.window);
    f.stepX = f.stepY = g.step;
    const float nl1 = 1.4f * sigma, nl4 = 0.35f * nl1;
    double half = 0, detail = 0, pilot = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        f.setParams(0.01f, 2.0f * 1.2f, 3.0f, nl4, 1.5f, 0.03f, 1.5f, 1);
        GIMG<float>* hg[2] = {F.get(), E.get()};
        GIMG<float>* hin[3] = {F.get(), A.get(), B.get()};
        GIMG<float>* hout[3] = {L1.get(), C.get(), D.get()};
        f.denoisePlanes(2, hg, F.get(), nullptr, 3, hin, hout);
        half += msSince(t0);

        t0 = std::chrono::steady_clock::now();
        f.setParams(0.01f, 1.5f * 1.2f, 3.0f, nl1, 1.5f, 0.03f, 1.5f, 1);
        GIMG<float>* dg[1] = {Y.get()};
        GIMG<float>* din[1] = {G.get()};
        GIMG<float>* dout[1] = {M.get()};
        f.denoisePlanes(1, dg, G.get(), nullptr, 1, din, dout);
        detail += msSince(t0);

        t0 = std::chrono::steady_clock::now();
        f.setParams(0.01f, 1.2f, 3.0f, nl1, 1.5f, 0.03f, 1.5f, 1);
        GIMG<float>* pg[1] = {P.get()};
        GIMG<float>* pin[1] = {Y.get()};
        GIMG<float>* pout[1] = {J.get()};
        f.denoisePlanes(1, pg, Y.get(), P.get(), 1, pin, pout);
        pilot += msSince(t0);
        benchmark::ClobberMemory();
    }
    const double it = static_cast<double>(state.iterations());
    state.counters["threads"] = CNLBase::bandThreads();
    state.counters["half_ms"] = half / it;
    state.counters["detail_ms"] = detail / it;
    state.counters["pilot_ms"] = pilot / it;
    omp_set_num_threads(saved);
}
BENCHMARK(BM_NLPatchFilterBlock)
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace
