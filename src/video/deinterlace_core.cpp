#include "video/deinterlace_core.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <limits>

#include "filters/gauss_filters.h"
#include "image/plane_routines.h"
#include "image/sorted_insert.h"
#include "kit/kit.h"
#include "video/candidate_buffers.h"
#include "video/field_candidates.h"
#include "video/motion_search.h"

namespace {

// Margin of the work window inside the fields.
constexpr int kMargin = 32;
// Origin and reach of the velocity search: its block starts 20 samples inside the
// fields and the search reaches 4 x 4 = 16 samples beyond it.
constexpr int kSearchOrigin = 20;
constexpr int kSearchRange = 4;

// Below this noise level the two-row mean is the result.
constexpr double kMinNoise = 0.50001;
// Biases (single precision) beyond which a pass is left out.
constexpr float kNoSpatialFrom = 0.95f;
constexpr float kNoTemporalUpTo = 0.05f;

constexpr int kSpatialOffsets[5] = {-2, -1, 0, 1, 2};
constexpr double kSpatialWeights[5] = {1.1, 1.0, 1.0, 1.0, 1.1};
// Weight of a deviation from the tile velocity, by its absolute size (columns and
// rows alike, temporal and third pass alike).
constexpr double kDeviationWeights[6] = {1.0, 1.0, 1.05, 1.1, 1.15, 1.2};
constexpr int kThirdPassColumns[4] = {-3, -1, 1, 3};

int roundedFactor(double weight, int scale) { return static_cast<int>(weight * scale + 0.499); }

int deviationFactor(int col, int row, int scale) {
    const double wc = kDeviationWeights[col], wr = kDeviationWeights[row];
    return roundedFactor(std::sqrt(wc * wc + wr * wr), scale);
}

// ---- per sample type ---------------------------------------------------------------------

template <typename T>
struct CoreKind;

template <>
struct CoreKind<unsigned char> {
    using Buffer = CCandidates8u;
};

template <>
struct CoreKind<short> {
    using Buffer = CCandidates16s;
};

void smooth(const Plane<unsigned char>& src, Plane<unsigned char>& dst) { gauss3x3_8u_C1(src, dst); }
void smooth(const Plane<short>& src, Plane<short>& dst) { gauss3x3_16s_C1(src, dst); }

void rowMean(const Plane<unsigned char>& f, Plane<unsigned char>& dst, ImSize r) {
    kitAdd_8u_C1Sfs(f.data, f.step, f.row(1), f.step, dst.data, dst.step, r, 1);
}
void rowMean(const Plane<short>& f, Plane<short>& dst, ImSize r) {
    kitAdd_16s_C1Sfs(f.data, f.step, f.row(1), f.step, dst.data, dst.step, r, 1);
}

void copyWindow(const unsigned char* src, int srcStep, unsigned char* dst, int dstStep, ImSize r) {
    kitCopy_8u_C1(src, srcStep, dst, dstStep, r);
}
void copyWindow(const short* src, int srcStep, short* dst, int dstStep, ImSize r) {
    kitCopy_16s_C1(src, srcStep, dst, dstStep, r);
}

template <typename T>
const T* sampleAt(const Plane<T>& p, int x, int y) {
    return p.row(y) + x;
}

void velocity(const std::array<Plane<unsigned char>, 10>& g, const ImSize* block, int* vx, int* vy) {
    searchVelocity_8u(g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7], g[8], g[9], kSearchOrigin, kSearchOrigin, block,
                      kSearchRange, kSearchRange, vx, vy);
}
void velocity(const std::array<Plane<short>, 10>& g, const ImSize* block, int* vx, int* vy) {
    searchVelocity_16s(g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7], g[8], g[9], kSearchOrigin, kSearchOrigin, block,
                       kSearchRange, kSearchRange, vx, vy);
}

void spatialCandidate(const Plane<unsigned char>& cur, const Plane<unsigned char>& curS,
                      const Plane<unsigned char>& lineS, ImSize size, int factor, int bias, int x, int y, int xA,
                      int yA, int xB, int yB, Plane<unsigned char>& cost, Plane<unsigned char>& companion,
                      Plane<unsigned char>& value, Plane<unsigned char>& spare) {
    spatialCandidate_8u(cur, curS, lineS, &size, static_cast<unsigned char>(factor), static_cast<unsigned char>(bias),
                        x, y, xA, yA, xB, yB, cost, companion, value, spare);
}
void spatialCandidate(const Plane<short>& cur, const Plane<short>& curS, const Plane<short>& lineS, ImSize size,
                      int factor, int bias, int x, int y, int xA, int yA, int xB, int yB, Plane<short>& cost,
                      Plane<short>& companion, Plane<short>& value, Plane<short>& spare) {
    spatialCandidate_16s(cur, curS, lineS, &size, static_cast<short>(factor), static_cast<short>(bias), x, y, xA, yA,
                         xB, yB, cost, companion, value, spare);
}

// One reference of a temporal candidate: a field, its smoothed copy and the
// position of the window's first sample in it.
template <typename T>
struct Ref {
    const Plane<T>& field;
    const Plane<T>& smoothed;
    int x, y;
};

// The window planes of one candidate.
template <typename T>
struct CandidatePlanes {
    Plane<T> cost, companion, value, scratch;
};

void temporalCandidate(const Plane<unsigned char>& cur, const Plane<unsigned char>& curS,
                       const Plane<unsigned char>& lineS, ImSize size, int factor, const Ref<unsigned char>& X,
                       const Ref<unsigned char>& Y, const Ref<unsigned char>& Z, CandidatePlanes<unsigned char>& c) {
    temporalCandidate_8u(cur, curS, lineS, kMargin, kMargin, &size, static_cast<unsigned char>(factor), X.field,
                         X.smoothed, X.x, X.y, Y.field, Y.smoothed, Y.x, Y.y, Z.field, Z.smoothed, Z.x, Z.y, c.cost,
                         c.companion, c.value, c.scratch);
}
void temporalCandidate(const Plane<short>& cur, const Plane<short>& curS, const Plane<short>& lineS, ImSize size,
                       int factor, const Ref<short>& X, const Ref<short>& Y, const Ref<short>& Z,
                       CandidatePlanes<short>& c) {
    temporalCandidate_16s(cur, curS, lineS, kMargin, kMargin, &size, static_cast<short>(factor), X.field, X.smoothed,
                          X.x, X.y, Y.field, Y.smoothed, Y.x, Y.y, Z.field, Z.smoothed, Z.x, Z.y, c.cost, c.companion,
                          c.value, c.scratch);
}

// trunc(noiseLevel) saturated to the sample type (noiseLevel >= 0.50001 here).
template <typename T>
int noiseBias(float noiseLevel) {
    constexpr float top = static_cast<float>(std::numeric_limits<T>::max());
    return noiseLevel >= top ? static_cast<int>(std::numeric_limits<T>::max()) : static_cast<int>(noiseLevel);
}

// True when the field holds at least w x h samples.
template <typename T>
bool holdsField(const Plane<T>& p, int w, int h) {
    return p.data != nullptr && p.width >= w && p.height >= h && p.holds();
}

// The mask plane of the bounds: the 8-bit core reuses its companion plane, the
// 16-bit core has a plane of its own.
Plane<unsigned char>& boundMask(CandidatePlanes<unsigned char>& c, Plane<unsigned char>&) { return c.companion; }
Plane<unsigned char>& boundMask(CandidatePlanes<short>&, Plane<unsigned char>& own) { return own; }

template <typename T>
int deinterlaceCore(const Plane<T>& F0, const std::array<const Plane<T>*, 8>& refs, Plane<T>& A, Plane<T>& B,
                    float noiseLevel, float baseWeight, int candidates, float temporalBias, int showConfidence) {
    const Plane<T>& P1 = *refs[0];
    const Plane<T>& P2 = *refs[1];
    const Plane<T>& P4 = *refs[3];
    const Plane<T>& N1 = *refs[4];
    const Plane<T>& N2 = *refs[5];
    const Plane<T>& N4 = *refs[7];

    copyImage(F0, A);
    const int w = F0.width, h = F0.height;
    const int W = w - 2 * kMargin, H = h - 2 * kMargin;
    bool usable = W >= 2 && H >= 2 && candidates >= 1 && candidates <= 6 && holdsField(F0, w, h);
    for (const Plane<T>* r : refs) usable = usable && holdsField(*r, w, h);
    if (!usable) {
        copyImage(F0, B);
        return 0;
    }

    // Base estimate: the rounded mean of the two current rows around each missing row.
    if (B.width != w || B.height != h || !B.holds()) B.reallocate(w, h);
    rowMean(F0, B, ImSize{w, h - 1});
    if (!(static_cast<double>(noiseLevel) >= kMinNoise)) return 1;  // also NaN

    // Smoothed fields: F0, the base estimate, P1..P4, N1..N4.
    std::array<Plane<T>, 10> G;
    for (Plane<T>& g : G) g.reallocate(w, h);
    smooth(F0, G[0]);
    smooth(B, G[1]);
    for (int i = 0; i < 8; ++i) smooth(*refs[static_cast<std::size_t>(i)], G[static_cast<std::size_t>(i) + 2]);
    const Plane<T>& G0 = G[0];
    const Plane<T>& GB = G[1];
    const Plane<T>& GP1 = G[2];
    const Plane<T>& GP2 = G[3];
    const Plane<T>& GP4 = G[5];
    const Plane<T>& GN1 = G[6];
    const Plane<T>& GN2 = G[7];
    const Plane<T>& GN4 = G[9];

    const ImSize win{W, H};
    typename CoreKind<T>::Buffer buffer(W, H, kMargin, kMargin, candidates, true, showConfidence != 0);
    CandidatePlanes<T> c{Plane<T>(W, H), Plane<T>(W, H), Plane<T>(W, H), Plane<T>(W, H)};
    Plane<T> upper(W, H);
    Plane<unsigned char> ownMask;
    if constexpr (sizeof(T) != 1) ownMask.reallocate(W, H);
    const int last = candidates - 1;
    const DeinterlaceFactors f = deinterlaceFactors(temporalBias);

    // Spatial pass: the two current-field samples at the ends of a line of slope a
    // through the missing sample, (x + a, r) above and (x - a, r + 1) below.
    if (temporalBias < kNoSpatialFrom) {
        const int bias = noiseBias<T>(noiseLevel);
        for (int i = 0; i < 5; ++i) {
            const int a = kSpatialOffsets[i];
            spatialCandidate(F0, G0, GB, win, f.spatial[i], bias, kMargin, kMargin, kMargin + a, kMargin, kMargin - a,
                             kMargin + 1, c.cost, c.companion, c.value, c.scratch);
            buffer.insertCandidate(c.cost, c.value, c.companion, 0, last);
        }
    }

    // Clamp what is in the slots between the current rows above and below.
    {
        Plane<T>& lower = c.cost;
        Plane<unsigned char>& mask = boundMask(c, ownMask);
        copyWindow(sampleAt(F0, kMargin, kMargin + 1), F0.step, lower.data, lower.step, win);
        updateMin(F0, kMargin, kMargin, lower, mask);
        copyWindow(sampleAt(F0, kMargin, kMargin + 1), F0.step, upper.data, upper.step, win);
        updateMax(F0, kMargin, kMargin, upper, mask);
        buffer.clampCandidates(lower, upper, 0, last);
    }

    if (temporalBias > kNoTemporalUpTo) {
        int vx = 0, vy = 0;
        const ImSize searchBlock{w - 2 * kSearchOrigin, h - 2 * kSearchOrigin};
        velocity(G, &searchBlock, &vx, &vy);
        const int o = kMargin;

        // Motions (vx -+ dx, vy -+ dy) per field interval; the value comes from the
        // nearest other-parity field, whose row lies at the missing row's height.
        for (int dx = -3; dx <= 3; ++dx)
            for (int dy = -2; dy <= 2; ++dy) {
                const int factor = f.temporal[dx + 3][dy + 2];
                temporalCandidate(F0, G0, GB, win, factor, Ref<T>{P1, GP1, o + dx - vx, o + dy - vy},
                                  Ref<T>{P2, GP2, o + 2 * dx - 2 * vx, o + 2 * dy - 2 * vy},
                                  Ref<T>{N1, GN1, o + vx - dx, o + vy - dy}, c);
                buffer.insertCandidate(c.cost, c.value, c.companion, 0, last);
                temporalCandidate(F0, G0, GB, win, factor, Ref<T>{N1, GN1, o + dx + vx, o + dy + vy},
                                  Ref<T>{N2, GN2, o + 2 * dx + 2 * vx, o + 2 * dy + 2 * vy},
                                  Ref<T>{P1, GP1, o - dx - vx, o - dy - vy}, c);
                buffer.insertCandidate(c.cost, c.value, c.companion, 0, last);
            }

        // Third pass: the current-parity fields two intervals away, at half-sample
        // horizontal deviations k / 2 per interval, rows just above (j = 0) and
        // just below (j = 1) the missing row.
        for (int i = 0; i < 4; ++i) {
            const int k = kThirdPassColumns[i];
            const int factor = f.third[i];
            for (int j = 0; j <= 1; ++j) {
                temporalCandidate(F0, G0, GB, win, factor, Ref<T>{P2, GP2, o + k - 2 * vx, o + j - 2 * vy},
                                  Ref<T>{P4, GP4, o + 2 * k - 4 * vx, o - 1 + 2 * j - 4 * vy},
                                  Ref<T>{N2, GN2, o + 2 * vx - k, o + 1 + 2 * vy - j}, c);
                buffer.insertCandidate(c.cost, c.value, c.companion, 0, last);
                temporalCandidate(F0, G0, GB, win, factor, Ref<T>{N2, GN2, o + k + 2 * vx, o + j + 2 * vy},
                                  Ref<T>{N4, GN4, o + 2 * k + 4 * vx, o - 1 + 2 * j + 4 * vy},
                                  Ref<T>{P2, GP2, o - 2 * vx - k, o + 1 - 2 * vy - j}, c);
                buffer.insertCandidate(c.cost, c.value, c.companion, 0, last);
            }
        }
    }

    buffer.blendCandidates(noiseLevel, baseWeight, B, nullptr, 0, last);

    if (showConfidence != 0) {
        const Plane<T>& conf = buffer.confidence;
        copyWindow(conf.data, conf.step, B.row(kMargin) + kMargin, B.step, win);
        copyWindow(conf.data, conf.step, A.row(kMargin) + kMargin, A.step, win);
    }
    return 1;
}

}  // namespace

DeinterlaceFactors deinterlaceFactors(float temporalBias) {
    // A pass that does not run at this bias gets the factors of scale 64.
    const bool scaledSpatial = temporalBias > 0.5f && temporalBias < kNoSpatialFrom;
    const bool scaledTemporal = temporalBias > kNoTemporalUpTo && temporalBias <= 0.5f;
    const int s = scaledSpatial ? static_cast<int>(2.0f * temporalBias * 64.0f) : 64;
    const int m = scaledTemporal ? static_cast<int>((1.0f - temporalBias) * 2.0f * 64.0f) : 64;

    DeinterlaceFactors f{};
    for (int i = 0; i < 5; ++i) f.spatial[i] = roundedFactor(kSpatialWeights[i], s);
    for (int dx = -3; dx <= 3; ++dx)
        for (int dy = -2; dy <= 2; ++dy) f.temporal[dx + 3][dy + 2] = deviationFactor(std::abs(dx), std::abs(dy), m);
    // The third pass takes its rows at a deviation of |j - 0.5| rounded, 0 for both.
    for (int i = 0; i < 4; ++i) f.third[i] = deviationFactor(std::abs(kThirdPassColumns[i]), 0, m);
    return f;
}

int deinterlaceCore_8u(const Plane<unsigned char>& F0, const Plane<unsigned char>& P1, const Plane<unsigned char>& P2,
                       const Plane<unsigned char>& P3, const Plane<unsigned char>& P4, const Plane<unsigned char>& N1,
                       const Plane<unsigned char>& N2, const Plane<unsigned char>& N3, const Plane<unsigned char>& N4,
                       Plane<unsigned char>& A, Plane<unsigned char>& B, float noiseLevel, float baseWeight,
                       int candidates, float temporalBias, int showConfidence) {
    return deinterlaceCore<unsigned char>(F0, {&P1, &P2, &P3, &P4, &N1, &N2, &N3, &N4}, A, B, noiseLevel, baseWeight,
                                          candidates, temporalBias, showConfidence);
}

int deinterlaceCore_16s(const Plane<short>& F0, const Plane<short>& P1, const Plane<short>& P2, const Plane<short>& P3,
                        const Plane<short>& P4, const Plane<short>& N1, const Plane<short>& N2, const Plane<short>& N3,
                        const Plane<short>& N4, Plane<short>& A, Plane<short>& B, float noiseLevel, float baseWeight,
                        int candidates, float temporalBias, int showConfidence) {
    return deinterlaceCore<short>(F0, {&P1, &P2, &P3, &P4, &N1, &N2, &N3, &N4}, A, B, noiseLevel, baseWeight,
                                  candidates, temporalBias, showConfidence);
}
