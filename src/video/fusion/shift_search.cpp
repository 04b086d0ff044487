/*
 * One template implements the global shift search, instantiated for both sample types. For each
 * frame other than the centre, a lambda evaluates a shift only when both blocks fit and keeps a
 * strict running minimum. The lambda runs first over the coarse two-step grid, then over four
 * diagonals around the grid winner. dx and dy are indexed by frame and must hold 2a + 1 entries.
 */
#include "video/fusion/shift_search.h"

#include <cstddef>
#include <cstdint>

#include "kit/kit.h"
#include "video/candidates/block_sad.h"

namespace {

// The bounds test looks only at plane 0, so the chroma planes are never consulted.
template <typename T>
bool fits(const Planes3<T>& im, std::int64_t x, std::int64_t y, ImSize block) {
    return block_sad::fits(im.plane0, im.width, im.height, x, y, block);
}

template <typename T>
const T* at(const Planes3<T>& im, std::int64_t x, std::int64_t y) {
    // The row offset is taken in bytes through the step, then x is added in samples of T.
    return plane_detail::offsetBytes(im.plane0, static_cast<std::ptrdiff_t>(y) * im.step) + x;
}

}  // namespace

template <typename T>
int searchShift(const Planes3<T>* frames, int a, int x0, int y0, const ImSize* size, int rangeX, int rangeY, int* dx,
                int* dy) {
    const ImSize block = *size;
    const Planes3<T>& centre = frames[a];
    // With an empty block every fitting shift costs 0, so the first fitting grid point is kept.
    const bool empty = block.width <= 0 || block.height <= 0;
    for (int f = 0; f <= 2 * a; ++f) {
        if (f == a) continue;
        const Planes3<T>& other = frames[f];
        // Reset for each frame so that each frame's search is independent.
        double best = 1e50;
        int bx = 0, by = 0;
        auto tryShift = [&](int sx, int sy) {
            if (!fits(centre, x0, y0, block) || !fits(other, std::int64_t{x0} + sx, std::int64_t{y0} + sy, block))
                return;
            const double cost =
                empty ? 0.0
                      : block_sad::sad(at(centre, x0, y0), centre.step, at(other, x0 + sx, y0 + sy), other.step,
                                       block);
            if (cost < best) {
                best = cost;
                bx = sx;
                by = sy;
            }
        };
        // For example, rangeX = 4 tries sx = -3, -1, 1, 3; with even ranges the grid never holds
        // 0, so no shift is reached only through a diagonal such as (1, 1) to (0, 0).
        for (int sy = 1 - rangeY; sy < rangeY; sy += 2)
            for (int sx = 1 - rangeX; sx < rangeX; sx += 2) tryShift(sx, sy);
        // The refinement centre is frozen, so a winning diagonal does not move the remaining
        // three.
        const int cx = bx, cy = by;
        tryShift(cx - 1, cy - 1);
        tryShift(cx + 1, cy - 1);
        tryShift(cx - 1, cy + 1);
        tryShift(cx + 1, cy + 1);
        dx[f] = bx;
        dy[f] = by;
    }
    // The centre frame is skipped in the loop, so its entries are set only here.
    dx[a] = 0;
    dy[a] = 0;
    return 1;
}

template int searchShift(const Planes3<unsigned char>*, int, int, int, const ImSize*, int, int, int*, int*);
template int searchShift(const Planes3<short>*, int, int, int, const ImSize*, int, int, int*, int*);
