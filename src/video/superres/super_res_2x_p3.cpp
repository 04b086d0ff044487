/*
 * Supplies the traits through which superRes2XCore runs 2x super-resolution on colour frames held
 * as three 8-bit planes, the superRes2X specialisation that uses them, and the chroma factor
 * conversion. Motion search, sharpening and the gradient map work on luma (plane 0), while
 * candidate values carry all three planes. The generators switch to their Gaussian-weighted
 * variants when the settings supply sigma arrays. Because the phase filter leaves a 3-sample ring
 * unwritten, the core filters whole planes and then calls replicateRing. The confidence layout
 * uses plane 2 of each phase and, after phase (1, 1), plane 1 of all four.
 */
#include "video/superres/super_res_2x_p3.h"

#include <climits>
#include <cstddef>

#include "filters/gauss_filters.h"
#include "image/plane_routines.h"
#include "kit/kit.h"
#include "video/candidates/block_candidates.h"
#include "video/candidates/candidate_buffers.h"
#include "video/candidates/motion_search.h"
#include "video/candidates/phase_filters.h"
#include "video/superres/super_res_core.h"
#include "video/superres/super_res_steps_8u.h"

namespace {

using U8 = unsigned char;
using super_res::PairPositions;

constexpr int kMargin = 22;
// The core has already checked r >= 0, so windows of 1 to 9 frames are accepted.
constexpr int kMaxRefIndex = 4;
// Chroma planes are sharpened with this amount, which leaves them unchanged.
constexpr float kNoSharpen = 1.0f;
// The ring of a phase plane that the phase filter does not write.
constexpr int kRing = 3;

using plane_detail::sampleAt;

struct Traits : super_res::Steps8u {
    using Frame = Planes3<U8>;
    using Work = Planes3<U8>;
    using Single = U8;
    using Buffer = CCandidates8uP3;
    static constexpr int kMargin = ::kMargin;
    static constexpr bool kReplicateRing = true;
    static constexpr int lo = 0, hi = 255;

    static bool refIndexOk(int r) { return r <= kMaxRefIndex; }
    static bool frameOk(const Frame& f, const Frame& ref) {
        return f.width == ref.width && f.height == ref.height && f.plane0 != nullptr && f.holds();
    }
    static void copy(const Frame& src, Frame& dst) { copyImage(src, dst); }
    static void sharpen(PlaneTriple<U8>& t, Frame& f, float amount) {
        const float amounts[3] = {amount, kNoSharpen, kNoSharpen};
        t.sharpen_8u_P3(f, amounts, 0);
    }
    static void search(const Frame* frames, int r, ImSize size, int* vx, int* vy) {
        searchVelocityN_8u_P3(frames, r, kMargin, kMargin, &size, super_res::kSearchRange, super_res::kSearchRange,
                              vx, vy);
    }
    // The part is ignored because kReplicateRing makes the core pass the whole plane.
    static void phaseFilter(const Frame& src, Frame& dst, int px, int py, const ImRect&) {
        ::phaseFilter(src, dst, px, py);
    }

    // The outer ring of the w x h region at the plane's origin takes the nearest
    // sample of the inner (w - 6) x (h - 6) block.
    static void replicateRing(Frame& f, int w, int h) {
        // Without an inner block (w or h at most 6) the plane is left as filtered.
        if (w <= 2 * kRing || h <= 2 * kRing) return;
        for (int k = 0; k < 3; ++k) {
            for (int y = 0; y < h; ++y) {
                // With h = 10, rows 0-2 read row 3 and rows 7-9 read row 6.
                const int sy = y < kRing ? kRing : (y >= h - kRing ? h - kRing - 1 : y);
                U8* row = f.row(k, y);
                const U8* from = f.row(k, sy);
                // Rows inside the block already hold their values, so only ring rows copy the
                // middle columns.
                if (sy != y)
                    for (int x = kRing; x < w - kRing; ++x) row[x] = from[x];
                // The side columns read the already clamped row, so each corner takes the inner
                // block's corner sample.
                for (int x = 0; x < kRing; ++x) row[x] = from[kRing];
                for (int x = w - kRing; x < w; ++x) row[x] = from[w - kRing - 1];
            }
        }
    }

    template <typename Into>
    static void spatial(const SuperRes2XSettings& e, int p, const Frame& cur, const Frame& ref, int factor, ImPoint at,
                        const PairPositions& q, Plane<U8>& cost, Work& value, Plane<U8>& companion,
                        Plane<U8>& scratch, Into& buffer, int first, int last) {
        // The chroma factor is taken per phase and is the same for spatial and temporal
        // candidates.
        const U8 cf = chromaFactorOf(e.chromaWeights[p]);
        // A sigma array selects the generator that Gaussian-smooths the cost with sigma[p].
        if (e.spatialSigma != nullptr)
            mcCandidate1W_8u_P3(cur, ref, e.spatialSigma[p], cf, static_cast<U8>(factor), at.x, at.y, q.xA, q.yA,
                                q.xB, q.yB, cost, value, companion, scratch);
        else
            mcCandidate1_8u_P3(cur, ref, cf, static_cast<U8>(factor), at.x, at.y, q.xA, q.yA, q.xB, q.yB, cost,
                               value, companion, scratch);
        buffer.insertCandidate(cost, value, companion, first, last);
    }
    template <typename Into>
    static void temporal(const SuperRes2XSettings& e, int p, const Frame& cur, const Frame& refA, const Frame& refB,
                         int factor, ImPoint at, const PairPositions& q, Plane<U8>& cost, Work& value,
                         Plane<U8>& companion, Plane<U8>& scratch, Into& buffer, int first, int last) {
        const U8 cf = chromaFactorOf(e.chromaWeights[p]);
        if (e.temporalSigma != nullptr)
            mcCandidate2W_8u_P3(cur, refA, refB, e.temporalSigma[p], cf, static_cast<U8>(factor), at.x, at.y,
                                q.xA, q.yA, q.xB, q.yB, cost, value, companion, scratch);
        else
            mcCandidate2_8u_P3(cur, refA, refB, cf, static_cast<U8>(factor), at.x, at.y, q.xA, q.yA, q.xB, q.yB,
                               cost, value, companion, scratch);
        buffer.insertCandidate(cost, value, companion, first, last);
    }
    // The gradient map of the luma, as the one-plane 8-bit core.
    static void gradient(const Frame& ref, Plane<U8>& g, Plane<U8>& scratch, ImSize size) {
        gradientAt(sampleAt(ref.plane0, ref.step, kMargin, kMargin), ref.step, g, scratch, size);
    }
    static void copyRegion(const U8* s, int ss, U8* d, int ds, ImSize size) { kitCopy_8u_C1(s, ss, d, ds, size); }

    static void showConfidence(Frame& phase, const Buffer& buffer, const ImRect& region) {
        // Confidence replaces plane 2 only, so planes 0 and 1 keep the blended colour.
        copyRegion(buffer.confidence.data, buffer.confidence.step,
                   sampleAt(phase.plane2, phase.step, region.x, region.y), phase.step,
                   ImSize{region.width, region.height});
    }
    // After phase (1, 1): the gradient map into plane 1 of (1, 1), (1, 0), (0, 1), (0, 0).
    static void finishConfidence(Frame* const phases[4], const Plane<U8>& gradient, const ImRect& region) {
        // The gradient map starts at the work region's corner (m, m), hence the offset by kMargin.
        const U8* g = sampleAt(gradient.data, gradient.step, region.x - kMargin, region.y - kMargin);
        for (int p : {3, 1, 2, 0})
            copyRegion(g, gradient.step, sampleAt(phases[p]->plane1, phases[p]->step, region.x, region.y),
                       phases[p]->step, ImSize{region.width, region.height});
    }
};

}  // namespace

unsigned char chromaFactorOf(float chromaWeight) {
    // Truncated with saturation to int, then its low 8 bits are kept: 0.15 gives 9.6 and then 9,
    // 2.5 gives 160, and 4.0 gives 256 and then 0.
    return static_cast<unsigned char>(super_res::truncSaturate(chromaWeight * 64.0f, INT_MIN, INT_MAX) & 0xFF);
}

template <>
int superRes2X(const SuperRes2XWindow<Planes3<U8>>& window, const SuperRes2XSettings& settings) {
    // Runs the same core as the one-plane types, using the colour traits.
    return super_res::superRes2XCore<Traits>(window, settings);
}
