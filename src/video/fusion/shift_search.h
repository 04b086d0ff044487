// Global shift search: one whole-pixel shift per frame of a window of 2a + 1
// three-plane frames against the centre frame a, on plane 0.
//
// For every frame f = 0..2a except a, in ascending order: the cost of a shift
// (sx, sy) is the exact sum of absolute differences (accumulated as a double)
// between the centre's block at (x0, y0) and frame f's block at (x0 + sx, y0 + sy),
// both of size->width x size->height. best = 1e50, (cx, cy) = (0, 0); coarse grid
// sy = 1 - rangeY, 3 - rangeY, ... < rangeY (outer), sx likewise (inner), a point
// replacing the best only when strictly cheaper (ranges of 0 or less give no grid
// point); then the four diagonal neighbours of (cx, cy), which stays fixed, in the
// order (cx-1, cy-1), (cx+1, cy-1), (cx-1, cy+1), (cx+1, cy+1), again only when
// strictly cheaper. The axis neighbours are never tried, so with ranges 4 a found
// shift has two odd or two even components. dx[f], dy[f] get the result; finally
// dx[a] = dy[a] = 0. Returns 1.
//
// Safety rule beyond the plain algorithm: a shift whose block would reach outside
// frame f (or a frame without storage) is not evaluated, as if it cost more than
// any other. Callers that keep x0, y0 at least the ranges inside the frames see no
// difference. No state, no allocation.
#pragma once

#include "image/plane.h"

template <typename T>
int searchShift(const Planes3<T>* frames, int a, int x0, int y0, const ImSize* size, int rangeX, int rangeY, int* dx,
                int* dy);

// The typed names the frame-sequence tests call.
inline constexpr auto searchShift_8u = &searchShift<unsigned char>;
inline constexpr auto searchShift_16s = &searchShift<short>;
