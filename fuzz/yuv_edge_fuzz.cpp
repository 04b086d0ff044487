// vkYUVEdgeRGB on fuzzed images and settings (NaN, infinities and extremes
// included).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_input.h"
#include "guarded_host.h"
#include "kelvo/kelvo.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelvo_fuzz::setUpTeam();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    // The value -5 counts as 16-bit for the buffer size, since any non-zero flag doubles the
    // bytes.
    const int sixteenBit = in.PickValueInArray({0, 1, -5});
    const int width = in.ConsumeIntegralInRange<int>(-1, 48);
    const int height = in.ConsumeIntegralInRange<int>(-1, 48);
    // A row is three samples a pixel, and a negative width counts as no row.
    const int row = 3 * (width > 0 ? width : 0);
    // One call in eight draws a step from -4 to a row plus 8; otherwise the step is a row plus 0
    // to 5 samples of padding.
    const int rowStep = in.ConsumeIntegralInRange<int>(0, 7) == 0 ? in.ConsumeIntegralInRange<int>(-4, row + 8)
                                                                  : row + in.ConsumeIntegralInRange<int>(0, 5);
    double settings[10];
    const float limits[10][2] = {{-4, 8}, {-1, 1}, {0, 6}, {0, 6}, {-4, 8}, {0, 6}, {0, 6}, {0, 6}, {0, 6}, {-1, 1}};
    // Settings go through the float drawing, so raw NaN, infinities and extremes reach the double
    // arguments as floats.
    for (int i = 0; i < 10; ++i) settings[i] = kelvo_fuzz::tuneValue(in, limits[i][0], limits[i][1]);
    const int shiftX = in.ConsumeIntegralInRange<int>(-6, 6);
    const int shiftY = in.ConsumeIntegralInRange<int>(-6, 6);
    // A width or height of 0 is a valid empty image, and a short step is refused only when there
    // is a second row to reach.
    const bool valid = width >= 0 && height >= 0 && (height <= 1 || rowStep >= row);
    std::size_t samples = 0;
    // For width 4, height 3 and step 14, a row is 12 samples, so 2 x 14 + 12 = 40 samples, or 80
    // bytes when 16-bit.
    if (valid && width > 0 && height > 0)
        samples =
            static_cast<std::size_t>(height - 1) * static_cast<std::size_t>(rowStep) + static_cast<std::size_t>(row);
    kelvo_fuzz::GuardedBlock pixels(samples * (sixteenBit != 0 ? 2 : 1));
    const std::vector<std::uint8_t> rest = in.ConsumeRemainingBytes<std::uint8_t>();
    pixels.fill(rest.data(), rest.size());
    const int rc = vkYUVEdgeRGB(sixteenBit, pixels.data(), rowStep, width, height, settings[0], settings[1],
                                settings[2], settings[3], settings[4], settings[5], settings[6], shiftX, shiftY,
                                settings[7], settings[8], settings[9], 0);
    // Done, refused, or an internal failure reported as a code (never a crash).
    if (valid ? !(rc == KELVO_OK || rc <= -100) : rc != KELVO_ERR_BAD_JOB) std::abort();
    return 0;
}
