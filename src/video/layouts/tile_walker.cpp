/*
 * init lays out the tile grid and places the first tile; each next call advances the column,
 * wrapping to the following row, and place recomputes the current tile's corner and inner size.
 */
#include "video/layouts/tile_walker.h"

int TileWalker::init(int outerWidth, int outerHeight, int mX, int mY, int oX, int oY, int W, int H) {
    *this = TileWalker{};
    marginX = mX;
    marginY = mY;
    originX = oX;
    originY = oY;
    stepX = outerWidth - 2 * mX;
    stepY = outerHeight - 2 * mY;
    if (stepX <= 0 || stepY <= 0 || W <= 0 || H <= 0) {
        columns = rows = 0;
        row = 0;
        return 0;
    }
    columns = (W + stepX - 1) / stepX;
    rows = (H + stepY - 1) / stepY;
    // Example: W = 100, stepX = 40 gives columns = 3 and lastW = 20.
    lastW = W - stepX * (columns - 1);
    lastH = H - stepY * (rows - 1);
    tile = 1;
    place();
    return 1;
}

int TileWalker::next() {
    if (row >= rows) return 0;
    if (++column >= columns) {
        column = 0;
        if (++row >= rows) return 0;
    }
    ++tile;
    place();
    return 1;
}

void TileWalker::place() {
    innerW = column == columns - 1 ? lastW : stepX;
    innerH = row == rows - 1 ? lastH : stepY;
    outerX = column * stepX + originX - marginX;
    outerY = row * stepY + originY - marginY;
}
