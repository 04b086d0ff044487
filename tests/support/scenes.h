// Shared test scenes: seeded, picture-like planes of floats.
#pragma once

#include <cstddef>
#include <random>

#include "support/dense_plane.h"

namespace kelvo_test {

// Gradients, a bright disc and dark bars (the columns x % barPeriod < barWidth of
// the lower half) around 0.15..0.9, plus seeded Gaussian noise of sigma `noise`
// (none at 0); clamped to 0..1 when `clamp` is set.
inline Dense discAndBars(int w, int h, float noise, unsigned seed, int barPeriod, int barWidth, bool clamp) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> n(0.0f, noise > 0.0f ? noise : 1.0f);
    Dense d(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float v = 0.15f + 0.5f * static_cast<float>(x) / static_cast<float>(w) +
                      0.2f * static_cast<float>(y) / static_cast<float>(h);
            const float dx = static_cast<float>(x - w / 2), dy = static_cast<float>(y - h / 3);
            if (dx * dx + dy * dy < static_cast<float>(w * w) / 25.0f) v = 0.9f;
            if (x % barPeriod < barWidth && y > h / 2) v = 0.05f;
            if (noise > 0.0f) v += n(rng);
            if (clamp) v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
            d[static_cast<std::size_t>(y) * w + x] = v;
        }
    return d;
}

}  // namespace kelvo_test
