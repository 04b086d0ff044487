// Walk over a W x H image in tiles: the inner parts (stepX x stepY, narrower in
// the last column and lower in the last row) tile the image from (originX,
// originY); each tile's outer part adds marginX and marginY on every side.
//
// init sets stepX = outer width - 2 marginX and stepY = outer height - 2 marginY,
// columns = ceil(W / stepX), rows = ceil(H / stepY), and makes the first tile
// current; it returns 1. When a step is 0 or less, or W or H is 0 or less, there
// is no tile: init returns 0 and next returns 0.
// next makes the following tile (row by row, columns left to right) current and
// returns 1; it returns 0 once the last tile has been visited.
// Current tile: outer corner (outerX, outerY) = (column stepX + originX - marginX,
// row stepY + originY - marginY), inner size innerW x innerH, number `tile`
// (1 for the first).
#pragma once

struct TileWalker {
    int outerX = 0, outerY = 0;
    int marginX = 0, marginY = 0;
    int innerW = 0, innerH = 0;
    int tile = 0;
    int columns = 0, rows = 0;
    int column = 0, row = 0;
    int originX = 0, originY = 0;
    int stepX = 0, stepY = 0;
    int lastW = 0, lastH = 0;

    int init(int outerWidth, int outerHeight, int mX, int mY, int oX, int oY, int W, int H);
    int next();

private:
    void place();
};
