// The 12-megapixel float plane several benchmarks filter: a photograph-like luma
// with smooth gradients, a few hard edges and mild noise, samples in 0..1.
#pragma once

#include <cstddef>
#include <cstring>
#include <random>
#include <vector>

#include "bench_util.h"
#include "image/img.h"

namespace kelvo_bench {

inline constexpr int kPlaneWidth = 4000;
inline constexpr int kPlaneHeight = 3000;

inline const std::vector<float>& photoPlane() {
    static const std::vector<float> plane = [] {
        constexpr int w = kPlaneWidth, h = kPlaneHeight;
        std::vector<float> p(static_cast<std::size_t>(w) * h);
        std::mt19937 rng(7);
        std::normal_distribution<float> noise(0.0f, 0.02f);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                float v = 0.1f + 0.6f * static_cast<float>(x) / w + 0.2f * static_cast<float>(y) / h;
                const float dx = static_cast<float>(x - 2600), dy = static_cast<float>(y - 1200);
                if (dx * dx + dy * dy < 700.0f * 700.0f) v = 0.85f;
                if ((x / 250) % 4 == 1 && y > 2000) v = 0.08f;
                v += noise(rng);
                p[static_cast<std::size_t>(y) * w + x] = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
            }
        return p;
    }();
    return plane;
}

// Copies the plane into a kPlaneWidth x kPlaneHeight image.
inline void loadPhotoPlane(GIMG<float>& img) {
    const std::vector<float>& src = photoPlane();
    for (int y = 0; y < kPlaneHeight; ++y)
        std::memcpy(img.pixel(0, y), src.data() + static_cast<std::size_t>(y) * kPlaneWidth,
                    sizeof(float) * kPlaneWidth);
}

// Seconds of one memcpy of the plane.
inline double memcpyPlaneSeconds() {
    static const double t =
        memcpySeconds(sizeof(float) * static_cast<std::size_t>(kPlaneWidth) * static_cast<std::size_t>(kPlaneHeight));
    return t;
}

}  // namespace kelvo_bench
