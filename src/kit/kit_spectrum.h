// Spectral operations of the image-primitive kit: the shrinkage gains of
// collaborative filtering and their sums, on interleaved (re, im) float vectors
// (complex products and real gains applied to spectra are in kit_arith).
//
// These run on short vectors (one transform's spectrum) from inside the
// parallel loops of the non-local filters, so they never split across the
// thread team: each call runs on the calling thread, on the code path chosen at
// load. Arithmetic is plain IEEE single precision, one rounding per operation,
// no fused multiply-add, so both paths give the same bits. Errors, with nothing
// written: a null pointer (kitStsNullPtrErr), then a length below 1
// (kitStsSizeErr).
#pragma once

#include "kit/kit_types.h"

// Sum of a gain vector in double precision, in four lanes (element i into lane
// i mod 4, each lane in order), the lanes added as (0 + 1) + (2 + 3).
int kitGainSum_32f(const kit32f* gain, int len, double* sum);
// Soft-shrinkage gains gain[i] = min(max((|src[i]| - threshold) * scale, floor), 1),
// |x| = sqrt(re^2 + im^2) correctly rounded (NaN stays NaN), together with
// their sum as kitGainSum_32f gives it, in one pass.
int kitSoftGainSum_32fc(const kit32fc* src, kit32f* gain, int len, kit32f threshold, kit32f scale, kit32f floor,
                        double* sum);
// Wiener gains g[i] = max(p / (p + threshold2), floor), p = re^2 + im^2, in one
// pass: gain[i] = g[i] x outScale (an outScale of 1 stores g), *sum = the sum
// of the g as kitGainSum_32f gives it.
int kitWienerGainSum_32fc(const kit32fc* src, kit32f* gain, int len, kit32f threshold2, kit32f floor,
                          kit32f outScale, double* sum);
