// Field candidate generators: fixed sequences of the steps of
// candidate_steps.h, one template per family for both sample types.
#include "video/field_candidates.h"

#include <algorithm>

#include "video/candidate_steps.h"

namespace {

using namespace cand_steps;

// Extent of the field generators' box steps: the cost plane, limited to the plane
// the box reads (no change when the caller's planes have the block's size).
template <typename T>
ImSize boxExtent(const Plane<T>& cost, const Plane<T>& src) {
    // Each dimension takes the smaller of the two planes, so the box step reaches past neither; a
    // 100 x 60 cost with a 90 x 64 companion gives 90 x 60.
    return ImSize{std::min(cost.width, src.width), std::min(cost.height, src.height)};
}

// ---- temporal --------------------------------------------------------------------------------

template <typename T>
void temporalOne(Src<T> curS, Src<T> lineS, ImSize b, T factor, Src<T> X, Src<T> XS, Src<T> YS, Src<T> ZS,
                 Plane<T>& cost, Plane<T>& companion, Plane<T>& value, Plane<T>& scratch) {
    // An empty block returns before any step, leaving all four planes as the previous candidate
    // left them.
    if (emptyBlock(b)) return;
    absDiff(lineS, XS, out(cost), b);                                   // 1. cost = |lineS - XS|
    absDiff(curS, YS, out(companion), b);                               // 2. companion = |curS - YS|
    satAddInto<T>(out(cost), out(companion), b);                        //    (+) cost
    boxInset2<T>(out(companion), out(cost), boxExtent(cost, companion), 55);  // 3.
    factorIfNot64(out(cost), b, factor);                                // 4.
    // Recomputed because the steps above used the companion plane as working space.
    absDiff(curS, YS, out(companion), b);                               // 5. companion = |curS - YS|
    // The value plane serves as scratch here; that is fine only because step 8 overwrites it last,
    // so step 8 must stay at the end.
    copyRegion<T>(out(companion), out(value), b);                       //    its copy in the value
    rowPairMean<T>(out(companion), out(value), b);
    // The scratch plane is used only for this difference between the first and third references,
    // which is then combined into the companion.
    absDiff(XS, ZS, out(scratch), b);                                   // 6.
    meanInto<T>(out(scratch), out(companion), b);
    // Cost and companion take the same factor. With scale 64 a zero deviation gets round(sqrt(2) *
    // 64) = 91, so no temporal candidate passes 64.
    factorIfNot64(out(companion), b, factor);                           // 7.
    copyRegion(X, out(value), b);                                       // 8. value = X
}

// ---- spatial ---------------------------------------------------------------------------------

template <typename T>
void spatialOne(Src<T> curA, Src<T> curB, Src<T> curSA, Src<T> curSB, Src<T> lineS, ImSize b, T factor, T bias,
                Plane<T>& cost, Plane<T>& companion, Plane<T>& value) {
    if (emptyBlock(b)) return;
    // Both ends are compared against the smoothed base estimate, each on its own smoothed sample,
    // before the two differences are combined.
    absDiff(lineS, curSA, out(companion), b);                           // 1.
    absDiff(lineS, curSB, out(cost), b);                                // 2.
    meanInto<T>(out(cost), out(companion), b);
    boxInset2<T>(out(companion), out(cost), boxExtent(cost, companion), 33);  // 3.
    // The raw (unsmoothed) difference between the two ends is added to the boxed cost.
    absDiff(curA, curB, out(companion), b);                             // 4.
    satAddInto<T>(out(companion), out(cost), b);
    // At scale 64 the three middle slopes pass 64, and slopes of ±2 pass round(1.1 * 64) = 70.
    factorIfNot64(out(companion), b, factor);                           // 5.
    factorIfNot64(out(cost), b, factor);
    // The bias is added after the factor, so it is not scaled.
    biasStep(out(companion), b, bias);                                  // 6.
    biasStep(out(cost), b, bias);
    // The value depends only on the two raw ends, never on the cost planes computed above.
    mean(curA, curB, out(value), b);                                    // 7.
}

}  // namespace

// The raw current field and the raw second and third reference fields are not read; only X is read
// unsmoothed, as the value source.
void temporalCandidate_8u(const Plane<unsigned char>&, const Plane<unsigned char>& curS,
                          const Plane<unsigned char>& lineS, int x, int y, const ImSize* size, unsigned char factor,
                          const Plane<unsigned char>& X, const Plane<unsigned char>& XS, int xX, int yX,
                          const Plane<unsigned char>&, const Plane<unsigned char>& YS, int xY, int yY,
                          const Plane<unsigned char>&, const Plane<unsigned char>& ZS, int xZ, int yZ,
                          Plane<unsigned char>& cost, Plane<unsigned char>& companion, Plane<unsigned char>& value,
                          Plane<unsigned char>& scratch) {
    // curS and lineS share position (x, y), while each reference is read from its own position;
    // all steps use the one block size.
    temporalOne(at(curS, x, y), at(lineS, x, y), *size, factor, at(X, xX, yX), at(XS, xX, yX), at(YS, xY, yY),
                at(ZS, xZ, yZ), cost, companion, value, scratch);
}

// Same sequence for 16-bit samples, with the same unread parameters.
void temporalCandidate_16s(const Plane<short>&, const Plane<short>& curS, const Plane<short>& lineS, int x, int y,
                           const ImSize* size, short factor, const Plane<short>& X, const Plane<short>& XS, int xX,
                           int yX, const Plane<short>&, const Plane<short>& YS, int xY, int yY, const Plane<short>&,
                           const Plane<short>& ZS, int xZ, int yZ, Plane<short>& cost, Plane<short>& companion,
                           Plane<short>& value, Plane<short>& scratch) {
    temporalOne(at(curS, x, y), at(lineS, x, y), *size, factor, at(X, xX, yX), at(XS, xX, yX), at(YS, xY, yY),
                at(ZS, xZ, yZ), cost, companion, value, scratch);
}

// The trailing plane is not used; the spatial sequence writes only cost, companion and value.
void spatialCandidate_8u(const Plane<unsigned char>& cur, const Plane<unsigned char>& curS,
                         const Plane<unsigned char>& lineS, const ImSize* size, unsigned char factor,
                         unsigned char bias, int x, int y, int xA, int yA, int xB, int yB, Plane<unsigned char>& cost,
                         Plane<unsigned char>& companion, Plane<unsigned char>& value, Plane<unsigned char>&) {
    // End A is read at (xA, yA) and end B at (xB, yB), in both the raw and the smoothed field;
    // lineS is read at (x, y).
    spatialOne(at(cur, xA, yA), at(cur, xB, yB), at(curS, xA, yA), at(curS, xB, yB), at(lineS, x, y), *size, factor,
               bias, cost, companion, value);
}

// 16-bit counterpart; its trailing plane is likewise unused.
void spatialCandidate_16s(const Plane<short>& cur, const Plane<short>& curS, const Plane<short>& lineS,
                          const ImSize* size, short factor, short bias, int x, int y, int xA, int yA, int xB, int yB,
                          Plane<short>& cost, Plane<short>& companion, Plane<short>& value, Plane<short>&) {
    spatialOne(at(cur, xA, yA), at(cur, xB, yB), at(curS, xA, yA), at(curS, xB, yB), at(lineS, x, y), *size, factor,
               bias, cost, companion, value);
}
