/*
 * Turns tune values into settings on a CEnhHls and its lightness and saturation tone members, then
 * runs it on a float block. applyTuneParams derives some fields, copies the rest and writes fixed
 * saturation settings. tuneBlock creates the object, fills it through applyTuneParams, then
 * processes the block. The flat overload packs its arguments into a TuneParams. clampFullScale is
 * a separate step, applied to a block before tuning.
 */
#include "jobs/tune_block.h"

#include <climits>
#include <cmath>
#include <memory>

#include "jobs/pixel_formats.h"
#include "kit/kit.h"

namespace {

// Truncation toward zero into an int; NaN and values outside the int range give
// INT_MIN, the processor's "integer indefinite".
int truncToInt(double v) {
    // NaN fails both comparisons. The open bounds admit every double whose truncation fits an int,
    // so 2147483647.9 gives 2147483647.
    if (!(v > -2147483649.0 && v < 2147483648.0)) return INT_MIN;
    return static_cast<int>(v);
}

// Clamp that lets a NaN through unchanged.
double clampKeepNan(double v, double lo, double hi) {
    if (v < lo) return lo;
    if (v > hi) return hi;
    return v;
}

}  // namespace

float tuneInverseScale(int scale) { return 1.0f / static_cast<float>(scale); }

int tuneCellSize(float value, float inv) {
    // The value is truncated before scaling, and the product is truncated again. With value 50.9
    // and scale 2, 50 × 0.5 gives 25. With scale 10, 50 × 0.1f gives just over 5, so 5, which the
    // floor of 6 then raises to 6.
    const int whole = truncToInt(static_cast<double>(value));
    const int cells = truncToInt(static_cast<double>(whole) * static_cast<double>(inv));
    return cells > 6 ? cells : 6;
}

void applyTuneParams(CEnhHls& enhancer, const TuneParams& t, int scale) {
    const float inv = tuneInverseScale(scale);
    CLightnessTone& lt = enhancer.lightnessTone;
    CSaturationTone& st = enhancer.saturationTone;

    enhancer.detailMode = t.detailMode;

    const double a = t.localContrast;
    // a = 0 gives e = 1, so the amount is 0.
    const float e = std::exp(static_cast<float>(-(a * a) / 0.05));  // single-precision exponential
    lt.localContrastAmount = static_cast<float>(clampKeepNan(1.0 - static_cast<double>(e), 0.0, 1.0));
    // a = 0.5 gives 0.2 × (0.5 + 0.25), which is 0.15.
    lt.localContrastClip = static_cast<float>(clampKeepNan(0.2 * (a + 4.0 * a * a * a * a), 0.0, 1.0));
    lt.localContrastSampling = tuneCellSize(t.localContrastSize, inv);
    lt.localContrastMidBoost = t.localContrastMidBoost;
    lt.toneAmount = t.toneAmount;
    lt.localContrastHeadroom = t.localContrastHeadroom;
    lt.localContrastFloor = t.localContrastFloor;
    lt.detailRangeSampling = t.detailRangeSampling;
    lt.detailSpatialSampling = tuneCellSize(t.detailSize, inv);
    lt.detailExponent = t.detailExponent;
    lt.detailGain = t.detailGain;

    const double g = t.sharpen;
    enhancer.sharpenGain = t.sharpen;
    // Both branches give 1 at g = 1. With scale 1, g = 1 gives a radius of 0.7 and g = 0 gives 4 ×
    // 0.5 + 0.2, which is 2.2.
    const double reach = g > 1.0 ? g : (2.0 - g) * (2.0 - g);
    enhancer.sharpenRadius = static_cast<float>(reach * static_cast<double>(inv) * 0.5 + 0.2);

    st.localContrastAmount = t.saturationContrast;
    st.localContrastSampling = tuneCellSize(t.saturationContrastSize, inv);
    st.saturationGain = t.saturationGain;
    st.curveExponent = t.saturationExponent;
    enhancer.hueShift = t.hueShift;

    // Fixed settings of the saturation tone.
    st.curveMode = 0;
    st.saturationOffset = 0.0f;
    st.highKnee = 0.1f;
    st.lowKnee = 0.1f;
    st.detailRangeSampling = 0.0f;
    st.detailSpatialSampling = 10;
    st.detailGain = 0.0f;
}

int tuneBlock(IMG3<float>* block, int scale, const TuneParams& tune) {
    // The object holds two curve tables by value: keep it off the stack.
    auto enhancer = std::make_unique<CEnhHls>();
    applyTuneParams(*enhancer, tune, scale);
    enhancer->process(block);
    return 1;
}

int tuneBlock(IMG3<float>* block, int scale, int detailMode, float localContrast, float localContrastSize,
              float localContrastMidBoost, float toneAmount, float localContrastHeadroom, float localContrastFloor,
              float detailRangeSampling, float detailSize, float detailExponent, float detailGain, float sharpen,
              float saturationContrast, float saturationContrastSize, float saturationGain, float saturationExponent,
              float hueShift) {
    // The initialiser is positional and follows TuneParams' member order. Reordering those members
    // would silently shift the float values onto other fields.
    const TuneParams tune{detailMode,         localContrast,          localContrastSize,  localContrastMidBoost,
                          toneAmount,         localContrastHeadroom,  localContrastFloor, detailRangeSampling,
                          detailSize,         detailExponent,         detailGain,         sharpen,
                          saturationContrast, saturationContrastSize, saturationGain,     saturationExponent,
                          hueShift};
    return tuneBlock(block, scale, tune);
}

void clampFullScale(IMG3<float>* block, int format) {
    // Only formats with two-byte samples are clamped.
    if (bytesPerSample(format) != 2) return;
    const float ones[3] = {1.0f, 1.0f, 1.0f};
    // Every channel is compared against 1.0 in place. The call's status is kept in the block, not
    // returned.
    block->status = kitThresholdGT_32f_C3I(block->roi, block->step, block->roiSize(), ones);
}
