// Five-frame temporal filter over a list of same-size images, in place.
//
// Frame i (2 .. count-3) becomes
//   w[2] F(i) + w[0] F(i-2) + w[1] F(i-1) + w[3] F(i+1) + w[4] F(i+2)
// (single precision, added in that order), F being the frames as they were before
// the call. Frames 0, 1, count-2 and count-1 are left unchanged; count <= 4
// changes nothing. Copies of the two previous frames live in a ring of three work
// images, so the frames can be rewritten in order. Sizes are frame 0's `width` x
// `height`; every frame is used from its `roi`. A damaged work-image guard throws
// the integer 103 (after all work images are freed). Both return 0.
#pragma once

#include "image/img.h"

int temporalFilter5_32f_C1(GIMG<float>* frames[], int count, const float weights[5]);
int temporalFilter5_32f_C3(IMG3<float>* frames[], int count, const float weights[5]);
