// Construction, reset, sorted insertion and clamping of the candidate buffers.
// The three classes share these templates; they differ only in the sample type of
// their planes and in the value record (one plane, or three colour planes whose
// plane 0 is luma).
#include "video/candidates/candidate_buffers.h"

#include <stdexcept>
#include <type_traits>

#include "image/plane_routines.h"
#include "kit/kit.h"
#include "kit/kit_engine.h"
#include "kit/kit_row_blocks.h"
#include "video/candidates/candidate_insert_rows.h"

namespace candidate_detail {

bool clampSlotRange(int count, int* first, int* last) {
    auto clampSlot = [count](int s) { return s <= 0 ? 0 : (s >= count ? count - 1 : s); };
    *first = clampSlot(*first);
    *last = clampSlot(*last);
    return *first <= *last;
}

}  // namespace candidate_detail

namespace {

using candidate_detail::clampSlotRange;
using candidate_detail::coversRegion;
using Mask = Plane<unsigned char>;

// ---- kit overloads by sample type ------------------------------------------------

void compare(const short* a, int as, const short* b, int bs, const Mask& m, ImSize r, KitCmpOp op) {
    kitCompare_16s_C1(a, as, b, bs, m.data, m.step, r, op);
}
void compare(const unsigned char* a, int as, const unsigned char* b, int bs, const Mask& m, ImSize r, KitCmpOp op) {
    kitCompare_8u_C1(a, as, b, bs, m.data, m.step, r, op);
}
void copyMasked(const short* s, int ss, short* d, int ds, const Mask& m, ImSize r) {
    kitCopyMasked_16s_C1(s, ss, d, ds, r, m.data, m.step);
}
void copyMasked(const unsigned char* s, int ss, unsigned char* d, int ds, const Mask& m, ImSize r) {
    kitCopyMasked_8u_C1(s, ss, d, ds, r, m.data, m.step);
}

template <typename T>
void copyMasked(const Plane<T>& src, Plane<T>& dst, const Mask& m, ImSize r) {
    copyMasked(src.data, src.step, dst.data, dst.step, m, r);
}

// A colour value moves as a whole: all three planes under one mask.
void copyMasked(const Planes3<unsigned char>& src, Planes3<unsigned char>& dst, const Mask& m, ImSize r) {
    for (int k = 0; k < 3; ++k) copyMasked(src.plane(k), src.step, dst.plane(k), dst.step, m, r);
}

using candidate_rows::valuePlane;
using candidate_rows::valueStep;

// The whole-plane insertion: the candidate's planes row by row through the row
// kernel of candidate_insert_rows.h.
template <typename Slots>
struct InsertRows {
    Slots slots;
    typename Slots::Planes cand;
    KIT_INLINE void operator()(int y) const { slots.insertRow(y, Slots::rowOf(cand, y)); }
};

// Two candidates, a then b, row by row in one pass over the slots; a block
// where neither lies below any slot's cost only has its mask set.
template <typename Slots>
struct InsertRowPairs {
    Slots slots;
    typename Slots::Planes a, b;
    KIT_INLINE void operator()(int y) const {
        using Rows = decltype(Slots::rowOf(a, y));
        const Rows ra = Slots::rowOf(a, y), rb = Slots::rowOf(b, y);
        slots.template insertBlocks<true>(
            y, [&](int x, auto len, const Rows* rows, auto count, Rows& ca, Rows& cb) KIT_INLINE_LAMBDA {
                ca = Slots::from(ra, x);
                cb = Slots::from(rb, x);
                return Slots::template entersAny<true>(ca, cb, rows, count, x, len);
            });
    }
};

// mask = (a op b), on the plane that orders values: the value itself, or luma.
template <typename T>
void compareValues(const Plane<T>& a, const Plane<T>& b, const Mask& m, ImSize r, KitCmpOp op) {
    compare(a.data, a.step, b.data, b.step, m, r, op);
}
void compareValues(const Planes3<unsigned char>& a, const Planes3<unsigned char>& b, const Mask& m, ImSize r,
                   KitCmpOp op) {
    compare(a.plane0, a.step, b.plane0, b.step, m, r, op);
}

// Value records: allocated at the work region's size and set to 0.
template <typename T>
void allocateValue(Plane<T>& v, int w, int h) {
    v.reallocate(w, h);
    fillPlane(T{0}, v);
}
void allocateValue(Planes3<unsigned char>& v, int w, int h) {
    v.reallocate(w, h);
    for (int k = 0; k < 3; ++k) kitSet_8u_C1(0, v.plane(k), v.step, v.size());
}

template <typename Buffer>
bool emptyRegion(const Buffer& b) {
    return b.width <= 0 || b.height <= 0;
}

// ---- the shared operations ---------------------------------------------------------

// Stores the header and allocates every plane in the documented order: the float
// planes, diff, mask, then per slot its cost (empty), value and companion (empty),
// then the confidence plane. A throw releases what exists through the members'
// destructors.
template <typename Buffer>
void construct(Buffer& b, int width, int height, int marginX, int marginY, int count, bool hasCompanion,
               bool makeConfidence) {
    if (count < 1 || count > Buffer::kMaxSlots)
        throw std::invalid_argument("candidate buffer: slot count outside 1..12");
    b.makeConfidence = makeConfidence;
    b.hasCompanion = hasCompanion;
    b.count = count;
    b.width = width;
    b.height = height;
    b.marginX = marginX;
    b.marginY = marginY;
    if (emptyRegion(b)) return;

    b.accum.reallocate(width, height);
    b.weightSum.reallocate(width, height);
    b.weight.reallocate(width, height);
    if constexpr (requires { b.work; }) b.work.reallocate(width, height);
    b.diff.reallocate(width, height);
    b.mask.reallocate(width, height);
    for (int i = 0; i < count; ++i) {
        b.cost[i].reallocate(width, height);
        fillPlane(Buffer::maxCost, b.cost[i]);
        allocateValue(b.value[i], width, height);
        if (hasCompanion) {
            b.companion[i].reallocate(width, height);
            fillPlane(Buffer::maxCost, b.companion[i]);
        }
    }
    if (makeConfidence) b.confidence.reallocate(width, height);
}

template <typename Buffer>
void reset(Buffer& b, int first, int last) {
    if (emptyRegion(b) || !clampSlotRange(b.count, &first, &last)) return;
    for (int i = first; i <= last; ++i) {
        fillPlane(Buffer::maxCost, b.cost[i]);
        if (b.hasCompanion) fillPlane(Buffer::maxCost, b.companion[i]);
    }
}

// One candidate's planes, as the insertion takes them.
template <typename Cost, typename Value>
struct Candidate {
    const Plane<Cost>& cost;
    const Value& value;
    const Plane<Cost>& companion;
};

// Whether the candidate's planes cover b's work region (the companion only when
// b keeps companions).
template <typename Buffer, typename Cost, typename Value>
bool covers(const Buffer& b, const Candidate<Cost, Value>& c) {
    const int w = b.width, h = b.height;
    return coversRegion(c.cost, 0, 0, w, h) && coversRegion(c.value, 0, 0, w, h) &&
           (!b.hasCompanion || coversRegion(c.companion, 0, 0, w, h));
}

// Insertion sort step over slots last..first: where the candidate is strictly
// cheaper than slot i, slot i moves up to i+1 (dropping slot `last`) and the
// candidate takes slot i. Each mask is computed before the pass changes slot i.
// With two candidates (n = 2), a then b in one pass over the slots; a candidate
// that does not cover the work region is not inserted.
template <typename Buffer, typename Cost, typename Value>
void insert(Buffer& b, const Candidate<Cost, Value>* cands, int n, int first, int last) {
    if (emptyRegion(b)) return;
    if (n == 2 && !(covers(b, cands[0]) && covers(b, cands[1]))) {
        for (int i = 0; i < 2; ++i) insert(b, cands + i, 1, first, last);
        return;
    }
    if (n == 1 && !covers(b, cands[0])) return;
    auto run = [&](auto companion) {
        constexpr bool kCompanion = decltype(companion)::value;
        auto slots = candidate_rows::slotInsertion<kCompanion>(b, first, last);
        if (!slots) return;
        using Slots = std::remove_cvref_t<decltype(*slots)>;
        auto planesOf = [](const Candidate<Cost, Value>& c) {
            typename Slots::Planes p{};
            p.cost = {c.cost.data, c.cost.step};
            if constexpr (kCompanion) p.companion = {c.companion.data, c.companion.step};
            for (int k = 0; k < candidate_rows::BufferTraits<Buffer>::kValuePlanes; ++k)
                p.value[k] = {valuePlane(c.value, k), valueStep(c.value)};
            return p;
        };
        // the buffer's and the candidates' planes are whole plane records
        if (n == 2) {
            const typename Slots::Planes p[2] = {planesOf(cands[0]), planesOf(cands[1])};
            slots->padIfHeld(p);
            kit::rowsOnPath(InsertRowPairs<Slots>{*slots, p[0], p[1]}, 0, b.height);
        } else {
            const typename Slots::Planes p[1] = {planesOf(cands[0])};
            slots->padIfHeld(p);
            kit::rowsOnPath(InsertRows<Slots>{*slots, p[0]}, 0, b.height);
        }
    };
    if (b.hasCompanion)
        run(std::true_type{});
    else
        run(std::false_type{});
}

// value = hi where value > hi, then value = lo where value < lo.
template <typename Buffer, typename Value>
void clamp(Buffer& b, const Value& lo, const Value& hi, int first, int last) {
    if (emptyRegion(b) || !clampSlotRange(b.count, &first, &last)) return;
    const int w = b.width;
    const int h = b.height;
    if (!coversRegion(lo, 0, 0, w, h) || !coversRegion(hi, 0, 0, w, h)) return;
    const ImSize r{w, h};
    for (int i = first; i <= last; ++i) {
        compareValues(b.value[i], hi, b.mask, r, kitCmpGreater);
        copyMasked(hi, b.value[i], b.mask, r);
        compareValues(b.value[i], lo, b.mask, r, kitCmpLess);
        copyMasked(lo, b.value[i], b.mask, r);
    }
}

}  // namespace

// ---- CCandidates16s ----------------------------------------------------------------

CCandidates16s::CCandidates16s(int w, int h, int mx, int my, int n, bool withCompanion, bool withConfidence) {
    construct(*this, w, h, mx, my, n, withCompanion, withConfidence);
}

void CCandidates16s::resetCandidates(int first, int last) { reset(*this, first, last); }

void CCandidates16s::insertCandidate(const Plane<short>& costCand, const Plane<short>& valueCand,
                                     const Plane<short>& companionCand, int first, int last) {
    const Candidate<short, Plane<short>> c{costCand, valueCand, companionCand};
    insert(*this, &c, 1, first, last);
}

void CCandidates16s::insertCandidates(const Plane<short>& costA, const Plane<short>& valueA,
                                      const Plane<short>& companionA, const Plane<short>& costB,
                                      const Plane<short>& valueB, const Plane<short>& companionB, int first,
                                      int last) {
    const Candidate<short, Plane<short>> c[2] = {{costA, valueA, companionA}, {costB, valueB, companionB}};
    insert(*this, c, 2, first, last);
}

void CCandidates16s::clampCandidates(const Plane<short>& lo, const Plane<short>& hi, int first, int last) {
    clamp(*this, lo, hi, first, last);
}

// ---- CCandidates8u and CCandidates8uP3 ------------------------------------------------
// The 8-bit classes build their insertion mask in `diff`.

template <template <typename> class Record>
CCandidates8uOf<Record>::CCandidates8uOf(int w, int h, int mx, int my, int n, bool withCompanion,
                                         bool withConfidence)
    : lutSize(256), lut{} {
    construct(*this, w, h, mx, my, n, withCompanion, withConfidence);
}

template <template <typename> class Record>
void CCandidates8uOf<Record>::resetCandidates(int first, int last) {
    reset(*this, first, last);
}

template <template <typename> class Record>
void CCandidates8uOf<Record>::insertCandidate(const Plane<unsigned char>& costCand, const Value& valueCand,
                                              const Plane<unsigned char>& companionCand, int first, int last) {
    const Candidate<unsigned char, Value> c{costCand, valueCand, companionCand};
    insert(*this, &c, 1, first, last);
}

template <template <typename> class Record>
void CCandidates8uOf<Record>::insertCandidates(const Plane<unsigned char>& costA, const Value& valueA,
                                               const Plane<unsigned char>& companionA,
                                               const Plane<unsigned char>& costB, const Value& valueB,
                                               const Plane<unsigned char>& companionB, int first, int last) {
    const Candidate<unsigned char, Value> c[2] = {{costA, valueA, companionA}, {costB, valueB, companionB}};
    insert(*this, c, 2, first, last);
}

template <template <typename> class Record>
void CCandidates8uOf<Record>::clampCandidates(const Value& lo, const Value& hi, int first, int last) {
    clamp(*this, lo, hi, first, last);
}

template class CCandidates8uOf<Plane>;
template class CCandidates8uOf<Planes3>;
