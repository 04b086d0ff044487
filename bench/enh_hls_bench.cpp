// The enhancement object on one main-pass block of 1280 x 1280 RGB pixels with
// typical host settings, on one thread and on all threads.
//
// Host arguments and the settings they give (scale 1): local contrast 0.5 (amount
// 1 - exp(-0.5^2 / 0.05), clip 0.2 (0.5 + 4 x 0.5^4)), local contrast size 50,
// detail mode 1, detail size 16, detail range sampling 0.1 (two base-filter
// passes; the tuning leaves it to the host), sharpen 1.5 (radius 0.95),
// saturation gain 1.2, saturation contrast 0.3 with size 50, the fixed saturation
// settings of the exported calls, everything else at the constructor values
// (tone amount 1, mid boost 1, headroom 0.95, floor 0.05).
//
// Counters: "threads", and "x_memcpy" = time of one call / time of one memcpy of
// the block (1280 x 1280 x 3 floats, 19.7 MB), measured in the same run.
#include <omp.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "bench_util.h"
#include "enhance/enh_hls.h"
#include "kit/kit_cpu.h"

namespace {

constexpr int kSide = 1280;

// A photograph-like RGB block: smooth gradients, a few hard edges, mild noise.
const std::vector<float>& source() {
    static const std::vector<float> block = [] {
        std::vector<float> p(static_cast<std::size_t>(kSide) * kSide * 3);
        std::mt19937 rng(5);
        std::normal_distribution<float> noise(0.0f, 0.02f);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const float fx = static_cast<float>(x) / kSide, fy = static_cast<float>(y) / kSide;
                float rgb[3] = {0.2f + 0.6f * fx, 0.3f + 0.4f * fy, 0.7f - 0.5f * fx * fy};
                const float dx = static_cast<float>(x - 800), dy = static_cast<float>(y - 500);
                if (dx * dx + dy * dy < 250.0f * 250.0f) {
                    rgb[0] = 0.9f;
                    rgb[1] = 0.6f;
                    rgb[2] = 0.2f;
                }
                if ((x / 90) % 4 == 1 && y > 850) rgb[0] = rgb[1] = rgb[2] = 0.08f;
                for (int k = 0; k < 3; ++k) {
                    const float v = rgb[k] + noise(rng);
                    p[(static_cast<std::size_t>(y) * kSide + x) * 3 + k] = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
                }
            }
        return p;
    }();
    return block;
}

void load(IMG3<float>& img) {
    const std::vector<float>& src = source();
    for (int y = 0; y < kSide; ++y)
        std::memcpy(img.pixel(0, y), src.data() + static_cast<std::size_t>(y) * kSide * 3, sizeof(float) * 3 * kSide);
}

void typicalSettings(CEnhHls& e) {
    const float a = 0.5f;
    e.lightnessTone.localContrastAmount = 1.0f - std::exp(-a * a / 0.05f);
    e.lightnessTone.localContrastClip = 0.2f * (a + 4.0f * a * a * a * a);
    e.lightnessTone.localContrastSampling = 50;
    e.detailMode = 1;
    e.lightnessTone.detailSpatialSampling = 16;
    e.lightnessTone.detailRangeSampling = 0.1f;
    e.sharpenGain = 1.5f;
    e.sharpenRadius = 1.5f * 0.5f + 0.2f;
    e.saturationTone.localContrastAmount = 0.3f;
    e.saturationTone.localContrastSampling = 50;
    e.saturationTone.saturationGain = 1.2f;
    e.saturationTone.curveMode = 0;
    e.saturationTone.saturationOffset = 0.0f;
    e.saturationTone.highKnee = 0.1f;
    e.saturationTone.lowKnee = 0.1f;
    e.saturationTone.detailRangeSampling = 0.0f;
    e.saturationTone.detailSpatialSampling = 10;
    e.saturationTone.detailGain = 0.0f;
}

// Argument: threads (0 = all processors). A new object per block, as the exported calls do.
void BM_EnhHlsProcess_1280(benchmark::State& state) {
    kitStaticInit();
    const kelvo_bench::TeamSize team(kelvo_bench::threadsOf(state));
    IMG3<float> img(kSide, kSide);
    const double perCall = kelvo_bench::secondsPerCall(state, [&] { load(img); }, [&] {
        CEnhHls e;
        typicalSettings(e);
        e.process(&img);
    });
    static const double copy = kelvo_bench::memcpySeconds(sizeof(float) * 3 * static_cast<std::size_t>(kSide) * kSide);
    state.counters["threads"] = omp_get_max_threads();
    state.counters["x_memcpy"] = perCall / copy;
}
BENCHMARK(BM_EnhHlsProcess_1280)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
