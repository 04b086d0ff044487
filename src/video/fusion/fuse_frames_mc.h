// Motion-compensated multi-frame fusion: the centre frame of a window of 2a + 1
// three-plane 8-bit frames (Y, Cb, Cr) denoised at its own size.
//
// Every pixel of the inner region (margins mX = searchMargin(a, rangeX) and
// mY = searchMargin(a, rangeY)) gathers two kinds of candidates into one candidate
// buffer (candidate_buffers.h) with slotsSpatial + slotsTemporal slots:
//  - spatial (slots 0 .. S-1): the mean of the centre's pixels at p + d and p - d
//    for the 16 directions d of directionPairs[0] (direction_pairs.h);
//  - temporal (slots S .. S+T-1): the mean of frame a - k at p - k v + t and frame
//    a + k at p + k v - t, v the window's constant velocity (searched on the
//    unsharpened frames) and t a deviation from the lists of fusion_plan.h.
// Then the blend (candidate_blend.h) merges them with the sharpened centre
// (weight baseWeight x 255) by w = exp(-(cost / noiseLevel)^2) of their companion
// costs. Outside the inner region the output holds the sharpened centre frame.
//
// Sequence: velocity search (when the temporal pass runs), every frame sharpened
// in place (plane 0 by preSharpen, planes 1 and 2 left as they are), copy of the
// sharpened centre into out, spatial pass (temporalBias < 0.95), temporal pass
// (temporalBias > 0.05), blend. The cost factors of fusion_plan.h raise the costs
// of the kind the bias disfavours; chromaWeight sets how much the chroma planes'
// differences add to the costs. With showConfidence, plane 2 of out's inner region
// holds the blend's confidence (mean candidate weight, 0..255).
//
// fuseFramesMCW_8u_P3 smooths the costs with Gaussians of costSigmas =
// {spatialSigma, temporalSigma} instead of the 5 x 5 box (no smoothing at 0.8 or
// less).
//
// Results:
//  - a < 0: 0, nothing read or written;
//  - a above 4, a negative search range, an inner region narrower or lower than 2,
//    a slot count below 1 or a total above 12, or a frame holding fewer samples
//    than the centre: 0, out = a copy of the unsharpened centre, frames unchanged;
//  - noiseLevel below 0.50001: 1, out = a copy of the centre, frames unchanged;
//  - otherwise 1.
// MemoryException when a work plane cannot be allocated; what the call made is
// released, the frames may already be sharpened. One call on one thread; the
// call writes only out and the frames.
#pragma once

#include "image/plane.h"

// Border kept free for a half window a and a velocity search range: a x range + 8.
int searchMargin(int a, int range);

int fuseFramesMC_8u_P3(Planes3<unsigned char>* frames, int a, Planes3<unsigned char>& out, float noiseLevel,
                       float preSharpen, float baseWeight, float chromaWeight, const int candidateSlots[2],
                       float temporalBias, const int searchRange[2], int showConfidence);
int fuseFramesMCW_8u_P3(Planes3<unsigned char>* frames, int a, Planes3<unsigned char>& out, float noiseLevel,
                        float preSharpen, float baseWeight, float chromaWeight, const int candidateSlots[2],
                        float temporalBias, const float costSigmas[2], const int searchRange[2],
                        int showConfidence);
