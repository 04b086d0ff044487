// Tune parameters of the enhancement exports and how they fill one enhancement
// object.
//
// The host passes seventeen tune values (detailMode ... hueShift) that set the
// fields of a CEnhHls and of its two tone members. With inv = 1/scale in single
// precision and size(v) = max(6, trunc(trunc(v) x inv)):
//
//   detailMode             -> detailMode
//   localContrast a        -> lightness localContrastAmount = clamp(1 - expf(-a^2 / 0.05), 0, 1),
//                             lightness localContrastClip = clamp(0.2 (a + 4 a^4), 0, 1)
//   localContrastSize      -> lightness localContrastSampling = size(v)
//   localContrastMidBoost, toneAmount, localContrastHeadroom, localContrastFloor,
//   detailRangeSampling    -> the lightness fields of those names
//   detailSize             -> lightness detailSpatialSampling = size(v)
//   detailExponent, detailGain -> lightness fields
//   sharpen g              -> sharpenGain = g; sharpenRadius = g inv / 2 + 0.2 for g > 1,
//                             else (2 - g)^2 inv / 2 + 0.2
//   saturationContrast     -> saturation localContrastAmount
//   saturationContrastSize -> saturation localContrastSampling = size(v)
//   saturationGain         -> saturation saturationGain
//   saturationExponent     -> saturation curveExponent
//   hueShift               -> hueShift
//
// and every object gets the fixed saturation settings curveMode 0,
// saturationOffset 0, highKnee 0.1, lowKnee 0.1, detailRangeSampling 0,
// detailSpatialSampling 10, detailGain 0. The exponential is the single-precision
// one; the clamped values and the radius are computed in double precision and
// stored as floats; the clamps let a NaN through. Truncations of values outside
// the int range give INT_MIN (so a size of 6), as does a NaN.
#pragma once

#include "enhance/enh_hls.h"
#include "image/img.h"

// Defaults are the neutral settings: a block comes back as it went in, up to the
// rounding of the colour-space round trip.
struct TuneParams {
    int detailMode = 0;
    float localContrast = 0.0f;
    float localContrastSize = 50.0f;
    float localContrastMidBoost = 0.0f;
    float toneAmount = 0.0f;
    float localContrastHeadroom = 0.0f;
    float localContrastFloor = 0.0f;
    float detailRangeSampling = 0.0f;
    float detailSize = 16.0f;
    float detailExponent = 1.0f;
    float detailGain = 1.0f;
    float sharpen = 1.0f;
    float saturationContrast = 0.0f;
    float saturationContrastSize = 50.0f;
    float saturationGain = 1.0f;
    float saturationExponent = 1.0f;
    float hueShift = 0.0f;
};

// Cell size of a spatial tune value at a scale: max(6, trunc(trunc(v) x inv)).
int tuneCellSize(float value, float inv);

// 1/scale in single precision (scale > 0).
float tuneInverseScale(int scale);

// Writes the tune parameters and the fixed settings into a freshly made object.
void applyTuneParams(CEnhHls& enhancer, const TuneParams& tune, int scale);

// Builds an enhancement object, fills it from the tune parameters, processes the
// block in place, deletes the object; returns 1.
int tuneBlock(IMG3<float>* block, int scale, const TuneParams& tune);

// Before tuneBlock on blocks imported from a host format: a full-scale 16-bit
// sample (32768) imports a little above 1.0 (the import adds 0.49 of a level), and
// the enhancement's saturation clamp would then pull the pixel's other channels up
// by about half a level, so that even neutral settings moved pixels next to a
// white channel. 16-bit blocks are therefore clamped to 1.0 (the export clamps
// anything above full scale anyway); 8-bit samples import below 1.0 and are left
// as they are.
void clampFullScale(IMG3<float>* block, int format);
int tuneBlock(IMG3<float>* block, int scale, int detailMode, float localContrast, float localContrastSize,
              float localContrastMidBoost, float toneAmount, float localContrastHeadroom, float localContrastFloor,
              float detailRangeSampling, float detailSize, float detailExponent, float detailGain, float sharpen,
              float saturationContrast, float saturationContrastSize, float saturationGain, float saturationExponent,
              float hueShift);
