/*
 * Builds window coefficient tables in heap buffers and multiplies them into float samples through
 * the row engine. symmetricWindow evaluates a shape function on the first half only and mirrors
 * each value, so both halves hold bit-identical coefficients. MulRow scales one row by per-column
 * coefficients times that row's coefficient. The 2-D Bartlett form keeps its width and height
 * tables in one allocation. The 1-D forms run the vector as a single row with step 0 and a row
 * factor of exactly 1.
 */
#include "kit/kit_window.h"

#include <cmath>
#include <cstddef>
#include <memory>
#include <new>
#include <numbers>

#include "kit/kit_engine.h"

namespace {

using kit::rowPtr;

// Fills w[0 .. n-1] with the symmetric window whose first half is f(k, n-1)
// (n >= 2); n = 1 gives 1.
template <typename F>
void symmetricWindow(float* w, int n, F f) {
    // Handled apart because last = n - 1 would be 0, and every shape function divides by it.
    if (n == 1) {
        w[0] = 1.0f;
        return;
    }
    // 2k <= n-1 covers the middle too: n = 5 runs k = 0, 1, 2 and writes w[2] twice with one
    // value, while n = 4 runs k = 0, 1 and fills w[0], w[3], w[1], w[2].
    for (int k = 0; 2 * k <= n - 1; ++k) {
        const float v = f(k, n - 1);
        w[k] = v;
        w[n - 1 - k] = v;
    }
}

// Only called for k <= last/2, so the value stays in [0, 1]: n = 5 (last 4) gives 0, 0.5, 1.
float bartlett(int k, int last) { return static_cast<float>(2 * k) / static_cast<float>(last); }

struct Hamming {
    float operator()(int k, int last) const {
        const double t = 2.0 * std::numbers::pi * k / last;
        return static_cast<float>(0.54 - 0.46 * std::cos(t));
    }
};

struct Blackman {
    double alpha;
    float operator()(int k, int last) const {
        const double t = 2.0 * std::numbers::pi * k / last;
        // At k = 0 both cosines are 1 and the terms reduce to (alpha+1)/2 - 0.5 - alpha/2.
        return static_cast<float>((alpha + 1.0) / 2.0 - 0.5 * std::cos(t) - (alpha / 2.0) * std::cos(2.0 * t));
    }
};

struct MulRow {
    float* data;
    int step;
    int width;
    const float* wx;  // per column
    const float* wy;  // per row

    KIT_INLINE void operator()(int y) const {
        float* __restrict d = rowPtr(data, step, y);
        const float* __restrict w = wx;
        const float f = wy[y];
        // The two coefficients are multiplied before the sample, so every sample gets the rounded
        // product wx*wy; regrouping the product would change results.
        for (int x = 0; x < width; ++x) d[x] = d[x] * (w[x] * f);
    }
};

template <typename F>
int windowVector(float* srcDst, int len, F f) {
    if (srcDst == nullptr) return kitStsNullPtrErr;
    if (len <= 0) return kitStsSizeErr;
    // nothrow new yields null instead of throwing, which becomes kitStsMemAllocErr.
    std::unique_ptr<float[]> w(new (std::nothrow) float[static_cast<std::size_t>(len)]);
    if (!w) return kitStsMemAllocErr;
    symmetricWindow(w.get(), len, f);
    const float one = 1.0f;
    // With step 0 and wy pointing at the single value 1, row 0 is the whole vector and w[x] * 1 is
    // exact.
    kit::runRows(MulRow{srcDst, 0, len, w.get(), &one}, 1, static_cast<std::size_t>(len) * sizeof(float),
                 kit::Split::elementwise);
    return kitStsNoErr;
}

}  // namespace

int kitWinBartlett_32f_C1I(kit32f* srcDst, int srcDstStep, ImSize roi) {
    if (const int st = kit::checkImage(roi, srcDst)) return st;
    const std::size_t w = static_cast<std::size_t>(roi.width), h = static_cast<std::size_t>(roi.height);
    // One buffer of width + height floats: wx takes the first width entries, wy the rest.
    std::unique_ptr<float[]> table(new (std::nothrow) float[w + h]);
    if (!table) return kitStsMemAllocErr;
    float* wx = table.get();
    float* wy = wx + w;
    symmetricWindow(wx, roi.width, bartlett);
    symmetricWindow(wy, roi.height, bartlett);
    kit::runRows(MulRow{srcDst, srcDstStep, roi.width, wx, wy}, roi.height, w * sizeof(float), kit::Split::elementwise);
    return kitStsNoErr;
}

int kitWinHamming_32f_I(kit32f* srcDst, int len) { return windowVector(srcDst, len, Hamming{}); }

int kitWinBlackman_32f_I(kit32f* srcDst, int len, float alpha) {
    return windowVector(srcDst, len, Blackman{static_cast<double>(alpha)});
}
