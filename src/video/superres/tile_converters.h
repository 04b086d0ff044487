// Layout converters of the 2x path: tiles with replicated margins cut out of a
// plane, phase tiles written into a 2x plane, and whole 2x images split into or
// merged from their four phase images.
//
// Phase images: phase (px, py) of a 2x image D holds at (j, i) the sample
// D(2j + px, 2i + py). Four phases are always passed in the order (0,0), (1,0),
// (0,1), (1,1).
//
// getTileBordered fills the destination's whole width x height with the source
// region whose top-left corner is (x, y) (which may lie outside the source):
// every tile sample is the source sample nearest to its position, so samples
// inside the source are copied and the others repeat the nearest edge row,
// column or corner (margins filled by replicateBorder). This also holds for a
// tile lying wholly outside the source. The grey overload reads four-byte ARGB
// pixels and writes their video-range grey (argbToGrey_8u) instead of copying.
//
// putPhaseTile writes the tile of w x h input positions at (x, y) into the 2x
// plane: output sample (2(x + j) + px, 2(y + i) + py) = phase (px, py) at
// (srcX + j, srcY + i), clipped to the output per phase (an even-sized output's
// last column and row are left to the caller when a tile reaches the edge).
//
// Safety rules beyond the plain layout: every plane that is read or written must
// hold what the call reaches (its width, height and storage); a call that would
// reach outside one writes nothing and returns 0. getTileBordered also returns 0
// for a source without samples (there is no nearest sample), and 1 with nothing
// written for a destination of zero area.
//
// No allocation, no state, no exceptions: any number of calls may run at once on
// distinct destinations (or distinct tiles of one output plane).
#pragma once

#include "image/plane.h"

int getTileBordered(const Plane<short>& src, int x, int y, Plane<short>& dst);
int getTileBordered(const Plane<unsigned char>& src, int x, int y, Plane<unsigned char>& dst);
// Grey from ARGB: data, step in bytes, the frame's width and height in pixels.
// Returns 0 with nothing written when data is null.
int getTileBordered(const unsigned char* argb, int step, int width, int height, int x, int y,
                    Plane<unsigned char>& dst);

// Returns 0, nothing written, when x < 0, y < 0, 2x >= the output's width or
// 2y >= its height; else 1.
int putPhaseTile(const Plane<short>& p00, const Plane<short>& p10, const Plane<short>& p01, const Plane<short>& p11,
                 int srcX, int srcY, Plane<short>& dst, int x, int y, int w, int h);
int putPhaseTile(const Plane<unsigned char>& p00, const Plane<unsigned char>& p10, const Plane<unsigned char>& p01,
                 const Plane<unsigned char>& p11, int srcX, int srcY, Plane<unsigned char>& dst, int x, int y, int w,
                 int h);

// Phase (0,0)'s width and height (pw, ph) set the size. Returns 0, nothing
// written, unless src is exactly 2pw x 2ph; else 1.
int splitPhases(const Plane<unsigned char>& src, Plane<unsigned char>& p00, Plane<unsigned char>& p10,
                Plane<unsigned char>& p01, Plane<unsigned char>& p11);

// Writes the top-left 2pw x 2ph of dst. Returns 0, nothing written, when dst is
// narrower than 2pw or lower than 2ph; else 1.
int mergePhases(const Plane<short>& p00, const Plane<short>& p10, const Plane<short>& p01, const Plane<short>& p11,
                Plane<short>& dst);
int mergePhases(const Plane<unsigned char>& p00, const Plane<unsigned char>& p10, const Plane<unsigned char>& p01,
                const Plane<unsigned char>& p11, Plane<unsigned char>& dst);
