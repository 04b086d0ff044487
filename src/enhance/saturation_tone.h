// Tone processing of the saturation plane of the enhancement object.
//
// Local contrast (bilateral local histogram equalisation) followed by one of
// three treatments chosen by curveMode:
//  - mode 0: a gain on the saturation and a nine-point power curve;
//  - mode 1 (and any value other than 0 and 2): a five-point piecewise-linear
//    contrast curve about the middle value 0.5, with an optional edge-preserving
//    base/detail split in which the curve acts on the base and a reshaped detail
//    is added back;
//  - mode 2: mode 1 carried out on log2(1 + saturation) and mapped back.
//
// Settings are public fields set between construction and process(). The curve
// tables are held by value, so the object copies and moves safely; every work
// plane and grid lives within one call.
//
// Curve exponents at or below 0 would give infinite curve values; they are
// raised to 0.01 so that every curve value stays finite.
#pragma once

#include <array>

#include "image/img.h"

class CSaturationTone {
public:
    static constexpr int kCurveCapacity = 256;

    std::array<float, kCurveCapacity> curveValues{};  // output values of the five-point curve
    std::array<float, kCurveCapacity> curveLevels{};  // input levels of the five-point curve
    int curveCount = 4;                        // points in use; process sets 5 in modes 1 and 2
    float localContrastAmount = 0.0f;          // equalisation amount; the step runs above 0.01
    float localContrastTemporalWeight = 0.05f;  // passed to the equalisation (without effect: no temporal set-up)
    int localContrastSampling = 50;            // equalisation cell size; the step needs more than 3
    float detailRangeSampling = 0.0f;          // base filter range cell (modes 1, 2); detail step above 0.0001
    int detailSpatialSampling = 16;            // base filter cell size in pixels
    int curveMode = 1;                         // 0, 1 or 2 (see above)
    float saturationGain = 1.0f;    // mode 0: factor on the plane; modes 1, 2: slope of the curve at 0.5
    float saturationOffset = 0.0f;  // modes 1, 2: the curve passes through (0.5, 0.5 + offset)
    float highKnee = 0.0f;          // modes 1, 2: distance of the upper knee from 1
    float lowKnee = 0.0f;           // modes 1, 2: position of the lower knee
    float detailGain = 1.0f;        // modes 1, 2: factor on the shaped detail
    float curveExponent = 1.0f;     // mode 0: power curve exponent; modes 1, 2: detail magnitude exponent

    // Processes the plane's region in place; returns 0. The region must be the
    // whole plane (the bilateral grids work on whole images).
    int process(GIMG<float>* plane);

    // As CLightnessTone::splitBaseDetail without the median step, with this
    // object's detailSpatialSampling and detailRangeSampling.
    void splitBaseDetail(GIMG<float>* plane, GIMG<float>* detail);

    // Fills curveLevels, curveValues and curveCount with the five-point contrast
    // curve; with saturationGain >= 1 its end values are lowKnee x lowFactor at 0
    // and 1 - highKnee x highFactor at 1 (process uses 0.25 for both). Returns 0.
    int buildCurve(float highFactor, float lowFactor);
};
