// Neighbour bounds and selection on three-plane 8-bit images (luma in plane 0).
//
// Bound images are built from a source sample P(0, 0) = src(x + i, y + j) and its
// neighbours, all three planes taken together, decided on luma alone:
//  - neighbourBoundsV_8u_P3: upper = P(0, 0), replaced by P(0, 1) where that one's
//    luma is greater; lower likewise where it is less;
//  - neighbourBoundsH_8u_P3: the same with P(1, 0);
//  - neighbourBounds2x2_8u_P3: P(1, 0), P(0, 1), P(1, 1) in this order, each
//    compared with P(0, 0) (not with the bound so far), so the last brighter (or
//    darker) neighbour wins, not necessarily the brightest (darkest).
// Then every plane of upper is raised by `tolerance` and of lower lowered by it,
// saturated to 0..255. The block size is lower's; `mask` is a scratch plane of at
// least that size.
//
// Selection replaces estimated samples whose luma leaves the bounds by the
// fallback's samples (all three planes):
//  - selectNeighbour_8u_P3: image(x + i, y + j) above upper(i, j), then, with the
//    image as it now is, below lower(i, j) → fallback(x + i, y + j);
//  - selectVerticalPair_8u_P3: single-plane luma bounds of P(0, 0) and P(0, 1) of
//    src plus or minus the tolerance into `lower` / `upper`; then out(i, j) above
//    upper, then below lower → fallback(x + i, y + j). The block size is out's.
#pragma once

#include "image/plane.h"

void neighbourBoundsV_8u_P3(const Planes3<unsigned char>& src, int x, int y, unsigned char tolerance,
                            Planes3<unsigned char>& lower, Planes3<unsigned char>& upper,
                            Plane<unsigned char>& mask);
void neighbourBoundsH_8u_P3(const Planes3<unsigned char>& src, int x, int y, unsigned char tolerance,
                            Planes3<unsigned char>& lower, Planes3<unsigned char>& upper,
                            Plane<unsigned char>& mask);
void neighbourBounds2x2_8u_P3(const Planes3<unsigned char>& src, int x, int y, unsigned char tolerance,
                              Planes3<unsigned char>& lower, Planes3<unsigned char>& upper,
                              Plane<unsigned char>& mask);
void selectNeighbour_8u_P3(const Planes3<unsigned char>& fallback, Planes3<unsigned char>& image, int x, int y,
                           const Planes3<unsigned char>& lower, const Planes3<unsigned char>& upper,
                           Plane<unsigned char>& mask);
void selectVerticalPair_8u_P3(unsigned char tolerance, const Planes3<unsigned char>& src,
                              const Planes3<unsigned char>& fallback, int x, int y, Planes3<unsigned char>& out,
                              Plane<unsigned char>& lower, Plane<unsigned char>& upper, Plane<unsigned char>& mask);
