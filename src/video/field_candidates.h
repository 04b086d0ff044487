// Field candidate generators of the deinterlace cores, on the steps
// of candidate_steps.h and under the contract of block_candidates.h: each turns
// one hypothesis into a cost plane (lower is better), a value plane and a
// companion plane over a block whose size the size record gives; output pixel
// (i, j) uses sample (x + i, y + j) of a source given at (x, y).
//
// Names: cur is the current field, curS its 3 x 3-smoothed copy, lineS the
// smoothed estimate of the missing lines (at (x, y)); X, Y, Z are reference fields
// and XS, YS, ZS their smoothed copies. Only ZS of Z is read (Z is passed for the
// callers' symmetry), and temporal members read curS, not cur, and YS, not Y.
// Factors are in 1/64 units and applied when factor != 64 (signed compare in the
// 16-bit members): a factor below 64 lowers costs, 0 clears them. The box steps
// take their extent from the cost plane (limited to the companion's size);
// their two outer rings keep the unsmoothed value named below. Nothing is
// returned and nothing fails; a block of zero width or height writes nothing.
#pragma once

#include "image/plane.h"

// ---- temporal generators: the missing line taken from another field --------------------
//
//   cost      = box5(|lineS - XS| (+) |curS - YS|) inside, |lineS - XS| on the two outer
//               rings; then x factor / 64 when factor != 64;
//   companion = M(rowPairMean(|curS - YS|), |XS - ZS|), then x factor / 64;
//   value     = X at (xX, yX) (unsmoothed);
//   scratch   = |XS - ZS|.
void temporalCandidate_8u(const Plane<unsigned char>& cur, const Plane<unsigned char>& curS,
                          const Plane<unsigned char>& lineS, int x, int y, const ImSize* size, unsigned char factor,
                          const Plane<unsigned char>& X, const Plane<unsigned char>& XS, int xX, int yX,
                          const Plane<unsigned char>& Y, const Plane<unsigned char>& YS, int xY, int yY,
                          const Plane<unsigned char>& Z, const Plane<unsigned char>& ZS, int xZ, int yZ,
                          Plane<unsigned char>& cost, Plane<unsigned char>& companion, Plane<unsigned char>& value,
                          Plane<unsigned char>& scratch);
void temporalCandidate_16s(const Plane<short>& cur, const Plane<short>& curS, const Plane<short>& lineS, int x, int y,
                           const ImSize* size, short factor, const Plane<short>& X, const Plane<short>& XS, int xX,
                           int yX, const Plane<short>& Y, const Plane<short>& YS, int xY, int yY,
                           const Plane<short>& Z, const Plane<short>& ZS, int xZ, int yZ, Plane<short>& cost,
                           Plane<short>& companion, Plane<short>& value, Plane<short>& scratch);

// ---- spatial generators: the missing line interpolated along a direction -------------------
//
// A = (xA, yA), B = (xB, yB) in the current field; lineS at (x, y):
//   cost      = box3(M(|lineS - curS(A)|, |lineS - curS(B)|)) inside, |lineS - curS(B)| on
//               the two outer rings; then (+) |cur(A) - cur(B)|, x factor / 64 when
//               factor != 64, (+) bias;
//   companion = |cur(A) - cur(B)| x factor / 64 (+) bias;
//   value     = M(cur(A), cur(B)).
// The last plane (spare) is not touched.
void spatialCandidate_8u(const Plane<unsigned char>& cur, const Plane<unsigned char>& curS,
                         const Plane<unsigned char>& lineS, const ImSize* size, unsigned char factor,
                         unsigned char bias, int x, int y, int xA, int yA, int xB, int yB, Plane<unsigned char>& cost,
                         Plane<unsigned char>& companion, Plane<unsigned char>& value, Plane<unsigned char>& spare);
void spatialCandidate_16s(const Plane<short>& cur, const Plane<short>& curS, const Plane<short>& lineS,
                          const ImSize* size, short factor, short bias, int x, int y, int xA, int yA, int xB, int yB,
                          Plane<short>& cost, Plane<short>& companion, Plane<short>& value, Plane<short>& spare);
