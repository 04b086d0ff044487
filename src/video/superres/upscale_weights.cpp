/*
 * Builds the refinement's weight curves for one strength. The 8-bit table evaluates the Gaussian
 * at each byte value, and the 16-bit curve scales fixed level units by the strength and pairs them
 * with fixed values.
 */
#include "video/superres/upscale_weights.h"

#include <cmath>

namespace {

// Levels in units of the strength and exp(-l^2) there; the last point is a floor.
constexpr float kLevelUnits[kUpscaleLevelCount] = {0.0f, 0.15f, 0.25f, 0.5f, 1.0f, 1.25f, 1.5f,
                                                   1.75f, 2.0f, 2.25f, 3.0f, 5.0f, 0.0f};
constexpr float kValues[kUpscaleLevelCount] = {1.0f,     0.97775f,   0.93941f,   0.7788f,     0.36788f,
                                               0.20961f, 0.1054f,    0.046771f,  0.018316f,   0.0063297f,
                                               0.00012341f, 1.3888e-11f, 1e-30f};
constexpr float kFloorLevel = 1e30f;

}  // namespace

void upscaleWeightTable_8u(float strength, unsigned char table[256]) {
    for (int i = 0; i < 256; ++i) {
        const double r = static_cast<double>(i) / strength;
        // For example, strength 10 and i = 10 give r = 1, and exp(-1) x 254.999 = 93.8 truncates
        // to 93.
        table[i] = static_cast<unsigned char>(static_cast<int>(std::exp(-r * r) * 254.999));
    }
}

UpscaleWeightPoints upscaleWeightPoints_16s(float strength) {
    UpscaleWeightPoints p{};
    for (int k = 0; k < kUpscaleLevelCount - 1; ++k) p.levels[k] = kLevelUnits[k] * strength;
    p.levels[kUpscaleLevelCount - 1] = kFloorLevel;
    // values points at this file's static array, so the returned points stay valid after the call
    // without owning it.
    p.values = kValues;
    return p;
}
