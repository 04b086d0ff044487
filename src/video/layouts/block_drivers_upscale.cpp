// The packed-RGB drivers of single-image 2x upscaling (upscale2XBlock_8u_C3,
// upscale2XBlock_16s_C3), with the optional edge path. No export reaches them.
#include <array>

#include "filters/yuv_edge_frontends.h"
#include "image/colour_convert.h"
#include "image/plane_routines.h"
#include "kit/kit.h"
#include "video/layouts/block_drivers.h"
#include "video/layouts/pixel_read_converters.h"
#include "video/layouts/pixel_write_converters.h"
#include "video/superres/upscale_2x.h"

namespace {

bool runsEdgePath(float edgeStrength) { return static_cast<double>(edgeStrength) > 1.01; }

// Four phase sets of the source's size, each starting as a copy of the source
// so that the samples the core leaves are defined.
template <typename T>
std::array<Planes3<T>, 4> phasesFrom(const Planes3<T>& src) {
    std::array<Planes3<T>, 4> phases;
    for (Planes3<T>& p : phases) copyImage(src, p);
    return phases;
}

}  // namespace

int upscale2XBlock_16s_C3(short* pixels, int W2, int H2, const float strengths[4], const float weights[4],
                          float edgeStrength, float edgeSigma, float edgeGain, int clampTwice, int raw) {
    // W2 x H2 is the output size; the source is its top-left half-size block in the same buffer.
    // For odd sizes, e.g. W2 = 7, w = 3 writes columns 0..5 only, leaving column 6 unchanged.
    const int w = W2 / 2, h = H2 / 2;
    // Below 2 output pixels on either side there is no source; the buffer is left unchanged and 1
    // is returned.
    if (w <= 0 || h <= 0) return 1;
    const int rowStepSamples = 3 * W2;
    Planes3<short> src(w, h);
    // The source must be copied into planes before any phase is written, because the phases
    // overwrite the same buffer.
    getTileRGB_16s(pixels, rowStepSamples, w, h, src);
    std::array<Planes3<short>, 4> ph = phasesFrom(src);
    upscale2X_16s_P3(src, ph[0], ph[1], ph[2], ph[3], strengths, weights, clampTwice);
    if (runsEdgePath(edgeStrength)) {
        // Written without conversion, so the buffer holds Y, U, V samples for the edge filter,
        // converted to R, G, B only afterwards.
        putTileRGB_16s(ph[0], ph[1], ph[2], ph[3], pixels, rowStepSamples, W2, H2, 0);
        // The edge routine takes its row step in bytes: two per 16-bit sample.
        const int rowStepBytes = 2 * rowStepSamples;
        yuvEdge_16s_C3(pixels, rowStepBytes, W2, H2, edgeStrength, 0.0001, edgeSigma, edgeSigma, edgeGain, 1.0, 1.0, 0,
                       0, 1.5, 1.5, 0.5, 0);
        yuvToRgbBuffer_16s(pixels, rowStepBytes, W2, H2);
    } else {
        // raw not 0 writes the Y, U, V samples as they are.
        putTileRGB_16s(ph[0], ph[1], ph[2], ph[3], pixels, rowStepSamples, W2, H2, raw == 0);
    }
    return 1;
}

int upscale2XBlock_8u_C3(unsigned char* pixels, int W2, int H2, const float strengths[4], const float weights[4],
                         float edgeStrength, float edgeSigma, float edgeGain, int clampTwice, int raw) {
    const int w = W2 / 2, h = H2 / 2;
    if (w <= 0 || h <= 0) return 1;
    const int rowStepBytes = 3 * W2;
    Planes3<unsigned char> src(w, h), scratch;
    getTileC3_8u(pixels, rowStepBytes, w, h, src, scratch);
    std::array<Planes3<unsigned char>, 4> ph = phasesFrom(src);
    upscale2X_8u_P3(src, ph[0], ph[1], ph[2], ph[3], strengths, weights, clampTwice);
    if (runsEdgePath(edgeStrength)) {
        // Written without conversion, so yuvEdge_8u_C3 works on Y, Cb, Cr bytes (3 bytes a pixel)
        // and the kit converts in place afterwards.
        putPhasesC3_8u(ph[0], ph[1], ph[2], ph[3], pixels, rowStepBytes, W2, H2, 0, scratch);
        yuvEdge_8u_C3(pixels, 3, rowStepBytes, W2, H2, edgeStrength, 0.0001, edgeSigma, edgeSigma, edgeGain, 1.0, 1.0,
                      0, 0, 1.5, 1.5, 0.5, 0);
        kitYCbCrToRgb_8u_C3(pixels, rowStepBytes, pixels, rowStepBytes, ImSize{W2, H2});
    } else {
        // raw not 0 leaves the Y, Cb, Cr bytes unconverted.
        putPhasesC3_8u(ph[0], ph[1], ph[2], ph[3], pixels, rowStepBytes, W2, H2, raw == 0, scratch);
    }
    return 1;
}
