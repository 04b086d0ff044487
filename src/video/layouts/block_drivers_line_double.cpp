// The line-doubling block driver (lineDoubleBlock_8u): a strided byte block
// through lineDouble. No export reaches it.
#include <cstddef>

#include "image/plane_routines.h"
#include "video/layouts/block_drivers.h"
#include "video/superres/line_double.h"

int lineDoubleBlock_8u(const unsigned char* src, int sampleStep, int srcRowStep, int w, int h, unsigned char* dst,
                       int dstRowStep, int horizontalFactor, int verticalFactor) {
    const auto factorOk = [](int f) { return f == 1 || f == 2; };
    if (!factorOk(horizontalFactor) || !factorOk(verticalFactor) || verticalFactor != 2) return 0;
    if (w <= 0 || h <= 0) return 1;
    constexpr int kMargin = 3;
    Plane<unsigned char> work(w + 2 * kMargin, h + 2 * kMargin);
    for (int i = 0; i < h; ++i) {
        const unsigned char* s = src + static_cast<std::ptrdiff_t>(i) * srcRowStep;
        unsigned char* d = work.row(kMargin + i) + kMargin;
        for (int j = 0; j < w; ++j) d[j] = s[static_cast<std::ptrdiff_t>(j) * sampleStep];
    }
    // The doubling reads the row below the block and the column right of it.
    replicateBorder(work, kMargin, kMargin, kMargin, kMargin);
    const int ow = w * horizontalFactor, oh = 2 * h;
    Plane<unsigned char> out(ow, oh);
    lineDouble(work, w, h, kMargin, kMargin, out.data, out.step, horizontalFactor);
    for (int i = 0; i < oh; ++i) {
        const unsigned char* s = out.row(i);
        unsigned char* d = dst + static_cast<std::ptrdiff_t>(i) * dstRowStep;
        for (int j = 0; j < ow; ++j) d[static_cast<std::ptrdiff_t>(j) * sampleStep] = s[j];
    }
    return 1;
}
