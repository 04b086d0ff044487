// vkDeJpeg on fuzzed images: sample size, pixel and row steps, sizes, quality,
// mode and shift step, samples from the input.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_input.h"
#include "guarded_host.h"
#include "kelvo/kelvo.h"

// Sets up the shared thread team once, before any input runs.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelvo_fuzz::setUpTeam();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    // Any nonzero value means 16-bit samples, so 7 checks a value other than 1.
    const int sixteenBit = in.PickValueInArray({0, 1, 7});
    const int pixelStep = in.ConsumeIntegralInRange<int>(2, 6);
    const int width = in.ConsumeIntegralInRange<int>(-1, 48);
    const int height = in.ConsumeIntegralInRange<int>(-1, 48);
    const int row = (width > 0 ? width : 0) * pixelStep;
    // One case in eight tries a row step from -4 up, possibly shorter than a row; the rest are at
    // least a full row.
    const int rowStep = in.ConsumeIntegralInRange<int>(0, 7) == 0 ? in.ConsumeIntegralInRange<int>(-4, row + 8)
                                                                  : row + in.ConsumeIntegralInRange<int>(0, 5);
    const auto quality = in.ConsumeIntegral<unsigned char>();
    const int jpegMode = in.ConsumeIntegral<int>();
    const int shiftStep = in.ConsumeIntegralInRange<int>(-2, 9);
    // The call is expected to accept exactly this: three samples per pixel, no negative size, and
    // rows that do not overlap unless there is only one.
    const bool valid = pixelStep >= 3 && width >= 0 && height >= 0 && (height <= 1 || rowStep >= row);
    // Samples the call may address: samples 0..2 of every pixel of every row.
    std::size_t samples = 0;
    // E.g. width 2, height 2, rowStep 10, pixelStep 3: 10 + 3 + 3 = 16 samples.
    if (valid && width > 0 && height > 0)
        samples = static_cast<std::size_t>(height - 1) * static_cast<std::size_t>(rowStep) +
                  static_cast<std::size_t>(width - 1) * static_cast<std::size_t>(pixelStep) + 3;
    const std::size_t sampleBytes = sixteenBit != 0 ? 2 : 1;
    kelvo_fuzz::GuardedBlock pixels(samples * sampleBytes);
    const std::vector<std::uint8_t> rest = in.ConsumeRemainingBytes<std::uint8_t>();
    pixels.fill(rest.data(), rest.size());
    const int rc =
        vkDeJpeg(sixteenBit, pixels.data(), pixelStep, rowStep, width, height, quality, jpegMode, shiftStep, 0);
    // A valid call must report a result from 1 to 64 and an invalid one KELVO_ERR_BAD_JOB;
    // anything else aborts so the fuzzer keeps the input.
    if (valid ? rc < 1 || rc > 64 : rc != KELVO_ERR_BAD_JOB) std::abort();
    return 0;
}
