// Edge-preserving smoothing of one float plane on a bilateral grid.
//
// Every pixel of the value plane is accumulated into the cell of its position and
// of its guide value (range axis); the grid is blurred with small separable
// kernels along all three axes and normalised (value sum / sample weight); every
// pixel is then read back by trilinear interpolation at (x, y, guide value) and
// written over the value plane. The value plane and the guide may be one image
// (plain bilateral smoothing) or two images of one size (a cross filter whose
// edges follow the guide).
//
// Usage: construct; setup(); any number of filter() calls on planes of the set-up
// size; setup() again whenever the size or the settings change (it keeps the grids
// when their size, the plane size and the temporal flag are unchanged, so filtering
// further planes allocates nothing).
//
// Safety rules beyond the plain algorithm:
//  - setup refuses range steps that are zero, negative, infinite or NaN, bounds that
//    are not finite or leave no range (status 5), and steps so fine that the range
//    axis would need more than 256 cells (status 4, which also bounds the memory);
//  - every range cell index is clamped to the grid's data cells in the splat and
//    to the grid in the slice, so guide values at or beyond rangeMax (16-bit host
//    samples above 32767 import above 1.0) land in the top data cell: a constant
//    white plane comes back white;
//  - guide samples below rangeMin or NaN act as rangeMin, above rangeMax as rangeMax;
//    the value plane itself is not clamped.
//
// Grids carry a guard word; it is checked whenever the grids are released. A broken
// guard still releases everything; then setup() and freeGrids() throw the integer
// 104, and so does the destructor unless an exception is already propagating.
// Hold the object on the stack or as a member (not in a holder whose destructor is
// noexcept, such as std::unique_ptr), so that a 104 from the destructor can reach
// the caller.
//
// One object must not be used by two threads at once; separate objects are
// independent. filter() runs its loops on the OpenMP thread team; the results do
// not depend on the number of threads or on the code path.
#pragma once

#include "enhance/bilateral_grid_object.h"
#include "image/img.h"

class CBilateralFilter : public kelvo::bgrid::GridObject {
public:
    float* weightGrid = nullptr;  // per-cell sample weight
    float* valueGrid = nullptr;   // per-cell value sum; after the build, the normalised value
    // Also, from GridObject: gridX, gridY, gridZ, spatialPad, rangePad, width, height,
    // rangeMin, rangeMax, spatialSampling, rangeSampling (width of one range cell, in
    // sample units), blurGrid, temporal, previousGrid (the normalised grid of the
    // previous call), firstFrame, freeGrids() and cellCount().

    CBilateralFilter() : GridObject(&weightGrid, &valueGrid) {}

    // Releases everything; throws 104 after releasing when a grid guard was
    // overwritten, unless an exception is already propagating.
    ~CBilateralFilter() noexcept(false) { releaseOrThrow(); }

    // Prepares the object for planes of width x height. Returns 0; 5 when
    // spatialSampling < 2, rangeSampling is not a finite positive number, or the
    // bounds are not finite with rangeMax > rangeMin; 4 when the range axis would
    // need more than 256 cells; 2 for a negative size. A refused set-up changes
    // nothing. Throws 104 when the grids it must replace had a broken guard (after
    // releasing them; the object is then empty), std::bad_alloc when memory runs
    // out (the object is then empty).
    int setup(int width, int height, float rangeMin, float rangeMax, int spatialSampling, float rangeSampling,
              int temporal) {
        return setupGrids(width, height, rangeMin, rangeMax, spatialSampling, rangeSampling, temporal);
    }

    // Filters image in place, taking range coordinates from guide (which may be
    // image itself). Returns 2, touching nothing, when either is null or their size
    // differs from each other or from the set-up size (so every non-empty plane
    // before the first setup); otherwise 0.
    int filter(GIMG<float>* image, GIMG<float>* guide, float temporalWeight);

private:
    void buildGrid(GIMG<float>* image, GIMG<float>* guide);
    void interpGrid(GIMG<float>* image, GIMG<float>* guide);
};
