// A byte image laid out so that the last sample an operation may touch is the
// last byte of guarded memory.
#pragma once

#include <cstddef>

#include "support/guard_page.h"

namespace kelvo_test {

// An image of `width` x `height` pixels of `pixelSamples` samples of
// `sampleBytes` bytes, rows `step` bytes apart, of which an operation touches
// the first `touched` samples of each pixel, starting `lead` samples into the
// first pixel. The memory begins at the first pixel and ends with the last
// touched byte, right before a guard page.
struct GuardedImage {
    GuardedImage(int sampleBytes, int pixelSamples, int touched, int lead, int width, int height, int step)
        : sampleBytes(sampleBytes),
          pixelSamples(pixelSamples),
          lead(lead),
          width(width),
          height(height),
          step(step),
          mem(static_cast<std::size_t>(lead) * sampleBytes + static_cast<std::size_t>(height - 1) * step +
              (static_cast<std::size_t>(width - 1) * pixelSamples + touched) * sampleBytes) {}

    // The pointer handed to the operation.
    unsigned char* origin() { return mem.data() + static_cast<std::size_t>(lead) * sampleBytes; }
    // Byte offset in mem of sample c (counted from the origin) of pixel (x, y).
    std::size_t offset(int x, int y, int c) const {
        return static_cast<std::size_t>(lead) * sampleBytes + static_cast<std::size_t>(y) * step +
               (static_cast<std::size_t>(x) * pixelSamples + c) * sampleBytes;
    }

    int sampleBytes;
    int pixelSamples;
    int lead;
    int width;
    int height;
    int step;
    GuardedBytes mem;
};

}  // namespace kelvo_test
