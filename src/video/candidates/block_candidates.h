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
#include "video/candidates/candidate_buffers.h"

// ---- pair generators of the 2x cores, one plane -----------------------------------------
//
// mcCandidate: C = cur at (x, y), A = refA at (xA, yA), B = refB at (xB, yB):
//   cost = box5(median5(M(M(|C - A|, |C - B|), |A - B|) x factor / 64)), the factor
//   applied only when factor > 64 (signed compare in the 16-bit member); the two
//   outer rings keep the median's value, its outer ring the unsmoothed one;
//   companion = the cost after the median (before the box); value = M(A, B);
//   scratch = the cost before the median.
// A pair from one reference image (a spatial pair) passes it as refA and refB.
template <typename Image>
struct PairWindow {
    const Image& cur;
    int x, y;
    const Image& refA;
    int xA, yA;
    const Image& refB;
    int xB, yB;
};
template <typename T>
struct PairPlanes {
    Plane<T>& cost;
    Plane<T>& value;
    Plane<T>& companion;
    Plane<T>& scratch;
};
// T: unsigned char or short.
template <typename T>
void mcCandidate(const PairWindow<Plane<T>>& window, T factor, const PairPlanes<T>& out);

void mcCandidate2_8u_P3(const Planes3<unsigned char>& cur, const Planes3<unsigned char>& refA,
                        const Planes3<unsigned char>& refB, unsigned char chromaFactor, unsigned char factor, int x,
                        int y, int xA, int yA, int xB, int yB, Plane<unsigned char>& cost,
                        Planes3<unsigned char>& value, Plane<unsigned char>& companion, Plane<unsigned char>& scratch);
void mcCandidate1_8u_P3(const Planes3<unsigned char>& cur, const Planes3<unsigned char>& ref,
                        unsigned char chromaFactor, unsigned char factor, int x, int y, int xA, int yA, int xB, int yB,
                        Plane<unsigned char>& cost, Planes3<unsigned char>& value, Plane<unsigned char>& companion,
                        Plane<unsigned char>& scratch);

// mcCandidate2W_8u_P3 / mcCandidate1W_8u_P3: as the _P3 pair through the median
//   step; then companion = the cost; then the Gaussian step (sigma) instead of the
//   box.
void mcCandidate2W_8u_P3(const Planes3<unsigned char>& cur, const Planes3<unsigned char>& refA,
                         const Planes3<unsigned char>& refB, float sigma, unsigned char chromaFactor,
                         unsigned char factor, int x, int y, int xA, int yA, int xB, int yB,
                         Plane<unsigned char>& cost, Planes3<unsigned char>& value, Plane<unsigned char>& companion,
                         Plane<unsigned char>& scratch);
void mcCandidate1W_8u_P3(const Planes3<unsigned char>& cur, const Planes3<unsigned char>& ref, float sigma,
                         unsigned char chromaFactor, unsigned char factor, int x, int y, int xA, int yA, int xB,
                         int yB, Plane<unsigned char>& cost, Planes3<unsigned char>& value,
                         Plane<unsigned char>& companion, Plane<unsigned char>& scratch);

// mcCandidate2Blur_8u_P3: cost = M(|C - B|, |C - A|) (no |A - B| term), chroma term
//   as the _P3 pair, median, Gaussian, then the factor step (after the smoothing);
//   value plane k = M(A_k, B_k); no companion. The block is *size.
void mcCandidate2Blur_8u_P3(const Planes3<unsigned char>& cur, const ImSize* size, float sigma,
                            unsigned char chromaFactor, unsigned char factor, int x, int y,
                            const Planes3<unsigned char>& refA, int xA, int yA, const Planes3<unsigned char>& refB,
                            int xB, int yB, Plane<unsigned char>& cost, Planes3<unsigned char>& value,
                            Plane<unsigned char>& scratch);

// mcCandidate2Sum_8u_P3: cost = |C - A| (+) |C - B|, chroma term with
//   d_k = |C_k - A_k| (+) |C_k - B_k|, factor step, Gaussian step through the
//   companion (no median, no box); then companion = |A - B| on luma; value plane
//   k = M(valueA_k at (xA, yA), valueB_k at (xB, yB)).
void mcCandidate2Sum_8u_P3(const Planes3<unsigned char>& cur, const Planes3<unsigned char>& refA,
                           const Planes3<unsigned char>& refB, const Planes3<unsigned char>& valueA,
                           const Planes3<unsigned char>& valueB, float sigma, unsigned char chromaFactor,
                           unsigned char factor, int x, int y, int xA, int yA, int xB, int yB,
                           Plane<unsigned char>& cost, Planes3<unsigned char>& value,
                           Plane<unsigned char>& companion);
// mcCandidate1Sum_8u_P3: the same with A and B from ref, then the bias step on the
//   cost and on the companion; values from valueSource at (xA, yA) and (xB, yB).
void mcCandidate1Sum_8u_P3(const Planes3<unsigned char>& cur, const Planes3<unsigned char>& ref,
                           const Planes3<unsigned char>& valueSource, float sigma, unsigned char chromaFactor,
                           unsigned char factor, unsigned char bias, int x, int y, int xA, int yA, int xB, int yB,
                           Plane<unsigned char>& cost, Planes3<unsigned char>& value,
                           Plane<unsigned char>& companion);

// mcCandidate2Max_8u_P3: cost = |P - Q| on luma; t = M(|cur(x1, y1) - R|,
//   |cur(x2, y2) - U|) on luma (in work plane 1); cost = max(cost, t), then cost row
//   r = max(cost row r, t row r + 1) for r = 0..h-2; chroma term with
//   d_k = |P_k - Q_k|; factor step; median; companion = the cost; Gaussian; work
//   plane k = M(P_k, Q_k) (the work image is the value). The block is *size.
void mcCandidate2Max_8u_P3(const Planes3<unsigned char>& cur, const ImSize* size, float sigma,
                           unsigned char chromaFactor, unsigned char factor, const Planes3<unsigned char>& P, int xP,
                           int yP, const Planes3<unsigned char>& Q, int xQ, int yQ, int x1, int y1,
                           const Planes3<unsigned char>& R, int xR, int yR, int x2, int y2,
                           const Planes3<unsigned char>& U, int xU, int yU, Plane<unsigned char>& cost,
                           Plane<unsigned char>& companion, Planes3<unsigned char>& work,
                           Plane<unsigned char>& scratch);

// pairCandidate_8u_P3: A and B two positions of img: cost = |A - B| on luma, chroma
//   term with d_k = |A_k - B_k|, factor step when factor != 64, median, companion =
//   the cost, Gaussian (single-precision gate); value plane k = M(A_k, B_k). The
//   block is *size.
void pairCandidate_8u_P3(const Planes3<unsigned char>& img, const ImSize* size, float sigma,
                         unsigned char chromaFactor, unsigned char factor, int xA, int yA, int xB, int yB,
                         Plane<unsigned char>& cost, Plane<unsigned char>& companion, Planes3<unsigned char>& value,
                         Plane<unsigned char>& scratch);

// ---- local activity maps -------------------------------------------------------------------------
//
// With P the luma of img at (x + i, y + j) over out's width x height:
//   out = M(M(|P - P_left|, |P - P_right|), M(|P - P_up|, |P - P_down|)),
// so img is read one sample around the block. The 8-bit member builds the
// horizontal mean in out and the vertical one in scratch1 (scratch2 holding the
// down difference); passed the same plane twice, the vertical term becomes
// |P - P_down|. The 16-bit member allocates its two scratch planes (throws
// MemoryException when it cannot). Both return 1.
int localActivity_8u_P3(const Planes3<unsigned char>& img, int x, int y, Plane<unsigned char>& out,
                        Plane<unsigned char>& scratch1, Plane<unsigned char>& scratch2);
int localActivity_16s_P3(const Planes3<short>& img, int x, int y, Plane<short>& out);

// ---- table look-up ---------------------------------------------------------------------------------
//
// dst[r][c] = table[src[r][c]] over size (rows and columns below its height and
// width); a size with a width or height of 0 or less writes nothing. src and dst
// may be the same block.
void applyLut_8u(const unsigned char* src, int srcStep, unsigned char* dst, int dstStep, ImSize size,
                 const unsigned char* table);
