// Look-up tables: cubic and piecewise-linear curves given by (level, value)
// points, and byte tables for row kernels.
//
// Decisions (what the callers leave open):
//  - Argument order for every curve: (..., values, levels, nLevels).
//  - Which interval: a sample x with levels[0] <= x < levels[n - 1] falls into
//    interval k = the last i in 0 .. n - 2 with levels[i] <= x. Then
//    levels[k] <= x < levels[k + 1] always holds, so the interval has positive
//    length and equal levels (an empty interval, a table of identical levels) or
//    decreasing ones never divide by zero. For non-decreasing levels it is the
//    one interval that holds x. Samples below levels[0], at or above
//    levels[n - 1], or NaN pass unchanged (a table of one level passes all).
//    The search compares the sample with every level (no early exit), so it runs
//    across several samples at once; both code paths give identical results.
//  - Cubic (kitLutCubic_32f_C1I): the polynomial through the four table points
//    j .. j + 3 with j = clamp(k - 1, 0, n - 4), i.e. the four nearest, the window
//    moved inward at both ends (fewer points when n < 4: the line for n = 2, the
//    parabola for n = 3). When the window's levels are not strictly increasing
//    the interval uses the line through its two end points instead. The
//    polynomial is prepared once per call in double precision in powers of
//    t = x - levels[k], with its constant term exactly values[k], and evaluated
//    per sample in double as c0 + t (c1 + t (c2 + t c3)), then rounded to float.
//    So a sample equal to a level maps to exactly its value, and a table whose
//    values equal its levels is the identity.
//  - Linear float (kitLutLinear_32f_C1/_C1I): in float, exactly
//    values[k] + ((x - levels[k]) * (values[k+1] - values[k])) / (levels[k+1] - levels[k]).
//  - Linear 16s: integer levels and values (int32); the exact value
//    values[k] + (x - levels[k]) (values[k+1] - values[k]) / (levels[k+1] - levels[k])
//    rounded half up (floor(v + 1/2)) and saturated to -32768..32767.
//  - Statuses: kitStsNullPtrErr (a null image, value or level pointer),
//    kitStsSizeErr (empty or negative region, nLevels < 1), kitStsMemAllocErr;
//    nothing written on any error.
//    Steps are not checked. In-place forms take the same pointer and step for both images.
#pragma once

#include "kit/kit_types.h"

int kitLutCubic_32f_C1I(kit32f* srcDst, int srcDstStep, ImSize roi, const kit32f* values, const kit32f* levels,
                        int nLevels);

int kitLutLinear_32f_C1(const kit32f* src, int srcStep, kit32f* dst, int dstStep, ImSize roi, const kit32f* values,
                        const kit32f* levels, int nLevels);
int kitLutLinear_32f_C1I(kit32f* srcDst, int srcDstStep, ImSize roi, const kit32f* values, const kit32f* levels,
                         int nLevels);
int kitLutLinear_16s_C1(const kit16s* src, int srcStep, kit16s* dst, int dstStep, ImSize roi, const kit32s* values,
                        const kit32s* levels, int nLevels);

#include <cstdint>

namespace kit {

// A table of 256 bytes prepared for look-ups from row kernels: the bytes, and
// which of its 16 runs of 16 entries hold a byte other than 0 (the look-ups
// skip the others: a weight curve that falls to 0 leaves few runs).
struct ByteTable {
    alignas(16) std::uint8_t bytes[256];
    std::uint32_t nonzeroRuns;  // bit g: entries 16 g .. 16 g + 15 are not all 0
};

// Fills t with the low bytes of values[0..255].
void makeByteTable(const int* values, ByteTable& t);

// dst[i] = t.bytes[src[i]] for 0 <= i < n (src and dst do not overlap), on the
// code path chosen at load: the AVX2 path looks up 32 samples at a time by
// 16-entry byte shuffles, one per run of the table that is not all 0.
void lookUpBytes(const std::uint8_t* src, std::uint8_t* dst, int n, const ByteTable& t);

// dst[i] = table[index[i]] for 0 <= i < n (every index within the table;
// index and dst do not overlap), on the code path chosen at load: the AVX2
// path gathers 8 samples at a time.
void lookUpFloats(const std::uint16_t* index, float* dst, int n, const float* table);

}  // namespace kit
