// The block search of the non-local filter alone: the distance maps of every
// reference of a 1024 x 1024 block handed to a consumer that does nothing with
// them. Arguments: threads (0 = all processors), guides (1: one full-size guide,
// as the detail and pilot passes search; 2: two half-size guides, 512 x 512, as
// the half-size pass searches) and the geometry row (0: patch 8, step 3,
// window 32; 1: patch 8, step 3, window 48; 2: patch 12, step 6, window 48;
// 3: patch 8, step 4, window 32, the denoiser's choice at moderate noise).
#include <omp.h>

#include <memory>
#include <random>
#include <vector>

#include "bench_util.h"
#include "enhance/nl_base.h"
#include "kit/kit_cpu.h"

namespace {

struct Geometry {
    int patch, step, window;
};
constexpr Geometry kSearchRows[] = {{8, 3, 32}, {8, 3, 48}, {12, 6, 48}, {8, 4, 32}};

// A search whose consumer only reads one cell of each map (the maps must exist).
class NullSearch final : public CNLBase {
public:
    using CNLBase::CNLBase;
    float sink = 0.0f;
    NLWork* newWork() override { return new NLWork; }
    int TFdoABlock(NLWork*, int, int, int, int, float, GIMG<float>* d) override {
        sink += *d->pixel(1, 1);
        return 0;
    }
    void freeWork(NLWork* w) override { delete w; }
};

void BM_NLBlockSearch(benchmark::State& state) {
    kitStaticInit();
    const int saved = omp_get_max_threads();
    omp_set_num_threads(state.range(0) == 0 ? omp_get_num_procs() : static_cast<int>(state.range(0)));
    const int count = static_cast<int>(state.range(1));
    const Geometry g = kSearchRows[state.range(2)];
    const int n = count == 1 ? 1024 : 512;
    std::mt19937 rng(7u);
    std::normal_distribution<float> noise(0.0f, 0.03f);
    std::vector<std::unique_ptr<GIMG<float>>> planes;
    std::vector<GIMG<float>*> guides;
    for (int p = 0; p < count; ++p) {
        planes.push_back(std::make_unique<GIMG<float>>(n, n));
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                *planes.back()->pixel(x, y) = 0.3f + 0.4f * static_cast<float>((x / 37 + y / 23) % 3) / 3.0f + noise(rng);
        guides.push_back(planes.back().get());
    }
    NullSearch s(g.patch, g.window);
    s.stepX = s.stepY = g.step;
    for (auto _ : state) {
        s.proc(guides.data(), count);
        benchmark::DoNotOptimize(s.sink);
    }
    state.counters["threads"] = CNLBase::bandThreads();
    omp_set_num_threads(saved);
}
BENCHMARK(BM_NLBlockSearch)
    ->Args({1, 1, 0})
    ->Args({1, 2, 0})
    ->Args({1, 1, 1})
    ->Args({1, 2, 1})
    ->Args({1, 2, 2})
    ->Args({1, 1, 3})
    ->Args({1, 2, 3})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
