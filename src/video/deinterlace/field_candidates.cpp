// Field candidate generators: fixed sequences of the steps of
// candidate_steps.h, one template per family for both sample types.
#include "video/deinterlace/field_candidates.h"

#include <algorithm>
#include <type_traits>

#include "kit/kit.h"
#include "video/candidates/candidate_row_ring.h"
#include "video/candidates/candidate_sample_ops.h"
#include "video/candidates/candidate_steps.h"

namespace {

using namespace cand_steps;
using namespace cand_steps::ops;

// ---- temporal --------------------------------------------------------------------------------
//
// The temporal candidate row by row: the box's source rows s = |lineS - XS| (+)
// d, d = |curS - YS|, run two rows ahead in two rings; row y's cost is the box of s (the two
// outer rings: |lineS - XS|) through the factor, its companion
// M(M(d row y, d row y + 1), |XS - ZS|) through the factor (d = |curS - YS|, the
// last row pairing with itself), its value X's row itself. What the separate
// steps (absDiffPair, boxInset2, temporalFinish) give, sample for sample.

template <typename T, bool Factor, typename Sink>
struct TemporalRows {
    Src<T> curS, lineS, X, XS, YS, ZS;
    int factor;
    candidate_rows::InsetBox<T, 2> box;  // its ring holds s
    candidate_rows::RowRing<T> diff;     // d
    Sink sink;

    KIT_INLINE const T* rowOf(Src<T> p, int y) const { return kit::rowPtr(p.data, p.step, y); }

    // Ring row r of s and of d.
    KIT_INLINE void feed(int r) const {
        const T *a1 = rowOf(lineS, r), *b1 = rowOf(XS, r), *a2 = rowOf(curS, r), *b2 = rowOf(YS, r);
        T *const sr = box.src.row(r), *const dr = diff.row(r);
        kit::forRowBlocks<T>(box.width, [&](int x, auto n, auto) KIT_INLINE_LAMBDA {
            diffSumRow(a1 + x, b1 + x, a2 + x, b2 + x, sr + x, dr + x, n);
        });
    }
    KIT_INLINE static void diffSumRow(const T* __restrict a1, const T* __restrict b1, const T* __restrict a2,
                                      const T* __restrict b2, T* __restrict s, T* __restrict d, int n) {
        for (int x = 0; x < n; ++x) {
            const T e = absDiffOf(a2[x], b2[x]);
            s[x] = satAddOf(absDiffOf(a1[x], b1[x]), e);
            d[x] = e;
        }
    }

    // Cost (boxed in place where Boxed, else |lineS - XS|) and companion of one row block.
    template <bool Boxed, bool Scratch, typename Ramp>
    KIT_INLINE void finish(const T* __restrict l, const T* __restrict xs, const T* __restrict d,
                           const T* __restrict dn, const T* __restrict zs, T* __restrict cost, T* __restrict comp,
                           T* __restrict scr, int n, Ramp ramp) const {
        for (int x = 0; x < n; ++x) {
            if constexpr (!Boxed) {
                const T k = absDiffOf(l[x], xs[x]);
                cost[x] = Factor ? factorOf(k, factor) : k;
            } else if constexpr (Factor) {
                cost[x] = kit::keepDone(ramp, x, factorOf(cost[x], factor), cost[x]);
            }
            const T s = absDiffOf(xs[x], zs[x]);
            T m = meanOf(meanOf(d[x], dn[x]), s);
            if constexpr (Factor) m = factorOf(m, factor);
            comp[x] = m;
            if constexpr (Scratch) scr[x] = s;
        }
    }

    KIT_INLINE void operator()(int y) const {
        const int w = box.width, h = box.height;
        candidate_rows::feedAhead(y, h, 2, [&](int r) KIT_INLINE_LAMBDA { feed(r); });
        const T *l = rowOf(lineS, y), *xs = rowOf(XS, y), *zs = rowOf(ZS, y), *d = diff.row(y),
                *dn = diff.row(y + 1 < h ? y + 1 : y);
        T *cost = sink.costRow(y), *comp = sink.companionRow(y), *scr = sink.scratchRow(y);
        auto run = [&](auto boxed, auto scratch) KIT_INLINE_LAMBDA {
            kit::forRowBlocks<T>(w, [&](int x, auto n, auto ramp) KIT_INLINE_LAMBDA {
                finish<decltype(boxed)::value, decltype(scratch)::value>(
                    l + x, xs + x, d + x, dn + x, zs + x, cost + x, comp + x,
                    scr != nullptr ? scr + x : nullptr, n, ramp);
            });
        };
        auto withScratch = [&](auto boxed) KIT_INLINE_LAMBDA {
            if (scr != nullptr)
                run(boxed, std::true_type{});
            else
                run(boxed, std::false_type{});
        };
        if (box.boxOrEdge(y, cost, [&](int x) KIT_INLINE_LAMBDA { return absDiffOf(l[x], xs[x]); }))
            withScratch(std::true_type{});
        else
            withScratch(std::false_type{});
        sink.put(y, nullptr, rowOf(X, y), nullptr);
    }
};

// Work rows of the row-by-row generators: two rings (the spatial member uses
// one), then cost, companion and value rows.
constexpr int kWorkRings = 2;
constexpr int kWorkSingles = 3;

template <typename T>
struct TemporalArgs {
    Src<T> curS, lineS;
    ImSize b;
    T factor;
    Src<T> X, XS, YS, ZS;
};

// The temporal row kernel into `sink`, run by run(kernel).
template <typename T, typename Sink, typename Run>
void temporalRows(const TemporalArgs<T>& a, const candidate_rows::WorkRows<T>& work, const Sink& sink,
                  const Run& run) {
    const candidate_rows::InsetBox<T, 2> box{work.ring(0), work.sums(), a.b.width, a.b.height};
    if (factorNot64(a.factor))
        run(TemporalRows<T, true, Sink>{a.curS, a.lineS, a.X, a.XS, a.YS, a.ZS, a.factor, box, work.ring(1), sink});
    else
        run(TemporalRows<T, false, Sink>{a.curS, a.lineS, a.X, a.XS, a.YS, a.ZS, a.factor, box, work.ring(1), sink});
}

// ---- spatial ---------------------------------------------------------------------------------
//
// The spatial candidate row by row: the box's source rows s = M(|lineS - curS(A)|,
// |lineS - curS(B)|) run two rows ahead in a ring; row y's cost is the 3 x 3 box
// of s inset by 2 (the two outer rings: |lineS - curS(B)|), then with d =
// |cur(A) - cur(B)|: cost (+) d and companion d, each through the factor and the
// bias; value M(cur(A), cur(B)). What the separate steps (absDiffPair,
// boxInset2, pairFinish) give, sample for sample.

template <typename T, bool Factor, bool Bias, typename Sink>
struct SpatialRows {
    Src<T> curA, curB, curSA, curSB, lineS;
    int factor;
    T bias;
    candidate_rows::InsetBox<T, 1> box;  // its ring holds s
    Sink sink;

    KIT_INLINE const T* rowOf(Src<T> p, int y) const { return kit::rowPtr(p.data, p.step, y); }

    KIT_INLINE static void diffMeanRow(const T* __restrict l, const T* __restrict sa, const T* __restrict sb,
                                       T* __restrict d, int n) {
        for (int x = 0; x < n; ++x) d[x] = meanOf(absDiffOf(l[x], sa[x]), absDiffOf(l[x], sb[x]));
    }
    // Ring row r of s.
    KIT_INLINE void feed(int r) const {
        const T *l = rowOf(lineS, r), *sa = rowOf(curSA, r), *sb = rowOf(curSB, r);
        T* const d = box.src.row(r);
        kit::forRowBlocks<T>(box.width, [&](int x, auto n, auto) KIT_INLINE_LAMBDA {
            diffMeanRow(l + x, sa + x, sb + x, d + x, n);
        });
    }

    // Cost (boxed in place where Boxed, else |lineS - curS(B)|), companion and
    // value of one row block.
    template <bool Boxed, typename Ramp>
    KIT_INLINE void finish(const T* __restrict l, const T* __restrict sb, const T* __restrict a,
                           const T* __restrict b, T* __restrict cost, T* __restrict comp, T* __restrict value, int n,
                           Ramp ramp) const {
        for (int x = 0; x < n; ++x) {
            T c, d;
            pairFinishOf<T, Factor, Bias>(a[x], b[x], Boxed ? cost[x] : absDiffOf(l[x], sb[x]), factor, bias, c, d);
            comp[x] = d;
            cost[x] = Boxed ? kit::keepDone(ramp, x, c, cost[x]) : c;
            value[x] = meanOf(a[x], b[x]);
        }
    }

    KIT_INLINE void operator()(int y) const {
        const int w = box.width, h = box.height;
        candidate_rows::feedAhead(y, h, 2, [&](int r) KIT_INLINE_LAMBDA { feed(r); });
        const T *l = rowOf(lineS, y), *sb = rowOf(curSB, y), *a = rowOf(curA, y), *b = rowOf(curB, y);
        T *cost = sink.costRow(y), *comp = sink.companionRow(y), *value = sink.valueRow(y);
        auto run = [&](auto boxed) KIT_INLINE_LAMBDA {
            kit::forRowBlocks<T>(w, [&](int x, auto n, auto ramp) KIT_INLINE_LAMBDA {
                finish<decltype(boxed)::value>(l + x, sb + x, a + x, b + x, cost + x, comp + x, value + x, n, ramp);
            });
        };
        if (box.boxOrEdge(y, cost, [&](int x) KIT_INLINE_LAMBDA { return absDiffOf(l[x], sb[x]); }))
            run(std::true_type{});
        else
            run(std::false_type{});
        sink.put(y, nullptr, nullptr, nullptr);
    }
};

template <typename T>
struct SpatialArgs {
    Src<T> curA, curB, curSA, curSB, lineS;
    ImSize b;
    T factor, bias;
};

// The spatial row kernel into `sink`, run by run(kernel).
template <typename T, typename Sink, typename Run>
void spatialRows(const SpatialArgs<T>& a, const candidate_rows::WorkRows<T>& work, const Sink& sink,
                 const Run& run) {
    const candidate_rows::InsetBox<T, 1> box{work.ring(0), work.sums(), a.b.width, a.b.height};
    auto make = [&](auto factor, auto bias) {
        run(SpatialRows<T, decltype(factor)::value, decltype(bias)::value, Sink>{
            a.curA, a.curB, a.curSA, a.curSB, a.lineS, a.factor, a.bias, box, sink});
    };
    const bool f = factorNot64(a.factor), withBias = a.bias != 0;
    if (f)
        withBias ? make(std::true_type{}, std::true_type{}) : make(std::true_type{}, std::false_type{});
    else
        withBias ? make(std::false_type{}, std::true_type{}) : make(std::false_type{}, std::false_type{});
}

// A row kernel family rowsOf(args, work, sink, run) into whole planes (scratch:
// none when null) ...
template <typename T, typename RowsOf, typename Args>
void intoPlanes(const RowsOf& rowsOf, const Args& a, Plane<T>& cost, Plane<T>& companion, Plane<T>& value,
                Plane<T>* scratch) {
    if (emptyBlock(a.b)) return;
    Plane<T> rows;
    const candidate_rows::WorkRows<T> work(rows, a.b.width, kWorkRings, kWorkSingles);
    const candidate_rows::PlaneSink<T> sink{cost.data,
                                            companion.data,
                                            value.data,
                                            scratch != nullptr ? scratch->data : nullptr,
                                            cost.step,
                                            companion.step,
                                            value.step,
                                            scratch != nullptr ? scratch->step : 0,
                                            a.b.width};
    rowsOf(a, work, sink, [&](const auto& k) { kit::rowsOnPath(k, 0, a.b.height); });
}

// ... or into slots first..last of a candidate buffer.
template <typename T, typename RowsOf, typename Args, typename Buffer>
void intoBuffer(const RowsOf& rowsOf, const Args& a, Buffer& buffer, int first, int last, Plane<T>& rows) {
    if (emptyBlock(a.b)) return;
    const candidate_rows::WorkRows<T> work(rows, a.b.width, kWorkRings, kWorkSingles);
    candidate_rows::insertRows<T>(buffer, first, last, a.b, work, 0, [&](const auto& sink, int height) {
        rowsOf(a, work, sink, [&](const auto& k) { kit::rowsOnPath(k, 0, height); });
    });
}

// The two families as arguments of intoPlanes / intoBuffer.
constexpr auto kTemporal = [](const auto& a, const auto& work, const auto& sink, const auto& run) {
    temporalRows(a, work, sink, run);
};
constexpr auto kSpatial = [](const auto& a, const auto& work, const auto& sink, const auto& run) {
    spatialRows(a, work, sink, run);
};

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
constexpr float kTaps5[5] = {0.15246914f, 0.22184129f, 0.25137913f, 0.22184129f, 0.15246914f};
constexpr float kTaps9[9] = {0.081674419f, 0.10164546f, 0.11883558f, 0.13051535f, 0.13465835f,
                             0.13051535f,  0.11883558f, 0.10164546f, 0.081674419f};

// How the cost of a three-plane member is smoothed: the Gaussian step of sigma, or
// the fixed kernels (vertical taps, then horizontal taps twice as many minus one).
struct Smoothing {
    bool fixed;
    float sigma;
    const float* vertical;
    int nVertical;
    const float* horizontal;
    int nHorizontal;
};

Smoothing gaussian(float sigma) { return Smoothing{false, sigma, nullptr, 0, nullptr, 0}; }
Smoothing fixedKernels(const float* v, int nv, const float* h, int nh) { return Smoothing{true, 0.0f, v, nv, h, nh}; }

// Vertical pass of the cost rows bv..h-bv-1 (all w columns) into the same scratch
// rows, then horizontal pass of those scratch rows back into the cost over columns
// bh..w-bh-1 (bv, bh: the kernels' half widths); 8-bit results rounded to nearest.
void smooth(const Smoothing& sm, Plane<U8>& cost, Plane<U8>& scratch, ImSize b) {
    if (!sm.fixed) {
        gaussStep(cost, sm.sigma, scratch);
        return;
    }
    const int bv = sm.nVertical / 2, bh = sm.nHorizontal / 2;
    const ImSize rows{b.width, b.height - 2 * bv};
    if (emptyBlock(rows)) return;
    kitFilterColumn_8u32f_C1(offsetPtr<const U8>(cost.data, cost.step, 0, bv), cost.step,
                             offsetPtr(scratch.data, scratch.step, 0, bv), scratch.step, rows, sm.vertical,
                             sm.nVertical, bv);
    const ImSize inner{b.width - 2 * bh, rows.height};
    if (emptyBlock(inner)) return;
    kitFilterRow_8u32f_C1(offsetPtr<const U8>(scratch.data, scratch.step, bh, bv), scratch.step,
                          offsetPtr(cost.data, cost.step, bh, bv), cost.step, inner, sm.horizontal, sm.nHorizontal,
                          bh);
}

void temporalP3(const Img3& cur, Src<U8> curS, Src<U8> lineS, ImSize b, const Smoothing& sm, U8 chromaFactor,
                U8 factor, const Img3& X, Src<U8> XS, const Img3& Y, Src<U8> YS, Src<U8> ZS, Plane<U8>& cost,
                Plane<U8>& companion, Planes3<U8>& value, Plane<U8>& scratch) {
    if (emptyBlock(b)) return;
    absDiffPair(lineS, XS, out(cost), curS, YS, out(companion), b, DiffCombine::kSatAdd, true);
    smooth(sm, cost, scratch, b);
    absDiff(curS, YS, out(companion), b);
    copyRegion<U8>(out(companion), out(value, 0), b);
    rowPairMean<U8>(out(companion), out(value, 0), b);
    absDiff(XS, ZS, out(scratch), b);
    meanInto<U8>(out(scratch), out(companion), b);
    chromaTermOf(ChromaTerms::kDiff, cur, Y, Y, b, chromaFactor, out(companion), out(value, 1), out(value, 2),
                 out(scratch));
    factorIfAbove64(out(companion), b, factor);
    factorIfAbove64(out(cost), b, factor);
    copyPlanes(X, value, b);
}

void spatialP3(const Img3& curA, const Img3& curB, Src<U8> curSA, Src<U8> curSB, Src<U8> lineS, ImSize b,
               const Smoothing& sm, U8 chromaFactor, U8 factor, U8 bias, Plane<U8>& cost, Plane<U8>& companion,
               Planes3<U8>& value, Plane<U8>& scratch) {
    if (emptyBlock(b)) return;
    absDiffPair(lineS, curSA, out(companion), lineS, curSB, out(cost), b, DiffCombine::kMean, false);
    smooth(sm, cost, scratch, b);
    absDiff(curA.k[0], curB.k[0], out(companion), b);
    satAddInto<U8>(out(companion), out(cost), b);
    chromaTermOf(ChromaTerms::kDiff, curA, curB, curB, b, chromaFactor, out(companion), out(value, 1), out(value, 2),
                 out(scratch));
    factorIfNot64(out(companion), b, factor);
    factorIfNot64(out(cost), b, factor);
    biasStep(out(companion), b, bias);
    biasStep(out(cost), b, bias);
    meanPlanes(curA, curB, value, b);
}

// ---- pair-cost group ---------------------------------------------------------------------------

// meanCost = M(|B - C|, |A - C|) (tmp: the second map).
void meanCostOf(Src<U8> c, Src<U8> a, Src<U8> b, Plane<U8>& meanCost, Plane<U8>& tmp, ImSize blk) {
    absDiffPair(b, c, out(meanCost), a, c, out(tmp), blk, DiffCombine::kMean, true);
}

}  // namespace

void temporalCandidate_8u(const Plane<unsigned char>&, const Plane<unsigned char>& curS,
                          const Plane<unsigned char>& lineS, int x, int y, const ImSize* size, unsigned char factor,
                          const Plane<unsigned char>& X, const Plane<unsigned char>& XS, int xX, int yX,
                          const Plane<unsigned char>&, const Plane<unsigned char>& YS, int xY, int yY,
                          const Plane<unsigned char>&, const Plane<unsigned char>& ZS, int xZ, int yZ,
                          Plane<unsigned char>& cost, Plane<unsigned char>& companion, Plane<unsigned char>& value,
                          Plane<unsigned char>& scratch) {
    const TemporalArgs<unsigned char> a{at(curS, x, y), at(lineS, x, y), *size, factor,
                                        at(X, xX, yX), at(XS, xX, yX), at(YS, xY, yY), at(ZS, xZ, yZ)};
    intoPlanes(kTemporal, a, cost, companion, value, &scratch);
}

void temporalCandidate_16s(const Plane<short>&, const Plane<short>& curS, const Plane<short>& lineS, int x, int y,
                           const ImSize* size, short factor, const Plane<short>& X, const Plane<short>& XS, int xX,
                           int yX, const Plane<short>&, const Plane<short>& YS, int xY, int yY, const Plane<short>&,
                           const Plane<short>& ZS, int xZ, int yZ, Plane<short>& cost, Plane<short>& companion,
                           Plane<short>& value, Plane<short>& scratch) {
    const TemporalArgs<short> a{at(curS, x, y), at(lineS, x, y), *size, factor,
                                at(X, xX, yX), at(XS, xX, yX), at(YS, xY, yY), at(ZS, xZ, yZ)};
    intoPlanes(kTemporal, a, cost, companion, value, &scratch);
}

void spatialCandidate_8u(const Plane<unsigned char>& cur, const Plane<unsigned char>& curS,
                         const Plane<unsigned char>& lineS, const ImSize* size, unsigned char factor,
                         unsigned char bias, int x, int y, int xA, int yA, int xB, int yB, Plane<unsigned char>& cost,
                         Plane<unsigned char>& companion, Plane<unsigned char>& value, Plane<unsigned char>&) {
    const SpatialArgs<unsigned char> a{at(cur, xA, yA), at(cur, xB, yB), at(curS, xA, yA), at(curS, xB, yB),
                                       at(lineS, x, y), *size, factor, bias};
    intoPlanes<unsigned char>(kSpatial, a, cost, companion, value, nullptr);
}

void spatialCandidate_16s(const Plane<short>& cur, const Plane<short>& curS, const Plane<short>& lineS,
                          const ImSize* size, short factor, short bias, int x, int y, int xA, int yA, int xB, int yB,
                          Plane<short>& cost, Plane<short>& companion, Plane<short>& value, Plane<short>&) {
    const SpatialArgs<short> a{at(cur, xA, yA), at(cur, xB, yB), at(curS, xA, yA), at(curS, xB, yB),
                               at(lineS, x, y), *size, factor, bias};
    intoPlanes<short>(kSpatial, a, cost, companion, value, nullptr);
}

// The three-plane members, on the one parameter list of each family
// (TemporalCandidateP3, SpatialCandidateP3); they differ in the cost's smoothing.
void temporalCandidate_8u_P3(const P3& cur, const P8& curS, const P8& lineS, int x, int y, const ImSize* size,
                             float sigma, U8 chromaFactor, U8 factor, const P3& X, const P8& XS, int xX, int yX,
                             const P3& Y, const P8& YS, int xY, int yY, const P3&, const P8& ZS, int xZ, int yZ,
                             P8& cost, P8& companion, P3& value, P8& scratch) {
    temporalP3(at3(cur, x, y), at(curS, x, y), at(lineS, x, y), *size, gaussian(sigma), chromaFactor, factor,
               at3(X, xX, yX), at(XS, xX, yX), at3(Y, xY, yY), at(YS, xY, yY), at(ZS, xZ, yZ), cost, companion, value,
               scratch);
}

void temporalCandidateK_8u_P3(const P3& cur, const P8& curS, const P8& lineS, int x, int y, const ImSize* size, float,
                              U8 chromaFactor, U8 factor, const P3& X, const P8& XS, int xX, int yX, const P3& Y,
                              const P8& YS, int xY, int yY, const P3&, const P8& ZS, int xZ, int yZ, P8& cost,
                              P8& companion, P3& value, P8& scratch) {
    temporalP3(at3(cur, x, y), at(curS, x, y), at(lineS, x, y), *size, fixedKernels(kTaps5, 5, kTaps9, 9),
               chromaFactor, factor, at3(X, xX, yX), at(XS, xX, yX), at3(Y, xY, yY), at(YS, xY, yY), at(ZS, xZ, yZ),
               cost, companion, value, scratch);
}

void spatialCandidate_8u_P3(const P3& cur, const P8& curS, const P8& lineS, const ImSize* size, float sigma,
                            U8 chromaFactor, U8 factor, U8 bias, int x, int y, int xA, int yA, int xB, int yB, P8& cost,
                            P8& companion, P3& value, P8& scratch) {
    spatialP3(at3(cur, xA, yA), at3(cur, xB, yB), at(curS, xA, yA), at(curS, xB, yB), at(lineS, x, y), *size,
              gaussian(sigma), chromaFactor, factor, bias, cost, companion, value, scratch);
}

void spatialCandidateK_8u_P3(const P3& cur, const P8& curS, const P8& lineS, const ImSize* size, float, U8 chromaFactor,
                             U8 factor, U8 bias, int x, int y, int xA, int yA, int xB, int yB, P8& cost, P8& companion,
                             P3& value, P8& scratch) {
    spatialP3(at3(cur, xA, yA), at3(cur, xB, yB), at(curS, xA, yA), at(curS, xB, yB), at(lineS, x, y), *size,
              fixedKernels(kTaps3, 3, kTaps5, 5), chromaFactor, factor, bias, cost, companion, value, scratch);
}

void mcPairCost_8u_P3(const Planes3<unsigned char>& cur, const Planes3<unsigned char>& refB,
                      const Planes3<unsigned char>& refA, int x, int y, int dxB, int dyB, int dxA, int dyA,
                      Plane<unsigned char>& cost, const Plane<unsigned char>& floor, Planes3<unsigned char>& value) {
    const ImSize blk = cost.size();
    if (emptyBlock(blk)) return;
    const Src<U8> c = at(cur, 0, x, y);
    const Img3 a = at3(refA, x + dxA, y + dyA), b = at3(refB, x + dxB, y + dyB);
    const Dst<U8> t = out(value, 0), tmp = out(value, 1);
    absDiffPair(b.k[0], c, t, a.k[0], c, tmp, blk, DiffCombine::kMean, true);
    satSubFrom(at(floor, 0, 0), t, blk);
    satAddInto<U8>(t, out(cost), blk);
    absDiff(a.k[0], b.k[0], tmp, blk);
    meanInto<U8>(tmp, out(cost), blk);
    meanPlanes(a, b, value, blk);
}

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
    absDiffPair(a.k[0], c, out(cost), b.k[0], c, out(value, 0), blk, DiffCombine::kSatAdd, true);
    meanPlanes(a, b, value, blk);
}

void mcPairCandidate_8u_P3(const Planes3<unsigned char>& cur, const Planes3<unsigned char>& refB,
                           const Planes3<unsigned char>& refA, int x, int y, int dxB, int dyB, int dxA, int dyA,
                           Plane<unsigned char>& pairDiff, Plane<unsigned char>& meanCost,
                           Planes3<unsigned char>& value) {
    const ImSize blk = pairDiff.size();
    if (emptyBlock(blk)) return;
    const Img3 a = at3(refA, x + dxA, y + dyA), b = at3(refB, x + dxB, y + dyB);
    meanCostOf(at(cur, 0, x, y), a.k[0], b.k[0], meanCost, pairDiff, blk);
    absDiff(a.k[0], b.k[0], out(pairDiff), blk);
    meanPlanes(a, b, value, blk);
}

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

void insertTemporalCandidate(const Plane<unsigned char>& curS, const Plane<unsigned char>& lineS, int x, int y,
                             const ImSize* size, unsigned char factor, const Plane<unsigned char>& X,
                             const Plane<unsigned char>& XS, int xX, int yX, const Plane<unsigned char>& YS, int xY,
                             int yY, const Plane<unsigned char>& ZS, int xZ, int yZ, CCandidates8u& buffer, int first,
                             int last, Plane<unsigned char>& rows) {
    const TemporalArgs<unsigned char> a{at(curS, x, y), at(lineS, x, y), *size, factor,
                                        at(X, xX, yX), at(XS, xX, yX), at(YS, xY, yY), at(ZS, xZ, yZ)};
    intoBuffer(kTemporal, a, buffer, first, last, rows);
}

void insertTemporalCandidate(const Plane<short>& curS, const Plane<short>& lineS, int x, int y, const ImSize* size,
                             short factor, const Plane<short>& X, const Plane<short>& XS, int xX, int yX,
                             const Plane<short>& YS, int xY, int yY, const Plane<short>& ZS, int xZ, int yZ,
                             CCandidates16s& buffer, int first, int last, Plane<short>& rows) {
    const TemporalArgs<short> a{at(curS, x, y), at(lineS, x, y), *size, factor,
                                at(X, xX, yX), at(XS, xX, yX), at(YS, xY, yY), at(ZS, xZ, yZ)};
    intoBuffer(kTemporal, a, buffer, first, last, rows);
}

void insertSpatialCandidate(const Plane<unsigned char>& cur, const Plane<unsigned char>& curS,
                            const Plane<unsigned char>& lineS, const ImSize* size, unsigned char factor,
                            unsigned char bias, int x, int y, int xA, int yA, int xB, int yB, CCandidates8u& buffer,
                            int first, int last, Plane<unsigned char>& rows) {
    const SpatialArgs<unsigned char> a{at(cur, xA, yA), at(cur, xB, yB), at(curS, xA, yA), at(curS, xB, yB),
                                       at(lineS, x, y), *size, factor, bias};
    intoBuffer(kSpatial, a, buffer, first, last, rows);
}

void insertSpatialCandidate(const Plane<short>& cur, const Plane<short>& curS, const Plane<short>& lineS,
                            const ImSize* size, short factor, short bias, int x, int y, int xA, int yA, int xB, int yB,
                            CCandidates16s& buffer, int first, int last, Plane<short>& rows) {
    const SpatialArgs<short> a{at(cur, xA, yA), at(cur, xB, yB), at(curS, xA, yA), at(curS, xB, yB),
                               at(lineS, x, y), *size, factor, bias};
    intoBuffer(kSpatial, a, buffer, first, last, rows);
}
