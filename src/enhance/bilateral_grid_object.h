// Set-up, storage and release shared by the two bilateral grid classes
// (CBilateralFilter and CBilateralLocalHistEq).
//
// The object holds the public settings both classes expose, the scratch grid of
// the blur, the optional grid of the previous call (temporal use), the column
// table of the read-back and the blur's ring storage. A derived class registers
// its own grids (one or two pointers of its own) in the constructor; set-up,
// allocation, guard checks and release then cover them together with the common
// ones.
//
// Storage: a set-up whose grids are no larger than the ones held (and that uses no
// temporal grid) keeps the storage and only moves the guard words to the end of
// its cells; every use fills the cells of the current geometry anew, so results do
// not depend on what the storage held. A caller alternating between two
// geometries (the luma and chroma smoothing of one block) thus allocates once.
//
// A derived class's destructor calls releaseOrThrow(): the base cannot release the
// derived grids once the derived part is gone.
#pragma once

#include <cstddef>
#include <vector>

#include "enhance/bilateral_grid.h"

namespace kelvo::bgrid {

class GridObject {
public:
    int gridX = 0;  // cells along x, y and the range axis of the current grids
    int gridY = 0;
    int gridZ = 0;
    static constexpr int spatialPad = 1;  // margin cells at each end of x and y, besides one more
    static constexpr int rangePad = 1;    // margin cells at each end of the range axis, besides one more
    int width = 0;  // plane size of the current set-up
    int height = 0;
    float rangeMin = 0.0f;
    float rangeMax = 0.0f;
    int spatialSampling = 0;     // pixels per cell along x and y (at least 2)
    float rangeSampling = 0.0f;  // width of one range cell, in sample units
    float* blurGrid = nullptr;   // scratch grid of the blur (swapped with the grid it blurs)
    int temporal = 0;            // blend each finished grid with the previous call's one
    float* previousGrid = nullptr;  // finished grid of the previous call (temporal only)
    int firstFrame = 1;  // 1 after construction and after every setup, 0 after every use

    GridObject(const GridObject&) = delete;
    GridObject& operator=(const GridObject&) = delete;

    // Releases the grids and tables on demand (guard checks; the integer 104 after
    // the release when a guard was overwritten); the object is left empty, with a
    // 0 x 0 set-up, until the next setup.
    void freeGrids();

    std::size_t cellCount() const {
        return static_cast<std::size_t>(gridX) * static_cast<std::size_t>(gridY) * static_cast<std::size_t>(gridZ);
    }

protected:
    // `own` lists the derived class's grid pointers (at most two), allocated at
    // every set-up that needs new grids.
    GridObject(float** own0, float** own1) : own_{own0, own1} {}
    ~GridObject() = default;

    // Checks and stores a set-up. Returns kStsOk, or the refusal status of
    // computeGeometry with nothing changed. Keeps the grids when the geometry, the
    // plane size and the temporal flag are unchanged; otherwise releases them
    // (throwing 104 after the release when a guard was broken) and allocates new
    // ones (std::bad_alloc leaves the object empty). firstFrame becomes 1.
    int setupGrids(int width, int height, float rangeMin, float rangeMax, int spatialSampling, float rangeSampling,
                   int temporal);

    // For the derived destructor: releases everything; throws 104 when a guard was
    // broken, unless an exception is already propagating.
    void releaseOrThrow() noexcept(false);

    Geometry geometry() const { return {gridX, gridY, gridZ}; }
    float rangeMultiplier() const { return (rangeMax - rangeMin) / rangeSampling; }
    ColumnTable columns() { return {columnOffset_.data(), columnFrac_.data()}; }
    float* blurRings() { return blurRings_; }
    int blurBands() const { return blurBands_; }

private:
    bool releaseAll() noexcept;  // false when a guard was broken
    void allocGrids();
    void ensureBlurRings();  // ring storage for as many blur bands as the team has threads
    void reserveRings(std::size_t floats);  // at least `floats` of ring storage

    // Keeps the storage for geometry g (no more cells than capacity_); false, with
    // nothing changed, when it cannot.
    bool reuseStorage(const Geometry& g, int temporal);

    float** own_[2];
    std::size_t capacity_ = 0;  // cells each held grid can take
    std::vector<int> columnOffset_;  // slice column table: X0 x gridZ per x
    std::vector<float> columnFrac_;  // and the fraction X - X0
    float* blurRings_ = nullptr;     // three slices per band of the blur (kit storage, see reserveRings)
    std::size_t ringFloats_ = 0;     // floats blurRings_ holds
    int blurBands_ = 0;              // bands the rings hold (the largest team size seen by setup)
};

}  // namespace kelvo::bgrid
