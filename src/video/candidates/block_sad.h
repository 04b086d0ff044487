// Sums of absolute differences over blocks, the matching measure of the motion
// and shift searches, and the test that a block lies inside an image.
#pragma once

#include <cstdint>

#include "kit/kit.h"

namespace block_sad {

// Sum of |a - b| over the block; 0 for an empty block (the kit refuses it).
inline double sad(const kit8u* a, int aStep, const kit8u* b, int bStep, ImSize block) {
    double s = 0.0;
    kitSumAbsDiff_8u_C1(a, aStep, b, bStep, block, &s);
    return s;
}

inline double sad(const kit16s* a, int aStep, const kit16s* b, int bStep, ImSize block) {
    double s = 0.0;
    kitSumAbsDiff_16s_C1(a, aStep, b, bStep, block, &s);
    return s;
}

// Sum of |a[i] - b[i]| over the block for the count pairs of blocks, for
// samples that all lie within 32768 consecutive values (see
// kitSumAbsDiffNarrow_16s_C1); 0 for an empty block or no pairs.
inline double sadNarrow(const kit16s* const a[], const int aStep[], const kit16s* const b[], const int bStep[],
                        int count, ImSize block) {
    double s = 0.0;
    kitSumAbsDiffNarrow_16s_C1(a, aStep, b, bStep, count, block, &s);
    return s;
}

// Widens [lo, hi] to the smallest and largest samples of the block (nothing for
// an empty one).
inline void widenRange(const kit16s* data, int step, ImSize block, int* lo, int* hi) {
    kit16s l = 0, h = 0;
    if (kitMinMax_16s_C1(data, step, block, &l, &h) != kitStsNoErr) return;
    if (l < *lo) *lo = l;
    if (h > *hi) *hi = h;
}

// True when the block at (x, y) lies inside an image of width x height samples
// with storage (an empty block always does).
inline bool fits(const void* data, int width, int height, std::int64_t x, std::int64_t y, ImSize block) {
    if (block.width <= 0 || block.height <= 0) return true;
    return data != nullptr && x >= 0 && y >= 0 && x + block.width <= width && y + block.height <= height;
}

}  // namespace block_sad
