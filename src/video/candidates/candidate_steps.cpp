// Building blocks of the block candidate generators: one template per step over
// the kit overloads below (8-bit and 16-bit), instantiated for both sample types.
#include "video/candidates/candidate_steps.h"

#include <limits>
#include <type_traits>

#include "filters/gauss_filters.h"
#include "image/plane_routines.h"
#include "kit/kit.h"
#include "kit/kit_engine.h"
#include "kit/kit_row_blocks.h"
#include "kit/kit_unaligned.h"
#include "video/candidates/candidate_sample_ops.h"

namespace cand_steps {

namespace {

using namespace ops;

// ---- kit overloads by sample type ------------------------------------------------------

using U8 = unsigned char;
using S16 = short;

void kitAbsDiff(const U8* a, int as, const U8* b, int bs, U8* d, int ds, ImSize r) {
    kitAbsDiff_8u_C1(a, as, b, bs, d, ds, r);
}
void kitAbsDiff(const S16* a, int as, const S16* b, int bs, S16* d, int ds, ImSize r) {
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
void kitSubI(const U8* s, int ss, U8* d, int ds, ImSize r) { kitSub_8u_C1ISfs(s, ss, d, ds, r, 0); }
void kitSubI(const S16* s, int ss, S16* d, int ds, ImSize r) { kitSub_16s_C1ISfs(s, ss, d, ds, r, 0); }
void kitMulC(U8 v, U8* d, int ds, ImSize r, int sf) { kitMulC_8u_C1ISfs(v, d, ds, r, sf); }
void kitMulC(S16 v, S16* d, int ds, ImSize r, int sf) { kitMulC_16s_C1ISfs(v, d, ds, r, sf); }
void kitAddC(U8 v, U8* d, int ds, ImSize r) { kitAddC_8u_C1ISfs(v, d, ds, r, 0); }
void kitAddC(S16 v, S16* d, int ds, ImSize r) { kitAddC_16s_C1ISfs(v, d, ds, r, 0); }
void kitMedianCross(const U8* s, int ss, U8* d, int ds, ImSize r) {
    kitMedianCross_8u_C1(s, ss, d, ds, r, kitMask3x3);
}
void kitMedianCross(const S16* s, int ss, S16* d, int ds, ImSize r) {
    kitMedianCross_16s_C1(s, ss, d, ds, r, kitMask3x3);
}
void kitBox(const U8* s, int ss, U8* d, int ds, ImSize r, int mask) { kitFilterBox_8u_C1(s, ss, d, ds, r, mask); }
void kitBox(const S16* s, int ss, S16* d, int ds, ImSize r, int mask) { kitFilterBox_16s_C1(s, ss, d, ds, r, mask); }
void kitBoxKeepBorder(const U8* s, int ss, U8* d, int ds, ImSize r) {
    kitFilterBoxKeepBorder_8u_C1(s, ss, d, ds, r, kitMask5x5);
}
void kitBoxKeepBorder(const S16* s, int ss, S16* d, int ds, ImSize r) {
    kitFilterBoxKeepBorder_16s_C1(s, ss, d, ds, r, kitMask5x5);
}
void kitCopy(const U8* s, int ss, U8* d, int ds, ImSize r) { kitCopy_8u_C1(s, ss, d, ds, r); }
void kitCopy(const S16* s, int ss, S16* d, int ds, ImSize r) { kitCopy_16s_C1(s, ss, d, ds, r); }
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
constexpr int kFactorSf = 6;

// One row block of absDiffPair. The destinations overlap no source (restrict),
// so the loop vectorises, and a sample done before is written again unchanged.
template <typename T, DiffCombine Op, bool IntoFirst>
KIT_INLINE void diffPairRow(const T* __restrict a1, const T* __restrict b1, const T* __restrict a2,
                            const T* __restrict b2, T* __restrict d1, T* __restrict d2, int w) {
    for (int x = 0; x < w; ++x) {
        const T e1 = absDiffOf(a1[x], b1[x]), e2 = absDiffOf(a2[x], b2[x]);
        const T c = combineOf(Op, e1, e2);
        d1[x] = IntoFirst ? c : e1;
        d2[x] = IntoFirst ? e2 : c;
    }
}

template <typename T, DiffCombine Op, bool IntoFirst>
struct DiffPairRows {
    Src<T> a1, b1, a2, b2;
    Dst<T> d1, d2;
    int width;
    KIT_INLINE void operator()(int y) const {
        const T *ra1 = kit::rowPtr(a1.data, a1.step, y), *rb1 = kit::rowPtr(b1.data, b1.step, y);
        const T *ra2 = kit::rowPtr(a2.data, a2.step, y), *rb2 = kit::rowPtr(b2.data, b2.step, y);
        T *rd1 = kit::rowPtr(d1.data, d1.step, y), *rd2 = kit::rowPtr(d2.data, d2.step, y);
        kit::forRowBlocks<T>(width, [&](int x, auto n, auto) KIT_INLINE_LAMBDA {
            diffPairRow<T, Op, IntoFirst>(ra1 + x, rb1 + x, ra2 + x, rb2 + x, rd1 + x, rd2 + x, n);
        });
    }
};

// One row of chromaTermOf: for planes 1 and 2 the term (one or two difference
// maps), then their mean, the factor and the saturated sum into the target. The
// destinations overlap no source and one another (restrict).
template <typename T, ChromaTerms Kind, bool Factor, typename R>
KIT_INLINE void chromaRow(const T* __restrict p1, const T* __restrict q1, const T* __restrict r1,
                          const T* __restrict p2, const T* __restrict q2, const T* __restrict r2, T* __restrict target,
                          T* __restrict d1, T* __restrict d2, T* __restrict tmp, int factor, int w, R ramp) {
    for (int x = 0; x < w; ++x) {
        T t1 = absDiffOf(p1[x], q1[x]), t2 = absDiffOf(p2[x], q2[x]);
        if constexpr (Kind != ChromaTerms::kDiff) {
            const T s1 = absDiffOf(p1[x], r1[x]), s2 = absDiffOf(p2[x], r2[x]);
            constexpr DiffCombine op = Kind == ChromaTerms::kMeanOfDiffs ? DiffCombine::kMean : DiffCombine::kSatAdd;
            t1 = combineOf(op, t1, s1);
            t2 = combineOf(op, t2, s2);
            tmp[x] = s2;
        }
        T m = meanOf(t1, t2);
        if constexpr (Factor) m = factorOf(m, factor);
        target[x] = kit::keepDone(ramp, x, satAddOf(target[x], m), target[x]);
        d1[x] = m;
        d2[x] = t2;
    }
}

template <typename T, ChromaTerms Kind, bool Factor>
struct ChromaRows {
    Src<T> p1, q1, r1, p2, q2, r2;
    Dst<T> target, d1, d2, tmp;
    int factor;
    int width;
    KIT_INLINE void operator()(int y) const {
        const T *rp1 = kit::rowPtr(p1.data, p1.step, y), *rq1 = kit::rowPtr(q1.data, q1.step, y),
                *rr1 = kit::rowPtr(r1.data, r1.step, y), *rp2 = kit::rowPtr(p2.data, p2.step, y),
                *rq2 = kit::rowPtr(q2.data, q2.step, y), *rr2 = kit::rowPtr(r2.data, r2.step, y);
        T *rt = kit::rowPtr(target.data, target.step, y), *rd1 = kit::rowPtr(d1.data, d1.step, y),
          *rd2 = kit::rowPtr(d2.data, d2.step, y), *rtmp = kit::rowPtr(tmp.data, tmp.step, y);
        kit::forRowBlocks<T>(width, [&](int x, auto n, auto ramp) KIT_INLINE_LAMBDA {
            chromaRow<T, Kind, Factor>(rp1 + x, rq1 + x, rr1 + x, rp2 + x, rq2 + x, rr2 + x, rt + x, rd1 + x,
                                       rd2 + x, rtmp + x, factor, n, ramp);
        });
    }
};

// One row of pairFinish: d = |A - B|, companion = d and cost = cost (+) d, each
// through the factor (with Factor) and the bias; value = M(A, B). The
// destinations overlap no source and one another (restrict).
template <typename T, bool Factor, bool Bias, typename R>
KIT_INLINE void pairFinishRow(const T* __restrict a, const T* __restrict b, T* __restrict cost,
                              T* __restrict companion, T* __restrict value, int factor, T bias, int w, R ramp) {
    for (int x = 0; x < w; ++x) {
        T c, d;
        pairFinishOf<T, Factor, Bias>(a[x], b[x], cost[x], factor, bias, c, d);
        companion[x] = d;
        cost[x] = kit::keepDone(ramp, x, c, cost[x]);
        value[x] = meanOf(a[x], b[x]);
    }
}

template <typename T, bool Factor, bool Bias>
struct PairFinishRows {
    Src<T> a, b;
    Dst<T> cost, companion, value;
    int factor;
    T bias;
    int width;
    KIT_INLINE void operator()(int y) const {
        const T *ra = kit::rowPtr(a.data, a.step, y), *rb = kit::rowPtr(b.data, b.step, y);
        T *rc = kit::rowPtr(cost.data, cost.step, y), *rm = kit::rowPtr(companion.data, companion.step, y),
          *rv = kit::rowPtr(value.data, value.step, y);
        kit::forRowBlocks<T>(width, [&](int x, auto n, auto ramp) KIT_INLINE_LAMBDA {
            pairFinishRow<T, Factor, Bias>(ra + x, rb + x, rc + x, rm + x, rv + x, factor, bias, n, ramp);
        });
    }
};

// The 16-bit pairMeans, in 16-bit words throughout. The cost means are the
// rounded-up halves (the vector average instruction) with the lowest bit
// cleared where the sum is odd (ties to even): meanOfCosts. The compiler
// takes the average instruction only for a sum it cannot narrow to 16 bits; on
// differences it knows to be capped at 32767 it can, and then spends an
// addition, an increment and a shift on each half. So the differences are
// capped at `cap`, 32767 as a value the compiler cannot see (set up outside
// the loop): the same minimum instruction. v comes from the larger and the smaller of a and b, as
// |a - b| does: their difference d (exact as an unsigned word) halved onto the
// smaller is the floor of the mean, 1 more where d is odd (the sum is odd) and
// that floor is odd.
KIT_INLINE void pairMeans16(S16 c, S16 a, S16 b, S16& k, S16& v, U16 cap) {
    struct Span {
        S16 lo;
        U16 d;
    };
    auto span = [](S16 x, S16 y) KIT_INLINE_LAMBDA {
        const S16 hi = x > y ? x : y, lo = x > y ? y : x;
        return Span{lo, static_cast<U16>(static_cast<U16>(hi) - static_cast<U16>(lo))};
    };
    const Span ab = span(a, b);
    const auto ca = static_cast<S16>(std::min(span(c, a).d, cap)), cb = static_cast<S16>(std::min(span(c, b).d, cap));
    k = meanOfCosts(meanOfCosts(ca, cb), static_cast<S16>(std::min(ab.d, cap)));
    const auto f = static_cast<U16>(static_cast<U16>(ab.lo) + (ab.d >> 1));
    v = static_cast<S16>(static_cast<U16>(f + (f & ab.d & 1)));
}

// pairMeans16 where c, a and b lie within 32768 consecutive values, so that no
// difference reaches the cap: as the 8-bit form, with one parity for the two
// means whose sums share it (|c - a| + |c - b| and a + b). `over` gets the
// largest of the three differences, the sum of the other two (three points on
// a line), so half the sum of all three: the rounded-up half of |c - a| +
// |c - b| (which the first mean takes) and the floor of half |a - b| (which v
// takes) make it, as the two halves are of sums of the same parity. Its top
// bit is set where the samples lie further apart, and there k is not the
// capped one (v always is M(a, b)).
KIT_INLINE void pairMeansNear16(S16 c, S16 a, S16 b, S16& k, S16& v, U16& over) {
    auto diff = [](S16 x, S16 y) KIT_INLINE_LAMBDA {
        const S16 hi = x > y ? x : y, lo = x > y ? y : x;
        return static_cast<U16>(static_cast<U16>(hi) - static_cast<U16>(lo));
    };
    const S16 lo = a > b ? b : a;
    const U16 ab = diff(a, b), ca = diff(c, a), cb = diff(c, b);
    const auto odd = static_cast<U16>(ab & 1);
    const auto up = static_cast<U16>((static_cast<unsigned>(ca) + cb + 1) >> 1);
    const auto half = static_cast<U16>(ab >> 1);
    k = meanOfCosts(static_cast<S16>(up & ~odd), static_cast<S16>(ab));
    const auto f = static_cast<U16>(static_cast<U16>(lo) + half);
    v = static_cast<S16>(static_cast<U16>(f + (f & odd)));
    over = static_cast<U16>(up + half);
}

// One sample of pairMeanCost before the factor: k = M(M(|c - a|, |c - b|),
// |a - b|) and v = M(a, b). `cap` is 32767 (unused for 8-bit samples): see
// pairMeans16.
template <typename T>
KIT_INLINE void pairMeans(T c, T a, T b, T& k, T& v, [[maybe_unused]] U16 cap) {
    if constexpr (sizeof(T) == 1) {
        const T ca = absDiffOf(c, a), cb = absDiffOf(c, b), ab = absDiffOf(a, b);
        // ca + cb and a + b are odd alike: one parity for both means.
        const T odd = sumParity(a, b);
        k = meanOf(meanOfParity(ca, cb, odd), ab);
        v = meanOfParity(a, b, odd);
    } else {
        pairMeans16(c, a, b, k, v, cap);
    }
}

// One row block of pairMeanCost: the cost from the three differences, through
// the factor (with Factor), into cost and scratch; value = M(a, b). Every
// output is a function of the sources alone, so a sample done before is
// written again unchanged. The destinations overlap no source and one another
// (restrict). An 8-bit whole block takes the factor step on pairs of samples
// in 16-bit words (factorOfPair).
template <typename T, bool Factor, typename N>
KIT_INLINE void pairMeanCostRow(const T* __restrict c, const T* __restrict a, const T* __restrict b,
                                T* __restrict cost, T* __restrict scratch, T* __restrict value, int factor, N w,
                                U16 cap) {
    if constexpr (Factor && sizeof(T) == 1 && !std::is_same_v<N, int>) {
        constexpr int n = N::value;
        static_assert(n % 2 == 0, "blocks of whole words");
        T k[n];
        for (int x = 0; x < n; ++x) pairMeans(c[x], a[x], b[x], k[x], value[x], cap);
        const auto* kw = reinterpret_cast<const kit::Unaligned<U16>*>(k);
        auto* cw = reinterpret_cast<kit::Unaligned<U16>*>(cost);
        auto* sw = reinterpret_cast<kit::Unaligned<U16>*>(scratch);
        for (int j = 0; j < n / 2; ++j) {
            const U16 f = factorOfPair(kw[j], factor);
            cw[j] = f;
            sw[j] = f;
        }
    } else if constexpr (Factor && sizeof(T) == 2) {
        // the cost is 0 or above: the factor step on costs, in the form for
        // the factor
        withCostFactor16(factor, [&](auto f) KIT_INLINE_LAMBDA {
            for (int x = 0; x < w; ++x) {
                T k, v;
                pairMeans(c[x], a[x], b[x], k, v, cap);
                k = f(k);
                cost[x] = k;
                scratch[x] = k;
                value[x] = v;
            }
        });
    } else {
        for (int x = 0; x < w; ++x) {
            T k, v;
            pairMeans(c[x], a[x], b[x], k, v, cap);
            if constexpr (Factor) k = factorOf(k, factor);
            cost[x] = k;
            scratch[x] = k;
            value[x] = v;
        }
    }
}

// The factor step of a cost that the factor leaves as it is (64).
struct NoCostFactor {
    KIT_INLINE short operator()(short p) const { return p; }
};

// pairMeanCostRow of 16-bit samples by pairMeansNear16, through the factor
// step `step` (NoCostFactor or a withCostFactor16 form), or'ing each sample's
// largest difference into over[x] (the blocks of a call share the lanes of
// over, so its rows run on the calling thread).
template <typename Step, typename N>
KIT_INLINE void pairMeanCostRowNear16(const S16* __restrict c, const S16* __restrict a, const S16* __restrict b,
                                      S16* __restrict cost, S16* __restrict scratch, S16* __restrict value,
                                      U16* __restrict over, const Step& step, N w) {
    for (int x = 0; x < w; ++x) {
        S16 k, v;
        U16 o;
        pairMeansNear16(c[x], a[x], b[x], k, v, o);
        k = step(k);
        cost[x] = k;
        scratch[x] = k;
        value[x] = v;
        over[x] = static_cast<U16>(over[x] | o);
    }
}

template <typename T, bool Factor>
struct PairMeanCostRows {
    Src<T> c, a, b;
    Dst<T> cost, scratch, value;
    int factor;
    int width;
    KIT_INLINE void operator()(int y) const {
        const T *rc = kit::rowPtr(c.data, c.step, y), *ra = kit::rowPtr(a.data, a.step, y),
                *rb = kit::rowPtr(b.data, b.step, y);
        T *rk = kit::rowPtr(cost.data, cost.step, y), *rs = kit::rowPtr(scratch.data, scratch.step, y),
          *rv = kit::rowPtr(value.data, value.step, y);
        const int f = factor;  // a local: the blocks' stores cannot change it
        const U16 cap = kit::opaque(U16{32767});  // see pairMeans16
        kit::forRowBlocksHalfEnd<T>(width, [&](int x, auto n, auto) KIT_INLINE_LAMBDA {
            pairMeanCostRow<T, Factor>(rc + x, ra + x, rb + x, rk + x, rs + x, rv + x, f, n, cap);
        });
    }
};

// PairMeanCostRows of 16-bit samples by pairMeanCostRowNear16, the factor
// step's form chosen once for the call (not in every block, where the
// compiler would set up its constants again each time).
template <typename Step>
struct PairMeanCostRowsNear16 {
    Src<S16> c, a, b;
    Dst<S16> cost, scratch, value;
    Step step;
    int width;
    U16* over;
    KIT_INLINE void operator()(int y) const {
        const S16 *rc = kit::rowPtr(c.data, c.step, y), *ra = kit::rowPtr(a.data, a.step, y),
                  *rb = kit::rowPtr(b.data, b.step, y);
        S16 *rk = kit::rowPtr(cost.data, cost.step, y), *rs = kit::rowPtr(scratch.data, scratch.step, y),
            *rv = kit::rowPtr(value.data, value.step, y);
        const Step s = step;  // locals: the blocks' stores cannot change them
        U16* const o = over;
        kit::forRowBlocksHalfEnd<S16>(width, [&](int x, auto n, auto) KIT_INLINE_LAMBDA {
            pairMeanCostRowNear16(rc + x, ra + x, rb + x, rk + x, rs + x, rv + x, o, s, n);
        });
    }
};

// One row of temporalFinish: cost through the factor (with Factor); d = |c - y|
// on this row and the next (the next is this one again on the last row, where
// the mean of d with itself is d); s = |x - z|; companion = M(M(d, dNext), s)
// through the factor; scratch = s; value = v. The destinations overlap no
// source and one another (restrict).
template <typename T, bool Factor, typename R>
KIT_INLINE void temporalFinishRow(const T* __restrict c, const T* __restrict y, const T* __restrict cNext,
                                  const T* __restrict yNext, const T* __restrict xs, const T* __restrict zs,
                                  const T* __restrict v, T* __restrict cost, T* __restrict companion,
                                  T* __restrict value, T* __restrict scratch, int factor, int w, R ramp) {
    for (int x = 0; x < w; ++x) {
        if constexpr (Factor) cost[x] = kit::keepDone(ramp, x, factorOf(cost[x], factor), cost[x]);
        const T s = absDiffOf(xs[x], zs[x]);
        T m = meanOf(meanOf(absDiffOf(c[x], y[x]), absDiffOf(cNext[x], yNext[x])), s);
        if constexpr (Factor) m = factorOf(m, factor);
        companion[x] = m;
        scratch[x] = s;
        value[x] = v[x];
    }
}

template <typename T, bool Factor>
struct TemporalFinishRows {
    Src<T> c, y, x, z, v;
    Dst<T> cost, companion, value, scratch;
    int factor;
    int width, height;
    KIT_INLINE void operator()(int r) const {
        const int next = r + 1 < height ? r + 1 : r;
        const T *rc = kit::rowPtr(c.data, c.step, r), *ry = kit::rowPtr(y.data, y.step, r),
                *rcn = kit::rowPtr(c.data, c.step, next), *ryn = kit::rowPtr(y.data, y.step, next),
                *rx = kit::rowPtr(x.data, x.step, r), *rz = kit::rowPtr(z.data, z.step, r),
                *rv = kit::rowPtr(v.data, v.step, r);
        T *rk = kit::rowPtr(cost.data, cost.step, r), *rm = kit::rowPtr(companion.data, companion.step, r),
          *rw = kit::rowPtr(value.data, value.step, r), *rs = kit::rowPtr(scratch.data, scratch.step, r);
        kit::forRowBlocks<T>(width, [&](int i, auto n, auto ramp) KIT_INLINE_LAMBDA {
            temporalFinishRow<T, Factor>(rc + i, ry + i, rcn + i, ryn + i, rx + i, rz + i, rv + i, rk + i, rm + i,
                                         rw + i, rs + i, factor, n, ramp);
        });
    }
};

}  // namespace

template <typename T>
void absDiff(Src<T> a, Src<T> b, Dst<T> dst, ImSize r) {
    if (emptyBlock(r)) return;
    kitAbsDiff(a.data, a.step, b.data, b.step, dst.data, dst.step, r);
}

// The mean and the saturated sum are the kit's add with the scale factor kMeanSf
// or kSumSf.
template <typename T>
void addScaled(Src<T> a, Src<T> b, Dst<T> dst, ImSize r, int sf) {
    if (!emptyBlock(r)) kitAdd(a.data, a.step, b.data, b.step, dst.data, dst.step, r, sf);
}
template <typename T>
void addScaledInto(Src<T> src, Dst<T> srcDst, ImSize r, int sf) {
    if (!emptyBlock(r)) kitAddI(src.data, src.step, srcDst.data, srcDst.step, r, sf);
}

template <typename T>
void mean(Src<T> a, Src<T> b, Dst<T> dst, ImSize r) { addScaled(a, b, dst, r, kMeanSf); }
template <typename T>
void meanInto(Src<T> src, Dst<T> srcDst, ImSize r) { addScaledInto(src, srcDst, r, kMeanSf); }
template <typename T>
void satAdd(Src<T> a, Src<T> b, Dst<T> dst, ImSize r) { addScaled(a, b, dst, r, kSumSf); }
template <typename T>
void satAddInto(Src<T> src, Dst<T> srcDst, ImSize r) { addScaledInto(src, srcDst, r, kSumSf); }

template <typename T>
void satSubFrom(Src<T> src, Dst<T> srcDst, ImSize r) {
    if (emptyBlock(r)) return;
    kitSubI(src.data, src.step, srcDst.data, srcDst.step, r);
}

template <typename T>
void factorStep(Dst<T> p, ImSize r, T factor) {
    if (emptyBlock(r)) return;
    kitMulC(factor, p.data, p.step, r, kFactorSf);
}

template <typename T>
void biasStep(Dst<T> p, ImSize r, T bias) {
    if (bias == 0 || emptyBlock(r)) return;
    kitAddC(bias, p.data, p.step, r);
}

template <typename T>
void medianInset1(Src<T> src, Dst<T> dst, ImSize block) {
    const ImSize inner{block.width - 2, block.height - 2};
    if (emptyBlock(inner)) return;
    kitMedianCross(offsetPtr(src.data, src.step, 1, 1), src.step, offsetPtr(dst.data, dst.step, 1, 1), dst.step,
                   inner);
}

template <typename T>
void medianStep(Plane<T>& cost, Plane<T>& scratch, ImSize block) {
    copyImage(cost, scratch);
    medianInset1<T>(at(scratch, 0, 0), out(cost), block);
}

template <typename T>
void boxInset2(Src<T> src, Dst<T> dst, ImSize block, int mask) {
    const ImSize inner{block.width - 4, block.height - 4};
    if (emptyBlock(inner)) return;
    kitBox(offsetPtr(src.data, src.step, 2, 2), src.step, offsetPtr(dst.data, dst.step, 2, 2), dst.step, inner, mask);
}

template <typename T>
void boxKeepingRings2(Src<T> src, Dst<T> dst, ImSize block) {
    if (!emptyBlock(block)) kitBoxKeepBorder(src.data, src.step, dst.data, dst.step, block);
}

template <typename T>
void boxStep(Plane<T>& cost, Plane<T>& companion, ImSize block) {
    copyImage(cost, companion);
    boxInset2<T>(at(companion, 0, 0), out(cost), block, kitMask5x5);
}

template <typename T>
void gaussStep(Plane<T>& cost, float sigma, Plane<T>& scratch, SigmaGate gate) {
    if (!sigmaPasses(sigma, gate)) return;
    gaussBlur(cost, sigma, sigma, scratch);
}

template <typename T>
void chromaTerm(Dst<T> d1, Src<T> d2, ImSize r, unsigned char chromaFactor, Dst<T> target) {
    if (!chromaActive(chromaFactor)) return;
    meanInto<T>(d2, d1, r);
    if (chromaFactor != 64) factorStep<T>(d1, r, static_cast<T>(chromaFactor));
    satAddInto<T>(d1, target, r);
}

template <typename T>
void chromaTermOf(ChromaTerms kind, const Src3<T>& P, const Src3<T>& Q, const Src3<T>& R, ImSize r,
                  unsigned char chromaFactor, Dst<T> target, Dst<T> d1, Dst<T> d2, Dst<T> tmp) {
    if (!chromaActive(chromaFactor) || emptyBlock(r)) return;
    auto run = [&](auto rows) {
        rows.p1 = P.k[1], rows.q1 = Q.k[1], rows.r1 = R.k[1];
        rows.p2 = P.k[2], rows.q2 = Q.k[2], rows.r2 = R.k[2];
        rows.target = target, rows.d1 = d1, rows.d2 = d2, rows.tmp = tmp;
        rows.factor = chromaFactor;
        rows.width = r.width;
        kit::rowsOnPath(rows, 0, r.height);
    };
    auto withKind = [&](auto factor) {
        constexpr bool f = decltype(factor)::value;
        switch (kind) {
            case ChromaTerms::kDiff: run(ChromaRows<T, ChromaTerms::kDiff, f>{}); break;
            case ChromaTerms::kMeanOfDiffs: run(ChromaRows<T, ChromaTerms::kMeanOfDiffs, f>{}); break;
            case ChromaTerms::kSumOfDiffs: run(ChromaRows<T, ChromaTerms::kSumOfDiffs, f>{}); break;
        }
    };
    if (chromaFactor != 64)
        withKind(std::true_type{});
    else
        withKind(std::false_type{});
}

template <typename T>
void absDiffPair(Src<T> a1, Src<T> b1, Dst<T> d1, Src<T> a2, Src<T> b2, Dst<T> d2, ImSize r, DiffCombine op,
                 bool intoFirst) {
    if (emptyBlock(r)) return;
    if (d1.data == d2.data) {  // one plane for both maps: the second map, combined with itself
        absDiff(a2, b2, d2, r);
        if (op == DiffCombine::kMean)
            meanInto<T>(d2, d2, r);
        else
            satAddInto<T>(d2, d2, r);
        return;
    }
    auto run = [&](auto rows) {
        rows.a1 = a1, rows.b1 = b1, rows.a2 = a2, rows.b2 = b2, rows.d1 = d1, rows.d2 = d2;
        rows.width = r.width;
        kit::rowsOnPath(rows, 0, r.height);
    };
    if (op == DiffCombine::kMean)
        intoFirst ? run(DiffPairRows<T, DiffCombine::kMean, true>{}) : run(DiffPairRows<T, DiffCombine::kMean, false>{});
    else
        intoFirst ? run(DiffPairRows<T, DiffCombine::kSatAdd, true>{})
                  : run(DiffPairRows<T, DiffCombine::kSatAdd, false>{});
}

template <typename T>
void pairFinish(Src<T> a, Src<T> b, Dst<T> cost, Dst<T> companion, Dst<T> value, ImSize r, T factor, T bias) {
    if (emptyBlock(r)) return;
    auto run = [&](auto rows) {
        rows.a = a, rows.b = b, rows.cost = cost, rows.companion = companion, rows.value = value;
        rows.factor = factor;
        rows.bias = bias;
        rows.width = r.width;
        kit::rowsOnPath(rows, 0, r.height);
    };
    const bool f = factorNot64(factor), withBias = bias != 0;
    if (f)
        withBias ? run(PairFinishRows<T, true, true>{}) : run(PairFinishRows<T, true, false>{});
    else
        withBias ? run(PairFinishRows<T, false, true>{}) : run(PairFinishRows<T, false, false>{});
}

template <typename T>
void pairMeanCost(Src<T> c, Src<T> a, Src<T> b, Dst<T> cost, Dst<T> scratch, Dst<T> value, ImSize r, T factor) {
    if (emptyBlock(r)) return;
    const bool f = factorAbove64(factor);
    if constexpr (sizeof(T) == 2) {
        // The samples of a block nearly always lie within 32768 consecutive
        // values: the block in the short form, and again in the full one where
        // a difference proves them further apart.
        U16 over[kit::kRowBlock] = {};
        auto near = [&](auto step) {
            const PairMeanCostRowsNear16<decltype(step)> rows{c, a, b, cost, scratch, value, step, r.width, over};
            kit::rowsOnPath(rows, 0, r.height);
        };
        if (f)
            withCostFactor16(factor, near);
        else
            near(NoCostFactor{});
        U16 any = 0;
        for (const U16 o : over) any = static_cast<U16>(any | o);
        if ((any & 0x8000U) == 0) return;
    }
    auto run = [&](auto rows) {
        rows.c = c, rows.a = a, rows.b = b, rows.cost = cost, rows.scratch = scratch, rows.value = value;
        rows.factor = factor;
        rows.width = r.width;
        kit::rowsOnPath(rows, 0, r.height);
    };
    if (f)
        run(PairMeanCostRows<T, true>{});
    else
        run(PairMeanCostRows<T, false>{});
}

template <typename T>
void temporalFinish(Src<T> c, Src<T> y, Src<T> x, Src<T> z, Src<T> v, Dst<T> cost, Dst<T> companion, Dst<T> value,
                    Dst<T> scratch, ImSize r, T factor) {
    if (emptyBlock(r)) return;
    auto run = [&](auto rows) {
        rows.c = c, rows.y = y, rows.x = x, rows.z = z, rows.v = v;
        rows.cost = cost, rows.companion = companion, rows.value = value, rows.scratch = scratch;
        rows.factor = factor;
        rows.width = r.width;
        rows.height = r.height;
        kit::rowsOnPath(rows, 0, r.height);
    };
    if (factorNot64(factor))
        run(TemporalFinishRows<T, true>{});
    else
        run(TemporalFinishRows<T, false>{});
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
    const ImSize pairs{r.width, r.height - 1};
    if (emptyBlock(pairs)) return;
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
    template void medianInset1<T>(Src<T>, Dst<T>, ImSize);                                     \
    template void pairMeanCost<T>(Src<T>, Src<T>, Src<T>, Dst<T>, Dst<T>, Dst<T>, ImSize, T);  \
    template void boxInset2<T>(Src<T>, Dst<T>, ImSize, int);                                   \
    template void boxKeepingRings2<T>(Src<T>, Dst<T>, ImSize);                                 \
    template void boxStep<T>(Plane<T>&, Plane<T>&, ImSize);                                    \
    template void gaussStep<T>(Plane<T>&, float, Plane<T>&, SigmaGate);                        \
    template void chromaTerm<T>(Dst<T>, Src<T>, ImSize, unsigned char, Dst<T>);                \
    template void rowPairMean<T>(Dst<T>, Src<T>, ImSize);                                      \
    template void copyRegion<T>(Src<T>, Dst<T>, ImSize);                                       \
    template void maxInto<T>(Src<T>, Dst<T>, ImSize, Dst<unsigned char>);                     \
    template void chromaTermOf<T>(ChromaTerms, const Src3<T>&, const Src3<T>&, const Src3<T>&, ImSize, \
                                  unsigned char, Dst<T>, Dst<T>, Dst<T>, Dst<T>);                    \
    template void temporalFinish<T>(Src<T>, Src<T>, Src<T>, Src<T>, Src<T>, Dst<T>, Dst<T>, Dst<T>, Dst<T>, ImSize, T); \
    template void absDiffPair<T>(Src<T>, Src<T>, Dst<T>, Src<T>, Src<T>, Dst<T>, ImSize, DiffCombine, bool); \
    template void pairFinish<T>(Src<T>, Src<T>, Dst<T>, Dst<T>, Dst<T>, ImSize, T, T);                \
    template void meanPlanes<T>(const Src3<T>&, const Src3<T>&, const Planes3<T>&, ImSize);        \
    template void copyPlanes<T>(const Src3<T>&, const Planes3<T>&, ImSize);

CAND_STEPS_INSTANTIATE(unsigned char)
CAND_STEPS_INSTANTIATE(short)

#undef CAND_STEPS_INSTANTIATE

}  // namespace cand_steps
