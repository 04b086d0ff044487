// The one algorithm of the multi-frame 2x super-resolution cores, shared by the
// one-plane members (super_res_2x.h) and the three-plane members
// (super_res_2x_p3.h) through a traits type that supplies what differs:
//
//   Frame, Work        the frame record and the candidate value plane record
//   Buffer             the candidate buffer
//   kMargin            margin of the work region in every frame and phase plane
//   kReplicateRing     fill the phases' outer 3 samples, which the phase filter
//                      does not write, from the nearest written ones
//   lo, hi             the sample range (for the blend's reference constants)
//   refIndexOk(r)      the accepted centre indices (r >= 0 already holds)
//   frameOk(f, ref)    a window frame of the centre's size, with storage
//   sharpen, search, phaseFilter, copy
//   spatial, temporal  the candidate generators of phase p (given the settings)
//   gradient           the gradient map of the centre frame's luma
//   subC, thresholdGT, copyRegion   single-plane kit steps over the work region
//   showConfidence(phase, buffer, size)   the confidence layout of one phase
//   finishConfidence(phases, gradient, size)   the layout after phase (1, 1)
//
// See super_res_2x.h for the algorithm and its results. The blend takes every
// slot: a slot that no candidate reached at a sample (its pass switched off, no
// frame at that distance, or only candidates of saturated cost) still holds the
// empty cost from the reset and weighs nothing there.
#pragma once

#include "video/superres/direction_pairs.h"
#include "video/superres/plane_triple.h"
#include "video/superres/super_res_plan.h"
#include "video/superres/super_res_window.h"

namespace super_res {

inline constexpr int kMaxSlots = 12;
inline constexpr int kSearchRange = 4;
// Below this noise level a phase keeps its single-frame estimate.
inline constexpr float kRefineNoise = 0.51f;
// Gaussian of the gradient map.
inline constexpr float kGradientSigma = 1.2f;
// The widest slot range of the reset and the blend.
inline constexpr int kAllSlots = 9999;

template <typename Traits>
bool acceptable(const typename Traits::Frame* frames, int r, const int slots[2]) {
    const typename Traits::Frame& ref = frames[r];
    const int m = Traits::kMargin;
    if (!Traits::refIndexOk(r) || ref.width - 2 * m < 2 || ref.height - 2 * m < 2) return false;
    // Each count is bounded before the sum, which could not overflow then.
    if (slots[0] < 1 || slots[1] < 1 || slots[0] > kMaxSlots || slots[1] > kMaxSlots ||
        slots[0] + slots[1] > kMaxSlots)
        return false;
    for (int i = 0; i <= 2 * r; ++i)
        if (!Traits::frameOk(frames[i], ref)) return false;
    return true;
}

template <typename Traits>
void phaseFilter(const typename Traits::Frame& ref, typename Traits::Frame& phase, int px, int py) {
    Traits::phaseFilter(ref, phase, px, py);
    if constexpr (Traits::kReplicateRing) Traits::replicateRing(phase, ref.width, ref.height);
}

template <typename Traits>
int superRes2XCore(const SuperRes2XWindow<typename Traits::Frame>& window, const SuperRes2XSettings& settings) {
    const int r = window.refIndex;
    typename Traits::Frame* const frames = window.frames;
    typename Traits::Frame* const* phases = window.phases;
    const float* const noise = settings.noiseLevels;
    const int* const slots = settings.slots;
    const int showConfidence = settings.showConfidence;
    using Frame = typename Traits::Frame;
    using Single = typename Traits::Single;
    constexpr int m = Traits::kMargin;
    if (r < 0) return 0;
    Frame& ref = frames[r];
    if (!acceptable<Traits>(frames, r, slots)) {
        for (int p = 0; p < 4; ++p) Traits::copy(ref, *phases[p]);
        return 0;
    }

    bool fast = true;
    for (int p = 0; p < 4; ++p) fast = fast && noise[p] < kRefineNoise;
    if (fast) {
        Traits::copy(ref, *phases[0]);
        for (int p = 1; p < 4; ++p) phaseFilter<Traits>(ref, *phases[p], p & 1, p >> 1);
        return 1;
    }

    PhaseControl control[4];
    bool anyTemporal = false;
    for (int p = 0; p < 4; ++p) {
        control[p] = phaseControl(settings.temporalBias[p]);
        anyTemporal = anyTemporal || control[p].temporalOn;
    }

    const ImSize work{ref.width - 2 * m, ref.height - 2 * m};
    int vx = 0, vy = 0;
    if (anyTemporal) Traits::search(frames, r, work, &vx, &vy);

    {
        PlaneTriple<Single> triple;
        for (int i = 0; i <= 2 * r; ++i) Traits::sharpen(triple, frames[i], settings.preSharpen);
    }

    const MotionSet set = motionSet(vx, vy);
    const int spatialSlots = slots[0], temporalSlots = slots[1];
    typename Traits::Buffer buffer(work.width, work.height, m, m, spatialSlots + temporalSlots, true,
                                   showConfidence != 0);
    typename Traits::Work value(work.width, work.height);
    Plane<Single> cost(work.width, work.height), companion(work.width, work.height), scratch(work.width, work.height),
        gradient(work.width, work.height);

    Traits::gradient(ref, gradient, scratch, work);

    for (int p = 0; p < 4; ++p) {
        const int px = p & 1, py = p >> 1;
        Frame& phase = *phases[p];
        if (p == 0 && noise[0] < kRefineNoise) {
            Traits::copy(ref, phase);
            continue;
        }
        phaseFilter<Traits>(ref, phase, px, py);
        if (noise[p] < kRefineNoise) continue;

        buffer.resetCandidates(0, kAllSlots);
        const PhaseControl& c = control[p];
        if (c.spatialOn) {
            for (const DirectionPair d : directionPairs[p]) {
                Traits::spatial(settings, p, phase, ref, c.spatialFactor, spatialPositions(m, px, py, d), cost, value,
                                companion, scratch, buffer, 0, spatialSlots - 1);
            }
        }
        if (c.temporalOn) {
            for (int k = 1; k <= r; ++k)
                for (const int a : temporalOffsets(set, k, px))
                    for (const int b : temporalOffsets(set, k, py)) {
                        Traits::temporal(settings, p, phase, frames[r - k], frames[r + k], c.temporalFactor,
                                         temporalPositions(m, px, py, k, a, b, vx, vy), cost, value, companion,
                                         scratch, buffer, spatialSlots, spatialSlots + temporalSlots - 1);
                    }
        }

        // Reference plane of the blend: min(round((G - n) / 4), 2n') with n, n' the
        // truncated noise level and its double, lowering every candidate's cost
        // where the centre frame has texture or edges.
        const Plane<Single>* reference = nullptr;
        if (p != 0) {
            Plane<Single>& rp = companion;
            Traits::copyRegion(gradient.data, gradient.step, rp.data, rp.step, work);
            Traits::subC(truncSaturate(noise[p], Traits::lo, Traits::hi), rp, work, 2);
            Traits::thresholdGT(rp, work, truncSaturate(2.0f * noise[p], Traits::lo, Traits::hi));
            reference = &rp;
        }
        buffer.blendCandidates(noise[p], settings.baseWeights[p], phase, reference, 0, kAllSlots);
        if (showConfidence != 0) {
            Traits::showConfidence(phase, buffer, work);
            if (p == 3) Traits::finishConfidence(phases, gradient, work);
        }
    }
    return 1;
}

}  // namespace super_res
