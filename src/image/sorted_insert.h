// Per-pixel selection on whole planes, built from the kit's compare and masked
// copy: sorted candidate lists and running minima / maxima of shifted windows.
//
// Masks are unsigned 8-bit planes at least as large as the compared area; after a
// call a mask holds the result of the last comparison (255 where it held, 0
// elsewhere). Nothing is validated: the caller keeps every window inside its
// source (x >= 0, y >= 0, x + acc width <= src width, y + acc height <= src
// height), every list plane and the mask at least as large as the compared area,
// and n >= 1. The kit's statuses are not examined.
#pragma once

#include "image/plane.h"

// Inserts v into the per-pixel ascending list list[0..n-1] (list[0] the smallest):
// for k = n-1 down to 0, where v < list[k], list[k] moves up to list[k+1] (when
// k < n-1) and v takes its place. v lands after entries equal to it; the former
// largest entry (or v, when not below it) drops out. Size: v's.
void insertSorted(const Plane<short>& v, Plane<short>* list, int n, Plane<unsigned char>& mask);
void insertSorted(const Plane<unsigned char>& v, Plane<unsigned char>* list, int n, Plane<unsigned char>& mask);

// acc = per-pixel min (max) of acc and the window of src at (x, y) with acc's
// size; on equal values acc keeps its sample.
void updateMin(const Plane<short>& src, int x, int y, Plane<short>& acc, Plane<unsigned char>& mask);
void updateMin(const Plane<unsigned char>& src, int x, int y, Plane<unsigned char>& acc,
               Plane<unsigned char>& mask);
void updateMax(const Plane<short>& src, int x, int y, Plane<short>& acc, Plane<unsigned char>& mask);
void updateMax(const Plane<unsigned char>& src, int x, int y, Plane<unsigned char>& acc,
               Plane<unsigned char>& mask);

// Whole three-plane pixels: where the window's plane-0 value is below (above)
// acc's plane 0, all three samples of the window's pixel replace acc's; planes 1
// and 2 never take part in the comparison, and on equal plane-0 values acc keeps
// its pixel.
void updateMinPixel(const Planes3<unsigned char>& src, int x, int y, Planes3<unsigned char>& acc,
                    Plane<unsigned char>& mask);
void updateMaxPixel(const Planes3<unsigned char>& src, int x, int y, Planes3<unsigned char>& acc,
                    Plane<unsigned char>& mask);
