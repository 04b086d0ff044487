// Building blocks of the block candidate generators: small whole-region
// operations over the image-primitive kit, one template per step for both sample
// types (unsigned 8-bit and signed 16-bit), shared by every pair, field and
// pair-cost generator.
//
// Regions are addressed by a `Src` / `Dst` view: a pointer to the region's first
// sample and its plane's row step in bytes; each operation covers the width x
// height region it is given. A source may be the destination itself (same
// pointer and step), as the kit allows; other overlaps are not supported.
//
// Arithmetic (the kit's saturating integer operations):
//  - |P - Q|: 8-bit kitAbsDiff; 16-bit a saturated difference, then the kit's
//    saturating Abs (so -32768 gives 32767 and no difference is negative).
//  - M(a, b): the sum halved, ties to even: (s + ((s >> 1) & 1)) >> 1.
//  - a (+) b: saturated sum (255 / 32767); a (-) b: a - b, saturated (8-bit:
//    negatives become 0).
//  - factor step: round(p x f / 64), ties to even, saturated; bias step: p (+) b.
// Block smoothing steps (median 5-point cross inset 1, box 5 x 5 inset 2) leave the
// outer ring(s) of the block unchanged and do nothing when the block has no inside.
#pragma once

#include <type_traits>
#include <utility>

#include "image/plane.h"

namespace cand_steps {

// ---- region views ---------------------------------------------------------------------

template <typename T>
struct Src {
    const T* data;
    int step;
};

template <typename T>
struct Dst {
    T* data;
    int step;
    operator Src<T>() const { return Src<T>{data, step}; }
};

template <typename T>
inline const T* offsetPtr(const T* p, int step, int x, int y) {
    return plane_detail::sampleAt(p, step, x, y);
}
template <typename T>
inline T* offsetPtr(T* p, int step, int x, int y) {
    return plane_detail::sampleAt(p, step, x, y);
}

// Sample (x, y) onward of a plane, or of plane k of a three-plane image.
template <typename T>
inline Src<T> at(const Plane<T>& p, int x, int y) {
    return Src<T>{offsetPtr<T>(p.data, p.step, x, y), p.step};
}
template <typename T>
inline Src<T> at(const Planes3<T>& p, int k, int x, int y) {
    return Src<T>{offsetPtr<T>(p.plane(k), p.step, x, y), p.step};
}
// Writable view of a plane (from its origin, or from (x, y)).
template <typename T>
inline Dst<T> out(const Plane<T>& p, int x = 0, int y = 0) {
    return Dst<T>{offsetPtr<T>(p.data, p.step, x, y), p.step};
}
template <typename T>
inline Dst<T> out(const Planes3<T>& p, int k, int x = 0, int y = 0) {
    return Dst<T>{offsetPtr<T>(p.plane(k), p.step, x, y), p.step};
}
// The same view moved by (dx, dy) samples.
template <typename T>
inline Src<T> shifted(Src<T> v, int dx, int dy) {
    return Src<T>{offsetPtr<T>(v.data, v.step, dx, dy), v.step};
}
template <typename T>
inline Dst<T> shifted(Dst<T> v, int dx, int dy) {
    return Dst<T>{offsetPtr<T>(v.data, v.step, dx, dy), v.step};
}

inline bool emptyBlock(ImSize b) { return b.width <= 0 || b.height <= 0; }

// The planes of an image record alike: a plane is one plane, a three-plane image
// three; plane k of the record from its origin, and whether the record has storage.
template <typename T>
constexpr int planeCount(const Plane<T>&) {
    return 1;
}
template <typename T>
constexpr int planeCount(const Planes3<T>&) {
    return 3;
}
template <typename T>
inline Src<T> planeIn(const Plane<T>& p, int) {
    return at(p, 0, 0);
}
template <typename T>
inline Src<T> planeIn(const Planes3<T>& p, int k) {
    return at(p, k, 0, 0);
}
template <typename T>
inline Dst<T> planeOut(const Plane<T>& p, int) {
    return out(p);
}
template <typename T>
inline Dst<T> planeOut(const Planes3<T>& p, int k) {
    return out(p, k);
}
template <typename Record>
using SampleOf = std::remove_cvref_t<decltype(*planeOut(std::declval<const Record&>(), 0).data)>;
template <typename T>
inline bool hasStorage(const Plane<T>& p) {
    return p.data != nullptr;
}
template <typename T>
inline bool hasStorage(const Planes3<T>& p) {
    return p.plane0 != nullptr;
}

// ---- step 1: difference map ------------------------------------------------------------

// dst = |a - b|
template <typename T>
void absDiff(Src<T> a, Src<T> b, Dst<T> dst, ImSize r);

// How absDiffPair combines its two maps: M(d1, d2), or d1 (+) d2.
enum class DiffCombine { kMean, kSatAdd };
// d1 = |a1 - b1| and d2 = |a2 - b2|, then the combination of the two into d1
// (intoFirst) or d2, the other keeping its map: the samples of absDiff, absDiff
// and meanInto / satAddInto in one pass over the rows. d1 and d2 overlap no
// source; they are either one plane (which then ends as the second map
// combined with itself, as the separate steps leave it) or do not overlap.
template <typename T>
void absDiffPair(Src<T> a1, Src<T> b1, Dst<T> d1, Src<T> a2, Src<T> b2, Dst<T> d2, ImSize r, DiffCombine op,
                 bool intoFirst);

// ---- steps 2 and 3: rounded mean, saturated sum and difference ----------------------------

// dst = M(a, b)
template <typename T>
void mean(Src<T> a, Src<T> b, Dst<T> dst, ImSize r);
// srcDst = M(srcDst, src)
template <typename T>
void meanInto(Src<T> src, Dst<T> srcDst, ImSize r);
// dst = a (+) b
template <typename T>
void satAdd(Src<T> a, Src<T> b, Dst<T> dst, ImSize r);
// srcDst = srcDst (+) src
template <typename T>
void satAddInto(Src<T> src, Dst<T> srcDst, ImSize r);
// srcDst = srcDst (-) src
template <typename T>
void satSubFrom(Src<T> src, Dst<T> srcDst, ImSize r);

// ---- step 4: factor --------------------------------------------------------------------------

// p = round(p x factor / 64), ties to even, saturated (unconditional).
template <typename T>
void factorStep(Dst<T> p, ImSize r, T factor);
// The two gates of the generators (the 8-bit factor compares unsigned).
template <typename T>
inline bool factorAbove64(T factor) {
    return factor > 64;
}
template <typename T>
inline bool factorNot64(T factor) {
    return factor != 64;
}
// Factor step under a gate.
template <typename T>
inline void factorIfAbove64(Dst<T> p, ImSize r, T factor) {
    if (factorAbove64(factor)) factorStep(p, r, factor);
}
template <typename T>
inline void factorIfNot64(Dst<T> p, ImSize r, T factor) {
    if (factorNot64(factor)) factorStep(p, r, factor);
}

// ---- step 5: bias ----------------------------------------------------------------------------

// p = p (+) bias, only when bias is not 0.
template <typename T>
void biasStep(Dst<T> p, ImSize r, T bias);

// ---- steps 1 and 3 to 5 and the mean value, in one pass ------------------------------------

// d = |a - b|; companion = d and cost = cost (+) d, each through factorIfNot64
// and biasStep; value = M(a, b): the samples of those steps run one after the
// other, in one pass over the rows. cost, companion and value overlap neither
// one another nor a or b.
template <typename T>
void pairFinish(Src<T> a, Src<T> b, Dst<T> cost, Dst<T> companion, Dst<T> value, ImSize r, T factor, T bias);

// ---- the front of a one-plane pair in one pass ------------------------------------------------

// cost = M(M(|c - a|, |c - b|), |a - b|) through factorIfAbove64, scratch = a
// copy of that cost, value = M(a, b): what absDiffPair, absDiff, meanInto, the
// factor step and mean leave in those planes, in one pass over the rows. cost,
// scratch and value overlap neither one another nor a source.
template <typename T>
void pairMeanCost(Src<T> c, Src<T> a, Src<T> b, Dst<T> cost, Dst<T> scratch, Dst<T> value, ImSize r, T factor);

// ---- the temporal tail in one pass ------------------------------------------------------------
// cost through factorIfNot64; d = |c - y|, then companion row r = M(d row r,
// d row r + 1) (the last row: d), companion = M(companion, |x - z|) through
// factorIfNot64; scratch = |x - z|; value = v: what the separate steps give, in
// one pass over the rows. cost, companion, value and scratch overlap neither one
// another nor a source.
template <typename T>
void temporalFinish(Src<T> c, Src<T> y, Src<T> x, Src<T> z, Src<T> v, Dst<T> cost, Dst<T> companion, Dst<T> value,
                    Dst<T> scratch, ImSize r, T factor);

// ---- step 6: median ----------------------------------------------------------------------------

// scratch = copy of cost (copyImage: reallocated when its size differs); then the
// 5-point cross median of the scratch into the cost over columns 1..w-2, rows
// 1..h-2 of the block (w, h). The outer ring keeps its value.
template <typename T>
void medianStep(Plane<T>& cost, Plane<T>& scratch, ImSize block);
// The median alone: the 5-point cross median of src into dst over columns
// 1..w-2, rows 1..h-2 of the block (both views at the block's origin); dst's
// outer ring is not written.
template <typename T>
void medianInset1(Src<T> src, Dst<T> dst, ImSize block);

// ---- step 7: box ---------------------------------------------------------------------------------

// companion = copy of cost (copyImage); then the 5 x 5 mean of the companion into
// the cost over columns 2..w-3, rows 2..h-3. The two outer rings keep their value;
// the companion keeps the cost as it was before the box.
template <typename T>
void boxStep(Plane<T>& cost, Plane<T>& companion, ImSize block);
// The box mean alone (mask 33 or 55) from src into dst over the block (w, h) inset
// by 2 (both views at the block's origin); dst's two outer rings are not written.
template <typename T>
void boxInset2(Src<T> src, Dst<T> dst, ImSize block, int mask);
// The 5 x 5 box mean from src into dst over the block inset by 2, and dst's two
// outer rings copied from src: boxInset2 and the copy of those rings (all of a
// block of 4 or fewer columns or rows) in one pass. src and dst do not overlap.
template <typename T>
void boxKeepingRings2(Src<T> src, Dst<T> dst, ImSize block);

// ---- step 8: Gaussian --------------------------------------------------------------------------------

// The sigma gate: sigma > 0.8, the float compared with 0.8 in double precision
// (kDouble), or with the single-precision 0.8f (kSingle: sigma == 0.8f is not blurred).
enum class SigmaGate { kDouble, kSingle };
inline bool sigmaPasses(float sigma, SigmaGate gate) {
    return gate == SigmaGate::kDouble ? static_cast<double>(sigma) > 0.8 : sigma > 0.8f;
}
// When the gate passes: gaussBlur_*_C1I of the whole cost plane in place with sigma
// on both axes through the scratch plane (reallocated to the cost's size when it
// differs, see gauss_filters.h).
template <typename T>
void gaussStep(Plane<T>& cost, float sigma, Plane<T>& scratch, SigmaGate gate = SigmaGate::kDouble);

// ---- step 9: chroma term ------------------------------------------------------------------------------

// Built only when the chroma factor exceeds 8.
inline bool chromaActive(unsigned char chromaFactor) { return chromaFactor > 8; }
// With the per-plane terms already in d1 and d2: d1 = M(d1, d2); d1 = d1 x cf / 64
// unless cf is 64; target = target (+) d1. Does nothing when the chroma factor is
// 8 or less (d1, d2 unchanged).
template <typename T>
void chromaTerm(Dst<T> d1, Src<T> d2, ImSize r, unsigned char chromaFactor, Dst<T> target);

// ---- step 9 on three-plane sources ---------------------------------------------------------------------

// The three planes of an image at one position.
template <typename T>
struct Src3 {
    Src<T> k[3];
};
template <typename T>
inline Src3<T> at3(const Planes3<T>& p, int x, int y) {
    return Src3<T>{{at(p, 0, x, y), at(p, 1, x, y), at(p, 2, x, y)}};
}

// Per-plane chroma terms d_k (k = 1, 2) from sources P, Q, R:
//   kDiff        |P_k - Q_k|                       (R unused)
//   kMeanOfDiffs M(|P_k - Q_k|, |P_k - R_k|)
//   kSumOfDiffs  |P_k - Q_k| (+) |P_k - R_k|
enum class ChromaTerms { kDiff, kMeanOfDiffs, kSumOfDiffs };

// When the chroma factor exceeds 8: d1, d2 built as `kind` says (tmp holds the
// second map of the two-map kinds), then chromaTerm into target. d1, d2 and tmp
// are the caller's scratch regions (value chroma planes, work planes ...); target,
// d1, d2 and tmp overlap neither one another nor a source.
template <typename T>
void chromaTermOf(ChromaTerms kind, const Src3<T>& P, const Src3<T>& Q, const Src3<T>& R, ImSize r,
                  unsigned char chromaFactor, Dst<T> target, Dst<T> d1, Dst<T> d2, Dst<T> tmp);

// ---- step 10: row-pair mean -----------------------------------------------------------------------------

// p row r = M(p row r, copy row r + 1) for r = 0..h-2, where copy holds p's values
// before the step (a separate plane); the last row keeps its value.
template <typename T>
void rowPairMean(Dst<T> p, Src<T> copy, ImSize r);

// ---- step 11: value --------------------------------------------------------------------------------------

// dst = src (value = a copy of one reference); the mean form is `mean` above.
template <typename T>
void copyRegion(Src<T> src, Dst<T> dst, ImSize r);

// value plane k = M(A_k, B_k), k = 0, 1, 2.
template <typename T>
void meanPlanes(const Src3<T>& a, const Src3<T>& b, const Planes3<T>& value, ImSize r);
// value plane k = src_k.
template <typename T>
void copyPlanes(const Src3<T>& src, const Planes3<T>& value, ImSize r);

// ---- per-pixel maximum (mcCandidate2Max_8u_P3) ----------------------------------------------------------

// mask = (t > cost) (255 / 0); cost = t where the mask is set: cost = max(cost, t).
template <typename T>
void maxInto(Src<T> t, Dst<T> cost, ImSize r, Dst<unsigned char> mask);

}  // namespace cand_steps
