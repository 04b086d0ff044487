// Weight functions of the single-image 2x edge refinement: how much a direction
// pair's average counts, from the pair's disagreement d and the phase's strength s.
//  - 8-bit: a 256-entry byte table, table[i] = trunc(exp(-(i / s)^2) x 254.999),
//    so table[0] = 254 and the weights reach 0 once i / s exceeds about 2.354.
//  - 16-bit: a piecewise-linear function through 13 points, levels 0 ... 5 s in
//    units of s with the values exp(-l^2) there, then a floor of 1e-30 at 1e30.
#pragma once

inline constexpr int kUpscaleLevelCount = 13;

void upscaleWeightTable_8u(float strength, unsigned char table[256]);

struct UpscaleWeightPoints {
    float levels[kUpscaleLevelCount];
    const float* values;  // kUpscaleLevelCount values at the levels
};
UpscaleWeightPoints upscaleWeightPoints_16s(float strength);
