// The temporal field candidate (the missing line taken from another field) of
// the one-plane deinterlace cores, made row by row into whole planes or
// straight into a candidate buffer (field_candidate_rows.h).
#include <type_traits>

#include "kit/kit.h"
#include "video/candidates/candidate_sample_ops.h"
#include "video/deinterlace/field_candidate_rows.h"
#include "video/deinterlace/field_candidates.h"

namespace {

using namespace cand_steps;
using namespace cand_steps::ops;
using field_rows::intoBuffer;
using field_rows::intoPlanes;

// ---- temporal --------------------------------------------------------------------------------
//
// The temporal candidate row by row: the box's source rows s = |lineS - XS| (+)
// d, d = |curS - YS|, run three rows ahead in two rings; row y's cost is the box
// of s (the two outer rings: |lineS - XS|) through the factor, its companion
// M(M(d row y, d row y + 1), |XS - ZS|) through the factor (d = |curS - YS|, the
// last row pairing with itself), its value X's row itself. What the separate
// steps (absDiffPair, boxInset2, temporalFinish) give, sample for sample.

template <typename T, bool Factor, typename Sink, typename Step16 = CostFactor16, bool Within = false>
struct TemporalRows {
    Src<T> curS, lineS, X, XS, YS, ZS;
    int factor;
    candidate_rows::InsetBox<T, 2> box;  // its ring holds s
    candidate_rows::RowRing<T> diff;     // d
    Sink sink;

    KIT_INLINE const T* rowOf(Src<T> p, int y) const { return kit::rowPtr(p.data, p.step, y); }

    // |a - b|; where Within, of samples within 32768 consecutive values.
    KIT_INLINE static T diffOf(T a, T b) {
        if constexpr (Within)
            return absDiffWithin(a, b);
        else
            return absDiffOf(a, b);
    }

    // The factor step's form: the factor itself, or for 16-bit samples the
    // step on costs (every sample it takes is 0 or above; Step16, the form
    // withCostFactor16 picks for the factor), set up once a row.
    using FactorStep = std::conditional_t<sizeof(T) == 1, int, Step16>;

    // v through the factor f.
    KIT_INLINE static T through(T v, const FactorStep& f) {
        if constexpr (!Factor)
            return v;
        else if constexpr (sizeof(T) == 1)
            return factorOf(v, f);
        else
            return f(v);
    }

    // The 8-bit box's means through the factor f as they are made (the cost
    // row is then not read back), each in its sum's 16-bit lane, so that it is
    // narrowed once, after the step.
    struct BoxFactor {
        int f;
        KIT_INLINE T operator()(T v) const { return factorOf(v, f); }
        KIT_INLINE U16 wide(U16 m) const { return factorOf8(m, f); }
    };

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
            const T e = diffOf(a2[x], b2[x]);
            s[x] = satAddCosts(diffOf(a1[x], b1[x]), e);
            d[x] = e;
        }
    }

    // Cost (where Boxed the box made it, through the factor, else |lineS - XS|)
    // and companion of one row block. A whole 8-bit block takes the factor
    // steps on pairs of samples in 16-bit words (factorOfPair).
    template <bool Boxed, bool Scratch, typename N>
    KIT_INLINE static void finish(const T* __restrict l, const T* __restrict xs, const T* __restrict d,
                                  const T* __restrict dn, const T* __restrict zs, T* __restrict cost,
                                  T* __restrict comp, T* __restrict scr, const FactorStep& f, N n) {
        if constexpr (Factor && sizeof(T) == 1 && !std::is_same_v<N, int>) {
            constexpr int k = N::value;
            T c[k], m[k];
            for (int x = 0; x < k; ++x) {
                if constexpr (!Boxed) c[x] = diffOf(l[x], xs[x]);
                const T s = diffOf(xs[x], zs[x]);
                m[x] = meanOf(meanOf(d[x], dn[x]), s);
                if constexpr (Scratch) scr[x] = s;
            }
            if constexpr (!Boxed) factorOfPairs<k>(c, cost, f);
            factorOfPairs<k>(m, comp, f);
        } else {
            for (int x = 0; x < n; ++x) {
                if constexpr (!Boxed) cost[x] = through(diffOf(l[x], xs[x]), f);
                comp[x] = companionOf(d[x], dn[x], xs[x], zs[x], f);
                if constexpr (Scratch) scr[x] = diffOf(xs[x], zs[x]);
            }
        }
    }

    // The companion sample: M(M(d, dn), |xs - zs|) through the factor f.
    KIT_INLINE static T companionOf(T d, T dn, T xs, T zs, const FactorStep& f) {
        return through(meanOfCosts(meanOfCosts(d, dn), diffOf(xs, zs)), f);
    }

    // The 16-bit kernel in two parts, for the insertion that makes companions
    // only where a block goes into the slots (PairInsertionByBlock): the cost
    // row y, then the companion of samples x0 .. x1 - 1 of row y (x1 - x0 at
    // most a block, x1 at most the width), each sample as operator() makes it.
    KIT_INLINE void costRow(int y) const {
        static_assert(sizeof(T) == 2 && Factor, "16-bit kernels with the factor step");
        const int w = box.width;
        candidate_rows::feedAhead(y, box.height, box.kAhead, [&](int r) KIT_INLINE_LAMBDA { feed(r); });
        const T *l = rowOf(lineS, y), *xs = rowOf(XS, y);
        T* const cost = sink.costRow(y);
        const FactorStep f(factor);
        const auto edge = [&](int x) KIT_INLINE_LAMBDA { return through(diffOf(l[x], xs[x]), f); };
        if (box.boxOrEdge(y, cost, edge, f)) return;  // the means through the factor as they are made
        kit::forRowBlocks<T>(w, [&](int x, auto n, auto) KIT_INLINE_LAMBDA {
            for (int i = 0; i < n; ++i) cost[x + i] = edge(x + i);
        });
    }
    KIT_INLINE void companionBlock(int y, int x0, int x1) const {
        const int h = box.height;
        const T *xs = rowOf(XS, y), *zs = rowOf(ZS, y), *d = diff.row(y), *dn = diff.row(y + 1 < h ? y + 1 : y);
        T* const comp = sink.companionRow(y);
        const FactorStep f(factor);
        auto run = [&](int x, auto n) KIT_INLINE_LAMBDA {
            for (int i = 0; i < n; ++i) comp[x + i] = companionOf(d[x + i], dn[x + i], xs[x + i], zs[x + i], f);
        };
        using Whole = std::integral_constant<int, kit::kRowBlock>;
        if (x1 - x0 == kit::kRowBlock)
            run(x0, Whole{});
        else if (x1 >= kit::kRowBlock)
            run(x1 - kit::kRowBlock, Whole{});  // the block flush with the row's end: samples done again alike
        else
            run(0, x1);  // a row narrower than a block
    }
    // Row y's cost, companion and value rows.
    KIT_INLINE candidate_rows::BlockRows<T> rowsOf(int y) const {
        const T* v = rowOf(X, y);
        T* const vr = const_cast<T*>(v);
        return {sink.costRow(y), sink.companionRow(y), vr, vr, vr};
    }

    KIT_INLINE void operator()(int y) const {
        const int w = box.width, h = box.height;
        candidate_rows::feedAhead(y, h, box.kAhead, [&](int r) KIT_INLINE_LAMBDA { feed(r); });
        const T *l = rowOf(lineS, y), *xs = rowOf(XS, y), *zs = rowOf(ZS, y), *d = diff.row(y),
                *dn = diff.row(y + 1 < h ? y + 1 : y);
        T *cost = sink.costRow(y), *comp = sink.companionRow(y), *scr = sink.scratchRow(y);
        const FactorStep f(factor);  // a local: the rows' stores cannot change it
        auto run = [&](auto boxed, auto scratch) KIT_INLINE_LAMBDA {
            kit::forRowBlocks<T>(w, [&](int x, auto n, auto) KIT_INLINE_LAMBDA {
                finish<decltype(boxed)::value, decltype(scratch)::value>(
                    l + x, xs + x, d + x, dn + x, zs + x, cost + x, comp + x,
                    scr != nullptr ? scr + x : nullptr, f, n);
            });
        };
        auto withScratch = [&](auto boxed) KIT_INLINE_LAMBDA {
            if constexpr (Sink::kScratch) {
                if (scr != nullptr) return run(boxed, std::true_type{});
            }
            run(boxed, std::false_type{});
        };
        const auto edge = [&](int x) KIT_INLINE_LAMBDA { return through(diffOf(l[x], xs[x]), f); };
        bool boxed;
        if constexpr (Factor && sizeof(T) == 2)
            boxed = box.boxOrEdge(y, cost, edge, f);  // each mean narrowed to its 16-bit lane, then the step
        else if constexpr (Factor)
            boxed = box.boxOrEdge(y, cost, edge, BoxFactor{f});
        else
            boxed = box.boxOrEdge(y, cost, edge);
        if (boxed)
            withScratch(std::true_type{});
        else
            withScratch(std::false_type{});
        sink.put(y, nullptr, rowOf(X, y), nullptr);
    }
};

template <typename T>
struct TemporalArgs {
    Src<T> curS, lineS;
    ImSize b;
    T factor;
    Src<T> X, XS, YS, ZS;
    int valueRoom;        // what X's rows hold from the value's first column
    bool within = false;  // every sample read lies within 32768 consecutive values
};

// The temporal row kernel of a into `sink` (Factor: the factor is not 64;
// Step16: the 16-bit factor step's form; Within: a.within holds).
template <bool Factor, typename Step16 = CostFactor16, bool Within = false, typename T, typename Sink>
TemporalRows<T, Factor, Sink, Step16, Within> temporalKernel(const TemporalArgs<T>& a,
                                                             const candidate_rows::WorkRows<T>& work,
                                                             const Sink& sink) {
    const candidate_rows::InsetBox<T, 2> box{work.ring(0), {work.sums(0), work.sums(1)}, a.b.width, a.b.height};
    return {a.curS, a.lineS, a.X, a.XS, a.YS, a.ZS, a.factor, box, work.ring(1), sink};
}

// The temporal row kernel into `sink`, run by run(kernel). A factor of 64
// gives every sample back unchanged (round(64 p / 64) = p): the 8-bit kernel
// skips the step then, the 16-bit one always takes it, in the form for the
// factor.
template <typename T, typename Sink, typename Run>
void temporalRows(const TemporalArgs<T>& a, const candidate_rows::WorkRows<T>& work, const Sink& sink,
                  const Run& run) {
    if constexpr (sizeof(T) == 2)
        withCostFactor16(a.factor, [&](auto step) { run(temporalKernel<true, decltype(step)>(a, work, sink)); });
    else if (factorNot64(a.factor))
        run(temporalKernel<true>(a, work, sink));
    else
        run(temporalKernel<false>(a, work, sink));
}

constexpr auto kTemporal = [](const auto& a, const auto& work, const auto& sink, const auto& run) {
    temporalRows(a, work, sink, run);
};

// The row kernels of two candidates of one factor (a's), run by pair(ka, kb).
// They always take the factor step: a factor of 64 gives every sample back
// unchanged (round(64 p / 64) = p), and few of the cores' temporal factors are
// 64, so the pair is compiled once per sample type (the 16-bit one once per
// form of the step, with and without samples known to lie within 32768
// consecutive values: both candidates' a.within), not once per factor case.
constexpr auto kTemporalPair = [](const auto& a, const auto& b, const auto& workA, const auto& workB,
                                  const auto& sinkA, const auto& sinkB, const auto& pair) {
    if constexpr (sizeof(a.factor) == 2)
        withCostFactor16(a.factor, [&](auto step) {
            using Step = decltype(step);
            auto run = [&](auto within) {
                constexpr bool w = decltype(within)::value;
                pair(temporalKernel<true, Step, w>(a, workA, sinkA), temporalKernel<true, Step, w>(b, workB, sinkB));
            };
            if (a.within)
                run(std::true_type{});
            else
                run(std::false_type{});
        });
    else
        pair(temporalKernel<true>(a, workA, sinkA), temporalKernel<true>(b, workB, sinkB));
};

template <typename T>
TemporalArgs<T> temporalArgs(const Plane<T>& curS, const Plane<T>& lineS, int x, int y, const ImSize* size, T factor,
                             const TemporalRefs<T>& r, bool within = false) {
    return {at(curS, x, y),        at(lineS, x, y),        *size,
            factor,                at(r.X, r.xX, r.yX),    at(r.XS, r.xX, r.yX),
            at(r.YS, r.xY, r.yY),  at(r.ZS, r.xZ, r.yZ),   field_rows::roomFrom(r.X, r.xX),
            within};
}

// Two temporal candidates, a then b, made and inserted together: the 8-bit
// ones row by row, the 16-bit ones with their companions made only for the row
// blocks that enter the slots (the same slots).
template <typename T, typename Buffer>
void insertTemporalPair(const Plane<T>& curS, const Plane<T>& lineS, int x, int y, const ImSize* size, T factor,
                        const TemporalRefs<T>& a, const TemporalRefs<T>& b, Buffer& buffer, int first, int last,
                        Plane<T>& rows, bool within) {
    const TemporalArgs<T> ta = temporalArgs(curS, lineS, x, y, size, factor, a, within),
                          tb = temporalArgs(curS, lineS, x, y, size, factor, b, within);
    field_rows::pairIntoBuffer<sizeof(T) == 2>(kTemporalPair, kTemporal, ta, tb, buffer, first, last, rows);
}

}  // namespace

void temporalCandidate_8u(const Plane<unsigned char>&, const Plane<unsigned char>& curS,
                          const Plane<unsigned char>& lineS, int x, int y, const ImSize* size, unsigned char factor,
                          const Plane<unsigned char>& X, const Plane<unsigned char>& XS, int xX, int yX,
                          const Plane<unsigned char>&, const Plane<unsigned char>& YS, int xY, int yY,
                          const Plane<unsigned char>&, const Plane<unsigned char>& ZS, int xZ, int yZ,
                          Plane<unsigned char>& cost, Plane<unsigned char>& companion, Plane<unsigned char>& value,
                          Plane<unsigned char>& scratch) {
    const auto a = temporalArgs(curS, lineS, x, y, size, factor,
                                TemporalRefs<unsigned char>{X, XS, xX, yX, YS, xY, yY, ZS, xZ, yZ});
    intoPlanes(kTemporal, a, cost, companion, value, &scratch);
}

void temporalCandidate_16s(const Plane<short>&, const Plane<short>& curS, const Plane<short>& lineS, int x, int y,
                           const ImSize* size, short factor, const Plane<short>& X, const Plane<short>& XS, int xX,
                           int yX, const Plane<short>&, const Plane<short>& YS, int xY, int yY, const Plane<short>&,
                           const Plane<short>& ZS, int xZ, int yZ, Plane<short>& cost, Plane<short>& companion,
                           Plane<short>& value, Plane<short>& scratch) {
    const auto a = temporalArgs(curS, lineS, x, y, size, factor,
                                TemporalRefs<short>{X, XS, xX, yX, YS, xY, yY, ZS, xZ, yZ});
    intoPlanes(kTemporal, a, cost, companion, value, &scratch);
}

void insertTemporalCandidate(const Plane<unsigned char>& curS, const Plane<unsigned char>& lineS, int x, int y,
                             const ImSize* size, unsigned char factor, const Plane<unsigned char>& X,
                             const Plane<unsigned char>& XS, int xX, int yX, const Plane<unsigned char>& YS, int xY,
                             int yY, const Plane<unsigned char>& ZS, int xZ, int yZ, CCandidates8u& buffer, int first,
                             int last, Plane<unsigned char>& rows) {
    const auto a = temporalArgs(curS, lineS, x, y, size, factor,
                                TemporalRefs<unsigned char>{X, XS, xX, yX, YS, xY, yY, ZS, xZ, yZ});
    intoBuffer(kTemporal, a, buffer, first, last, rows);
}

void insertTemporalCandidate(const Plane<short>& curS, const Plane<short>& lineS, int x, int y, const ImSize* size,
                             short factor, const Plane<short>& X, const Plane<short>& XS, int xX, int yX,
                             const Plane<short>& YS, int xY, int yY, const Plane<short>& ZS, int xZ, int yZ,
                             CCandidates16s& buffer, int first, int last, Plane<short>& rows) {
    const auto a = temporalArgs(curS, lineS, x, y, size, factor,
                                TemporalRefs<short>{X, XS, xX, yX, YS, xY, yY, ZS, xZ, yZ});
    intoBuffer(kTemporal, a, buffer, first, last, rows);
}

void insertTemporalCandidates(const Plane<unsigned char>& curS, const Plane<unsigned char>& lineS, int x, int y,
                              const ImSize* size, unsigned char factor, const TemporalRefs<unsigned char>& a,
                              const TemporalRefs<unsigned char>& b, CCandidates8u& buffer, int first, int last,
                              Plane<unsigned char>& rows, bool within) {
    insertTemporalPair(curS, lineS, x, y, size, factor, a, b, buffer, first, last, rows, within);
}

void insertTemporalCandidates(const Plane<short>& curS, const Plane<short>& lineS, int x, int y, const ImSize* size,
                              short factor, const TemporalRefs<short>& a, const TemporalRefs<short>& b,
                              CCandidates16s& buffer, int first, int last, Plane<short>& rows, bool within) {
    insertTemporalPair(curS, lineS, x, y, size, factor, a, b, buffer, first, last, rows, within);
}
