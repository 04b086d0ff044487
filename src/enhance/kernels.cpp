#include "enhance/kernels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kit/kit_parallel_policy.h"
#include "kit/kit.h"
#include "kit/kit_engine.h"

namespace {

// Element count of a size x size kernel, or -1 when it does not fit the kit's
// int length.
int kernelLength(int size) {
    if (size <= 0) return -1;
    const std::int64_t n = static_cast<std::int64_t>(size) * size;
    return n > INT32_MAX ? -1 : static_cast<int>(n);
}

// Fills out[j * size + i] = conv(g) for every column i and row j, with
// g = expf(-0.5 d2 / variance). Ranges of columns are split across the thread
// team, each range written by one thread, when worthATeam says so (an exp
// counted as 64 sample operations).
template <typename T, typename Conv>
void fill2D(T* out, int size, float variance, Conv conv) {
    const float c = 0.5f * static_cast<float>(size) - 0.5f;
    kit::forRowRanges(size, worthATeam(std::int64_t{64} * size * size), [&](int i0, int i1) {
        for (int i = i0; i < i1; ++i) {
            const float di = static_cast<float>(i) - c;
            for (int j = 0; j < size; ++j) {
                const float dj = static_cast<float>(j) - c;
                const float d2 = di * di + dj * dj;
                const float g = std::exp(-0.5f * d2 / variance);
                out[static_cast<std::size_t>(j) * static_cast<std::size_t>(size) + static_cast<std::size_t>(i)] =
                    conv(g);
            }
        }
    });
}

// Normalised Gaussian taps exp(-0.5 (i - h)^2 / sigma^2), h = n / 2, in double.
std::vector<float> gaussTaps(int n, float sigma) {
    const int h = n / 2;
    const double s2 = static_cast<double>(sigma) * static_cast<double>(sigma);
    std::vector<double> g(static_cast<std::size_t>(n));
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double d = static_cast<double>(i - h);
        g[static_cast<std::size_t>(i)] = std::exp(-0.5 * d * d / s2);
        sum += g[static_cast<std::size_t>(i)];
    }
    std::vector<float> k(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) k[static_cast<std::size_t>(i)] = static_cast<float>(g[static_cast<std::size_t>(i)] / sum);
    return k;
}

int clampTaps(int n) { return std::clamp(n, 5, 17); }

// Truncation toward zero of a kernel value; NaN (a zero or NaN variance at the
// centre) gives 0 instead of an undefined conversion.
int truncKernel(float v) { return v == v ? static_cast<int>(v) : 0; }

}  // namespace

unsigned char* creatGaussian2D_8u(float variance, int size) {
    const int len = kernelLength(size);
    unsigned char* k = len > 0 ? kitMalloc_8u(len) : nullptr;
    if (k == nullptr) throw kErrKitAlloc;
    fill2D(k, size, variance, [](float g) { return static_cast<unsigned char>(truncKernel(g * 255.0f)); });
    return k;
}

int* creatGaussianMorph_32s(float variance, int size, int scale) {
    const int len = kernelLength(size);
    int* k = len > 0 ? kitMalloc_32s(len) : nullptr;
    if (k == nullptr) throw kErrKitAlloc;
    const float s = static_cast<float>(scale);
    fill2D(k, size, variance, [s](float g) { return truncKernel((g - 1.0f) * s); });
    return k;
}

void creatGaussian1D_32f(float* values, int size, float sigma) {
    if (values == nullptr || size <= 0) return;
    const int c = size / 2;
    const double s2 = static_cast<double>(sigma) * static_cast<double>(sigma);
    float sum = 0.0f;
    for (int i = 0; i < size; ++i) {
        const double d = static_cast<double>(i - c);
        values[i] = static_cast<float>(std::exp(-0.5 * d * d / s2));
        sum += values[i];
    }
    for (int i = 0; i < size; ++i) values[i] /= sum;
}

int gaussianFilter_32f_C1(GIMG<float>* image, float sigmaX, float sigmaY) {
    const bool doY = sigmaY > 0.4f;
    const bool doX = sigmaX > 0.4f;
    if (!doX && !doY) return 0;
    const int w = image->width, h = image->height;
    GIMG<float> t(w, h);
    const ImSize whole{w, h};
    int hy = 0, hx = 0;

    if (doY) {
        const int k = static_cast<int>(4.0f * sigmaY);
        const int n = clampTaps(2 * (k / 2) + 3);
        hy = n / 2;
        const std::vector<float> taps = gaussTaps(n, sigmaY);
        const int inner = h - 2 * hy;
        if (inner > 0) {
            kitFilterColumn_32f_C1(image->pixel(0, hy), image->step, t.pixel(0, hy), t.step, ImSize{w, inner},
                                   taps.data(), n, hy);
            kitCopy_32f_C1(image->data, image->step, t.data, t.step, ImSize{w, hy});
            kitCopy_32f_C1(image->pixel(0, h - hy), image->step, t.pixel(0, h - hy), t.step, ImSize{w, hy});
        } else {
            kitCopy_32f_C1(image->data, image->step, t.data, t.step, whole);
        }
    } else {
        kitCopy_32f_C1(image->data, image->step, t.data, t.step, whole);
    }

    if (doX) {
        const int k = static_cast<int>(4.0f * sigmaX);
        const int n = clampTaps(2 * (k / 2) + 1);
        hx = n / 2;
        const std::vector<float> taps = gaussTaps(n, sigmaX);
        const int inner = w - 2 * hx;
        if (inner > 0) {
            kitFilterRow_32f_C1(t.pixel(hx, 0), t.step, image->pixel(hx, 0), image->step, ImSize{inner, h},
                                taps.data(), n, hx);
            kitCopy_32f_C1(t.data, t.step, image->data, image->step, ImSize{hx, h});
            kitCopy_32f_C1(t.pixel(w - hx, 0), t.step, image->pixel(w - hx, 0), image->step, ImSize{hx, h});
        } else {
            kitCopy_32f_C1(t.data, t.step, image->data, image->step, whole);
        }
    } else {
        kitCopy_32f_C1(t.data, t.step, image->data, image->step, whole);
    }

    t.release();
    return std::max(hx, hy);
}
