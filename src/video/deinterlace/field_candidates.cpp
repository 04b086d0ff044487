// The three-plane field candidates and the pair-cost group: fixed sequences of
// the steps of candidate_steps.h. (The one-plane temporal and spatial members,
// made row by row, are in temporal_candidate.cpp and spatial_candidate.cpp.)
#include "video/deinterlace/field_candidates.h"

#include "kit/kit.h"
#include "video/candidates/candidate_steps.h"

namespace {

using namespace cand_steps;

// ---- three-plane members ---------------------------------------------------------------------

using U8 = unsigned char;
using P8 = Plane<U8>;
using P3 = Planes3<U8>;
using Img3 = Src3<U8>;

// Fixed separable kernels: unit-sum Gaussians sampled over plus and minus one
// standard deviation (1 over 3 taps, 2 over 5, 4 over 9); the horizontal kernel is
// twice as wide as the vertical one, since field rows lie twice as far apart as
// columns.
constexpr float kTaps3[3] = {0.27406862f, 0.45186275f, 0.27406862f};
// kTaps3 and kTaps5 serve the spatial K member (vertical, horizontal); kTaps5 and kTaps9 serve the
// temporal K member.
constexpr float kTaps5[5] = {0.15246914f, 0.22184129f, 0.25137913f, 0.22184129f, 0.15246914f};
constexpr float kTaps9[9] = {0.081674419f, 0.10164546f, 0.11883558f, 0.13051535f, 0.13465835f,
                             0.13051535f,  0.11883558f, 0.10164546f, 0.081674419f};

// How the cost of a three-plane member is smoothed: the Gaussian step of sigma, or
// the fixed kernels (vertical taps, then horizontal taps twice as many minus one).
struct Smoothing {
    // Picks the path in smooth: false runs gaussStep with sigma alone, true runs the two fixed
    // passes with the kernel fields.
    bool fixed;
    float sigma;
    const float* vertical;
    // Tap count; nVertical / 2 rows at the top and the bottom of the block keep their raw cost.
    int nVertical;
    const float* horizontal;
    int nHorizontal;
};

// The kernel fields stay null and zero; smooth returns after gaussStep before it could read them.
Smoothing gaussian(float sigma) { return Smoothing{false, sigma, nullptr, 0, nullptr, 0}; }
// The tap pointers are stored as given, so the arrays must outlive the Smoothing; here they are
// the constexpr tables above.
Smoothing fixedKernels(const float* v, int nv, const float* h, int nh) { return Smoothing{true, 0.0f, v, nv, h, nh}; }

// Vertical pass of the cost rows bv..h-bv-1 (all w columns) into the same scratch
// rows, then horizontal pass of those scratch rows back into the cost over columns
// bh..w-bh-1 (bv, bh: the kernels' half widths); 8-bit results rounded to nearest.
void smooth(const Smoothing& sm, Plane<U8>& cost, Plane<U8>& scratch, ImSize b) {
    // gaussStep works on the cost plane as a whole; the block size b is not passed to it.
    if (!sm.fixed) {
        gaussStep(cost, sm.sigma, scratch);
        return;
    }
    // Example with 5 vertical and 9 horizontal taps on a 16 x 10 block: bv = 2, bh = 4, so rows
    // 2..7 are filtered vertically, then columns 4..11 of those rows horizontally.
    const int bv = sm.nVertical / 2, bh = sm.nHorizontal / 2;
    const ImSize rows{b.width, b.height - 2 * bv};
    // A block with no more than 2 bv rows is left unsmoothed.
    if (emptyBlock(rows)) return;
    // The vertical result goes to the same rows of the scratch, so the scratch must cover the
    // block and be a plane other than the cost.
    kitFilterColumn_8u32f_C1(offsetPtr<const U8>(cost.data, cost.step, 0, bv), cost.step,
                             offsetPtr(scratch.data, scratch.step, 0, bv), scratch.step, rows, sm.vertical,
                             sm.nVertical, bv);
    const ImSize inner{b.width - 2 * bh, rows.height};
    // A block too narrow for the horizontal kernel keeps its raw cost: the vertical result stays
    // in the scratch only.
    if (emptyBlock(inner)) return;
    // Only the inner rectangle of the cost is replaced; its border rows and columns keep the
    // unsmoothed differences.
    kitFilterRow_8u32f_C1(offsetPtr<const U8>(scratch.data, scratch.step, bh, bv), scratch.step,
                          offsetPtr(cost.data, cost.step, bh, bv), cost.step, inner, sm.horizontal, sm.nHorizontal,
                          bh);
}

void temporalP3(const Img3& cur, Src<U8> curS, Src<U8> lineS, ImSize b, const Smoothing& sm, U8 chromaFactor,
                U8 factor, const Img3& X, Src<U8> XS, const Img3& Y, Src<U8> YS, Src<U8> ZS, Plane<U8>& cost,
                Plane<U8>& companion, Planes3<U8>& value, Plane<U8>& scratch) {
    // An empty block leaves cost, companion and value as they were.
    if (emptyBlock(b)) return;
    // Cost becomes the saturated sum of the two difference maps; companion only receives the
    // second map here and is rebuilt below.
    absDiffPair(lineS, XS, out(cost), curS, YS, out(companion), b, DiffCombine::kSatAdd, true);
    // Smoothing comes before the factor step, so the factor sees smoothed cost; the scratch is
    // free again afterwards.
    smooth(sm, cost, scratch, b);
    // The companion restarts from |curS - YS|.
    absDiff(curS, YS, out(companion), b);
    // Value plane 0 serves as the second operand of the row-pair mean; it is overwritten by
    // copyPlanes at the end.
    copyRegion<U8>(out(companion), out(value, 0), b);
    rowPairMean<U8>(out(companion), out(value, 0), b);
    // The |XS - ZS| map goes through the scratch and is averaged into the companion.
    absDiff(XS, ZS, out(scratch), b);
    meanInto<U8>(out(scratch), out(companion), b);
    // Value planes 1 and 2 and the scratch act as work buffers for the chroma term, which is
    // folded into the companion.
    chromaTermOf(ChromaTerms::kDiff, cur, Y, Y, b, chromaFactor, out(companion), out(value, 1), out(value, 2),
                 out(scratch));
    // Companion and cost get the same factor step, so both maps stay on one scale.
    factorIfAbove64(out(companion), b, factor);
    factorIfAbove64(out(cost), b, factor);
    // Must stay last: every value plane was used as work space above; the value is X's three
    // planes over the block.
    copyPlanes(X, value, b);
}

void spatialP3(const Img3& curA, const Img3& curB, Src<U8> curSA, Src<U8> curSB, Src<U8> lineS, ImSize b,
               const Smoothing& sm, U8 chromaFactor, U8 factor, U8 bias, Plane<U8>& cost, Plane<U8>& companion,
               Planes3<U8>& value, Plane<U8>& scratch) {
    if (emptyBlock(b)) return;
    // The combined mean lands in the companion and the cost keeps the second map; only the cost is
    // then smoothed.
    absDiffPair(lineS, curSA, out(companion), lineS, curSB, out(cost), b, DiffCombine::kMean, false);
    smooth(sm, cost, scratch, b);
    // The companion is replaced by the luma difference of the two sides, which is then added,
    // saturating, into the smoothed cost.
    absDiff(curA.k[0], curB.k[0], out(companion), b);
    satAddInto<U8>(out(companion), out(cost), b);
    // Value planes 1 and 2 are work buffers here; meanPlanes overwrites them.
    chromaTermOf(ChromaTerms::kDiff, curA, curB, curB, b, chromaFactor, out(companion), out(value, 1), out(value, 2),
                 out(scratch));
    // Factor, then bias, each applied alike to companion and cost.
    factorIfNot64(out(companion), b, factor);
    factorIfNot64(out(cost), b, factor);
    biasStep(out(companion), b, bias);
    biasStep(out(cost), b, bias);
    // The value is the mean of the two sides in all three planes.
    meanPlanes(curA, curB, value, b);
}

// ---- pair-cost group ---------------------------------------------------------------------------

// meanCost = M(|B - C|, |A - C|) (tmp: the second map).
void meanCostOf(Src<U8> c, Src<U8> a, Src<U8> b, Plane<U8>& meanCost, Plane<U8>& tmp, ImSize blk) {
    // tmp is overwritten; callers pass pairDiff and overwrite it afterwards.
    absDiffPair(b, c, out(meanCost), a, c, out(tmp), blk, DiffCombine::kMean, true);
}

}  // namespace

// The three-plane members, on the one parameter list of each family
// (TemporalCandidateP3, SpatialCandidateP3); they differ in the cost's smoothing.
void temporalCandidate_8u_P3(const P3& cur, const P8& curS, const P8& lineS, int x, int y, const ImSize* size,
                             float sigma, U8 chromaFactor, U8 factor, const P3& X, const P8& XS, int xX, int yX,
                             const P3& Y, const P8& YS, int xY, int yY, const P3&, const P8& ZS, int xZ, int yZ,
                             P8& cost, P8& companion, P3& value, P8& scratch) {
    // size must not be null. The third frame's three planes are not read, only its luma ZS; the
    // cost is smoothed by gaussStep with sigma.
    temporalP3(at3(cur, x, y), at(curS, x, y), at(lineS, x, y), *size, gaussian(sigma), chromaFactor, factor,
               at3(X, xX, yX), at(XS, xX, yX), at3(Y, xY, yY), at(YS, xY, yY), at(ZS, xZ, yZ), cost, companion, value,
               scratch);
}

// The sigma argument is ignored: 5 vertical and 9 horizontal fixed taps instead.
void temporalCandidateK_8u_P3(const P3& cur, const P8& curS, const P8& lineS, int x, int y, const ImSize* size, float,
                              U8 chromaFactor, U8 factor, const P3& X, const P8& XS, int xX, int yX, const P3& Y,
                              const P8& YS, int xY, int yY, const P3&, const P8& ZS, int xZ, int yZ, P8& cost,
                              P8& companion, P3& value, P8& scratch) {
    temporalP3(at3(cur, x, y), at(curS, x, y), at(lineS, x, y), *size, fixedKernels(kTaps5, 5, kTaps9, 9),
               chromaFactor, factor, at3(X, xX, yX), at(XS, xX, yX), at3(Y, xY, yY), at(YS, xY, yY), at(ZS, xZ, yZ),
               cost, companion, value, scratch);
}

// Both sides come from the one cur at (xA, yA) and (xB, yB); only lineS is read at (x, y).
void spatialCandidate_8u_P3(const P3& cur, const P8& curS, const P8& lineS, const ImSize* size, float sigma,
                            U8 chromaFactor, U8 factor, U8 bias, int x, int y, int xA, int yA, int xB, int yB, P8& cost,
                            P8& companion, P3& value, P8& scratch) {
    spatialP3(at3(cur, xA, yA), at3(cur, xB, yB), at(curS, xA, yA), at(curS, xB, yB), at(lineS, x, y), *size,
              gaussian(sigma), chromaFactor, factor, bias, cost, companion, value, scratch);
}

// Sigma is ignored: 3 vertical and 5 horizontal fixed taps.
void spatialCandidateK_8u_P3(const P3& cur, const P8& curS, const P8& lineS, const ImSize* size, float, U8 chromaFactor,
                             U8 factor, U8 bias, int x, int y, int xA, int yA, int xB, int yB, P8& cost, P8& companion,
                             P3& value, P8& scratch) {
    spatialP3(at3(cur, xA, yA), at3(cur, xB, yB), at(curS, xA, yA), at(curS, xB, yB), at(lineS, x, y), *size,
              fixedKernels(kTaps3, 3, kTaps5, 5), chromaFactor, factor, bias, cost, companion, value, scratch);
}

void mcPairCost_8u_P3(const Planes3<unsigned char>& cur, const Planes3<unsigned char>& refB,
                      const Planes3<unsigned char>& refA, int x, int y, int dxB, int dyB, int dxA, int dyA,
                      Plane<unsigned char>& cost, const Plane<unsigned char>& floor, Planes3<unsigned char>& value) {
    // Every map and value plane is taken at the cost's size, so each must be at least that big.
    const ImSize blk = cost.size();
    if (emptyBlock(blk)) return;
    const Src<U8> c = at(cur, 0, x, y);
    const Img3 a = at3(refA, x + dxA, y + dyA), b = at3(refB, x + dxB, y + dyB);
    const Dst<U8> t = out(value, 0), tmp = out(value, 1);
    // Value planes 0 and 1 serve as work maps (t, tmp) until meanPlanes fills the value.
    absDiffPair(b.k[0], c, t, a.k[0], c, tmp, blk, DiffCombine::kMean, true);
    // floor is read from its own origin, not at (x, y).
    satSubFrom(at(floor, 0, 0), t, blk);
    // Adds into the cost's existing samples, so the caller fills the cost first. Example: t 30
    // minus floor 10 gives 20, which on a cost of 50 gives 70.
    satAddInto<U8>(t, out(cost), blk);
    absDiff(a.k[0], b.k[0], tmp, blk);
    // Continuing the example, with |A - B| = 10 the cost becomes the mean of 10 and 70, 40.
    meanInto<U8>(tmp, out(cost), blk);
    meanPlanes(a, b, value, blk);
}

// Luma only: the cost is the saturated sum of the two differences against cur, then row-pair
// averaged using a copy in the scratch.
void mcPairDiff_8u(const Planes3<unsigned char>& cur, const Planes3<unsigned char>& refB,
                   const Planes3<unsigned char>& refA, int x, int y, int dxB, int dyB, int dxA, int dyA,
                   Plane<unsigned char>& cost, Plane<unsigned char>& scratch) {
    const ImSize blk = cost.size();
    if (emptyBlock(blk)) return;
    const Src<U8> c = at(cur, 0, x, y), a = at(refA, 0, x + dxA, y + dyA), b = at(refB, 0, x + dxB, y + dyB);
    absDiffPair(a, c, out(cost), b, c, out(scratch), blk, DiffCombine::kSatAdd, true);
    copyRegion<U8>(out(cost), out(scratch), blk);
    rowPairMean<U8>(out(cost), out(scratch), blk);
}

void mcPairMean_8u_P3(const Planes3<unsigned char>& cur, const Planes3<unsigned char>& refB,
                      const Planes3<unsigned char>& refA, int x, int y, int dxB, int dyB, int dxA, int dyA,
                      Plane<unsigned char>& cost, Planes3<unsigned char>& value) {
    const ImSize blk = cost.size();
    if (emptyBlock(blk)) return;
    const Src<U8> c = at(cur, 0, x, y);
    const Img3 a = at3(refA, x + dxA, y + dyA), b = at3(refB, x + dxB, y + dyB);
    // Value plane 0 holds the second map until meanPlanes overwrites it.
    absDiffPair(a.k[0], c, out(cost), b.k[0], c, out(value, 0), blk, DiffCombine::kSatAdd, true);
    meanPlanes(a, b, value, blk);
}

void mcPairCandidate_8u_P3(const Planes3<unsigned char>& cur, const Planes3<unsigned char>& refB,
                           const Planes3<unsigned char>& refA, int x, int y, int dxB, int dyB, int dxA, int dyA,
                           Plane<unsigned char>& pairDiff, Plane<unsigned char>& meanCost,
                           Planes3<unsigned char>& value) {
    // The block comes from pairDiff; meanCost must be at least as large.
    const ImSize blk = pairDiff.size();
    if (emptyBlock(blk)) return;
    const Img3 a = at3(refA, x + dxA, y + dyA), b = at3(refB, x + dxB, y + dyB);
    meanCostOf(at(cur, 0, x, y), a.k[0], b.k[0], meanCost, pairDiff, blk);
    absDiff(a.k[0], b.k[0], out(pairDiff), blk);
    meanPlanes(a, b, value, blk);
}

// Cost comes from refA and refB at (dxA, dyA) and (dxB, dyB), while the pair difference and the
// value come from valA and valB at their own offsets (dxvA, dyvA), (dxvB, dyvB).
void mcPairCandidateSep_8u_P3(const Planes3<unsigned char>& valB, const Planes3<unsigned char>& valA,
                              const Planes3<unsigned char>& cur, const Planes3<unsigned char>& refB,
                              const Planes3<unsigned char>& refA, int x, int y, int dxvB, int dyvB, int dxvA, int dyvA,
                              int dxB, int dyB, int dxA, int dyA, Plane<unsigned char>& pairDiff,
                              Plane<unsigned char>& meanCost, Planes3<unsigned char>& value) {
    const ImSize blk = pairDiff.size();
    if (emptyBlock(blk)) return;
    meanCostOf(at(cur, 0, x, y), at(refA, 0, x + dxA, y + dyA), at(refB, 0, x + dxB, y + dyB), meanCost, pairDiff,
               blk);
    const Img3 a = at3(valA, x + dxvA, y + dyvA), b = at3(valB, x + dxvB, y + dyvB);
    absDiff(a.k[0], b.k[0], out(pairDiff), blk);
    meanPlanes(a, b, value, blk);
}

// One-plane references; valA and valB are read at the same offsets as the references.
void mcPairCandidateSep_8u(const Planes3<unsigned char>& valB, const Planes3<unsigned char>& valA,
                           const Plane<unsigned char>& cur, const Plane<unsigned char>& refB,
                           const Plane<unsigned char>& refA, int x, int y, int dxB, int dyB, int dxA, int dyA,
                           Plane<unsigned char>& pairDiff, Plane<unsigned char>& meanCost,
                           Planes3<unsigned char>& value) {
    const ImSize blk = pairDiff.size();
    if (emptyBlock(blk)) return;
    meanCostOf(at(cur, x, y), at(refA, x + dxA, y + dyA), at(refB, x + dxB, y + dyB), meanCost, pairDiff, blk);
    const Img3 a = at3(valA, x + dxA, y + dyA), b = at3(valB, x + dxB, y + dyB);
    absDiff(a.k[0], b.k[0], out(pairDiff), blk);
    meanPlanes(a, b, value, blk);
}
