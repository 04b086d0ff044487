/*
 * Derives the plan of the motion-compensated cores. factors turns the bias and chroma weight into
 * 8-bit cost multipliers on a base of 64, temporalOn and spatialOn pick the passes, and
 * deviationSet with deviations picks the offset list for each level. temporalCandidateCount walks
 * the same lists the temporal pass iterates, so its count matches the candidates that pass
 * inserts.
 */
#include "video/fusion/fusion_plan.h"

#include <cmath>

namespace fusion_plan {

namespace {

constexpr int kUnit = 64;

// Three lists of lengths 7, 5 and 3, each ascending and symmetric about 0.
constexpr int kWide[] = {-3, -2, -1, 0, 1, 2, 3};
constexpr int kMid[] = {-2, -1, 0, 1, 2};
constexpr int kNarrow[] = {-1, 0, 1};

// The low 8 bits of trunc(v); a value outside the int range (or NaN) truncates
// to the integer-indefinite 0x80000000, whose low 8 bits are 0.
int low8OfTrunc(float v) {
    // The negated range test also catches NaN, and the bounds keep the long long conversion
    // defined.
    if (!(v > -2147483648.0f && v < 2147483648.0f)) return 0;
    const long long t = static_cast<long long>(v);
    // Masking the unsigned value keeps the two's-complement low byte of a negative, so trunc(-1.5)
    // = -1 gives 255.
    return static_cast<int>(static_cast<unsigned long long>(t) & 0xFFu);
}

}  // namespace

Factors factors(float temporalBias, float chromaWeight) {
    Factors f{};
    f.chroma = low8OfTrunc(static_cast<float>(kUnit) * chromaWeight);
    // At 0.5 or below the temporal factor grows instead; for example, bias 0.25 gives (1 - 0.25) x
    // 2 x 64 = 96.
    if (temporalBias > 0.5f) {
        f.spatial = low8OfTrunc(2.0f * temporalBias * static_cast<float>(kUnit));
        f.temporal = kUnit;
    } else {
        f.spatial = kUnit;
        f.temporal = low8OfTrunc((1.0f - temporalBias) * 2.0f * static_cast<float>(kUnit));
    }
    return f;
}

bool temporalOn(float temporalBias) { return static_cast<double>(temporalBias) > 0.05; }
bool spatialOn(float temporalBias) { return static_cast<double>(temporalBias) < 0.95; }

DeviationSet deviationSet(int vx, int vy) {
    if (vx == 0 && vy == 0) return DeviationSet::still;
    if (vx <= 1 && vy <= 1) return DeviationSet::slow;
    return DeviationSet::fast;
}

std::span<const int> deviations(DeviationSet set, int k) {
    switch (k) {
        case 1:
            return kWide;
        case 2:
            return kMid;
        case 3:
            return set == DeviationSet::still ? std::span<const int>(kMid) : std::span<const int>(kNarrow);
        case 4:
            return set == DeviationSet::fast ? std::span<const int>() : std::span<const int>(kNarrow);
        default:
            return {};
    }
}

// For example, the slow set with a = 4 gives 49 + 25 + 9 + 9 = 92.
int temporalCandidateCount(DeviationSet set, int a) {
    int n = 0;
    for (int k = 1; k <= a; ++k) {
        const int len = static_cast<int>(deviations(set, k).size());
        n += len * len;
    }
    return n;
}

}  // namespace fusion_plan
