// Seven frames of a random texture that moves by (3, -1) per frame, with mild
// noise: the input of the motion-search and multi-frame benchmarks.
#pragma once

#include <cstddef>
#include <random>
#include <vector>

#include "image/plane.h"

namespace kelvo_bench {

// Frames t = -3..3 of n x n samples; frame t reads the texture at (x - 3t, y + t).
// A sample is the mean of `taps` texture cells (2: two along the row, 4: a 2 x 2
// block) plus Gaussian noise of `sigma`, clamped to 0..255, truncated and
// multiplied by `scale`.
template <typename T>
std::vector<Plane<T>> movingWindow(int n, int scale, int taps, double sigma) {
    const int pad = 16, tw = n + 2 * pad;
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> u(0, 255);
    std::normal_distribution<double> g(0.0, sigma);
    std::vector<int> tex(static_cast<std::size_t>(tw) * tw);
    for (auto& v : tex) v = u(rng);
    std::vector<Plane<T>> frames;
    for (int t = -3; t <= 3; ++t) {
        frames.emplace_back(n, n);
        Plane<T>& f = frames.back();
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const int sx = x - 3 * t + pad, sy = y + t + pad;
                const std::size_t i = static_cast<std::size_t>(sy) * tw + sx;
                const double mean = taps == 4 ? (tex[i] + tex[i + 1] + tex[i + tw] + tex[i + tw + 1]) / 4.0
                                              : (tex[i] + tex[i + 1]) / 2.0;
                double s = mean + g(rng);
                s = s < 0.0 ? 0.0 : (s > 255.0 ? 255.0 : s);
                f.row(y)[x] = static_cast<T>(static_cast<int>(s) * scale);
            }
    }
    return frames;
}

}  // namespace kelvo_bench
