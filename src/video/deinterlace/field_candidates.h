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
// 16-bit members): a factor below 64 lowers costs, 0 clears them; the 16-bit
// members take a negative factor as 0 (costs are never below 0; the cores'
// factors are all positive). The box steps
// take their extent from the cost plane (limited to the companion's size);
// their two outer rings keep the unsmoothed value named below. Nothing is
// returned and nothing fails; a block of zero width or height writes nothing.
#pragma once

#include "image/plane.h"
#include "video/candidates/candidate_buffers.h"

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

// insertTemporalCandidate: the candidate temporalCandidate_* makes from the same
// sources, inserted into slots first..last of buffer as its insertCandidate would
// insert it, row by row as it is made: no cost, companion, value or scratch plane
// is written (the value rows are X's own). rows: work rows the caller keeps
// across calls (sized here; MemoryException when that fails). Nothing is
// inserted when the block does not cover the buffer's work region.
void insertTemporalCandidate(const Plane<unsigned char>& curS, const Plane<unsigned char>& lineS, int x, int y,
                             const ImSize* size, unsigned char factor, const Plane<unsigned char>& X,
                             const Plane<unsigned char>& XS, int xX, int yX, const Plane<unsigned char>& YS, int xY,
                             int yY, const Plane<unsigned char>& ZS, int xZ, int yZ, CCandidates8u& buffer, int first,
                             int last, Plane<unsigned char>& rows);
void insertTemporalCandidate(const Plane<short>& curS, const Plane<short>& lineS, int x, int y, const ImSize* size,
                             short factor, const Plane<short>& X, const Plane<short>& XS, int xX, int yX,
                             const Plane<short>& YS, int xY, int yY, const Plane<short>& ZS, int xZ, int yZ,
                             CCandidates16s& buffer, int first, int last, Plane<short>& rows);

// insertTemporalCandidates: two candidates of one factor, a then b, inserted as
// insertTemporalCandidate inserts a and then b, made and inserted row by row
// together (each row of the slots read and written once for both). A
// candidate's references: X (the value) and XS at (xX, yX), YS at (xY, yY), ZS
// at (xZ, yZ).
template <typename T>
struct TemporalRefs {
    const Plane<T>& X;
    const Plane<T>& XS;
    int xX, yX;
    const Plane<T>& YS;
    int xY, yY;
    const Plane<T>& ZS;
    int xZ, yZ;
};
void insertTemporalCandidates(const Plane<unsigned char>& curS, const Plane<unsigned char>& lineS, int x, int y,
                              const ImSize* size, unsigned char factor, const TemporalRefs<unsigned char>& a,
                              const TemporalRefs<unsigned char>& b, CCandidates8u& buffer, int first, int last,
                              Plane<unsigned char>& rows, bool within = false);
// within: the caller knows that every sample of curS, lineS and the smoothed
// references the candidates read lies within 32768 consecutive values (the
// 16-bit differences then never saturate, and are made in fewer steps; 8-bit
// ones never do, and take no other steps); the same slots either way where it
// holds.
void insertTemporalCandidates(const Plane<short>& curS, const Plane<short>& lineS, int x, int y, const ImSize* size,
                              short factor, const TemporalRefs<short>& a, const TemporalRefs<short>& b,
                              CCandidates16s& buffer, int first, int last, Plane<short>& rows, bool within = false);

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

// insertSpatialCandidate: the candidate spatialCandidate_* makes from the same
// sources, inserted row by row as insertTemporalCandidate inserts its own.
void insertSpatialCandidate(const Plane<unsigned char>& cur, const Plane<unsigned char>& curS,
                            const Plane<unsigned char>& lineS, const ImSize* size, unsigned char factor,
                            unsigned char bias, int x, int y, int xA, int yA, int xB, int yB, CCandidates8u& buffer,
                            int first, int last, Plane<unsigned char>& rows);
void insertSpatialCandidate(const Plane<short>& cur, const Plane<short>& curS, const Plane<short>& lineS,
                            const ImSize* size, short factor, short bias, int x, int y, int xA, int yA, int xB, int yB,
                            CCandidates16s& buffer, int first, int last, Plane<short>& rows);

// ---- three-plane field generators -------------------------------------------------------------
//
// cur, X, Y, Z are three-plane images; curS, lineS, XS, YS, ZS are smoothed luma
// planes. The chroma term (when chromaFactor > 8: M(d1, d2) scaled by
// chromaFactor / 64 unless 64, added saturated) goes into the companion; the
// value's chroma planes serve as its scratch before the values are written. The
// Gaussian step runs when sigma > 0.8 (float compared in double) over the whole
// cost plane.
//
// temporalCandidate_8u_P3: the factor test is factor > 64.
//   cost      = Gaussian(|lineS - XS| (+) |curS - YS|), then x factor / 64;
//   companion = M(rowPairMean(|curS - YS|), |XS - ZS|) (+) chroma term with
//               d_k = |cur_k - Y_k| (unsmoothed, at (x, y) and (xY, yY)), then
//               x factor / 64 (before the cost's factor step);
//   value     = X_k at (xX, yX), k = 0, 1, 2.
// temporalCandidateK_8u_P3: the same with fixed separable kernels in place of the
//   Gaussian step (sigma ignored): a vertical 5-tap filter of the cost rows 2..h-3
//   into the scratch, then a horizontal 9-tap filter of those scratch rows back into
//   the cost over columns 4..w-5 (8-bit results, rounded to nearest and saturated).
// Both take one parameter list:
using TemporalCandidateP3 = void(const Planes3<unsigned char>& cur, const Plane<unsigned char>& curS,
                                 const Plane<unsigned char>& lineS, int x, int y, const ImSize* size, float sigma,
                                 unsigned char chromaFactor, unsigned char factor, const Planes3<unsigned char>& X,
                                 const Plane<unsigned char>& XS, int xX, int yX, const Planes3<unsigned char>& Y,
                                 const Plane<unsigned char>& YS, int xY, int yY, const Planes3<unsigned char>& Z,
                                 const Plane<unsigned char>& ZS, int xZ, int yZ, Plane<unsigned char>& cost,
                                 Plane<unsigned char>& companion, Planes3<unsigned char>& value,
                                 Plane<unsigned char>& scratch);
TemporalCandidateP3 temporalCandidate_8u_P3;
TemporalCandidateP3 temporalCandidateK_8u_P3;

// spatialCandidate_8u_P3: the factor test is factor != 64.
//   cost      = Gaussian(M(|lineS - curS(A)|, |lineS - curS(B)|)) (+) |cur_0(A) - cur_0(B)|,
//               then x factor / 64, (+) bias;
//   companion = |cur_0(A) - cur_0(B)| (+) chroma term with d_k = |cur_k(A) - cur_k(B)|,
//               then x factor / 64, (+) bias (each before the cost's);
//   value     = M(cur_k(A), cur_k(B)).
// spatialCandidateK_8u_P3: fixed kernels in place of the Gaussian step (sigma
//   ignored): vertical 3-tap over the cost rows 1..h-2 into the scratch, then
//   horizontal 5-tap back into the cost over columns 2..w-3 of those rows.
// Both take one parameter list:
using SpatialCandidateP3 = void(const Planes3<unsigned char>& cur, const Plane<unsigned char>& curS,
                                const Plane<unsigned char>& lineS, const ImSize* size, float sigma,
                                unsigned char chromaFactor, unsigned char factor, unsigned char bias, int x, int y,
                                int xA, int yA, int xB, int yB, Plane<unsigned char>& cost,
                                Plane<unsigned char>& companion, Planes3<unsigned char>& value,
                                Plane<unsigned char>& scratch);
SpatialCandidateP3 spatialCandidate_8u_P3;
SpatialCandidateP3 spatialCandidateK_8u_P3;

// ---- pair-cost group (second deinterlace scheme, Gaussian 2x core) ------------------------------
//
// C = luma of cur at (x, y); A = refA at (x + dxA, y + dyA); B = refB at
// (x + dxB, y + dyB); the block is the first output plane's size.
//
// mcPairCost_8u_P3: t = M(|B - C|, |A - C|) (-) floor (floor at its origin);
//   cost = M(cost (+) t, |A - B|), adding to what the cost plane held on entry;
//   value plane k = M(A_k, B_k) (value planes 0 and 1 serve as scratch before).
void mcPairCost_8u_P3(const Planes3<unsigned char>& cur, const Planes3<unsigned char>& refB,
                      const Planes3<unsigned char>& refA, int x, int y, int dxB, int dyB, int dxA, int dyA,
                      Plane<unsigned char>& cost, const Plane<unsigned char>& floor, Planes3<unsigned char>& value);
// mcPairDiff_8u: cost = rowPairMean(|A - C| (+) |B - C|) on plane 0; no value.
void mcPairDiff_8u(const Planes3<unsigned char>& cur, const Planes3<unsigned char>& refB,
                   const Planes3<unsigned char>& refA, int x, int y, int dxB, int dyB, int dxA, int dyA,
                   Plane<unsigned char>& cost, Plane<unsigned char>& scratch);
// mcPairMean_8u_P3: cost = |A - C| (+) |B - C|; value plane k = M(A_k, B_k).
void mcPairMean_8u_P3(const Planes3<unsigned char>& cur, const Planes3<unsigned char>& refB,
                      const Planes3<unsigned char>& refA, int x, int y, int dxB, int dyB, int dxA, int dyA,
                      Plane<unsigned char>& cost, Planes3<unsigned char>& value);
// mcPairCandidate_8u_P3: meanCost = M(|B - C|, |A - C|); pairDiff = |A - B|;
//   value plane k = M(A_k, B_k).
void mcPairCandidate_8u_P3(const Planes3<unsigned char>& cur, const Planes3<unsigned char>& refB,
                           const Planes3<unsigned char>& refA, int x, int y, int dxB, int dyB, int dxA, int dyA,
                           Plane<unsigned char>& pairDiff, Plane<unsigned char>& meanCost,
                           Planes3<unsigned char>& value);
// mcPairCandidateSep_8u_P3: meanCost as above; with A' = valA at (x + dxvA, y + dyvA)
//   and B' = valB at (x + dxvB, y + dyvB): pairDiff = |A' - B'| on luma; value plane
//   k = M(A'_k, B'_k).
void mcPairCandidateSep_8u_P3(const Planes3<unsigned char>& valB, const Planes3<unsigned char>& valA,
                              const Planes3<unsigned char>& cur, const Planes3<unsigned char>& refB,
                              const Planes3<unsigned char>& refA, int x, int y, int dxvB, int dyvB, int dxvA, int dyvA,
                              int dxB, int dyB, int dxA, int dyA, Plane<unsigned char>& pairDiff,
                              Plane<unsigned char>& meanCost, Planes3<unsigned char>& value);
// mcPairCandidateSep_8u: the same with one-plane cur, refB, refA; A' and B' read at
//   the offsets of A and B.
void mcPairCandidateSep_8u(const Planes3<unsigned char>& valB, const Planes3<unsigned char>& valA,
                           const Plane<unsigned char>& cur, const Plane<unsigned char>& refB,
                           const Plane<unsigned char>& refA, int x, int y, int dxB, int dyB, int dxA, int dyA,
                           Plane<unsigned char>& pairDiff, Plane<unsigned char>& meanCost,
                           Planes3<unsigned char>& value);
