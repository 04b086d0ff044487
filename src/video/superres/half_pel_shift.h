// Half-sample shifts: one phase image (px, py) of a 2x enlargement computed by
// two- and four-sample means instead of the phase kernels.
//
// For a source of W x H samples, with M(a, b) the sum halved, ties to even:
//  - (0, 0): dst becomes a copy of src (reallocated when its size differs);
//  - (1, 0): dst(i, j) = M(src(i, j), src(i + 1, j));
//  - (0, 1): dst(i, j) = M(src(i, j), src(i, j + 1));
//  - (1, 1): dst(i, j) = M(M(src(i, j + 1), src(i + 1, j + 1)), M(src(i, j), src(i + 1, j)));
// the last three over i < W - 1, j < H - 1; dst's last column and row keep their
// values. The three-plane forms do the same on each plane. dst is at least W x H.
//
// Result 1; 0 when px or py is not 0 or 1 (nothing written). MemoryException when
// the temporary plane of (1, 1) or the copy's reallocation fails.
#pragma once

#include "image/plane.h"

int halfPelShift_8u(const Plane<unsigned char>& src, Plane<unsigned char>& dst, int px, int py);
int halfPelShift_16s(const Plane<short>& src, Plane<short>& dst, int px, int py);
int halfPelShift_8u_P3(const Planes3<unsigned char>& src, Planes3<unsigned char>& dst, int px, int py);
int halfPelShift_16s_P3(const Planes3<short>& src, Planes3<short>& dst, int px, int py);
