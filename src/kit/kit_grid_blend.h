// Trilinear blend out of a three-dimensional grid of cells (x, y, range), as the
// bilateral grid's slicing step reads it.
#pragma once

// n output samples from two neighbouring y slices r0 and r1 of the grid: sample i
// reads the cells at offset off[i] (x cell times dz plus range cell) and the next
// range cell, in both slices and at x offset dz, and blends them with range
// fraction fz[i], x fraction fx[i] and y fraction fy:
//   A(a, b) = (1 - fz) V(a, b, Z0) + fz V(a, b, Z0 + 1)
//   out = (1 - fy) [(1 - fx) A00 + fx A10] + fy [(1 - fx) A01 + fx A11]
// evaluated in this order on every code path (same bits). No argument checks.
void kitBlendGridCells_32f(const float* r0, const float* r1, int dz, float fy, const int* off, const float* fz,
                           const float* fx, float* out, int n);
