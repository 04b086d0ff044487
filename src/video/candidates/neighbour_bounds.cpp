/*
 * Builds per-pixel lower and upper colour bounds for a block from a source pixel and its
 * neighbours, then replaces estimated pixels whose luma leaves those bounds with a fallback's
 * pixels. Every step is a luma compare into the shared scratch mask followed by a masked copy of
 * all three planes, so each compare overwrites the mask the previous copy read.
 */
#include "video/candidates/neighbour_bounds.h"

#include "kit/kit.h"
#include "video/candidates/candidate_steps.h"

namespace {

using U8 = unsigned char;
using cand_steps::at;
using cand_steps::out;
using cand_steps::Src;

constexpr int kLess = 0;
constexpr int kGreater = 4;

// mask = (a op b) over the block.
void compare(Src<U8> a, Src<U8> b, Plane<U8>& mask, ImSize r, int op) {
    // op goes straight to the kit as its comparison code; only kLess and kGreater are used in this
    // file.
    kitCompare_8u_C1(a.data, a.step, b.data, b.step, mask.data, mask.step, r, op);
}

// All three planes of src at (x, y) into dst at (dx, dy) where the mask is set.
void copyMasked3(const Planes3<U8>& src, int x, int y, Planes3<U8>& dst, int dx, int dy, const Plane<U8>& mask,
                 ImSize r) {
    for (int k = 0; k < 3; ++k) {
        const Src<U8> s = at(src, k, x, y);
        kitCopyMasked_8u_C1(s.data, s.step, out(dst, k, dx, dy).data, dst.step, r, mask.data, mask.step);
    }
}

// One bound: start from P(0, 0), take each neighbour whose luma compares `op`
// with P(0, 0)'s, then apply the tolerance.
void bound(const Planes3<U8>& src, int x, int y, const int (*neighbours)[2], int count, int op, U8 tolerance,
           Planes3<U8>& b, Plane<U8>& mask, ImSize r) {
    // Each neighbour is compared with P(0, 0), not with the bound so far, so a later passing
    // neighbour overwrites an earlier one: with P(0, 0) luma 80 and kSquare neighbours of luma 120
    // then 90, upper ends with the colour of luma 90.
    for (int k = 0; k < 3; ++k) cand_steps::copyRegion(at(src, k, x, y), out(b, k), r);
    for (int n = 0; n < count; ++n) {
        const int nx = x + neighbours[n][0], ny = y + neighbours[n][1];
        compare(at(src, 0, nx, ny), at(src, 0, x, y), mask, r, op);
        copyMasked3(src, nx, ny, b, 0, 0, mask, r);
    }
    for (int k = 0; k < 3; ++k) {
        // Only kGreater raises; any other op lowers, with scale factor 0, so a tolerance of 20
        // takes 250 to 255 and 10 to 0.
        if (op == kGreater)
            kitAddC_8u_C1ISfs(tolerance, b.plane(k), b.step, r, 0);
        else
            kitSubC_8u_C1ISfs(tolerance, b.plane(k), b.step, r, 0);
    }
}

void bounds(const Planes3<U8>& src, int x, int y, const int (*neighbours)[2], int count, U8 tolerance,
            Planes3<U8>& lower, Planes3<U8>& upper, Plane<U8>& mask) {
    const ImSize r = lower.size();
    // An empty block returns before the mask or either bound is touched.
    if (cand_steps::emptyBlock(r)) return;
    // The two bounds share only the scratch mask, so their order does not change either result.
    bound(src, x, y, neighbours, count, kGreater, tolerance, upper, mask, r);
    bound(src, x, y, neighbours, count, kLess, tolerance, lower, mask, r);
}

// Offsets are {dx, dy} from P(0, 0); kSquare's order decides which neighbour wins in the 2x2
// bound.
constexpr int kBelow[1][2] = {{0, 1}};
constexpr int kRight[1][2] = {{1, 0}};
constexpr int kSquare[3][2] = {{1, 0}, {0, 1}, {1, 1}};

// Where the luma of `image` at (x, y) compares `op` with `limit`, all three planes
// there take the fallback's samples at (fx, fy).
void replaceWhere(Planes3<U8>& image, int x, int y, Src<U8> limit, int op, const Planes3<U8>& fallback, int fx,
                  int fy, Plane<U8>& mask, ImSize r) {
    compare(at(image, 0, x, y), limit, mask, r, op);
    copyMasked3(fallback, fx, fy, image, x, y, mask, r);
}

}  // namespace

void neighbourBoundsV_8u_P3(const Planes3<U8>& src, int x, int y, U8 tolerance, Planes3<U8>& lower,
                            Planes3<U8>& upper, Plane<U8>& mask) {
    bounds(src, x, y, kBelow, 1, tolerance, lower, upper, mask);
}

void neighbourBoundsH_8u_P3(const Planes3<U8>& src, int x, int y, U8 tolerance, Planes3<U8>& lower,
                            Planes3<U8>& upper, Plane<U8>& mask) {
    bounds(src, x, y, kRight, 1, tolerance, lower, upper, mask);
}

void neighbourBounds2x2_8u_P3(const Planes3<U8>& src, int x, int y, U8 tolerance, Planes3<U8>& lower,
                              Planes3<U8>& upper, Plane<U8>& mask) {
    bounds(src, x, y, kSquare, 3, tolerance, lower, upper, mask);
}

void selectNeighbour_8u_P3(const Planes3<U8>& fallback, Planes3<U8>& image, int x, int y, const Planes3<U8>& lower,
                           const Planes3<U8>& upper, Plane<U8>& mask) {
    const ImSize r = lower.size();
    if (cand_steps::emptyBlock(r)) return;
    // The lower test runs on the image after the upper replacement, so a pixel already taken from
    // the fallback is compared again using the fallback's luma.
    replaceWhere(image, x, y, at(upper, 0, 0, 0), kGreater, fallback, x, y, mask, r);
    replaceWhere(image, x, y, at(lower, 0, 0, 0), kLess, fallback, x, y, mask, r);
}

void selectVerticalPair_8u_P3(U8 tolerance, const Planes3<U8>& src, const Planes3<U8>& fallback, int x, int y,
                              Planes3<U8>& outImage, Plane<U8>& lower, Plane<U8>& upper, Plane<U8>& mask) {
    const ImSize r = outImage.size();
    if (cand_steps::emptyBlock(r)) return;
    const Src<U8> p = at(src, 0, x, y), below = at(src, 0, x, y + 1);
    // upper and lower here are single luma planes, so only plane 0 of src is copied and shifted by
    // the tolerance.
    cand_steps::copyRegion(p, out(upper), r);
    compare(below, p, mask, r, kGreater);
    kitCopyMasked_8u_C1(below.data, below.step, upper.data, upper.step, r, mask.data, mask.step);
    kitAddC_8u_C1ISfs(tolerance, upper.data, upper.step, r, 0);
    cand_steps::copyRegion(p, out(lower), r);
    compare(below, p, mask, r, kLess);
    kitCopyMasked_8u_C1(below.data, below.step, lower.data, lower.step, r, mask.data, mask.step);
    kitSubC_8u_C1ISfs(tolerance, lower.data, lower.step, r, 0);
    // outImage is addressed from its own origin, the fallback at (x, y).
    compare(at(outImage, 0, 0, 0), at(upper, 0, 0), mask, r, kGreater);
    copyMasked3(fallback, x, y, outImage, 0, 0, mask, r);
    // As in selectNeighbour_8u_P3, this test sees outImage after the upper replacement.
    compare(at(outImage, 0, 0, 0), at(lower, 0, 0), mask, r, kLess);
    copyMasked3(fallback, x, y, outImage, 0, 0, mask, r);
}
