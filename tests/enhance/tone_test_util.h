// Small helpers of the tone and enhancement object tests: dense planes and RGB
// images <-> image objects, seeded test pictures, and comparisons.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "image/img.h"
#include "support/dense_plane.h"
#include "support/scenes.h"

namespace tone_test {

using Dense = kelvo_test::Dense;

inline std::unique_ptr<GIMG<float>> toPlane(const Dense& d, int w, int h) { return kelvo_test::denseToImage(d, w, h); }

inline Dense fromPlane(const GIMG<float>& img) { return kelvo_test::imageToDense(img); }

// Interleaved RGB: 3 floats a pixel, rows of 3 x w.
inline std::unique_ptr<IMG3<float>> toRgb(const Dense& d, int w, int h) {
    auto img = std::make_unique<IMG3<float>>(w, h);
    for (int y = 0; y < h; ++y)
        std::memcpy(img->pixel(0, y), d.data() + static_cast<std::size_t>(y) * w * 3, sizeof(float) * 3 * w);
    return img;
}

inline Dense fromRgb(const IMG3<float>& img) {
    Dense d(static_cast<std::size_t>(img.width) * img.height * 3);
    for (int y = 0; y < img.height; ++y)
        std::memcpy(d.data() + static_cast<std::size_t>(y) * img.width * 3, img.pixel(0, y),
                    sizeof(float) * 3 * img.width);
    return d;
}

inline Dense randomDense(std::size_t n, float lo, float hi, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(lo, hi);
    Dense d(n);
    for (auto& v : d) v = u(rng);
    return d;
}

// A picture-like plane in 0..1: gradients, a disc, dark bars and seeded noise.
inline Dense picture(int w, int h, float noise, unsigned seed) {
    return kelvo_test::discAndBars(w, h, noise, seed, 23, 5, true);
}

// One tone object's result on a plane (its process() returning 0).
template <typename Tone>
Dense runTone(Tone& tone, const Dense& in, int w, int h) {
    auto p = toPlane(in, w, h);
    EXPECT_EQ(tone.process(p.get()), 0);
    return fromPlane(*p);
}

// An RGB picture: three differently shaped channels built from picture().
inline Dense rgbPicture(int w, int h, unsigned seed) {
    const Dense a = picture(w, h, 0.03f, seed);
    const Dense b = picture(w, h, 0.05f, seed + 1);
    Dense d(static_cast<std::size_t>(w) * h * 3);
    for (std::size_t i = 0; i < a.size(); ++i) {
        d[3 * i] = a[i];
        d[3 * i + 1] = 0.5f * (a[i] + b[i]);
        d[3 * i + 2] = 1.0f - b[i];
    }
    return d;
}

inline bool sameBits(const Dense& a, const Dense& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(float) * a.size()) == 0;
}

inline float maxAbsDiff(const Dense& a, const Dense& b) {
    float m = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i) m = std::fmax(m, std::fabs(a[i] - b[i]));
    return m;
}

inline void expectNear(const Dense& actual, const Dense& expected, float tol) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        ASSERT_NEAR(actual[i], expected[i], tol) << "at sample " << i;
}

}  // namespace tone_test
