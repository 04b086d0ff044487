// Building blocks shared by the lightness and saturation tone objects: the
// nine-point power curve, the reshaping of a detail layer's magnitude, and the
// split of a plane into an edge-preserving base and a detail layer.
//
// Every per-sample step is a whole-plane kit operation on the planes' regions;
// the split hands whole images to the bilateral grid filter, so the planes'
// regions must be the whole planes.
#pragma once

#include "image/img.h"

namespace kelvo::tone {

// Smallest exponent a tone or magnitude curve is built with. Exponents at or
// below 0 would make the first curve value 0^e infinite (or every value equal),
// so they are raised to this floor, which keeps every curve value finite.
inline constexpr float kMinCurveExponent = 0.01f;

// The exponent a curve is built with: e itself when it is above 0, otherwise
// (0, negative or NaN) kMinCurveExponent.
inline float curveExponent(float e) { return e > 0.0f ? e : kMinCurveExponent; }

// Maps the plane's region in place through the cubic look-up of the nine points
// (scale x i / 8, scale x (i / 8)^exponent), i = 0 .. 8, levels and values
// rounded to float. Samples below the first level, at or above the last one
// (scale), or NaN keep their value. A scale of 0, below 0 or NaN leaves every
// sample unchanged. `exponent` is used as given: pass it through curveExponent first.
// Returns the kit's status.
int applyPowerCurve(GIMG<float>* plane, double scale, float exponent);

// Reshapes the magnitude of the detail plane's region in place, keeping its sign:
// with A = |d| + 1e-12 and M the largest A of the region, every sample becomes
// sign(d) x M x (A / M)^exponent through the nine-point cubic curve, so the
// largest magnitude keeps its value and a zero detail stays (almost) zero.
// The exponent is floored as curveExponent does.
void reshapeDetailMagnitude(GIMG<float>* detail, float exponent);

// Splits plane into base (left in plane) and detail = incoming plane - base.
// With useMedian the plane is first quantised to 16 bits (x 32767, nearest with
// ties to even) and replaced by its 5 x 5 cross median, its outer frame of 2
// samples keeping the quantised values. Then a bilateral grid filter with the
// given spatial and range sampling smooths it in place: one pass when
// rangeSampling < 0.05, otherwise (also NaN) two cross passes, the second with
// range cells a quarter as wide. A set-up the filter refuses (spatial sampling
// below 2, range sampling 0) leaves the (median-filtered) plane as the base.
// Both planes must be whole images of one size.
void splitBaseDetail(GIMG<float>* plane, GIMG<float>* detail, int spatialSampling, float rangeSampling,
                     bool useMedian);

}  // namespace kelvo::tone
