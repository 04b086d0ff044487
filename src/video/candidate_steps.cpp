// Building blocks of the block candidate generators: one template per step over
// the kit overloads below (8-bit and 16-bit), instantiated for both sample types.
#include "video/candidate_steps.h"

#include "filters/gauss_filters.h"
#include "image/plane_routines.h"
#include "kit/kit.h"

namespace cand_steps {

namespace {

// ---- kit overloads by sample type ------------------------------------------------------

using U8 = unsigned char;
using S16 = short;

// Each kit wrapper below exists for both sample types, so a single template picks the 8-bit or
// 16-bit kit call by overload resolution.
void kitAbsDiff(const U8* a, int as, const U8* b, int bs, U8* d, int ds, ImSize r) {
    kitAbsDiff_8u_C1(a, as, b, bs, d, ds, r);
}
void kitAbsDiff(const S16* a, int as, const S16* b, int bs, S16* d, int ds, ImSize r) {
    // Sub takes the subtrahend first. The difference is saturated before the absolute value, so a
    // = -32768, b = 1 gives -32768 and then 32767.
    kitSub_16s_C1Sfs(b, bs, a, as, d, ds, r, 0);  // a - b, saturated
    kitAbs_16s_C1I(d, ds, r);                     // saturating: -32768 gives 32767
}
void kitAdd(const U8* a, int as, const U8* b, int bs, U8* d, int ds, ImSize r, int sf) {
    kitAdd_8u_C1Sfs(a, as, b, bs, d, ds, r, sf);
}
void kitAdd(const S16* a, int as, const S16* b, int bs, S16* d, int ds, ImSize r, int sf) {
    kitAdd_16s_C1Sfs(a, as, b, bs, d, ds, r, sf);
}
void kitAddI(const U8* s, int ss, U8* d, int ds, ImSize r, int sf) { kitAdd_8u_C1ISfs(s, ss, d, ds, r, sf); }
void kitAddI(const S16* s, int ss, S16* d, int ds, ImSize r, int sf) { kitAdd_16s_C1ISfs(s, ss, d, ds, r, sf); }
// Scale factor 0: a plain saturated difference, with the subtrahend first as at 666.
void kitSubI(const U8* s, int ss, U8* d, int ds, ImSize r) { kitSub_8u_C1ISfs(s, ss, d, ds, r, 0); }
void kitSubI(const S16* s, int ss, S16* d, int ds, ImSize r) { kitSub_16s_C1ISfs(s, ss, d, ds, r, 0); }
void kitMulC(U8 v, U8* d, int ds, ImSize r, int sf) { kitMulC_8u_C1ISfs(v, d, ds, r, sf); }
void kitMulC(S16 v, S16* d, int ds, ImSize r, int sf) { kitMulC_16s_C1ISfs(v, d, ds, r, sf); }
void kitAddC(U8 v, U8* d, int ds, ImSize r) { kitAddC_8u_C1ISfs(v, d, ds, r, 0); }
void kitAddC(S16 v, S16* d, int ds, ImSize r) { kitAddC_16s_C1ISfs(v, d, ds, r, 0); }
// A 3x3 cross mask; the callers below keep a one-pixel border outside the filtered region.
void kitMedianCross(const U8* s, int ss, U8* d, int ds, ImSize r) {
    kitMedianCross_8u_C1(s, ss, d, ds, r, kitMask3x3);
}
void kitMedianCross(const S16* s, int ss, S16* d, int ds, ImSize r) {
    kitMedianCross_16s_C1(s, ss, d, ds, r, kitMask3x3);
}
void kitBox(const U8* s, int ss, U8* d, int ds, ImSize r, int mask) { kitFilterBox_8u_C1(s, ss, d, ds, r, mask); }
void kitBox(const S16* s, int ss, S16* d, int ds, ImSize r, int mask) { kitFilterBox_16s_C1(s, ss, d, ds, r, mask); }
void kitCopy(const U8* s, int ss, U8* d, int ds, ImSize r) { kitCopy_8u_C1(s, ss, d, ds, r); }
void kitCopy(const S16* s, int ss, S16* d, int ds, ImSize r) { kitCopy_16s_C1(s, ss, d, ds, r); }
// Both sample types write the same 8-bit mask plane.
void kitCompare(const U8* a, int as, const U8* b, int bs, U8* m, int ms, ImSize r, int op) {
    kitCompare_8u_C1(a, as, b, bs, m, ms, r, op);
}
void kitCompare(const S16* a, int as, const S16* b, int bs, U8* m, int ms, ImSize r, int op) {
    kitCompare_16s_C1(a, as, b, bs, m, ms, r, op);
}
void kitCopyMasked(const U8* s, int ss, U8* d, int ds, ImSize r, const U8* m, int ms) {
    kitCopyMasked_8u_C1(s, ss, d, ds, r, m, ms);
}
void kitCopyMasked(const S16* s, int ss, S16* d, int ds, ImSize r, const U8* m, int ms) {
    kitCopyMasked_16s_C1(s, ss, d, ds, r, m, ms);
}
int gaussBlur(Plane<U8>& p, float sx, float sy, Plane<U8>& s) { return gaussBlur_8u_C1I(p, sx, sy, s); }
int gaussBlur(Plane<S16>& p, float sx, float sy, Plane<S16>& s) { return gaussBlur_16s_C1I(p, sx, sy, s); }

// Scale factors of the mean, the sum and the factor step.
constexpr int kMeanSf = 1;
constexpr int kSumSf = 0;
// The product is divided by 2^6, so a factor of 64 is 1.0: factor 96 on a cost of 40 gives 3840 /
// 64 = 60. A scale factor of 1 halves a sum (the mean), and 0 leaves it as a saturated sum.
constexpr int kFactorSf = 6;

}  // namespace

template <typename T>
void absDiff(Src<T> a, Src<T> b, Dst<T> dst, ImSize r) {
    // Every step returns before calling the kit on an empty region, and no step checks a kit
    // status.
    if (emptyBlock(r)) return;
    kitAbsDiff(a.data, a.step, b.data, b.step, dst.data, dst.step, r);
}

template <typename T>
void mean(Src<T> a, Src<T> b, Dst<T> dst, ImSize r) {
    if (emptyBlock(r)) return;
    kitAdd(a.data, a.step, b.data, b.step, dst.data, dst.step, r, kMeanSf);
}

template <typename T>
void meanInto(Src<T> src, Dst<T> srcDst, ImSize r) {
    if (emptyBlock(r)) return;
    kitAddI(src.data, src.step, srcDst.data, srcDst.step, r, kMeanSf);
}

template <typename T>
void satAdd(Src<T> a, Src<T> b, Dst<T> dst, ImSize r) {
    if (emptyBlock(r)) return;
    // Saturates at the type's range, so 8-bit 200 + 100 gives 255.
    kitAdd(a.data, a.step, b.data, b.step, dst.data, dst.step, r, kSumSf);
}

template <typename T>
void satAddInto(Src<T> src, Dst<T> srcDst, ImSize r) {
    if (emptyBlock(r)) return;
    kitAddI(src.data, src.step, srcDst.data, srcDst.step, r, kSumSf);
}

template <typename T>
void satSubFrom(Src<T> src, Dst<T> srcDst, ImSize r) {
    if (emptyBlock(r)) return;
    // srcDst becomes srcDst - src, saturated.
    kitSubI(src.data, src.step, srcDst.data, srcDst.step, r);
}

template <typename T>
void factorStep(Dst<T> p, ImSize r, T factor) {
    if (emptyBlock(r)) return;
    kitMulC(factor, p.data, p.step, r, kFactorSf);
}

template <typename T>
void biasStep(Dst<T> p, ImSize r, T bias) {
    // A zero bias would change nothing, so the kit call is skipped.
    if (bias == 0 || emptyBlock(r)) return;
    kitAddC(bias, p.data, p.step, r);
}

template <typename T>
void medianStep(Plane<T>& cost, Plane<T>& scratch, ImSize block) {
    // The copy is made even when the block is too small to filter. The median then reads only the
    // unfiltered copy, so no output pixel depends on another pixel's median.
    copyImage(cost, scratch);
    // The inset is 1 on each side: a 3x3 block filters only its centre, and the block's outer ring
    // keeps its value.
    const ImSize inner{block.width - 2, block.height - 2};
    if (emptyBlock(inner)) return;
    kitMedianCross(offsetPtr<const T>(scratch.data, scratch.step, 1, 1), scratch.step,
                   offsetPtr<T>(cost.data, cost.step, 1, 1), cost.step, inner);
}

template <typename T>
void boxInset2(Src<T> src, Dst<T> dst, ImSize block, int mask) {
    // Inset 2 for the 5x5 mask: an 8x8 block filters the 4x4 interior at (2, 2), and blocks under
    // 5 wide or high are left unchanged.
    const ImSize inner{block.width - 4, block.height - 4};
    if (emptyBlock(inner)) return;
    kitBox(offsetPtr(src.data, src.step, 2, 2), src.step, offsetPtr(dst.data, dst.step, 2, 2), dst.step, inner, mask);
}

template <typename T>
void boxStep(Plane<T>& cost, Plane<T>& companion, ImSize block) {
    // The box reads from companion and writes into cost, so companion keeps the pre-box cost, and
    // cost's two-pixel border keeps the median result.
    copyImage(cost, companion);
    boxInset2<T>(at(companion, 0, 0), out(cost), block, kitMask5x5);
}

template <typename T>
void gaussStep(Plane<T>& cost, float sigma, Plane<T>& scratch, SigmaGate gate) {
    // The gate may skip the blur entirely, leaving cost as it is.
    if (!sigmaPasses(sigma, gate)) return;
    gaussBlur(cost, sigma, sigma, scratch);
}

template <typename T>
void chromaTerm(Dst<T> d1, Src<T> d2, ImSize r, unsigned char chromaFactor, Dst<T> target) {
    if (!chromaActive(chromaFactor)) return;
    // d1 is overwritten with the mean of the two chroma distances before it is scaled.
    meanInto<T>(d2, d1, r);
    // Factor 64 is 1.0 in 1/64 units, so the multiply is skipped.
    if (chromaFactor != 64) factorStep<T>(d1, r, static_cast<T>(chromaFactor));
    // The scaled term is added into target with saturation.
    satAddInto<T>(d1, target, r);
}

template <typename T>
void chromaTermOf(ChromaTerms kind, const Src3<T>& P, const Src3<T>& Q, const Src3<T>& R, ImSize r,
                  unsigned char chromaFactor, Dst<T> target, Dst<T> d1, Dst<T> d2, Dst<T> tmp) {
    if (!chromaActive(chromaFactor) || emptyBlock(r)) return;
    // Only planes 1 and 2 are read; plane 0 takes no part.
    for (int k = 1; k <= 2; ++k) {
        const Dst<T> d = k == 1 ? d1 : d2;
        absDiff(P.k[k], Q.k[k], d, r);
        // kDiff keeps |P - Q|. kMeanOfDiffs averages it with |P - R|, and any other kind adds the
        // two distances with saturation.
        if (kind == ChromaTerms::kDiff) continue;
        absDiff(P.k[k], R.k[k], tmp, r);
        if (kind == ChromaTerms::kMeanOfDiffs)
            meanInto<T>(tmp, d, r);
        else
            satAddInto<T>(tmp, d, r);
    }
    chromaTerm<T>(d1, d2, r, chromaFactor, target);
}

template <typename T>
void meanPlanes(const Src3<T>& a, const Src3<T>& b, const Planes3<T>& value, ImSize r) {
    for (int k = 0; k < 3; ++k) mean(a.k[k], b.k[k], out(value, k), r);
}

template <typename T>
void copyPlanes(const Src3<T>& src, const Planes3<T>& value, ImSize r) {
    for (int k = 0; k < 3; ++k) copyRegion(src.k[k], out(value, k), r);
}

template <typename T>
void rowPairMean(Dst<T> p, Src<T> copy, ImSize r) {
    // One pair for each row that has a row below it; a single-row block changes nothing.
    const ImSize pairs{r.width, r.height - 1};
    if (emptyBlock(pairs)) return;
    // Row y of p becomes the mean of itself and row y + 1 of copy; p's last row keeps its value.
    kitAddI(offsetPtr(copy.data, copy.step, 0, 1), copy.step, p.data, p.step, pairs, kMeanSf);
}

template <typename T>
void copyRegion(Src<T> src, Dst<T> dst, ImSize r) {
    if (emptyBlock(r)) return;
    kitCopy(src.data, src.step, dst.data, dst.step, r);
}

template <typename T>
void maxInto(Src<T> t, Dst<T> cost, ImSize r, Dst<unsigned char> mask) {
    if (emptyBlock(r)) return;
    // The mask marks pixels where t > cost, and the masked copy then leaves cost at max(t, cost);
    // ties keep cost, and mask's previous content is overwritten.
    kitCompare(t.data, t.step, cost.data, cost.step, mask.data, mask.step, r, kitCmpGreater);
    kitCopyMasked(t.data, t.step, cost.data, cost.step, r, mask.data, mask.step);
}

// ---- instantiations -------------------------------------------------------------------------

#define CAND_STEPS_INSTANTIATE(T)                                                              \
    template void absDiff<T>(Src<T>, Src<T>, Dst<T>, ImSize);                                  \
    template void mean<T>(Src<T>, Src<T>, Dst<T>, ImSize);                                     \
    template void meanInto<T>(Src<T>, Dst<T>, ImSize);                                         \
    template void satAdd<T>(Src<T>, Src<T>, Dst<T>, ImSize);                                   \
    template void satAddInto<T>(Src<T>, Dst<T>, ImSize);                                       \
    template void satSubFrom<T>(Src<T>, Dst<T>, ImSize);                                       \
    template void factorStep<T>(Dst<T>, ImSize, T);                                            \
    template void biasStep<T>(Dst<T>, ImSize, T);                                              \
    template void medianStep<T>(Plane<T>&, Plane<T>&, ImSize);                                 \
    template void boxInset2<T>(Src<T>, Dst<T>, ImSize, int);                                   \
    template void boxStep<T>(Plane<T>&, Plane<T>&, ImSize);                                    \
    template void gaussStep<T>(Plane<T>&, float, Plane<T>&, SigmaGate);                        \
    template void chromaTerm<T>(Dst<T>, Src<T>, ImSize, unsigned char, Dst<T>);                \
    template void rowPairMean<T>(Dst<T>, Src<T>, ImSize);                                      \
    template void copyRegion<T>(Src<T>, Dst<T>, ImSize);                                       \
    template void maxInto<T>(Src<T>, Dst<T>, ImSize, Dst<unsigned char>);                     \
    template void chromaTermOf<T>(ChromaTerms, const Src3<T>&, const Src3<T>&, const Src3<T>&, ImSize, \
                                  unsigned char, Dst<T>, Dst<T>, Dst<T>, Dst<T>);                    \
    template void meanPlanes<T>(const Src3<T>&, const Src3<T>&, const Planes3<T>&, ImSize);        \
    template void copyPlanes<T>(const Src3<T>&, const Planes3<T>&, ImSize);

// The definitions live only in this file, so both sample types are instantiated explicitly.
CAND_STEPS_INSTANTIATE(unsigned char)
CAND_STEPS_INSTANTIATE(short)

#undef CAND_STEPS_INSTANTIATE

}  // namespace cand_steps
