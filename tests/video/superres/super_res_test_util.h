// Shared helpers of the 2x core and tile driver tests: windows of seven frames
// (plain dense images and plane records), textured scenes and a PSNR measure.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <type_traits>
#include <vector>

#include "filters/filter_test_util.h"
#include "image/plane.h"

namespace kelvo_test {

template <typename T>
constexpr int fullScale() {
    return std::is_same_v<T, unsigned char> ? 1 : 128;  // 16-bit samples hold 128 x the 8-bit ones
}

template <typename T>
using DenseWindow = std::vector<DenseImage<T>>;

template <typename T>
std::vector<Plane<T>> planesOf(const DenseWindow<T>& w) {
    std::vector<Plane<T>> p;
    for (const DenseImage<T>& d : w) p.push_back(planeOf(d));
    return p;
}

template <typename T>
DenseWindow<T> densesOf(const std::vector<Plane<T>>& p) {
    DenseWindow<T> d;
    for (const Plane<T>& x : p) d.push_back(denseOf(x));
    return d;
}

// A smooth random texture in 8-bit units 16..235: uniform noise blurred by a
// 5 x 5 binomial kernel, stretched to the range.
inline DenseImage<double> texture(int w, int h, unsigned seed, int passes = 1) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const int pad = 2 * passes;
    DenseImage<double> n(w + 2 * pad, h + 2 * pad);
    for (double& v : n.v) v = u(rng);
    static const double k[5] = {1, 4, 6, 4, 1};
    for (int pass = 0; pass < passes; ++pass) {
        DenseImage<double> b(n.w - 4, n.h - 4);
        for (int y = 0; y < b.h; ++y)
            for (int x = 0; x < b.w; ++x) {
                double s = 0;
                for (int j = 0; j < 5; ++j)
                    for (int i = 0; i < 5; ++i) s += k[j] * k[i] * n.at(x + i, y + j);
                b.at(x, y) = s;
            }
        n = b;
    }
    DenseImage<double> t = n;
    double lo = 1e9, hi = -1e9;
    for (const double s : t.v) {
        lo = std::min(lo, s);
        hi = std::max(hi, s);
    }
    for (double& v : t.v) v = 16.0 + 219.0 * (v - lo) / (hi - lo);
    return t;
}

template <typename T>
DenseImage<T> quantised(const DenseImage<double>& d) {
    DenseImage<T> q(d.w, d.h);
    for (std::size_t i = 0; i < d.v.size(); ++i) q.v[i] = static_cast<T>(std::lround(d.v[i] * fullScale<T>()));
    return q;
}

template <typename T>
DenseImage<T> constant(int w, int h, int v) {
    return DenseImage<T>(w, h, static_cast<T>(v));
}

// PSNR in dB (8-bit peak) of the estimate against the truth over a region.
template <typename T>
double psnr(const DenseImage<T>& est, const DenseImage<double>& truth, int x0, int y0, int w, int h) {
    double se = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            const double d = static_cast<double>(est.at(x, y)) / fullScale<T>() - truth.at(x, y);
            se += d * d;
        }
    return 10.0 * std::log10(255.0 * 255.0 / (se / (static_cast<double>(w) * h)));
}

}  // namespace kelvo_test
