// vkDenoiseEstNoise on fuzzed images: any format code, size, step and samples.
#include <cstdlib>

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
    // Besides the four processed formats, codes with no layout of their own here, 1 << 20
    // included, are sized as three bytes a pixel.
    const int format = in.PickValueInArray({1, 3, 5, 6, 0, 2, 4, 7, 8, -1, 1 << 20});
    const bool processed = format == 1 || format == 3 || format == 5 || format == 6;
    kelvo_fuzz::HostGeometry g = kelvo_fuzz::readGeometry(in, kelvo_fuzz::pixelBytes(format), 96);
    // Another format is refused before anything is read, however large the image.
    if (!processed && in.ConsumeBool()) {
        g.width = in.ConsumeIntegralInRange<int>(1, 1 << 20);
        g.height = in.ConsumeIntegralInRange<int>(1, 1 << 20);
        g.step = g.width * 3;
        g.bytes = 0;
    }
    // An empty geometry gives a 0-byte block whose first byte already lies on the guard page.
    kelvo_fuzz::GuardedBlock pixels(g.bytes);
    const std::vector<std::uint8_t> rest = in.ConsumeRemainingBytes<std::uint8_t>();
    pixels.fill(rest.data(), rest.size());
    NoiseInfo info{};
    const int rc = vkDenoiseEstNoise(pixels.data(), format, g.step, g.width, g.height, &info);
    // Only done, bad arguments and format not handled pass; a cancel or internal-failure code
    // aborts, since this call takes no callbacks.
    if (rc != KELVO_OK && rc != KELVO_ERR_BAD_JOB && rc != KELVO_ERR_FORMAT) std::abort();
    // An unprocessed format, whether empty or huge, must not report done.
    if (!processed && rc == KELVO_OK) std::abort();
    return 0;
}
