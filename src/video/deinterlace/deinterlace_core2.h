// Second field deinterlacing scheme for three-plane 8-bit field tiles (Y, Cb, Cr):
// fills output field B (the other parity) and denoises the current field into A,
// from the current field F0 and its eight nearest fields (P1..P4 earlier, N1..N4
// later, nearest first), the window's fields in that order (FieldWindow). Row r
// of B and of P1, P3, N1, N3 lies halfway between F0's rows r and r + 1; P2, P4, N2, N4 are aligned with F0. All fields share F0's size
// w x h; the work window is (w - 56) x (h - 36) samples from (28, 18).
//
// Outline:
//  - B's base estimate is the half-row phase filter of F0 (all three planes), its
//    outer 3 rows and columns (which the filter leaves) replicated from the inside;
//  - one velocity for the tile (searchFieldVelocity_8u_P3 below);
//  - B: 56 candidates, each the rounded mean of two fields symmetric in time on a
//    motion trajectory through the missing sample (vertical motions in quarter
//    field rows), costed against a second pair through F0's rows and against a
//    smoothed activity floor, median-filtered and ranked into the n cheapest slots;
//  - A: 35 candidates of the same kind through F0's own rows;
//  - each output is blended from its base and its slots through the Gaussian table
//    of its level (slot_blend.h): B with base weight max(255 weightB, 1e-5), A with
//    max(255 weightA, 1e-5) over F0.
// A level counts as given when it is at least 0.51 (single precision; NaN counts as
// below): with both levels below, A = F0 and B is its phase filter; with levelA
// below, A = F0 and B is blended. A level of 0 or less (or NaN) blends through the
// table {255, 0, 0, ...}.
// With showConfidence set, plane 2 of A's and B's windows holds B's weight sum
// halved (rounded to nearest, ties to even, at most 255) instead of chroma.
//
// Result: 0 when the window is below 2 x 2, n is outside 1..8 or a field holds
// fewer samples than F0 (A and B are then copies of F0), 1 otherwise. MemoryException when the work planes cannot be had;
// B then holds its phase filter and A what it held. Nothing is kept between calls.
#pragma once

#include "image/plane.h"
#include "video/deinterlace/deinterlace_core.h"

struct Deinterlace2Settings {
    int showConfidence;  // non-zero: B's weight map in plane 2 of both windows
    float levelA;        // level of A's blend (the current field's denoising)
    float levelB;        // level of B's blend (the rebuilt field)
    float weightA;       // base weight of A's blend
    float weightB;       // base weight of B's blend
    int n;               // slots kept per sample, 1..8
};

int deinterlaceCore2_8u_P3(const FieldWindow<Planes3<unsigned char>>& window, Planes3<unsigned char>& A,
                           Planes3<unsigned char>& B, const Deinterlace2Settings& settings);

// The tile velocity of the scheme (columns and field rows per field interval), on
// plane 0 over the block of size at (x0, y0). Cost of (vx, vy): the sum, in this
// order, of the sums of absolute differences between F0 and P2 at (-2vx, -2vy), F0
// and N2 at (2vx, 2vy), F0 and P4 at (-4vx, -4vy), F0 and N4 at (4vx, 4vy), P1 at
// (-vx, -vy) and N1 at (vx, vy), P1 at (-vx, -vy) and N3 at (3vx, 3vy), P3 at
// (-3vx, -3vy) and N1 at (vx, vy). Grid vy = -1, 1 (outer) by vx = -3, -1, 1, 3,
// then the four diagonal neighbours of the grid winner ((-1, -1), (1, -1), (-1, 1),
// (1, 1) in this order); a point wins only when strictly cheaper. The caller keeps
// every displaced block inside its field (16 columns and 8 rows of reach).
void searchFieldVelocity_8u_P3(const FieldWindow<Planes3<unsigned char>>& window, int x0, int y0, ImSize size,
                               int* vx, int* vy);
