/*
 * Sharpens a float plane with a seven-tap Gaussian unsharp mask. kernel builds the taps. apply
 * copies the region into padded work plane a and fills its margin. It filters columns into b,
 * refills b's margin and filters rows back into a, giving the blur. It then reuses b for the
 * difference and writes blur + gain x difference into the plane.
 */
#include "enhance/unsharp_mask.h"

#include <cmath>

#include "enhance/border_helpers.h"

namespace {

constexpr int kTaps = 7;
constexpr int kReach = 3;  // taps on each side of the centre, and the work planes' margin

}  // namespace

void CUnsharpMask::kernel(float r, float taps[7]) {
    const double rr = static_cast<double>(r) * static_cast<double>(r);
    // The 1e-8 keeps the divisor above 0 for radius 0. Worked example with radius 1: d = 2 and the
    // taps are 1, 0.607, 0.135 and 0.011 on each side. Their sum is about 2.506, so the centre tap
    // is about 0.399.
    const float d = static_cast<float>(2.0 * rr + 1e-8);
    float sum = 0.0f;
    for (int i = 0; i < kTaps; ++i) {
        const float x = static_cast<float>(i - kReach);
        taps[i] = std::exp(-(x * x) / d);
        sum += taps[i];
    }
    for (int i = 0; i < kTaps; ++i) taps[i] /= sum;
}

int CUnsharpMask::apply(GIMG<float>* plane) {
    // The radius is compared in single precision: a radius set to 0.4 does nothing.
    if (!(std::fabs(static_cast<double>(gain) - 1.0) > 0.001) || !(radius > 0.4f)) return 0;
    const ImSize size = plane->roiSize();
    if (size.width <= 0 || size.height <= 0) return 0;

    float taps[kTaps];
    kernel(radius, taps);

    const int pw = size.width + 2 * kReach;
    const int ph = size.height + 2 * kReach;
    GIMG<float> a(pw, ph);
    GIMG<float> b(pw, ph);
    float* aIn = a.pixel(kReach, kReach);
    float* bIn = b.pixel(kReach, kReach);

    kitCopy_32f_C1(plane->roi, plane->step, aIn, a.step, size);
    // The column filter reads kReach rows beyond the region, so the margin must be filled first.
    fillBorder_32f_C1(a.data, a.step, pw, ph, kReach, kReach, kReach, kReach);
    kitFilterColumn_32f_C1(aIn, a.step, bIn, b.step, size, taps, kTaps, kReach);
    // The margin is filled again on b, because the row filter reads kReach columns beyond the
    // region of b.
    fillBorder_32f_C1(b.data, b.step, pw, ph, kReach, kReach, kReach, kReach);
    kitFilterRow_32f_C1(bIn, b.step, aIn, a.step, size, taps, kTaps, kReach);  // a = blur

    // The column pass in b is no longer needed once the blur is in a, so b takes the difference.
    kitSub_32f_C1(aIn, a.step, plane->roi, plane->step, bIn, b.step, size);  // b = plane - blur
    kitMulC_32f_C1I(gain, bIn, b.step, size);
    kitAdd_32f_C1(aIn, a.step, bIn, b.step, plane->roi, plane->step, size);

    releaseImages(&a, &b);
    return 0;
}
