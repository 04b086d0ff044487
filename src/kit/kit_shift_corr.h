// Shifted correlation of the image-primitive kit: the correlations of a row of
// reference patches with the patches displaced from them, for a whole range of
// displacements at once. Reference patches on a regular grid share their
// products by displacement: the product of a pixel with its displaced pixel is
// taken once and serves every reference patch that covers the pixel, and the
// patch sums are built from column sums (shared by two reference rows) and
// pairwise sums along the row (shared by neighbouring references).
//
// Each call runs on the calling thread, on the code path chosen at load.
// Arithmetic is plain IEEE single precision, one rounding per operation, no
// fused multiply-add; every sum runs in the order stated below on both paths,
// so both give the same bits.
#pragma once

#include "kit/kit_types.h"

// Geometry of one call. References: columns 0, refStep, ..., (refCount - 1)
// refStep from the source origin; rows 0 and (rowCount 2) rowGap. Row a's
// displacements: dx in dxFirst .. dxFirst + dxCount - 1, dy in dyFirst[a] ..
// dyFirst[a] + dyCount - 1.
struct KitShiftGeometry {
    ImSize patch;
    int refCount, refStep;
    int rowCount, rowGap;
    int dxFirst, dxCount;
    int dyFirst[2], dyCount;
};

// For each reference row a, reference k, and displacement (dx, dy) of row a:
//     map(a, k)[dy - dyFirst[a]][dx - dxFirst] = C(x = k refStep, y = a rowGap)
//     C = sum over j < patch.height, i < patch.width of
//             P(x + i, y + j),  P(p) = sum over planes of src(p) x src(p + (dx, dy))
// map(a, k) starts at dst[a] + k mapStride floats; its rows are mapStep bytes
// apart. Sum order: P adds the planes' products in plane order; a run of
// rows [j0, j1) of column x is P(x, j0) + P(x, j0 + 1) + ... (rows in order,
// from the first product). The column sum V(x) of a reference row is its
// patch.height rows as one run, except with two rows and rowGap < patch.height
// (h = patch.height, r = rowGap): row 0 takes run [0, r) + run [r, h) and row 1
// run [r, h) + run [h, h + r), the shared run summed once. Then
// with L0 = V and Ln(x) = Ln-1(x) + Ln-1(x + 2^(n-1)) (pairs, fours, ...), C is
// Lt(x) for the largest 2^t <= patch.width, plus, for each lower set bit b of
// patch.width from high to low, Lb at the columns after those summed so far.
// Every pixel read, src(p) and src(p + d), must lie in the caller's planes.
// work: kitShiftCorrWorkFloats(g) floats. Errors, with nothing written: a null
// pointer (kitStsNullPtrErr), planes outside 1..3, rowCount outside 1..2, an
// empty patch, reference row or displacement range, a step below 1, a row gap
// below 1 with two rows, a patch wider than 63 or more than 256 horizontal
// displacements (kitStsSizeErr).
int kitShiftCorr_32f_C1R(const kit32f* const* src, int srcStep, int planes, const KitShiftGeometry& g,
                         kit32f* const* dst, int mapStep, int mapStride, kit32f* work);

// Floats of the work buffer kitShiftCorr_32f_C1R needs for geometry g; 0 for a
// geometry it refuses.
int kitShiftCorrWorkFloats(const KitShiftGeometry& g);
