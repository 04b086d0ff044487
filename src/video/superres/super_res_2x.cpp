/*
 * Supplies the traits through which the shared superRes2XCore runs 2x super-resolution on
 * one-plane 8-bit and 16-bit frames, and instantiates superRes2X for both. PlaneTraitsBase holds
 * what the two sample types share: the margin, the centre index check, frame checks, copies, the
 * part-wise phase filter, and candidate generators that build whole cost, value and companion
 * planes and pass them to the insertion. The specialisations add the buffer type, the sample
 * range, sharpening, motion search and the gradient map. The core fixes the order of calls, and
 * these members keep no state.
 */
#include "video/superres/super_res_2x.h"

#include <cstddef>
#include <type_traits>

#include "filters/gauss_filters.h"
#include "image/plane_routines.h"
#include "kit/kit.h"
#include "video/candidates/block_candidates.h"
#include "video/candidates/candidate_buffers.h"
#include "video/candidates/motion_search.h"
#include "video/candidates/phase_filters.h"
#include "video/superres/direction_pairs.h"
#include "video/superres/plane_triple.h"
#include "video/superres/super_res_core.h"
#include "video/superres/super_res_steps_8u.h"

namespace {

using super_res::PairPositions;

// Margin of the work region inside every frame and phase plane.
constexpr int kMargin = 26;
// The window: seven frames around the centre.
constexpr int kRefIndex = 3;

using plane_detail::sampleAt;

// What the one-plane members share.
template <typename T>
struct PlaneTraitsBase {
    using Frame = Plane<T>;
    using Work = Plane<T>;
    using Single = T;
    // Re-exported so the core reads Traits::kMargin; with it the work region is (X - 52) x (Y -
    // 52).
    static constexpr int kMargin = ::kMargin;
    // False, so the core filters only the written part and never calls replicateRing.
    static constexpr bool kReplicateRing = false;

    // The core has already returned on r < 0, and only 3 passes here, so the window is exactly
    // seven frames.
    static bool refIndexOk(int r) { return r == kRefIndex; }
    static bool frameOk(const Plane<T>& f, const Plane<T>& ref) {
        return f.width == ref.width && f.height == ref.height && f.data != nullptr && f.holds();
    }
    static void copy(const Plane<T>& src, Plane<T>& dst) { copyImage(src, dst); }
    static void phaseFilter(const Plane<T>& src, Plane<T>& dst, int px, int py, const ImRect& part) {
        phaseFilterPart(src, dst, px, py, part);
    }
    template <typename Buffer>
    static void showConfidence(Plane<T>& phase, const Buffer& buffer, const ImRect& region) {
        // The region-sized confidence plane is copied from its origin to (region.x, region.y) of
        // the phase, replacing the blended picture there.
        copyRegion(buffer.confidence.data, buffer.confidence.step, sampleAt(phase.data, phase.step, region.x, region.y),
                   phase.step, ImSize{region.width, region.height});
    }
    static void finishConfidence(Plane<T>* const*, const Plane<T>&, const ImRect&) {}
    // Each candidate is made as whole planes, then handed to the insertion.
    template <typename Buffer>
    static void spatial(const SuperRes2XSettings&, int, const Plane<T>& cur, const Plane<T>& ref, int factor,
                        ImPoint at, const PairPositions& p, Plane<T>& cost, Plane<T>& value, Plane<T>& companion,
                        Plane<T>& scratch, Buffer& buffer, int first, int last) {
        // The current phase is read from the region origin, and both samples of the pair come from
        // the centre frame, at positions A and B.
        mcCandidate(PairWindow<Plane<T>>{cur, at.x, at.y, ref, p.xA, p.yA, ref, p.xB, p.yB},
                    static_cast<T>(factor), PairPlanes<T>{cost, value, companion, scratch});
        buffer.insertCandidate(cost, value, companion, first, last);
    }
    template <typename Buffer>
    static void temporal(const SuperRes2XSettings&, int, const Plane<T>& cur, const Plane<T>& refA,
                         const Plane<T>& refB, int factor, ImPoint at, const PairPositions& p, Plane<T>& cost,
                         Plane<T>& value, Plane<T>& companion, Plane<T>& scratch, Buffer& buffer, int first,
                         int last) {
        // Same generator as spatial, but sample A comes from the earlier frame and sample B from
        // the later one.
        mcCandidate(PairWindow<Plane<T>>{cur, at.x, at.y, refA, p.xA, p.yA, refB, p.xB, p.yB},
                    static_cast<T>(factor), PairPlanes<T>{cost, value, companion, scratch});
        buffer.insertCandidate(cost, value, companion, first, last);
    }
    static void replicateRing(Plane<T>&, int, int) {}
    static void copyRegion(const T* s, int ss, T* d, int ds, ImSize size) {
        // Picks the copy by sample width at compile time: the 8-bit copy for unsigned char,
        // otherwise the 16-bit copy for short.
        if constexpr (sizeof(T) == 1)
            kitCopy_8u_C1(s, ss, d, ds, size);
        else
            kitCopy_16s_C1(s, ss, d, ds, size);
    }
};

template <typename T>
struct Traits;

template <>
struct Traits<short> : PlaneTraitsBase<short> {
    using Buffer = CCandidates16s;
    // Saturation bounds for the blend's noise constants; a noise level of 40000 becomes 32767.
    static constexpr int lo = -32768, hi = 32767;

    static void sharpen(PlaneTriple<short>& t, Plane<short>& f, float amount) { t.sharpen_16s(f, amount, 0); }
    static void search(const Plane<short>* frames, int r, ImSize size, int* vx, int* vy) {
        searchVelocityN_16s(frames, r, kMargin, kMargin, &size, super_res::kSearchRange, super_res::kSearchRange, vx,
                            vy);
    }
    static void gradient(const Plane<short>& ref, Plane<short>& g, Plane<short>& scratch, ImSize size) {
        const short* at = sampleAt(ref.data, ref.step, kMargin, kMargin);
        // g = |ref(x, y) - ref(x + 1, y)| over the work region; the abs makes the subtraction
        // order irrelevant.
        kitSub_16s_C1Sfs(at, ref.step, at + 1, ref.step, g.data, g.step, size, 0);
        kitAbs_16s_C1I(g.data, g.step, size);
        kitSub_16s_C1Sfs(at, ref.step, sampleAt(ref.data, ref.step, kMargin, kMargin + 1), ref.step, scratch.data,
                         scratch.step, size, 0);
        kitAbs_16s_C1I(scratch.data, scratch.step, size);
        // Adds with scale factor 1, halving the sum: a horizontal difference of 10 and a vertical
        // one of 6 give 8.
        kitAdd_16s_C1ISfs(scratch.data, scratch.step, g.data, g.step, size, 1);
        // Smoothed in place with sigma 1.2 on both axes, with scratch passed to the blur.
        gaussBlur_16s_C1I(g, super_res::kGradientSigma, super_res::kGradientSigma, scratch);
    }
    static void subC(int c, Plane<short>& p, ImSize size, int sf) {
        // The core passes sf 2, so each sample becomes (G - c) scaled down by 4.
        kitSubC_16s_C1ISfs(static_cast<short>(c), p.data, p.step, size, sf);
    }
    static void thresholdGT(Plane<short>& p, ImSize size, int t) {
        // Samples above t become t, which gives the 2n' cap of the reference plane.
        kitThresholdGT_16s_C1I(p.data, p.step, size, static_cast<short>(t));
    }
};

template <>
struct Traits<unsigned char> : PlaneTraitsBase<unsigned char>, super_res::Steps8u {
    using Buffer = CCandidates8u;
    using T = unsigned char;
    static constexpr int lo = 0, hi = 255;

    static void sharpen(PlaneTriple<T>& t, Plane<T>& f, float amount) { t.sharpen_8u(f, amount, 0); }
    static void search(const Plane<T>* frames, int r, ImSize size, int* vx, int* vy) {
        searchVelocityN_8u(frames, r, kMargin, kMargin, &size, super_res::kSearchRange, super_res::kSearchRange, vx,
                           vy);
    }
    static void gradient(const Plane<T>& ref, Plane<T>& g, Plane<T>& scratch, ImSize size) {
        gradientAt(sampleAt(ref.data, ref.step, kMargin, kMargin), ref.step, g, scratch, size);
    }
};

}  // namespace

template <typename Frame>
int superRes2X(const SuperRes2XWindow<Frame>& window, const SuperRes2XSettings& settings) {
    // The traits follow the element type of Frame::data: Plane<short> selects Traits<short>.
    return super_res::superRes2XCore<Traits<std::remove_pointer_t<decltype(Frame::data)>>>(window, settings);
}

template int superRes2X(const SuperRes2XWindow<Plane<unsigned char>>&, const SuperRes2XSettings&);
template int superRes2X(const SuperRes2XWindow<Plane<short>>&, const SuperRes2XSettings&);
