/*
 * Runs the lightness tone steps on one float plane in a fixed order: local contrast equalisation,
 * then the tone curve, then adding back reshaped detail. When the detail path is on, a work plane
 * the size of the region holds the detail for the whole call. With forceDetail the split comes
 * before equalisation, so equalisation and the curve act on the base only. Otherwise the split
 * follows equalisation, and the curve still acts only on the base.
 */
#include "enhance/lightness_tone.h"

#include <cmath>
#include <memory>

#include "enhance/bilateral_local_hist_eq.h"
#include "enhance/tone_curve.h"
#include "image/kit_status.h"

namespace {

// Levels and values of the tone curve carry this factor, so that a sample of
// exactly 1.0 lies inside the last interval and an exponent of 1 is the identity.
constexpr double kToneScale = 1.001;

// True only when the distance is strictly greater than the tolerance.
bool differs(float value, double neutral, double tolerance) {
    return std::fabs(static_cast<double>(value) - neutral) > tolerance;
}

}  // namespace

float CLightnessTone::toneExponent() const {
    const double b = toneAmount;
    // Example: b = 1 gives 3.5 / 4.5 ≈ 0.778, b = -1 gives 2, and b = 0 gives 1.
    const float e = static_cast<float>(b > 0.0 ? (4.5 - b) / 4.5 : 1.0 - b);
    return kelvo::tone::curveExponent(e);
}

void CLightnessTone::buildToneCurve(GIMG<float>* plane) {
    requireKitMemory(kelvo::tone::applyPowerCurve(plane, kToneScale, toneExponent()));
}

void CLightnessTone::splitBaseDetail(GIMG<float>* plane, GIMG<float>* detail) {
    kelvo::tone::splitBaseDetail(plane, detail, detailSpatialSampling, detailRangeSampling, useMedian);
}

int CLightnessTone::process(GIMG<float>* plane) {
    const int w = plane->roiWidth;
    const int h = plane->roiHeight;

    // The detail path runs only when a range cell is set and either gain or exponent leaves the
    // detail changed, unless forceDetail is set.
    const bool detailPath =
        forceDetail || (static_cast<double>(detailRangeSampling) > 0.0001 &&
                        (differs(detailGain, 1.0, 1e-5) || differs(detailExponent, 1.0, 0.0001)));
    std::unique_ptr<GIMG<float>> detail;
    if (detailPath) {
        detail = std::make_unique<GIMG<float>>(w, h);
        // Forced: the local contrast step below then acts on the base only.
        if (forceDetail) splitBaseDetail(plane, detail.get());
    }

    if (static_cast<double>(localContrastAmount) > 0.01 && localContrastSampling > 3) {
        CBilateralLocalHistEq equaliser;
        equaliser.setup(w, h, 0.0f, 1.0f, localContrastSampling, 0.01f, localContrastFloor,
                        1.0f - localContrastHeadroom, localContrastMidBoost, 0.4f, 0);
        equaliser.equalize(plane, localContrastAmount, 0.0f, localContrastClip);
    }

    const bool useCurve = std::fabs(static_cast<double>(toneAmount)) > 0.0001;
    if (!detailPath) {
        if (useCurve) buildToneCurve(plane);
        return 0;
    }

    // Splitting here, after equalisation, makes the detail the equalised plane minus its base.
    if (!forceDetail) splitBaseDetail(plane, detail.get());
    if (useCurve) buildToneCurve(plane);  // on the base

    const ImSize size = plane->roiSize();
    kelvo::tone::reshapeDetailMagnitude(detail.get(), detailExponent);
    kitMulC_32f_C1I(detailGain, detail->roi, detail->step, size);
    // The add's status is kept on the plane; the function still returns 0.
    plane->status = kitAdd_32f_C1I(detail->roi, detail->step, plane->roi, plane->step, size);
    detail->release();
    return 0;
}
