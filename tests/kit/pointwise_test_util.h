// Helpers for the tests of the kit's element-wise families (arithmetic, math,
// thresholds, compare): images with padded, odd-sized rows that start off any
// vector alignment (so writes beyond a row show up), random fills, runs on both
// code paths, and a buffer that ends at an inaccessible page.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

// An image of width x height pixels of `channels` samples. Rows hold 3 samples
// of padding and the first sample sits one sample past the buffer's start, so
// steps are odd multiples of the sample size and rows are not 32-byte aligned.
template <typename T>
class UnalignedImg {
public:
    UnalignedImg(int width, int height, int channels = 1)
        : w_(width), h_(height), ch_(channels), rowLen_(width * channels + 3),
          buf_(1 + static_cast<std::size_t>(rowLen_) * static_cast<std::size_t>(height) + 2) {}

    T* ptr() { return buf_.data() + 1; }
    const T* ptr() const { return buf_.data() + 1; }
    int step() const { return rowLen_ * static_cast<int>(sizeof(T)); }
    ImSize roi() const { return {w_, h_}; }
    int width() const { return w_; }
    int height() const { return h_; }
    int channels() const { return ch_; }
    int samples() const { return w_ * ch_; }  // samples a row in the region

    // Sample i (0 <= i < width * channels) of row y.
    T& at(int i, int y) { return buf_[index(i, y)]; }
    const T& at(int i, int y) const { return buf_[index(i, y)]; }

    std::vector<T>& all() { return buf_; }
    const std::vector<T>& all() const { return buf_; }

    // Every sample outside the region equals the one in `before`.
    bool outsideUnchanged(const UnalignedImg& before) const {
        for (std::size_t k = 0; k < buf_.size(); ++k) {
            if (inRegion(k)) continue;
            if (std::memcmp(&buf_[k], &before.buf_[k], sizeof(T)) != 0) return false;
        }
        return true;
    }
    bool sameBytes(const UnalignedImg& o) const {
        return buf_.size() == o.buf_.size() && std::memcmp(buf_.data(), o.buf_.data(), buf_.size() * sizeof(T)) == 0;
    }

private:
    std::size_t index(int i, int y) const {
        return 1 + static_cast<std::size_t>(y) * static_cast<std::size_t>(rowLen_) + static_cast<std::size_t>(i);
    }
    bool inRegion(std::size_t k) const {
        if (k < 1) return false;
        const std::size_t r = (k - 1) / static_cast<std::size_t>(rowLen_);
        const std::size_t c = (k - 1) % static_cast<std::size_t>(rowLen_);
        return r < static_cast<std::size_t>(h_) && c < static_cast<std::size_t>(w_ * ch_);
    }
    int w_, h_, ch_, rowLen_;
    std::vector<T> buf_;
};

// Random float with a random sign and magnitude 2^-12 .. 2^12 (both samples and
// their sums and products stay finite and far from overflow).
inline float randomFloat(std::mt19937& rng) {
    std::uniform_real_distribution<float> mant(1.0f, 2.0f);
    std::uniform_int_distribution<int> ex(-12, 12);
    std::uniform_int_distribution<int> sign(0, 1);
    const float v = std::ldexp(mant(rng), ex(rng));
    return sign(rng) ? -v : v;
}

// Integers over their whole range, with the extremes and small values often.
template <typename T>
T randomSample(std::mt19937& rng) {
    if constexpr (std::is_floating_point_v<T>) {
        return randomFloat(rng);
    } else {
        std::uniform_int_distribution<int> pick(0, 9);
        std::uniform_int_distribution<int> all(std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
        std::uniform_int_distribution<int> small(-8, 8);
        const int k = pick(rng);
        if (k == 0) return std::numeric_limits<T>::min();
        if (k == 1) return std::numeric_limits<T>::max();
        if (k == 2) {
            const int v = small(rng);
            return static_cast<T>(std::clamp<int>(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
        }
        return static_cast<T>(all(rng));
    }
}

template <typename T>
void fillRandom(UnalignedImg<T>& img, unsigned seed) {
    std::mt19937 rng(seed);
    for (auto& v : img.all()) v = randomSample<T>(rng);
}

// Bitwise equality of two floats (tells -0 from +0 and compares NaN payloads).
inline bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace kelvo_test
