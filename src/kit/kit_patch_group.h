// Patch groups of the image-primitive kit: the patches of an image at listed
// positions copied into a stack of slices, a stack (or one patch) added back at
// listed positions, scaled and weighted, and the mean absolute difference of two
// patches. A collaborative filter passes each group through one call of these
// instead of one call per patch.
//
// Each call runs on the calling thread (it is called from inside the parallel
// loops of the non-local filters), on the code path chosen at load. Arithmetic
// is plain IEEE, one rounding per operation, no fused multiply-add, so both
// paths give the same bits. Patches are handled in list order and their rows in
// order, so patches that overlap in the destination add up in that order.
// Errors, with nothing written: a null pointer (kitStsNullPtrErr), then an empty
// patch or a count below 1 (kitStsSizeErr). Positions are not checked: every
// listed patch must lie inside its image.
#pragma once

#include "kit/kit_types.h"

// For j < count: slice j of dst (starting sliceStep x j bytes after dst, rows
// dstStep bytes apart) = the patch of src whose top-left sample is
// (xs[j], ys[j]).
int kitGatherPatches_32f_C1R(const kit32f* src, int srcStep, const int* xs, const int* ys, int count, ImSize patch,
                             kit32f* dst, int dstStep, int sliceStep);

// For j < count, in order, every sample of the patch of srcDst at (xs[j], ys[j]):
//     d = d + (s x scale) x w    (weight not null)
//     d = d + s x scale          (weight null)
// s the sample of slice j of src (starting sliceStep x j bytes after src; a
// sliceStep of 0 adds the same patch at every position), w the sample of the
// weight patch. A scale of 1 adds s itself.
int kitScatterAddProduct_32f_C1IR(const kit32f* src, int srcStep, int sliceStep, kit32f scale, const kit32f* weight,
                                  int weightStep, const int* xs, const int* ys, int count, ImSize patch,
                                  kit32f* srcDst, int srcDstStep);

// mean = (sum of |src2 - src1| over the region) / (width x height), each
// difference in single precision, the sum in double, rows in order and each row
// left to right (the value kitSub_32f_C1, kitAbs_32f_C1I and kitMean_32f_C1
// give in turn).
int kitMeanAbsDiff_32f_C1R(const kit32f* src1, int src1Step, const kit32f* src2, int src2Step, ImSize roi,
                           double* mean);
