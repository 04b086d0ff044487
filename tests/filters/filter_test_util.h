// Plain references and plane helpers for the filter tests: dense row-major
// images, conversion to and from plane records, seeded random fills, the 1-D
// integer and float passes written out sample by sample, and kernels built
// straight from their formulas.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

#include "image/plane.h"

namespace kelvo_test {

template <typename T>
struct DenseImage {
    int w = 0, h = 0;
    std::vector<T> v;
    DenseImage() = default;
    DenseImage(int width, int height, T fill = T{})
        : w(width), h(height), v(static_cast<std::size_t>(width) * height, fill) {}
    T& at(int x, int y) { return v[static_cast<std::size_t>(y) * w + x]; }
    const T& at(int x, int y) const { return v[static_cast<std::size_t>(y) * w + x]; }
    bool operator==(const DenseImage& o) const {
        return w == o.w && h == o.h && v.size() == o.v.size() &&
               (v.empty() || std::memcmp(v.data(), o.v.data(), v.size() * sizeof(T)) == 0);
    }
};

// A texture: white noise 0..255 smoothed by a 3 x 3 box (integer mean).
inline DenseImage<int> boxTexture(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> u(0, 255);
    DenseImage<int> n(w + 2, h + 2), t(w, h);
    for (int& v : n.v) v = u(rng);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int s = 0;
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < 3; ++i) s += n.at(x + i, y + j);
            t.at(x, y) = s / 9;
        }
    return t;
}

template <typename T>
DenseImage<T> randomImage(int w, int h, unsigned seed, double lo = 0.0, double hi = 1.0) {
    DenseImage<T> d(w, h);
    std::mt19937 rng(seed);
    if constexpr (std::is_floating_point_v<T>) {
        std::uniform_real_distribution<double> u(lo, hi);
        for (auto& x : d.v) x = static_cast<T>(u(rng));
    } else {
        std::uniform_int_distribution<int> u(std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
        for (auto& x : d.v) x = static_cast<T>(u(rng));
    }
    return d;
}

// Dense image of one plane (w x h from `data` with `step`).
template <typename T>
DenseImage<T> denseOf(const T* data, int step, int w, int h) {
    DenseImage<T> d(w, h);
    for (int y = 0; y < h; ++y)
        std::memcpy(&d.at(0, y), reinterpret_cast<const unsigned char*>(data) + static_cast<std::ptrdiff_t>(y) * step,
                    sizeof(T) * w);
    return d;
}

template <typename T>
DenseImage<T> denseOf(const Plane<T>& p) {
    return denseOf(p.data, p.step, p.width, p.height);
}

template <typename T>
DenseImage<T> denseOf(const Planes3<T>& p, int k) {
    return denseOf(p.plane(k), p.step, p.width, p.height);
}

template <typename T>
void store(const DenseImage<T>& d, T* data, int step) {
    for (int y = 0; y < d.h; ++y)
        std::memcpy(reinterpret_cast<unsigned char*>(data) + static_cast<std::ptrdiff_t>(y) * step, &d.at(0, y),
                    sizeof(T) * d.w);
}

template <typename T>
void store(const DenseImage<T>& d, Plane<T>& p) {
    store(d, p.data, p.step);
}

template <typename T>
void store(const DenseImage<T>& d, Planes3<T>& p, int k) {
    store(d, p.plane(k), p.step);
}

template <typename T>
Plane<T> planeOf(const DenseImage<T>& d) {
    Plane<T> p(d.w, d.h);
    store(d, p);
    return p;
}

// ---- kernels from their formulas ---------------------------------------------------

struct IntKernel {
    std::vector<std::int64_t> taps;
    std::int64_t divisor = 0;
    int anchor() const { return static_cast<int>(taps.size()) / 2; }
};

// trunc(512 exp(-d^2 / (2 s2))) for d = -half..half.
inline IntKernel intGauss(int half, double s2) {
    IntKernel k;
    for (int d = -half; d <= half; ++d) {
        const auto t = static_cast<std::int64_t>(512.0 * std::exp(-0.5 * d * d / s2));
        k.taps.push_back(t);
        k.divisor += t;
    }
    return k;
}

struct FloatKernel {
    std::vector<float> taps;
    int anchor() const { return static_cast<int>(taps.size()) / 2; }
};

inline FloatKernel floatKernel(const float* taps, int n) { return FloatKernel{std::vector<float>(taps, taps + n)}; }

// ---- 1-D passes, sample by sample -------------------------------------------------------

// S / d rounded to nearest, ties to even (d > 0), saturated to T.
template <typename T>
T divRoundEven(std::int64_t s, std::int64_t d) {
    std::int64_t q = s / d, r = s % d;
    if (r < 0) {
        q -= 1;
        r += d;
    }
    if (2 * r > d || (2 * r == d && (q & 1) != 0)) ++q;
    const std::int64_t lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
    return static_cast<T>(q < lo ? lo : (q > hi ? hi : q));
}

// dst(x, y) for x0 <= x < x0 + nx, y0 <= y < y0 + ny from src along the axis
// (vertical when `column`): the kernel at offsets anchor - k.
template <typename T>
void intPass(const DenseImage<T>& src, DenseImage<T>& dst, const IntKernel& k, bool column, int x0, int y0, int nx,
             int ny) {
    const int a = k.anchor();
    for (int y = y0; y < y0 + ny; ++y)
        for (int x = x0; x < x0 + nx; ++x) {
            std::int64_t s = 0;
            for (std::size_t t = 0; t < k.taps.size(); ++t) {
                const int o = a - static_cast<int>(t);
                s += k.taps[t] * (column ? src.at(x, y + o) : src.at(x + o, y));
            }
            dst.at(x, y) = divRoundEven<T>(s, k.divisor);
        }
}

// Float: first product assigned, each further product added in kernel order.
inline void floatPass(const DenseImage<float>& src, DenseImage<float>& dst, const FloatKernel& k, bool column, int x0,
                      int y0, int nx, int ny) {
    const int a = k.anchor();
    for (int y = y0; y < y0 + ny; ++y)
        for (int x = x0; x < x0 + nx; ++x) {
            float acc = 0.0f;
            for (std::size_t t = 0; t < k.taps.size(); ++t) {
                const int o = a - static_cast<int>(t);
                const float p = k.taps[t] * (column ? src.at(x, y + o) : src.at(x + o, y));
                acc = t == 0 ? p : acc + p;
            }
            dst.at(x, y) = acc;
        }
}

template <typename T, typename K>
void pass(const DenseImage<T>& src, DenseImage<T>& dst, const K& k, bool column, int x0, int y0, int nx, int ny) {
    if constexpr (std::is_same_v<T, float>)
        floatPass(src, dst, k, column, x0, y0, nx, ny);
    else
        intPass(src, dst, k, column, x0, y0, nx, ny);
}

// The in-place separable scheme on plane p with scratch s (its previous
// contents given): a null kernel copies instead of filtering; each pass leaves
// a band of its kernel's anchor.
template <typename T, typename K>
void separable(DenseImage<T>& p, DenseImage<T>& s, const K* vertical, const K* horizontal) {
    if (vertical != nullptr) {
        const int b = vertical->anchor();
        if (p.h - 2 * b > 0) pass(p, s, *vertical, true, 0, b, p.w, p.h - 2 * b);
    } else {
        s = p;
    }
    if (horizontal != nullptr) {
        const int b = horizontal->anchor();
        if (p.w - 2 * b > 0) pass(s, p, *horizontal, false, b, 0, p.w - 2 * b, p.h);
    } else {
        p = s;
    }
}

// Scratch contents of a member that allocates its own: the plane's band rows.
template <typename T>
DenseImage<T> ownScratch(const DenseImage<T>& p, int band, T fill) {
    DenseImage<T> s(p.w, p.h, fill);
    for (int y = 0; y < p.h; ++y)
        if (y < band || y >= p.h - band)
            for (int x = 0; x < p.w; ++x) s.at(x, y) = p.at(x, y);
    return s;
}

}  // namespace kelvo_test
