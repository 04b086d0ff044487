/*
 * Refines the four phase images of a single-image 2x upscale. upscale2X fills each phase from its
 * phase filter, then runs refineEdges passes that blend averages of source sample pairs into the
 * estimate. clampPhases bounds the half-sample phases by phase (0, 0), which is why that phase is
 * finished before any other. One Work object, sized to the region inset by kMargin, serves every
 * pass, and the pass lambda resets its base weight, pairs, median and strength before each one.
 * Kind<T> holds what differs between 8-bit and 16-bit samples.
 */
#include "video/superres/upscale_2x.h"

#include "filters/median_filters.h"
#include "kit/kit.h"
#include "video/candidates/block_candidates.h"
#include "video/candidates/candidate_steps.h"
#include "video/candidates/phase_filters.h"

namespace {

using cand_steps::at;
using cand_steps::out;
using cand_steps::Src;

// Inset of the work region on each side. refineEdges reads source samples at pair offsets from
// this origin, and clampPhases reads one sample beyond it.
constexpr int kMargin = 6;
constexpr float kMinStrength = 0.1f;
constexpr float kSecondPass = 0.75f;
constexpr float kWeightScale8u = 255.0f;
constexpr int kHalfPhaseMedian = 3;  // 5 x 5 median of the disagreement

bool validPhase(int px, int py) { return (px == 0 || px == 1) && (py == 0 || py == 1); }

// What differs between the sample types.
template <typename T>
struct Kind;

// 8-bit weights are table bytes of at most 254, so the base weight is scaled by 255 into the same
// units. scratch holds the byte weights from weigh until accumulate reads them, so nothing between
// those two calls may write scratch.
template <>
struct Kind<unsigned char> {
    using T = unsigned char;
    using Work = Upscale2XWork8u;
    static constexpr float baseScale = kWeightScale8u;
    static void phaseFilter(const Planes3<T>& s, Planes3<T>& d, int px, int py) { ::phaseFilter(s, d, px, py); }
    static void setStrength(Work& w, float s) { upscaleWeightTable_8u(s, w.table); }
    static void toFloat(Src<T> s, float* d, int ds, ImSize r) { kitConvert_8u32f_C1(s.data, s.step, d, ds, r); }
    static void fromFloat(const float* s, int ss, T* d, int ds, ImSize r) { kitConvert_32f8u_C1(s, ss, d, ds, r, 1); }
    static void median(Work& w) { medianFilter_8u_C1I(w.diff, w.medianType, w.scratch); }
    // weights (float) and the 8-bit weights in scratch from diff.
    static void weigh(Work& w) {
        applyLut_8u(w.diff.data, w.diff.step, w.scratch.data, w.scratch.step, w.size, w.table);
        kitConvert_8u32f_C1(w.scratch.data, w.scratch.step, w.weights.data, w.weights.step, w.size);
    }
    // acc_k += w x mean, the mean in diff.
    static void accumulate(Work& w, float* acc, int accStep) {
        kitAddProduct_8u32f_C1I(w.scratch.data, w.scratch.step, w.diff.data, w.diff.step, acc, accStep, w.size);
    }
};

// 16-bit weights come as floats straight from the piecewise-linear curve, so the base weight is
// used unscaled. The mean needs its own float plane, meanF, for the float product.
template <>
struct Kind<short> {
    using T = short;
    using Work = Upscale2XWork;
    static constexpr float baseScale = 1.0f;
    static void phaseFilter(const Planes3<T>& s, Planes3<T>& d, int px, int py) { ::phaseFilter(s, d, px, py); }
    static void setStrength(Work& w, float s) { w.points = upscaleWeightPoints_16s(s); }
    static void toFloat(Src<T> s, float* d, int ds, ImSize r) { kitConvert_16s32f_C1(s.data, s.step, d, ds, r); }
    static void fromFloat(const float* s, int ss, T* d, int ds, ImSize r) { kitConvert_32f16s_C1(s, ss, d, ds, r, 1); }
    static void median(Work& w) { medianFilter_16s_C1I(w.diff, w.medianType, w.scratch); }
    static void weigh(Work& w) {
        kitConvert_16s32f_C1(w.diff.data, w.diff.step, w.weights.data, w.weights.step, w.size);
        kitLutLinear_32f_C1I(w.weights.data, w.weights.step, w.size, w.points.values, w.points.levels,
                             kUpscaleLevelCount);
    }
    static void accumulate(Work& w, float* acc, int accStep) {
        kitConvert_16s32f_C1(w.diff.data, w.diff.step, w.meanF.data, w.meanF.step, w.size);
        kitAddProduct_32f_C1I(w.weights.data, w.weights.step, w.meanF.data, w.meanF.step, acc, accStep, w.size);
    }
};

// One pass: each work-region sample becomes (baseWeight x D + sum of w_i x mean_i) / (baseWeight +
// sum of w_i) in all three planes, with the same luma-derived w_i for each plane. The Work's pass
// settings must be set first, and only the phase's work region is written.
template <typename T, typename Work>
int refineEdges(Work& w, const Planes3<T>& src, Planes3<T>& phase, int px, int py) {
    using K = Kind<T>;
    if (!validPhase(px, py)) return 0;
    const ImSize r = w.size;
    if (cand_steps::emptyBlock(r)) return 1;
    // Work-plane position (0, 0) is phase and source position (marginX, marginY), and every at/out
    // call adds this offset.
    const int x0 = w.marginX, y0 = w.marginY;

    // acc_k = baseWeight x D_k, weightSum = baseWeight.
    for (int k = 0; k < 3; ++k) {
        K::toFloat(at(phase, k, x0, y0), w.acc.plane(k), w.acc.step, r);
        kitMulC_32f_C1I(w.baseWeight, w.acc.plane(k), w.acc.step, r);
    }
    kitSet_32f_C1(w.baseWeight, w.weightSum.data, w.weightSum.step, r);

    // The estimate's luma is read before the loop and the phase is written only after it, so every
    // pair of a pass is judged against the same estimate.
    const Src<T> d0 = at(phase, 0, x0, y0);
    for (const DirectionPair pair : w.pairs) {
        // A and B lie symmetric about the phase position (px / 2, py / 2). For example, phase (1,
        // 0) with pair (-1, 0) puts A at x0 - 1 and B at x0 + 2, whose midpoint is x0 + 0.5.
        const int xa = x0 + pair.dx, ya = y0 + pair.dy;
        const int xb = x0 + px - pair.dx, yb = y0 + py - pair.dy;
        // Disagreement on luma: M(|P - D| (+) |P' - D|, |P - P'|).
        cand_steps::absDiff(at(src, 0, xa, ya), d0, out(w.diff), r);
        cand_steps::absDiff(at(src, 0, xb, yb), d0, out(w.scratch), r);
        cand_steps::satAddInto(Src<T>(out(w.scratch)), out(w.diff), r);
        cand_steps::absDiff(at(src, 0, xa, ya), at(src, 0, xb, yb), out(w.scratch), r);
        cand_steps::meanInto(Src<T>(out(w.scratch)), out(w.diff), r);
        // Phase (0, 0) runs with medianType 0 and skips the median.
        if (w.medianType != 0) K::median(w);
        K::weigh(w);
        kitAdd_32f_C1I(w.weights.data, w.weights.step, w.weightSum.data, w.weightSum.step, r);
        // Each plane's pair mean is written over diff, which is free once the weights exist, so
        // chroma takes the luma weights.
        for (int k = 0; k < 3; ++k) {
            cand_steps::mean(at(src, k, xa, ya), at(src, k, xb, yb), out(w.diff), r);
            K::accumulate(w, w.acc.plane(k), w.acc.step);
        }
    }

    // D_k = acc_k / weightSum where the sum is positive; elsewhere (no weight at
    // all) the estimate stays.
    kitSet_32f_C1(1.0f, w.weights.data, w.weights.step, r);
    kitDiv_32f_C1I(w.weightSum.data, w.weightSum.step, w.weights.data, w.weights.step, r);
    kitCompareC_32f_C1(w.weightSum.data, w.weightSum.step, 0.0f, w.keep.data, w.keep.step, r, 4);
    for (int k = 0; k < 3; ++k) {
        kitMul_32f_C1I(w.weights.data, w.weights.step, w.acc.plane(k), w.acc.step, r);
        // diff stages the converted result, and the masked copy writes only where keep is set, so
        // the remaining samples keep their estimate.
        K::fromFloat(w.acc.plane(k), w.acc.step, w.diff.data, w.diff.step, r);
        if constexpr (sizeof(T) == 1)
            kitCopyMasked_8u_C1(w.diff.data, w.diff.step, out(phase, k, x0, y0).data, phase.step, r, w.keep.data,
                                w.keep.step);
        else
            kitCopyMasked_16s_C1(w.diff.data, w.diff.step, out(phase, k, x0, y0).data, phase.step, r, w.keep.data,
                                 w.keep.step);
    }
    return 1;
}

// Copies all three planes of q's sample (qx, qy) into p at (x, y).
template <typename T>
void setSample(Planes3<T>& p, int x, int y, const Planes3<T>& q, int qx, int qy) {
    for (int k = 0; k < 3; ++k) p.row(k, y)[x] = q.row(k, qy)[qx];
}

// q is read at x + 1 and y + 1, so q must be at least as large as phase, and the margins must be
// at least 1 to keep those reads inside it.
template <typename T>
void clampPhases(Planes3<T>& phase, int px, int py, int marginX, int marginY, const Planes3<T>& q) {
    if (!validPhase(px, py) || (px == 0 && py == 0)) return;
    // Neighbours in phase (0, 0), in order.
    int nx[4], ny[4], count;
    // Phase (1, 1) is bounded by the four q samples around it, and phases (1, 0) and (0, 1) by
    // Q(x, y) and the one sample along their offset.
    if (px == 1 && py == 1) {
        count = 4;
        const int ox[4] = {0, 1, 0, 1}, oy[4] = {0, 0, 1, 1};
        for (int i = 0; i < 4; ++i) nx[i] = ox[i], ny[i] = oy[i];
    } else {
        count = 2;
        nx[0] = ny[0] = 0;
        nx[1] = px;
        ny[1] = py;
    }
    for (int y = marginY; y < phase.height - marginY; ++y)
        for (int x = marginX; x < phase.width - marginX; ++x) {
            const int v = phase.row(0, y)[x];
            int lo = 0, hi = 0;
            // Scans for the neighbours with the highest and lowest luma, with both starting at the
            // first neighbour.
            for (int i = 1; i < count; ++i) {
                const int l = q.row(0, y + ny[i])[x + nx[i]];
                const int ll = q.row(0, y + ny[lo])[x + nx[lo]], lh = q.row(0, y + ny[hi])[x + nx[hi]];
                // For example, with lumas 50 and 50, hi becomes 1 and lo stays 0. A sample of luma
                // 60 then takes neighbour 1's three planes, and one of 40 takes neighbour 0's.
                // With four neighbours, ties keep the earlier index.
                if (count == 2) {
                    // Two neighbours: the larger is b when equal, the smaller a.
                    if (l >= lh) hi = i;
                    if (l < ll) lo = i;
                } else {
                    if (l > lh) hi = i;
                    if (l < ll) lo = i;
                }
            }
            const int vMax = q.row(0, y + ny[hi])[x + nx[hi]], vMin = q.row(0, y + ny[lo])[x + nx[lo]];
            // Only luma decides. A sample inside [vMin, vMax] is left as it is, and one outside
            // also takes the bounding neighbour's chroma.
            if (v > vMax)
                setSample(phase, x, y, q, x + nx[hi], y + ny[hi]);
            else if (v < vMin)
                setSample(phase, x, y, q, x + nx[lo], y + ny[lo]);
        }
}

template <typename T>
int upscale2X(const Planes3<T>& src, Planes3<T>* const phases[4], const float strengths[4], const float weights[4],
              int clampTwice) {
    using K = Kind<T>;
    // Phase (0, 0) is filtered first, also when there is no work region.
    K::phaseFilter(src, *phases[0], 0, 0);
    // For example, a 12-sample-wide source gives ww = 0, so every phase stays the plain phase
    // filter.
    const int ww = src.width - 2 * kMargin, wh = src.height - 2 * kMargin;
    if (ww <= 0 || wh <= 0) {
        // No work region: the plain phase filters.
        for (int p = 1; p < 4; ++p) K::phaseFilter(src, *phases[p], p & 1, p >> 1);
        return 1;
    }
    typename K::Work work(ww, wh, kMargin, kMargin);

    auto pass = [&](int p, float s) {
        work.baseWeight = weights[p] * K::baseScale;
        work.pairs = directionPairs[p];
        work.medianType = p == 0 ? 0 : kHalfPhaseMedian;
        K::setStrength(work, s);
        // The result is not checked because p & 1 and p >> 1 are always 0 or 1.
        refineEdges(work, src, *phases[p], p & 1, p >> 1);
    };

    // Phase (0, 0) gets both passes before the loop because clampPhases bounds every other phase
    // by its final values.
    if (strengths[0] > kMinStrength) {
        pass(0, strengths[0]);
        pass(0, kSecondPass * strengths[0]);
    }
    for (int p = 1; p < 4; ++p) {
        const int px = p & 1, py = p >> 1;
        K::phaseFilter(src, *phases[p], px, py);
        // The test is written as a negation so that a NaN strength also skips the passes.
        if (!(strengths[p] > kMinStrength)) continue;
        pass(p, strengths[p]);
        // Clamping between the passes makes the second pass start from the bounded estimate and
        // judge its pairs against it.
        clampPhases(*phases[p], px, py, kMargin, kMargin, *phases[0]);
        pass(p, kSecondPass * strengths[p]);
        if (clampTwice != 0) clampPhases(*phases[p], px, py, kMargin, kMargin, *phases[0]);
    }
    return 1;
}

}  // namespace

// Every plane is sized to the work region only, not to the whole image.
Upscale2XWorkOf<unsigned char>::Upscale2XWorkOf(int width, int height, int mx, int my)
    : marginX(mx), marginY(my), size{width, height}, acc(width, height), weightSum(width, height),
      weights(width, height), diff(width, height), scratch(width, height), keep(width, height) {}

// meanF exists only in the 16-bit work, to hold the float mean.
Upscale2XWorkOf<short>::Upscale2XWorkOf(int width, int height, int mx, int my)
    : marginX(mx), marginY(my), size{width, height}, acc(width, height), weightSum(width, height),
      weights(width, height), meanF(width, height), diff(width, height), scratch(width, height), keep(width, height) {}

int refineEdges_8u_P3(Upscale2XWork8u& work, const Planes3<unsigned char>& src, Planes3<unsigned char>& phase, int px,
                      int py) {
    return refineEdges(work, src, phase, px, py);
}
int refineEdges_16s_P3(Upscale2XWork& work, const Planes3<short>& src, Planes3<short>& phase, int px, int py) {
    return refineEdges(work, src, phase, px, py);
}

void clampPhases_8u_P3(Planes3<unsigned char>& phase, int px, int py, int marginX, int marginY,
                       const Planes3<unsigned char>& phase00) {
    clampPhases(phase, px, py, marginX, marginY, phase00);
}
void clampPhases_16s_P3(Planes3<short>& phase, int px, int py, int marginX, int marginY,
                        const Planes3<short>& phase00) {
    clampPhases(phase, px, py, marginX, marginY, phase00);
}

int upscale2X_8u_P3(const Planes3<unsigned char>& src, Planes3<unsigned char>& phase00,
                    Planes3<unsigned char>& phase10, Planes3<unsigned char>& phase01,
                    Planes3<unsigned char>& phase11, const float strengths[4], const float weights[4], int clampTwice) {
    // The array order matches p = px + 2 py in upscale2X.
    Planes3<unsigned char>* const phases[4] = {&phase00, &phase10, &phase01, &phase11};
    return upscale2X(src, phases, strengths, weights, clampTwice);
}

int upscale2X_16s_P3(const Planes3<short>& src, Planes3<short>& phase00, Planes3<short>& phase10,
                     Planes3<short>& phase01, Planes3<short>& phase11, const float strengths[4],
                     const float weights[4], int clampTwice) {
    Planes3<short>* const phases[4] = {&phase00, &phase10, &phase01, &phase11};
    return upscale2X(src, phases, strengths, weights, clampTwice);
}
