// Conversions of 8-bit four-byte pixels (byte 0 unused, bytes 1, 2, 3 holding R,
// G, B: the video engine's ARGB frames) into planes.
#pragma once

#include "kit/kit_types.h"

// BT.601 video-range grey of a region of ARGB pixels: grey = 0.257 R + 0.504 G +
// 0.098 B in the kit's 12-bit fixed point (weights 1053, 2064, 401, the sum
// shifted right by 12: truncated), then + 16 saturated at 255; so black gives 16
// and white 235. argb addresses byte 0 of the region's first pixel (byte 0 of a
// pixel is never read), argbStep and dstStep are bytes between rows. Returns the
// kit's status: 0, or an error with nothing written (null pointer, empty region).
int argbToGrey_8u(const unsigned char* argb, int argbStep, unsigned char* dst, int dstStep, ImSize roi);
