// Median filters of 8-bit and 16-bit planes, in place through a scratch plane.
//
// Median types (m = margin left unfiltered at every edge):
//   1  3 x 3 cross: the sample and its 4 direct neighbours    m = 1
//   2  3 x 3 square                                            m = 1
//   3  5 x 5 square                                            m = 2
//   4  7 x 7 square                                            m = 3
//   any other type: no filtering (the plane is left unchanged)
// Each member copies the plane into the scratch, then writes the median of the
// scratch over the plane's inner (w - 2m) x (h - 2m) area at (m, m); the outer
// band of m samples keeps its values. A plane of 2m or fewer rows or columns has
// no inner area and is left unchanged. Every member returns 1.
//
// Scratch: the caller's scratch is sized to the plane by the copy (a scratch of
// another size is reallocated, losing its contents); the Own members allocate
// their own and release it before returning, also when an exception passes.
// MemoryException when a scratch cannot be had. Members are serial and keep no
// state: they may run concurrently on distinct planes and scratch planes. The
// medians are exact, so results never depend on the code path.
#pragma once

#include "image/plane.h"

// The margin of a median type (0 for a type that filters nothing).
int medianMargin(int type);

int medianFilter_8u_C1I(Plane<unsigned char>& plane, int type, Plane<unsigned char>& scratch);
int medianFilter_16s_C1I(Plane<short>& plane, int type, Plane<short>& scratch);
int medianFilterOwn_16s_C1I(Plane<short>& plane, int type);
// Planes 0, 1, 2 in that order through one own scratch plane of w x h.
int medianFilterOwn_16s_P3I(Planes3<short>& planes, int type);

// Line median of an 8-bit plane in place: the 3-sample vertical median of the
// plane into the scratch's inner (w - 2) x (h - 2) area at (1, 1), then the
// 3-sample horizontal median of the scratch's inner rows into the plane's inner
// area. The scratch first receives the plane's outer ring of one sample, so the
// horizontal median reads the plane's own samples at columns 0 and w - 1. The
// plane's outer ring keeps its values. The scratch must be at least w x h; a
// smaller one is reallocated to w x h. Returns 1.
int medianLines_8u_C1I(Plane<unsigned char>& plane, Plane<unsigned char>& scratch);
