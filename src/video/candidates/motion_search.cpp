#include "video/candidates/motion_search.h"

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
    const T* data;
    int step;
    int width;
    int height;
};

template <typename T>
SearchImage<T> imageOf(const Plane<T>& p) {
    return {p.data, p.step, p.width, p.height};
}

template <typename T>
SearchImage<T> imageOf(const Planes3<T>& p) {
    return {p.plane0, p.step, p.width, p.height};
}

// One distance k of the cost: the current image and the images k steps earlier
// and later.
template <typename T>
struct Term {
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

// Rows of the block summed for every distance before the running cost is
// compared with the limit.
constexpr int kBandRows = 32;

// Pairs of blocks summed by one call of the narrow 16-bit sums.
constexpr int kNarrowPairs = 8;

// Whether every sample the search may compare lies within 32768 consecutive
// values, so that the narrow 16-bit sums give the exact costs: the samples of
// each image within the union of the blocks it is read at over every velocity
// the search can try (|vx| <= max(rangeX, 1), |vy| <= max(rangeY, 1)), clipped
// to the image (a block reaching outside is never read). 8-bit images, and
// empty blocks, which read nothing, take the plain sums.
template <typename T, typename Terms>
bool narrowSamples(const Terms& terms, int depth, const SearchArea& area) {
    if constexpr (sizeof(T) != 2) {
        return false;
    } else {
        const ImSize block = area.size;
        if (block.width <= 0 || block.height <= 0) return false;
        const int64_t rx = area.rangeX > 1 ? area.rangeX : 1, ry = area.rangeY > 1 ? area.rangeY : 1;
        int lo = 32767, hi = -32768;
        auto widen = [&](const SearchImage<T>& im, int64_t reachX, int64_t reachY) {
            if (im.data == nullptr) return;
            const int64_t xa = area.x0 - reachX > 0 ? area.x0 - reachX : 0;
            const int64_t ya = area.y0 - reachY > 0 ? area.y0 - reachY : 0;
            const int64_t xb = area.x0 + block.width + reachX < im.width ? area.x0 + block.width + reachX : im.width;
            const int64_t yb = area.y0 + block.height + reachY < im.height ? area.y0 + block.height + reachY : im.height;
            if (xb <= xa || yb <= ya) return;
            block_sad::widenRange(at(im, xa, ya), im.step, ImSize{static_cast<int>(xb - xa), static_cast<int>(yb - ya)},
                                  &lo, &hi);
        };
        std::array<const T*, 2> seen{};  // current images already covered
        for (int k = 1; k <= depth; ++k) {
            const Term<T> t = terms(k);
            if (t.cur.data != seen[0] && t.cur.data != seen[1]) {
                widen(t.cur, 0, 0);
                seen[k & 1] = t.cur.data;
            }
            widen(t.prev, k * rx, k * ry);
            widen(t.next, k * rx, k * ry);
        }
        return hi - lo <= 32767;
    }
}

// The narrow sums of one band at velocity (vx, vy): every distance's pairs of
// blocks, up to kNarrowPairs a call.
template <typename Terms>
double narrowBand(const Terms& terms, int depth, int x0, int64_t y, ImSize band, int64_t vx, int64_t vy) {
    const short* a[kNarrowPairs];
    const short* b[kNarrowPairs];
    int aStep[kNarrowPairs], bStep[kNarrowPairs];
    int n = 0;
    double sum = 0.0;
    auto add = [&](const SearchImage<short>& cur, const short* c, const SearchImage<short>& other, const short* o) {
        a[n] = c;
        aStep[n] = cur.step;
        b[n] = o;
        bStep[n] = other.step;
        if (++n == kNarrowPairs) {
            sum += block_sad::sadNarrow(a, aStep, b, bStep, n, band);
            n = 0;
        }
    };
    for (int k = 1; k <= depth; ++k) {
        const Term<short> t = terms(k);
        const int64_t dx = k * vx, dy = k * vy;
        const short* c = at(t.cur, x0, y);
        add(t.cur, c, t.prev, at(t.prev, x0 - dx, y - dy));
        add(t.cur, c, t.next, at(t.next, x0 + dx, y + dy));
    }
    if (n > 0) sum += block_sad::sadNarrow(a, aStep, b, bStep, n, band);
    return sum;
}

// Cost of velocity (vx, vy) over distances 1..depth, terms(k) giving distance k's
// images. False, with nothing read, when a block would leave its image; false
// too once the cost is known to reach `limit`: it is a sum of non-negative exact
// integers (a double holds them exactly), so a part of it that reaches the limit
// shows that the whole does. The block is summed in bands of rows, every
// distance for a band, which gives the same exact sum.
template <typename T, typename Terms>
bool velocityCost(const Terms& terms, int depth, int x0, int y0, ImSize block, int64_t vx, int64_t vy, bool narrow,
                  double limit, double* cost) {
    for (int k = 1; k <= depth; ++k) {
        const Term<T> t = terms(k);
        const int64_t dx = k * vx, dy = k * vy;
        if (!fits(t.cur, x0, y0, block) || !fits(t.prev, x0 - dx, y0 - dy, block) ||
            !fits(t.next, x0 + dx, y0 + dy, block))
            return false;
    }
    if (block.width <= 0 || block.height <= 0) {
        *cost = 0.0;
        return 0.0 < limit;
    }
    double sum = 0.0;
    for (int b0 = 0; b0 < block.height; b0 += kBandRows) {
        const ImSize band{block.width, block.height - b0 < kBandRows ? block.height - b0 : kBandRows};
        const int64_t y = y0 + static_cast<int64_t>(b0);
        if constexpr (sizeof(T) == 2) {
            if (narrow) {
                sum += narrowBand(terms, depth, x0, y, band, vx, vy);
                if (!(sum < limit)) return false;
                continue;
            }
        }
        for (int k = 1; k <= depth; ++k) {
            const Term<T> t = terms(k);
            const int64_t dx = k * vx, dy = k * vy;
            const T* c = at(t.cur, x0, y);
            sum += block_sad::sad(c, t.cur.step, at(t.prev, x0 - dx, y - dy), t.prev.step, band);
            sum += block_sad::sad(c, t.cur.step, at(t.next, x0 + dx, y + dy), t.next.step, band);
        }
        if (!(sum < limit)) return false;
    }
    *cost = sum;
    return true;
}

// Coarse grid of step 2, then the four diagonal neighbours of its winner; a point
// wins only when strictly cheaper than the best so far.
template <typename T, typename Terms>
int searchGrid(const Terms& terms, int depth, const SearchArea& area, int* vx, int* vy) {
    const ImSize block = area.size;
    const int x0 = area.x0, y0 = area.y0, rangeX = area.rangeX, rangeY = area.rangeY;
    const bool narrow = area.within || narrowSamples<T>(terms, depth, area);
    double best = 1e50;
    int64_t bx = 0, by = 0;
    auto tryPoint = [&](int64_t x, int64_t y) {
        double c = 0.0;
        if (velocityCost<T>(terms, depth, x0, y0, block, x, y, narrow, best, &c)) {
            best = c;
            bx = x;
            by = y;
        }
    };
    for (int64_t gy = 1 - static_cast<int64_t>(rangeY); gy < rangeY; gy += 2)
        for (int64_t gx = 1 - static_cast<int64_t>(rangeX); gx < rangeX; gx += 2) tryPoint(gx, gy);
    const int64_t cx = bx, cy = by;
    tryPoint(cx - 1, cy - 1);
    tryPoint(cx + 1, cy - 1);
    tryPoint(cx - 1, cy + 1);
    tryPoint(cx + 1, cy + 1);
    // Every point tried lies within [-range, range] (or [-1, 1]), so it fits an int.
    *vx = static_cast<int>(bx);
    *vy = static_cast<int>(by);
    return 1;
}

}  // namespace

template <typename C>
int searchVelocity(const FixedSearchImages<C>& images, const SearchArea& area, int* vx, int* vy) {
    using T = std::remove_const_t<std::remove_pointer_t<decltype(imageOf(*images.curEven).data)>>;
    auto terms = [&](int k) {
        const C& cur = (k & 1) != 0 ? *images.curOdd : *images.curEven;
        const std::size_t i = static_cast<std::size_t>(k - 1);
        return Term<T>{imageOf(cur), imageOf(*images.prev[i]), imageOf(*images.next[i])};
    };
    return searchGrid<T>(terms, 4, area, vx, vy);
}

template <typename C>
int searchVelocityN(const C* frames, int a, const SearchArea& area, int* vx, int* vy) {
    using T = std::remove_const_t<std::remove_pointer_t<decltype(imageOf(*frames).data)>>;
    auto terms = [&](int k) {
        return Term<T>{imageOf(frames[a]), imageOf(frames[a - k]), imageOf(frames[a + k])};
    };
    return searchGrid<T>(terms, a, area, vx, vy);
}

template int searchVelocity(const FixedSearchImages<Plane<unsigned char>>&, const SearchArea&, int*, int*);
template int searchVelocity(const FixedSearchImages<Plane<short>>&, const SearchArea&, int*, int*);
template int searchVelocity(const FixedSearchImages<Planes3<unsigned char>>&, const SearchArea&, int*, int*);
template int searchVelocityN(const Plane<unsigned char>*, int, const SearchArea&, int*, int*);
template int searchVelocityN(const Plane<short>*, int, const SearchArea&, int*, int*);
template int searchVelocityN(const Planes3<unsigned char>*, int, const SearchArea&, int*, int*);
template int searchVelocityN(const Planes3<short>*, int, const SearchArea&, int*, int*);
