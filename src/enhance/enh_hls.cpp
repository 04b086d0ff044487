#include "enhance/enh_hls.h"

#include <cmath>

#include "enhance/hue_shift.h"
#include "enhance/unsharp_mask.h"
#include "kit/kit_engine.h"

namespace {

// Replaces every NaN of a three-channel float region by 0. The clamps before it
// let NaN through; a NaN only arises from samples that were not finite or lay
// far outside 0..1 on entry, and must not reach the host's pixels.
struct ClearNanRows {
    float* base;
    int step;
    int samples;
    KIT_INLINE void operator()(int y) const {
        float* row = kit::rowPtr(base, step, y);
        for (int i = 0; i < samples; ++i) row[i] = row[i] == row[i] ? row[i] : 0.0f;
    }
};

void clearNan(IMG3<float>* image) {
    const ClearNanRows k{image->roi, image->step, image->roiWidth * 3};
    kit::runRows(k, image->roiHeight, static_cast<std::size_t>(image->roiWidth) * 3 * sizeof(float),
                 kit::Split::elementwise);
}

}  // namespace

int CEnhHls::process(IMG3<float>* image) {
    if (image == nullptr || image->roiWidth <= 0 || image->roiHeight <= 0) return 0;
    const ImSize size = image->roiSize();
    float* hls = image->roi;
    const int step = image->step;

    // Channels 0, 1, 2 hold hue, lightness and saturation from here on.
    image->status = kitRgbToHls_32f_C3(hls, step, hls, step, size);

    GIMG<float> plane(size.width, size.height);
    kitCopy_32f_C3C1(hls + 1, step, plane.roi, plane.step, size);

    if (std::fabs(static_cast<double>(sharpenGain) - 1.0) > 0.001 && static_cast<double>(sharpenRadius) > 0.5) {
        CUnsharpMask sharpen;
        sharpen.gain = sharpenGain;
        sharpen.radius = sharpenRadius;
        sharpen.apply(&plane);
        kitThresholdLT_32f_C1I(plane.roi, plane.step, size, 0.0f);
        kitThresholdGT_32f_C1I(plane.roi, plane.step, size, 1.0f);
    }

    lightnessTone.forceDetail = detailMode != 0;
    lightnessTone.process(&plane);
    image->status = kitCopy_32f_C1C3(plane.roi, plane.step, hls + 1, step, size);

    kitCopy_32f_C3C1(hls + 2, step, plane.roi, plane.step, size);
    saturationTone.process(&plane);
    image->status = kitCopy_32f_C1C3(plane.roi, plane.step, hls + 2, step, size);
    plane.release();

    if (std::fabs(static_cast<double>(hueShift)) > 1e-7) image->status = shiftHue_32f_C3I(hls, step, size, hueShift);

    const float zeros[3] = {0.0f, 0.0f, 0.0f};
    const float ones[3] = {1.0f, 1.0f, 1.0f};
    image->status = kitThresholdLT_32f_C3I(hls, step, size, zeros);
    image->status = kitThresholdGT_32f_C3I(hls, step, size, ones);
    clearNan(image);

    kitHlsToRgb_32f_C3(hls, step, hls, step, size);
    return 0;
}
