// Field deinterlacing of one tile, one thread, on the code path chosen at load,
// with the pipeline's default settings (noise level 4, x 128 for 16 bits; base
// weight 0.03; 2 candidates; temporal bias 0.65):
//  - the core alone on the nine fields of a 128 x 128 frame tile (fields of
//    204 x 140 samples: a window of 140 x 76, 91 candidates);
//  - the tile wrapper on the same tile of a five-frame 720 x 576 window (field
//    extraction, core, interleaving).
// The scene is a texture panning by (2, 1) frame samples per field interval.
#include <omp.h>

#include <array>
#include <random>
#include <vector>

#include "bench_util.h"
#include "video/deinterlace/deinterlace_core.h"
#include "video/deinterlace/deinterlace_tiles.h"

namespace {

constexpr int kTile = 128;
constexpr int kFrameW = 720;
constexpr int kFrameH = 576;

// Picture at field time t (frame rows), a box-smoothed noise texture panning by
// (2, 1) per field interval.
struct Texture {
    int w, h;
    std::vector<int> v;
    Texture(int width, int height) : w(width), h(height), v(static_cast<std::size_t>(width) * height) {
        std::mt19937 rng(3);
        std::uniform_int_distribution<int> u(0, 255);
        std::vector<int> n(v.size());
        for (int& s : n) s = u(rng);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int x1 = x + 1 < w ? x + 1 : x, y1 = y + 1 < h ? y + 1 : y;
                v[static_cast<std::size_t>(y) * w + x] =
                    (n[static_cast<std::size_t>(y) * w + x] + n[static_cast<std::size_t>(y) * w + x1] +
                     n[static_cast<std::size_t>(y1) * w + x] + n[static_cast<std::size_t>(y1) * w + x1]) /
                    4;
            }
    }
    int at(int t, int x, int y) const {
        const int pad = 16;
        return v[static_cast<std::size_t>(y - t + pad) * w + (x - 2 * t + pad)];
    }
};

// The nine fields of a tile (current field even): field time 0, -1..-4, 1..4.
template <typename T>
std::array<Plane<T>, 9> tileFields(int scale) {
    const int fw = kTile + 76, fh = kTile / 2 + 76;
    const Texture tex(fw + 32, 2 * fh + 32);
    const int times[9] = {0, -1, -2, -3, -4, 1, 2, 3, 4};
    std::array<Plane<T>, 9> f;
    for (int i = 0; i < 9; ++i) {
        f[static_cast<std::size_t>(i)].reallocate(fw, fh);
        const int t = times[i], offset = t % 2 == 0 ? 0 : 1;
        for (int r = 0; r < fh; ++r)
            for (int x = 0; x < fw; ++x)
                f[static_cast<std::size_t>(i)].row(r)[x] = static_cast<T>(scale * tex.at(t, x, 2 * r + offset));
    }
    return f;
}

template <typename T>
void BM_deinterlaceCore(benchmark::State& state, int scale) {
    omp_set_num_threads(1);
    const std::array<Plane<T>, 9> f = tileFields<T>(scale);
    Plane<T> A, B;
    const DeinterlaceSettings settings{4.0f * static_cast<float>(scale), 0.03f, 2, 0.65f};
    for (auto _ : state) {
        const int r = deinterlaceCore(FieldWindow<Plane<T>>::of(f), A, B, settings);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kTile * kTile);
    omp_set_num_threads(omp_get_num_procs());
}

void BM_deinterlaceCore_8u(benchmark::State& state) { BM_deinterlaceCore<unsigned char>(state, 1); }
void BM_deinterlaceCore_16s(benchmark::State& state) { BM_deinterlaceCore<short>(state, 128); }

template <typename T>
void BM_deinterlaceTile(benchmark::State& state, int scale) {
    omp_set_num_threads(1);
    const Texture tex(kFrameW + 32, kFrameH + 32);
    std::array<Plane<T>, 5> frames;
    std::array<const Plane<T>*, 5> ptrs{};
    for (int k = 0; k < 5; ++k) {
        Plane<T>& p = frames[static_cast<std::size_t>(k)];
        p.reallocate(kFrameW, kFrameH);
        // Frame k holds the field times 2(k - 2) (even rows) and 2(k - 2) + 1 (odd rows).
        for (int y = 0; y < kFrameH; ++y)
            for (int x = 0; x < kFrameW; ++x) p.row(y)[x] = static_cast<T>(scale * tex.at(2 * (k - 2) + y % 2, x, y));
        ptrs[static_cast<std::size_t>(k)] = &p;
    }
    Plane<T> out(kFrameW, kFrameH);
    const DeinterlaceSettings settings{4.0f * static_cast<float>(scale), 0.03f, 2, 0.65f};
    const FieldPick evenFirst{Field::even, FieldOrder{Field::even}};
    for (auto _ : state) {
        const int r = deinterlaceTile(ptrs.data(), out, ImRect{256, 256, kTile, kTile}, evenFirst, settings);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kTile * kTile);
    omp_set_num_threads(omp_get_num_procs());
}

void BM_deinterlaceTile_8u(benchmark::State& state) { BM_deinterlaceTile<unsigned char>(state, 1); }
void BM_deinterlaceTile_16s(benchmark::State& state) { BM_deinterlaceTile<short>(state, 128); }

}  // namespace

BENCHMARK(BM_deinterlaceCore_8u)->Name("deinterlaceCore_8u/tile128")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_deinterlaceCore_16s)->Name("deinterlaceCore_16s/tile128")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_deinterlaceTile_8u)
    ->Name("deinterlaceTile_8u/tile128_720x576")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_deinterlaceTile_16s)
    ->Name("deinterlaceTile_16s/tile128_720x576")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
