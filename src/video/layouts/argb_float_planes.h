// Tile converters between ARGB frames and three float planes holding samples in
// the frame's own range (0..255 or 0..32768, not 0..1). Samples 1, 2, 3 of a
// pixel go to and from planes 0, 1, 2; sample 0 is never read or written. Rows
// are `step` bytes apart.
//
// putPlanesARGBFloat_*: the planes' w x h region from (srcX, srcY) is written into
// the W x H frame from (x, y), clipped at the right and bottom edges, converted to
// integers by rounding to nearest with ties to even and saturation. The 16-bit
// member first clamps that region of the planes in place to at most 32768.0. The
// scratch plane holds the converted samples at (srcX, srcY); it is reallocated to
// the planes' size when it is smaller. Returns 0 with nothing written when data is
// null or (x, y) lies outside the frame, else 1.
//
// getPlanesARGBFloat_*: fills the planes' whole width x height from the frame at
// (x, y), which may lie partly or wholly outside it: every tile sample takes the
// frame pixel nearest to it (the geometry of getTileBordered). A frame without
// pixels gives zeros. The scratch plane is reallocated to the tile's size when it
// differs. Returns 0 with nothing written for a null data pointer, else 1.
//
// MemoryException when the scratch plane cannot be allocated; nothing is written.
#pragma once

#include "image/plane.h"

int putPlanesARGBFloat_16u(Planes3<float>& planes, int srcX, int srcY, unsigned short* data, int step, int W, int H,
                           int x, int y, int w, int h, Plane<short>& scratch);
int putPlanesARGBFloat_8u(const Planes3<float>& planes, int srcX, int srcY, unsigned char* data, int step, int W,
                          int H, int x, int y, int w, int h, Plane<unsigned char>& scratch);

int getPlanesARGBFloat_16u(const unsigned short* data, int step, int W, int H, int x, int y, Planes3<float>& planes,
                           Plane<short>& scratch);
int getPlanesARGBFloat_8u(const unsigned char* data, int step, int W, int H, int x, int y, Planes3<float>& planes,
                          Plane<unsigned char>& scratch);
