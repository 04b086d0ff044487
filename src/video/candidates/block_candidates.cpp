// Block candidate generators: fixed sequences of the steps of
// candidate_steps.h, one template per family for both sample types.
#include "video/candidates/block_candidates.h"

#include "image/plane_routines.h"
#include "video/candidates/candidate_steps.h"

namespace {

using namespace cand_steps;

// ---- one-plane pair generators (mcCandidate2 / mcCandidate1) ---------------------------------

// Whether a plane has the block's size and storage of its own (not the cost's).
template <typename T>
bool blockPlane(const Plane<T>& p, const Plane<T>& cost, ImSize blk) {
    // A plane counts as the block's own only when its size matches the block exactly, it has
    // storage, and that storage is not the cost's. The fused route writes scratch, companion and
    // cost as three separate outputs, so a plane that shares the cost's buffer sends the call to
    // the step-by-step route instead.
    return p.width == blk.width && p.height == blk.height && p.data != nullptr && p.data != cost.data;
}

// Builds the one-plane pair candidate for both sample types. The fused route runs when scratch and
// companion are distinct planes of the block's size. Otherwise the separate steps run, and their
// median and box steps copy into scratch and companion, resizing those planes when needed.
template <typename T>
void pairCandidateOne(Src<T> c, Src<T> a, Src<T> b, T factor, Plane<T>& cost, Plane<T>& value, Plane<T>& companion,
                      Plane<T>& scratch) {
    // The block is taken from the cost plane, so cost must already have the block's size; the
    // other planes are checked against it.
    const ImSize blk = cost.size();
    // An empty block returns before any plane is written.
    if (emptyBlock(blk)) return;
    // The extra companion.data != scratch.data test keeps the fused route from writing two of its
    // outputs into one buffer.
    if (blockPlane(scratch, cost, blk) && blockPlane(companion, cost, blk) && companion.data != scratch.data) {
        // M(M(|C - A|, |C - B|), |A - B|) and factor into scratch (the median's
        // source) and the companion, and value = M(A, B), in one pass; the
        // median into the companion's inside, then the box from the companion
        // into the cost, whose two outer rings are the companion's (copied by
        // the box's pass): the planes the separate steps leave, without
        // copying the cost to the companion
        pairMeanCost(c, a, b, out(companion), out(scratch), out(value), blk, factor);
        // Reads scratch, which holds the factored cost before the median, and writes the median
        // into the companion. The box below reads that companion, so this order leaves companion
        // as the cost after the median.
        medianInset1<T>(at(scratch, 0, 0), out(companion), blk);
        // Runs only after the median, because it reads the companion that the median just filled.
        boxKeepingRings2<T>(at(companion, 0, 0), out(cost), blk);
        return;
    }
    // cost = M(|C - A|, scratch = |C - B|)
    absDiffPair(c, a, out(cost), c, b, out(scratch), blk, DiffCombine::kMean, true);
    // The companion holds |A - B| only for a moment; boxStep overwrites it at the end of this
    // route.
    absDiff(a, b, out(companion), blk);  // companion = |A - B|
    // Folds |A - B| into the cost, giving M(M(|C - A|, |C - B|), |A - B|) before the factor is
    // applied.
    meanInto<T>(out(companion), out(cost), blk);
    // Factors are in 1/64 units and are applied only above 64. For example, a factor of 96 turns a
    // cost of 40 into 60, while a factor of 64 or less leaves the cost unchanged.
    factorIfAbove64(out(cost), blk, factor);
    // Leaves the pre-median cost in scratch, which the header documents as scratch's final
    // content.
    medianStep(cost, scratch, blk);
    // Uses only A and B, so it does not depend on the cost steps around it.
    mean(a, b, out(value), blk);  // value = M(A, B)
    // Replaces the |A - B| stored earlier in the companion with the cost after the median.
    boxStep(cost, companion, blk);
}

// ---- three-plane pair generators ----------------------------------------------------------------

using U8 = unsigned char;
using P8 = Plane<U8>;
using P3 = Planes3<U8>;
using Img3 = Src3<U8>;

// Luma part of the _P3 pair: cost = M(M(|C - A|, |C - B|), |A - B|) (scratch and
// companion as scratch), then the chroma term (value chroma planes and scratch).
void pairCostP3(const Img3& c, const Img3& a, const Img3& b, U8 chromaFactor, Plane<U8>& cost, Planes3<U8>& value,
                Plane<U8>& companion, Plane<U8>& scratch, ImSize blk) {
    // scratch receives |C - B| along the way, and cost receives the mean of the two luma
    // differences.
    absDiffPair(c.k[0], a.k[0], out(cost), c.k[0], b.k[0], out(scratch), blk, DiffCombine::kMean, true);
    absDiff(a.k[0], b.k[0], out(companion), blk);
    meanInto<U8>(out(companion), out(cost), blk);
    // Uses value planes 1 and 2 and scratch as working space. Every caller rewrites those value
    // planes with meanPlanes afterwards, so nothing written here survives in them.
    chromaTermOf(ChromaTerms::kMeanOfDiffs, c, a, b, blk, chromaFactor, out(cost), out(value, 1), out(value, 2),
                 out(scratch));
}

// How a pair member smooths its cost after the median: the 5 x 5 box (the
// companion keeps the cost from before it), or the companion takes the cost and a
// Gaussian of sigma follows.
enum class PairSmoothing { kBox, kGaussian };

// Shared by the 2, 1, 2W and 1W _P3 members. Only the smoothing and sigma differ between them, and
// the 1 members pass one reference image as both A and B.
void pairP3(const Img3& c, const Img3& a, const Img3& b, PairSmoothing smoothing, float sigma, U8 chromaFactor,
            U8 factor, Plane<U8>& cost, Planes3<U8>& value, Plane<U8>& companion, Plane<U8>& scratch) {
    const ImSize blk = cost.size();
    if (emptyBlock(blk)) return;
    pairCostP3(c, a, b, chromaFactor, cost, value, companion, scratch, blk);
    // Applied after the chroma term, so the chroma contribution is scaled as well.
    factorIfAbove64(out(cost), blk, factor);
    medianStep(cost, scratch, blk);
    if (smoothing == PairSmoothing::kBox) {
        boxStep(cost, companion, blk);
    } else {
        // The companion is copied here, before the Gaussian; gaussStep then uses scratch as its
        // working plane.
        copyImage(cost, companion);
        gaussStep(cost, sigma, scratch);
    }
    // Computed last because the chroma term used value planes 1 and 2 as working space.
    meanPlanes(a, b, value, blk);
}

// The sum members: cost = |C - A| (+) |C - B| with its chroma term, factor, Gaussian
// through the companion, then companion = |A - B|.
void pairSumP3(const Img3& c, const Img3& a, const Img3& b, float sigma, U8 chromaFactor, U8 factor,
               Plane<U8>& cost, Planes3<U8>& value, Plane<U8>& companion, ImSize blk) {
    // The companion stands in as scratch here and receives |C - B|.
    absDiffPair(c.k[0], a.k[0], out(cost), c.k[0], b.k[0], out(companion), blk, DiffCombine::kSatAdd, true);
    chromaTermOf(ChromaTerms::kSumOfDiffs, c, a, b, blk, chromaFactor, out(cost), out(value, 1), out(value, 2),
                 out(companion));
    factorIfAbove64(out(cost), blk, factor);
    // The Gaussian uses the companion as its working plane, so |A - B| can be written into the
    // companion only after this step.
    gaussStep(cost, sigma, companion);
    absDiff(a.k[0], b.k[0], out(companion), blk);
}

// A sum member: the pair's sum cost from C, A and B, the bias added to cost and
// companion (a bias of 0 adds nothing), then value = M(VA, VB).
void pairSumMember(const Img3& c, const Img3& a, const Img3& b, const Img3& va, const Img3& vb, float sigma,
                   U8 chromaFactor, U8 factor, U8 bias, Plane<U8>& cost, Planes3<U8>& value, Plane<U8>& companion) {
    const ImSize blk = cost.size();
    if (emptyBlock(blk)) return;
    pairSumP3(c, a, b, sigma, chromaFactor, factor, cost, value, companion, blk);
    // Skips two full passes over the block when the bias is 0.
    if (bias != 0) {
        biasStep(out(cost), blk, bias);
        biasStep(out(companion), blk, bias);
    }
    // va and vb are separate value images read at the A and B positions. They are not the images
    // the cost was measured on.
    meanPlanes(va, vb, value, blk);
}

// ---- local activity ----------------------------------------------------------------------------

template <typename T>
void activity(const Planes3<T>& img, int x, int y, Plane<T>& out0, Plane<T>& s1, Plane<T>& s2) {
    const ImSize blk = out0.size();
    if (emptyBlock(blk)) return;
    // Neighbours are this origin shifted by one sample, so img is read one row and one column
    // beyond each side of the block but not at its corners.
    const Src<T> p = at(img, 0, x, y);
    // out0 receives the horizontal mean; s1 holds the right difference only until the next call
    // overwrites it.
    absDiffPair(p, at(img, 0, x - 1, y), out(out0), p, at(img, 0, x + 1, y), out(s1), blk, DiffCombine::kMean,
                true);  // left, right
    absDiffPair(p, at(img, 0, x, y - 1), out(s1), p, at(img, 0, x, y + 1), out(s2), blk, DiffCombine::kMean,
                true);  // up, down
    // Folds the vertical mean held in s1 into the horizontal mean in out0.
    meanInto<T>(out(s1), out(out0), blk);
}

}  // namespace

template <typename T>
void mcCandidate(const PairWindow<Plane<T>>& w, T factor, const PairPlanes<T>& o) {
    // Each source is placed at its own offset, so a spatial pair differs from a temporal one only
    // in the images it passes.
    pairCandidateOne(at(w.cur, w.x, w.y), at(w.refA, w.xA, w.yA), at(w.refB, w.xB, w.yB), factor, o.cost, o.value,
                     o.companion, o.scratch);
}

// Only these two sample types are instantiated here, so any other T fails to link.
template void mcCandidate(const PairWindow<Plane<unsigned char>>&, unsigned char, const PairPlanes<unsigned char>&);
template void mcCandidate(const PairWindow<Plane<short>>&, short, const PairPlanes<short>&);

void mcCandidate2_8u_P3(const Planes3<unsigned char>& cur, const Planes3<unsigned char>& refA,
                        const Planes3<unsigned char>& refB, unsigned char chromaFactor, unsigned char factor, int x,
                        int y, int xA, int yA, int xB, int yB, Plane<unsigned char>& cost,
                        Planes3<unsigned char>& value, Plane<unsigned char>& companion, Plane<unsigned char>& scratch) {
    // Sigma is 0.0f because the kBox branch never reads it.
    pairP3(at3(cur, x, y), at3(refA, xA, yA), at3(refB, xB, yB), PairSmoothing::kBox, 0.0f, chromaFactor, factor, cost,
           value, companion, scratch);
}

void mcCandidate1_8u_P3(const Planes3<unsigned char>& cur, const Planes3<unsigned char>& ref,
                        unsigned char chromaFactor, unsigned char factor, int x, int y, int xA, int yA, int xB, int yB,
                        Plane<unsigned char>& cost, Planes3<unsigned char>& value, Plane<unsigned char>& companion,
                        Plane<unsigned char>& scratch) {
    // ref serves as both A and B; the two references differ only by their offsets.
    pairP3(at3(cur, x, y), at3(ref, xA, yA), at3(ref, xB, yB), PairSmoothing::kBox, 0.0f, chromaFactor, factor, cost,
           value, companion, scratch);
}

void mcCandidate2W_8u_P3(const Planes3<unsigned char>& cur, const Planes3<unsigned char>& refA,
                         const Planes3<unsigned char>& refB, float sigma, unsigned char chromaFactor,
                         unsigned char factor, int x, int y, int xA, int yA, int xB, int yB,
                         Plane<unsigned char>& cost, Planes3<unsigned char>& value, Plane<unsigned char>& companion,
                         Plane<unsigned char>& scratch) {
    pairP3(at3(cur, x, y), at3(refA, xA, yA), at3(refB, xB, yB), PairSmoothing::kGaussian, sigma, chromaFactor, factor,
           cost, value, companion, scratch);
}

void mcCandidate1W_8u_P3(const Planes3<unsigned char>& cur, const Planes3<unsigned char>& ref, float sigma,
                         unsigned char chromaFactor, unsigned char factor, int x, int y, int xA, int yA, int xB,
                         int yB, Plane<unsigned char>& cost, Planes3<unsigned char>& value,
                         Plane<unsigned char>& companion, Plane<unsigned char>& scratch) {
    pairP3(at3(cur, x, y), at3(ref, xA, yA), at3(ref, xB, yB), PairSmoothing::kGaussian, sigma, chromaFactor, factor,
           cost, value, companion, scratch);
}

void mcCandidate2Blur_8u_P3(const Planes3<unsigned char>& cur, const ImSize* size, float sigma,
                            unsigned char chromaFactor, unsigned char factor, int x, int y,
                            const Planes3<unsigned char>& refA, int xA, int yA, const Planes3<unsigned char>& refB,
                            int xB, int yB, Plane<unsigned char>& cost, Planes3<unsigned char>& value,
                            Plane<unsigned char>& scratch) {
    // Reads *size without checking it, so size must point to a valid record; here the block comes
    // from that record, not from the cost plane.
    const ImSize blk = *size;
    if (emptyBlock(blk)) return;
    const Img3 c = at3(cur, x, y), a = at3(refA, xA, yA), b = at3(refB, xB, yB);
    // B is passed first, so cost gets M(|C - B|, |C - A|) and scratch holds |C - A|.
    absDiffPair(c.k[0], b.k[0], out(cost), c.k[0], a.k[0], out(scratch), blk, DiffCombine::kMean, true);
    chromaTermOf(ChromaTerms::kMeanOfDiffs, c, a, b, blk, chromaFactor, out(cost), out(value, 1), out(value, 2),
                 out(scratch));
    medianStep(cost, scratch, blk);
    gaussStep(cost, sigma, scratch);
    // Unlike the other members, the factor is applied after the median and the Gaussian, so it
    // scales the smoothed cost.
    factorIfAbove64(out(cost), blk, factor);
    // Computed last because the chroma term wrote value planes 1 and 2.
    meanPlanes(a, b, value, blk);
}

void mcCandidate2Sum_8u_P3(const Planes3<unsigned char>& cur, const Planes3<unsigned char>& refA,
                           const Planes3<unsigned char>& refB, const Planes3<unsigned char>& valueA,
                           const Planes3<unsigned char>& valueB, float sigma, unsigned char chromaFactor,
                           unsigned char factor, int x, int y, int xA, int yA, int xB, int yB,
                           Plane<unsigned char>& cost, Planes3<unsigned char>& value,
                           Plane<unsigned char>& companion) {
    // A bias of 0 means the bias step never runs for this member.
    pairSumMember(at3(cur, x, y), at3(refA, xA, yA), at3(refB, xB, yB), at3(valueA, xA, yA), at3(valueB, xB, yB),
                  sigma, chromaFactor, factor, 0, cost, value, companion);
}

void mcCandidate1Sum_8u_P3(const Planes3<unsigned char>& cur, const Planes3<unsigned char>& ref,
                           const Planes3<unsigned char>& valueSource, float sigma, unsigned char chromaFactor,
                           unsigned char factor, unsigned char bias, int x, int y, int xA, int yA, int xB, int yB,
                           Plane<unsigned char>& cost, Planes3<unsigned char>& value,
                           Plane<unsigned char>& companion) {
    // The value positions reuse the (xA, yA) and (xB, yB) offsets on valueSource.
    pairSumMember(at3(cur, x, y), at3(ref, xA, yA), at3(ref, xB, yB), at3(valueSource, xA, yA),
                  at3(valueSource, xB, yB), sigma, chromaFactor, factor, bias, cost, value, companion);
}

void mcCandidate2Max_8u_P3(const P3& cur, const ImSize* size, float sigma, U8 chromaFactor, U8 factor, const P3& P,
                           int xP, int yP, const P3& Q, int xQ, int yQ, int x1, int y1, const P3& R, int xR, int yR,
                           int x2, int y2, const P3& U, int xU, int yU, P8& cost, P8& companion, P3& work,
                           P8& scratch) {
    const ImSize blk = *size;
    if (emptyBlock(blk)) return;
    const Img3 p = at3(P, xP, yP), q = at3(Q, xQ, yQ);
    absDiff(p.k[0], q.k[0], out(cost), blk);
    // Work planes 1 and 2 are borrowed as working space; the meanPlanes call at the end overwrites
    // them with the value.
    const Dst<U8> t = out(work, 1), tmp = out(work, 2);  // t, then the compare mask
    // tmp first receives |cur(x2, y2) - U| and is then reused as the compare mask by maxInto.
    absDiffPair(at(cur, 0, x1, y1), at(R, 0, xR, yR), t, at(cur, 0, x2, y2), at(U, 0, xU, yU), tmp, blk,
                DiffCombine::kMean, true);
    maxInto<U8>(t, out(cost), blk, tmp);
    // shifted(t, 0, 1) starts one row lower, so cost row r is compared with t row r + 1. For h =
    // 8, rows 0 to 6 take rows 1 to 7 of t, and row 7 keeps only its own max.
    maxInto<U8>(shifted(t, 0, 1), out(cost), ImSize{blk.width, blk.height - 1}, tmp);
    // Q is passed twice so that the chroma difference is |P_k - Q_k|.
    chromaTermOf(ChromaTerms::kDiff, p, q, q, blk, chromaFactor, out(cost), out(work, 1), out(work, 2),
                 out(scratch));
    factorIfAbove64(out(cost), blk, factor);
    medianStep(cost, scratch, blk);
    // Keeps the cost after the median and before the Gaussian as the companion.
    copyImage(cost, companion);
    gaussStep(cost, sigma, scratch);
    meanPlanes(p, q, work, blk);
}

void pairCandidate_8u_P3(const Planes3<unsigned char>& img, const ImSize* size, float sigma,
                         unsigned char chromaFactor, unsigned char factor, int xA, int yA, int xB, int yB,
                         Plane<unsigned char>& cost, Plane<unsigned char>& companion, Planes3<unsigned char>& value,
                         Plane<unsigned char>& scratch) {
    const ImSize blk = *size;
    if (emptyBlock(blk)) return;
    const Img3 a = at3(img, xA, yA), b = at3(img, xB, yB);
    absDiff(a.k[0], b.k[0], out(cost), blk);
    // b is passed twice so that the chroma difference is |A_k - B_k|.
    chromaTermOf(ChromaTerms::kDiff, a, b, b, blk, chromaFactor, out(cost), out(value, 1), out(value, 2),
                 out(scratch));
    // Applied for any factor other than 64, including factors below 64 that shrink the cost. The
    // other members apply the factor only above 64.
    factorIfNot64(out(cost), blk, factor);
    medianStep(cost, scratch, blk);
    copyImage(cost, companion);
    gaussStep(cost, sigma, scratch, SigmaGate::kSingle);
    meanPlanes(a, b, value, blk);
}

int localActivity_8u_P3(const Planes3<unsigned char>& img, int x, int y, Plane<unsigned char>& out,
                        Plane<unsigned char>& scratch1, Plane<unsigned char>& scratch2) {
    // Returns 1 even when the block is empty and nothing is written.
    activity(img, x, y, out, scratch1, scratch2);
    return 1;
}

int localActivity_16s_P3(const Planes3<short>& img, int x, int y, Plane<short>& out) {
    // Both scratch planes are allocated at out's size on every call.
    Plane<short> scratch1(out.width, out.height), scratch2(out.width, out.height);
    activity(img, x, y, out, scratch1, scratch2);
    return 1;
}

void applyLut_8u(const unsigned char* src, int srcStep, unsigned char* dst, int dstStep, ImSize size,
                 const unsigned char* table) {
    if (size.width <= 0 || size.height <= 0) return;
    for (int r = 0; r < size.height; ++r) {
        // Each row is reached through its own step, so src and dst may have different strides.
        const unsigned char* s = offsetPtr(src, srcStep, 0, r);
        unsigned char* d = offsetPtr(dst, dstStep, 0, r);
        // The index is a byte, so table must hold 256 entries.
        for (int c = 0; c < size.width; ++c) d[c] = table[s[c]];
    }
}
