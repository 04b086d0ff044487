// Tile grids of the frame computations. The input is cut into cols x rows tiles
// of about 128 x 128 samples (at least minTiles a side); tile i has its origin at
// ((i mod cols) x tileW, (i / cols) x tileH). The tiles cover the input; a tile
// that runs past the right or bottom edge is clipped by its driver, and one whose
// origin lies at or beyond the edge does no work.
#pragma once

#include <algorithm>

struct TileGrid {
    int cols = 0, rows = 0, tileW = 0, tileH = 0;

    int count() const { return cols * rows; }
    int x(int i) const { return (i % cols) * tileW; }
    int y(int i) const { return (i / cols) * tileH; }

    // The 2x frame: at least 4 x 4 tiles, each side rounded up to an even number.
    static TileGrid for2X(int W, int H) { return make(W, H, 4, 2); }
    // The deinterlaced frame: at least 2 x 2 tiles, the width rounded up to an
    // even number and the height to a multiple of 4, so every tile starts on an
    // even row and holds as many rows of each field.
    static TileGrid forDeinterlace(int W, int H) { return make(W, H, 2, 4); }

private:
    static TileGrid make(int W, int H, int minTiles, int heightMultiple) {
        TileGrid g;
        g.cols = std::max(minTiles, W / 128);
        g.rows = std::max(minTiles, H / 128);
        g.tileW = roundUp(std::min(W, W / g.cols + 2), 2);
        g.tileH = roundUp(std::min(H, H / g.rows + 2), heightMultiple);
        return g;
    }
    static int roundUp(int v, int m) { return (v + m - 1) / m * m; }
};
