// The two bilateral grids on a 12-megapixel float plane (4000 x 3000) with the
// lightness tone's settings: the base filter with spatial sampling 16 and range
// steps 0.01 and 0.05, the local histogram equalisation with spatial sampling 50 and
// range step 0.01. Each runs on one thread and on all threads; the counter
// "x_memcpy" is the time of one call divided by the time of one memcpy of the
// plane (48 MB), measured in the same run.
#include <omp.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "bench_plane.h"
#include "bench_util.h"
#include "enhance/bilateral_filter.h"
#include "enhance/bilateral_local_hist_eq.h"
#include "kit/kit_cpu.h"

namespace {

constexpr int kW = kelvo_bench::kPlaneWidth;
constexpr int kH = kelvo_bench::kPlaneHeight;
using kelvo_bench::memcpyPlaneSeconds;

void load(GIMG<float>& img) { kelvo_bench::loadPhotoPlane(img); }

// The code path the library chooses when it is loaded.
void chooseCodePath() { kitStaticInit(); }

// Runs `call` once per iteration on a fresh copy of the plane; only the call is timed.
// One untimed call first: it touches the freshly allocated grids (page faults) once.
template <typename Call>
void timeCalls(benchmark::State& state, GIMG<float>& img, const Call& call) {
    load(img);
    call();
    const double perCall = kelvo_bench::secondsPerCall(state, [&] { load(img); }, call);
    state.counters["threads"] = omp_get_max_threads();
    state.counters["x_memcpy"] = perCall / memcpyPlaneSeconds();
}

// Arguments: threads (0 = all processors), range step x 1000.
void BM_BilateralFilter_s16(benchmark::State& state) {
    chooseCodePath();
    const kelvo_bench::TeamSize team(kelvo_bench::threadsOf(state));
    const float r = static_cast<float>(state.range(1)) / 1000.0f;
    GIMG<float> img(kW, kH);
    CBilateralFilter f;
    if (f.setup(kW, kH, 0.0f, 1.0f, 16, r, 0) != 0) state.SkipWithError("setup refused");
    timeCalls(state, img, [&] { f.filter(&img, &img, 0.0f); });
}
BENCHMARK(BM_BilateralFilter_s16)
    ->Args({1, 10})
    ->Args({0, 10})
    ->Args({1, 50})
    ->Args({0, 50})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

// Lightness tone's equalisation: sampling 50, bins of 0.01, floor 0.05, gain 0.95,
// mid boost 0.2 at 0.4, amount 0.5, clip 0.9.
void BM_BilateralLocalHistEq_s50(benchmark::State& state) {
    chooseCodePath();
    const kelvo_bench::TeamSize team(kelvo_bench::threadsOf(state));
    GIMG<float> img(kW, kH);
    CBilateralLocalHistEq q;
    if (q.setup(kW, kH, 0.0f, 1.0f, 50, 0.01f, 0.05f, 0.95f, 0.2f, 0.4f, 0) != 0) state.SkipWithError("setup refused");
    timeCalls(state, img, [&] { q.equalize(&img, 0.5f, 0.0f, 0.9f); });
}
BENCHMARK(BM_BilateralLocalHistEq_s50)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

}  // namespace
