/*
 * Builds the one-dimensional Gaussian kernels of the blur filters and serves rows of two fixed
 * tables. Integer kernels take trunc(512 x weight) taps and keep their sum as the divisor. Float
 * kernels divide each weight by the float sum. Variable lengths come from a truncated multiple of
 * sigma, made odd and clamped to 5..17. Table lookups map a sigma or a blur type to a stored row.
 */
#include "filters/gauss_kernels.h"

#include <cmath>

namespace {

// trunc(factor x sigma) as an int, for kernel lengths; any value at or above 64
// (and NaN) gives 64, which every length clamps to 17 anyway.
int truncatedMultiple(float factor, float sigma) {
    float t = std::trunc(factor * sigma);  // float product, as sigma is a float
    if (!(t < 64.0f)) t = 64.0f;
    // A negative sigma gives a negative product, held at 0 here; the length then falls to the
    // clamp minimum of 5.
    if (t < 0.0f) t = 0.0f;
    return static_cast<int>(t);
}

// Keeps every length odd, since its callers only pass odd values: 3 becomes 5, 19 becomes 17.
int clampLength(int n) { return n < 5 ? 5 : (n > kGaussMaxTaps ? kGaussMaxTaps : n); }

// trunc(512 x g) for g in [0, 1].
kit32s tap512(double g) { return static_cast<kit32s>(std::trunc(512.0 * g)); }

}  // namespace

// Rows are picked by gaussKernel7Row, not by direct sigma indexing.
const float kGaussTable7[kGaussTable7Rows][7] = {
    {0.0f, 0.0003f, 0.1065f, 0.7866f, 0.1065f, 0.0003f, 0.0f},        // sigma 0.5
    {0.0f, 0.0026f, 0.1655f, 0.6638f, 0.1655f, 0.0026f, 0.0f},        // sigma 0.6
    {0.0001f, 0.0096f, 0.2054f, 0.5698f, 0.2054f, 0.0096f, 0.0001f},  // sigma 0.7
    {0.0004f, 0.0219f, 0.2283f, 0.4987f, 0.2283f, 0.0219f, 0.0004f},  // sigma 0.8
    {0.0017f, 0.0375f, 0.2391f, 0.4433f, 0.2391f, 0.0375f, 0.0017f},  // sigma 0.9
    {0.0044f, 0.054f, 0.242f, 0.3991f, 0.242f, 0.054f, 0.0044f},      // sigma 1.0
    {0.0088f, 0.0695f, 0.2402f, 0.363f, 0.2402f, 0.0695f, 0.0088f},   // sigma 1.1
    {0.0146f, 0.0831f, 0.2356f, 0.3333f, 0.2356f, 0.0831f, 0.0146f},  // sigma 1.2
    {0.0215f, 0.0945f, 0.2296f, 0.3087f, 0.2296f, 0.0945f, 0.0215f},  // sigma 1.3
    {0.029f, 0.1038f, 0.2232f, 0.288f, 0.2232f, 0.1038f, 0.029f},     // sigma 1.4
    {0.0366f, 0.1113f, 0.2167f, 0.2707f, 0.2167f, 0.1113f, 0.0366f},  // sigma 1.5
    {0.0441f, 0.1172f, 0.2106f, 0.256f, 0.2106f, 0.1172f, 0.0441f},   // sigma 1.6
    {0.0513f, 0.1219f, 0.2049f, 0.2436f, 0.2049f, 0.1219f, 0.0513f},  // sigma 1.7
    {0.0581f, 0.1257f, 0.1997f, 0.233f, 0.1997f, 0.1257f, 0.0581f},   // sigma 1.8
    {0.0644f, 0.1287f, 0.195f, 0.2239f, 0.195f, 0.1287f, 0.0644f},    // sigma 1.9
    {0.0702f, 0.1311f, 0.1907f, 0.2161f, 0.1907f, 0.1311f, 0.0702f},  // sigma 2.0
    {0.0755f, 0.133f, 0.1869f, 0.2093f, 0.1869f, 0.133f, 0.0755f},    // sigma 2.1
    {0.0803f, 0.1346f, 0.1835f, 0.2034f, 0.1835f, 0.1346f, 0.0803f},  // sigma 2.2
    {0.0847f, 0.1358f, 0.1804f, 0.1982f, 0.1804f, 0.1358f, 0.0847f},  // sigma 2.3
    {0.0887f, 0.1369f, 0.1776f, 0.1937f, 0.1776f, 0.1369f, 0.0887f},  // sigma 2.4
};

// Values of exp(-d^2 / (2 sigma^2)) / sum over d = -8..8, computed in double and
// stored as the nearest float (9 significant digits give the float back exactly).
const float kGaussTable17[5][kGaussMaxTaps] = {
    {1e-14f, 9.13472076e-12f, 6.07588291e-09f, 1.4867195e-06f, 0.000133830225f, 0.00443184841f, 0.0539909676f,
     0.241970718f, 0.398942292f, 0.241970718f, 0.0539909676f, 0.00443184841f, 0.000133830225f, 1.4867195e-06f,
     6.07588291e-09f, 9.13472076e-12f, 1e-14f},  // sigma 1
    {0.000954227056f, 0.00316814543f, 0.0089633707f, 0.0216097888f, 0.0443958677f, 0.0777226239f, 0.115948528f,
     0.14739947f, 0.159675941f, 0.14739947f, 0.115948528f, 0.0777226239f, 0.0443958677f, 0.0216097888f, 0.0089633707f,
     0.00316814543f, 0.000954227056f},  // sigma 2.5
    {6.6916291e-05f, 0.000436349015f, 0.00221596309f, 0.00876430422f, 0.0269959588f, 0.0647599399f, 0.12098749f,
     0.176035762f, 0.199474648f, 0.176035762f, 0.12098749f, 0.0647599399f, 0.0269959588f, 0.00876430422f,
     0.00221596309f, 0.000436349015f, 6.6916291e-05f},  // sigma 2
    {0.0243407022f, 0.0328565128f, 0.0426125973f, 0.0530985668f, 0.0635705292f, 0.0731235147f, 0.0808139816f,
     0.085811235f, 0.0875447392f, 0.085811235f, 0.0808139816f, 0.0731235147f, 0.0635705292f, 0.0530985668f,
     0.0426125973f, 0.0328565128f, 0.0243407022f},  // sigma 5
    {0.0139601892f, 0.0223083179f, 0.0334887505f, 0.0472267121f, 0.0625652224f, 0.0778636783f, 0.0910318643f,
     0.0999789461f, 0.103152618f, 0.0999789461f, 0.0910318643f, 0.0778636783f, 0.0625652224f, 0.0472267121f,
     0.0334887505f, 0.0223083179f, 0.0139601892f},  // sigma 4
};

GaussIntKernel gaussKernel9(float sigma, SigmaSquare square) {
    const double exact = static_cast<double>(sigma) * static_cast<double>(sigma);
    // The exact square needs double, because a 24-bit float mantissa squared fits in 53 bits; the
    // single form rounds the float product before widening.
    const double s2 = square == SigmaSquare::single ? static_cast<double>(sigma * sigma) : exact;
    GaussIntKernel k;
    k.size = 9;
    k.anchor = 4;
    k.divisor = 0;
    for (int d = -4; d <= 4; ++d) {
        // For sigma 1: d = 0 gives 512, d = 1 gives trunc(310.5) = 310, d = 2 gives 69, d = 3
        // gives 5 and d = 4 gives 0. The divisor is therefore 512 + 2 x 384 = 1280.
        const kit32s t = tap512(std::exp(-static_cast<double>(d * d) / (2.0 * s2)));
        k.taps[d + 4] = t;
        k.divisor += t;
    }
    return k;
}

int gaussVarLength(float sigma, bool vertical) {
    // Dividing by 2 and doubling drops the low bit before adding 3 or 1, so the result is odd. For
    // sigma 1.5: trunc(6.0) = 6, giving 9 vertically and 7 horizontally. For sigma 1.3: trunc(5.2)
    // = 5 becomes 4, giving 7 and 5.
    return clampLength(2 * (truncatedMultiple(4.0f, sigma) / 2) + (vertical ? 3 : 1));
}

GaussIntKernel gaussKernelVar(float sigma, bool vertical) {
    const double s2 = static_cast<double>(sigma * sigma);
    GaussIntKernel k;
    k.size = gaussVarLength(sigma, vertical);
    // The size is always odd, so size / 2 is the exact centre and distances run symmetrically from
    // -anchor to +anchor.
    k.anchor = k.size / 2;
    k.divisor = 0;
    for (int i = 0; i < k.size; ++i) {
        const int d = i - k.anchor;
        const kit32s t = tap512(std::exp(-0.5 * static_cast<double>(d * d) / s2));
        k.taps[i] = t;
        k.divisor += t;
    }
    return k;
}

// For sigma 2: trunc(6.0) = 6, so the length is 9 and the anchor is 4.
int gaussFloatLength(float sigma) { return clampLength(2 * (truncatedMultiple(3.0f, sigma) / 2) + 3); }

GaussFloatKernel gaussKernelFloat(float sigma) {
    const double s2 = static_cast<double>(sigma * sigma);
    GaussFloatKernel k;
    k.size = gaussFloatLength(sigma);
    k.anchor = k.size / 2;
    float sum = 0.0f;
    for (int i = 0; i < k.size; ++i) {
        const int d = i - k.anchor;
        k.taps[i] = static_cast<float>(std::exp(-0.5 * static_cast<double>(d * d) / s2));
        sum += k.taps[i];
    }
    // Normalising after the loop needs the complete float sum, so the taps sum to about 1 and the
    // divisor stays 1.
    for (int i = 0; i < k.size; ++i) k.taps[i] /= sum;
    return k;
}

int gaussKernel7Row(float sigma) {
    // The 0.54 offset sets where each row starts. Sigma 1.0 gives trunc(4.6) = 4, the sigma 0.9
    // row. Sigma 0.65 gives trunc(1.1) = 1, the sigma 0.6 row.
    const double r = std::trunc((static_cast<double>(sigma) - 0.54) * 10.0);
    if (!(r > 0.0)) return 0;  // negative, zero or NaN
    // Large sigmas saturate here: sigma 3.0 gives 24, which is held at row 19 (sigma 2.4).
    if (r > kGaussTable7Rows - 1) return kGaussTable7Rows - 1;
    return static_cast<int>(r);
}

const float* gaussKernel7(float sigma) { return kGaussTable7[gaussKernel7Row(sigma)]; }

const float* gaussKernel17(int type) {
    // Storage order sigma 1, 2.5, 2, 5, 4; types 1..5 ask for sigma 1, 2.5, 4, 2, 5.
    static constexpr int kRowOfType[5] = {0, 1, 4, 2, 3};
    // Type 0, negative types and types above 5 all return null instead of indexing outside
    // kRowOfType.
    if (type < 1 || type > 5) return nullptr;
    // Type 3 maps through kRowOfType[2] = 4 to stored row 4, the sigma 4 kernel.
    return kGaussTable17[kRowOfType[type - 1]];
}
