// Image pyramid and Gaussian deconvolution on a 12-megapixel float plane
// (4000 x 3000), each on one thread and on all threads:
//  - BM_PyramidSplitAndRebuild: what the denoise object does with the luma: a
//    one-level Gaussian pyramid, the full-size detail as a Laplacian level
//    (leaving the expansion of level 1 in level 0), and the plane rebuilt as
//    level 0 + detail;
//  - BM_GaussDeconv_s070: one deconvolution with sigma 0.7 (5 x 5 kernel,
//    10 iterations).
// The counter "x_memcpy" is the time of one call divided by the time of one
// memcpy of the plane (48 MB), measured in the same run.
#include <omp.h>

#include <cstring>
#include <random>
#include <vector>

#include "bench_plane.h"
#include "bench_util.h"
#include "enhance/gaussian_deconv.h"
#include "enhance/image_pyramid.h"
#include "kit/kit.h"

namespace {

constexpr int kW = kelvo_bench::kPlaneWidth;
constexpr int kH = kelvo_bench::kPlaneHeight;
using kelvo_bench::memcpyPlaneSeconds;

void load(GIMG<float>& img) { kelvo_bench::loadPhotoPlane(img); }

// Runs `call` once per iteration; only the call is timed. One untimed call first
// touches freshly allocated memory once.
template <typename Call>
void timeCalls(benchmark::State& state, const Call& call) {
    const kelvo_bench::TeamSize team(kelvo_bench::threadsOf(state));
    call();
    const double perCall = kelvo_bench::secondsPerCall(state, nullptr, call);
    state.counters["threads"] = omp_get_max_threads();
    state.counters["x_memcpy"] = perCall / memcpyPlaneSeconds();
}

void BM_PyramidSplitAndRebuild(benchmark::State& state) {
    GIMG<float> y(kW, kH), detail(kW, kH), rebuilt(kW, kH);
    load(y);
    CImagePyramid p;
    timeCalls(state, [&] {
        p.build(&y, 1, 0);  // reuses its images after the first call, as per block in the denoise object
        p.laplacianLevel(0, &detail);
        kitAdd_32f_C1(p.level[0]->data, p.level[0]->step, detail.data, detail.step, rebuilt.data, rebuilt.step,
                      ImSize{kW, kH});
    });
}
BENCHMARK(BM_PyramidSplitAndRebuild)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_GaussDeconv_s070(benchmark::State& state) {
    GIMG<float> y(kW, kH), out(kW, kH);
    load(y);
    CGaussDeconv d;
    timeCalls(state, [&] { d.deconvolve(&y, &out, 0.7f); });
}
BENCHMARK(BM_GaussDeconv_s070)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
