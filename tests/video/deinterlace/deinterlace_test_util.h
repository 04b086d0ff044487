// Shared helpers of the deinterlace tests: frames whose samples tell their frame,
// row and column, and the field a frame should give at a position.
#pragma once

#include <algorithm>

#include "filters/filter_test_util.h"

namespace kelvo_test {

// Sample (x, y) of frame f: f x 6000 + y x 100 + x (W <= 100, H <= 60, f <= 4).
inline int codedSample(int f, int x, int y) { return f * 6000 + y * 100 + x; }
inline int codedFrameOf(int v) { return v / 6000; }
inline int codedRowOf(int v) { return v % 6000 / 100; }
inline int codedColumnOf(int v) { return v % 100; }

template <typename T>
DenseImage<T> codedFrame(int W, int H, int f) {
    DenseImage<T> d(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) d.at(x, y) = static_cast<T>(codedSample(f, x, y));
    return d;
}

// Field sample (j, k) = frame sample (x0 + j, y0 + offset + 2k) for the field
// rows k that the frame holds: rows at or below frame row offset (the rows with
// y0 + 2k >= 0) and inside the frame. Every other field row repeats the nearest
// such row, every other column the nearest frame column. A field without such a
// row shows the frame's last row.
template <typename T>
DenseImage<T> referenceField(const DenseImage<T>& frame, int x0, int y0, int offset, int fw, int fh) {
    const int kTop = y0 < 0 ? (-y0 + 1) / 2 : 0;
    int kLast = -1;
    for (int k = kTop; k < fh; ++k)
        if (y0 + offset + 2 * k <= frame.h - 1) kLast = k;
    DenseImage<T> f(fw, fh);
    for (int k = 0; k < fh; ++k)
        for (int j = 0; j < fw; ++j) {
            const int x = std::clamp(x0 + j, 0, frame.w - 1);
            const int y = kLast < 0 ? frame.h - 1 : y0 + offset + 2 * std::clamp(k, kTop, kLast);
            f.at(j, k) = frame.at(x, y);
        }
    return f;
}

}  // namespace kelvo_test
