// The plan of the motion-compensated fusion cores (fuse_frames_mc.h): the cost
// factors from the temporal bias and the chroma weight, and the temporal
// deviation lists chosen by the window's velocity.
//
// Temporal candidates pair frame a - k with frame a + k, read at p - k v + t and
// p + k v - t for a deviation t = (tx, ty) taken from one list per level k (the
// same list for both axes). Three sets of lists exist; they shrink with distance,
// the more so the faster the window moves.
#pragma once

#include <span>

namespace fusion_plan {

// Cost factors in 1/64 units (64 = 1.0), each the low 8 bits of a truncated
// product (a product beyond the int range, or NaN, gives 0).
struct Factors {
    int chroma;    // low8(trunc(64 chromaWeight)); 4.0 wraps to 0
    int spatial;   // bias > 0.5 ? low8(trunc(2 bias 64)) : 64
    int temporal;  // bias > 0.5 ? 64 : low8(trunc((1 - bias) 2 64))
};
Factors factors(float temporalBias, float chromaWeight);

// Which passes run: temporal candidates when the bias exceeds 0.05, spatial ones
// when it is below 0.95 (the float compared with the double constants).
bool temporalOn(float temporalBias);
bool spatialOn(float temporalBias);

enum class DeviationSet { still, slow, fast };

// still for (0, 0); slow when vx <= 1 and vy <= 1 (signed: a negative component
// of any size passes); fast otherwise.
DeviationSet deviationSet(int vx, int vy);

// The ascending deviation list of level k (1..4); empty outside.
std::span<const int> deviations(DeviationSet set, int k);

// Temporal candidates over levels 1..a: the sum of the squared list lengths.
int temporalCandidateCount(DeviationSet set, int a);

}  // namespace fusion_plan
