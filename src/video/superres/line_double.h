// Line doubling: the plain 2x enlargement of a block by means of neighbouring
// samples, in one direction (rows) or both.
//
// The source block is w x h samples at (x, y) of `src`; it also reads the row
// below the block and, for type 2, the column to its right. Means are M(a, b), the
// sum halved with ties to even.
//  - type 1 (rows only): output row 2r is block row r, row 2r + 1 the mean of
//    block rows r and r + 1; rows of w samples.
//  - type 2 (both): output (2i, 2j) = S(i, j), (2i + 1, 2j) = M(S(i, j), S(i + 1, j)),
//    (2i, 2j + 1) = M(S(i, j), S(i, j + 1)) and (2i + 1, 2j + 1) the mean of the two
//    horizontal means of rows j and j + 1 (not the four-sample average); rows of
//    2w samples.
// `out` / `outStep` (bytes) address the caller's output of 2h rows.
//
// Result 1; 0 for another type, with nothing written. An empty block writes
// nothing. MemoryException when a temporary plane cannot be allocated.
#pragma once

#include "image/plane.h"

// T: unsigned char or short.
template <typename T>
int lineDouble(const Plane<T>& src, int w, int h, int x, int y, T* out, int outStep, int type);
