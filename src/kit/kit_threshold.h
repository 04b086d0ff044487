// Thresholds of the image-primitive kit, in place.
//
// Rules of this family:
//  - `LT`: every sample below the threshold becomes the threshold (x < t gives
//    t); `GT`: every sample above it becomes the threshold (x > t gives t).
//    Other samples are left as they are; in particular a NaN sample (which
//    compares false) passes unchanged, and a NaN threshold changes nothing.
//    -0 and +0 compare equal, so neither replaces the other.
//  - Comparisons follow the element type: 8u and 16u unsigned, 16s signed, 32f
//    IEEE. The threshold has the element type.
//  - C3 forms take three thresholds, one per channel. AC4 forms take three
//    thresholds for samples 0..2 of each 4-sample pixel and never read or write
//    sample 3: callers may start the pointer one sample into a pixel, so the
//    skipped slot of the last pixel can lie past the end of their buffer.
//  - Errors, with nothing written: a null pointer (kitStsNullPtrErr), then an
//    empty or negative region (kitStsSizeErr). Steps are bytes and are
//    not checked.
#pragma once

#include "kit/kit_types.h"

// x < t -> t
int kitThresholdLT_32f_C1I(kit32f* srcDst, int srcDstStep, ImSize roi, kit32f threshold);
int kitThresholdLT_32f_C3I(kit32f* srcDst, int srcDstStep, ImSize roi, const kit32f threshold[3]);
int kitThresholdLT_16s_C1I(kit16s* srcDst, int srcDstStep, ImSize roi, kit16s threshold);
int kitThresholdLT_16s_AC4I(kit16s* srcDst, int srcDstStep, ImSize roi, const kit16s threshold[3]);

// x > t -> t
int kitThresholdGT_32f_C1I(kit32f* srcDst, int srcDstStep, ImSize roi, kit32f threshold);
int kitThresholdGT_32f_C3I(kit32f* srcDst, int srcDstStep, ImSize roi, const kit32f threshold[3]);
int kitThresholdGT_8u_C1I(kit8u* srcDst, int srcDstStep, ImSize roi, kit8u threshold);
int kitThresholdGT_16s_C1I(kit16s* srcDst, int srcDstStep, ImSize roi, kit16s threshold);
int kitThresholdGT_16u_C1I(kit16u* srcDst, int srcDstStep, ImSize roi, kit16u threshold);
int kitThresholdGT_16u_C3I(kit16u* srcDst, int srcDstStep, ImSize roi, const kit16u threshold[3]);
int kitThresholdGT_16u_AC4I(kit16u* srcDst, int srcDstStep, ImSize roi, const kit16u threshold[3]);
