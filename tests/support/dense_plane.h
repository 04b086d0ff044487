// Dense row-major float planes: to and from one-channel float image objects,
// seeded random planes, bitwise comparison.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "image/img.h"

namespace kelvo_test {

using Dense = std::vector<float>;

inline std::unique_ptr<GIMG<float>> denseToImage(const Dense& d, int w, int h) {
    auto img = std::make_unique<GIMG<float>>(w, h);
    for (int y = 0; y < h; ++y)
        std::memcpy(img->pixel(0, y), d.data() + static_cast<std::size_t>(y) * w, sizeof(float) * w);
    return img;
}

inline Dense imageToDense(const GIMG<float>& img) {
    Dense d(static_cast<std::size_t>(img.width) * img.height);
    for (int y = 0; y < img.height; ++y)
        std::memcpy(d.data() + static_cast<std::size_t>(y) * img.width, img.pixel(0, y), sizeof(float) * img.width);
    return d;
}

// n samples uniform in [lo, hi), seeded.
inline Dense randomDense(std::size_t n, float lo, float hi, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(lo, hi);
    Dense d(n);
    for (auto& v : d) v = u(rng);
    return d;
}

// A w x h plane of them.
inline Dense randomPlane(int w, int h, float lo, float hi, unsigned seed) {
    return randomDense(static_cast<std::size_t>(w) * h, lo, hi, seed);
}

// Bit-for-bit equality of two planes (NaN equal to the same NaN).
inline bool sameBits(const Dense& a, const Dense& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(float) * a.size()) == 0;
}

}  // namespace kelvo_test
