// Lucy-Richardson deconvolution (see kit_deconv.h).
//
// Work planes of the state, all with rows of `pitch` floats: G (the source),
// F (the estimate), P (an edge-replicated copy of F or of the ratio, padded by
// the kernel's reach) and B (blurred estimate, then ratio, then correction).
#include "kit/kit_deconv.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "kit/kit_engine.h"

struct KitDeconvLRState {
    int taps;
    int maxWidth;
    int maxHeight;
    float threshold;
    std::size_t pitch;  // floats per work row
    float* kernel;      // taps x taps, row-major
    float* planes;      // G, F, B (maxWidth x maxHeight each), then P
};

namespace {

using kit::Split;

struct Planes {
    float* g;
    float* f;
    float* b;
    float* p;
    std::size_t pitch;
};

Planes planesOf(const KitDeconvLRState& s) {
    const std::size_t plane = s.pitch * static_cast<std::size_t>(s.maxHeight);
    return {s.planes, s.planes + plane, s.planes + 2 * plane, s.planes + 3 * plane, s.pitch};
}

KIT_INLINE int clampIndex(int i, int n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); }

// P (width + taps - 1 wide) = plane A (width wide) with edges repeated; the
// first `before` columns and rows of P lie before A's first.
struct PadKernel {
    const float* a;
    float* p;
    std::size_t pitch;
    int width;
    int height;
    int padWidth;
    int before;

    KIT_INLINE void operator()(int py) const {
        const float* s = a + static_cast<std::size_t>(clampIndex(py - before, height)) * pitch;
        float* d = p + static_cast<std::size_t>(py) * pitch;
        for (int x = 0; x < before; ++x) d[x] = s[0];
        std::memcpy(d + before, s, static_cast<std::size_t>(width) * sizeof(float));
        for (int x = before + width; x < padWidth; ++x) d[x] = s[width - 1];
    }
};

// out(x, y) = sum_j sum_i k[j][i] P(x + dx(i), y + dy(j)), with the tap offsets
// running down (convolution: taps - 1 - i) or up (mirrored kernel: i).
template <bool Mirrored>
KIT_INLINE void filterRow(const float* kernel, int taps, const float* p, std::size_t pitch, int y, int width,
                          float* __restrict out) {
    bool first = true;
    for (int j = 0; j < taps; ++j) {
        const int ry = Mirrored ? y + j : y + taps - 1 - j;
        const float* row = p + static_cast<std::size_t>(ry) * pitch;
        for (int i = 0; i < taps; ++i) {
            const float w = kernel[j * taps + i];
            const float* __restrict s = row + (Mirrored ? i : taps - 1 - i);
            if (first) {
                for (int x = 0; x < width; ++x) out[x] = w * s[x];
                first = false;
            } else {
                for (int x = 0; x < width; ++x) out[x] = out[x] + w * s[x];
            }
        }
    }
}

// B = G / max(h * F, threshold), from P = padded F.
struct RatioKernel {
    const float* kernel;
    int taps;
    Planes pl;
    int width;
    float threshold;

    KIT_INLINE void operator()(int y) const {
        float* __restrict b = pl.b + static_cast<std::size_t>(y) * pl.pitch;
        const float* __restrict g = pl.g + static_cast<std::size_t>(y) * pl.pitch;
        filterRow<false>(kernel, taps, pl.p, pl.pitch, y, width, b);
        for (int x = 0; x < width; ++x) {
            const float d = b[x] > threshold ? b[x] : threshold;
            b[x] = g[x] / d;
        }
    }
};

// F *= h' * ratio, from P = padded ratio.
struct UpdateKernel {
    const float* kernel;
    int taps;
    Planes pl;
    int width;

    KIT_INLINE void operator()(int y) const {
        float* __restrict b = pl.b + static_cast<std::size_t>(y) * pl.pitch;
        float* __restrict f = pl.f + static_cast<std::size_t>(y) * pl.pitch;
        filterRow<true>(kernel, taps, pl.p, pl.pitch, y, width, b);
        for (int x = 0; x < width; ++x) f[x] = f[x] * b[x];
    }
};

}  // namespace

int kitDeconvLRInit_32f_C1(KitDeconvLRState** state, const kit32f* kernel, int kernelSize, int maxWidth,
                           int maxHeight, float threshold) {
    if (state == nullptr) return kitStsNullPtrErr;
    *state = nullptr;
    if (kernel == nullptr) return kitStsNullPtrErr;
    if (kernelSize < 1 || maxWidth < kernelSize || maxHeight < kernelSize) return kitStsSizeErr;
    if (!(threshold > 0.0f) || !(threshold <= std::numeric_limits<float>::max())) return kitStsBadArgErr;
    const std::size_t taps2 = static_cast<std::size_t>(kernelSize) * static_cast<std::size_t>(kernelSize);
    // Rows padded to 16 floats (64 bytes) so each row starts aligned.
    const std::size_t pitch = (static_cast<std::size_t>(maxWidth) + 15) & ~std::size_t{15};
    const std::size_t plane = pitch * static_cast<std::size_t>(maxHeight);
    if (plane > (std::numeric_limits<std::size_t>::max() / sizeof(float)) / 8) return kitStsMemAllocErr;
    auto* s = static_cast<KitDeconvLRState*>(std::malloc(sizeof(KitDeconvLRState)));
    float* k = static_cast<float*>(std::malloc(taps2 * sizeof(float)));
    float* planes = static_cast<float*>(std::aligned_alloc(64, 4 * plane * sizeof(float)));
    if (s == nullptr || k == nullptr || planes == nullptr) {
        std::free(s);
        std::free(k);
        std::free(planes);
        return kitStsMemAllocErr;
    }
    std::memcpy(k, kernel, taps2 * sizeof(float));
    *s = KitDeconvLRState{kernelSize, maxWidth, maxHeight, threshold, pitch, k, planes};
    *state = s;
    return kitStsNoErr;
}

int kitDeconvLR_32f_C1(const kit32f* src, int srcStep, kit32f* dst, int dstStep, ImSize roi, int iterations,
                       KitDeconvLRState* state) {
    if (kit::anyNull(src, dst, state)) return kitStsNullPtrErr;
    if (kit::checkSize(roi) != kitStsNoErr) return kitStsSizeErr;
    const int taps = state->taps;
    if (static_cast<std::int64_t>(roi.width) + taps - 1 > state->maxWidth ||
        static_cast<std::int64_t>(roi.height) + taps - 1 > state->maxHeight)
        return kitStsSizeErr;
    if (iterations < 1) return kitStsBadArgErr;

    const Planes pl = planesOf(*state);
    const int w = roi.width;
    const int h = roi.height;
    const std::size_t rowSize = static_cast<std::size_t>(w) * sizeof(float);
    for (int y = 0; y < h; ++y) {
        std::memcpy(pl.g + static_cast<std::size_t>(y) * pl.pitch, kit::rowPtr(src, srcStep, y), rowSize);
        std::memcpy(pl.f + static_cast<std::size_t>(y) * pl.pitch, kit::rowPtr(src, srcStep, y), rowSize);
    }
    const int c = taps / 2;
    const int padW = w + taps - 1;
    const int padH = h + taps - 1;
    // Sum of taps x taps products per sample, twice per iteration.
    const std::size_t rowWeight = rowSize * static_cast<std::size_t>(taps) * static_cast<std::size_t>(taps);
    const RatioKernel ratio{state->kernel, taps, pl, w, state->threshold};
    const UpdateKernel update{state->kernel, taps, pl, w};
    for (int it = 0; it < iterations; ++it) {
        // h * F reads F(x + c - i): from c - (taps - 1) to c, so taps - 1 - c before.
        const PadKernel padF{pl.f, pl.p, pl.pitch, w, h, padW, taps - 1 - c};
        kit::runRows(padF, padH, static_cast<std::size_t>(padW) * sizeof(float), Split::elementwise);
        kit::runRows(ratio, h, rowWeight, Split::elementwise);
        // h' * R reads R(x - c + i): c before.
        const PadKernel padR{pl.b, pl.p, pl.pitch, w, h, padW, c};
        kit::runRows(padR, padH, static_cast<std::size_t>(padW) * sizeof(float), Split::elementwise);
        kit::runRows(update, h, rowWeight, Split::elementwise);
    }
    for (int y = 0; y < h; ++y)
        std::memcpy(kit::rowPtr(dst, dstStep, y), pl.f + static_cast<std::size_t>(y) * pl.pitch, rowSize);
    return kitStsNoErr;
}

int kitDeconvLRFree(KitDeconvLRState* state) {
    if (state == nullptr) return kitStsNoErr;
    std::free(state->kernel);
    std::free(state->planes);
    std::free(state);
    return kitStsNoErr;
}
