// Candidates family, live ranking system: the sorted candidate buffers below
// (CCandidates16s, CCandidates8u, CCandidates8uP3) with their blend
// (candidate_blend.h), fed by the block candidate generators
// (block_candidates.h, candidate_steps.h). vkRezDI* and vkRez2X* reach them
// through the one-plane deinterlacing and 2x cores. The other system,
// CandidateSlots with slot_blend (candidate_slots.h), serves only cores that no
// export reaches.
//
// Per-pixel sorted candidate buffers of the motion-compensated video cores.
//
// A core proposes, for every pixel of its work region, many candidate values
// (motion-compensated interpolations, values along edge directions), each with a
// matching cost. A buffer keeps per pixel the `count` cheapest candidates (at most
// 12) in ascending order of cost, each with its value and, optionally, a companion
// cost that travels with it (the blend can weight by it while the order follows the
// sort cost). At the end the core blends the kept candidates into its output
// (blendCandidates, candidate_blend.cpp).
//
// A candidate arrives as whole planes of the work region's size (cost, value,
// companion), and the insertion sort runs as whole-plane compares and masked copies
// of the kit, without per-pixel branches.
//
// Three classes of one design (the two 8-bit ones from one template):
//   CCandidates16s   16-bit costs and values; an empty slot costs 32767
//   CCandidates8u    8-bit costs and values; an empty slot costs 255
//   CCandidates8uP3  8-bit costs (computed from luma) and three-plane 8-bit colour
//                    values; an empty slot costs 255
//
// Slot ranges: every operation clamps `first` and `last` each into 0 .. count-1
// (0 and 9999 cover all slots) and does nothing when first > last afterwards.
// Inserting only over one range keeps the costs of that range non-decreasing from
// `first` to `last` at every pixel; a candidate whose cost equals a kept cost goes
// after it, so of equal costs the earlier candidate keeps the lower slot.
//
// Memory and safety rules:
//  - All planes are allocated at construction (insert, reset and clamp allocate
//    nothing); the buffer owns them, releases them when destroyed and is never
//    copied. A failed allocation throws MemoryException after releasing what was
//    allocated.
//  - A work region with width or height 0 (or negative) allocates nothing, and
//    every operation on it does nothing.
//  - `count` must be 1..12 (the slot arrays hold 12); the constructor throws
//    std::invalid_argument otherwise.
//  - Plane arguments must hold the work region (data set, at least width x height;
//    the blend's base at least marginX + width by marginY + height); an operation
//    handed a record that does not is refused and changes nothing.
//  - Slot costs start (and are reset to) the empty cost; slot values start at 0 so
//    that a slot that never received a candidate blends deterministically. Reset
//    leaves values as they are.
//
// One buffer belongs to one core call on one thread; no locks, no shared state.
#pragma once

#include <array>

#include "image/plane.h"

namespace candidate_detail {

// Clamps first and last into 0 .. count-1; false when the range is then empty.
bool clampSlotRange(int count, int* first, int* last);

// True when the record's storage holds the region of w x h samples at (x, y).
template <typename T>
bool coversRegion(const Plane<T>& p, int x, int y, int w, int h) {
    return p.data != nullptr && x >= 0 && y >= 0 && static_cast<long long>(p.width) >= static_cast<long long>(x) + w &&
           static_cast<long long>(p.height) >= static_cast<long long>(y) + h;
}
template <typename T>
bool coversRegion(const Planes3<T>& p, int x, int y, int w, int h) {
    return p.plane0 != nullptr && x >= 0 && y >= 0 &&
           static_cast<long long>(p.width) >= static_cast<long long>(x) + w &&
           static_cast<long long>(p.height) >= static_cast<long long>(y) + h;
}

}  // namespace candidate_detail

// What every candidate buffer records about itself, set by its constructor. A
// buffer owns its planes and is not copied.
struct CandidateBufferHeader {
    bool makeConfidence;  // the blend also writes `confidence`
    bool hasCompanion;    // every slot has a companion cost plane
    int count;            // slots in use, 1..12
    int width;            // work region
    int height;
    int marginX;  // origin of the work region in the blend's base image
    int marginY;

    CandidateBufferHeader() = default;
    CandidateBufferHeader(const CandidateBufferHeader&) = delete;
    CandidateBufferHeader& operator=(const CandidateBufferHeader&) = delete;
};

// 16-bit candidates: signed 16-bit costs, companions and values.
class CCandidates16s : public CandidateBufferHeader {
public:
    static constexpr int kMaxSlots = 12;
    static constexpr short maxCost = 32767;  // cost of an empty slot

    Plane<float> accum;      // blend: weighted sum of values
    Plane<float> weightSum;  // blend: sum of weights
    Plane<float> weight;     // blend: weight of one slot
    Plane<float> work;       // blend: float copy of one slot's difference or value
    Plane<short> cost[kMaxSlots];
    Plane<short> value[kMaxSlots];
    Plane<short> companion[kMaxSlots];  // allocated only with hasCompanion
    Plane<short> diff;                  // blend scratch: a slot's difference
    Plane<unsigned char> mask;          // insertion and clamp mask
    Plane<short> confidence;            // mean slot weight, 0..32767; only with makeConfidence

    CCandidates16s(int width, int height, int marginX, int marginY, int count, bool hasCompanion,
                   bool makeConfidence);

    // Sets the costs (and companions) of slots first..last to maxCost.
    void resetCandidates(int first, int last);
    // Merges one candidate into every pixel's sorted slots first..last.
    void insertCandidate(const Plane<short>& costCand, const Plane<short>& valueCand,
                         const Plane<short>& companionCand, int first, int last);
    // Merges two candidates, A then B, in one pass over the slots: the same
    // slots as insertCandidate(A) then insertCandidate(B).
    void insertCandidates(const Plane<short>& costA, const Plane<short>& valueA, const Plane<short>& companionA,
                          const Plane<short>& costB, const Plane<short>& valueB, const Plane<short>& companionB,
                          int first, int last);
    // Clamps the values of slots first..last into [lo, hi] per pixel (lo wins when lo > hi).
    void clampCandidates(const Plane<short>& lo, const Plane<short>& hi, int first, int last);
    // Blends base's work region (at marginX, marginY) with the kept candidates of
    // slots first..last; ref (work-region coordinates) is subtracted from every
    // slot's cost before weighting, when given. See candidate_blend.cpp.
    void blendCandidates(float noiseLevel, float baseWeight, Plane<short>& base, const Plane<short>* ref, int first,
                         int last);
};

// 8-bit candidates over value records of kind Record: unsigned 8-bit costs and
// companions, and values that are one 8-bit plane (CCandidates8u) or three colour
// planes whose costs come from luma (CCandidates8uP3), a colour being moved,
// clamped and weighted as a whole.
template <template <typename> class Record>
class CCandidates8uOf : public CandidateBufferHeader {
public:
    using Value = Record<unsigned char>;
    static constexpr int kMaxSlots = 12;
    static constexpr unsigned char maxCost = 255;

    int lutSize;               // 256
    std::array<int, 256> lut;  // weight table 0..255, rebuilt by every blend
    Record<float> accum;       // one accumulator per value plane
    Plane<float> weightSum;
    Plane<float> weight;
    Plane<unsigned char> cost[kMaxSlots];
    Value value[kMaxSlots];
    Plane<unsigned char> companion[kMaxSlots];
    Plane<unsigned char> diff;        // insertion mask; blend: a slot's difference, then its weight
    Plane<unsigned char> mask;        // clamp mask
    Plane<unsigned char> confidence;  // mean slot weight, 0..255; only with makeConfidence

    CCandidates8uOf(int width, int height, int marginX, int marginY, int count, bool hasCompanion,
                    bool makeConfidence);

    void resetCandidates(int first, int last);
    void insertCandidate(const Plane<unsigned char>& costCand, const Value& valueCand,
                         const Plane<unsigned char>& companionCand, int first, int last);
    void insertCandidates(const Plane<unsigned char>& costA, const Value& valueA,
                          const Plane<unsigned char>& companionA, const Plane<unsigned char>& costB,
                          const Value& valueB, const Plane<unsigned char>& companionB, int first, int last);
    // A colour value compares its plane 0 (luma) with plane 0 of hi (then lo) and,
    // where it lies outside, takes hi's (lo's) whole colour.
    void clampCandidates(const Value& lo, const Value& hi, int first, int last);
    // As CCandidates16s::blendCandidates on the 0..255 weight scale (baseWeight x 255).
    void blendCandidates(float noiseLevel, float baseWeight, Value& base, const Plane<unsigned char>* ref, int first,
                         int last);
};

using CCandidates8u = CCandidates8uOf<Plane>;
using CCandidates8uP3 = CCandidates8uOf<Planes3>;
extern template class CCandidates8uOf<Plane>;
extern template class CCandidates8uOf<Planes3>;
