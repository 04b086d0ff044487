// Detail layers of a window of 2a + 1 three-plane frames: every frame is split
// into its Gaussian low-pass G(F) (one sigma for rows, columns and all three
// planes, the 9-tap blurs of gauss_filters.h) and the detail, which replaces the
// frame in place; the centre frame a is done last, so lowPass ends up holding
// G(frame a).
//   8-bit:  D = sat(round((F - G(F)) / 2) + 127), halves to even, 0..255;
//   16-bit: D = sat(F - G(F)), signed 16 bits.
// lowPass is reallocated to each frame's size when it differs (copyImage). Each
// blur runs through a fresh scratch plane of the frame's size whose band rows the
// blur first sets from the plane being blurred, so the top and bottom 4 rows of
// the low-pass are that plane blurred along rows only (never undefined), and the
// 16-bit work planes of the 8-bit member follow each frame's size. The left and
// right 4 columns of the low-pass keep the frame's samples (detail 127 / 0).
// Returns 1. MemoryException when a plane cannot be had; the frames already done
// keep their detail layers.
#pragma once

#include "image/plane.h"

template <typename T>
int prepareFrames(Planes3<T>* frames, int a, Planes3<T>& lowPass, float sigma);
template <>
int prepareFrames(Planes3<unsigned char>* frames, int a, Planes3<unsigned char>& lowPass, float sigma);
template <>
int prepareFrames(Planes3<short>* frames, int a, Planes3<short>& lowPass, float sigma);

// The typed names the frame-sequence tests call.
inline constexpr auto prepareFrames_8u_P3 = &prepareFrames<unsigned char>;
inline constexpr auto prepareFrames_16s_P3 = &prepareFrames<short>;
