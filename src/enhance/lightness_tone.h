// Tone processing of the lightness plane of the enhancement object.
//
// Three steps, each switched on by its settings:
//  - local contrast: bilateral local histogram equalisation of the plane;
//  - a global tone curve: a power curve through nine points, applied with the
//    kit's cubic look-up;
//  - detail shaping: the plane is split into an edge-preserving base (5 x 5 cross
//    median, then the bilateral grid filter) and a detail layer; the tone curve
//    then acts on the base only, and the detail's magnitude is reshaped by a
//    second power curve, scaled and added back.
//
// Settings are public fields; callers set them between construction and
// process(). The object owns nothing between calls: every work plane and grid
// lives within one call.
//
// Curve exponents at or below 0 (toneAmount >= 4.5, detailExponent <= 0) would
// give infinite curve values; they are raised to 0.01 so that every curve value
// stays finite.
#pragma once

#include "image/img.h"

class CLightnessTone {
public:
    bool useMedian = true;              // splitBaseDetail starts with a 5 x 5 cross median
    bool forceDetail = false;           // detail path on regardless of the detail settings, split made first
    float localContrastAmount = 0.0f;   // equalisation amount; the step runs above 0.01
    float localContrastClip = 0.05f;    // equalisation clip limit
    int localContrastSampling = 50;     // equalisation cell size in pixels; the step needs more than 3
    float localContrastMidBoost = 1.0f; // equalisation mid boost
    float toneAmount = 1.0f;            // tone curve parameter b; the curve acts when |b| > 0.0001
    float localContrastHeadroom = 0.95f;  // the equalisation's output gain is 1 - headroom
    float localContrastFloor = 0.05f;     // equalisation output floor
    float detailRangeSampling = 0.0f;     // base filter range cell; below 0.05 one pass, otherwise two
    int detailSpatialSampling = 16;       // base filter cell size in pixels
    float detailGain = 1.0f;              // factor on the shaped detail
    float detailExponent = 1.0f;          // exponent of the detail magnitude curve

    // Processes the plane's region in place; returns 0. The region must be the
    // whole plane (the bilateral grids work on whole images).
    int process(GIMG<float>* plane);

    // Leaves the base in plane and the plane's incoming samples minus the base in
    // detail (both whole planes of one size).
    void splitBaseDetail(GIMG<float>* plane, GIMG<float>* detail);

    // Applies the tone curve of toneAmount to the plane's region, also when
    // |toneAmount| <= 0.0001 (b = 0 is the identity).
    void buildToneCurve(GIMG<float>* plane);

    // Exponent of the tone curve for toneAmount b: (4.5 - b) / 4.5 for b > 0,
    // otherwise 1 - b; raised to 0.01 when it is not above 0.
    float toneExponent() const;
};
