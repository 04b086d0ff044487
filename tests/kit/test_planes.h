// Test helpers for the kit's image operations: planes with margins around the
// region (so filters can read beyond it and writes outside it can be seen),
// seeded random fills, both-code-path runs, and a buffer that ends at an
// inaccessible page (any read or write past its end faults).
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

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

namespace kit_test {

// A plane of width x height samples (the region) inside a margin of `margin`
// samples on every side, rows padded by `pad` extra samples.
template <typename T>
class Plane {
public:
    Plane(int width, int height, int margin = 0, int pad = 0)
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
void fillRandom(Plane<T>& p, unsigned seed, double lo = 0.0, double hi = 1.0) {
    fillRandom(p.all(), seed, lo, hi);
}

template <typename T>
bool sameBytes(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

inline bool haveAvx2() { return kitGetCpuType() == kitCpuAvx2; }

// Forces a code path for the life of the object, then restores the one before.
class ForcePath {
public:
    explicit ForcePath(KitCpuLevel level) : previous_(kitCpuLevel()) { kitForceCpuLevel(level); }
    ~ForcePath() { kitForceCpuLevel(previous_); }
    ForcePath(const ForcePath&) = delete;
    ForcePath& operator=(const ForcePath&) = delete;

private:
    KitCpuLevel previous_;
};

// Runs f() on the baseline path and, when the processor has it, on the AVX2
// path; f returns the bytes to compare. Expects identical results.
template <typename F>
void expectSameOnBothPaths(F f, const char* what = "") {
    decltype(f()) base;
    {
        ForcePath p(kitCpuBaseline);
        base = f();
    }
    if (!haveAvx2()) return;
    decltype(f()) avx;
    {
        ForcePath p(kitCpuAvx2);
        avx = f();
    }
    EXPECT_TRUE(base == avx) << "code paths differ: " << what;
}

// `size` usable bytes whose end touches an inaccessible page.
class EdgeBuffer {
public:
    explicit EdgeBuffer(std::size_t size) : size_(size) {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        pages_ = (size + page - 1) / page + 1;
        mapLen_ = pages_ * page;
        void* m = mmap(nullptr, mapLen_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base_ = m == MAP_FAILED ? nullptr : static_cast<unsigned char*>(m);
        if (base_) mprotect(base_ + mapLen_ - page, page, PROT_NONE);
        data_ = base_ ? base_ + mapLen_ - page - size : nullptr;
    }
    ~EdgeBuffer() {
        if (base_) munmap(base_, mapLen_);
    }
    EdgeBuffer(const EdgeBuffer&) = delete;
    EdgeBuffer& operator=(const EdgeBuffer&) = delete;

    unsigned char* data() { return data_; }
    std::size_t size() const { return size_; }

private:
    std::size_t size_, pages_ = 0, mapLen_ = 0;
    unsigned char* base_ = nullptr;
    unsigned char* data_ = nullptr;
};

// Widths that exercise scalar tails and vector bodies of both paths.
inline const std::vector<int>& testWidths() {
    static const std::vector<int> w = {1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 33, 63, 65, 100};
    return w;
}

}  // namespace kit_test
