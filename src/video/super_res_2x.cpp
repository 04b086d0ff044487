/*
 * Computes the four phase images of a 2x enlargement of the centre frame of a seven-frame window.
 * The two exported entry points put the four output planes in phase order 00, 10, 01, 11 and call
 * superRes2X, while Kind<T> maps every step to the 8-bit or 16-bit routines. Bad input makes each
 * phase a copy of the centre frame. When every noise level is low, fixed phase filters do all the
 * work. Otherwise the code estimates one global motion and sharpens the caller's frames in place.
 * For each phase it then gathers spatial candidates from direction pairs and temporal candidates
 * from frames symmetric about the centre, and blends them into the phase.
 */
#include "video/super_res_2x.h"

#include <cstddef>

#include "filters/gauss_filters.h"
#include "image/plane_routines.h"
#include "kit/kit.h"
#include "video/block_candidates.h"
#include "video/candidate_buffers.h"
#include "video/direction_pairs.h"
#include "video/motion_search.h"
#include "video/phase_filters.h"
#include "video/plane_triple.h"
#include "video/super_res_plan.h"

namespace {

using super_res::MotionSet;
using super_res::PairPositions;
using super_res::PhaseControl;

// Margin of the work region inside every frame and phase plane.
constexpr int kMargin = 26;
// The window: seven frames around the centre.
constexpr int kRefIndex = 3;
// Upper bound on spatial plus temporal candidate slots together; acceptable rejects any larger
// sum.
constexpr int kMaxSlots = 12;
// Motion search range per frame step.
constexpr int kSearchRange = 4;
// Below this noise level a phase keeps its single-frame estimate.
constexpr float kRefineNoise = 0.51f;
// Gaussian of the gradient map.
constexpr float kGradientSigma = 1.2f;

// Rows are `step` bytes apart, so the row offset is added in bytes and x in samples. For short
// samples with step 200, (26, 26) lies 5200 bytes plus 26 samples past base.
template <typename T>
T* sampleAt(T* base, int step, int x, int y) {
    return plane_detail::offsetBytes(base, static_cast<std::ptrdiff_t>(y) * step) + x;
}

// What differs between the two sample types.
template <typename T>
struct Kind;

// 16-bit routines. lo and hi are the sample range that truncSaturate uses to clamp noise-derived
// constants before they are cast to short.
template <>
struct Kind<short> {
    using Buffer = CCandidates16s;
    static constexpr int lo = -32768, hi = 32767;

    // Passes wide = 0, so the blur of the unsharp mask is the 3 x 3 Gaussian.
    static void sharpen(PlaneTriple<short>& t, Plane<short>& f, float amount) { t.sharpen_16s(f, amount, 0); }
    // Writes one global velocity for the whole work region. The region starts kMargin samples in,
    // and the search goes at most kSearchRange samples each way.
    static void search(const Plane<short>* frames, int r, ImSize size, int* vx, int* vy) {
        searchVelocityN_16s(frames, r, kMargin, kMargin, &size, kSearchRange, kSearchRange, vx, vy);
    }
    static void phaseFilter(const Plane<short>& src, Plane<short>& dst, int px, int py) {
        phaseFilter_16s(src, dst, px, py);
    }
    // Each call makes one candidate from the phase plane and the centre frame at the two pair
    // positions. Its cost, value and companion planes are then handed to the buffer.
    static void spatial(const Plane<short>& cur, const Plane<short>& ref, int factor, const PairPositions& p,
                        Plane<short>& cost, Plane<short>& value, Plane<short>& companion, Plane<short>& scratch) {
        mcCandidate1_16s(cur, ref, static_cast<short>(factor), kMargin, kMargin, p.xA, p.yA, p.xB, p.yB, cost, value,
                         companion, scratch);
    }
    // Forms a candidate from the two frames k steps before and after the centre, at motion-shifted
    // positions.
    static void temporal(const Plane<short>& cur, const Plane<short>& refA, const Plane<short>& refB, int factor,
                         const PairPositions& p, Plane<short>& cost, Plane<short>& value, Plane<short>& companion,
                         Plane<short>& scratch) {
        mcCandidate2_16s(cur, refA, refB, static_cast<short>(factor), kMargin, kMargin, p.xA, p.yA, p.xB, p.yB, cost,
                         value, companion, scratch);
    }
    // g = |ref(x + 1, y) - ref(x, y)|, scratch = |ref(x, y + 1) - ref(x, y)|, then
    // g = their rounded mean.
    static void gradient(const Plane<short>& ref, Plane<short>& g, Plane<short>& scratch, ImSize size) {
        // The top-left sample of the work region. The reads at +1 and one row down reach one
        // sample into the margin, which kMargin leaves room for.
        const short* at = sampleAt(ref.data, ref.step, kMargin, kMargin);
        kitSub_16s_C1Sfs(at, ref.step, at + 1, ref.step, g.data, g.step, size, 0);
        kitAbs_16s_C1I(g.data, g.step, size);
        kitSub_16s_C1Sfs(at, ref.step, sampleAt(ref.data, ref.step, kMargin, kMargin + 1), ref.step, scratch.data,
                         scratch.step, size, 0);
        kitAbs_16s_C1I(scratch.data, scratch.step, size);
        // Scale factor 1 halves the sum, which gives the rounded mean of the two absolute
        // differences.
        kitAdd_16s_C1ISfs(scratch.data, scratch.step, g.data, g.step, size, 1);
        // The blur runs in place on g, with scratch as its working plane.
        gaussBlur_16s_C1I(g, kGradientSigma, kGradientSigma, scratch);
    }
    // Scale factor sf shifts the difference right by sf with rounding, so sf = 2 gives (p - c) /
    // 4. The result saturates to the sample range.
    static void subC(int c, Plane<short>& p, ImSize size, int sf) {
        kitSubC_16s_C1ISfs(static_cast<short>(c), p.data, p.step, size, sf);
    }
    // Clamps from above: any sample greater than t becomes t, which gives the min() of the blend
    // reference.
    static void thresholdGT(Plane<short>& p, ImSize size, int t) {
        kitThresholdGT_16s_C1I(p.data, p.step, size, static_cast<short>(t));
    }
    static void copy(const short* s, int ss, short* d, int ds, ImSize size) { kitCopy_16s_C1(s, ss, d, ds, size); }
};

// 8-bit routines. Its gradient takes absolute differences directly, so it needs no separate abs
// step.
template <>
struct Kind<unsigned char> {
    using Buffer = CCandidates8u;
    using T = unsigned char;
    static constexpr int lo = 0, hi = 255;

    static void sharpen(PlaneTriple<T>& t, Plane<T>& f, float amount) { t.sharpen_8u(f, amount, 0); }
    static void search(const Plane<T>* frames, int r, ImSize size, int* vx, int* vy) {
        searchVelocityN_8u(frames, r, kMargin, kMargin, &size, kSearchRange, kSearchRange, vx, vy);
    }
    static void phaseFilter(const Plane<T>& src, Plane<T>& dst, int px, int py) { phaseFilter_8u(src, dst, px, py); }
    static void spatial(const Plane<T>& cur, const Plane<T>& ref, int factor, const PairPositions& p, Plane<T>& cost,
                        Plane<T>& value, Plane<T>& companion, Plane<T>& scratch) {
        mcCandidate1_8u(cur, ref, static_cast<T>(factor), kMargin, kMargin, p.xA, p.yA, p.xB, p.yB, cost, value,
                        companion, scratch);
    }
    static void temporal(const Plane<T>& cur, const Plane<T>& refA, const Plane<T>& refB, int factor,
                         const PairPositions& p, Plane<T>& cost, Plane<T>& value, Plane<T>& companion,
                         Plane<T>& scratch) {
        mcCandidate2_8u(cur, refA, refB, static_cast<T>(factor), kMargin, kMargin, p.xA, p.yA, p.xB, p.yB, cost, value,
                        companion, scratch);
    }
    static void gradient(const Plane<T>& ref, Plane<T>& g, Plane<T>& scratch, ImSize size) {
        const T* at = sampleAt(ref.data, ref.step, kMargin, kMargin);
        kitAbsDiff_8u_C1(at + 1, ref.step, at, ref.step, g.data, g.step, size);
        kitAbsDiff_8u_C1(sampleAt(ref.data, ref.step, kMargin, kMargin + 1), ref.step, at, ref.step, scratch.data,
                         scratch.step, size);
        kitAdd_8u_C1ISfs(scratch.data, scratch.step, g.data, g.step, size, 1);
        gaussBlur_8u_C1I(g, kGradientSigma, kGradientSigma, scratch);
    }
    static void subC(int c, Plane<T>& p, ImSize size, int sf) {
        kitSubC_8u_C1ISfs(static_cast<T>(c), p.data, p.step, size, sf);
    }
    static void thresholdGT(Plane<T>& p, ImSize size, int t) {
        kitThresholdGT_8u_C1I(p.data, p.step, size, static_cast<T>(t));
    }
    static void copy(const T* s, int ss, T* d, int ds, ImSize size) { kitCopy_8u_C1(s, ss, d, ds, size); }
};

// Requires r == 3, so the window is frames 0..6, and a work region of at least 2 x 2. Each slot
// count must be at least 1, with a sum of at most kMaxSlots. All seven frames must match the
// centre frame's size and hold data. For example, a width of 53 leaves a work width of 1 and
// fails.
template <typename T>
bool acceptable(const Plane<T>* frames, int r, const int slots[2]) {
    const Plane<T>& ref = frames[r];
    if (r != kRefIndex || ref.width - 2 * kMargin < 2 || ref.height - 2 * kMargin < 2) return false;
    if (slots[0] < 1 || slots[1] < 1 || slots[0] + slots[1] > kMaxSlots) return false;
    for (int i = 0; i <= 2 * r; ++i)
        if (frames[i].width != ref.width || frames[i].height != ref.height || frames[i].data == nullptr ||
            !frames[i].holds())
            return false;
    return true;
}

template <typename T>
int superRes2X(Plane<T>* frames, int r, Plane<T>* const phases[4], const float noise[4], float preSharpen,
               const float baseWeights[4], const int slots[2], const float temporalBias[4], int showConfidence) {
    using K = Kind<T>;
    // A negative r returns 0 and writes nothing, since frames[r] cannot be indexed.
    if (r < 0) return 0;
    Plane<T>& ref = frames[r];
    if (!acceptable(frames, r, slots)) {
        // Fallback: each phase becomes a copy of the centre frame, and the result is 0.
        for (int p = 0; p < 4; ++p) copyImage(ref, *phases[p]);
        return 0;
    }

    bool fast = true;
    // The fast path needs all four noise levels below kRefineNoise. One noisy phase sends every
    // phase through the full path.
    for (int p = 0; p < 4; ++p) fast = fast && noise[p] < kRefineNoise;
    if (fast) {
        copyImage(ref, *phases[0]);
        // Index p gives px = p & 1 and py = p >> 1. So p = 1 is (1, 0), p = 2 is (0, 1) and p = 3
        // is (1, 1), the order of the phases array. This path skips the motion search and
        // sharpening.
        for (int p = 1; p < 4; ++p) K::phaseFilter(ref, *phases[p], p & 1, p >> 1);
        return 1;
    }

    PhaseControl control[4];
    bool anyTemporal = false;
    for (int p = 0; p < 4; ++p) {
        // temporalBias turns each phase's spatial and temporal candidates on or off and sets their
        // factors. The motion search runs only if some phase uses temporal candidates.
        control[p] = super_res::phaseControl(temporalBias[p]);
        anyTemporal = anyTemporal || control[p].temporalOn;
    }

    const ImSize work{ref.width - 2 * kMargin, ref.height - 2 * kMargin};
    // Stays (0, 0) when no phase needs temporal candidates, so the motion set is still well
    // defined.
    int vx = 0, vy = 0;
    // The search runs before sharpening, so it sees the frames as given.
    if (anyTemporal) K::search(frames, r, work, &vx, &vy);

    {
        // The scope frees the sharpening scratch before the large buffers are made. Every one of
        // the 2r + 1 frames is altered in place, so the caller's frames come back sharpened.
        PlaneTriple<T> triple;
        for (int i = 0; i <= 2 * r; ++i) K::sharpen(triple, frames[i], preSharpen);
    }

    const MotionSet set = super_res::motionSet(vx, vy);
    const int spatialSlots = slots[0], temporalSlots = slots[1];
    // Slots 0..spatialSlots - 1 hold spatial candidates, and the rest hold temporal ones. The last
    // argument adds a confidence plane when showConfidence is set.
    typename K::Buffer buffer(work.width, work.height, kMargin, kMargin, spatialSlots + temporalSlots, true,
                              showConfidence != 0);
    // The five work-sized planes are reused by every phase and candidate. companion also serves as
    // the blend's reference plane once that phase's candidates are in.
    Plane<T> cost(work.width, work.height), value(work.width, work.height), companion(work.width, work.height),
        scratch(work.width, work.height), gradient(work.width, work.height);

    // The gradient is computed once from the sharpened centre frame and shared by phases 1 to 3.
    K::gradient(ref, gradient, scratch, work);

    for (int p = 0; p < 4; ++p) {
        const int px = p & 1, py = p >> 1;
        Plane<T>& phase = *phases[p];
        // Phase 0 sits on the centre frame's own samples, so at low noise it is a plain copy. At
        // higher noise it starts from the kPhase00 filter like the other phases.
        if (p == 0 && noise[0] < kRefineNoise) {
            copyImage(ref, phase);
            continue;
        }
        K::phaseFilter(ref, phase, px, py);
        // A low-noise phase keeps the phase filter result. Otherwise that result is the plane the
        // candidates are measured against and the blend overwrites.
        if (noise[p] < kRefineNoise) continue;

        buffer.resetCandidates(0, 9999);
        const PhaseControl& c = control[p];
        if (c.spatialOn) {
            // One spatial candidate per direction pair of this phase, for example 18 for phase (1,
            // 1). Each competes for the spatial slots only.
            for (const DirectionPair d : directionPairs[p]) {
                K::spatial(phase, ref, c.spatialFactor, super_res::spatialPositions(kMargin, px, py, d), cost, value,
                           companion, scratch);
                buffer.insertCandidate(cost, value, companion, 0, spatialSlots - 1);
            }
        }
        if (c.temporalOn) {
            // Frame distances 1 to r pair frames r - k and r + k. For each distance, every x
            // offset is combined with every y offset from the motion set.
            for (int k = 1; k <= r; ++k)
                for (const int a : super_res::temporalOffsets(set, k, px))
                    for (const int b : super_res::temporalOffsets(set, k, py)) {
                        K::temporal(phase, frames[r - k], frames[r + k], c.temporalFactor,
                                    super_res::temporalPositions(kMargin, px, py, k, a, b, vx, vy), cost, value,
                                    companion, scratch);
                        buffer.insertCandidate(cost, value, companion, spatialSlots, spatialSlots + temporalSlots - 1);
                    }
        }

        // Reference plane of the blend: min(round((G - n) / 4), 2n') with n, n' the
        // truncated noise level and its double, lowering every candidate's cost
        // where the centre frame has texture or edges.
        const Plane<T>* reference = nullptr;
        if (p != 0) {
            // companion is free again here because each candidate was inserted right after it was
            // made.
            Plane<T>& rp = companion;
            K::copy(gradient.data, gradient.step, rp.data, rp.step, work);
            // For noise 3.7, n = 3 and n' = 7. A gradient of 20 gives round(17 / 4) = 4, kept
            // since 4 <= 7. A gradient of 40 gives 9, which is clamped to 7.
            K::subC(super_res::truncSaturate(noise[p], K::lo, K::hi), rp, work, 2);
            K::thresholdGT(rp, work, super_res::truncSaturate(2.0f * noise[p], K::lo, K::hi));
            reference = &rp;
        }
        // Phase 0 blends with a null reference, so its costs get no gradient reduction.
        buffer.blendCandidates(noise[p], baseWeights[p], phase, reference, 0, 9999);
        if (showConfidence != 0)
            K::copy(buffer.confidence.data, buffer.confidence.step, sampleAt(phase.data, phase.step, kMargin, kMargin),
                    phase.step, work);
    }
    return 1;
}

}  // namespace

// 16-bit entry. The four planes are ordered so that array index p is phase (p & 1, p >> 1).
int superRes2X_16s(Plane<short>* frames, int refIndex, Plane<short>& phase00, Plane<short>& phase10,
                   Plane<short>& phase01, Plane<short>& phase11, const float noiseLevels[4], float preSharpen,
                   const float baseWeights[4], const int slots[2], const float temporalBias[4], int showConfidence) {
    Plane<short>* const phases[4] = {&phase00, &phase10, &phase01, &phase11};
    return superRes2X(frames, refIndex, phases, noiseLevels, preSharpen, baseWeights, slots, temporalBias,
                      showConfidence);
}

// 8-bit entry, with the same phase order and rules as the 16-bit one.
int superRes2X_8u(Plane<unsigned char>* frames, int refIndex, Plane<unsigned char>& phase00,
                  Plane<unsigned char>& phase10, Plane<unsigned char>& phase01, Plane<unsigned char>& phase11,
                  const float noiseLevels[4], float preSharpen, const float baseWeights[4], const int slots[2],
                  const float temporalBias[4], int showConfidence) {
    Plane<unsigned char>* const phases[4] = {&phase00, &phase10, &phase01, &phase11};
    return superRes2X(frames, refIndex, phases, noiseLevels, preSharpen, baseWeights, slots, temporalBias,
                      showConfidence);
}
