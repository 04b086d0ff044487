// Single-image 2x upscaling: weight functions, clamping, and the whole call
// against the phase filters and its own invariants.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "video/candidates/phase_filters.h"
#include "video/plane_fills.h"
#include "video/superres/upscale_2x.h"

namespace {

using U8 = unsigned char;
using kelvo_test::fillRandom;
using kelvo_test::fillValue;

// A smooth image with edges: a bright disc and a ramp, chroma following luma.
template <typename T>
void fillScene(Planes3<T>& p, int scale) {
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            // With the disc centred at (0.45 W, 0.55 H) and a squared radius of 60 (about 7.7
            // samples), luma is 200 inside and 40 outside, plus a texture of (3x mod 17). Chroma
            // is derived from the same l, so its edges fall where the luma edges do. Every value
            // is multiplied by `scale`, so the 16-bit runs use scale 128: the largest l, 200 + 16
            // = 216, becomes 27648, which still fits in a short.
            const double dx = x - p.width * 0.45, dy = y - p.height * 0.55;
            const int l = (dx * dx + dy * dy < 60.0 ? 200 : 40) + (x * 3) % 17;
            p.row(0, y)[x] = static_cast<T>(l * scale);
            p.row(1, y)[x] = static_cast<T>((255 - l) * scale);
            p.row(2, y)[x] = static_cast<T>((l / 2 + 50) * scale);
        }
}

// Only a's width and height drive the loops, so b must be at least as large. `inset` skips that
// many samples on every side, in all three planes.
template <typename T>
bool samePlanes(const Planes3<T>& a, const Planes3<T>& b, int inset = 0) {
    for (int k = 0; k < 3; ++k)
        for (int y = inset; y < a.height - inset; ++y)
            for (int x = inset; x < a.width - inset; ++x)
                if (a.row(k, y)[x] != b.row(k, y)[x]) return false;
    return true;
}

template <typename T>
struct Phases {
    Planes3<T> p[4];
    // Each of the four phases is filled with `fill` first. The same fill goes to phaseFiltered, so
    // samples that neither call writes still compare equal.
    Phases(int w, int h, int fill) {
        for (Planes3<T>& q : p) {
            q = Planes3<T>(w, h);
            fillValue(q, fill);
        }
    }
};

// Selects the 8-bit or the 16-bit entry point by the size of the sample type. The phases are
// passed in index order 0 to 3.
template <typename T>
int upscale(const Planes3<T>& src, Phases<T>& ph, const float s[4], const float w[4], int clampTwice) {
    if constexpr (sizeof(T) == 1)
        return upscale2X_8u_P3(src, ph.p[0], ph.p[1], ph.p[2], ph.p[3], s, w, clampTwice);
    else
        return upscale2X_16s_P3(src, ph.p[0], ph.p[1], ph.p[2], ph.p[3], s, w, clampTwice);
}

// Builds the reference for phase p from its two bits: bit 0 is the horizontal half-sample offset
// and bit 1 the vertical one, so p = 3 is offset (1, 1).
template <typename T>
Planes3<T> phaseFiltered(const Planes3<T>& src, int p, int fill) {
    Planes3<T> d(src.width, src.height);
    fillValue(d, fill);
    if constexpr (sizeof(T) == 1)
        phaseFilter(src, d, p & 1, p >> 1);
    else
        phaseFilter(src, d, p & 1, p >> 1);
    return d;
}

// ---- weight functions ------------------------------------------------------------------------

TEST(UpscaleWeights, ByteTableFallsOffWithTheStrength) {
    U8 t[256];
    // At strength 4 the first 10 entries are nonzero; at strength 1 only the first 3 are.
    upscaleWeightTable_8u(4.0f, t);
    const int want4[] = {254, 239, 198, 145, 93, 53, 26, 11, 4, 1, 0};
    for (int i = 0; i < 11; ++i) EXPECT_EQ(t[i], want4[i]) << i;
    for (int i = 11; i < 256; ++i) EXPECT_EQ(t[i], 0) << i;
    upscaleWeightTable_8u(1.0f, t);
    EXPECT_EQ(t[0], 254);
    EXPECT_EQ(t[1], 93);
    EXPECT_EQ(t[2], 4);
    for (int i = 3; i < 256; ++i) EXPECT_EQ(t[i], 0) << i;
}

TEST(UpscaleWeights, SixteenBitPointsScaleWithTheStrengthUpToAFloor) {
    // Each value is exp(-(level / strength)^2), so level 200 at strength 200 gives exp(-1), about
    // 0.368. The levels must rise strictly, and index 12 closes the table with a huge level and a
    // tiny value.
    const UpscaleWeightPoints p = upscaleWeightPoints_16s(200.0f);
    EXPECT_FLOAT_EQ(p.levels[0], 0.0f);
    EXPECT_FLOAT_EQ(p.levels[1], 30.0f);
    EXPECT_FLOAT_EQ(p.levels[4], 200.0f);
    EXPECT_FLOAT_EQ(p.levels[11], 1000.0f);
    EXPECT_FLOAT_EQ(p.levels[12], 1e30f);
    for (int k = 0; k < 12; ++k) {
        EXPECT_NEAR(p.values[k], std::exp(-std::pow(p.levels[k] / 200.0, 2)), 1e-5) << k;
        EXPECT_LT(p.levels[k], p.levels[k + 1]);
    }
    EXPECT_FLOAT_EQ(p.values[12], 1e-30f);
}

// ---- clamping --------------------------------------------------------------------------------

struct ClampCase {
    // px and py give the phase's half-sample offset.
    int px, py;
    std::vector<int> q;  // luma of the neighbours in order
    int v;
    int want;  // index of the neighbour taken, -1 when the sample stays
};

TEST(UpscaleClamp, ClampsIntoTheNeighbourRangeWithTheNeighboursColour) {
    // A luma v outside the neighbours' luma range makes the whole sample, all three planes, a copy
    // of one neighbour. For example, {9, 40, 40, 3} takes index 1 for v 50 and index 3 for v 2,
    // while v 40 lies in the range and keeps the sample.
    const ClampCase cases[] = {
        {1, 0, {30, 60}, 90, 1},  {1, 0, {60, 30}, 90, 0},  {1, 0, {50, 50}, 90, 1},  {1, 0, {50, 50}, 10, 0},
        {1, 0, {30, 60}, 10, 0},  {1, 0, {30, 60}, 45, -1}, {0, 1, {70, 20}, 99, 0},  {0, 1, {70, 20}, 5, 1},
        {1, 1, {9, 40, 40, 3}, 50, 1}, {1, 1, {9, 40, 40, 3}, 2, 3}, {1, 1, {7, 7, 7, 7}, 8, 0},
        {1, 1, {7, 7, 7, 7}, 6, 0},   {1, 1, {9, 40, 40, 3}, 40, -1},
    };
    // These are the corners of the 2 x 2 block that the diagonal phase's four neighbours occupy.
    const int ox[4] = {0, 1, 0, 1}, oy[4] = {0, 0, 1, 1};
    for (const ClampCase& c : cases) {
        // The sample sits at (1, 1) so that every neighbour, at most one sample further right and
        // down, fits in the 4 x 4 planes.
        Planes3<U8> q(4, 4), phase(4, 4);
        fillValue(q, 0);
        fillValue(phase, 0);
        const int n = static_cast<int>(c.q.size());
        for (int i = 0; i < n; ++i) {
            // Two neighbours lie one step apart along the phase's offset; four neighbours take the
            // 2 x 2 corners.
            const int x = 1 + (n == 4 ? ox[i] : i * c.px), y = 1 + (n == 4 ? oy[i] : i * c.py);
            q.row(0, y)[x] = static_cast<U8>(c.q[static_cast<std::size_t>(i)]);
            // The chroma values 100 + i and 200 + i show which neighbour was copied. The phase's
            // own chroma, 17 and 18, matches no neighbour.
            q.row(1, y)[x] = static_cast<U8>(100 + i);
            q.row(2, y)[x] = static_cast<U8>(200 + i);
        }
        phase.row(0, 1)[1] = static_cast<U8>(c.v);
        phase.row(1, 1)[1] = 17;
        phase.row(2, 1)[1] = 18;
        clampPhases_8u_P3(phase, c.px, c.py, 1, 1, q);
        const int want0 = c.want < 0 ? c.v : c.q[static_cast<std::size_t>(c.want)];
        EXPECT_EQ(phase.row(0, 1)[1], want0) << c.px << c.py << " v " << c.v;
        EXPECT_EQ(phase.row(1, 1)[1], c.want < 0 ? 17 : 100 + c.want);
        EXPECT_EQ(phase.row(2, 1)[1], c.want < 0 ? 18 : 200 + c.want);
    }
}

// ---- the whole call --------------------------------------------------------------------------

template <typename T>
void checkWeakStrengthsGiveThePhaseFilters(int scale) {
    Planes3<T> src(30, 26);
    fillScene(src, scale);
    // The strengths are a tenth, zero, a negative value and NaN, and each phase must then equal
    // plain phase filtering everywhere.
    const float s[4] = {0.1f, 0.0f, -3.0f, NAN};
    const float w[4] = {1, 1, 1, 1};
    Phases<T> ph(30, 26, 77);
    EXPECT_EQ(upscale(src, ph, s, w, 1), 1);
    for (int p = 0; p < 4; ++p) EXPECT_TRUE(samePlanes(ph.p[p], phaseFiltered(src, p, 77))) << p;
}

TEST(Upscale2X, StrengthsOfAtMostATenthGiveThePhaseFilters) {
    checkWeakStrengthsGiveThePhaseFilters<U8>(1);
    checkWeakStrengthsGiveThePhaseFilters<short>(128);
}

TEST(Upscale2X, SourceWithoutWorkRegionGivesThePhaseFilters) {
    // With the 6-sample border that checkBordersAndClamp leaves unrefined, a 12 x 12 source has no
    // inner sample left, and 10 x 10 has even less room.
    for (int size : {10, 12}) {
        Planes3<U8> src(size, size);
        fillRandom(src, 4, 0, 255);
        const float s[4] = {4, 4, 4, 4}, w[4] = {1, 1, 1, 1};
        Phases<U8> ph(size, size, 9);
        EXPECT_EQ(upscale(src, ph, s, w, 1), 1);
        for (int p = 0; p < 4; ++p) EXPECT_TRUE(samePlanes(ph.p[p], phaseFiltered(src, p, 9))) << size << " " << p;
    }
}

template <typename T>
void checkFlatStaysFlat(int v) {
    Planes3<T> src(24, 20);
    fillValue(src, v);
    const float s[4] = {3, 3, 3, 3}, w[4] = {0.2f, 0.2f, 0.2f, 0.2f};
    Phases<T> ph(24, 20, 0);
    // clampTwice is 0 here. Only samples at least 3 in from each edge are checked.
    ASSERT_EQ(upscale(src, ph, s, w, 0), 1);
    for (int p = 0; p < 4; ++p)
        for (int k = 0; k < 3; ++k)
            for (int y = 3; y < 17; ++y)
                for (int x = 3; x < 21; ++x) ASSERT_EQ(ph.p[p].row(k, y)[x], v) << p;
}

TEST(Upscale2X, FlatImageStaysFlat) {
    checkFlatStaysFlat<U8>(131);
    // 131 * 128 + 5 = 16773, a value that does not lie on the 8-bit grid scaled by 128.
    checkFlatStaysFlat<short>(131 * 128 + 5);
}

template <typename T>
void checkBordersAndClamp(int scale) {
    const int W = 34, H = 30;
    Planes3<T> src(W, H);
    fillRandom(src, 21, 0, 255 * scale);
    const float s[4] = {6.0f * scale, 6.0f * scale, 6.0f * scale, 6.0f * scale}, w[4] = {0.3f, 0.3f, 0.3f, 0.3f};
    Phases<T> ph(W, H, 55);
    ASSERT_EQ(upscale(src, ph, s, w, 1), 1);
    bool refined = false;
    for (int p = 0; p < 4; ++p) {
        const Planes3<T> plain = phaseFiltered(src, p, 55);
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    // Samples within 6 of an edge must match the plain phase filter exactly; inner
                    // samples only have to differ somewhere, which `refined` records.
                    const bool inner = x >= 6 && x < W - 6 && y >= 6 && y < H - 6;
                    if (!inner) ASSERT_EQ(ph.p[p].row(k, y)[x], plain.row(k, y)[x]) << p << " " << x << "," << y;
                    else refined = refined || ph.p[p].row(k, y)[x] != plain.row(k, y)[x];
                }
        // Phase 0 is the grid whose luma bounds the others, so it has no range check of its own.
        if (p == 0) continue;
        // With clampTwice no half-sample phase leaves its neighbours' luma range.
        const int px = p & 1, py = p >> 1;
        for (int y = 6; y < H - 6; ++y)
            for (int x = 6; x < W - 6; ++x) {
                // The bounds start at plus and minus 2^20, beyond any 8-bit or 16-bit sample.
                int lo = 1 << 20, hi = -(1 << 20);
                // For p = 1 the range covers (x, y) and (x + 1, y); for p = 3 it covers the whole
                // 2 x 2 block.
                for (int j = 0; j <= py; ++j)
                    for (int i = 0; i <= px; ++i) {
                        lo = std::min<int>(lo, ph.p[0].row(0, y + j)[x + i]);
                        hi = std::max<int>(hi, ph.p[0].row(0, y + j)[x + i]);
                    }
                const int v = ph.p[p].row(0, y)[x];
                ASSERT_TRUE(v >= lo && v <= hi) << p << " at " << x << "," << y;
            }
    }
    EXPECT_TRUE(refined);
}

TEST(Upscale2X, RefinesOnlyTheWorkRegionAndClampsTwice) {
    checkBordersAndClamp<U8>(1);
    checkBordersAndClamp<short>(128);
}

TEST(Upscale2X, ClampingOnceLetsTheSecondPassLeaveTheRange) {
    // Not a guarantee for every image, but random texture shows it.
    const int W = 40, H = 40;
    Planes3<U8> src(W, H);
    fillRandom(src, 8, 0, 255);
    const float s[4] = {12, 12, 12, 12}, w[4] = {0.05f, 0.05f, 0.05f, 0.05f};
    Phases<U8> once(W, H, 0), twice(W, H, 0);
    upscale(src, once, s, w, 0);
    upscale(src, twice, s, w, 1);
    // Phase 0 does not depend on the clamping flag; at least one half-sample phase must.
    EXPECT_TRUE(samePlanes(once.p[0], twice.p[0]));
    EXPECT_FALSE(samePlanes(once.p[1], twice.p[1]) && samePlanes(once.p[2], twice.p[2]) &&
                 samePlanes(once.p[3], twice.p[3]));
}

TEST(Upscale2X, ZeroWeightSumKeepsTheEstimate) {
    // Base weight 0 and a strength so small that only a disagreement of 0 weighs:
    // where no pair agrees, the phase keeps its phase-filter estimate.
    const int W = 26, H = 24;
    Planes3<U8> src(W, H);
    std::mt19937 rng(5);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) src.row(k, y)[x] = static_cast<U8>(rng() % 2 ? 200 : 10);
    // A strength of 0.11 lies just above the tenth at which refinement is skipped, and zero base
    // weights leave only exact agreements to weigh.
    const float s[4] = {0.11f, 0, 0, 0}, w[4] = {0, 0, 0, 0};
    Phases<U8> ph(W, H, 0);
    upscale(src, ph, s, w, 0);
    // Recompute the first pass's agreement from the plain estimate: samples where no
    // pair agrees keep it through both passes.
    const Planes3<U8> plain = phaseFiltered(src, 0, 0);
    int kept = 0;
    for (int y = 6; y < H - 6; ++y)
        for (int x = 6; x < W - 6; ++x) {
            // d is the plain phase-0 estimate that the first pass starts from.
            const int d = plain.row(0, y)[x];
            bool agree = false;
            for (const DirectionPair pr : directionPairs[0]) {
                const int a = src.row(0, y + pr.dy)[x + pr.dx], b = src.row(0, y - pr.dy)[x - pr.dx];
                // A pair agrees when the summed absolute differences among a, b and d are at most
                // 1.
                agree = agree || (std::abs(a - d) + std::abs(b - d) + std::abs(a - b) <= 1);
            }
            if (agree) continue;
            ++kept;
            for (int k = 0; k < 3; ++k) EXPECT_EQ(ph.p[0].row(k, y)[x], plain.row(k, y)[x]) << x << "," << y;
        }
    // At least one non-agreeing sample must exist, so that the check above ran at all.
    EXPECT_GT(kept, 0);
}

}  // namespace
