// Constant-velocity motion search: one whole-pixel velocity (vx, vy) per time
// step for a block of a window of images, assuming everything in the block moves
// uniformly.
//
// Cost of a velocity: the sum of absolute sample differences (exact, accumulated
// in double) between the block of the current image at (x0, y0) and the blocks of
// the other images, each displaced by its time distance k times the velocity: an
// image k steps earlier is read at (x0 - k vx, y0 - k vy), one k steps later at
// (x0 + k vx, y0 + k vy). For k = 1, 2, ... the earlier image's term is added,
// then the later one's.
//
// Both families are templates over the image record C (Plane<unsigned char>,
// Plane<short>, Planes3<unsigned char>, Planes3<short>) and search the area
// {x0, y0, size, rangeX, rangeY}:
//  - Fixed distances (searchVelocity(images, area, vx, vy)): references 1..4
//    steps earlier (prev[0..3]) and later (next[0..3]); the odd distances 1 and 3
//    compare with curOdd, the even distances 2 and 4 with curEven (the deinterlace
//    cores pass the current field resampled to the other field's rows as curOdd).
//  - Windows (searchVelocityN(frames, a, area, vx, vy), and the typed names
//    searchVelocityN_* the 2x and fusion cores call): 2a + 1 images in time
//    order, oldest first, the current one at index a; distances 1..a. With a < 1
//    every cost is 0 (and the array is not read).
// Three-plane records are compared on plane 0 only (its step; planes 1 and 2 unread).
//
// Search: best = 1e50, (vx, vy) = (0, 0). Coarse grid gy = 1 - rangeY, 3 - rangeY,
// ... < rangeY (outer), gx likewise (inner); a point replaces the best only when
// strictly cheaper. Then the four diagonal neighbours of the grid winner (cx, cy)
// (or of (0, 0) when the grid is empty, i.e. a range <= 0), in the order
// (cx-1, cy-1), (cx+1, cy-1), (cx-1, cy+1), (cx+1, cy+1), again only when strictly
// cheaper. So ties keep the smaller gy, then the smaller gx, and |vx| <= rangeX,
// |vy| <= rangeY for positive ranges. Returns 1 with (vx, vy) written.
//
// Safety rule beyond the plain algorithm: a velocity for which any compared block
// would reach outside its image (or an image without storage) is not evaluated,
// as if it cost more than any other. Callers that keep every displaced block
// inside its images (x0 - D R >= 0 and x0 + width + D R <= image width for the
// largest distance D and reach R = range, the same for rows) see no difference.
// When no velocity can be evaluated, the result is (0, 0). A block of zero width
// or height costs 0 everywhere and reads nothing.
//
// No state, no allocation; any number of calls may run at once. Exact integer
// sums make the result independent of the code path and the thread count.
#pragma once

#include <array>

#include "image/plane.h"

// Where a search looks: the block of `size` at (x0, y0) of the current image, and
// the ranges of the coarse grid. within: the caller knows that every sample the
// search can read lies within 32768 consecutive values, so the search takes
// the shorter 16-bit sums without checking the images itself (unset, it checks).
struct SearchArea {
    int x0, y0;
    ImSize size;
    int rangeX, rangeY;
    bool within = false;
};

// The ten images of the fixed-distance search.
template <typename C>
struct FixedSearchImages {
    const C* curEven;
    const C* curOdd;
    std::array<const C*, 4> prev;  // 1..4 steps earlier
    std::array<const C*, 4> next;  // 1..4 steps later
};

template <typename C>
int searchVelocity(const FixedSearchImages<C>& images, const SearchArea& area, int* vx, int* vy);

template <typename C>
int searchVelocityN(const C* frames, int a, const SearchArea& area, int* vx, int* vy);

extern template int searchVelocity(const FixedSearchImages<Plane<unsigned char>>&, const SearchArea&, int*, int*);
extern template int searchVelocity(const FixedSearchImages<Plane<short>>&, const SearchArea&, int*, int*);
extern template int searchVelocity(const FixedSearchImages<Planes3<unsigned char>>&, const SearchArea&, int*, int*);
extern template int searchVelocityN(const Plane<unsigned char>*, int, const SearchArea&, int*, int*);
extern template int searchVelocityN(const Plane<short>*, int, const SearchArea&, int*, int*);
extern template int searchVelocityN(const Planes3<unsigned char>*, int, const SearchArea&, int*, int*);
extern template int searchVelocityN(const Planes3<short>*, int, const SearchArea&, int*, int*);

// The window members by their typed names, with the area as separate arguments.
template <typename C>
int searchVelocityWindow(const C* frames, int a, int x0, int y0, const ImSize* size, int rangeX, int rangeY, int* vx,
                         int* vy) {
    return searchVelocityN(frames, a, SearchArea{x0, y0, *size, rangeX, rangeY}, vx, vy);
}
inline constexpr auto searchVelocityN_16s = &searchVelocityWindow<Plane<short>>;
inline constexpr auto searchVelocityN_16s_P3 = &searchVelocityWindow<Planes3<short>>;
inline constexpr auto searchVelocityN_8u = &searchVelocityWindow<Plane<unsigned char>>;
inline constexpr auto searchVelocityN_8u_P3 = &searchVelocityWindow<Planes3<unsigned char>>;
