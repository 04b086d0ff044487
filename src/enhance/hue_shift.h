// Hue shift of an interleaved hue/lightness/saturation image.
#pragma once

#include "kit/kit_types.h"

// Adds shift to channel 0 (the hue, a fraction of a full turn) of every pixel of
// the three-channel float region (pointer to the region's first pixel, row step in
// bytes) and wraps the sum cyclically into [0, 1): h + shift - floor(h + shift),
// so any shift, also of several turns or negative, lands on the same colour as
// its fraction of a turn. A sum whose wrap rounds to 1.0, and a NaN hue, become 0.
// Channels 1 and 2 are not touched. Returns kitStsNullPtrErr or kitStsSizeErr
// (nothing written) for a null pointer or an empty region, otherwise 0.
// Splits rows across the thread team like the kit's element-wise operations.
int shiftHue_32f_C3I(kit32f* hls, int step, ImSize roi, float shift);

