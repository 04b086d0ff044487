// Three-dimensional real transforms of stacks of 8 x 8 patches, the transforms
// of the collaborative filter's groups, for the stack depths it uses (1, 2, 4,
// 8, 12 and 16).
//
// Layout (FFTW's in-place real layout of a depth x 8 x 8 transform): a stack of
// `depth` slices of 80 floats, each slice 8 rows of 10 floats. Before the
// forward transform the patch samples x[z][y][x] sit in the first 8 floats of
// each row (the last 2 are not read). After it each row holds the 5 complex
// values (re, im) of kx = 0 .. 4:
//     X[kz][ky][kx] = sum over z, y, x of x[z][y][x] exp(-2 pi i (kz z / depth + ky y / 8 + kx x / 8))
// unnormalised. The inverse takes such a half spectrum and writes the first 8
// floats of every row (the last 2 then hold no defined values):
//     x[z][y][x] = Re sum over kz, ky and kx = 0 .. 7 of X[kz][ky][kx] exp(+2 pi i (...))
// with X[kz][ky][kx] = conj(X[-kz][-ky][8 - kx]) for kx = 5 .. 7 (a
// complex-to-real transform), so the forward transform followed by the inverse
// multiplies by depth x 64.
//
// Each call runs on the calling thread (the non-local filters call it from
// inside their parallel loops), on the code path chosen at load, with
// vectors of eight floats: plain IEEE single precision, one rounding per
// operation, no fused multiply-add, the same operations in the same order on
// both paths, so both give the same bits. The values differ from another
// algorithm's by float rounding only. Errors, with nothing written: a null
// stack (kitStsNullPtrErr), a depth not in the list (kitStsSizeErr).
#pragma once

#include "kit/kit_types.h"

// Forward transform of a stack, in place.
int kitPatchFftFwd8_32f_I(kit32f* stack, int depth);
// Inverse transform of a stack's half spectrum, in place.
int kitPatchFftInv8_32f_I(kit32f* stack, int depth);
