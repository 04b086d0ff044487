// Small helpers of the tone and enhancement object tests: dense planes and RGB
// images <-> image objects, seeded test pictures, and comparisons.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <random>
#include <vector>

#include "enhance/bilateral_local_hist_eq.h"
#include "image/img.h"
#include "support/dense_plane.h"
#include "support/scenes.h"

namespace kelvo_test {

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

// A picture-like plane in 0..1: gradients, a disc, dark bars and seeded noise.
inline Dense picture(int w, int h, float noise, unsigned seed) {
    return kelvo_test::discAndBars(w, h, noise, seed, 23, 5, true);
}

// One tone object's result on a plane (its process() returning 0).
template <typename Tone>
Dense runTone(Tone& tone, const Dense& in, int w, int h) {
    auto p = denseToImage(in, w, h);
    EXPECT_EQ(tone.process(p.get()), 0);
    return imageToDense(*p);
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

// The local-contrast step of a tone object: an amount and a cell size, and
// whether the step runs for them.
struct LocalContrastCase {
    float amount;
    int sampling;
    bool runs;
};

// The tone object's settings of its equaliser besides the cell size and amount.
struct LocalContrastEq {
    float outputFloor, outputGain, midBoost, midPosition, temporalWeight, clipLimit;
};

// For each case, the tone object makeTone(case) gives on `in` the input back
// where the step does not run, else the equaliser's result, bit for bit.
template <typename MakeTone>
void expectLocalContrastSteps(std::initializer_list<LocalContrastCase> cases, const Dense& in, int w, int h,
                              const LocalContrastEq& e, const MakeTone& makeTone) {
    for (const LocalContrastCase& c : cases) {
        auto t = makeTone(c);
        const Dense out = runTone(t, in, w, h);
        if (!c.runs) {
            EXPECT_TRUE(sameBits(out, in)) << c.amount << " / " << c.sampling;
            continue;
        }
        auto p = denseToImage(in, w, h);
        CBilateralLocalHistEq eq;
        eq.setup(w, h, 0.0f, 1.0f, c.sampling, 0.01f, e.outputFloor, e.outputGain, e.midBoost, e.midPosition, 0);
        eq.equalize(p.get(), c.amount, e.temporalWeight, e.clipLimit);
        EXPECT_TRUE(sameBits(out, imageToDense(*p))) << c.amount << " / " << c.sampling;
    }
}

}  // namespace kelvo_test
