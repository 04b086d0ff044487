// Restore pass of the enhancement job: after a pre-pass removed noise or JPEG
// artefacts, adds a fraction of what it removed back onto the enhanced image.
//
// For every one of the 3 x width samples of every row, with s the source sample,
// p the pre-passed (intermediate) sample and d the destination sample, all
// unsigned (8-bit for format 1, 16-bit for format 3):
//   d = trunc(clamp(factor x (s - p) + d, 0, M)),  M = 255 (format 1) or 32768 (format 3),
// computed in double precision, where every such value is exact. A NaN (a NaN
// factor, or an infinite one times 0) gives 0. Rows run in parallel on the thread
// team; offsets are 64-bit. Other formats: nothing is done.
#pragma once

#include <cstddef>

void restoreDetail(int format, const unsigned char* src, int srcStep, const unsigned char* intermediate,
                   std::size_t intermediateStride, unsigned char* dst, int dstStep, int width, int height,
                   float factor);
