// vkKelvoRgb end to end on a 12-megapixel 8-bit RGB image (4000 x 3000, the
// tiled path: 3 x 4 tiles) with the default settings of the example program
// kelvo-enhance (examples/kelvo_enhance_defaults.h, noise measured with
// vkDenoiseEstNoise), on one thread and on all threads. The benchmark is the
// host: it owns the image, restores it before every call (untimed), and hands
// the library malloc-backed alloc and free callbacks (counters: bench_host.h;
// alloc_peak_MB is the four accumulation planes).
#include <cstring>
#include <vector>

#include "../examples/kelvo_enhance_defaults.h"
#include "bench_host.h"

namespace {

using namespace kelvo_bench;

void BM_KelvoRgb_12MP(benchmark::State& state) {
    NoiseInfo noise{};
    if (!photoNoise(&noise)) {
        state.SkipWithError("noise measurement failed");
        return;
    }
    const std::vector<unsigned char>& source = photo();
    std::vector<unsigned char> image = source;
    timeHostCalls(
        state, [&] { std::memcpy(image.data(), source.data(), source.size()); },
        [&](HostMemory& memory) {
            return vkKelvoRgb(image.data(), KELVO_FORMAT_RGB8, kPhotoWidth * 3, kPhotoWidth, kPhotoHeight, KE_SCALE,
                              benchAlloc, benchFree, nullptr, &memory, KE_LOCAL_CONTRAST, KE_LOCAL_CONTRAST_SIZE,
                              KE_MID_BOOST, KE_TONE, KE_HEADROOM, KE_FLOOR, KE_DETAIL_RANGE, KE_DETAIL_SIZE,
                              KE_DETAIL_EXPONENT, KE_DETAIL_GAIN, KE_SHARPEN, KE_SATURATION_CONTRAST,
                              KE_SATURATION_CONTRAST_SIZE, KE_SATURATION, KE_SATURATION_EXPONENT, KE_HUE_SHIFT,
                              KE_DENOISE, &noise, KE_DETAIL_RESTORE, KE_JPEG_ARTEFACTS, KE_NONLOCAL);
        });
}
BENCHMARK(BM_KelvoRgb_12MP)->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

}  // namespace
