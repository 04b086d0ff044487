// Candidates family, second ranking system: plain slot arrays with
// slot_blend.h, used by the plain fusion core, deinterlace_core2 and the
// Gaussian-weighted 2x core. No export reaches it; the live cores rank their
// candidates in the sorted buffers of candidate_buffers.h.
//
// Ranked candidate slots: per pixel, the `count` cheapest candidates seen so far,
// each a cost and a three-plane value, kept in plain arrays of planes.
//
// Layout: slot k is a cost plane slotCosts[k] and a three-plane value image
// slotValues[k], all of the candidate's size. At every pixel the slot costs are
// non-decreasing from slot 0 on as long as only selectAcross writes them after they
// were filled with the empty cost (255 for 8-bit, 32767 for 16-bit).
//
// selectAcross inserts one candidate (cost plane and value
// image) over the cost plane's width x height, each image addressed from its own
// origin. Per pixel, for k = count - 1 down to 0: where cost < slotCosts[k] (16-bit
// compared signed), slot k moves to slot k + 1 (when k + 1 < count) and slot k
// takes the candidate. So the candidate lands behind every slot whose cost is less
// than or equal to its own, the slots behind it move down by one and the last one
// drops out; a candidate that only ties the last slot is not kept, and equal costs
// keep the earlier candidate in front. A count below 1 changes nothing. The work is
// one pass over the rows (every slot of a row in turn); the mask plane is accepted
// as scratch for the callers' sake and left untouched.
//
// CandidateSlots<T> owns up to kMaxSlots slots for one core call: `allocate` sizes
// the first `count` of them to the work region and zero-fills costs and values (so
// a slot that never receives a candidate holds defined values), `fillCosts` empties
// them before a round of candidates, `insert` runs selectAcross. Plane memory comes
// from the kit's allocator; MemoryException when it cannot be had (the slots made
// so far are released with the object).
#pragma once

#include "image/plane.h"

// T: unsigned char or short.
template <typename T>
void selectAcross(const Plane<T>& cost, Plane<T>* slotCosts, const Planes3<T>& value, Planes3<T>* slotValues,
                  int count, Plane<unsigned char>& mask);

template <typename T>
class CandidateSlots {
public:
    static constexpr int kMaxSlots = 12;

    CandidateSlots() = default;
    CandidateSlots(const CandidateSlots&) = delete;
    CandidateSlots& operator=(const CandidateSlots&) = delete;

    // Sizes slots 0..count-1 to width x height and sets all their samples to 0;
    // count is clamped to 0..kMaxSlots.
    void allocate(int count, int width, int height);
    // Every sample of the used slots' cost planes becomes `cost`.
    void fillCosts(T cost);
    // selectAcross of one candidate into the used slots.
    void insert(const Plane<T>& cost, const Planes3<T>& value, Plane<unsigned char>& mask);

    int count() const noexcept { return count_; }
    const Plane<T>& cost(int k) const noexcept { return costs_[k]; }
    const Planes3<T>& value(int k) const noexcept { return values_[k]; }
    Plane<T>* costs() noexcept { return costs_; }
    Planes3<T>* values() noexcept { return values_; }

private:
    Plane<T> costs_[kMaxSlots];
    Planes3<T> values_[kMaxSlots];
    int count_ = 0;
};

extern template class CandidateSlots<unsigned char>;
extern template class CandidateSlots<short>;
