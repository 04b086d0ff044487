// Plain references for the wavelet denoiser tests: the oriented filtering of a
// dense plane written sample by sample in the kit's tap order, the frame
// replication, and the coring weight step.
#pragma once

#include <cmath>
#include <vector>

#include "filter_test_util.h"
#include "filters/wavelet_denoiser.h"

namespace kelvo_test {

inline constexpr int kFrame = 8;

// Every sample within `band` of an edge takes the value of the nearest sample
// of the inner rectangle.
inline void replicateFrame(DenseImage<float>& d, int band) {
    for (int y = 0; y < d.h; ++y)
        for (int x = 0; x < d.w; ++x) {
            const int cx = x < band ? band : (x >= d.w - band ? d.w - band - 1 : x);
            const int cy = y < band ? band : (y >= d.h - band ? d.h - band - 1 : y);
            d.at(x, y) = d.at(cx, cy);
        }
}

// The interior of src convolved with a centred kernel (taps in index order, the
// first product assigned, each further one added), the frame replicated.
inline DenseImage<float> orientedRef(const DenseImage<float>& src, const float* k, int size) {
    const int a = size / 2;
    DenseImage<float> d(src.w, src.h, 0.0f);
    for (int y = kFrame; y < src.h - kFrame; ++y)
        for (int x = kFrame; x < src.w - kFrame; ++x) {
            float acc = 0.0f;
            bool first = true;
            for (int j = 0; j < size; ++j)
                for (int i = 0; i < size; ++i) {
                    const float prod = k[j * size + i] * src.at(x + a - i, y + a - j);
                    acc = first ? prod : acc + prod;
                    first = false;
                }
            d.at(x, y) = acc;
        }
    replicateFrame(d, kFrame);
    return d;
}

// One band's weight over the interior from the even and odd parts of each plane:
// sum over planes of ((|e| + |o|) - noise) * s, clamped to [lower, upper].
inline DenseImage<float> weightRef(const std::vector<DenseImage<float>>& even,
                                   const std::vector<DenseImage<float>>& odd, const float* noise, const float* gain,
                                   float factor, float lower, float upper) {
    const int w = even[0].w, h = even[0].h;
    DenseImage<float> f(w, h, 0.0f);
    for (std::size_t c = 0; c < even.size(); ++c) {
        const float ng = noise[c] * gain[c];
        const float s = factor / (ng > 1e-15f ? ng : 1e-15f);
        for (int y = kFrame; y < h - kFrame; ++y)
            for (int x = kFrame; x < w - kFrame; ++x) {
                float m = std::fabs(even[c].at(x, y)) + std::fabs(odd[c].at(x, y));
                m = m - noise[c];
                m = m * s;
                f.at(x, y) = f.at(x, y) + m;
            }
    }
    for (int y = kFrame; y < h - kFrame; ++y)
        for (int x = kFrame; x < w - kFrame; ++x) {
            float& v = f.at(x, y);
            if (v < lower) v = lower;
            if (v > upper) v = upper;
        }
    return f;
}

// Peak signal-to-noise ratio (peak 1) of a against b over the interior of all planes.
inline double psnrInterior(const std::vector<DenseImage<float>>& a, const std::vector<DenseImage<float>>& b,
                           double peak) {
    double se = 0.0;
    std::size_t n = 0;
    for (std::size_t c = 0; c < a.size(); ++c)
        for (int y = kFrame; y < a[c].h - kFrame; ++y)
            for (int x = kFrame; x < a[c].w - kFrame; ++x) {
                const double d = static_cast<double>(a[c].at(x, y)) - b[c].at(x, y);
                se += d * d;
                ++n;
            }
    return 10.0 * std::log10(peak * peak / (se / static_cast<double>(n)));
}

// A test scene: smooth shading, a bright disc and a diagonal bar, per plane c
// slightly different, values in about 0.1 .. 0.9 (times `scale`).
inline DenseImage<float> scene(int w, int h, int c, float scale) {
    DenseImage<float> d(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double v = 0.3 + 0.2 * x / w + 0.1 * y / h + 0.05 * c;
            const double dx = x - 0.4 * w, dy = y - 0.45 * h;
            if (dx * dx + dy * dy < 0.04 * w * h) v += 0.35;
            if (std::abs((x - y) - 0.2 * w) < 3.0) v -= 0.2;
            d.at(x, y) = static_cast<float>(v * scale);
        }
    return d;
}

}  // namespace kelvo_test
