// vkKelvoRgb on fuzzed images: format, sizes, step, scale, tune values, extras,
// cancel point and samples; the image and every block from the host's alloc
// sit between guard pages.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "enhance_tune.h"
#include "fuzz_input.h"
#include "guarded_host.h"
#include "host_image.h"
#include "kelvo/kelvo.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelvo_fuzz::setUpTeam();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const int format = in.PickValueInArray({1, 3, 5, 6, 0, 2, 7, -1});
    const bool processed = format == 1 || format == 3 || format == 5 || format == 6;
    kelvo_fuzz::HostGeometry g = kelvo_fuzz::readGeometry(in, kelvo_fuzz::pixelBytes(format), 72);
    // Another format is answered before anything is allocated or read, at any
    // size (the tiled path included).
    if (!processed && in.ConsumeBool()) {
        g.width = in.ConsumeIntegralInRange<int>(1, 1 << 20);
        g.height = in.ConsumeIntegralInRange<int>(1, 1 << 20);
        g.step = g.width * 3;
        g.bytes = 0;
    }
    // Now and then a strip wide enough for the tiled path (2304 pixels and up).
    if (processed && in.ConsumeIntegralInRange<int>(0, 15) == 0) {
        g.width = in.ConsumeIntegralInRange<int>(2304, 2400);
        g.height = in.ConsumeIntegralInRange<int>(1, 3);
        g.step = g.width * kelvo_fuzz::pixelBytes(format) + in.ConsumeIntegralInRange<int>(0, 9);
        g.bytes = static_cast<std::size_t>(g.step) * static_cast<std::size_t>(g.height - 1) +
                  static_cast<std::size_t>(g.width) * static_cast<std::size_t>(kelvo_fuzz::pixelBytes(format));
    }
    const int scale = in.ConsumeIntegralInRange<int>(0, 3);
    const bool withCallbacks = in.ConsumeBool();
    kelvo_fuzz::HostUser host;
    host.cancelAt = in.ConsumeIntegralInRange<int>(0, 3);
    const bool withProgress = in.ConsumeBool();
    const kelvo_fuzz::EnhanceTune t = kelvo_fuzz::readTune(in);

    kelvo_fuzz::GuardedBlock pixels(g.bytes);
    const std::vector<std::uint8_t> rest = in.ConsumeRemainingBytes<std::uint8_t>();
    pixels.fill(rest.data(), rest.size());
    const int rc = vkKelvoRgb(
        pixels.data(), format, g.step, g.width, g.height, scale, withCallbacks ? kelvo_fuzz::HostUser::alloc : nullptr,
        withCallbacks ? kelvo_fuzz::HostUser::free : nullptr, withProgress ? kelvo_fuzz::HostUser::progress : nullptr,
        &host, t.v[0], t.v[1], t.v[2], t.v[3], t.v[4], t.v[5], t.v[6], t.v[7], t.v[8], t.v[9], t.v[10], t.v[11],
        t.v[12], t.v[13], t.v[14], t.v[15], t.denoiseStrength, t.withNoise ? &t.noise : nullptr, t.detailRestore,
        t.jpegStrength, t.denoiseMode);
    if (host.heap.live() != 0) std::abort();  // a host block not given back
    if (!(rc == KELVO_OK || rc == KELVO_CANCELLED || rc == KELVO_ERR_NO_MEMORY || rc == KELVO_ERR_FORMAT ||
          rc == KELVO_ERR_BAD_JOB || rc <= -100))
        std::abort();
    if (!processed && rc == KELVO_OK) std::abort();
    return 0;
}
