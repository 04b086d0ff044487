// vkKelvoRgb3 end to end on a 12-megapixel 8-bit RGB image (4000 x 3000) with the
// default settings of the example program kelvo-enhance
// (examples/kelvo_enhance_defaults.h, noise measured with vkDenoiseEstNoise),
// on one thread and on all threads. The benchmark is the host: it owns the
// source and destination images and hands the library malloc-backed alloc and
// free callbacks (counters: bench_host.h).
//
// BM_KelvoRgb3_12MP_Busy: the same with two busy loops of the benchmark's own
// running on other threads all the while (a machine shared with other work).
// With the runtime's default waiting the library shrinks its team to the
// processors the busy loops leave free (counter team_after: the team size after
// the last call). Run with OMP_WAIT_POLICY=passive in the environment for the
// passive-waiting figures.
#include <vector>

#include "../examples/kelvo_enhance_defaults.h"
#include "bench_host.h"

namespace {

using namespace kelvo_bench;

// One call with the example's defaults.
int callDefaults(HostMemory& memory, const std::vector<unsigned char>& src, std::vector<unsigned char>& dst,
                 const NoiseInfo& noise) {
    KelvoJob job{};
    job.format = KELVO_FORMAT_RGB8;
    job.src = src.data();
    job.srcStep = kPhotoWidth * 3;
    job.dst = dst.data();
    job.dstStep = kPhotoWidth * 3;
    job.width = kPhotoWidth;
    job.height = kPhotoHeight;
    job.scale = KE_SCALE;
    job.alloc = benchAlloc;
    job.free = benchFree;
    job.user = &memory;
    return vkKelvoRgb3(&job, KE_DETAIL_MODE, KE_LOCAL_CONTRAST, KE_LOCAL_CONTRAST_SIZE, KE_MID_BOOST, KE_TONE,
                       KE_HEADROOM, KE_FLOOR, KE_DETAIL_RANGE, KE_DETAIL_SIZE, KE_DETAIL_EXPONENT, KE_DETAIL_GAIN,
                       KE_SHARPEN, KE_SATURATION_CONTRAST, KE_SATURATION_CONTRAST_SIZE, KE_SATURATION,
                       KE_SATURATION_EXPONENT, KE_HUE_SHIFT, KE_DENOISE, &noise, KE_DETAIL_RESTORE,
                       KE_JPEG_ARTEFACTS, KE_NONLOCAL);
}

// Times calls with the example's defaults on the photo.
void timeDefaults(benchmark::State& state) {
    NoiseInfo noise{};
    if (!photoNoise(&noise)) {
        state.SkipWithError("noise measurement failed");
        return;
    }
    const std::vector<unsigned char>& src = photo();
    std::vector<unsigned char> dst(src.size());
    timeHostCalls(
        state, [] {}, [&](HostMemory& memory) { return callDefaults(memory, src, dst, noise); });
}

void BM_KelvoRgb3_12MP(benchmark::State& state) { timeDefaults(state); }
BENCHMARK(BM_KelvoRgb3_12MP)->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

void BM_KelvoRgb3_12MP_Busy(benchmark::State& state) {
    photo();  // the image is made before the spinning threads start
    const BusyLoops busy(2);
    timeDefaults(state);
}
BENCHMARK(BM_KelvoRgb3_12MP_Busy)->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);


}  // namespace
