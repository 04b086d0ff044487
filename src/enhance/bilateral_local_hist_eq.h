// Local contrast of one float plane by histogram equalisation on a bilateral grid.
//
// The plane is cut into cells of s x s pixels; each cell holds a histogram of the
// plane's values over range bins. The histograms are clipped (contrast limit),
// optionally blended toward a flat histogram (strength), blurred across
// neighbouring cells and bins, and turned into weighted cumulative distributions
// mapping a value to its equalised value. Every pixel is then replaced by the map
// interpolated trilinearly at (x, y, own value), so neighbouring cells and values
// blend smoothly and edges between very different values stay apart.
//
// Usage, geometry, guard words and threading are those of CBilateralFilter
// (enhance/bilateral_filter.h): setup() keeps the grids when their size, the plane
// size and the temporal flag are unchanged; a broken grid guard is reported as the
// integer 104 after everything is released; results do not depend on the number of
// threads or on the code path.
//
// Safety rules beyond the plain algorithm:
//  - setup refuses range steps that are zero, negative, infinite or NaN, bounds that
//    are not finite or leave no range (status 5: a range without data bins would
//    divide by zero), and steps so fine that the range axis would need more than
//    256 bins (status 4);
//  - the read-back clamps every range coordinate to the grid, so values above
//    rangeMax map to the top of the map and values below rangeMin (and NaN) to its
//    bottom, instead of reading outside a column.
#pragma once

#include "enhance/bilateral_grid_object.h"
#include "image/img.h"

class CBilateralLocalHistEq : public kelvo::bgrid::GridObject {
public:
    float* histGrid = nullptr;   // cell histograms; after the build, the equalisation map
    float clipLimit = 1.0f;      // clip control of the histograms; set by equalize
    float midBoost = 0.0f;       // height of the bin-weight bump (negative: a dip)
    float midPosition = 0.5f;    // centre of the bump, as a fraction of gridZ
    float outputFloor = 0.05f;   // lowest output value
    float outputGain = 0.95f;    // output scale
    float midWidth = 0.3f;       // bump width, as a fraction of the distance from its centre to either end
    float clipScale = 12.0f;     // clip threshold, as a multiple of the mean bin count
    // Also, from GridObject: gridX, gridY, gridZ, spatialPad, rangePad, width, height,
    // rangeMin, rangeMax, spatialSampling, rangeSampling (width of one range bin),
    // blurGrid, temporal, previousGrid (the previous call's map), firstFrame,
    // freeGrids() and cellCount().

    CBilateralLocalHistEq() : GridObject(&histGrid, nullptr) {}

    // Releases everything; throws 104 after releasing when a grid guard was
    // overwritten, unless an exception is already propagating.
    ~CBilateralLocalHistEq() noexcept(false) { releaseOrThrow(); }

    // Prepares the object for planes of width x height and stores the output
    // settings. Returns 0; 5 when spatialSampling < 2, rangeSampling is not a finite
    // positive number, or the bounds are not finite with rangeMax > rangeMin; 4 when
    // the range axis would need more than 256 bins; 2 for a negative size. A refused
    // set-up changes nothing. Throws as CBilateralFilter::setup.
    int setup(int width, int height, float rangeMin, float rangeMax, int spatialSampling, float rangeSampling,
              float outputFloor, float outputGain, float midBoost, float midPosition, int temporal);

    // Replaces plane by its locally equalised version. amount (clamped to [0, 1];
    // NaN acts as 0) blends the clipped histograms toward flat ones below 0.99;
    // clipLimit limits the histograms (1 clips nothing). Returns 2, touching
    // nothing, when plane is null or its size differs from the set-up size;
    // otherwise 0.
    int equalize(GIMG<float>* plane, float amount, float temporalWeight, float clipLimit);

    // Weight of range bin z of the map, in double precision (the map computes the
    // same formula in single precision).
    double binWeight(int z) const;

private:
    void buildGrid(GIMG<float>* plane, float amount);
    void interpGrid(GIMG<float>* plane);
};
