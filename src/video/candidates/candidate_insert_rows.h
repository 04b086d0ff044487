// The row kernel of the candidate buffers' insertion sort (candidate_buffers.h),
// for the buffers' own whole-plane insertion and for generators that make a
// candidate row by row and insert each row as it is made (the candidate's planes
// are then never written whole). Everything here is inlined into the caller's
// row kernel, so it is compiled for the caller's code path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>

#include "kit/kit_engine.h"
#include "kit/kit_row_blocks.h"
#include "video/candidates/candidate_buffers.h"

namespace candidate_rows {

using kit::selectBits;

// Plane k of a value record (one plane, or three colour planes) and its step.
template <typename T>
T* valuePlane(const Plane<T>& v, int) {
    return v.data;
}
inline unsigned char* valuePlane(const Planes3<unsigned char>& v, int k) { return v.plane(k); }
template <typename T>
int valueStep(const Plane<T>& v) {
    return v.step;
}
inline int valueStep(const Planes3<unsigned char>& v) { return v.step; }

// The rows of one plane of the insertion: a candidate's or a slot's.
template <typename T>
struct PlaneRows {
    T* data = nullptr;
    int step = 0;
    KIT_INLINE T* row(int y) const { return kit::rowPtr(data, step, y); }
};

// The rows of one record of the insertion (the candidate's or a slot's) from
// sample x of a block: cost, companion (without companions: none) and up to
// three value planes (a one-plane value repeats plane 0 and moves it once).
template <typename T>
struct BlockRows {
    T *cost, *companion, *v0, *v1, *v2;
};

// What a slot held before the insertion, for the slot above it: its samples and
// whether the candidate went below it.
template <typename T>
struct Carry {
    T cost[kit::kRowBlock], companion[kit::kRowBlock], v0[kit::kRowBlock], v1[kit::kRowBlock], v2[kit::kRowBlock];
    T take[kit::kRowBlock];
};

// One slot's samples of the insertion step over a block of n samples, slots
// taken from the lowest up: the candidate goes below the slot where its cost is
// strictly lower (take), and the slot ends with the old samples of the slot
// below where the candidate went below that one (First: there is none), else
// with the candidate's where take, else with its own. That is the result of the
// sorted insertion done from the highest slot down, each slot read and written
// once. With a lane ramp `act` (all ones for the samples to process, 0 for those
// a previous block did) take is 0 outside it, so those samples keep every plane;
// the mask takes take on the lowest slot (SetMask). Every move is a bitwise
// selection under an all-ones or all-zeros mask, so the loop vectorises.
template <typename T, int ValuePlanes, bool Companion, bool First, bool Ramp>
KIT_INLINE void insertSlot(const T* __restrict cCost, const T* __restrict cComp, const T* __restrict c0,
                           const T* __restrict c1, const T* __restrict c2, T* __restrict sCost, T* __restrict sComp,
                           T* __restrict s0, T* __restrict s1, T* __restrict s2, T* __restrict kCost,
                           T* __restrict kComp, T* __restrict k0, T* __restrict k1, T* __restrict k2,
                           T* __restrict kTake, unsigned char* __restrict m, const T* __restrict act, int n) {
    constexpr T kAll = static_cast<T>(~T{0});
    for (int x = 0; x < n; ++x) {
        const T k = sCost[x];
        T take = cCost[x] < k ? kAll : T{0};
        if constexpr (Ramp) take = static_cast<T>(take & act[x]);
        // new sample: the one of the slot below where the candidate went below
        // that one, else the candidate's where take, else the slot's own
        const T below = First ? T{0} : kTake[x];
        auto next = [take, below](T own, T cand, T old) KIT_INLINE_LAMBDA {
            const T v = selectBits(take, cand, own);
            return First ? v : selectBits(below, old, v);
        };
        const T a0 = s0[x];
        sCost[x] = next(k, cCost[x], First ? k : kCost[x]);
        s0[x] = next(a0, c0[x], First ? a0 : k0[x]);
        kCost[x] = k;
        k0[x] = a0;
        if constexpr (Companion) {
            const T a = sComp[x];
            sComp[x] = next(a, cComp[x], First ? a : kComp[x]);
            kComp[x] = a;
        }
        if constexpr (ValuePlanes == 3) {
            const T a1 = s1[x], a2 = s2[x];
            s1[x] = next(a1, c1[x], First ? a1 : k1[x]);
            s2[x] = next(a2, c2[x], First ? a2 : k2[x]);
            k1[x] = a1;
            k2[x] = a2;
        }
        kTake[x] = take;
        if constexpr (First) {
            if constexpr (Ramp)
                m[x] = selectBits(static_cast<unsigned char>(act[x]), static_cast<unsigned char>(take), m[x]);
            else
                m[x] = static_cast<unsigned char>(take);
        }
    }
}

// Two candidates, a then b, into one slot's samples in one loop: the same
// results and carries as insertSlot with a, then with b (b's carry is the slot
// below as a left it), each sample of the slot read and written once and the
// mask set once (to b's take), so that a's results stay in registers on their
// way to b's comparison.
template <typename T, int ValuePlanes, bool Companion, bool First, bool Ramp>
KIT_INLINE void insertSlotPair(const T* __restrict aCost, const T* __restrict aComp, const T* __restrict a0,
                               const T* __restrict a1, const T* __restrict a2, const T* __restrict bCost,
                               const T* __restrict bComp, const T* __restrict b0, const T* __restrict b1,
                               const T* __restrict b2, T* __restrict sCost, T* __restrict sComp, T* __restrict s0,
                               T* __restrict s1, T* __restrict s2, Carry<T>& __restrict ka, Carry<T>& __restrict kb,
                               unsigned char* __restrict m, const T* __restrict act) {
    constexpr T kAll = static_cast<T>(~T{0});
    for (int x = 0; x < kit::kRowBlock; ++x) {
        // a
        T k = sCost[x], v0 = s0[x], comp = Companion ? sComp[x] : T{0}, v1 = s1[x], v2 = s2[x];
        T take = aCost[x] < k ? kAll : T{0};
        if constexpr (Ramp) take = static_cast<T>(take & act[x]);
        T below = First ? T{0} : ka.take[x];
        auto next = [&take, &below](T own, T cand, T old) KIT_INLINE_LAMBDA {
            const T v = selectBits(take, cand, own);
            return First ? v : selectBits(below, old, v);
        };
        const T nk = next(k, aCost[x], First ? k : ka.cost[x]);
        const T n0 = next(v0, a0[x], First ? v0 : ka.v0[x]);
        ka.cost[x] = k;
        ka.v0[x] = v0;
        ka.take[x] = take;
        T nComp = comp, n1 = v1, n2 = v2;
        if constexpr (Companion) {
            nComp = next(comp, aComp[x], First ? comp : ka.companion[x]);
            ka.companion[x] = comp;
        }
        if constexpr (ValuePlanes == 3) {
            n1 = next(v1, a1[x], First ? v1 : ka.v1[x]);
            n2 = next(v2, a2[x], First ? v2 : ka.v2[x]);
            ka.v1[x] = v1;
            ka.v2[x] = v2;
        }
        // b, on the slot as a left it
        k = nk, v0 = n0, comp = nComp, v1 = n1, v2 = n2;
        take = bCost[x] < k ? kAll : T{0};
        if constexpr (Ramp) take = static_cast<T>(take & act[x]);
        below = First ? T{0} : kb.take[x];
        sCost[x] = next(k, bCost[x], First ? k : kb.cost[x]);
        s0[x] = next(v0, b0[x], First ? v0 : kb.v0[x]);
        kb.cost[x] = k;
        kb.v0[x] = v0;
        kb.take[x] = take;
        if constexpr (Companion) {
            sComp[x] = next(comp, bComp[x], First ? comp : kb.companion[x]);
            kb.companion[x] = comp;
        }
        if constexpr (ValuePlanes == 3) {
            s1[x] = next(v1, b1[x], First ? v1 : kb.v1[x]);
            s2[x] = next(v2, b2[x], First ? v2 : kb.v2[x]);
            kb.v1[x] = v1;
            kb.v2[x] = v2;
        }
        if constexpr (First) {
            if constexpr (Ramp)
                m[x] = selectBits(static_cast<unsigned char>(act[x]), static_cast<unsigned char>(take), m[x]);
            else
                m[x] = static_cast<unsigned char>(take);
        }
    }
}

// One or two candidates (a, then b with Two) into up to three slots of
// one-plane 16-bit samples over a whole block: the same results as
// insertSlot / insertSlotPair slot by slot, with what a slot held before the
// insertion (the carry to the slot above it) kept in the loop's registers
// instead of going through memory. The costs go first, all slots inside the
// loop over the samples, and leave each candidate's comparison with each slot
// (its take; the slot above it takes the carry where it is set); the
// companions, then the values follow those takes plane by plane, so that
// each loop holds one plane's samples of the slots. Slot k's planes are
// sc_k, sm_k (companion) and sv_k; those of slots N and above are not touched
// (any distinct storage may stand for them). The mask ends as the last
// candidate's comparison with the lowest slot.
template <int N, bool Companion, bool Ramp, bool Two>
KIT_INLINE void insertSlots16(const short* __restrict aC, const short* __restrict aM, const short* __restrict aV,
                              const short* __restrict bC, const short* __restrict bM, const short* __restrict bV,
                              short* __restrict sc0, short* __restrict sm0, short* __restrict sv0,
                              short* __restrict sc1, short* __restrict sm1, short* __restrict sv1,
                              short* __restrict sc2, short* __restrict sm2, short* __restrict sv2,
                              unsigned char* __restrict m, const short* __restrict act) {
    static_assert(N >= 1 && N <= 3, "one to three slots");
    constexpr short kAll = -1;
    constexpr int kCands = Two ? 2 : 1;
    // take[i][j]: candidate i (a, b) goes below slot j
    short take[kCands][N][kit::kRowBlock];
    for (int x = 0; x < kit::kRowBlock; ++x) {
        short c[3] = {sc0[x], N > 1 ? sc1[x] : short{0}, N > 2 ? sc2[x] : short{0}};
        // candidate i of cost cc into slots 0 .. N - 1
        auto insert = [&](int i, short cc) KIT_INLINE_LAMBDA {
            short below = 0, old = 0;
            for (int j = 0; j < N; ++j) {
                short t = cc < c[j] ? kAll : short{0};
                if constexpr (Ramp) t = static_cast<short>(t & act[x]);
                // the lower cost (without a ramp, the candidate's where it is
                // strictly lower, equal costs being the same)
                short nc = Ramp ? selectBits(t, cc, c[j]) : (cc < c[j] ? cc : c[j]);
                if (j > 0) nc = selectBits(below, old, nc);
                old = c[j];
                c[j] = nc;
                below = t;
                take[i][j][x] = t;
            }
        };
        insert(0, aC[x]);
        if constexpr (Two) insert(1, bC[x]);
        sc0[x] = c[0];
        if constexpr (N > 1) sc1[x] = c[1];
        if constexpr (N > 2) sc2[x] = c[2];
        const short last = take[kCands - 1][0][x];
        if constexpr (Ramp)
            m[x] = selectBits(static_cast<unsigned char>(act[x]), static_cast<unsigned char>(last), m[x]);
        else
            m[x] = static_cast<unsigned char>(last);
    }
    // one plane of the slots (s0 .. s2) after the candidates' samples (pa, pb)
    auto follow = [&](const short* __restrict pa, const short* __restrict pb, short* __restrict s0,
                      short* __restrict s1, short* __restrict s2) KIT_INLINE_LAMBDA {
        for (int x = 0; x < kit::kRowBlock; ++x) {
            short v[3] = {s0[x], N > 1 ? s1[x] : short{0}, N > 2 ? s2[x] : short{0}};
            auto insert = [&](int i, short cv) KIT_INLINE_LAMBDA {
                short old = 0;
                for (int j = 0; j < N; ++j) {
                    short nv = selectBits(take[i][j][x], cv, v[j]);
                    if (j > 0) nv = selectBits(take[i][j - 1][x], old, nv);
                    old = v[j];
                    v[j] = nv;
                }
            };
            insert(0, pa[x]);
            if constexpr (Two) insert(1, pb[x]);
            s0[x] = v[0];
            if constexpr (N > 1) s1[x] = v[1];
            if constexpr (N > 2) s2[x] = v[2];
        }
    };
    if constexpr (Companion) follow(aM, bM, sm0, sm1, sm2);
    follow(aV, bV, sv0, sv1, sv2);
}

// The insertion sort step, row by row in one pass (run through the kit's
// code-path dispatch): per sample, where the candidate's cost is below a slot's
// (first..last) the slot moves up one (slot `last` drops out) and the candidate
// takes the lowest such place; the mask row ends as the comparison with slot
// `first`. A row goes in the kit's row blocks, all slots of a block before the
// next, each slot read and written once; in the block flush with the row's end
// the lane ramp holds the samples already done (a sample is never inserted
// twice), unless all planes are padded (padIfHeld, or candidate_rows::rowSlots
// for the generators that insert row by row): then the last block runs whole
// into the padding (every sample depends on its own column only).
template <typename T, int ValuePlanes, bool Companion>
struct SlotInsertion {
    struct Planes {
        PlaneRows<T> cost, companion, value[ValuePlanes];
    };
    Planes slot[CCandidates16s::kMaxSlots];
    PlaneRows<unsigned char> mask;
    int width, first, last;
    // Whether every plane of the insertion extends to the padded width of
    // kit::forPaddedRowBlocks (set by padIfHeld): the rows then go in whole blocks.
    bool padded = false;

    // Sets padded when the slots' planes first..last, the mask and the
    // candidates' planes all hold the padded width. Only for planes whose rows
    // are theirs to the end of their steps (whole plane records): the blocks
    // read and write the rows' padding.
    template <std::size_t N>
    void padIfHeld(const Planes (&cands)[N]) {
        bool ok = slotsHoldPadded();
        for (const Planes& c : cands) ok = ok && recordHolds(c);
        padded = ok;
    }

    // Whether the slots' planes first..last and the mask hold the padded width
    // (the candidates' rows are the caller's to check).
    bool slotsHoldPadded() const {
        bool ok = kit::holdsPaddedBlocks<unsigned char>(mask.step, width);
        for (int i = first; i <= last; ++i) ok = ok && recordHolds(slot[i]);
        return ok;
    }

    // Whether every plane of one record holds the padded width.
    bool recordHolds(const Planes& p) const {
        auto holds = [this](const auto& rows) { return kit::holdsPaddedBlocks<T>(rows.step, width); };
        bool ok = holds(p.cost) && (!Companion || holds(p.companion));
        for (const auto& v : p.value) ok = ok && holds(v);
        return ok;
    }

    // Row y of one record's planes (value plane 0 again for the planes a
    // one-plane value lacks; no companion row without companions).
    KIT_INLINE static BlockRows<T> rowOf(const Planes& p, int y) {
        const int k1 = ValuePlanes > 1 ? 1 : 0, k2 = ValuePlanes > 2 ? 2 : 0;
        return {p.cost.row(y), Companion ? p.companion.row(y) : nullptr, p.value[0].row(y), p.value[k1].row(y),
                p.value[k2].row(y)};
    }
    KIT_INLINE static BlockRows<T> from(const BlockRows<T>& r, int x) {
        return {r.cost + x, Companion ? r.companion + x : nullptr, r.v0 + x, r.v1 + x, r.v2 + x};
    }

    // Inserts the candidate's row y (cand: its rows from sample 0 of the work
    // region) into row y of the slots.
    KIT_INLINE void insertRow(int y, const BlockRows<T>& cand) const { insert<false>(y, cand, cand); }
    // Inserts row y of two candidates, a then b, in one pass over the slots: the
    // same slots as insertRow(y, a) then insertRow(y, b).
    KIT_INLINE void insertRows(int y, const BlockRows<T>& a, const BlockRows<T>& b) const { insert<true>(y, a, b); }

    template <bool Two>
    KIT_INLINE void insert(int y, const BlockRows<T>& a, const BlockRows<T>& b) const {
        insertBlocks<Two>(y, [&](int x, auto, const BlockRows<T>*, auto, BlockRows<T>& ca,
                                 BlockRows<T>& cb) KIT_INLINE_LAMBDA {
            ca = from(a, x);
            cb = from(b, x);
            return true;
        });
    }

    // Row y of one candidate (two with Two, a then b) into the slots, block by
    // block as insert does, the candidates' rows of each block asked of
    // source(x, len, rows, count, ca, cb): the block's samples from x (len of
    // them; the slots' rows of row y from sample 0 in rows[0 .. count - 1])
    // into ca and cb, which hold the rows from sample x. A source that returns
    // false has found that no candidate sample of the block lies below a slot's
    // cost (entersAny): the slots are left as they are and the block's mask
    // is set as the insertion would set it (to 0).
    template <bool Two, typename Source>
    KIT_INLINE void insertBlocks(int y, const Source& source) const {
        BlockRows<T> rows[CCandidates16s::kMaxSlots];
        const int n = last - first + 1;
        for (int j = 0; j < n; ++j) rows[j] = rowOf(slot[first + j], y);
        unsigned char* const m = mask.row(y);
        // the slot counts of the cores' ranges with a constant trip count, so
        // that the carried samples stay in registers (8-bit samples, and the
        // 16-bit insertion of two candidates' whole planes, as the 2x cores
        // make them: the 16-bit generators that insert row by row take the
        // slot count as it comes and are compiled once instead of four times,
        // at no measurable cost)
        auto run = [&](auto count) KIT_INLINE_LAMBDA {
            auto block = [&](int x, auto len, auto ramp) KIT_INLINE_LAMBDA {
                constexpr bool hasRamp = kit::kHasRamp<decltype(ramp)>;
                const T* act = nullptr;
                if constexpr (hasRamp) act = ramp;
                BlockRows<T> ca, cb;
                if (source(x, len, static_cast<const BlockRows<T>*>(rows), count, ca, cb))
                    slots<hasRamp, Two>(ca, cb, rows, count, m, x, act, len);
                else
                    leaveMask<hasRamp>(m + x, act, len);
            };
            if (padded)
                kit::forPaddedRowBlocks<T>(width, block);
            else
                kit::forRowBlocks<T>(width, block);
        };
        switch (n) {
            case 1: run(std::integral_constant<int, 1>{}); break;
            case 2: run(std::integral_constant<int, 2>{}); break;
            case 3: run(std::integral_constant<int, 3>{}); break;
            default: run(n); break;
        }
    }

    // Whether candidate a (with Two, a or b; their rows from sample x) lies
    // strictly below some slot's cost at some sample of the block from x, the
    // samples a ramp keeps included. Where neither does, the insertion of the
    // block sets no take in any slot (b is compared with the slots as a left
    // them, which are then the slots as they were), so it changes no slot,
    // only the mask, to 0 (the comparison with the lowest slot).
    template <bool Two, typename Count, typename Len>
    KIT_INLINE static bool entersAny(const BlockRows<T>& ca, const BlockRows<T>& cb, const BlockRows<T>* rows,
                                     Count n, int x, Len len) {
        if constexpr (sizeof(T) == 2 && !std::is_same_v<Count, int>) return entersAny16<Two>(ca, cb, rows, n, x, len);
        // per sample: a candidate lies below slot j's cost exactly where the
        // lower of the two does (selections, not std::min: its reference
        // leaves the compiler code it does not vectorise)
        T below[kit::kRowBlock];
        auto under = [&](const T* __restrict k, int t) KIT_INLINE_LAMBDA {
            T low = ca.cost[t];
            if constexpr (Two) low = cb.cost[t] < low ? cb.cost[t] : low;
            return low < k[t] ? static_cast<T>(~T{0}) : T{0};
        };
        for (int t = 0; t < len; ++t) below[t] = under(rows[0].cost + x, t);
        for (int j = 1; j < n; ++j)
            for (int t = 0; t < len; ++t) below[t] = static_cast<T>(below[t] | under(rows[j].cost + x, t));
        return anySet(below, len);
    }

    // entersAny for 16-bit costs in fewer vector steps, for the slot counts
    // the caller fixes at compile time (up to three): a candidate lies below
    // some slot's cost exactly where the lower of the candidates lies below the
    // highest of the slots' costs (a minimum, maxima and one comparison per
    // sample), and a whole block's answers are gathered in 64-bit words (four
    // samples a word), so that the vector is folded in two steps.
    template <bool Two, typename Count, typename Len>
    KIT_INLINE static bool entersAny16(const BlockRows<T>& ca, const BlockRows<T>& cb, const BlockRows<T>* rows,
                                       Count n, int x, Len len) {
        static_assert(Count::value >= 1 && Count::value <= 3, "one to three slots");
        const T* __restrict k0 = rows[0].cost + x;
        const T* __restrict k1 = rows[n > 1 ? 1 : 0].cost + x;
        const T* __restrict k2 = rows[n > 2 ? 2 : 0].cost + x;
        const T* __restrict a = ca.cost;
        const T* __restrict b = cb.cost;
        T below[kit::kRowBlock];
        for (int t = 0; t < len; ++t) {
            T top = k0[t];
            if constexpr (Count::value > 1) top = top > k1[t] ? top : k1[t];
            if constexpr (Count::value > 2) top = top > k2[t] ? top : k2[t];
            const T low = Two ? (a[t] < b[t] ? a[t] : b[t]) : a[t];
            below[t] = low < top ? static_cast<T>(~T{0}) : T{0};
        }
        return anySet(below, len);
    }

    // Whether any of the first len samples of below is set: a whole block's
    // answers gathered in 64-bit words, so that the vector is folded in fewer
    // steps than sample by sample.
    template <typename Len>
    KIT_INLINE static bool anySet(const T* below, Len len) {
        if constexpr (!std::is_same_v<Len, int>) {
            constexpr std::size_t kBytes = Len::value * sizeof(T);
            static_assert(kBytes % sizeof(std::uint64_t) == 0, "whole words");
            std::uint64_t words[kBytes / sizeof(std::uint64_t)];
            std::memcpy(words, below, kBytes);
            std::uint64_t any = 0;
            for (const std::uint64_t w : words) any |= w;
            return any != 0;
        } else {
            T any = 0;
            for (int t = 0; t < len; ++t) any = static_cast<T>(any | below[t]);
            return any != 0;
        }
    }

    // The mask of a block that no candidate enters: 0, the samples a ramp
    // keeps left as they are.
    template <bool Ramp, typename Len>
    KIT_INLINE static void leaveMask(unsigned char* __restrict m, const T* __restrict act, Len len) {
        for (int t = 0; t < len; ++t) {
            if constexpr (Ramp)
                m[t] = static_cast<unsigned char>(m[t] & ~static_cast<unsigned char>(act[t]));
            else
                m[t] = 0;
        }
    }

    // The block from x of ca and cb (their rows from sample x) into the slots.
    // Two: b is inserted into each slot right after a, while the slot's block
    // is in registers or the first-level cache; each candidate has its own
    // carry (for b, the slot below as a left it), and the mask ends as b's.
    template <bool Ramp, bool Two, typename Count, typename Len>
    KIT_INLINE static void slots(const BlockRows<T>& ca, const BlockRows<T>& cb, const BlockRows<T>* rows, Count n,
                                 unsigned char* m, int x, const T* act, Len len) {
        if constexpr (sizeof(T) == 2 && ValuePlanes == 1 && !std::is_same_v<Count, int> &&
                      !std::is_same_v<Len, int>) {
            if constexpr (Count::value == 3) {
                // three one-plane 16-bit slots (the 2x cores' ranges) of a whole
                // block: all slots inside the loop over the samples (with one
                // or two slots the carries through memory measured no slower);
                // slots beyond the count would stand on spare rows of their own
                constexpr int N = Count::value;
                T spare[3][kit::kRowBlock];
                BlockRows<T> s[3];
                for (int j = 0; j < 3; ++j)
                    s[j] = j < N ? from(rows[j], x) : BlockRows<T>{spare[j], spare[j], spare[j], spare[j], spare[j]};
                T* const none = spare[0];
                auto comp = [&](T* p) KIT_INLINE_LAMBDA { return Companion ? p : none; };
                insertSlots16<N, Companion, Ramp, Two>(
                    ca.cost, Companion ? ca.companion : ca.cost, ca.v0, cb.cost, Companion ? cb.companion : cb.cost,
                    cb.v0, s[0].cost, comp(s[0].companion), s[0].v0, s[1].cost, comp(s[1].companion), s[1].v0,
                    s[2].cost, comp(s[2].companion), s[2].v0, m + x, act);
                return;
            }
        }
        Carry<T> ka, kb;
        auto slot = [&](auto first, const BlockRows<T>& s) KIT_INLINE_LAMBDA {
            auto insert = [&](const BlockRows<T>& c, Carry<T>& k) KIT_INLINE_LAMBDA {
                insertSlot<T, ValuePlanes, Companion, decltype(first)::value, Ramp>(
                    c.cost, c.companion, c.v0, c.v1, c.v2, s.cost, s.companion, s.v0, s.v1, s.v2, k.cost,
                    k.companion, k.v0, k.v1, k.v2, k.take, m + x, act, len);
            };
            if constexpr (Two && !std::is_same_v<Len, int>) {  // a whole block
                insertSlotPair<T, ValuePlanes, Companion, decltype(first)::value, Ramp>(
                    ca.cost, ca.companion, ca.v0, ca.v1, ca.v2, cb.cost, cb.companion, cb.v0, cb.v1, cb.v2, s.cost,
                    s.companion, s.v0, s.v1, s.v2, ka, kb, m + x, act);
            } else {
                insert(ca, ka);
                if constexpr (Two) insert(cb, kb);
            }
        };
        slot(std::true_type{}, from(rows[0], x));
        for (int j = 1; j < n; ++j) slot(std::false_type{}, from(rows[j], x));
    }
};

// Cost sample type, value planes and insertion mask of each buffer class (the
// 8-bit classes build their insertion mask in `diff`).
template <typename Buffer>
struct BufferTraits;
template <>
struct BufferTraits<CCandidates16s> {
    using Cost = short;
    static constexpr int kValuePlanes = 1;
    static Plane<unsigned char>& mask(CCandidates16s& b) { return b.mask; }
};
template <template <typename> class Record>
struct BufferTraits<CCandidates8uOf<Record>> {
    using Cost = unsigned char;
    static constexpr int kValuePlanes = std::is_same_v<Record<unsigned char>, Plane<unsigned char>> ? 1 : 3;
    static Plane<unsigned char>& mask(CCandidates8uOf<Record>& b) { return b.diff; }
};

template <typename Buffer, bool Companion>
using SlotInsertionOf =
    SlotInsertion<typename BufferTraits<Buffer>::Cost, BufferTraits<Buffer>::kValuePlanes, Companion>;

// The insertion into slots first..last of buffer b (Companion must be
// b.hasCompanion); none when the work region or the clamped slot range is empty.
template <bool Companion, typename Buffer>
std::optional<SlotInsertionOf<Buffer, Companion>> slotInsertion(Buffer& b, int first, int last) {
    if (b.width <= 0 || b.height <= 0 || !candidate_detail::clampSlotRange(b.count, &first, &last)) return {};
    constexpr int planes = BufferTraits<Buffer>::kValuePlanes;
    SlotInsertionOf<Buffer, Companion> s{};
    for (int i = first; i <= last; ++i) {
        auto& p = s.slot[i];
        p.cost = {b.cost[i].data, b.cost[i].step};
        if constexpr (Companion) p.companion = {b.companion[i].data, b.companion[i].step};
        for (int k = 0; k < planes; ++k) p.value[k] = {valuePlane(b.value[i], k), valueStep(b.value[i])};
    }
    const Plane<unsigned char>& m = BufferTraits<Buffer>::mask(b);
    s.mask = {m.data, m.step};
    s.width = b.width;
    s.first = first;
    s.last = last;
    return s;
}

}  // namespace candidate_rows
