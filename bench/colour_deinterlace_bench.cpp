// Whole-frame colour deinterlacing of a five-frame window of packed RGB frames of
// 720 x 576 on one thread: field extraction and conversion to Y, Cb, Cr, the
// core over the whole field, and the write-back over the centre frame.
//  - deinterlaceFrame_8u_P3: noise level 4, base weight 0.03, chroma weight 1,
//    2 candidates, temporal bias 0.65, cost-smoothing widths 1 and 1;
//  - deinterlaceFrame2_8u_P3: mode 0, levelB 4, levelA 4, 4 slots.
// The scene is a colour texture panning by (2, 1) frame samples per field
// interval. The centre frame is restored before each run (not timed).
#include <omp.h>

#include <array>
#include <random>
#include <vector>

#include "bench_util.h"
#include "video/deinterlace/colour_deinterlace.h"

namespace {

constexpr int kW = 720;
constexpr int kH = 576;

struct Window {
    std::array<std::vector<unsigned char>, 5> frames;
    std::vector<unsigned char> centre;

    Window() {
        const int pad = 16, tw = kW + 2 * pad + 16, th = kH + 2 * pad + 16;
        std::mt19937 rng(5);
        std::vector<unsigned char> tex(static_cast<std::size_t>(3) * tw * th);
        for (unsigned char& v : tex) v = static_cast<unsigned char>(rng() % 256);
        // Frame k holds the field times 2(k - 2) (even rows) and 2(k - 2) + 1 (odd rows).
        for (int k = 0; k < 5; ++k) {
            std::vector<unsigned char>& f = frames[static_cast<std::size_t>(k)];
            f.resize(static_cast<std::size_t>(3) * kW * kH);
            for (int y = 0; y < kH; ++y) {
                const int t = 2 * (k - 2) + y % 2;
                for (int x = 0; x < kW; ++x)
                    for (int c = 0; c < 3; ++c) {
                        const std::size_t s = static_cast<std::size_t>(3 * ((y - t + pad) * tw + x - 2 * t + pad) + c);
                        // Two-tap horizontal smoothing keeps the texture matchable.
                        f[static_cast<std::size_t>(3 * (y * kW + x) + c)] =
                            static_cast<unsigned char>((tex[s] + tex[s + 3]) / 2);
                    }
            }
        }
        centre = frames[2];
    }
    std::array<unsigned char*, 5> pointers() {
        std::array<unsigned char*, 5> p{};
        for (std::size_t k = 0; k < 5; ++k) p[k] = frames[k].data();
        return p;
    }
};

// The even field kept, the even field first.
constexpr FieldPick kEvenFirst{Field::even, FieldOrder{Field::even}};

void BM_deinterlaceFrame_8u_P3(benchmark::State& state) {
    omp_set_num_threads(1);
    Window w;
    std::array<unsigned char*, 5> p = w.pointers();
    const float sigmas[2] = {1.0f, 1.0f};
    for (auto _ : state) {
        state.PauseTiming();
        w.frames[2] = w.centre;
        p = w.pointers();
        state.ResumeTiming();
        const int r = deinterlaceFrame_8u_P3(p.data(), kW, kH, kEvenFirst,
                                             DeinterlaceSettings{4.0f, 0.03f, 2, 0.65f, 0, 1.0f, sigmas});
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kW * kH);
    omp_set_num_threads(omp_get_num_procs());
}

void BM_deinterlaceFrame2_8u_P3(benchmark::State& state) {
    omp_set_num_threads(1);
    Window w;
    std::array<unsigned char*, 5> p = w.pointers();
    for (auto _ : state) {
        state.PauseTiming();
        w.frames[2] = w.centre;
        p = w.pointers();
        state.ResumeTiming();
        const int r = deinterlaceFrame2_8u_P3(p.data(), kW, kH, kEvenFirst, 0, 4.0f, 4.0f, 4);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kW * kH);
    omp_set_num_threads(omp_get_num_procs());
}

}  // namespace

BENCHMARK(BM_deinterlaceFrame_8u_P3)
    ->Name("deinterlaceFrame_8u_P3/720x576")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_deinterlaceFrame2_8u_P3)
    ->Name("deinterlaceFrame2_8u_P3/720x576")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
