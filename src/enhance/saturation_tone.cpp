/*
 * Applies a tone treatment to a saturation plane in place. process first runs an optional
 * bilateral local histogram equalisation, then picks a branch by curveMode. Mode 0 scales the
 * plane and applies the power curve. The other modes split off a detail layer, map the base
 * through the five-point table that buildCurve writes into curveLevels and curveValues, then
 * reshape the detail, scale it by detailGain and add it back. Mode 2 runs this on log2(1 + s) and
 * converts back afterwards. buildCurve must run before the lookup, because the lookup reads the
 * tables it fills.
 */
#include "enhance/saturation_tone.h"

#include <cmath>
#include <memory>

#include "enhance/bilateral_local_hist_eq.h"
#include "enhance/tone_curve.h"
#include "image/kit_status.h"

namespace {

// The comparison is strict and false for NaN, so a setting exactly at the tolerance, or NaN,
// counts as neutral.
bool differs(float value, double neutral, double tolerance) {
    return std::fabs(static_cast<double>(value) - neutral) > tolerance;
}

// End factor of the contrast curve used by process.
constexpr float kEndFactor = 0.25f;

}  // namespace

int CSaturationTone::buildCurve(float highFactor, float lowFactor) {
    const float g = saturationGain;
    const float o = saturationOffset;
    const float kh = highKnee;
    const float kl = lowKnee;
    curveCount = 5;
    float* lv = curveLevels.data();
    float* va = curveValues.data();
    if (g >= 1.0f) {
        // Knees at the output values kl and 1 - kh; the ends are compressed.
        lv[0] = 0.0f;
        // Worked example with g = 2, o = 0 and kl = 0.1: the level is (0.1 - 0.5) / 2 + 0.5 = 0.3
        // and the value is 0.1. The slope from 0.3 to 0.5 is then 0.4 / 0.2 = 2 = g, and va[0] is
        // 0.025 when the factor is 0.25.
        lv[1] = (kl - 0.5f - o) / g + 0.5f;
        lv[2] = 0.5f;
        lv[3] = (0.5f - kh - o) / g + 0.5f;
        lv[4] = 1.0f;
        va[0] = kl * lowFactor;
        va[1] = kl;
        va[2] = 0.5f + o;
        va[3] = 1.0f - kh;
        va[4] = 1.0f - kh * highFactor;
    } else {
        // Knees at the input levels kl and 1 - kh; the ends stay at (0, 0) and (1, 1).
        lv[0] = 0.0f;
        lv[1] = kl;
        lv[2] = 0.5f;
        lv[3] = 1.0f - kh;
        lv[4] = 1.0f;
        va[0] = 0.0f;
        // Worked example with g = 0.5 and kl = 0.1: the value is -0.4 x 0.5 + 0.5 = 0.3, so the
        // segments through 0.5 have slope g.
        va[1] = (kl - 0.5f) * g + 0.5f + o;
        va[2] = 0.5f + o;
        va[3] = (0.5f - kh) * g + 0.5f + o;
        va[4] = 1.0f;
    }
    return 0;
}

void CSaturationTone::splitBaseDetail(GIMG<float>* plane, GIMG<float>* detail) {
    kelvo::tone::splitBaseDetail(plane, detail, detailSpatialSampling, detailRangeSampling, false);
}

int CSaturationTone::process(GIMG<float>* plane) {
    const ImSize size = plane->roiSize();
    const int w = size.width;
    const int h = size.height;

    // A new equaliser is set up on every call over the range 0..1, so no state carries over
    // between calls.
    if (static_cast<double>(localContrastAmount) > 0.01 && localContrastSampling > 3) {
        CBilateralLocalHistEq equaliser;
        equaliser.setup(w, h, 0.0f, 1.0f, localContrastSampling, 0.01f, 0.0f, 1.0f, 0.0f, 0.5f, 0);
        equaliser.equalize(plane, localContrastAmount, localContrastTemporalWeight, 1.0f);
    }

    if (curveMode == 0) {
        // The gain is applied before the maximum is searched, so the curve's top follows the
        // scaled samples.
        if (differs(saturationGain, 1.0, 0.0001)) kitMulC_32f_C1I(saturationGain, plane->roi, plane->step, size);
        if (differs(curveExponent, 1.0, 0.0001)) {
            float largest = 0.0f;
            kitMax_32f_C1(plane->roi, plane->step, size, &largest);
            // The curve ends at 1 at most: samples above it keep their value.
            const float top = largest <= 1.0f ? largest : 1.0f;
            requireKitMemory(kelvo::tone::applyPowerCurve(plane, top, kelvo::tone::curveExponent(curveExponent)));
        }
        return 0;
    }

    // Knee settings are not part of this test: with neutral gain, offset, detail gain and
    // exponent, the knees alone leave the plane as the equalisation left it.
    if (!differs(saturationGain, 1.0, 1e-5) && !differs(saturationOffset, 0.0, 1e-5) &&
        !differs(detailGain, 1.0, 1e-5) && !differs(curveExponent, 1.0, 0.0001))
        return 0;

    const bool logScale = curveMode == 2;
    if (logScale) {
        kitAddC_32f_C1I(1.0f, plane->roi, plane->step, size);
        kitLn_32f_C1I(plane->roi, plane->step, size);
        // The factor 1.442695 is 1 / ln 2 and turns ln into log2. Saturations 0 and 1 map to 0 and
        // 1, so the curve's 0..1 span still fits.
        kitMulC_32f_C1I(1.442695f, plane->roi, plane->step, size);  // log2(1 + s)
    }

    // The detail is split off before the curve, so the curve acts only on the smoothed base.
    const bool detailStep = static_cast<double>(detailRangeSampling) > 0.0001;
    std::unique_ptr<GIMG<float>> detail;
    if (detailStep) {
        detail = std::make_unique<GIMG<float>>(w, h);
        splitBaseDetail(plane, detail.get());
    }

    buildCurve(kEndFactor, kEndFactor);
    kitLutLinear_32f_C1I(plane->roi, plane->step, size, curveValues.data(), curveLevels.data(), curveCount);

    if (detailStep) {
        // Here the tolerance is 0.001, coarser than the 0.0001 used elsewhere for the exponent.
        if (differs(curveExponent, 1.0, 0.001)) kelvo::tone::reshapeDetailMagnitude(detail.get(), curveExponent);
        kitMulC_32f_C1I(detailGain, detail->roi, detail->step, size);
        kitAdd_32f_C1I(detail->roi, detail->step, plane->roi, plane->step, size);
        detail->release();
    }

    if (logScale) {
        // The factor 0.6931472 is ln 2; with exp and the subtraction of 1, this undoes the log2(1
        // + s) step above.
        kitMulC_32f_C1I(0.6931472f, plane->roi, plane->step, size);  // back from log2
        kitExp_32f_C1I(plane->roi, plane->step, size);
        kitSubC_32f_C1I(1.0f, plane->roi, plane->step, size);
    }
    return 0;
}
