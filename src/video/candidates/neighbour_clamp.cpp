/*
 * Clamps each pixel of a dst block, as a whole colour, between a source pixel and one of its
 * neighbours, ordered by luma. Row pointers of all three planes are fetched once per row, and the
 * same column index addresses src and dst.
 */
#include "video/candidates/neighbour_clamp.h"

namespace {

using U8 = unsigned char;

// nx, ny: the neighbour's offset from u.
void clampToNeighbours(const Planes3<U8>& src, Planes3<U8>& dst, int x, int y, int width, int rows, int nx, int ny) {
    for (int r = 0; r < rows; ++r) {
        const int t = y + r;
        const U8* su[3] = {src.row(0, t), src.row(1, t), src.row(2, t)};
        const U8* sv[3] = {src.row(0, t + ny), src.row(1, t + ny), src.row(2, t + ny)};
        U8* d[3] = {dst.row(0, t), dst.row(1, t), dst.row(2, t)};
        for (int i = 0; i < width; ++i) {
            const int c = x + i;
            const U8 lu = su[0][c], lv = sv[0][c + nx];
            // Ties make u the lower end: with u and v both of luma 50 and dst luma 60, dst takes
            // v's colour as hi.
            const bool uIsLo = lu <= lv;
            const U8* const* lo = uIsLo ? su : sv;
            const U8* const* hi = uIsLo ? sv : su;
            const int loX = uIsLo ? c : c + nx, hiX = uIsLo ? c + nx : c;
            const U8 dl = d[0][c];
            if (dl < lo[0][loX]) {
                for (int k = 0; k < 3; ++k) d[k][c] = lo[k][loX];
            } else if (dl > hi[0][hiX]) {
                for (int k = 0; k < 3; ++k) d[k][c] = hi[k][hiX];
            }
        }
    }
}

}  // namespace

void clampToNeighboursV_8u_P3(const Planes3<U8>& src, Planes3<U8>& dst, int x, int y, int width, int rows) {
    clampToNeighbours(src, dst, x, y, width, rows, 0, 1);
}

void clampToNeighboursH_8u_P3(const Planes3<U8>& src, Planes3<U8>& dst, int x, int y, int width, int rows) {
    clampToNeighbours(src, dst, x, y, width, rows, 1, 0);
}
