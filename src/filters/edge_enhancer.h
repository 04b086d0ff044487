// EnhEdge: edge enhancer of one float plane.
//
// The plane W (the source, or the source resized by scaleX, scaleY with the
// kit's cubic resize) is split into a Gaussian base (7-tap table kernels of
// sigmaX, sigmaY; an axis only when its sigma exceeds 0.4) and the detail
// W - base. An edge map measures how far inside its local 3 x 3 range each pixel
// lies: min(MAX - W, W - MIN) / (S + softness), where S is the local range
// MAX - MIN smoothed with the 7-tap kernels of twice the sigmas. The result is
//
//     base + detail x (detailGain + min(edgeGain x edge, edgeClip))
//
// with the clip only when edgeClip < 99. On the 3-pixel frame the base is W (so
// the detail is 0 and the result W); on the outermost row and column MAX = MIN
// = W and the edge map is 0. A plane narrower or shorter than 7 pixels comes
// back as W.
//
// The object keeps its base, detail and edge planes between calls, so one
// enhancer processes a sequence of planes of one size without reallocating. It
// is used by one thread at a time; its kit passes split large planes across the
// thread team when called outside a parallel region.
//
// Failures: MemoryException when a plane cannot be allocated (also for a scaled
// size that is negative or does not fit an int); local work planes are released
// on the way out, the member planes keep whatever size they reached.
#pragma once

#include "image/plane.h"

class EnhEdge {
public:
    // softness is raised to 0.00001 when smaller (or NaN).
    EnhEdge(float sigmaX, float sigmaY, float softness, double scaleX, double scaleY);
    virtual ~EnhEdge();

    EnhEdge(const EnhEdge&) = delete;
    EnhEdge& operator=(const EnhEdge&) = delete;

    // Base, detail and edge map of src (scaled when a scale differs from 1 by more
    // than 0.0001), then combine into dst. dst is resized to width x height and
    // serves as scratch; src is not changed and may be the same record as dst.
    // Returns 1.
    int process(const Plane<float>& src, Plane<float>& dst);

    // dst (resized to width x height) = base + detail x (detailGain +
    // min(edgeGain x edge, edgeClip)) from the planes of the last process; the
    // clip only when edgeClip < 99. Returns 1.
    int combine(Plane<float>& dst);

    float sigmaX;
    float sigmaY;
    // Added to the smoothed local range before the division of the edge map. A
    // value that is not positive (callers may store one directly) is taken as
    // 0.00001 in the division, so the divisor stays positive.
    float softness;
    float edgeGain = 0.0f;
    float edgeClip = 1000.0f;
    float detailGain = 1.0f;
    double scaleX;
    double scaleY;
    int width = 0;   // size of the processed (scaled) plane
    int height = 0;
    Plane<float> base;
    Plane<float> detail;
    Plane<float> edge;
};

// Lower bound of the softness.
inline constexpr float kEnhEdgeMinSoftness = 0.00001f;
