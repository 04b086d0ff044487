// JPEG-artefact removal export: checks the host's arguments, runs the removal in
// place on the host's buffer and records the call in the trace log.
#include <cstdint>
#include <cstdio>

#include "api/export_guard.h"
#include "filters/dejpeg.h"
#include "image/trace.h"
#include "kelvo/kelvo.h"

namespace {

// What the removal addresses must exist: a buffer whenever there are pixels, sizes
// that are not negative, at least three samples a pixel, and rows at least a row of
// pixels apart whenever there is a second row.
bool hostArgumentsValid(const void* pixels, int pixelStep, int rowStep, int width, int height) {
    if (width < 0 || height < 0 || pixelStep < 3) return false;
    if (pixels == nullptr && width > 0 && height > 0) return false;
    if (height > 1 && static_cast<std::int64_t>(rowStep) < static_cast<std::int64_t>(width) * pixelStep) return false;
    return true;
}

}  // namespace

extern "C" int vkDeJpeg(int sixteenBit, void* pixels, int pixelStep, int rowStep, int width, int height,
                        unsigned char quality, int jpegMode, int shiftStep, int reserved) {
    const int rc = hostArgumentsValid(pixels, pixelStep, rowStep, width, height)
                       ? kelvo::guardedExport([&] {
                             return vq_deJpeg(sixteenBit, pixels, pixelStep, rowStep, width, height, quality, jpegMode,
                                              shiftStep, reserved);
                         })
                       : KELVO_ERR_BAD_JOB;
    if (getTraceMask() != 0) {
        char text[512];
        std::snprintf(text, sizeof text, "%d %lx %d %d %d %d  %d %d %d %d  rc=%d", sixteenBit,
                      static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(pixels)), pixelStep, rowStep, width,
                      height, static_cast<int>(quality), jpegMode, shiftStep, reserved, rc);
        traceStr("F: vkDeJpeg", text);
    }
    return rc;
}
