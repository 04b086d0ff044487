// Small separable Gaussian blurs on plane records: the fixed 3 x 3 Gaussians, the
// 9-tap integer blurs of 8-bit and 16-bit planes, the variable-length integer blur
// of a float plane, the 7-tap table blur and the float blurs of three planes.
// Kernels and the sigma rule: gauss_kernels.h.
//
// Every blur filters the inside of a plane and leaves a band at the edges that
// callers treat as margin (4 samples for the 9-tap kernels, 3 for the 7-tap
// table, half the kernel for the variable and float kernels, 8 for the 17-tap
// table, 1 for the 3 x 3 Gaussians). In-place members run two passes through a
// scratch plane S of the plane P's size (band b):
//  1. vertical: when sigmaY > 0.4, P filtered along columns into S rows b..h-b-1
//     (all w columns); S's top and bottom b rows are not written. Otherwise S = P.
//  2. horizontal: when sigmaX > 0.4, S filtered along rows (all h rows) into P
//     columns b..w-b-1; P's left and right b columns keep their values.
//     Otherwise P = S.
// So after a vertical pass, P's top and bottom b rows are the horizontal pass of
// what S held there: with a caller's scratch, its previous contents (video callers
// rely on this); with a scratch the member allocates itself, those scratch rows
// are first set from P's own top and bottom rows, so the band is P blurred along
// rows only and never undefined. The float blurs of three planes fill their own
// temporary's band rows from the source the same way.
//
// Safety rules beyond the plain algorithm:
//  - a pass whose area is empty (plane no larger than twice the band) is skipped,
//    so undersized planes are never read or written out of bounds;
//  - a caller's scratch (or destination) that cannot hold what the member writes
//    is reallocated first: to exactly the plane's size for the single-plane 9-tap
//    blurs (whose scratch must match the plane), to the plane's size when smaller
//    for the others. A scratch reallocated this way counts as the member's own
//    (its band rows are set from the plane). A scratch of the required size keeps
//    its block and contents.
//
// Failures: MemoryException when an own scratch or a reallocation cannot be had;
// the member's own planes are released on the way out. Kit statuses are ignored,
// except by gaussBlur17_32f_C1. Nothing is shared between calls: members may run
// concurrently on distinct planes and scratch planes. guassFilter runs its three
// planes on the OpenMP thread team; every other member is serial (the kit passes
// themselves split large planes across the team when called outside a parallel
// region). Results never depend on the code path or the thread count.
#pragma once

#include "filters/gauss_kernels.h"
#include "image/plane.h"

// ---- 3 x 3 Gaussian (1 2 1) x (1 2 1) / 16, halves to even ---------------------
//
// src's inner (w - 2) x (h - 2) area at (1, 1) into the same area of dst; dst's
// outer ring of one sample is not written. dst must be at least src's size. Return 1.
int gauss3x3_16s_C1(const Plane<short>& src, Plane<short>& dst);
int gauss3x3_8u_C1(const Plane<unsigned char>& src, Plane<unsigned char>& dst);
// From plane0 of src (w, h: src's size).
int gauss3x3_8u_P3C1(const Planes3<unsigned char>& src, Plane<unsigned char>& dst);

// ---- 9-tap integer blurs (band 4) -------------------------------------------------
//
// In place, through the caller's scratch of the plane's size. Return 0 with
// nothing done when sigmaX and sigmaY are both <= 0.4, else 1.
int gaussBlur_8u_C1I(Plane<unsigned char>& plane, float sigmaX, float sigmaY, Plane<unsigned char>& scratch);
int gaussBlur_16s_C1I(Plane<short>& plane, float sigmaX, float sigmaY, Plane<short>& scratch);
// Own scratch; sigma^2 rounded to single precision.
int gaussBlurOwn_16s_C1I(Plane<short>& plane, float sigmaX, float sigmaY);

// Planes 0, 1, 2 in turn, each with its own sigmaX[k], sigmaY[k], through one
// scratch plane (at least w x h). gaussBlur_8u_P3I always returns 1 (a plane with
// both sigmas <= 0.4 is copied out and back); the 16-bit members return 0 with
// nothing done when all six sigmas are <= 0.4, else 1.
int gaussBlur_8u_P3I(Planes3<unsigned char>& planes, const float sigmaX[3], const float sigmaY[3],
                     Plane<unsigned char>& scratch);
int gaussBlur_16s_P3I(Planes3<short>& planes, const float sigmaX[3], const float sigmaY[3], Plane<short>& scratch);
// Own scratch; sigma^2 rounded to single precision.
int gaussBlurOwn_16s_P3I(Planes3<short>& planes, const float sigmaX[3], const float sigmaY[3]);

// ---- variable-length integer blur of a float plane ----------------------------------
//
// The plane is converted to signed 16-bit (nearest, ties to even, saturated), blurred
// with the variable-length kernels (vertical band n/2 of the vertical length,
// horizontal band n/2 of the horizontal one) through two own 16-bit planes and
// converted back (exact), whole plane. Returns 0 with nothing done when both sigmas
// are <= 0.4; else the margin: the vertical band if that pass ran, raised to the
// horizontal band if that pass ran.
int gaussBlurVar_16s_C1I(Plane<float>& plane, float sigmaX, float sigmaY);

// ---- 7-tap table blur (band 3) --------------------------------------------------------
//
// In place through an own float scratch, kernels gaussKernel7(sigmaY) vertically and
// gaussKernel7(sigmaX) horizontally, each axis only when its sigma exceeds 0.4. No
// early exit: with both sigmas <= 0.4 the plane is copied out and back. Returns 1.
int gaussBlur7_32f_C1I(Plane<float>& plane, float sigmaX, float sigmaY);

// ---- float blurs of three planes (band n/2 of the float kernel) ----------------------
//
// dst = the blur of src with the float kernel of sigma on both axes, planes 0, 1, 2.
// Returns 0 with dst untouched when sigma <= 0.4, else 1. dst's left and right
// n/2 columns keep their previous contents; its top and bottom n/2 rows hold src
// blurred along rows only (guassFilter) or the horizontal pass of the scratch's rows
// there (gaussBlur_32f_P3). dst is made at least src's size; src and dst may be
// the same record.
// guassFilter: Gaussian blur of three float planes, with its own temporary three
// planes, the planes in parallel on the team.
int guassFilter(const Planes3<float>& src, Planes3<float>& dst, float sigma);
// The same, serial, through the caller's one scratch plane (at least src's size).
int gaussBlur_32f_P3(const Planes3<float>& src, Planes3<float>& dst, float sigma, Plane<float>& scratch);

// ---- 17-tap table blur (band 8) --------------------------------------------------------
//
// For type 1..5 (kernel: gaussKernel17): vertical pass of src into the scratch over
// w x (h - 16) at row 8, horizontal pass into dst over (w - 16) x (h - 16) at (8, 8);
// only that inner area of dst is written. Returns the kit status of the horizontal
// pass (kitStsSizeErr, nothing written, for a plane of 16 or fewer rows or columns);
// type - 1 with nothing done for any other type. Scratch and dst: at least src's size.
int gaussBlur17_32f_C1(const Plane<float>& src, Plane<float>& dst, int type, Plane<float>& scratch);
