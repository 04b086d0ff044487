// 2x phase filters: one phase image of a 2x enlargement from one source image.
//
// Phase (px, py), px and py each 0 or 1, holds the samples (2x + px, 2y + py) of
// the enlarged image, so its sample (x, y) estimates the source at position
// (x + px / 2, y + py / 2). Each phase has a fixed integer kernel:
//   (0, 0)  7 wide x 7 high, divisor 1024 (a mild sharpening at the sample itself)
//   (1, 0)  6 wide x 7 high, divisor 1024 (half a sample to the right)
//   (0, 1)  7 wide x 6 high, divisor 1024 (half a sample down; transpose of (1, 0))
//   (1, 1)  6 wide x 6 high, divisor 1028 (half a sample right and down)
// A 7-tap axis covers source offsets -3 .. +3 around the sample, a 6-tap axis
// -2 .. +3 (centred on +0.5). Weights sum to the divisor, so a flat image is
// reproduced exactly.
//
// For a source of width W and height H the filter writes the destination samples
// (x, y) with 3 <= x <= W - 4 and 3 <= y <= H - 4 (the (W - 6) x (H - 6) block at
// (3, 3)): the exact weighted sum divided by the divisor, rounded to nearest with
// ties to even, saturated to 0..255 (8-bit) or -32768..32767 (16-bit; small
// negative overshoots next to strong edges are kept). Destination samples within
// 3 of the edge keep what they held. A three-plane record has planes 0, 1 and 2
// filtered alike.
//
// The filter returns 1 for a valid phase and 0, with nothing written, when px
// or py is not 0 or 1. A source of 6 or fewer rows or columns (or one without
// storage) writes nothing.
//
// Safety rules beyond the plain algorithm: a destination that cannot hold the
// source's width x height (smaller, or without storage) is reallocated to the
// source's size before it is written (its previous contents are lost; a
// MemoryException passes to the caller when that fails). Source and destination
// must be distinct records with distinct storage.
//
// Members keep no state and may run concurrently on distinct destinations; the
// kit's 2-D filter splits large planes across the thread team when called outside
// a parallel region. Results never depend on the code path or the thread count.
#pragma once

#include "image/plane.h"

// Record: Plane<T> or Planes3<T>, T unsigned char or short.
template <typename Record>
int phaseFilter(const Record& src, Record& dst, int px, int py);

// The same, writing only the samples of `part` (plane coordinates) that the
// whole filter writes: each with the value the whole filter gives it (a sample
// depends on its own window of the source alone). The rest of the destination
// keeps what it held.
template <typename Record>
int phaseFilterPart(const Record& src, Record& dst, int px, int py, const ImRect& part);

// The three-plane 8-bit form under the name the deinterlacing cores call.
inline int phaseFilter_8u_P3(const Planes3<unsigned char>& src, Planes3<unsigned char>& dst, int px, int py) {
    return phaseFilter(src, dst, px, py);
}
