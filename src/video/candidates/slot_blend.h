// Gaussian weighting of ranked candidate slots (candidate_slots.h) into a base
// estimate, for the cores that rank their candidates in plain slot arrays.
//
// Weight table for a level L (8-bit sample units): table[i] =
// trunc(255 x exp(-(i / L)^2)), i = 0..255, with the quotient and its square in
// single precision and the exponential and the product with 255 in double
// precision. A level that is not above 0 (0, negative or NaN) gives the limit of
// the curve, {255, 0, 0, ...}: only a cost of 0 weighs anything. The table has no
// forced zero: an empty slot (cost 255) weighs table[255], which is 0 for levels
// below about 108.
//
// Blend of the base's region at (x, y) (the work planes' size) with the first n
// slots, per sample and per plane k, in single precision:
//     bw   = max(255 x baseWeight, weightFloor)
//     S    = bw + sum over slots of table[cost_i]
//     acc  = float(base_k) x bw + sum over slots of table[cost_i] x value_i,k
//     base_k = round(acc x (1 / S))
// the slots accumulated in order, the product of two bytes exact and every sum
// rounded once; rounding to nearest with ties to even, saturated to 0..255. With a
// confidence plane the blend also writes round(S x 0.5) (same rounding) into it at
// its origin. weightFloor keeps S positive for a base weight of 0.
#pragma once

#include "image/plane.h"
#include "video/candidates/candidate_slots.h"

void slotWeightTable_8u(float level, unsigned char table[256]);

// The float and 8-bit work planes of one blend, allocated once per core call at
// the work region's size (MemoryException when they cannot be had).
struct SlotBlendPlanes {
    Planes3<float> accum;
    Plane<float> weightSum;
    Plane<float> scratch;
    Plane<unsigned char> weight;

    SlotBlendPlanes(int width, int height)
        : accum(width, height), weightSum(width, height), scratch(width, height), weight(width, height) {}
};

// The work planes of one call of a slot-ranking core with a floored pair cost
// (the second deinterlace scheme, the Gaussian 2x core), all of the window's
// size: D the candidate's cost, T scratch, E the activity floor and Fl its blur,
// M the confidence (zero-filled), V the candidate's value, then `count` slots and
// the blend planes.
struct SlotCoreWork {
    Plane<unsigned char> D, T, E, Fl, M;
    Planes3<unsigned char> V;
    CandidateSlots<unsigned char> slots;
    SlotBlendPlanes blend;

    SlotCoreWork(int width, int height, int count);
};

void blendSlots_8u_P3(Planes3<unsigned char>& base, int x, int y, const CandidateSlots<unsigned char>& slots,
                      int n, const unsigned char table[256], float baseWeight, float weightFloor,
                      SlotBlendPlanes& work, Plane<unsigned char>* confidence);
