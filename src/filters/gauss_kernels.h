// Kernels of the small separable Gaussian blurs (gauss_filters.h) and the rule
// that decides whether an axis is blurred at all.
//
// Four kernel kinds:
//  - 9-tap integer kernel of the 8-bit and 16-bit blurs: taps
//    trunc(512 exp(-k^2 / (2 sigma^2))) for k = -4..4 (512 at the centre), divisor
//    the tap sum, anchor 4. The exponent is evaluated in double; sigma^2 is either
//    the exact product of the float sigma with itself or that product rounded to
//    single precision (the own-scratch 16-bit blurs).
//  - Variable-length integer kernel: n taps trunc(512 exp(-0.5 d^2 / sigma^2)),
//    sigma^2 in single precision, d = -n/2..n/2, divisor the tap sum, anchor n/2;
//    n = 2 floor(trunc(4 sigma) / 2) + 3 vertically, + 1 horizontally, clamped to
//    5..17.
//  - Float kernel: n = 2 floor(trunc(3 sigma) / 2) + 3 clamped to 5..17, weights
//    exp(-0.5 d^2 / sigma^2) (sigma^2 in single precision, each weight a float),
//    each divided by their float sum (summed from the first tap on), anchor n/2.
//    4 sigma and 3 sigma are float products, as the sigma is a float.
//  - Tables: the 7-tap table of 20 rows for sigma 0.5, 0.6 .. 2.4 (Gaussian over
//    d = -3..3 normalised to sum 1, every value rounded to 4 decimal places), and
//    the 17-tap table of five Gaussians over d = -8..8 normalised to sum 1.
//
// Every kernel is symmetric and centred: its anchor is also the band of samples
// that a pass leaves unfiltered at each edge of the axis.
#pragma once

#include "kit/kit_types.h"

// An axis is blurred only when its sigma exceeds 0.4, compared in double: the
// float nearest 0.4 (0.40000000596) is above, the float just below it is not.
// NaN is never above.
inline constexpr double kGaussSigmaThreshold = 0.4;
inline bool gaussAxisFiltered(float sigma) { return static_cast<double>(sigma) > kGaussSigmaThreshold; }

inline constexpr int kGaussMaxTaps = 17;

// A 1-D kernel of at most 17 taps. Integer kernels carry their divisor; float
// kernels sum to 1 and leave divisor 1.
template <typename K>
struct GaussKernel1D {
    K taps[kGaussMaxTaps] = {};
    int size = 0;     // taps in use
    int anchor = 0;   // size / 2: centre tap and unfiltered band
    int divisor = 1;  // integer kernels: sum of the taps
};
using GaussIntKernel = GaussKernel1D<kit32s>;
using GaussFloatKernel = GaussKernel1D<kit32f>;

// How the 9-tap kernel squares sigma.
enum class SigmaSquare {
    exact,   // the float sigma times itself, in double (exact)
    single,  // that product rounded to single precision
};

GaussIntKernel gaussKernel9(float sigma, SigmaSquare square);

// Lengths and kernels of the variable-length integer blur (vertical: + 3,
// horizontal: + 1 before the clamp to 5..17).
int gaussVarLength(float sigma, bool vertical);
GaussIntKernel gaussKernelVar(float sigma, bool vertical);

// Length and kernel of the float blurs of three planes.
int gaussFloatLength(float sigma);
GaussFloatKernel gaussKernelFloat(float sigma);

// 7-tap table: row r is for sigma 0.5 + 0.1 r.
inline constexpr int kGaussTable7Rows = 20;
extern const float kGaussTable7[kGaussTable7Rows][7];

// Row of the 7-tap table for a requested sigma: trunc((sigma - 0.54) x 10) in
// double, 0 when negative, 19 when above 19 (the row's sigma lies about 0.04 to
// 0.14 below the request). NaN selects row 0.
int gaussKernel7Row(float sigma);

// The 7 floats of the table row for sigma (anchor 3).
const float* gaussKernel7(float sigma);

// 17-tap table, stored for sigma 1, 2.5, 2, 5, 4 in that order; the two end taps
// of the sigma 1 kernel hold 1e-14.
extern const float kGaussTable17[5][kGaussMaxTaps];

// The 17-tap kernel of a blur type (anchor 8): 1 sigma 1, 2 sigma 2.5, 3 sigma 4,
// 4 sigma 2, 5 sigma 5; null for any other type.
const float* gaussKernel17(int type);
