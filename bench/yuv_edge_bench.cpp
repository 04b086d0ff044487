// Edge enhancement (vkYUVEdgeRGB) of a 12-megapixel (4000 x 3000) 8-bit RGB
// image with the settings of a typical sharpening: detail x 1.5, edge gain 3,
// sigmas 1.25, chroma blur 1.0, guided chroma with radii 1.5. Argument: the
// thread count (0: the whole team).

#include <cstdint>
#include <vector>

#include "bench_host.h"
#include "bench_util.h"
#include "kelvo/kelvo.h"

namespace {

void BM_YuvEdgeRgb_12MP_8u(benchmark::State& state) {
    // The end-to-end benchmarks' photograph-like image.
    const int width = kelvo_bench::kPhotoWidth, height = kelvo_bench::kPhotoHeight, step = width * 3;
    const std::vector<unsigned char>& source = kelvo_bench::photo();
    const int threads = kelvo_bench::threadsOf(state);
    const kelvo_bench::TeamSize team(threads);
    std::vector<unsigned char> image;
    const double perCall = kelvo_bench::secondsPerCall(state, [&] { image = source; }, [&] {
        if (vkYUVEdgeRGB(0, image.data(), step, width, height, 1.5, 0.0001, 1.25, 1.25, 3.0, 1.0, 1.0, 0, 0, 1.5, 1.5,
                         0.01, 0) != 1)
            state.SkipWithError("vkYUVEdgeRGB failed");
    });
    state.counters["threads"] = threads;
    state.counters["call_ms"] = perCall * 1e3;
    state.counters["MP_per_s"] = static_cast<double>(width) * height / 1e6 / perCall;
}

}  // namespace

BENCHMARK(BM_YuvEdgeRgb_12MP_8u)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
