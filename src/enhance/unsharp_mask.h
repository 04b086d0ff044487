// Unsharp mask of one float plane: a separable seven-tap Gaussian blur with
// replicated borders, and a blend that moves every sample away from (gain above
// 1) or towards (gain below 1) its blurred value:
//   sample' = blur + gain x (sample - blur).
// The result is not clamped.
#pragma once

#include "image/img.h"

class CUnsharpMask {
public:
    float gain = 1.0f;    // 1 leaves the plane as it is
    float radius = 0.5f;  // Gaussian sigma in pixels

    // Sharpens the plane's region in place; returns 0. Does nothing when
    // |gain - 1| <= 0.001 or radius <= 0.4 (also when either is NaN).
    int apply(GIMG<float>* plane);

    // The seven normalised taps k(i) = exp(-i^2 / (2 radius^2 + 1e-8)), i = -3 .. 3,
    // divided by their sum.
    static void kernel(float radius, float taps[7]);
};
