// Block candidate generators: each turns one motion or direction
// hypothesis into three planes over a whole block, built from the steps of
// candidate_steps.h:
//  - cost: how badly the hypothesis matches (lower is better), smoothed;
//  - value (or a three-plane value): the samples the hypothesis proposes;
//  - companion: a less smoothed cost kept beside the candidate.
// The block (w, h) is the cost plane's width and height (the size record where a
// member takes one). Output pixel (i, j) uses source sample (x + i, y + j) of a
// source given at (x, y); the caller keeps every source block inside its plane.
// Output, companion, value and scratch planes belong to the caller and have the
// block's size; the median and box steps copy into the scratch / companion with
// copyImage, which reallocates a plane of another size (MemoryException when that
// fails). Factors are in 1/64 units (64 = 1.0). Nothing is returned; nothing is
// kept between calls. A block of zero width or height writes nothing.
#pragma once

#include "image/plane.h"

// ---- pair generators of the 2x cores, one plane -----------------------------------------
//
// mcCandidate2: C = cur at (x, y), A = refA at (xA, yA), B = refB at (xB, yB):
//   cost = box5(median5(M(M(|C - A|, |C - B|), |A - B|) x factor / 64)), the factor
//   applied only when factor > 64 (signed compare in the 16-bit member); the two
//   outer rings keep the median's value, its outer ring the unsmoothed one;
//   companion = the cost after the median (before the box); value = M(A, B);
//   scratch = the cost before the median.
// mcCandidate1: the same with A and B both read from ref.
void mcCandidate2_8u(const Plane<unsigned char>& cur, const Plane<unsigned char>& refA,
                     const Plane<unsigned char>& refB, unsigned char factor, int x, int y, int xA, int yA, int xB,
                     int yB, Plane<unsigned char>& cost, Plane<unsigned char>& value, Plane<unsigned char>& companion,
                     Plane<unsigned char>& scratch);
void mcCandidate2_16s(const Plane<short>& cur, const Plane<short>& refA, const Plane<short>& refB, short factor, int x,
                      int y, int xA, int yA, int xB, int yB, Plane<short>& cost, Plane<short>& value,
                      Plane<short>& companion, Plane<short>& scratch);
void mcCandidate1_8u(const Plane<unsigned char>& cur, const Plane<unsigned char>& ref, unsigned char factor, int x,
                     int y, int xA, int yA, int xB, int yB, Plane<unsigned char>& cost, Plane<unsigned char>& value,
                     Plane<unsigned char>& companion, Plane<unsigned char>& scratch);
void mcCandidate1_16s(const Plane<short>& cur, const Plane<short>& ref, short factor, int x, int y, int xA, int yA,
                      int xB, int yB, Plane<short>& cost, Plane<short>& value, Plane<short>& companion,
                      Plane<short>& scratch);
