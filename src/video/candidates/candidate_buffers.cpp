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

// Plane k of a value record (one plane, or three colour planes) and its step.
template <typename T>
T* valuePlane(const Plane<T>& v, int) {
    return v.data;
}
unsigned char* valuePlane(const Planes3<unsigned char>& v, int k) { return v.plane(k); }
template <typename T>
int valueStep(const Plane<T>& v) {
    return v.step;
}
int valueStep(const Planes3<unsigned char>& v) { return v.step; }

using kit::selectBits;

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

// The insertion sort step, row by row in one pass (run through the kit's
// code-path dispatch): per sample, where the candidate's cost is below a slot's
// (first..last) the slot moves up one (slot `last` drops out) and the candidate
// takes the lowest such place; the mask row ends as the comparison with slot
// `first`. A row goes in the kit's row blocks, all slots of a block before the
// next, each slot read and written once; in the block flush with the row's end
// the lane ramp holds the samples already done (a sample is never inserted
// twice).
template <typename T, int ValuePlanes, bool Companion>
struct InsertRows {
    struct Planes {
        PlaneRows<T> cost, companion, value[ValuePlanes];
    };
    Planes cand;
    Planes slot[CCandidates16s::kMaxSlots];
    PlaneRows<unsigned char> mask;
    int width, first, last;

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

    KIT_INLINE void operator()(int y) const {
        BlockRows<T> rows[CCandidates16s::kMaxSlots + 1];
        rows[0] = rowOf(cand, y);
        const int n = last - first + 1;
        for (int j = 0; j < n; ++j) rows[j + 1] = rowOf(slot[first + j], y);
        unsigned char* const m = mask.row(y);
        // the slot counts of the cores' ranges with a constant trip count, so
        // that the carried samples stay in registers
        auto run = [&](auto count) KIT_INLINE_LAMBDA {
            kit::forRowBlocks<T>(width, [&](int x, auto len, auto ramp) KIT_INLINE_LAMBDA {
                if constexpr (kit::kHasRamp<decltype(ramp)>)
                    slots<true>(rows, count, m, x, ramp, len);
                else
                    slots<false>(rows, count, m, x, nullptr, len);
            });
        };
        switch (n) {
            case 1: run(std::integral_constant<int, 1>{}); break;
            case 2: run(std::integral_constant<int, 2>{}); break;
            case 3: run(std::integral_constant<int, 3>{}); break;
            default: run(n); break;
        }
    }

    template <bool Ramp, typename Count>
    KIT_INLINE static void slots(const BlockRows<T>* rows, Count n, unsigned char* m, int x, const T* act, int len) {
        Carry<T> k;
        const BlockRows<T> c = from(rows[0], x);
        auto slot = [&](auto first, const BlockRows<T>& s) KIT_INLINE_LAMBDA {
            insertSlot<T, ValuePlanes, Companion, decltype(first)::value, Ramp>(
                c.cost, c.companion, c.v0, c.v1, c.v2, s.cost, s.companion, s.v0, s.v1, s.v2, k.cost, k.companion,
                k.v0, k.v1, k.v2, k.take, m + x, act, len);
        };
        slot(std::true_type{}, from(rows[1], x));
        for (int j = 1; j < n; ++j) slot(std::false_type{}, from(rows[j + 1], x));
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

// Insertion sort step over slots last..first: where the candidate is strictly
// cheaper than slot i, slot i moves up to i+1 (dropping slot `last`) and the
// candidate takes slot i. Each mask is computed before the pass changes slot i.
template <typename Buffer, typename Cost, typename Value>
void insert(Buffer& b, const Plane<Cost>& costCand, const Value& valueCand, const Plane<Cost>& companionCand,
            int first, int last, const Mask& m) {
    if (emptyRegion(b) || !clampSlotRange(b.count, &first, &last)) return;
    const int w = b.width;
    const int h = b.height;
    if (!coversRegion(costCand, 0, 0, w, h) || !coversRegion(valueCand, 0, 0, w, h) ||
        (b.hasCompanion && !coversRegion(companionCand, 0, 0, w, h)))
        return;
    constexpr int planes = std::is_same_v<Value, Plane<Cost>> ? 1 : 3;
    auto fill = [&](auto& planesOf, const Plane<Cost>& cost, const Plane<Cost>* companion, const Value& value) {
        planesOf.cost = {cost.data, cost.step};
        if (companion != nullptr) planesOf.companion = {companion->data, companion->step};
        for (int k = 0; k < planes; ++k) planesOf.value[k] = {valuePlane(value, k), valueStep(value)};
    };
    auto run = [&](auto rows) {
        fill(rows.cand, costCand, b.hasCompanion ? &companionCand : nullptr, valueCand);
        for (int i = first; i <= last; ++i)
            fill(rows.slot[i], b.cost[i], b.hasCompanion ? &b.companion[i] : nullptr, b.value[i]);
        rows.mask = {m.data, m.step};
        rows.width = w;
        rows.first = first;
        rows.last = last;
        kit::rowsOnPath(rows, 0, h);
    };
    if (b.hasCompanion)
        run(InsertRows<Cost, planes, true>{});
    else
        run(InsertRows<Cost, planes, false>{});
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
    insert(*this, costCand, valueCand, companionCand, first, last, mask);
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
    insert(*this, costCand, valueCand, companionCand, first, last, diff);
}

template <template <typename> class Record>
void CCandidates8uOf<Record>::clampCandidates(const Value& lo, const Value& hi, int first, int last) {
    clamp(*this, lo, hi, first, last);
}

template class CCandidates8uOf<Plane>;
template class CCandidates8uOf<Planes3>;
