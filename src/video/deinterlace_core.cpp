#include "video/deinterlace_core.h"

#include <array>
#include <cmath>
#include <cstdlib>

#include "image/plane_routines.h"
#include "kit/kit.h"

namespace {

constexpr int kMargin = 32;
constexpr double kMinNoise = 0.50001;
constexpr float kNoSpatialFrom = 0.95f;
constexpr float kNoTemporalUpTo = 0.05f;
constexpr double kSpatialWeights[5] = {1.1, 1.0, 1.0, 1.0, 1.1};
constexpr double kDeviationWeights[6] = {1.0, 1.0, 1.05, 1.1, 1.15, 1.2};
constexpr int kThirdPassColumns[4] = {-3, -1, 1, 3};

int roundedFactor(double weight, int scale) { return static_cast<int>(weight * scale + 0.499); }

int deviationFactor(int col, int row, int scale) {
    const double wc = kDeviationWeights[col], wr = kDeviationWeights[row];
    return roundedFactor(std::sqrt(wc * wc + wr * wr), scale);
}

void rowMean(const Plane<unsigned char>& f, Plane<unsigned char>& dst, ImSize r) {
    kitAdd_8u_C1Sfs(f.data, f.step, f.row(1), f.step, dst.data, dst.step, r, 1);
}
void rowMean(const Plane<short>& f, Plane<short>& dst, ImSize r) {
    kitAdd_16s_C1Sfs(f.data, f.step, f.row(1), f.step, dst.data, dst.step, r, 1);
}

template <typename T>
bool holdsField(const Plane<T>& p, int w, int h) {
    return p.data != nullptr && p.width >= w && p.height >= h && p.holds();
}

template <typename T>
int deinterlaceCore(const Plane<T>& F0, const std::array<const Plane<T>*, 8>& refs, Plane<T>& A, Plane<T>& B,
                    float noiseLevel, float, int candidates, float, int) {
    copyImage(F0, A);
    const int w = F0.width, h = F0.height;
    const int W = w - 2 * kMargin, H = h - 2 * kMargin;
    bool usable = W >= 2 && H >= 2 && candidates >= 1 && candidates <= 6 && holdsField(F0, w, h);
    for (const Plane<T>* r : refs) usable = usable && holdsField(*r, w, h);
    if (!usable) {
        copyImage(F0, B);
        return 0;
    }
    if (B.width != w || B.height != h || !B.holds()) B.reallocate(w, h);
    rowMean(F0, B, ImSize{w, h - 1});
    if (!(static_cast<double>(noiseLevel) >= kMinNoise)) return 1;
    return 1;
}

}  // namespace

DeinterlaceFactors deinterlaceFactors(float temporalBias) {
    const bool scaledSpatial = temporalBias > 0.5f && temporalBias < kNoSpatialFrom;
    const bool scaledTemporal = temporalBias > kNoTemporalUpTo && temporalBias <= 0.5f;
    const int s = scaledSpatial ? static_cast<int>(2.0f * temporalBias * 64.0f) : 64;
    const int m = scaledTemporal ? static_cast<int>((1.0f - temporalBias) * 2.0f * 64.0f) : 64;
    DeinterlaceFactors f{};
    for (int i = 0; i < 5; ++i) f.spatial[i] = roundedFactor(kSpatialWeights[i], s);
    for (int dx = -3; dx <= 3; ++dx)
        for (int dy = -2; dy <= 2; ++dy) f.temporal[dx + 3][dy + 2] = deviationFactor(std::abs(dx), std::abs(dy), m);
    for (int i = 0; i < 4; ++i) f.third[i] = deviationFactor(std::abs(kThirdPassColumns[i]), 0, m);
    return f;
}

int deinterlaceCore_8u(const Plane<unsigned char>& F0, const Plane<unsigned char>& P1,
                       const Plane<unsigned char>& P2, const Plane<unsigned char>& P3,
                       const Plane<unsigned char>& P4, const Plane<unsigned char>& N1,
                       const Plane<unsigned char>& N2, const Plane<unsigned char>& N3,
                       const Plane<unsigned char>& N4, Plane<unsigned char>& A, Plane<unsigned char>& B,
                       float noiseLevel, float baseWeight, int candidates, float temporalBias, int showConfidence) {
    return deinterlaceCore<unsigned char>(F0, {&P1, &P2, &P3, &P4, &N1, &N2, &N3, &N4}, A, B, noiseLevel, baseWeight,
                                          candidates, temporalBias, showConfidence);
}

int deinterlaceCore_16s(const Plane<short>& F0, const Plane<short>& P1, const Plane<short>& P2,
                        const Plane<short>& P3, const Plane<short>& P4, const Plane<short>& N1,
                        const Plane<short>& N2, const Plane<short>& N3, const Plane<short>& N4, Plane<short>& A,
                        Plane<short>& B, float noiseLevel, float baseWeight, int candidates, float temporalBias,
                        int showConfidence) {
    return deinterlaceCore<short>(F0, {&P1, &P2, &P3, &P4, &N1, &N2, &N3, &N4}, A, B, noiseLevel, baseWeight,
                                  candidates, temporalBias, showConfidence);
}
