// Tile checks shared by the block drivers that take one tile of a frame.
#pragma once

#include <algorithm>

// False when the tile (x, y, w, h) does not start inside the W x H frame or is
// empty; otherwise true, with w and h clipped at the frame's right and bottom.
inline bool clipBlockTile(int W, int H, int x, int y, int& w, int& h) {
    if (x < 0 || y < 0 || x >= W || y >= H || w <= 0 || h <= 0) return false;
    w = std::min(w, W - x);
    h = std::min(h, H - y);
    return true;
}

// The margin of the 2x tile drivers and their work size for a clipped tile:
// width + 76, height + 76 rounded up to even.
inline constexpr int kSuperResTileMargin = 38;
inline int superResWorkWidth(int w) { return w + 2 * kSuperResTileMargin; }
inline int superResWorkHeight(int h) { return (h + 2 * kSuperResTileMargin + 1) & ~1; }
