// Window functions of the image-primitive kit, multiplied in place into float
// vectors (1-D) or images (2-D, separable).
//
// Rules of this family:
//  - A window of length n has coefficients w(0) .. w(n-1); the operation
//    multiplies sample k by w(k) (one float multiplication per sample; the 2-D
//    form multiplies sample (x, y) by the float product w_width(x) * w_height(y)).
//  - Coefficients are exactly symmetric: w(k) is computed for the first half
//    (k <= (n-1)/2) and mirrored, w(n-1-k) = w(k).
//  - Bartlett: w(k) = 2k/(n-1) on the rising half (one float division of exact
//    integers, so correctly rounded); 0 at both ends, 1 in the middle of an odd n.
//  - Hamming: w(k) = 0.54 - 0.46 cos(2 pi k/(n-1)).
//  - Generalized Blackman with parameter alpha:
//      w(k) = (alpha+1)/2 - 0.5 cos(2 pi k/(n-1)) - (alpha/2) cos(4 pi k/(n-1)).
//    Exactly 0 at both ends for every alpha (the constant terms cancel exactly in
//    double). The block walker's overlap ramps use alpha = -0.05 for n >= 4.
//  - Hamming and Blackman coefficients are evaluated in double precision (the
//    cosines from the C library, terms added left to right as written) and
//    rounded to float once; the product with the sample is a float product.
//  - Degenerate lengths: n = 1 has the single coefficient 1 (the sample is
//    unchanged) for all three windows; n = 2 gives Bartlett 0, 0, Hamming
//    0.08, 0.08 and Blackman 0, 0.
//  - Errors, with nothing written: a null pointer (kitStsNullPtrErr), then a
//    length or region with width or height <= 0 (kitStsSizeErr); a work table
//    that cannot be allocated (kitStsMemAllocErr). Steps are bytes between rows.
//  - Results do not depend on the code path or the thread count.
#pragma once

#include "kit/kit_types.h"

// srcDst(x, y) *= b_width(x) * b_height(y), Bartlett (triangular) windows along both axes.
int kitWinBartlett_32f_C1I(kit32f* srcDst, int srcDstStep, ImSize roi);

// srcDst[k] *= 0.54 - 0.46 cos(2 pi k / (len - 1)).
int kitWinHamming_32f_I(kit32f* srcDst, int len);

// srcDst[k] *= generalized Blackman window of parameter alpha (alpha = -0.05 in the block walker).
int kitWinBlackman_32f_I(kit32f* srcDst, int len, float alpha);
