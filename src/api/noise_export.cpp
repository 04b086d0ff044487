// Noise measurement export: measures the luma noise of a centre crop of the
// host image (at most 2048 x 2048) and writes the NoiseInfo record that the
// enhancement exports take back.
#include <cstdint>

#include "api/export_guard.h"
#include "jobs/pixel_formats.h"
#include "enhance/colour_twist.h"
#include "enhance/noise_estimator.h"
#include "image/img.h"
#include "kelvo/kelvo.h"

namespace {

constexpr int kMaxCrop = 2048;

// Crop of one axis: a size below 2048 is cut down to a multiple of 4 from 0; a
// larger one gives 2048 samples from an even origin that centres them.
struct CropAxis {
    int origin;
    int length;
};

CropAxis cropAxis(int size) {
    if (size < kMaxCrop) return {0, size / 4 * 4};
    return {(size - kMaxCrop) / 4 * 2, kMaxCrop};
}

int measureNoise(const void* pixels, int format, int step, int width, int height, NoiseInfo* out) {
    const CropAxis cx = cropAxis(width), cy = cropAxis(height);
    // Less than 4 pixels in either direction leaves nothing to measure.
    if (cx.length == 0 || cy.length == 0) return KELVO_ERR_BAD_JOB;

    struct Planes {
        GIMG<float>* p[3] = {};
        ~Planes() {
            for (GIMG<float>* q : p) delete q;
        }
    } planes;
    if (importNoiseCrop(format, pixels, step, width, height, cx.origin, cy.origin, cx.length, cy.length, planes.p) !=
        3)
        return KELVO_ERR_FORMAT;
    rgbToYCC_32f_P3I(planes.p, false);

    CEstNoise estimator;
    const float s = estimator.estimateOne(planes.p[0]);
    const float m = estimator.meanLevel;
    estimator.releaseImages();
    releaseImages(planes.p[0], planes.p[1], planes.p[2]);

    // The noise level from the unrounded product, the half-size level from it too.
    const double level = 1.4 * static_cast<double>(s);
    out->v[0] = m;
    out->v[1] = static_cast<float>(level);
    out->v[2] = 0.0f;
    out->v[3] = m;
    out->v[4] = static_cast<float>(level * 0.35);
    out->v[5] = 0.0f;
    return KELVO_OK;
}

}  // namespace

extern "C" int vkDenoiseEstNoise(void* pixels, int format, int step, int width, int height, NoiseInfo* out) {
    if (pixels == nullptr || out == nullptr || step <= 0 || width <= 0 || height <= 0) return KELVO_ERR_BAD_JOB;
    const int pixelBytes = bytesPerPixel(format);
    if (pixelBytes == 0) return KELVO_ERR_FORMAT;  // record untouched
    // A row step shorter than a row of pixels cannot describe the image.
    if (static_cast<std::int64_t>(step) < static_cast<std::int64_t>(width) * pixelBytes) return KELVO_ERR_BAD_JOB;
    return kelvo::guardedExport([&] { return measureNoise(pixels, format, step, width, height, out); });
}
