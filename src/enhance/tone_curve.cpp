#include "enhance/tone_curve.h"

#include <cmath>

#include "enhance/bilateral_filter.h"
#include "image/kit_status.h"

namespace kelvo::tone {

namespace {

constexpr int kCurvePoints = 9;

// Ratio of 16-bit median samples back to the 0..1 scale (1 / 32767 as a float).
constexpr float kFrom16s = 3.0518509e-5f;

}  // namespace

int applyPowerCurve(GIMG<float>* plane, double scale, float exponent) {
    if (!(scale > 0.0)) return kitStsNoErr;  // every level 0: nothing would change
    float levels[kCurvePoints];
    float values[kCurvePoints];
    for (int i = 0; i < kCurvePoints; ++i) {
        const float t = static_cast<float>(i) / 8.0f;
        levels[i] = static_cast<float>(scale * i / 8.0);
        values[i] = static_cast<float>(scale * static_cast<double>(std::pow(t, exponent)));
    }
    return kitLutCubic_32f_C1I(plane->roi, plane->step, plane->roiSize(), values, levels, kCurvePoints);
}

void reshapeDetailMagnitude(GIMG<float>* detail, float exponent) {
    const ImSize size = detail->roiSize();
    GIMG<float> magnitude(size.width, size.height);
    kitAbs_32f_C1(detail->roi, detail->step, magnitude.roi, magnitude.step, size);
    kitAddC_32f_C1I(1e-12f, magnitude.roi, magnitude.step, size);
    // The detail becomes its sign (close to +1 or -1; 0 where it is 0).
    kitDiv_32f_C1I(magnitude.roi, magnitude.step, detail->roi, detail->step, size);
    float largest = 1e-12f;
    kitMax_32f_C1(magnitude.roi, magnitude.step, size, &largest);
    requireKitMemory(applyPowerCurve(&magnitude, largest, curveExponent(exponent)));
    kitMul_32f_C1I(magnitude.roi, magnitude.step, detail->roi, detail->step, size);
    magnitude.release();
}

void splitBaseDetail(GIMG<float>* plane, GIMG<float>* detail, int spatialSampling, float rangeSampling,
                     bool useMedian) {
    const ImSize size = plane->roiSize();
    const int w = size.width;
    const int h = size.height;
    detail->status = kitCopy_32f_C1(plane->roi, plane->step, detail->roi, detail->step, size);

    if (useMedian) {
        kitMulC_32f_C1I(32767.0f, plane->roi, plane->step, size);
        GIMG<short> quantised(w, h);
        GIMG<short> median(w, h);
        kitConvert_32f16s_C1(plane->roi, plane->step, quantised.roi, quantised.step, size, kitRndNear);
        kitCopy_16s_C1(quantised.roi, quantised.step, median.roi, median.step, size);
        // The median reads 2 samples around every output: only the interior
        // without a frame of 2 is filtered, the frame keeps the quantised samples.
        quantised.shiftRoi(2, 2);
        quantised.roiWidth -= 2;
        quantised.roiHeight -= 2;
        median.shiftRoi(2, 2);
        median.roiWidth -= 2;
        median.roiHeight -= 2;
        if (median.roiWidth > 0 && median.roiHeight > 0)
            kitMedianCross_16s_C1(quantised.roi, quantised.step, median.roi, median.step, median.roiSize(),
                                  kitMask5x5);
        quantised.resetRoi();
        median.resetRoi();
        kitConvert_16s32f_C1(median.roi, median.step, plane->roi, plane->step, size);
        kitMulC_32f_C1I(kFrom16s, plane->roi, plane->step, size);
        releaseImages(&quantised, &median);
    }

    CBilateralFilter filter;
    if (static_cast<double>(rangeSampling) < 0.05) {
        filter.setup(w, h, 0.0f, 1.0f, spatialSampling, rangeSampling, 0);
        filter.filter(plane, plane, 0.0f);
    } else {
        // Two cross passes: the copy is smoothed along the plane's edges, then the
        // plane along the edges of that first result, with finer range cells.
        GIMG<float> first(w, h);
        first.status = kitCopy_32f_C1(plane->roi, plane->step, first.roi, first.step, size);
        filter.setup(w, h, 0.0f, 1.0f, spatialSampling, rangeSampling, 0);
        filter.filter(&first, plane, 0.0f);
        filter.setup(w, h, 0.0f, 1.0f, spatialSampling, 0.25f * rangeSampling, 0);
        filter.filter(plane, &first, 0.0f);
        first.release();
    }

    detail->status = kitSub_32f_C1I(plane->roi, plane->step, detail->roi, detail->step, size);
}

}  // namespace kelvo::tone
