// Tile drivers of the 2x frame: one tile of the 2x output luma from the luma
// planes of a window of seven frames, through the multi-frame 2x core.
//
// A driver clips the tile (origin (x, y) and size w x h in input samples) to the
// input, cuts it with a margin of 38 samples on every side out of each frame into
// a private work tile of (w + 76) x (h + 76, rounded up to even) samples, the
// margin beyond the input's edges replicated from its nearest samples
// (getTileBordered), runs the core (superRes2X, centre index 3)
// on the seven work tiles, and writes the tile's four phases into the output at
// twice the tile's coordinates, clipped to the output (putPhaseTile). Only the
// tile's own output samples are written, so tiles may run concurrently on one
// output plane; the input planes and argument vectors are only read.
//
// The input size W x H is the centre frame's. A window frame that is null, has no
// samples or has another size is replaced by the centre frame (only temporal
// candidates read the other frames, and a frame computation switches those off
// when a frame is missing).
//
// Result: 0 when count is not 7 (nothing done), and also, with nothing written,
// when the centre frame or the output is missing or the tile lies outside the
// input (x or y negative or beyond the input, empty size); else 1.
// MemoryException when a work tile cannot be allocated (the tiles allocated so far
// are released).
#pragma once

#include "image/plane.h"

template <typename T>
int superRes2XTile(const Plane<T>* const frames[], int count, int x, int y, int w, int h, Plane<T>* out,
                   const float noise[4], float preSharpen, const float baseWeights[4], const int slots[2],
                   const float temporal[4]);

// The typed names the 2x frame calls.
inline constexpr auto superRes2XTile_8u = &superRes2XTile<unsigned char>;
inline constexpr auto superRes2XTile_16s = &superRes2XTile<short>;
