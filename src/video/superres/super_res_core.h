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
//   sharpen, search, copy
//   phaseFilter(src, dst, px, py, part)   the phase filter over a part
//   spatial, temporal  the candidate generators of phase p (given the settings),
//                      the current phase read from a given origin; each makes
//                      its candidate into the planes given and hands them to
//                      the insertion given (insertCandidate)
//   gradient           the gradient map of the centre frame's luma
//   subC, thresholdGT, copyRegion   single-plane kit steps over the work region
//   showConfidence(phase, buffer, region)   the confidence layout of one phase
//   finishConfidence(phases, gradient, region)   the layout after phase (1, 1)
//                      (region: plane coordinates; the gradient map covers the
//                      whole work region)
//
// See super_res_2x.h for the algorithm and its results. The blend takes every
// slot: a slot that no candidate reached at a sample (its pass switched off, no
// frame at that distance, or only candidates of saturated cost) still holds the
// empty cost from the reset and weighs nothing there.
#pragma once

#include <algorithm>

#include "video/candidates/paired_insertion.h"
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
// How far a candidate's smoothing reaches: the cross median (1) and the 5 x 5
// box (2) after it. A sample this far inside the candidate region has the cost
// and companion it would have in any larger region.
inline constexpr int kCandidateReach = 3;

// The part of the phase planes a call writes (plane coordinates): the caller's
// needed part widened by kCandidateReach, or all of a plane of the given size
// when the needed part is empty.
inline ImRect superRes2XPart(const ImRect& needed, ImSize plane) {
    if (needed.width <= 0 || needed.height <= 0) return ImRect{0, 0, plane.width, plane.height};
    return ImRect{needed.x - kCandidateReach, needed.y - kCandidateReach, needed.width + 2 * kCandidateReach,
                  needed.height + 2 * kCandidateReach};
}

// The region (plane coordinates) whose samples the candidates and the blend
// refine: the written part clipped to the work region of margin m and size
// work (empty when they do not meet). Outside it the written part holds the
// single-frame estimate.
inline ImRect superRes2XRegion(const ImRect& part, int m, ImSize work) {
    const int x0 = std::max(m, part.x), y0 = std::max(m, part.y);
    const int x1 = std::min(m + work.width, part.x + part.width);
    const int y1 = std::min(m + work.height, part.y + part.height);
    if (x1 <= x0 || y1 <= y0) return ImRect{m, m, 0, 0};
    return ImRect{x0, y0, x1 - x0, y1 - y0};
}

// Pair positions for the work region at (origin, origin), moved to a region
// that starts dx, dy samples further in.
inline PairPositions movedBy(PairPositions p, int dx, int dy) {
    return {p.xA + dx, p.yA + dy, p.xB + dx, p.yB + dy};
}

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

// The phase filter over the written part (the whole plane where the ring is
// replicated from it).
template <typename Traits>
void phaseFilter(const typename Traits::Frame& ref, typename Traits::Frame& phase, int px, int py,
                 const ImRect& part) {
    if constexpr (Traits::kReplicateRing) {
        Traits::phaseFilter(ref, phase, px, py, ImRect{0, 0, ref.width, ref.height});
        Traits::replicateRing(phase, ref.width, ref.height);
    } else {
        Traits::phaseFilter(ref, phase, px, py, part);
    }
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

    const ImRect part = superRes2XPart(window.needed, ImSize{ref.width, ref.height});
    bool fast = true;
    for (int p = 0; p < 4; ++p) fast = fast && noise[p] < kRefineNoise;
    if (fast) {
        Traits::copy(ref, *phases[0]);
        for (int p = 1; p < 4; ++p) phaseFilter<Traits>(ref, *phases[p], p & 1, p >> 1, part);
        return 1;
    }

    PhaseControl control[4];
    bool anyTemporal = false;
    for (int p = 0; p < 4; ++p) {
        control[p] = phaseControl(settings.temporalBias[p]);
        anyTemporal = anyTemporal || control[p].temporalOn;
    }

    const ImSize work{ref.width - 2 * m, ref.height - 2 * m};
    // The candidates and the blend cover `region` (rs: its size; dx, dy: its
    // offset in the work region); the motion search and the gradient map the
    // whole work region, so that they are the same whatever part is refined.
    const ImRect region = superRes2XRegion(part, m, work);
    const ImSize rs{region.width, region.height};
    const int dx = region.x - m, dy = region.y - m;
    int vx = 0, vy = 0;
    if (anyTemporal) Traits::search(frames, r, work, &vx, &vy);

    {
        PlaneTriple<Single> triple;
        for (int i = 0; i <= 2 * r; ++i) Traits::sharpen(triple, frames[i], settings.preSharpen);
    }

    const MotionSet set = motionSet(vx, vy);
    const int spatialSlots = slots[0], temporalSlots = slots[1];
    Plane<Single> gradient(work.width, work.height);
    {
        Plane<Single> scratch(work.width, work.height);
        Traits::gradient(ref, gradient, scratch, work);
    }
    typename Traits::Buffer buffer(rs.width, rs.height, region.x, region.y, spatialSlots + temporalSlots, true,
                                   showConfidence != 0);
    // the candidates are made as whole planes and inserted two at a time
    PairedInsertion<typename Traits::Buffer, Single, typename Traits::Work> into(buffer, rs);
    Plane<Single> scratch(rs.width, rs.height);
    const ImPoint at{region.x, region.y};

    for (int p = 0; p < 4; ++p) {
        const int px = p & 1, py = p >> 1;
        Frame& phase = *phases[p];
        if (p == 0 && noise[0] < kRefineNoise) {
            Traits::copy(ref, phase);
            continue;
        }
        phaseFilter<Traits>(ref, phase, px, py, part);
        if (noise[p] < kRefineNoise || rs.width <= 0 || rs.height <= 0) continue;

        buffer.resetCandidates(0, kAllSlots);
        const PhaseControl& c = control[p];
        if (c.spatialOn) {
            for (const DirectionPair d : directionPairs[p]) {
                Traits::spatial(settings, p, phase, ref, c.spatialFactor, at,
                                movedBy(spatialPositions(m, px, py, d), dx, dy), into.cost(), into.value(),
                                into.companion(), scratch, into, 0, spatialSlots - 1);
            }
            into.flush();
        }
        if (c.temporalOn) {
            for (int k = 1; k <= r; ++k)
                for (const int a : temporalOffsets(set, k, px))
                    for (const int b : temporalOffsets(set, k, py)) {
                        Traits::temporal(settings, p, phase, frames[r - k], frames[r + k], c.temporalFactor, at,
                                         movedBy(temporalPositions(m, px, py, k, a, b, vx, vy), dx, dy),
                                         into.cost(), into.value(), into.companion(), scratch, into, spatialSlots,
                                         spatialSlots + temporalSlots - 1);
                    }
            into.flush();
        }

        // Reference plane of the blend: min(round((G - n) / 4), 2n') with n, n' the
        // truncated noise level and its double, lowering every candidate's cost
        // where the centre frame has texture or edges.
        const Plane<Single>* reference = nullptr;
        if (p != 0) {
            Plane<Single>& rp = scratch;  // free once the candidates are in
            Traits::copyRegion(plane_detail::sampleAt(gradient.data, gradient.step, dx, dy), gradient.step, rp.data,
                               rp.step, rs);
            Traits::subC(truncSaturate(noise[p], Traits::lo, Traits::hi), rp, rs, 2);
            Traits::thresholdGT(rp, rs, truncSaturate(2.0f * noise[p], Traits::lo, Traits::hi));
            reference = &rp;
        }
        buffer.blendCandidates(noise[p], settings.baseWeights[p], phase, reference, 0, kAllSlots);
        if (showConfidence != 0) {
            Traits::showConfidence(phase, buffer, region);
            if (p == 3) Traits::finishConfidence(phases, gradient, region);
        }
    }
    return 1;
}

}  // namespace super_res
