#include "enhance/gaussian_deconv.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>

#include "enhance/border_helpers.h"
#include "enhance/kernels.h"
#include "image/kit_status.h"

namespace {

constexpr int kMaxTaps = 9;

void copyPlane(const GIMG<float>* src, GIMG<float>* dst) {
    kitCopy_32f_C1(src->data, src->step, dst->data, dst->step, ImSize{src->width, src->height});
}

}  // namespace

int CGaussDeconv::borderFor(float sigma) {
    if (sigma < 0.65f) return 4;
    if (sigma < 1.0f) return 5;
    if (sigma < 1.5f) return 6;
    return 8;
}

void CGaussDeconv::makeKernel(float sigma) {
    if (kernel != nullptr) kitFree(kernel);
    kernel = nullptr;
    taps = 0;

    // Kernel edge and iteration count (compared in double).
    int n = 9, iters = 20;
    if (sigma < 0.6) {
        n = 3;
        iters = 5;
    } else if (sigma < 0.9) {
        n = 5;
        iters = 10;
    } else if (sigma < 1.4) {
        n = 7;
        iters = 15;
    }
    iterations = iters;

    // Sampled 1-D Gaussian; a sigma whose 2 sigma^2 vanishes (or is NaN) gives the
    // unit impulse, the limit of the Gaussian as sigma goes to 0.
    const int c = n / 2;
    const float twoSigma2 = 2.0f * sigma * sigma;
    float g[kMaxTaps];
    for (int i = 0; i < n; ++i) {
        const auto d = static_cast<float>((i - c) * (i - c));
        g[i] = twoSigma2 > 0.0f ? std::exp(-d / twoSigma2) : (i == c ? 1.0f : 0.0f);
    }

    auto* k = reinterpret_cast<float*>(kitMalloc_32s(n * n));
    if (k == nullptr) throw kErrKitAlloc;
    kernel = k;
    taps = n;
    float sum = 0.0f;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            k[j * n + i] = g[j] * g[i];
            sum += k[j * n + i];
        }
    for (int i = 0; i < n * n; ++i) k[i] /= sum;
}

int CGaussDeconv::deconvolve(GIMG<float>* src, GIMG<float>* dst, float sigma) {
    if (src == nullptr || dst == nullptr || src->width != dst->width || src->height != dst->height) return 2;
    if (state != nullptr) kitDeconvLRFree(state);
    state = nullptr;
    makeKernel(sigma);

    const int w = src->width, h = src->height;
    if (w <= 0 || h <= 0) {
        release();
        return 0;
    }
    // In place, the result goes to a work plane first so that the border can
    // still be taken from the source.
    std::optional<GIMG<float>> work;
    GIMG<float>* out = dst;
    if (src == dst) out = &work.emplace(w, h);

    const bool impulse = !(2.0f * sigma * sigma > 0.0f);
    bool done = false;
    if (!impulse) {
        requireKitMemory(kitDeconvLRInit_32f_C1(&state, kernel, taps, w + taps - 1, h + taps - 1, threshold));
        if (state != nullptr)
            done = requireKitMemory(kitDeconvLR_32f_C1(src->data, src->step, out->data, out->step, ImSize{w, h},
                                                       iterations, state)) == kitStsNoErr;
    }
    // Nothing to undo, or the kit could not run: the plane comes back as it was.
    if (!done) copyPlane(src, out);

    // The deconvolution's edge results are replaced by the source.
    const int b = borderFor(sigma);
    const int rows = std::min(b, h), cols = std::min(b, w);
    copyBorder_32f_C1(src, out, rows, rows, cols, cols);
    release();

    if (work) {
        copyPlane(out, dst);
        work->release();
    }
    return 0;
}

int CGaussDeconv::release() {
    if (state != nullptr) kitDeconvLRFree(state);
    state = nullptr;
    if (kernel != nullptr) kitFree(kernel);
    kernel = nullptr;
    taps = 0;
    return 0;
}
