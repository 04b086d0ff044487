// The spatial field candidate (the missing line from the current field's lines
// above and below) of the one-plane deinterlace cores, made row by row into whole planes or
// straight into a candidate buffer (field_candidate_rows.h).
#include <algorithm>
#include <climits>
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

// ---- spatial ---------------------------------------------------------------------------------
//
// The spatial candidate row by row: the box's source rows s = M(|lineS - curS(A)|,
// |lineS - curS(B)|) run two rows ahead in a ring; row y's cost is the 3 x 3 box
// of s inset by 2 (the two outer rings: |lineS - curS(B)|), then with d =
// |cur(A) - cur(B)|: cost (+) d and companion d, each through the factor and the
// bias (always added: a bias of 0 adds nothing); value M(cur(A), cur(B)). What
// the separate steps (absDiffPair, boxInset2, pairFinish) give, sample for sample.

template <typename T, bool Factor, typename Sink, typename Step16 = CostFactor16>
struct SpatialRows {
    Src<T> curA, curB, curSA, curSB, lineS;
    int factor;
    T bias;
    candidate_rows::InsetBox<T, 1> box;  // its ring holds s
    Sink sink;

    KIT_INLINE const T* rowOf(Src<T> p, int y) const { return kit::rowPtr(p.data, p.step, y); }

    // The saturated sum of a 16-bit cost c (0 or above) and the bias, set up
    // once for the bias: with a bias of 0 or above the unsigned sum does not
    // wrap and only 32767 can be reached; with a negative one the sum lies in
    // -32768 .. 32766 and never saturates, which the unsigned word of the sum
    // holds as it is (a minimum with 65535 keeps it). One add and one unsigned
    // minimum instead of the saturation of any two samples.
    struct BiasOnCosts {
        U16 bias, top;
        explicit BiasOnCosts(T b) : bias(static_cast<U16>(b)), top(b < 0 ? U16{0xFFFF} : U16{0x7FFF}) {}
        KIT_INLINE T operator()(T c) const {
            return static_cast<T>(std::min<U16>(static_cast<U16>(static_cast<U16>(c) + bias), top));
        }
    };

    KIT_INLINE static void diffMeanRow(const T* __restrict l, const T* __restrict sa, const T* __restrict sb,
                                       T* __restrict d, int n) {
        for (int x = 0; x < n; ++x) d[x] = meanOfCosts(absDiffOf(l[x], sa[x]), absDiffOf(l[x], sb[x]));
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
        if constexpr (sizeof(T) == 2) {
            // d and the cost are 0 or above: the steps on costs (the factor
            // step in the form withCostFactor16 picks; the bias, any value, as
            // the separate step adds it)
            const Step16 f(factor);
            const BiasOnCosts addBias(bias);
            for (int x = 0; x < n; ++x) {
                T d = absDiffOf(a[x], b[x]);
                T c = satAddCosts(Boxed ? cost[x] : absDiffOf(l[x], sb[x]), d);
                if constexpr (Factor) {
                    d = f(d);
                    c = f(c);
                }
                comp[x] = addBias(d);
                c = addBias(c);
                cost[x] = Boxed ? kit::keepDone(ramp, x, c, cost[x]) : c;
                value[x] = meanOf(a[x], b[x]);
            }
        } else {
            for (int x = 0; x < n; ++x) {
                T c, d;
                pairFinishOf<T, Factor, true>(a[x], b[x], Boxed ? cost[x] : absDiffOf(l[x], sb[x]), factor, bias, c,
                                              d);
                comp[x] = d;
                cost[x] = Boxed ? kit::keepDone(ramp, x, c, cost[x]) : c;
                value[x] = meanOf(a[x], b[x]);
            }
        }
    }

    KIT_INLINE void operator()(int y) const {
        const int w = box.width, h = box.height;
        candidate_rows::feedAhead(y, h, box.kAhead, [&](int r) KIT_INLINE_LAMBDA { feed(r); });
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
    int valueRoom = INT_MAX;  // the values are work rows
};

// The spatial row kernel into `sink`, run by run(kernel). A factor of 64
// gives every sample back unchanged (round(64 p / 64) = p): the 8-bit kernel
// skips the step then, the 16-bit one always takes it, in the form for the
// factor.
template <typename T, typename Sink, typename Run>
void spatialRows(const SpatialArgs<T>& a, const candidate_rows::WorkRows<T>& work, const Sink& sink,
                 const Run& run) {
    const candidate_rows::InsetBox<T, 1> box{work.ring(0), {work.sums(0), work.sums(1)}, a.b.width, a.b.height};
    if constexpr (sizeof(T) == 2)
        withCostFactor16(a.factor, [&](auto step) {
            run(SpatialRows<T, true, Sink, decltype(step)>{a.curA, a.curB, a.curSA, a.curSB, a.lineS, a.factor,
                                                           a.bias, box, sink});
        });
    else if (factorNot64(a.factor))
        run(SpatialRows<T, true, Sink>{a.curA, a.curB, a.curSA, a.curSB, a.lineS, a.factor, a.bias, box, sink});
    else
        run(SpatialRows<T, false, Sink>{a.curA, a.curB, a.curSA, a.curSB, a.lineS, a.factor, a.bias, box, sink});
}

constexpr auto kSpatial = [](const auto& a, const auto& work, const auto& sink, const auto& run) {
    spatialRows(a, work, sink, run);
};

}  // namespace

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
