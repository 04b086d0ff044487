// Machinery shared by the two bilateral grid classes (CBilateralFilter and
// CBilateralLocalHistEq): grid geometry, guarded grid storage, the separable
// grid blur and the trilinear read-back ("slice") of a grid at every pixel.
//
// Grid layout: gridX x gridY x gridZ floats, range axis fastest, then x, then y;
// cell (cx, cy, cz) is element (cy * gridX + cx) * gridZ + cz. A column is the
// gridZ cells of one (cx, cy); a slice is the gridX * gridZ cells of one cy.
// Every grid is followed by one 32-bit guard word 0x6D6D6D6D.
//
// The range axis has at most 256 cells (range cell indices are 8-bit values); set-ups
// that would need more are refused (status 4). Every range index
// that reaches a grid is clamped into it, whatever the sample (above the range,
// below it, infinite or NaN), so no sample can address memory outside the grid.
//
// Results never depend on the thread count: the splat of one slice is done by one
// thread in the order of the rows and pixels, the blur and the slice compute each
// cell or pixel from a fixed formula, and the loops are compiled from one source
// for the baseline and the AVX2 code path (no fused multiply-add).
#pragma once


#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "image/error_codes.h"
#include "image/team_loop.h"
#include "kit/kit_parallel_policy.h"
#include "kit/kit.h"
#include "kit/kit_engine.h"

namespace kelvo::bgrid {

// Status codes of the grid classes.
inline constexpr int kStsOk = 0;
inline constexpr int kStsSize = 2;        // plane size differs from the set-up (or a negative set-up size)
inline constexpr int kStsCellCount = 4;   // the grid would need more cells than indices can address
inline constexpr int kStsSampling = 5;    // spatial sampling below 2, or a range step / range that is not usable

inline constexpr std::uint32_t kGuardWord = 0x6D6D6D6Du;

// Range cell indices are 8-bit.
inline constexpr int kMaxRangeCells = 256;

// Initial contents of the grids.
inline constexpr float kWeightFloor = 1.0e-11f;  // filter weights: keeps every divisor positive
inline constexpr float kHistFloor = 0.25f;       // equalisation histograms: every bin starts at 0.25

// Pixels of one row handled per block in the slice (stack buffers).
inline constexpr int kRowBlock = 256;

// Whether a loop over `elements` pixels or grid cells runs on the team:
// worthATeam with eight sample operations an element (a pixel splats into or
// reads the eight corners of its cell). The result is the same either way.
inline bool gridWorthATeam(std::size_t elements) { return worthATeam(static_cast<std::int64_t>(elements) * 8); }

struct Geometry {
    int gx = 0;
    int gy = 0;
    int gz = 0;
};

// Cells along a spatial axis: the integer quotient size / s, plus 1 when s x quotient
// < size, plus 2 x pad + 2 margin cells.
inline int spatialCells(int size, int s, int pad) {
    int q = size / s;
    if (static_cast<std::int64_t>(s) * q < size) ++q;
    return q + 2 * pad + 2;
}

// Checks a set-up and computes its grid size. The range axis is computed in single
// precision: q = span / r truncated to k, k + 1 when k x r < span (so range 0..1
// with step 0.01 gives 100 cells, where double precision would give 101).
// Returns kStsOk, kStsSize (negative size), kStsSampling (s < 2; r zero, negative,
// infinite or NaN; bounds not finite or max <= min) or kStsCellCount (more than
// 256 range cells, or a slice too large for 32-bit cell offsets).
inline int computeGeometry(int width, int height, float rangeMin, float rangeMax, int s, float r, int spatialPad,
                           int rangePad, Geometry* g) {
    if (s < 2) return kStsSampling;
    if (!(r > 0.0f) || !(r <= 3.4028235e38f)) return kStsSampling;  // 0, negative, NaN, +Inf
    if (!(rangeMin >= -3.4028235e38f && rangeMin <= 3.4028235e38f)) return kStsSampling;
    if (!(rangeMax >= -3.4028235e38f && rangeMax <= 3.4028235e38f)) return kStsSampling;
    if (!(rangeMax > rangeMin)) return kStsSampling;
    if (width < 0 || height < 0) return kStsSize;

    const float span = rangeMax - rangeMin;  // may be +Inf for extreme bounds: refused below
    const float q = span / r;
    const int maxData = kMaxRangeCells - 2 * rangePad - 2;
    if (!(q <= static_cast<float>(maxData))) return kStsCellCount;
    int k = static_cast<int>(q);
    if (static_cast<float>(k) * r < span) ++k;
    const int gz = k + 2 * rangePad + 2;
    if (gz > kMaxRangeCells) return kStsCellCount;

    const int gx = spatialCells(width, s, spatialPad);
    const int gy = spatialCells(height, s, spatialPad);
    // Offsets inside two neighbouring slices are 32-bit.
    if (static_cast<std::int64_t>(gx) * gz * 2 + 2 * gz > INT32_MAX) return kStsCellCount;
    g->gx = gx;
    g->gy = gy;
    g->gz = gz;
    return kStsOk;
}

inline std::size_t cellCount(const Geometry& g) {
    return static_cast<std::size_t>(g.gx) * static_cast<std::size_t>(g.gy) * static_cast<std::size_t>(g.gz);
}

// ---- splat -------------------------------------------------------------------------

// Pixels of one row whose range cells are computed per block of the splat.
inline constexpr int kSplatBlock = 2048;

// Adds pixel i into cell o of its slice: the filter adds the value and a weight of 1,
// the histogram a count of 1.
struct AddValueAndWeight {
    float* valueSlice;
    float* weightSlice;
    KIT_INLINE void operator()(int o, const float* val, int i) const {
        valueSlice[o] += val[i];
        weightSlice[o] += 1.0f;
    }
};
struct AddCount {
    float* histSlice;
    KIT_INLINE void operator()(int o, const float*, int) const { histSlice[o] += 1.0f; }
};

// G neighbouring cell columns of one row, each `count` pixels (s apart from one column
// to the next), added pixel k of every column in turn. Each column only touches its
// own cells and takes its pixels in row order, so every cell sums its pixels in the
// order of one-by-one additions along the row; interleaving the columns keeps G
// independent chains of additions in flight.
template <int G, typename Acc>
KIT_INLINE void scatterColumns(const Acc& acc, const int* cz, const float* val, int count, int s, int colBase,
                               int gz) {
    for (int k = 0; k < count; ++k)
        for (int g = 0; g < G; ++g) acc(colBase + g * gz + cz[g * s + k], val, g * s + k);
}

// Splat of one row into its slice. `cellOf(src, n, cz)` writes the range cell of n
// samples (a vectorisable loop); pixel x goes into column x / s + pad + 1.
template <typename CellOf, typename Acc>
KIT_INLINE void splatRow(const CellOf& cellOf, const Acc& acc, const float* guide, const float* val, int width, int s,
                         int pad, int gz) {
    alignas(32) int cz[kSplatBlock];
    if (s <= kSplatBlock) {
        const int cols = kSplatBlock / s;
        for (int x0 = 0; x0 < width; x0 += cols * s) {
            const int n = std::min(cols * s, width - x0);
            cellOf(guide + x0, n, cz);
            const int full = n / s;
            const int rest = n - full * s;
            const float* const v = val + x0;
            int colBase = (x0 / s + pad + 1) * gz;
            int c = 0;
            for (; c + 8 <= full; c += 8, colBase += 8 * gz)
                scatterColumns<8>(acc, cz + c * s, v + c * s, s, s, colBase, gz);
            if (c + 4 <= full) {
                scatterColumns<4>(acc, cz + c * s, v + c * s, s, s, colBase, gz);
                c += 4;
                colBase += 4 * gz;
            }
            for (; c < full; ++c, colBase += gz) scatterColumns<1>(acc, cz + c * s, v + c * s, s, s, colBase, gz);
            if (rest > 0) scatterColumns<1>(acc, cz + c * s, v + c * s, rest, s, colBase, gz);
        }
    } else {
        // Cells wider than a block: one column at a time, in blocks.
        for (int x0 = 0; x0 < width; x0 += kSplatBlock) {
            const int n = std::min(kSplatBlock, width - x0);
            cellOf(guide + x0, n, cz);
            const int colBase = (x0 / s + pad + 1) * gz;
            const int inCol = s - x0 % s;  // pixels left in the column of x0
            if (n <= inCol) {
                scatterColumns<1>(acc, cz, val + x0, n, s, colBase, gz);
            } else {
                scatterColumns<1>(acc, cz, val + x0, inCol, s, colBase, gz);
                scatterColumns<1>(acc, cz + inCol, val + x0 + inCol, n - inCol, s, colBase + gz, gz);
            }
        }
    }
}

// ---- guarded storage ---------------------------------------------------------------

// n floats followed by the guard word; contents uninitialised. Throws std::bad_alloc.
float* allocGrid(std::size_t n);

// True when the word after the n-th float still holds the guard (true for null).
inline bool guardIntact(const float* grid, std::size_t n) {
    if (grid == nullptr) return true;
    std::uint32_t w;
    std::memcpy(&w, grid + n, sizeof w);
    return w == kGuardWord;
}

// Writes the guard word after the n-th float (the grid must hold n + 1 floats).
inline void writeGuard(float* grid, std::size_t n) { std::memcpy(grid + n, &kGuardWord, sizeof kGuardWord); }

// Frees a grid from allocGrid (null accepted).
void freeGrid(float* grid) noexcept;

// ---- temporal blending ------------------------------------------------------------------

// Temporal blend of a normalised grid with the previous call's one:
// previous x f, current x (1 - f), current += previous; then previous = current.
// On the first frame only the copy is made. f is clamped to [0, 1] (NaN gives 0).
void temporalBlend(float* current, float* previous, std::size_t n, float weight, bool firstFrame);

// ---- blur -----------------------------------------------------------------------------
//
// The separable blur of a grid, as a sequence of whole-grid steps:
//  1. every slice cy: on the block cx = 1 .. gx - 2, cz = 1 .. gz - 2, the first and
//     last rows (cx) and then the first and last columns (cz) are overwritten with
//     copies of their inner neighbours (in place); the 3 x 3 Gaussian (1 2 1)^2 / 16
//     of the block, reading the grid's outermost frame, gives the slice's blurred
//     block X(cy);
//  2. X(2) replaces X(1), then the blurred block of slice gy - 3 replaces that of
//     slice gy - 2 (so B(1) = X(2), B(gy - 2) = X(gy - 3), or X(2) when gy = 4);
//  3. every slice cy = 1 .. gy - 2: the grid's block = 2 x B(cy) + B(cy - 1) + B(cy + 1)
//     (the y kernel (1 2 1) is not normalised); cells outside the blocks, and slices 0
//     and gy - 1, keep their values.
//
// Done here as: step 1's edge replication right after each slice is built
// (replicateSliceEdges; nothing changes a slice between its build and the blur), then
// one pass over contiguous bands of slices, as many bands as the team has threads
// (one task each), that keeps the three blurred blocks it needs in a ring of three
// slices and writes each finished slice into the output grid (the caller then swaps
// the two grids). A band recomputes the
// blurred blocks of its two neighbouring slices instead of waiting for them, which
// changes nothing: each is a fixed function of an input slice that no one writes.
// `finish(cy)` runs for every slice cy = 0 .. gy - 1 as soon as its output slice is
// final (the callers normalise or build their maps there).

// Step 1's edge replication on one slice, in place.
void replicateSliceEdges(float* slice, const Geometry& g);

// Floats of ring storage for `bands` bands.
inline std::size_t blurRingFloats(const Geometry& g, int bands) {
    return std::size_t{3} * static_cast<std::size_t>(g.gx) * static_cast<std::size_t>(g.gz) *
           static_cast<std::size_t>(bands);
}

// Output slice cy of a band that starts at slice c0 and is walked in order; `ring`
// holds the band's three blurred blocks.
void blurStep(const float* in, float* out, float* ring, const Geometry& g, int c0, int cy);

template <typename Finish>
void blurGrid(const float* in, float* out, float* rings, int ringBands, const Geometry& g, const Finish& finish) {
    const std::size_t slice = static_cast<std::size_t>(g.gx) * static_cast<std::size_t>(g.gz);
    const int gy = g.gy;
    const bool team = gridWorthATeam(slice * static_cast<std::size_t>(gy));
    const int bands = team ? std::max(1, std::min({teamThreads(), ringBands, gy})) : 1;
    runTasksOnTeam(bands, team, [&](int b) {
        const int c0 = static_cast<int>(static_cast<std::int64_t>(gy) * b / bands);
        const int c1 = static_cast<int>(static_cast<std::int64_t>(gy) * (b + 1) / bands);
        float* const ring = rings + std::size_t{3} * slice * static_cast<std::size_t>(b);
        for (int cy = c0; cy < c1; ++cy) {
            blurStep(in, out, ring, g, c0, cy);
            finish(cy);
        }
    });
}

// ---- slice (trilinear read-back) -----------------------------------------------------

// Per-column table of the slice: for x = 0 .. width - 1, X = x / s + pad + 0.5 (float),
// X0 = trunc(X): offset X0 x gz and fraction X - X0. (X0 never exceeds gx - 3; it is
// clamped to gx - 2 all the same, against float rounding of columns beyond 2^24.)
struct ColumnTable {
    int* offset = nullptr;
    float* frac = nullptr;
};
void fillColumnTable(int width, int s, int pad, const Geometry& g, int* offset, float* frac);

// How a plane sample becomes a range coordinate in the slice:
// Z = (clamp(v) - rangeMin) x mult + zOffset, with v clamped to [rangeMin, rangeMax]
// first when clampSample is set (NaN counts as below the range). Z is then clamped
// to [0, gz - 2] so that Z0 = trunc(Z) and Z0 + 1 stay inside the column.
struct RangeMap {
    float rangeMin;
    float rangeMax;
    float mult;
    float zOffset;
    bool clampSample;
};

// Writes into dst, for every pixel, the grid interpolated at (X, Y, Z):
//   A(a, b) = (1 - fz) V(a, b, Z0) + fz V(a, b, Z0 + 1)
//   out = (1 - fy) [(1 - fx) A(X0, Y0) + fx A(X0 + 1, Y0)]
//       + fy [(1 - fx) A(X0, Y0 + 1) + fx A(X0 + 1, Y0 + 1)]
// with Y = y / s + pad + 0.5. Rows in parallel; src and dst may be the same plane
// (each pixel's range coordinate is read before its output is written).
void sliceGrid(const float* grid, const Geometry& g, int s, int pad, const ColumnTable& cols, const RangeMap& rm,
               const float* src, int srcStep, float* dst, int dstStep, int width, int height);

}  // namespace kelvo::bgrid
