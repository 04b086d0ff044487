// Edge enhancement export: checks the host's arguments, runs the luma/chroma edge
// path in place on the host's RGB buffer and records the call in the trace log.
#include <cstdint>
#include <cstdio>

#include "api/export_guard.h"
#include "filters/yuv_edge_frontends.h"
#include "image/trace.h"
#include "kelvo/kelvo.h"

namespace {

// What the path addresses must exist: a buffer whenever there are pixels, sizes
// that are not negative, and rows at least a row of three samples apart whenever
// there is a second row.
bool hostArgumentsValid(const void* pixels, int rowStep, int width, int height) {
    if (width < 0 || height < 0) return false;
    if (pixels == nullptr && width > 0 && height > 0) return false;
    if (height > 1 && static_cast<std::int64_t>(rowStep) < 3 * static_cast<std::int64_t>(width)) return false;
    return true;
}

}  // namespace

extern "C" int vkYUVEdgeRGB(int sixteenBit, void* pixels, int rowStep, int width, int height, double detailGain,
                            double softness, double sigmaX, double sigmaY, double edgeGain, double chromaSigmaX,
                            double chromaSigmaY, int chromaShiftX, int chromaShiftY, double guideRadiusX,
                            double guideRadiusY, double guideThreshold, int reserved) {
    const int rc = hostArgumentsValid(pixels, rowStep, width, height)
                       ? kelvo::guardedExport([&] {
                             return yuvEdgeRGB(sixteenBit, pixels, rowStep, width, height, detailGain, softness,
                                               sigmaX, sigmaY, edgeGain, chromaSigmaX, chromaSigmaY, chromaShiftX,
                                               chromaShiftY, guideRadiusX, guideRadiusY, guideThreshold, reserved);
                         })
                       : KELVO_ERR_BAD_JOB;
    if (getTraceMask() != 0) {
        // snprintf keeps the text within the buffer however long the doubles print.
        char text[512];
        std::snprintf(text, sizeof text, "%d %lx %d %d %d  %lf %lf %lf %lf %lf %lf %lf  %d %d  %lf %lf %lf %d  rc=%d",
                      sixteenBit, static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(pixels)), rowStep,
                      width, height, detailGain, softness, sigmaX, sigmaY, edgeGain, chromaSigmaX, chromaSigmaY,
                      chromaShiftX, chromaShiftY, guideRadiusX, guideRadiusY, guideThreshold, reserved, rc);
        traceStr("F: vkYUVEdgeRGB", text);
    }
    return rc;
}
