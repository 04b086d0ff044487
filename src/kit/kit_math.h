// Math functions of the image-primitive kit (float, in place).
//
// Rules of this family:
//  - `Exp` and `Ln` are the kit's own single-precision approximations: argument
//    reduction by a power of two (ln 2 split in two parts) and a fixed polynomial,
//    evaluated in one fixed order in single precision, so results are the same on
//    every code path and thread count. Error at most 2 units in the last place
//    (1 on dense sweeps) over the whole float range: exp for every argument,
//    subnormal results included; ln for every positive float, subnormals
//    included.
//  - Special values, as IEEE: NaN passes through (sign and payload of the input
//    kept); Exp(+Inf) = +Inf, Exp(-Inf) = +0, overflow gives +Inf and underflow
//    a subnormal or +0; Ln(+Inf) = +Inf, Ln(+/-0) = -Inf, Ln(x < 0) = NaN.
//    None of these changes the status (0).
//  - Errors, with nothing written: a null pointer (kitStsNullPtrErr), then an
//    empty or negative region (kitStsSizeErr). Steps are bytes and are
//    not checked.
#pragma once

#include "kit/kit_types.h"

// srcDst = e^srcDst
int kitExp_32f_C1I(kit32f* srcDst, int srcDstStep, ImSize roi);
// srcDst = ln(srcDst)
int kitLn_32f_C1I(kit32f* srcDst, int srcDstStep, ImSize roi);
