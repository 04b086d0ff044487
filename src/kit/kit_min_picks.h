// Successive masked minima of the image-primitive kit: the greedy choice of a
// block matcher's group from a map of distances. Each pick is the smallest
// number of the map and its first position in row order; a box around it is
// then filled with a large value, so later picks keep their distance.
//
// Each call runs on the calling thread (it is called from inside the parallel
// loops of the non-local filters), on the code path chosen at load; minima and
// comparisons are exact, so both paths give the same answers. Errors, with
// nothing written: a null pointer (kitStsNullPtrErr), then an empty region or a
// negative pick count (kitStsSizeErr).
#pragma once

#include "kit/kit_types.h"

// Floats of the row buffer kitMinPicks_32f_C1IR needs for a region `height`
// rows high.
inline int kitMinPicksBufferLength(int height) { return (height + 7) / 8 * 8; }

// On the region roi of map (which it modifies):
//  1. fill the box around (firstX, firstY) (it may lie partly or wholly outside
//     the region);
//  2. up to maxPicks times: find the smallest number m of the region and its
//     first position (u, v) in row order (NaN never wins; a region without a
//     number gives m = map[0][0] at (0, 0)); record xs[i] = u, ys[i] = v,
//     values[i] = m; fill the box around (u, v); if m > limit, stop.
// The box around (u, v) is rows max(0, v - boxY) .. min(v + boxY, roi.height - 1)
// and columns max(0, u - boxX) .. min(u + boxX, roi.width - 1), set to `fill`
// (nothing for a negative half size).
// *count = the picks not above the limit (those recorded before the stop); a
// stop records one pick more. rowBuf holds kitMinPicksBufferLength(roi.height)
// floats of scratch.
int kitMinPicks_32f_C1IR(kit32f* map, int mapStep, ImSize roi, int boxX, int boxY, int firstX, int firstY,
                         kit32f fill, kit32f limit, int maxPicks, int* xs, int* ys, kit32f* values, int* count,
                         kit32f* rowBuf);
