#include "video/superres/super_res_gauss.h"

#include "filters/gauss_filters.h"
#include "filters/median_filters.h"
#include "image/plane_routines.h"
#include "kit/kit.h"
#include "video/candidates/candidate_slots.h"
#include "video/candidates/candidate_steps.h"
#include "video/candidates/motion_search.h"
#include "video/candidates/phase_filters.h"
#include "video/candidates/slot_blend.h"
#include "video/deinterlace/field_candidates.h"

namespace {

using namespace cand_steps;
using U8 = unsigned char;
using P3 = Planes3<U8>;

constexpr int kX = 22, kY = 18;  // window origin in the frames
constexpr int kMarginX = 44, kMarginY = 36;
constexpr int kMaxCandidates = 8;
constexpr int kMinRef = 3, kMaxRef = 5;
constexpr float kLevelGate = 0.51f;
constexpr float kWeightFloor = 1e-6f;

// Cases of phase (1, 0) along x (the half-pixel axis), deviation from the tile
// motion per frame in brackets. Cost pair: F-dc at (c1 - dc vx, -dc m),
// F+dc at (c2 + dc vx, dc m); value pair: F-dv at (v1 - dv vx, -dv m), F+dv at
// (v2 + dv vx, dv m), m the vertical motion. Phase (0, 1) reads it with the axes
// exchanged; phase (1, 1) pairs rows 0..3 (and 4..7) on both axes.
struct AxisCase {
    int dc, c1, c2, dv, v1, v2;
};
constexpr AxisCase kCases[8] = {
    {2, 3, -3, 1, 2, -1},   // -3/2
    {2, 1, -1, 1, 1, 0},    // -1/2
    {2, -1, 1, 1, 0, 1},    // 1/2
    {2, -3, 3, 1, -1, 2},   // 3/2
    {3, 2, -2, 2, 2, -1},   // -3/4
    {3, 1, -1, 2, 1, 0},    // -1/4
    {3, -1, 1, 2, 0, 1},    // 1/4
    {3, -2, 2, 2, -1, 2},   // 3/4
};

// One reference of a pair: frame at signed distance t from the centre, offset (x, y).
struct Ref {
    int t, x, y;
};

// trunc(level + 0.4) as the kit's 8-bit constant: the low byte of the truncated
// value; a value outside the int range truncates to INT_MIN, whose low byte is 0.
U8 floorOffset(float level) {
    const double v = static_cast<double>(level) + 0.4;
    if (!(v > -2147483649.0 && v < 2147483648.0)) return 0;
    return static_cast<U8>(static_cast<unsigned>(static_cast<int>(v)) & 0xffu);
}

class Refiner {
public:
    Refiner(const P3* frames, int ref, SlotCoreWork& w, int vx, int vy)
        : f_(frames), ref_(ref), w_(w), vx_(vx), vy_(vy) {}

    const P3& frame(int t) const { return f_[ref_ + t]; }
    const P3& centre() const { return f_[ref_]; }

    // Phase (0, 0): rounded means of F-k and F+k around the velocity, no floor.
    void phase00(const P3& est) {
        for (int k = 1; k <= ref_ - 1; ++k)
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    mcPairMean_8u_P3(est, frame(-k), frame(k), kX, kY, -k * vx_ - dx, -k * vy_ - dy, k * vx_ + dx,
                                     k * vy_ + dy, w_.D, w_.V);
                    rank();
                }
    }

    // Phases (1, 0) (swap false) and (0, 1) (swap true).
    void halfAxis(const P3& est, bool swap) {
        const int vAlong = swap ? vy_ : vx_, vCross = swap ? vx_ : vy_;
        for (int j = -2; j <= 2; ++j) {
            const int m = vCross + j;
            for (const AxisCase& c : kCases) {
                const Ref c1{-c.dc, c.c1 - c.dc * vAlong, -c.dc * m}, c2{c.dc, c.c2 + c.dc * vAlong, c.dc * m};
                const Ref v1{-c.dv, c.v1 - c.dv * vAlong, -c.dv * m}, v2{c.dv, c.v2 + c.dv * vAlong, c.dv * m};
                candidate(est, swapped(c1, swap), swapped(c2, swap), swapped(v1, swap), swapped(v2, swap));
            }
        }
    }

    // Phase (1, 1): cases 0..3, then 4..7, horizontal (outer) by vertical (inner).
    void diagonal(const P3& est) {
        for (int block = 0; block < 2; ++block)
            for (int hc = 4 * block; hc < 4 * block + 4; ++hc)
                for (int vc = 4 * block; vc < 4 * block + 4; ++vc) {
                    const AxisCase &h = kCases[hc], &v = kCases[vc];  // one distance per block
                    candidate(est, Ref{-h.dc, h.c1 - h.dc * vx_, v.c1 - v.dc * vy_},
                              Ref{h.dc, h.c2 + h.dc * vx_, v.c2 + v.dc * vy_},
                              Ref{-h.dv, h.v1 - h.dv * vx_, v.v1 - v.dv * vy_},
                              Ref{h.dv, h.v2 + h.dv * vx_, v.v2 + v.dv * vy_});
                }
    }

    // The activity floor of a phase other than (0, 0): E and its smoothed copy Fl.
    void floor(const P3& est, const P3& p11, int phase, float level) {
        const ImSize r = w_.E.size();
        const Src<U8> p = at(est, 0, kX, kY);
        const P3& c = centre();
        const int fx = phase == 2 ? 0 : 1, fy = phase == 2 ? 1 : 0;  // c's second sample
        absDiffPair(at(c, 0, kX, kY), p, out(w_.E), at(c, 0, kX + fx, kY + fy), p, out(w_.D), r, DiffCombine::kSatAdd,
                    true);
        if (phase == 3) {
            absDiffPair(at(c, 0, kX, kY + 1), p, out(w_.D), at(c, 0, kX + 1, kY + 1), p, out(w_.T), r,
                        DiffCombine::kSatAdd, false);
            meanInto<U8>(out(w_.T), out(w_.E), r);
        } else {
            const int sx = phase == 1 ? 0 : -1, sy = phase == 1 ? -1 : 0;  // phase11's second sample
            absDiffPair(at(p11, 0, kX, kY), p, out(w_.T), at(p11, 0, kX + sx, kY + sy), p, out(w_.D), r,
                        DiffCombine::kSatAdd, false);
            meanInto<U8>(out(w_.D), out(w_.E), r);
        }
        kitSubC_8u_C1ISfs(floorOffset(level), w_.E.data, w_.E.step, r, 0);
        copyImage(w_.E, w_.Fl);
        gaussBlur_8u_C1I(w_.Fl, 2.5f, 2.5f, w_.T);
    }

private:
    static Ref swapped(const Ref& r, bool swap) { return swap ? Ref{r.t, r.y, r.x} : r; }

    void candidate(const P3& est, const Ref& c1, const Ref& c2, const Ref& v1, const Ref& v2) {
        mcPairDiff_8u(centre(), frame(c1.t), frame(c2.t), kX, kY, c1.x, c1.y, c2.x, c2.y, w_.D, w_.T);
        kitSub_8u_C1ISfs(w_.Fl.data, w_.Fl.step, w_.D.data, w_.D.step, w_.D.size(), 0);
        mcPairCost_8u_P3(est, frame(v1.t), frame(v2.t), kX, kY, v1.x, v1.y, v2.x, v2.y, w_.D, w_.E, w_.V);
        rank();
    }

    void rank() {
        medianLines_8u_C1I(w_.D, w_.T);
        w_.slots.insert(w_.D, w_.V, w_.T);
    }

    const P3* f_;
    int ref_;
    SlotCoreWork& w_;
    int vx_, vy_;
};

}  // namespace

int superRes2XGauss_8u_P3(const P3* frames, int refIndex, P3& phase00, P3& phase10, P3& phase01, P3& phase11,
                          const float* noiseLevels, const float* baseWeights, int n, int showConfidence) {
    if (refIndex < 0) return 0;
    const P3& c = frames[refIndex];
    P3* out[4] = {&phase00, &phase10, &phase01, &phase11};
    const int W = c.width - kMarginX, H = c.height - kMarginY;
    bool usable = W >= 2 && H >= 2 && n >= 1 && n <= kMaxCandidates && refIndex >= kMinRef && refIndex <= kMaxRef;
    for (int i = 0; usable && i <= 2 * refIndex; ++i) {
        const P3& f = frames[i];
        usable = f.plane0 != nullptr && f.width >= c.width && f.height >= c.height && f.holds();
    }
    if (!usable) {
        for (P3* o : out) copyImage(c, *o);
        return 0;
    }
    for (int k = 0; k < 4; ++k) {
        phaseFilter(c, *out[k], k & 1, k >> 1);
        replicateBorder(*out[k], 3, 3, 3, 3);
    }
    bool any = false;
    for (int k = 0; k < 4; ++k) any |= noiseLevels[k] >= kLevelGate;
    if (!any) return 1;

    SlotCoreWork w(W, H, n);
    int vx = 0, vy = 0;
    const ImSize size{W, H};
    searchVelocityN_8u_P3(frames, refIndex, kX, kY, &size, 4, 3, &vx, &vy);
    Refiner refiner(frames, refIndex, w, vx, vy);
    unsigned char table[256];
    for (int k = 0; k < 4; ++k) {
        if (!(noiseLevels[k] > kLevelGate)) continue;
        P3& est = *out[k];
        w.slots.fillCosts(255);
        if (k == 0) {
            refiner.phase00(est);
        } else {
            refiner.floor(est, phase11, k, noiseLevels[k]);
            if (k == 3)
                refiner.diagonal(est);
            else
                refiner.halfAxis(est, k == 2);
        }
        slotWeightTable_8u(noiseLevels[k], table);
        blendSlots_8u_P3(est, kX, kY, w.slots, n, table, baseWeights[k], kWeightFloor, w.blend,
                         (k == 3 && showConfidence) ? &w.M : nullptr);
    }
    if (showConfidence)
        for (P3* o : out) {
            const Dst<U8> d = cand_steps::out(*o, 2, kX, kY);
            kitCopy_8u_C1(w.M.data, w.M.step, d.data, d.step, size);
        }
    return 1;
}
