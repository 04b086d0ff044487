// Block candidate generators: fixed sequences of the steps of
// candidate_steps.h, one template per family for both sample types.
#include "video/block_candidates.h"

#include "video/candidate_steps.h"

namespace {

using namespace cand_steps;

// ---- one-plane pair generators (mcCandidate2 / mcCandidate1) ---------------------------------

template <typename T>
void pairCandidateOne(Src<T> c, Src<T> a, Src<T> b, T factor, Plane<T>& cost, Plane<T>& value, Plane<T>& companion,
                      Plane<T>& scratch) {
    // The block size comes from the cost plane alone; every other plane and source must cover at
    // least that much.
    const ImSize blk = cost.size();
    if (emptyBlock(blk)) return;
    absDiff(c, a, out(cost), blk);             // cost = |C - A|
    absDiff(c, b, out(scratch), blk);          // scratch = |C - B|
    // Scale factor 1 halves the sum, so cost becomes the mean of the two C distances.
    meanInto<T>(out(scratch), out(cost), blk);  // cost = M(cost, scratch)
    absDiff(a, b, out(companion), blk);        // companion = |A - B|
    // |A - B| is averaged against the pair mean, so it weighs as much as both C terms together.
    meanInto<T>(out(companion), out(cost), blk);
    factorIfAbove64(out(cost), blk, factor);
    // medianStep first copies cost into scratch, so scratch ends up holding the cost as it was
    // before the median.
    medianStep(cost, scratch, blk);
    // companion held |A - B| until here; boxStep overwrites it with the post-median cost, and that
    // is its final content.
    boxStep(cost, companion, blk);
    // Reads only A and B, so it is independent of the cost steps above.
    mean(a, b, out(value), blk);  // value = M(A, B)
}

}  // namespace

void mcCandidate2_8u(const Plane<unsigned char>& cur, const Plane<unsigned char>& refA,
                     const Plane<unsigned char>& refB, unsigned char factor, int x, int y, int xA, int yA, int xB,
                     int yB, Plane<unsigned char>& cost, Plane<unsigned char>& value, Plane<unsigned char>& companion,
                     Plane<unsigned char>& scratch) {
    // Each source is positioned at its own offset; the block size still comes from cost.
    pairCandidateOne(at(cur, x, y), at(refA, xA, yA), at(refB, xB, yB), factor, cost, value, companion, scratch);
}

void mcCandidate2_16s(const Plane<short>& cur, const Plane<short>& refA, const Plane<short>& refB, short factor, int x,
                      int y, int xA, int yA, int xB, int yB, Plane<short>& cost, Plane<short>& value,
                      Plane<short>& companion, Plane<short>& scratch) {
    pairCandidateOne(at(cur, x, y), at(refA, xA, yA), at(refB, xB, yB), factor, cost, value, companion, scratch);
}

void mcCandidate1_8u(const Plane<unsigned char>& cur, const Plane<unsigned char>& ref, unsigned char factor, int x,
                     int y, int xA, int yA, int xB, int yB, Plane<unsigned char>& cost, Plane<unsigned char>& value,
                     Plane<unsigned char>& companion, Plane<unsigned char>& scratch) {
    // A and B are two offsets into the one reference plane.
    pairCandidateOne(at(cur, x, y), at(ref, xA, yA), at(ref, xB, yB), factor, cost, value, companion, scratch);
}

void mcCandidate1_16s(const Plane<short>& cur, const Plane<short>& ref, short factor, int x, int y, int xA, int yA,
                      int xB, int yB, Plane<short>& cost, Plane<short>& value, Plane<short>& companion,
                      Plane<short>& scratch) {
    pairCandidateOne(at(cur, x, y), at(ref, xA, yA), at(ref, xB, yB), factor, cost, value, companion, scratch);
}
