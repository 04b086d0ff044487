// Statistics of the image-primitive kit: extremes, means, sums of absolute
// differences and a range histogram.
//
// Rules of this family:
//  - Every operation reads its region serially, rows top to bottom and samples
//    left to right, on the calling thread (never across the thread team), so a
//    result never depends on the thread count. It does not depend on the code
//    path either: integer results are exact, float extremes are exact, and the
//    float mean uses the one summation order below.
//  - Float mean (`kitMean_32f_C1`): each sample is converted to double (exactly)
//    and added to one double accumulator in row-major order (row 0 left to
//    right, then row 1, ...). No pairwise or lane-split summation. The mean is
//    that sum divided by width x height, in double.
//  - Integer sums (`kitMean_8u_C3`, `kitMean_16s_C1`, `kitSumAbsDiff*`) are exact
//    64-bit integer sums, converted to double once at the end (exact below 2^53,
//    far beyond any image); the mean is the exact sum divided by the sample count.
//  - The float maximum (`kitMax_32f_C1`) skips NaN samples; a region holding
//    only NaN gives NaN. -0 and +0 compare equal.
//  - `kitHistogramRange_16s_C1`: nLevels levels L(0) <= L(1) <= ... <= L(n-1) as
//    32-bit integers (they may lie outside the 16-bit range: 32768 closes a bin
//    that holds 32767); bin k (0 <= k < n-1) counts the samples x with
//    L(k) <= x < L(k+1). Samples below L(0) or at/above L(n-1) are not counted.
//    Equal neighbouring levels make an empty bin. Every bin is written.
//  - Errors, with nothing written: a null pointer (kitStsNullPtrErr), then a
//    region with width or height <= 0 (kitStsSizeErr); histogram: fewer than 2
//    levels (kitStsSizeErr), decreasing levels (kitStsBadArgErr), a work table
//    that cannot be allocated (kitStsMemAllocErr). Steps are bytes between rows,
//    not checked; images need not be aligned.
#pragma once

#include "kit/kit_types.h"

// Largest sample.
int kitMax_32f_C1(const kit32f* src, int srcStep, ImSize roi, kit32f* max);

// Smallest sample.
int kitMin_16s_C1(const kit16s* src, int srcStep, ImSize roi, kit16s* min);

// Smallest and largest sample.
int kitMinMax_16s_C1(const kit16s* src, int srcStep, ImSize roi, kit16s* min, kit16s* max);

// Per-channel means of a three-channel image.
int kitMean_8u_C3(const kit8u* src, int srcStep, ImSize roi, double mean[3]);

// Mean of all samples.
int kitMean_16s_C1(const kit16s* src, int srcStep, ImSize roi, double* mean);
int kitMean_32f_C1(const kit32f* src, int srcStep, ImSize roi, double* mean);

// Sum over the region of |src1 - src2|, exact, returned as a double.
int kitSumAbsDiff_8u_C1(const kit8u* src1, int src1Step, const kit8u* src2, int src2Step, ImSize roi, double* sad);
int kitSumAbsDiff_16s_C1(const kit16s* src1, int src1Step, const kit16s* src2, int src2Step, ImSize roi, double* sad);

// Sum over the region of |a[i] - b[i]| for the count pairs of images i = 0 ..
// count - 1 (rows aStep[i] and bStep[i] bytes apart), exact, returned as a
// double; no pairs give 0. For narrow samples only: the samples of every pair
// lie within 32768 consecutive values (largest minus smallest at most 32767, as
// kitMinMax_16s_C1 tells), so that every difference fits a signed 16-bit word;
// the sum is then the same as kitSumAbsDiff_16s_C1's over the pairs, and
// unspecified for other samples. Errors besides the family's: a null image
// (kitStsNullPtrErr), a negative count (kitStsBadArgErr).
int kitSumAbsDiffNarrow_16s_C1(const kit16s* const a[], const int aStep[], const kit16s* const b[],
                               const int bStep[], int count, ImSize roi, double* sad);

// hist[k] = number of samples with levels[k] <= x < levels[k + 1], k = 0 .. nLevels - 2.
int kitHistogramRange_16s_C1(const kit16s* src, int srcStep, ImSize roi, kit32s* hist, const kit32s* levels,
                             int nLevels);
