/*
 * Finds a block's velocity by matching the block of the current image against displaced blocks in
 * images before and after it. For a trial velocity v, distance k compares the block at (x0, y0)
 * with the block shifted by -k·v in the earlier image and by +k·v in the later one, and sums the
 * SADs over all distances. searchGrid scans a coarse grid and then refines around its winner.
 * searchFixed supplies four fixed earlier/later pairs, while searchWindow takes them from an array
 * centred on index a. For three-plane records only plane 0 is compared.
 */
#include "video/deinterlace/motion_search.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "kit/kit.h"
#include "video/candidates/block_sad.h"

namespace {

using std::int64_t;

// The plane a search compares: plane 0 of a three-plane record.
template <typename T>
struct SearchImage {
    // step is a stride in bytes: at() moves y rows by y * step bytes, then x elements.
    const T* data;
    int step;
    int width;
    int height;
};

template <typename T>
SearchImage<T> imageOf(const Plane<T>& p) {
    return {p.data, p.step, p.width, p.height};
}

// Only plane0 is searched; the record's shared step and size describe it.
template <typename T>
SearchImage<T> imageOf(const Planes3<T>& p) {
    return {p.plane0, p.step, p.width, p.height};
}

// One distance k of the cost: the current image and the images k steps earlier
// and later.
template <typename T>
struct Term {
    // prev is matched at -k·v and next at +k·v against the same cur block.
    SearchImage<T> cur, prev, next;
};

// True when the block at (x, y) lies inside the image (an empty block always does).
template <typename T>
bool fits(const SearchImage<T>& im, int64_t x, int64_t y, ImSize block) {
    return block_sad::fits(im.data, im.width, im.height, x, y, block);
}

template <typename T>
const T* at(const SearchImage<T>& im, int64_t x, int64_t y) {
    return plane_detail::offsetBytes(im.data, static_cast<std::ptrdiff_t>(y) * im.step) + x;
}

// Cost of velocity (vx, vy) over distances 1..depth, terms(k) giving distance k's
// images. False, with nothing read, when a block would leave its image.
template <typename T, typename Terms>
bool velocityCost(const Terms& terms, int depth, int x0, int y0, ImSize block, int64_t vx, int64_t vy,
                  double* cost) {
    // Every distance is bounds-checked before any SAD, so a velocity whose block leaves any image
    // at any k is rejected with no partial sum. E.g. depth 4, v = (3, 0): the earlier block sits
    // at x0 - 12 and the later one at x0 + 12.
    for (int k = 1; k <= depth; ++k) {
        const Term<T> t = terms(k);
        // The products are int64, so k times a large velocity cannot overflow.
        const int64_t dx = k * vx, dy = k * vy;
        if (!fits(t.cur, x0, y0, block) || !fits(t.prev, x0 - dx, y0 - dy, block) ||
            !fits(t.next, x0 + dx, y0 + dy, block))
            return false;
    }
    // An empty block fits everywhere; it costs 0 and no samples are read.
    if (block.width <= 0 || block.height <= 0) {
        *cost = 0.0;
        return true;
    }
    double sum = 0.0;
    for (int k = 1; k <= depth; ++k) {
        const Term<T> t = terms(k);
        const int64_t dx = k * vx, dy = k * vy;
        const T* c = at(t.cur, x0, y0);
        // The total is accumulated in double across all 2 × depth SADs.
        sum += block_sad::sad(c, t.cur.step, at(t.prev, x0 - dx, y0 - dy), t.prev.step, block);
        sum += block_sad::sad(c, t.cur.step, at(t.next, x0 + dx, y0 + dy), t.next.step, block);
    }
    *cost = sum;
    return true;
}

// Coarse grid of step 2, then the four diagonal neighbours of its winner; a point
// wins only when strictly cheaper than the best so far.
template <typename T, typename Terms>
int searchGrid(const Terms& terms, int depth, int x0, int y0, const ImSize* size, int rangeX, int rangeY, int* vx,
               int* vy) {
    const ImSize block = *size;
    // 1e50 exceeds any real cost, so the first in-bounds point wins. If no grid point fits,
    // refinement centres on (0, 0), and the result is (0, 0) if nothing fits at all.
    double best = 1e50;
    int64_t bx = 0, by = 0;
    auto tryPoint = [&](int64_t x, int64_t y) {
        double c = 0.0;
        if (velocityCost<T>(terms, depth, x0, y0, block, x, y, &c) && c < best) {
            best = c;
            bx = x;
            by = y;
        }
    };
    // The grid uses offsets 1 - range, 3 - range, ... below range: rangeX 4 gives -3, -1, 1, 3,
    // and rangeX 3 gives -2, 0, 2. A range of 0 or less gives no grid points.
    for (int64_t gy = 1 - static_cast<int64_t>(rangeY); gy < rangeY; gy += 2)
        for (int64_t gx = 1 - static_cast<int64_t>(rangeX); gx < rangeX; gx += 2) tryPoint(gx, gy);
    // The grid winner is copied first, because tryPoint moves bx and by while the diagonals are
    // tried. Ties keep the earlier point.
    const int64_t cx = bx, cy = by;
    tryPoint(cx - 1, cy - 1);
    tryPoint(cx + 1, cy - 1);
    tryPoint(cx - 1, cy + 1);
    tryPoint(cx + 1, cy + 1);
    // Every point tried lies within [-range, range] (or [-1, 1]), so it fits an int.
    *vx = static_cast<int>(bx);
    *vy = static_cast<int>(by);
    // Always 1, even when no point fitted.
    return 1;
}

template <typename C>
int searchFixed(const C& curEven, const C& curOdd, const C& prev1, const C& prev2, const C& prev3, const C& prev4,
                const C& next1, const C& next2, const C& next3, const C& next4, int x0, int y0, const ImSize* size,
                int rangeX, int rangeY, int* vx, int* vy) {
    using T = std::remove_const_t<std::remove_pointer_t<decltype(imageOf(curEven).data)>>;
    // Entry k - 1 holds the images at distance k.
    const C* prev[4] = {&prev1, &prev2, &prev3, &prev4};
    const C* next[4] = {&next1, &next2, &next3, &next4};
    auto terms = [&](int k) {
        // Odd distances compare with curOdd and even ones with curEven.
        const C& cur = (k & 1) != 0 ? curOdd : curEven;
        return Term<T>{imageOf(cur), imageOf(*prev[k - 1]), imageOf(*next[k - 1])};
    };
    return searchGrid<T>(terms, 4, x0, y0, size, rangeX, rangeY, vx, vy);
}

template <typename C>
int searchWindow(const C* frames, int a, int x0, int y0, const ImSize* size, int rangeX, int rangeY, int* vx,
                 int* vy) {
    using T = std::remove_const_t<std::remove_pointer_t<decltype(imageOf(*frames).data)>>;
    auto terms = [&](int k) {
        // frames[a] is the current image, and distances 1..a read frames[0] through frames[2a], so
        // 2a + 1 entries are needed. With a of 0 every velocity costs 0 and the first grid point
        // wins.
        return Term<T>{imageOf(frames[a]), imageOf(frames[a - k]), imageOf(frames[a + k])};
    };
    return searchGrid<T>(terms, a, x0, y0, size, rangeX, rangeY, vx, vy);
}

}  // namespace

// The fixed-depth entry points (16-bit, 8-bit, 8-bit three-plane) differ only in element type.
int searchVelocity_16s(const Plane<short>& curEven, const Plane<short>& curOdd, const Plane<short>& prev1,
                       const Plane<short>& prev2, const Plane<short>& prev3, const Plane<short>& prev4,
                       const Plane<short>& next1, const Plane<short>& next2, const Plane<short>& next3,
                       const Plane<short>& next4, int x0, int y0, const ImSize* size, int rangeX, int rangeY,
                       int* vx, int* vy) {
    return searchFixed(curEven, curOdd, prev1, prev2, prev3, prev4, next1, next2, next3, next4, x0, y0, size, rangeX,
                       rangeY, vx, vy);
}

int searchVelocity_8u(const Plane<unsigned char>& curEven, const Plane<unsigned char>& curOdd,
                      const Plane<unsigned char>& prev1, const Plane<unsigned char>& prev2,
                      const Plane<unsigned char>& prev3, const Plane<unsigned char>& prev4,
                      const Plane<unsigned char>& next1, const Plane<unsigned char>& next2,
                      const Plane<unsigned char>& next3, const Plane<unsigned char>& next4, int x0, int y0,
                      const ImSize* size, int rangeX, int rangeY, int* vx, int* vy) {
    return searchFixed(curEven, curOdd, prev1, prev2, prev3, prev4, next1, next2, next3, next4, x0, y0, size, rangeX,
                       rangeY, vx, vy);
}

int searchVelocity_8u_P3(const Planes3<unsigned char>& curEven, const Planes3<unsigned char>& curOdd,
                         const Planes3<unsigned char>& prev1, const Planes3<unsigned char>& prev2,
                         const Planes3<unsigned char>& prev3, const Planes3<unsigned char>& prev4,
                         const Planes3<unsigned char>& next1, const Planes3<unsigned char>& next2,
                         const Planes3<unsigned char>& next3, const Planes3<unsigned char>& next4, int x0, int y0,
                         const ImSize* size, int rangeX, int rangeY, int* vx, int* vy) {
    return searchFixed(curEven, curOdd, prev1, prev2, prev3, prev4, next1, next2, next3, next4, x0, y0, size, rangeX,
                       rangeY, vx, vy);
}

// The window entry points search to depth a over frames centred on a.
int searchVelocityN_16s(const Plane<short>* frames, int a, int x0, int y0, const ImSize* size, int rangeX, int rangeY,
                        int* vx, int* vy) {
    return searchWindow(frames, a, x0, y0, size, rangeX, rangeY, vx, vy);
}

int searchVelocityN_16s_P3(const Planes3<short>* frames, int a, int x0, int y0, const ImSize* size, int rangeX,
                           int rangeY, int* vx, int* vy) {
    return searchWindow(frames, a, x0, y0, size, rangeX, rangeY, vx, vy);
}

int searchVelocityN_8u(const Plane<unsigned char>* frames, int a, int x0, int y0, const ImSize* size, int rangeX,
                       int rangeY, int* vx, int* vy) {
    return searchWindow(frames, a, x0, y0, size, rangeX, rangeY, vx, vy);
}

int searchVelocityN_8u_P3(const Planes3<unsigned char>* frames, int a, int x0, int y0, const ImSize* size,
                          int rangeX, int rangeY, int* vx, int* vy) {
    return searchWindow(frames, a, x0, y0, size, rangeX, rangeY, vx, vy);
}
