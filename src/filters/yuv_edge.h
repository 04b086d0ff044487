// Luma/chroma edge processing on three float planes Y, U, V.
//
// CYuvEdge sharpens the luma with an edge enhancer and cleans up the chroma: a
// 7-tap Gaussian blur, a whole-pixel shift, and a luma-guided refinement
// (LumaGuidedChroma) that takes each chroma sample near a luma edge from the
// neighbour whose blurred luma best matches the pixel's own luma, so that the
// chroma edges line up with the luma edges.
//
// Settings are floats; the thresholds they are tested against (0.45 for the
// luma sigmas, 0.4 for the chroma sigmas and guide radii) are doubles and every
// test is strict: a setting given as 0.4 is stored as the float just above 0.4
// and passes, one given as 0.45 is stored just below and does not.
//
// The front-ends that bring host or tile pixels into these planes are in
// yuv_edge_frontends.h. Failures: MemoryException when a plane cannot be
// allocated; everything made so far is released on the way out. An object is
// used by one thread at a time.
#pragma once

#include "filters/edge_enhancer.h"
#include "image/plane.h"

// Luma-guided chroma refinement.
struct LumaGuidedChroma {
    float radiusX = 2.0f;
    float radiusY = 2.0f;
    float threshold = 0.01f;

    // outU, outV (resized to Y's size) = U, V, except at the pixels of the inner
    // region (rx <= x < W - rx, ry <= y < H - ry) whose luma differs from its blur
    // G (gaussBlur7_32f_C1I with the radii as sigmas) by at least `threshold`:
    // there they take U, V at the offset (|dx| <= rx, |dy| <= ry; dy outer, dx
    // inner, ascending) with the smallest |G(x+dx, y+dy) - Y(x, y)| x (1 + 0.3
    // (|dx| + |dy|) / (rx + ry)), the first such offset on ties. rx =
    // trunc(radiusX + 0.4) lowered to 6; ry likewise; a radius whose range would
    // be negative (or NaN) gives 0. U and V must have Y's size. Returns 1.
    int refineChroma(const Plane<float>& Y, const Plane<float>& U, const Plane<float>& V, Plane<float>& outU,
                     Plane<float>& outV) const;
};

// Offset range of a guide radius: trunc(radius + 0.4) in 0..6.
int guideRange(float radius);

class CYuvEdge {
public:
    // Luma enhancer: sigmas 1.5, softness 0.01, no scaling, edgeGain 0,
    // edgeClip 1000, detailGain 1.
    CYuvEdge();

    // In place on three planes of one size:
    //  1. luma: Y enhanced when detailGain > 1, edgeGain > 1 or a sigma > 0.45;
    //  2. chroma blur: U then V with gaussBlur7_32f_C1I when a chroma sigma > 0.4;
    //  3. chroma shift: when a shift is not 0, both clamped to -7..7 (and kept
    //     so), U'(x, y) = U(x - dx, y - dy) with edge pixels repeated, then V;
    //  4. refinement: when a guide radius > 0.4, refineChroma into two work
    //     planes, copied into U and V.
    // Returns 1; 0 with nothing done when U or V differs in size from Y.
    int processYUV(Plane<float>& Y, Plane<float>& U, Plane<float>& V);

    EnhEdge luma;
    LumaGuidedChroma guide;
    float chromaSigmaX = 1.0f;
    float chromaSigmaY = 1.0f;
    int chromaShiftX = 0;
    int chromaShiftY = 0;
};

// Largest chroma shift, in pixels each way.
inline constexpr int kYuvEdgeMaxShift = 7;
