// Half-sample shifts: one phase image (px, py) of a 2x enlargement computed by
// two- and four-sample means instead of the phase kernels.
//
// For a source of W x H samples, with M(a, b) the sum halved, ties to even:
//  - (0, 0): dst becomes a copy of src (reallocated when its size differs);
//  - (1, 0): dst(i, j) = M(src(i, j), src(i + 1, j));
//  - (0, 1): dst(i, j) = M(src(i, j), src(i, j + 1));
//  - (1, 1): dst(i, j) = M(M(src(i, j + 1), src(i + 1, j + 1)), M(src(i, j), src(i + 1, j)));
// the last three over i < W - 1, j < H - 1; dst's last column and row keep their
// values. A three-plane record does the same on each plane. dst is at least W x H.
//
// Result 1; 0 when px or py is not 0 or 1 (nothing written). MemoryException when
// the temporary plane of (1, 1) or the copy's reallocation fails.
#pragma once

#include "image/plane.h"

// Record: Plane<T> or Planes3<T>, T unsigned char or short.
template <typename Record>
int halfPelShift(const Record& src, Record& dst, int px, int py);

