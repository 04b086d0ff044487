// Helpers of the candidate generator tests: constant and random planes, sample
// checks by ring, and a plain per-sample model of the generators' building
// blocks on dense int images.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <type_traits>

#include "filters/filter_test_util.h"
#include "filters/gauss_filters.h"
#include "image/plane.h"
#include "video/plane_fills.h"

namespace kelvo_test {

using Img = DenseImage<int>;
using U8 = unsigned char;

template <typename T>
constexpr int maxOf() {
    return std::is_same_v<T, unsigned char> ? 255 : 32767;
}
template <typename T>
constexpr int minOf() {
    return std::is_same_v<T, unsigned char> ? 0 : -32768;
}

// ---- planes ------------------------------------------------------------------------------

template <typename T>
void fill(const Plane<T>& p, int v) {
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) p.row(y)[x] = static_cast<T>(v);
}
template <typename T>
void fill(const Planes3<T>& p, int k, int v) {
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) p.row(k, y)[x] = static_cast<T>(v);
}
template <typename T>
Plane<T> constPlane(int w, int h, int v) {
    Plane<T> p(w, h);
    fill(p, v);
    return p;
}
// Three planes of values v0, v1, v2.
template <typename T>
Planes3<T> constPlanes3(int w, int h, int v0, int v1, int v2) {
    Planes3<T> p(w, h);
    fill(p, 0, v0);
    fill(p, 1, v1);
    fill(p, 2, v2);
    return p;
}
// A plane whose left half (x < w / 2) holds `left` and right half `right`.
template <typename T>
Plane<T> halvesPlane(int w, int h, int left, int right) {
    Plane<T> p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.row(y)[x] = static_cast<T>(x < w / 2 ? left : right);
    return p;
}

// Random samples that mostly lie close together (costs then come out small and
// unsaturated), with occasional outliers.
// One sample: base + a deviation in -spread..spread, one in 16 raised by 4 spread.
template <typename T>
T texturedSample(std::mt19937& rng, int base, int spread) {
    const std::uint32_t r = rng();
    const int d = static_cast<int>((r >> 4) % static_cast<std::uint32_t>(2 * spread + 1)) - spread;
    const int v = base + d + ((r & 15u) == 0 ? 4 * spread : 0);
    return static_cast<T>(std::clamp(v, 0, maxOf<T>()));
}
template <typename T>
void fillTextured(const Plane<T>& p, std::mt19937& rng, int base, int spread) {
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) p.row(y)[x] = texturedSample<T>(rng, base, spread);
}
template <typename T>
void fillTextured(const Planes3<T>& p, std::mt19937& rng, int base, int spread) {
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) p.row(k, y)[x] = texturedSample<T>(rng, base, spread);
}

// Dense int image of a plane region (w x h from (x, y)).
template <typename T>
Img imgOf(const Plane<T>& p, int x, int y, int w, int h) {
    Img d(w, h);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) d.at(i, j) = p.row(y + j)[x + i];
    return d;
}
template <typename T>
Img imgOf(const Planes3<T>& p, int k, int x, int y, int w, int h) {
    Img d(w, h);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) d.at(i, j) = p.row(k, y + j)[x + i];
    return d;
}
template <typename T>
Img imgOf(const Plane<T>& p) {
    return imgOf(p, 0, 0, p.width, p.height);
}
template <typename T>
Img imgOf(const Planes3<T>& p, int k) {
    return imgOf(p, k, 0, 0, p.width, p.height);
}
// The w x h region of a plane at its origin.
template <typename T>
Img regionOf(const Plane<T>& p, int w, int h) {
    return imgOf(p, 0, 0, w, h);
}

// Ring of a sample: its distance to the nearest block edge (0 = outermost ring).
inline int ringOf(int x, int y, int w, int h) { return std::min({x, y, w - 1 - x, h - 1 - y}); }

// Every sample of the w x h region at the origin of p equals v(ring).
template <typename T, typename F>
::testing::AssertionResult allByRing(const Plane<T>& p, int w, int h, F expect) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int e = expect(ringOf(x, y, w, h));
            if (p.row(y)[x] != e)
                return ::testing::AssertionFailure()
                       << "sample (" << x << ", " << y << ") is " << static_cast<int>(p.row(y)[x]) << ", expected "
                       << e;
        }
    return ::testing::AssertionSuccess();
}
template <typename T>
::testing::AssertionResult allEqual(const Plane<T>& p, int w, int h, int v) {
    return allByRing(p, w, h, [v](int) { return v; });
}
template <typename T>
::testing::AssertionResult allEqual(const Planes3<T>& p, int k, int w, int h, int v) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (p.row(k, y)[x] != v)
                return ::testing::AssertionFailure() << "plane " << k << " sample (" << x << ", " << y << ") is "
                                                     << static_cast<int>(p.row(k, y)[x]) << ", expected " << v;
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult sameImg(const Img& got, const Img& want) {
    if (got.w != want.w || got.h != want.h) return ::testing::AssertionFailure() << "size differs";
    for (int y = 0; y < got.h; ++y)
        for (int x = 0; x < got.w; ++x)
            if (got.at(x, y) != want.at(x, y))
                return ::testing::AssertionFailure() << "sample (" << x << ", " << y << ") is " << got.at(x, y)
                                                     << ", expected " << want.at(x, y);
    return ::testing::AssertionSuccess();
}

// The cost, companion and value planes of a generator's call hold the model's
// result (a record with cost, companion and value images).
template <typename T, typename Result>
::testing::AssertionResult matchesModel(const Plane<T>& cost, const Plane<T>& companion, const Plane<T>& value,
                                        const Result& want) {
    if (::testing::AssertionResult r = sameImg(imgOf(cost), want.cost); !r) return r << " in the cost";
    if (::testing::AssertionResult r = sameImg(imgOf(companion), want.companion); !r) return r << " in the companion";
    if (::testing::AssertionResult r = sameImg(imgOf(value), want.value); !r) return r << " in the value";
    return ::testing::AssertionSuccess();
}

// ---- per-sample model of the steps --------------------------------------------------------
//
// Every model image holds the block's samples as ints; lo / hi are the sample
// type's saturation limits.
struct Model {
    int lo, hi;

    int sat(long long v) const { return static_cast<int>(std::clamp<long long>(v, lo, hi)); }
    // round(v / 2^sf), ties to even
    static long long roundShift(long long v, int sf) {
        const long long d = 1LL << sf;
        long long q = v >= 0 ? v / d : -((-v + d - 1) / d);  // floor
        const long long r = v - q * d;
        if (2 * r > d || (2 * r == d && (q & 1) != 0)) ++q;
        return q;
    }

    template <typename F>
    Img map2(const Img& a, const Img& b, F f) const {
        Img r(a.w, a.h);
        for (std::size_t i = 0; i < a.v.size(); ++i) r.v[i] = f(a.v[i], b.v[i]);
        return r;
    }
    template <typename F>
    Img map1(const Img& a, F f) const {
        Img r(a.w, a.h);
        for (std::size_t i = 0; i < a.v.size(); ++i) r.v[i] = f(a.v[i]);
        return r;
    }

    Img absDiff(const Img& a, const Img& b) const {
        // 8-bit: |p - q| directly; 16-bit: the saturated difference, then the saturating Abs
        return map2(a, b, [this](int p, int q) {
            long long d = static_cast<long long>(p) - q;
            if (lo < 0) d = sat(d);
            return sat(d < 0 ? -d : d);
        });
    }
    Img mean(const Img& a, const Img& b) const {
        return map2(a, b, [this](int p, int q) { return sat(roundShift(static_cast<long long>(p) + q, 1)); });
    }
    Img sum(const Img& a, const Img& b) const {
        return map2(a, b, [this](int p, int q) { return sat(static_cast<long long>(p) + q); });
    }
    Img sub(const Img& a, const Img& b) const {
        return map2(a, b, [this](int p, int q) { return sat(static_cast<long long>(p) - q); });
    }
    Img factor(const Img& a, int f) const {
        return map1(a, [this, f](int p) { return sat(roundShift(static_cast<long long>(p) * f, 6)); });
    }
    Img bias(const Img& a, int b) const {
        return map1(a, [this, b](int p) { return sat(static_cast<long long>(p) + b); });
    }
    Img max(const Img& a, const Img& b) const {
        return map2(a, b, [](int p, int q) { return std::max(p, q); });
    }
    // 5-point cross median over the block inset by 1.
    static Img median(const Img& a) {
        Img r = a;
        for (int y = 1; y + 1 < a.h; ++y)
            for (int x = 1; x + 1 < a.w; ++x) {
                int s[5] = {a.at(x, y), a.at(x - 1, y), a.at(x + 1, y), a.at(x, y - 1), a.at(x, y + 1)};
                std::sort(s, s + 5);
                r.at(x, y) = s[2];
            }
        return r;
    }
    // n x n mean rounded to nearest (n = 3 or 5) of src, over the block inset by 2,
    // other samples from keep.
    static Img box(const Img& src, const Img& keep, int n) {
        Img r = keep;
        const int h = n / 2, area = n * n;
        for (int y = 2; y + 2 < src.h; ++y)
            for (int x = 2; x + 2 < src.w; ++x) {
                long long s = 0;
                for (int j = -h; j <= h; ++j)
                    for (int i = -h; i <= h; ++i) s += src.at(x + i, y + j);
                // nearest; these quotients have no exact halves
                long long q = s >= 0 ? (2 * s + area) / (2 * area) : -((-2 * s + area) / (2 * area));
                r.at(x, y) = static_cast<int>(q);
            }
        return r;
    }
    Img rowPairMean(const Img& a) const {
        Img r = a;
        for (int y = 0; y + 1 < a.h; ++y)
            for (int x = 0; x < a.w; ++x)
                r.at(x, y) = sat(roundShift(static_cast<long long>(a.at(x, y)) + a.at(x, y + 1), 1));
        return r;
    }
    // Chroma term into target from d1, d2 (chroma factor gate and scaling).
    Img chroma(const Img& target, const Img& d1, const Img& d2, int cf) const {
        if (cf <= 8) return target;
        Img c = mean(d1, d2);
        if (cf != 64) c = factor(c, cf);
        return sum(target, c);
    }
};

template <typename T>
Model modelOf() {
    return Model{minOf<T>(), maxOf<T>()};
}

template <typename T>
Img toImg(const DenseImage<T>& d) {
    Img r(d.w, d.h);
    for (std::size_t i = 0; i < d.v.size(); ++i) r.v[i] = d.v[i];
    return r;
}

// Stores an int model image into the block at the origin of a plane.
template <typename T>
void storeImg(const Img& d, const Plane<T>& p) {
    for (int y = 0; y < d.h; ++y)
        for (int x = 0; x < d.w; ++x) p.row(y)[x] = static_cast<T>(d.at(x, y));
}

// gaussBlur_8u_C1I of `cost` with the scratch holding `scratch` beforehand.
inline Img blurred(const Img& cost, const Img& scratch, float sigma) {
    Plane<U8> c(cost.w, cost.h), s(cost.w, cost.h);
    storeImg(cost, c);
    storeImg(scratch, s);
    gaussBlur_8u_C1I(c, sigma, sigma, s);
    return imgOf(c);
}

}  // namespace kelvo_test
