/*
 * Manages the storage shared by the bilateral grid classes. A set-up validates the geometry, then
 * does one of three things: keeps the current grids, reuses storage that is large enough, or
 * releases everything and allocates anew. A release checks the guard words of the held grids
 * before freeing any of them, so a broken guard is reported only after all storage is gone.
 * Derived grids listed in own_ go through every step alongside blurGrid and previousGrid.
 */
#include "enhance/bilateral_grid_object.h"

#include <omp.h>

#include <algorithm>
#include <exception>

namespace kelvo::bgrid {

bool GridObject::releaseAll() noexcept {
    const std::size_t n = cellCount();
    bool intact = guardIntact(blurGrid, n) && guardIntact(previousGrid, n);
    // The check comes before the `&&` so that each grid is checked even after an earlier failure.
    for (float** own : own_)
        if (own != nullptr) intact = guardIntact(*own, n) && intact;
    // Freeing starts only once every guard has been read.
    for (float** own : own_)
        if (own != nullptr) {
            freeGrid(*own);
            *own = nullptr;
        }
    freeGrid(blurGrid);
    freeGrid(previousGrid);
    blurGrid = previousGrid = nullptr;
    gridX = gridY = gridZ = 0;
    capacity_ = 0;
    // Swapping with an empty vector returns the capacity, which clear() would keep.
    std::vector<int>().swap(columnOffset_);
    std::vector<float>().swap(columnFrac_);
    freeGrid(blurRings_);
    blurRings_ = nullptr;
    ringFloats_ = 0;
    blurBands_ = 0;
    return intact;
}

void GridObject::releaseOrThrow() noexcept(false) {
    // Throwing while another exception unwinds would call std::terminate, so the error is dropped
    // in that case.
    if (!releaseAll() && std::uncaught_exceptions() == 0) throw kErrGridGuard;
}

void GridObject::freeGrids() {
    const bool intact = releaseAll();
    width = height = 0;
    if (!intact) throw kErrGridGuard;
}

void GridObject::ensureBlurRings() {
    const int bands = std::max(1, omp_get_max_threads());
    // Rings only grow; a smaller team keeps the larger storage.
    if (bands <= blurBands_) return;
    reserveRings(blurRingFloats(geometry(), bands));
    blurBands_ = bands;
}

// The rings come from the kit's allocator like the grids, so that a block or call
// after the first finds them resident; new storage starts zeroed.
void GridObject::reserveRings(std::size_t floats) {
    if (floats <= ringFloats_) return;
    // The new block is allocated before the old one is freed, so a failed allocation leaves the
    // old rings in place.
    float* rings = allocGrid(floats);
    std::fill_n(rings, floats, 0.0f);
    freeGrid(blurRings_);
    blurRings_ = rings;
    ringFloats_ = floats;
}

int GridObject::setupGrids(int w, int h, float rmin, float rmax, int s, float r, int temp) {
    Geometry g;
    const int st = computeGeometry(w, h, rmin, rmax, s, r, spatialPad, rangePad, &g);
    if (st != kStsOk) return st;

    const bool sizeChanged = w != width || h != height;
    width = w;
    height = h;
    rangeMin = rmin;
    rangeMax = rmax;
    spatialSampling = s;
    rangeSampling = r;

    if (!sizeChanged && g.gx == gridX && g.gy == gridY && g.gz == gridZ && temp == temporal && blurGrid != nullptr) {
        fillColumnTable(width, s, spatialPad, geometry(), columnOffset_.data(), columnFrac_.data());
        // The team size may have grown since the last set-up.
        ensureBlurRings();
        firstFrame = 1;
        return kStsOk;
    }

    if (reuseStorage(g, temp)) {
        fillColumnTable(width, s, spatialPad, geometry(), columnOffset_.data(), columnFrac_.data());
        firstFrame = 1;
        return kStsOk;
    }

    // width and height are zeroed so the emptied object shows a 0 x 0 set-up.
    if (!releaseAll()) {
        width = height = 0;
        throw kErrGridGuard;
    }
    gridX = g.gx;
    gridY = g.gy;
    gridZ = g.gz;
    temporal = temp;
    try {
        allocGrids();
    } catch (...) {
        releaseAll();
        width = height = 0;
        throw;
    }
    fillColumnTable(width, s, spatialPad, geometry(), columnOffset_.data(), columnFrac_.data());
    firstFrame = 1;
    return kStsOk;
}

bool GridObject::reuseStorage(const Geometry& g, int temp) {
    const std::size_t need = kelvo::bgrid::cellCount(g);
    // Grids of a temporal set-up are never reused.
    if (temp != 0 || temporal != 0 || blurGrid == nullptr || need > capacity_) return false;
    // The guards of the geometry being left must be intact, as on a release.
    const std::size_t n = cellCount();
    bool intact = guardIntact(blurGrid, n);
    for (float** own : own_)
        if (own != nullptr) intact = guardIntact(*own, n) && intact;
    if (!intact) return false;  // released, and reported, by the caller

    gridX = g.gx;
    gridY = g.gy;
    gridZ = g.gz;
    // The guard moves to just past the `need` cells of the new geometry.
    writeGuard(blurGrid, need);
    for (float** own : own_)
        if (own != nullptr) writeGuard(*own, need);
    columnOffset_.resize(static_cast<std::size_t>(width));
    columnFrac_.resize(static_cast<std::size_t>(width));
    const int bands = std::max(blurBands_, 1);
    reserveRings(blurRingFloats(g, bands));
    blurBands_ = bands;
    ensureBlurRings();
    return true;
}

void GridObject::allocGrids() {
    const std::size_t n = cellCount();
    capacity_ = n;
    for (float** own : own_)
        if (own != nullptr) *own = allocGrid(n);
    blurGrid = allocGrid(n);
    if (temporal) previousGrid = allocGrid(n);
    columnOffset_.resize(static_cast<std::size_t>(width));
    columnFrac_.resize(static_cast<std::size_t>(width));
    // releaseAll zeroed the rings; resetting the band count makes ensureBlurRings size them for
    // the new geometry.
    blurBands_ = 0;
    ensureBlurRings();
}

}  // namespace kelvo::bgrid
