/*
 * Rebuilds the other-parity field B and denoises the current field into A for three-plane 8-bit
 * tiles, working on luma for search and costs. deinterlaceCore2_8u_P3 validates the nine fields,
 * phase-filters B, gates on the two levels, then finds one tile velocity and an activity floor
 * from F0 and B. stage1 ranks B's candidates into the shared slot buffer, which is blended into B.
 * The buffer is then reset to cost 255 and refilled by stage2 for A's blend. Activity must follow
 * the phase filter, and each stage must follow its fillCosts.
 */
#include "video/deinterlace/deinterlace_core2.h"

#include "filters/gauss_filters.h"
#include "filters/median_filters.h"
#include "image/plane_routines.h"
#include "kit/kit.h"
#include "video/candidates/candidate_slots.h"
#include "video/candidates/candidate_steps.h"
#include "video/candidates/phase_filters.h"
#include "video/candidates/slot_blend.h"
#include "video/deinterlace/field_candidates.h"

namespace {

using namespace cand_steps;
using U8 = unsigned char;
using P3 = Planes3<U8>;

// The margins leave 28 columns and 18 rows on each side. Horizontal reach is |t u| with t up to 4
// and u = bx + d up to 4 + 3, so 4 x 7 = 28. Vertical reach is 4 x 2 + 3 = 11 rows.
constexpr int kX = 28, kY = 18;          // window origin in the fields
constexpr int kMarginX = 56, kMarginY = 36;
constexpr int kMaxCandidates = 8;
// Compared with >=, so a NaN level never passes.
constexpr float kLevelGate = 0.51f;
constexpr float kWeightFloor = 1e-5f;

// The nine fields, indexed by signed time: -4..-1 = P4..P1, 0 = F0, 1..4 = N1..N4.
struct Fields {
    const P3* at[9];
    // Maps signed time -4..4 onto at[0..8].
    const P3& operator[](int t) const { return *at[t + 4]; }
};

// A reference of a pair: field t (signed time) read at (t u, t by + cy) from the
// window sample, u and by the candidate's horizontal and vertical motion.
struct Ref {
    int t, cy;
};
struct Pair {
    Ref r1, r2;
};

// Candidates for B, c = -3..4: the value pair on the trajectory through the
// missing sample, the cost pair through F0's rows at twice the time distance.
struct BCase {
    Pair value, cost;
};
// Seven deviations d times these 8 cases give B's 56 candidates.
constexpr BCase kStage1[8] = {
    {{{-1, 1}, {1, -1}}, {{-2, 2}, {2, -2}}},     // m = by - 1
    {{{-2, 2}, {2, -1}}, {{-4, 3}, {4, -3}}},     // by - 3/4
    {{{-2, 1}, {2, 0}}, {{-4, 1}, {4, -1}}},      // by - 1/4
    {{{-1, 0}, {1, 0}}, {{-2, 0}, {2, 0}}},       // by
    {{{-2, 0}, {2, 1}}, {{-4, -1}, {4, 1}}},      // by + 1/4
    {{{-2, -1}, {2, 2}}, {{-4, -3}, {4, 3}}},     // by + 3/4
    {{{-1, -1}, {1, 1}}, {{-2, -2}, {2, 2}}},     // by + 1
    {{{-3, 0}, {3, 0}}, {{-4, 0}, {4, 0}}},       // by, fields 3 apart
};
// Candidates for A (rows of F0), c = -2..2.
constexpr Pair kStage2[5] = {
    {{-2, 1}, {2, -1}},   // by - 1/2
    {{-1, 0}, {1, -1}},   // by - 1/2
    {{-2, 0}, {2, 0}},    // by
    {{-1, -1}, {1, 0}},   // by + 1/2
    {{-2, -1}, {2, 1}},   // by + 1/2
};

// Example: Ref{-2, 1} with u = 3 and by = 2 gives x offset -6 and y offset -4 + 1 = -3.
int offX(const Ref& r, int u) { return r.t * u; }
int offY(const Ref& r, int by) { return r.t * by + r.cy; }

Src<U8> lumaAt(const P3& f, int x, int y) { return at(f, 0, x, y); }

// Sums over luma only; chroma never enters the velocity cost.
double sad(const P3& a, int ax, int ay, const P3& b, int bx, int by, ImSize size) {
    double s = 0.0;
    const Src<U8> pa = lumaAt(a, ax, ay), pb = lumaAt(b, bx, by);
    kitSumAbsDiff_8u_C1(pa.data, pa.step, pb.data, pb.step, size, &s);
    return s;
}

// E, the activity of the current field against B's interpolation, and Fl, its
// local average; T keeps |F0(x) - F0(x + 1)| for the blur's band rows.
void activity(const P3& F0, const P3& B, SlotCoreWork& w) {
    // E and D combine B's distance to the F0 rows above and below with F0's horizontal differences
    // on each side. T is left holding the right-hand difference, which the blur uses.
    const ImSize r = w.E.size();
    absDiff(lumaAt(F0, kX, kY), lumaAt(B, kX, kY), out(w.E), r);
    absDiff(lumaAt(F0, kX, kY + 1), lumaAt(B, kX, kY), out(w.D), r);
    satAddInto<U8>(out(w.D), out(w.E), r);
    absDiff(lumaAt(F0, kX, kY), lumaAt(F0, kX + 1, kY), out(w.T), r);
    absDiff(lumaAt(F0, kX, kY), lumaAt(F0, kX - 1, kY), out(w.D), r);
    meanInto<U8>(out(w.T), out(w.D), r);
    meanInto<U8>(out(w.D), out(w.E), r);
    // The blur works in place, so E is copied first and stays unblurred.
    copyImage(w.E, w.Fl);
    gaussBlur_8u_C1I(w.Fl, 1.25f, 1.25f, w.T);
}

void stage1(const Fields& f, const P3& B, int bx, int by, SlotCoreWork& w) {
    const ImSize r = w.D.size();
    for (int d = -3; d <= 3; ++d) {
        const int u = bx + d;
        for (const BCase& c : kStage1) {
            const Pair& cp = c.cost;
            mcPairDiff_8u(f[0], f[cp.r1.t], f[cp.r2.t], kX, kY, offX(cp.r1, u), offY(cp.r1, by), offX(cp.r2, u),
                          offY(cp.r2, by), w.D, w.T);
            // Fl, the smoothed activity, is taken off the cost-pair difference before that
            // difference joins the candidate's cost.
            kitSub_8u_C1ISfs(w.Fl.data, w.Fl.step, w.D.data, w.D.step, r, 0);
            const Pair& vp = c.value;
            mcPairCost_8u_P3(B, f[vp.r1.t], f[vp.r2.t], kX, kY, offX(vp.r1, u), offY(vp.r1, by), offX(vp.r2, u),
                             offY(vp.r2, by), w.D, w.E, w.V);
            // Radius-2 median of the costs, with T as scratch.
            medianFilter_8u_C1I(w.D, 2, w.T);
            w.slots.insert(w.D, w.V, w.T);
        }
    }
}

void stage2(const Fields& f, int bx, int by, SlotCoreWork& w) {
    for (int d = -3; d <= 3; ++d) {
        const int u = bx + d;
        for (const Pair& p : kStage2) {
            mcPairMean_8u_P3(f[0], f[p.r1.t], f[p.r2.t], kX, kY, offX(p.r1, u), offY(p.r1, by), offX(p.r2, u),
                             offY(p.r2, by), w.D, w.V);
            medianFilter_8u_C1I(w.D, 2, w.T);
            w.slots.insert(w.D, w.V, w.T);
        }
    }
}

// True when the field holds at least w x h samples.
bool holdsField(const P3& f, int w, int h) {
    // A field passes only with plane 0 present, at least F0's size, and holds() true; F0 is
    // checked against itself too.
    return f.plane0 != nullptr && f.width >= w && f.height >= h && f.holds();
}

void copyConfidence(const Plane<U8>& M, P3& out3) {
    // Writes into plane 2 only, at the window origin, with M's size.
    const Dst<U8> d = out(out3, 2, kX, kY);
    kitCopy_8u_C1(M.data, M.step, d.data, d.step, M.size());
}

}  // namespace

void searchFieldVelocity_8u_P3(const FieldWindow<P3>& window, int x0, int y0, ImSize size, int* vx, int* vy) {
    const P3& F0 = window.current();
    const P3 &P1 = window.earlier(1), &P2 = window.earlier(2), &P3f = window.earlier(3), &P4 = window.earlier(4);
    const P3 &N1 = window.later(1), &N2 = window.later(2), &N3 = window.later(3), &N4 = window.later(4);
    auto cost = [&](int ux, int uy) {
        double s = 0.0;
        s += sad(F0, x0, y0, P2, x0 - 2 * ux, y0 - 2 * uy, size);
        s += sad(F0, x0, y0, N2, x0 + 2 * ux, y0 + 2 * uy, size);
        s += sad(F0, x0, y0, P4, x0 - 4 * ux, y0 - 4 * uy, size);
        s += sad(F0, x0, y0, N4, x0 + 4 * ux, y0 + 4 * uy, size);
        s += sad(P1, x0 - ux, y0 - uy, N1, x0 + ux, y0 + uy, size);
        s += sad(P1, x0 - ux, y0 - uy, N3, x0 + 3 * ux, y0 + 3 * uy, size);
        s += sad(P3f, x0 - 3 * ux, y0 - 3 * uy, N1, x0 + ux, y0 + uy, size);
        return s;
    };
    // Starts far above any sum, so the first grid point always wins.
    double best = 1e50;
    int bx = 0, by = 0;
    auto consider = [&](int ux, int uy) {
        const double c = cost(ux, uy);
        if (c < best) {
            best = c;
            bx = ux;
            by = uy;
        }
    };
    // Grid point order matters: on a tie, the earlier point stays.
    for (int uy = -1; uy <= 1; uy += 2)
        for (int ux = -3; ux <= 3; ux += 2) consider(ux, uy);
    // The centre is frozen, so all four diagonals surround the grid winner. Results lie in vx
    // -4..4 and vy -2, 0, 2. Example: winner (3, 1) tries (2, 0), (4, 0), (2, 2), (4, 2).
    const int cx = bx, cy = by;
    consider(cx - 1, cy - 1);
    consider(cx + 1, cy - 1);
    consider(cx - 1, cy + 1);
    consider(cx + 1, cy + 1);
    *vx = bx;
    *vy = by;
}

int deinterlaceCore2_8u_P3(const FieldWindow<P3>& window, P3& A, P3& B, const Deinterlace2Settings& settings) {
    const P3& F0 = window.current();
    const int n = settings.n;
    const int showConfidence = settings.showConfidence;
    const float levelA = settings.levelA, levelB = settings.levelB;
    // The window is (w - 56) x (h - 36), matching the margins.
    const int W = F0.width - kMarginX, H = F0.height - kMarginY;
    bool usable = W >= 2 && H >= 2 && n >= 1 && n <= kMaxCandidates;
    for (const P3* f : window.fields) usable = usable && holdsField(*f, F0.width, F0.height);
    if (!usable) {
        copyImage(F0, A);
        copyImage(F0, B);
        return 0;
    }
    // B's base estimate, its outer ring (left by the filter) from the nearest inner samples
    phaseFilter_8u_P3(F0, B, 0, 1);
    replicateBorder(B, 3, 3, 3, 3);
    const bool refineA = levelA >= kLevelGate;
    // The negated comparison sends a NaN levelB to this exit.
    if (!refineA && !(levelB >= kLevelGate)) {
        copyImage(F0, A);
        return 1;
    }

    SlotCoreWork w(W, H, n);
    const auto& in = window.fields;
    // Reorders the window (F0, P1..P4, N1..N4) into signed time: P4..P1, F0, N1..N4.
    const Fields f{{in[4], in[3], in[2], in[1], in[0], in[5], in[6], in[7], in[8]}};
    int bx = 0, by = 0;
    // The block starts at (20, 12) and spans w - 40 by h - 24. With a reach of 16 columns and 8
    // rows, every displaced block stays at least 4 samples inside its field.
    searchFieldVelocity_8u_P3(window, 20, 12, ImSize{F0.width - 40, F0.height - 24}, &bx, &by);
    activity(F0, B, w);

    unsigned char table[256];
    w.slots.fillCosts(255);
    stage1(f, B, bx, by, w);
    slotWeightTable_8u(levelB, table);
    // The confidence map M comes from B's blend only, so both outputs later show B's weights.
    blendSlots_8u_P3(B, kX, kY, w.slots, n, table, settings.weightB, kWeightFloor, w.blend,
                     showConfidence ? &w.M : nullptr);

    // A is copied only after B's blend; stage2 reads F0 from the window, not A.
    copyImage(F0, A);
    if (refineA) {
        // Resets the slots so B's candidates don't compete in A's ranking.
        w.slots.fillCosts(255);
        stage2(f, bx, by, w);
        slotWeightTable_8u(levelA, table);
        blendSlots_8u_P3(A, kX, kY, w.slots, n, table, settings.weightA, kWeightFloor, w.blend, nullptr);
    }
    if (showConfidence) {
        copyConfidence(w.M, A);
        copyConfidence(w.M, B);
    }
    return 1;
}
