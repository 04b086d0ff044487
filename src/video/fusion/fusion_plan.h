// The plan of the motion-compensated fusion cores (fuse_frames_mc.h): the cost
// factors from the temporal bias and the chroma weight, and the temporal
// deviation lists chosen by the window's velocity.
//
// Temporal candidates pair frame a - k with frame a + k, read at p - k v + t and
// p + k v - t for a deviation t = (tx, ty) taken from one list per level k (the
// same list for both axes). Three sets of lists exist; they shrink with distance,
// the more so the faster the window moves.
// Both fusion cores (fuse_frames.h too) accept a window only when every frame
// holds at least the centre's samples (framesHoldCentre).
#pragma once

#include <span>

#include "image/plane.h"

namespace fusion_plan {

// Every frame of the window of 2a + 1 frames has storage and at least the centre
// frame's width and height.
template <typename T>
bool framesHoldCentre(const Planes3<T>* frames, int a) {
    const Planes3<T>& c = frames[a];
    for (int i = 0; i <= 2 * a; ++i) {
        const Planes3<T>& f = frames[i];
        if (f.plane0 == nullptr || !f.holds() || f.width < c.width || f.height < c.height) return false;
    }
    return true;
}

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
