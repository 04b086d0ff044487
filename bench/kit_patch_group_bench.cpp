// A collaborative filter's per-group kit work, one thread, each beside the
// per-patch and per-row calls it replaces measured in the same run (counter
// "speedup": the old way's time over the new one's; argument: avx2:0 baseline,
// avx2:1 AVX2):
//  - group search: 7 picks with 3 x 3 boxes on 25 x 25 distance maps (the low-
//    noise geometry), kitMinPicks_32f_C1IR against row minima taken in a plain
//    loop with a scan of the rows per pick;
//  - group aggregation: 8 patches of 8 x 8 gathered into a stack and added back
//    weighted (windows moving along the rows of a 1000-wide image), kitGatherPatches_32f_C1R and kitScatterAddProduct_32f_C1IR against
//    one kitAddProduct_32f_C1I per patch after a kitMulC_32f_I of the stack.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <random>
#include <vector>

#include "bench_util.h"
#include "kit/kit.h"

namespace {

using kelvo_bench::OneThread;

constexpr int kSearch = 25;
constexpr int kMaps = 256;
constexpr int kPicks = 7;
constexpr float kFill = 1e20f;

// Maps like a block search's: a smooth bowl and noise, a few near ties.
std::vector<float> distanceMaps() {
    std::vector<float> maps(static_cast<std::size_t>(kMaps) * kSearch * kSearch);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(0.0f, 0.02f), centre(4.0f, 20.0f);
    for (int m = 0; m < kMaps; ++m) {
        const float cx = centre(rng), cy = centre(rng);
        for (int v = 0; v < kSearch; ++v)
            for (int u = 0; u < kSearch; ++u)
                maps[(static_cast<std::size_t>(m) * kSearch + v) * kSearch + u] =
                    0.0004f * ((u - cx) * (u - cx) + (v - cy) * (v - cy)) + noise(rng);
    }
    return maps;
}

// The smallest value of each of rows v0 .. v1 of a map (the maps hold no NaN).
void rowMinima(const float* map, int v0, int v1, float* rowMin) {
    for (int v = v0; v <= v1; ++v) {
        const float* row = map + v * kSearch;
        float m = row[0];
        for (int u = 1; u < kSearch; ++u) m = row[u] < m ? row[u] : m;
        rowMin[v] = m;
    }
}

// The row-minimum search the kit call replaces: the row minima of the region,
// then per pick a scan of the row minima and of the chosen row, the box masked
// and its rows' minima taken again.
int rowMinimaPicks(float* map, float* rowMin, int* xs, int* ys, float* values) {
    auto mask = [&](int u, int v) {
        const int v0 = std::max(0, v - 1), v1 = std::min(v + 1, kSearch - 1);
        for (int y = v0; y <= v1; ++y)
            for (int x = std::max(0, u - 1); x <= std::min(u + 1, kSearch - 1); ++x) map[y * kSearch + x] = kFill;
        rowMinima(map, v0, v1, rowMin);
    };
    rowMinima(map, 0, kSearch - 1, rowMin);
    mask(12, 12);
    int n = 0;
    for (; n < kPicks; ++n) {
        int best = -1;
        for (int v = 0; v < kSearch; ++v)
            if (best < 0 || rowMin[v] < rowMin[best]) best = v;
        const float* row = map + best * kSearch;
        int u = 0;
        while (!(row[u] == rowMin[best])) ++u;
        xs[n] = u;
        ys[n] = best;
        values[n] = row[u];
        mask(u, best);
    }
    return n;
}

// Seconds for op(i) over `count` items: the best of five rounds.
template <typename Op>
double bestRound(int count, const Op& op) {
    double best = 1e30;
    for (int r = 0; r < 5; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) op(i);
        benchmark::ClobberMemory();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

// The benchmark's loop over op (the new way), then the old way's best round
// against the new way's, both on the path state.range(0) selects.
template <typename New, typename Old>
void compare(benchmark::State& state, int count, const New& op, const Old& old) {
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) op(i);
        benchmark::ClobberMemory();
    }
    const double now = bestRound(count, op), before = bestRound(count, old);
    state.counters["ns_per_group"] = now / count * 1e9;
    state.counters["speedup"] = before / now;
}

bool usePath(benchmark::State& state) {
    if (kitForceCpuLevel(state.range(0) ? kitCpuAvx2 : kitCpuBaseline) == kitStsNoErr) return true;
    state.SkipWithError("code path not available on this processor");
    return false;
}

void BM_GroupSearch(benchmark::State& state) {
    OneThread one;
    const KitCpuLevel saved = kitCpuLevel();
    if (!usePath(state)) return;
    const std::vector<float> maps = distanceMaps();
    std::vector<float> work(static_cast<std::size_t>(kSearch) * kSearch), rowMin(kitMinPicksBufferLength(kSearch));
    int xs[kPicks], ys[kPicks], count = 0;
    float values[kPicks];
    const int step = kSearch * static_cast<int>(sizeof(float));
    auto fresh = [&](int m) {
        std::copy_n(maps.begin() + static_cast<std::ptrdiff_t>(m) * kSearch * kSearch, kSearch * kSearch, work.begin());
    };
    compare(
        state, kMaps,
        [&](int m) {
        fresh(m);
        kitMinPicks_32f_C1IR(work.data(), step, ImSize{kSearch, kSearch}, 1, 1, 12, 12, kFill, 1e30f, kPicks, xs, ys,
                             values, &count, rowMin.data());
            benchmark::DoNotOptimize(xs);
        },
        [&](int m) {
            fresh(m);
            benchmark::DoNotOptimize(rowMinimaPicks(work.data(), rowMin.data(), xs, ys, values));
        });
    kitForceCpuLevel(saved);
}

void BM_GroupAggregate(benchmark::State& state) {
    OneThread one;
    const KitCpuLevel saved = kitCpuLevel();
    if (!usePath(state)) return;
    constexpr int kImage = 1000, kPatch = 8, kDepth = 8, kSpecRow = 10, kGroups = 1024;
    const ImSize patch{kPatch, kPatch};
    std::vector<float> image(static_cast<std::size_t>(kImage) * kImage), sums(image.size()), weight(kPatch * kPatch);
    std::vector<float> stack(static_cast<std::size_t>(kDepth) * kPatch * kSpecRow);
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    std::uniform_int_distribution<int> offset(0, 24);
    for (float& x : image) x = value(rng);
    for (float& x : weight) x = value(rng);
    std::vector<int> xs(static_cast<std::size_t>(kGroups) * kDepth), ys(xs.size());
    for (int g = 0; g < kGroups; ++g) {
        const int wx = (g % 96) * 8, wy = (g / 96) * 8;  // windows of 32 x 32 in row order, as a search moves
        for (int j = 0; j < kDepth; ++j) {
            xs[static_cast<std::size_t>(g) * kDepth + j] = wx + offset(rng);
            ys[static_cast<std::size_t>(g) * kDepth + j] = wy + offset(rng);
        }
    }
    const int imageStep = kImage * static_cast<int>(sizeof(float)), stackStep = kSpecRow * static_cast<int>(sizeof(float));
    const int sliceStep = stackStep * kPatch, weightStep = kPatch * static_cast<int>(sizeof(float));
    const float norm = 1.0f / (kPatch * kPatch * kDepth);
    auto grouped = [&](int g) {
        const int* gx = xs.data() + static_cast<std::ptrdiff_t>(g) * kDepth;
        const int* gy = ys.data() + static_cast<std::ptrdiff_t>(g) * kDepth;
        kitGatherPatches_32f_C1R(image.data(), imageStep, gx, gy, kDepth, patch, stack.data(), stackStep, sliceStep);
        kitScatterAddProduct_32f_C1IR(stack.data(), stackStep, sliceStep, norm, weight.data(), weightStep, gx, gy,
                                      kDepth, patch, sums.data(), imageStep);
    };
    auto perPatch = [&](int g) {
        const int* gx = xs.data() + static_cast<std::ptrdiff_t>(g) * kDepth;
        const int* gy = ys.data() + static_cast<std::ptrdiff_t>(g) * kDepth;
        for (int j = 0; j < kDepth; ++j)
            for (int y = 0; y < kPatch; ++y)
                for (int x = 0; x < kPatch; ++x)
                    stack[static_cast<std::size_t>((j * kPatch + y) * kSpecRow + x)] =
                        image[static_cast<std::size_t>(gy[j] + y) * kImage + gx[j] + x];
        kitMulC_32f_I(norm, stack.data(), static_cast<int>(stack.size()));
        for (int j = 0; j < kDepth; ++j)
            kitAddProduct_32f_C1I(stack.data() + static_cast<std::ptrdiff_t>(j) * kPatch * kSpecRow, stackStep,
                                  weight.data(), weightStep, sums.data() + gy[j] * kImage + gx[j], imageStep, patch);
    };
    compare(state, kGroups, grouped, perPatch);
    kitForceCpuLevel(saved);
}

BENCHMARK(BM_GroupSearch)->ArgName("avx2")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GroupAggregate)->ArgName("avx2")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
