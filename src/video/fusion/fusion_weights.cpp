/*
 * Builds the weight maps of the global-shift cores. table_8u fills a 256-entry Gaussian lookup,
 * points_16s builds the breakpoints of a piecewise-linear map, and weigh_16s clamps a cost plane
 * and then applies that map. Each level factor is paired with the precomputed value at the next
 * index, so kLevelFactors and kValues must stay aligned.
 */
#include "video/fusion/fusion_weights.h"

#include <cmath>

#include "kit/kit.h"

namespace fusion_weights {

namespace {

constexpr short kLargestWeighedCost = 32766;
constexpr float kLevelCap = 32767.0f;
// Entry i - 1 holds the factor of breakpoint i; breakpoints 0 and 12 are fixed at 0 and 32767.
constexpr float kLevelFactors[kPoints16s - 2] = {0.15f, 0.25f, 0.5f, 1.0f, 1.25f, 1.5f,
                                                 1.75f, 2.0f,  2.25f, 3.0f, 5.0f};
constexpr int kValues[kPoints16s] = {32767, 32038, 30782, 25519, 12054, 6868, 3454, 1533, 600, 207, 4, 0, 0};

}  // namespace

void table_8u(float noiseLevel, unsigned char table[256]) {
    // For example, noiseLevel 20 gives s = 10, so cost 10 weighs trunc(255 / e) = 93.
    const double s = static_cast<double>(noiseLevel) * 0.5;
    for (int i = 0; i < 256; ++i) {
        const double x = static_cast<double>(i) / s;
        const double v = 255.0 * std::exp(-(x * x));
        // v lies in 0..255, or is NaN (a NaN noise level)
        table[i] = v >= 0.0 ? static_cast<unsigned char>(v) : 0;
    }
    // Forced because i / s at i = 0 is NaN when s is 0 or NaN, which would otherwise store 0.
    table[0] = 255;
}

Points16s points_16s(float noiseLevel) {
    Points16s p{};
    p.levels[0] = 0;
    for (int i = 1; i < kPoints16s - 1; ++i) {
        float level = kLevelFactors[i - 1] * noiseLevel;
        // Capping before the cast keeps large noise levels in range; NaN fails both tests and
        // becomes 0.
        if (level > kLevelCap) level = kLevelCap;
        p.levels[i] = level >= 0.0f ? static_cast<int>(level) : 0;
    }
    p.levels[kPoints16s - 1] = 32767;
    for (int i = 0; i < kPoints16s; ++i) p.values[i] = kValues[i];
    return p;
}

void weigh_16s(Plane<short>& cost, Plane<short>& weight, const Points16s& points) {
    const ImSize size = cost.size();
    // Clamping first keeps every cost strictly below the last level 32767, inside the map's final
    // interval.
    kitThresholdGT_16s_C1I(cost.data, cost.step, size, kLargestWeighedCost);
    kitLutLinear_16s_C1(cost.data, cost.step, weight.data, weight.step, size, points.values, points.levels,
                        kPoints16s);
}

}  // namespace fusion_weights
