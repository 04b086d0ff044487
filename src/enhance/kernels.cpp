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

// One pass of gaussianFilter_32f_C1 from `from` into `to` (same size), down the
// columns or along the rows. With sigma above 0.4: n = clampTaps(2 (trunc(4
// sigma) / 2) + extraTaps) taps over the inner lines, the h = n / 2 lines at both
// ends copied (every line when there are no inner ones); returns h. Else every
// line copied; returns 0.
int gaussPass(const GIMG<float>& from, const GIMG<float>& to, bool column, float sigma, int extraTaps) {
    const int w = from.width, h = from.height;
    const int lines = column ? h : w;
    // Lines first .. first + count - 1 copied.
    auto copy = [&](int first, int count) {
        const int x = column ? 0 : first, y = column ? first : 0;
        const ImSize size = column ? ImSize{w, count} : ImSize{count, h};
        kitCopy_32f_C1(from.pixel(x, y), from.step, to.pixel(x, y), to.step, size);
    };
    if (!(sigma > 0.4f)) {
        copy(0, lines);
        return 0;
    }
    const int k = static_cast<int>(4.0f * sigma);
    const int n = clampTaps(2 * (k / 2) + extraTaps);
    const int half = n / 2;
    const std::vector<float> taps = gaussTaps(n, sigma);
    const int inner = lines - 2 * half;
    if (inner <= 0) {
        copy(0, lines);
        return half;
    }
    if (column)
        kitFilterColumn_32f_C1(from.pixel(0, half), from.step, to.pixel(0, half), to.step, ImSize{w, inner},
                               taps.data(), n, half);
    else
        kitFilterRow_32f_C1(from.pixel(half, 0), from.step, to.pixel(half, 0), to.step, ImSize{inner, h}, taps.data(),
                            n, half);
    copy(0, half);
    copy(lines - half, half);
    return half;
}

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
    if (!(sigmaX > 0.4f) && !(sigmaY > 0.4f)) return 0;
    GIMG<float> t(image->width, image->height);
    const int hy = gaussPass(*image, t, true, sigmaY, 3);
    const int hx = gaussPass(t, *image, false, sigmaX, 1);
    t.release();
    return std::max(hx, hy);
}
