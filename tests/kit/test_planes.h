// Test helpers for the kit's image operations: planes with margins around the
// region (so filters can read beyond it and writes outside it can be seen),
// seeded random fills, both-code-path runs, and a buffer that ends at an
// inaccessible page (any read or write past its end faults).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

#include "kit/kit_cpu.h"
#include "kit/kit_types.h"
#include "kit/test_widths.h"
#include "support/code_path.h"
#include "support/guard_page.h"

namespace kelvo_test {

// A plane of width x height samples (the region) inside a margin of `margin`
// samples on every side, rows padded by `pad` extra samples.
template <typename T>
class MarginPlane {
public:
    MarginPlane(int width, int height, int margin = 0, int pad = 0)
        : width_(width),
          height_(height),
          margin_(margin),
          rowLen_(width + 2 * margin + pad),
          data_(static_cast<std::size_t>(rowLen_) * static_cast<std::size_t>(height + 2 * margin)) {}

    // Sample at (x, y) relative to the region's origin; -margin <= x, y allowed.
    T& at(int x, int y) { return data_[index(x, y)]; }
    const T& at(int x, int y) const { return data_[index(x, y)]; }
    T* origin() { return &at(0, 0); }
    const T* origin() const { return &at(0, 0); }
    int step() const { return rowLen_ * static_cast<int>(sizeof(T)); }
    ImSize size() const { return {width_, height_}; }
    int width() const { return width_; }
    int height() const { return height_; }
    int margin() const { return margin_; }
    std::vector<T>& all() { return data_; }
    const std::vector<T>& all() const { return data_; }

    void fill(T v) { std::fill(data_.begin(), data_.end(), v); }

private:
    std::size_t index(int x, int y) const {
        return static_cast<std::size_t>(y + margin_) * static_cast<std::size_t>(rowLen_) +
               static_cast<std::size_t>(x + margin_);
    }
    int width_, height_, margin_, rowLen_;
    std::vector<T> data_;
};

// Uniform random samples: integers over their whole range, floats in [lo, hi).
template <typename T>
void fillRandom(std::vector<T>& v, unsigned seed, double lo = 0.0, double hi = 1.0) {
    std::mt19937 rng(seed);
    if constexpr (std::is_floating_point_v<T>) {
        std::uniform_real_distribution<T> d(static_cast<T>(lo), static_cast<T>(hi));
        for (auto& x : v) x = d(rng);
    } else {
        std::uniform_int_distribution<int> d(std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
        for (auto& x : v) x = static_cast<T>(d(rng));
    }
}

template <typename T>
void fillRandom(MarginPlane<T>& p, unsigned seed, double lo = 0.0, double hi = 1.0) {
    fillRandom(p.all(), seed, lo, hi);
}

template <typename T>
bool sameBytes(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

}  // namespace kelvo_test
