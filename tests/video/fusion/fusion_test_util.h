// Helpers of the fusion core tests: windows of three-plane frames (flat, random,
// or a noisy texture panning by a fixed step per frame), copies and comparisons of
// three-plane records, and the PSNR of a region against the clean centre.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <type_traits>
#include <vector>

#include "image/plane.h"
#include "image/plane_routines.h"
#include "video/same_planes.h"
#include "video/superres/super_res_test_util.h"

namespace kelvo_test {

template <typename T>
using Window = std::vector<Planes3<T>>;

template <typename T>
Planes3<T> copyOf(const Planes3<T>& p) {
    Planes3<T> c;
    copyImage(p, c);
    return c;
}

template <typename T>
Window<T> copyOf(const Window<T>& w) {
    Window<T> c;
    for (const Planes3<T>& p : w) c.push_back(copyOf(p));
    return c;
}

template <typename T>
::testing::AssertionResult sameWindow(const Window<T>& a, const Window<T>& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        ::testing::AssertionResult r = samePlanes(a[i], b[i]);
        if (!r) return r << " in frame " << i;
    }
    return ::testing::AssertionSuccess();
}

// Outside the inner region at margin (mx, my), a and b agree.
template <typename T>
::testing::AssertionResult sameBorder(const Planes3<T>& a, const Planes3<T>& b, int mx, int my) {
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) {
                const bool inner = x >= mx && y >= my && x < a.width - mx && y < a.height - my;
                if (!inner && a.row(k, y)[x] != b.row(k, y)[x])
                    return ::testing::AssertionFailure() << "plane " << k << " (" << x << ", " << y
                                                         << "): " << static_cast<int>(a.row(k, y)[x]) << " vs "
                                                         << static_cast<int>(b.row(k, y)[x]);
            }
    return ::testing::AssertionSuccess();
}

template <typename T>
Window<T> flatWindow(int count, int w, int h, int v0, int v1, int v2) {
    Window<T> win;
    for (int i = 0; i < count; ++i) {
        win.emplace_back(w, h);
        const int v[3] = {v0, v1, v2};
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < h; ++y) std::fill(win.back().row(k, y), win.back().row(k, y) + w, static_cast<T>(v[k]));
    }
    return win;
}

// Uniform random samples in 8-bit units lo..hi, scaled to the sample type.
template <typename T>
Window<T> randomWindow(int count, int w, int h, unsigned seed, int lo = 20, int hi = 235) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> u(lo, hi);
    Window<T> win;
    for (int i = 0; i < count; ++i) {
        win.emplace_back(w, h);
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) win.back().row(k, y)[x] = static_cast<T>(u(rng) * fullScale<T>());
    }
    return win;
}

// A clean scene in 8-bit units: a smooth texture per plane (chroma with a smaller
// swing around 128).
struct Scene {
    kelvo_test::DenseImage<double> plane[3];
    int pad;
};

inline Scene scene(int w, int h, int pad, unsigned seed) {
    Scene s;
    s.pad = pad;
    for (int k = 0; k < 3; ++k) {
        s.plane[k] = kelvo_test::texture(w + 2 * pad, h + 2 * pad, seed + static_cast<unsigned>(k));
        if (k > 0)
            for (double& v : s.plane[k].v) v = 128.0 + 0.4 * (v - 128.0);
    }
    return s;
}

// Frame t of the window (t = -a..a) reads the scene at (x - t sx, y - t sy): the
// content moves by (sx, sy) per frame. Gaussian noise of sigma (8-bit units) is
// added, then the samples are rounded and clamped.
template <typename T>
Window<T> panningWindow(const Scene& s, int a, int w, int h, int sx, int sy, double sigma, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> g(0.0, sigma);
    Window<T> win;
    for (int t = -a; t <= a; ++t) {
        win.emplace_back(w, h);
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const double v = s.plane[k].at(x - t * sx + s.pad, y - t * sy + s.pad) + g(rng);
                    const double q = std::clamp(std::round(v * fullScale<T>()), 0.0, 255.0 * fullScale<T>());
                    win.back().row(k, y)[x] = static_cast<T>(q);
                }
    }
    return win;
}

// PSNR (8-bit peak) of planes 0..2 of est over the region against the clean
// scene's centre frame.
template <typename T>
double psnr(const Planes3<T>& est, const Scene& s, int x0, int y0, int w, int h) {
    double se = 0;
    for (int k = 0; k < 3; ++k)
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) {
                const double d = static_cast<double>(est.row(k, y)[x]) / fullScale<T>() -
                                 std::clamp(s.plane[k].at(x + s.pad, y + s.pad), 0.0, 255.0);
                se += d * d;
            }
    return 10.0 * std::log10(255.0 * 255.0 / (se / (3.0 * w * h)));
}

}  // namespace kelvo_test
