// Sample-by-sample comparison of three-plane records, naming the first sample
// that differs.
#pragma once

#include <gtest/gtest.h>

#include "image/plane.h"

namespace kelvo_test {

// Planes k of a and b agree over the w x h region at (x, y) (both the whole
// record when w is 0).
template <typename T>
::testing::AssertionResult samePlanes(const Planes3<T>& a, const Planes3<T>& b, int x = 0, int y = 0, int w = 0,
                                      int h = 0) {
    if (w == 0) {
        if (a.width != b.width || a.height != b.height) return ::testing::AssertionFailure() << "size differs";
        w = a.width;
        h = a.height;
    }
    for (int k = 0; k < 3; ++k)
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i)
                if (a.row(k, j)[i] != b.row(k, j)[i])
                    return ::testing::AssertionFailure() << "plane " << k << " (" << i << ", " << j
                                                         << "): " << static_cast<int>(a.row(k, j)[i]) << " vs "
                                                         << static_cast<int>(b.row(k, j)[i]);
    return ::testing::AssertionSuccess();
}

}  // namespace kelvo_test
