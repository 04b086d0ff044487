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
// Two families:
//  - Fixed distances (searchVelocity_*): references 1..4 steps earlier (prev1..4)
//    and later (next1..4); the odd distances 1 and 3 compare with curOdd, the even
//    distances 2 and 4 with curEven (the deinterlace cores pass the current field
//    resampled to the other parity's rows as curOdd).
//  - Windows (searchVelocityN_*): 2a + 1 images in time order, oldest first, the
//    current one at index a; distances 1..a. With a < 1 every cost is 0 (and the
//    array is not read).
// The three-plane members compare plane 0 only (its step; planes 1 and 2 unread).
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

#include "image/plane.h"

int searchVelocity_16s(const Plane<short>& curEven, const Plane<short>& curOdd, const Plane<short>& prev1,
                       const Plane<short>& prev2, const Plane<short>& prev3, const Plane<short>& prev4,
                       const Plane<short>& next1, const Plane<short>& next2, const Plane<short>& next3,
                       const Plane<short>& next4, int x0, int y0, const ImSize* size, int rangeX, int rangeY,
                       int* vx, int* vy);
int searchVelocity_8u(const Plane<unsigned char>& curEven, const Plane<unsigned char>& curOdd,
                      const Plane<unsigned char>& prev1, const Plane<unsigned char>& prev2,
                      const Plane<unsigned char>& prev3, const Plane<unsigned char>& prev4,
                      const Plane<unsigned char>& next1, const Plane<unsigned char>& next2,
                      const Plane<unsigned char>& next3, const Plane<unsigned char>& next4, int x0, int y0,
                      const ImSize* size, int rangeX, int rangeY, int* vx, int* vy);
int searchVelocity_8u_P3(const Planes3<unsigned char>& curEven, const Planes3<unsigned char>& curOdd,
                         const Planes3<unsigned char>& prev1, const Planes3<unsigned char>& prev2,
                         const Planes3<unsigned char>& prev3, const Planes3<unsigned char>& prev4,
                         const Planes3<unsigned char>& next1, const Planes3<unsigned char>& next2,
                         const Planes3<unsigned char>& next3, const Planes3<unsigned char>& next4, int x0, int y0,
                         const ImSize* size, int rangeX, int rangeY, int* vx, int* vy);

int searchVelocityN_16s(const Plane<short>* frames, int a, int x0, int y0, const ImSize* size, int rangeX, int rangeY,
                        int* vx, int* vy);
int searchVelocityN_16s_P3(const Planes3<short>* frames, int a, int x0, int y0, const ImSize* size, int rangeX,
                           int rangeY, int* vx, int* vy);
int searchVelocityN_8u(const Plane<unsigned char>* frames, int a, int x0, int y0, const ImSize* size, int rangeX,
                       int rangeY, int* vx, int* vy);
int searchVelocityN_8u_P3(const Planes3<unsigned char>* frames, int a, int x0, int y0, const ImSize* size,
                          int rangeX, int rangeY, int* vx, int* vy);
