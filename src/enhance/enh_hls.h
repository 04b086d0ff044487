// The enhancement object: tunes one RGB block in hue/lightness/saturation space.
//
// process() converts the block to HLS in place, sharpens the lightness with an
// unsharp mask, runs the lightness tone object on it, runs the saturation tone
// object on the saturation, shifts the hue cyclically, clamps all three channels
// to [0, 1] and converts back to RGB in place.
//
// Callers construct one per block, set the public fields (and those of the two
// tone members), call process() once and destroy it. The object holds settings
// only; every work plane lives within one call.
#pragma once

#include "enhance/lightness_tone.h"
#include "enhance/saturation_tone.h"
#include "image/img.h"

class CEnhHls {
public:
    int detailMode = 0;          // non-zero: the lightness tone splits base and detail first and always
    float sharpenGain = 1.0f;    // unsharp mask gain on the lightness
    float sharpenRadius = 0.85f; // unsharp mask radius (Gaussian sigma, pixels)
    float hueShift = 0.0f;       // added to the hue, in full turns (wrapped cyclically)
    CLightnessTone lightnessTone;
    CSaturationTone saturationTone;

    // saturationTone starts in curve mode 0 (gain and power curve).
    CEnhHls() { saturationTone.curveMode = 0; }

    // Tunes the block in place; returns 0. Works on the image's region (origin,
    // row step, region width and height); callers pass whole images. Every
    // sample of the region ends in [0, 1] (a NaN, which only samples that were
    // not finite on entry can produce, becomes 0). A null image or an empty
    // region is left alone.
    int process(IMG3<float>* image);
};
