#include "filters/edge_enhancer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <exception>
#include <mutex>

#include "filters/gauss_filters.h"
#include "filters/gauss_kernels.h"
#include "image/kit_status.h"
#include "image/plane_routines.h"
#include "kit/kit.h"
#include "kit/kit_engine.h"

namespace {

constexpr int kBand = 3;  // unfiltered band of the 7-tap passes

float* at(const Plane<float>& p, int x, int y) { return p.row(y) + x; }

// A scale factor counts as 1 within 0.0001.
bool isUnitScale(double s) { return !(std::fabs(s - 1.0) > 0.0001); }

// trunc(scale x size), refused (MemoryException, as for any plane that cannot be
// had) when it is negative or does not fit an int.
int scaledSize(double scale, int size) {
    const double v = std::trunc(scale * static_cast<double>(size));
    if (!(v >= 0.0 && v <= 2147483647.0)) throw MemoryException();
    return static_cast<int>(v);
}

// Copies the outer band of src (cols columns, rows rows on each side, each
// lowered to the plane's size) into dst.
void copyFrame(const Plane<float>& src, Plane<float>& dst, int band) {
    if (src.width == 0 || src.height == 0) return;
    copyBorder(src, dst, std::min(band, src.width), std::min(band, src.height));
}

// dst = the separable 7-tap smoothing of src: the column pass with kv into mid's
// rows 3..h-4, the row pass with kh from mid into dst's rows 3..h-4, columns
// 3..w-4; then dst's 3-pixel frame = src. A null kernel copies instead of
// filtering that axis. Rows of mid that the column pass does not write are
// never read (the frame rows of dst come from src).
void smooth7(const Plane<float>& src, Plane<float>& mid, Plane<float>& dst, const float* kv, const float* kh) {
    const int w = src.width, h = src.height;
    if (w == 0 || h == 0) return;
    if (kv != nullptr)
        kitFilterColumn_32f_C1(at(src, 0, kBand), src.step, at(mid, 0, kBand), mid.step, ImSize{w, h - 2 * kBand}, kv,
                               7, kBand);
    else
        kitCopy_32f_C1(src.data, src.step, mid.data, mid.step, src.size());
    if (kh != nullptr)
        kitFilterRow_32f_C1(at(mid, kBand, kBand), mid.step, at(dst, kBand, kBand), dst.step,
                            ImSize{w - 2 * kBand, h - 2 * kBand}, kh, 7, kBand);
    else
        kitCopy_32f_C1(at(mid, 0, kBand), mid.step, at(dst, 0, kBand), dst.step, ImSize{w, h - 2 * kBand});
    copyFrame(src, dst, kBand);
}


// 3 x 3 maximum and minimum around column x of the middle row r1 (rows r0, r1,
// r2), in the kit's order: the three rows of each column first, then the three
// columns left to right, each step b > a ? b : a (b < a ? b : a) on the running
// value a.
KIT_INLINE void extremes3x3(const float* r0, const float* r1, const float* r2, int x, float& mx, float& mn) {
    float cmx[3], cmn[3];
    for (int j = 0; j < 3; ++j) {
        const int c = x - 1 + j;
        float a = r0[c], b = r0[c];
        a = r1[c] > a ? r1[c] : a;
        b = r1[c] < b ? r1[c] : b;
        a = r2[c] > a ? r2[c] : a;
        b = r2[c] < b ? r2[c] : b;
        cmx[j] = a;
        cmn[j] = b;
    }
    mx = cmx[0];
    mn = cmn[0];
    for (int j = 1; j < 3; ++j) {
        mx = cmx[j] > mx ? cmx[j] : mx;
        mn = cmn[j] < mn ? cmn[j] : mn;
    }
}

// R = MAX - MIN per row; on the outermost row and column MAX = MIN = W. The
// same pass takes the detail W - base of the row.
struct RangeRows {
    const Plane<float>* w;
    const Plane<float>* base;
    Plane<float>* detail;
    Plane<float>* range;

    KIT_INLINE void operator()(int y) const {
        const int width = w->width, height = w->height;
        const float* r1 = w->row(y);
        {
            const float* __restrict b = base->row(y);
            float* __restrict d = detail->row(y);
            for (int x = 0; x < width; ++x) d[x] = r1[x] - b[x];
        }
        float* out = range->row(y);
        if (y == 0 || y == height - 1) {
            for (int x = 0; x < width; ++x) out[x] = r1[x] - r1[x];
            return;
        }
        const float* r0 = w->row(y - 1);
        const float* r2 = w->row(y + 1);
        out[0] = r1[0] - r1[0];
        for (int x = 1; x < width - 1; ++x) {
            float mx, mn;
            extremes3x3(r0, r1, r2, x, mx, mn);
            out[x] = mx - mn;
        }
        out[width - 1] = r1[width - 1] - r1[width - 1];
    }
};

// edge = (a < b ? a : b) / (S + softness) with a = MAX - W, b = W - MIN.
struct EdgeRows {
    const Plane<float>* w;
    const Plane<float>* smoothed;  // its row 0 is row smoothedTop of the plane
    Plane<float>* edge;
    float softness;
    int smoothedTop = 0;

    KIT_INLINE static float measure(float mx, float mn, float v, float s, float soft) {
        const float a = mx - v, b = v - mn;
        return (a < b ? a : b) / (s + soft);
    }

    KIT_INLINE void operator()(int y) const {
        const int width = w->width, height = w->height;
        const float* r1 = w->row(y);
        const float* s = smoothed->row(y - smoothedTop);
        float* out = edge->row(y);
        if (y == 0 || y == height - 1) {
            for (int x = 0; x < width; ++x) out[x] = measure(r1[x], r1[x], r1[x], s[x], softness);
            return;
        }
        const float* r0 = w->row(y - 1);
        const float* r2 = w->row(y + 1);
        out[0] = measure(r1[0], r1[0], r1[0], s[0], softness);
        for (int x = 1; x < width - 1; ++x) {
            float mx, mn;
            extremes3x3(r0, r1, r2, x, mx, mn);
            out[x] = measure(mx, mn, r1[x], s[x], softness);
        }
        const int l = width - 1;
        out[l] = measure(r1[l], r1[l], r1[l], s[l], softness);
    }
};

// dst = ((edge x edgeGain, clipped when asked) + detailGain) x detail + base.
struct CombineRows {
    const Plane<float>* edge;
    const Plane<float>* detail;
    const Plane<float>* base;
    Plane<float>* dst;
    float edgeGain, edgeClip;
    bool clip;
    float detailGain;

    KIT_INLINE void operator()(int y) const {
        const float* e = edge->row(y);
        const float* d = detail->row(y);
        const float* b = base->row(y);
        float* out = dst->row(y);
        const int width = dst->width;
        for (int x = 0; x < width; ++x) {
            float t = e[x] * edgeGain;
            if (clip) t = t > edgeClip ? edgeClip : t;
            t = t + detailGain;
            t = t * d[x];
            out[x] = t + b[x];
        }
    }
};

// The part of copyFrame(src, dst, kBand) in rows [y0, y1) of src, written to
// dst's rows from dstTop on (row y to row y - dstTop): whole rows in the top and
// bottom bands, the left and right kBand columns in between. For planes of at
// least 7 x 7.
void copyFrameRows(const Plane<float>& src, Plane<float>& dst, int y0, int y1, int dstTop) {
    const int w = src.width, h = src.height;
    auto copy = [&](int x, int r0, int r1, int cols) {
        if (r1 > r0) kitCopy_32f_C1(at(src, x, r0), src.step, at(dst, x, r0 - dstTop), dst.step, ImSize{cols, r1 - r0});
    };
    copy(0, y0, std::min(y1, kBand), w);
    copy(0, std::max(y0, h - kBand), y1, w);
    const int r0 = std::max(y0, kBand), r1 = std::min(y1, h - kBand);
    copy(0, r0, r1, kBand);
    copy(w - kBand, r0, r1, kBand);
}

// Rows [r0, r1) of the row pass of smooth7 (interior rows only), from mid into
// dst's rows from dstTop on.
void rowPass(const Plane<float>& mid, Plane<float>& dst, int y0, int y1, int dstTop, const float* kh) {
    const int r0 = std::max(y0, kBand), r1 = std::min(y1, mid.height - kBand);
    if (r1 > r0)
        kitFilterRow_32f_C1(at(mid, kBand, r0), mid.step, at(dst, kBand, r0 - dstTop), dst.step,
                            ImSize{mid.width - 2 * kBand, r1 - r0}, kh, 7, kBand);
}

}  // namespace

EnhEdge::EnhEdge(float sx, float sy, float soft, double scx, double scy)
    : sigmaX(sx), sigmaY(sy), softness(soft >= kEnhEdgeMinSoftness ? soft : kEnhEdgeMinSoftness), scaleX(scx),
      scaleY(scy) {}

EnhEdge::~EnhEdge() {
    edge.release();
    detail.release();
    base.release();
}

int EnhEdge::process(const Plane<float>& src, Plane<float>& dst) {
    // 1. The working plane W: the source resized, the source itself when no plane
    //    this call writes shares its storage, or else a copy of it (so that dst
    //    may be the source).
    Plane<float> work;
    const Plane<float>* wp = &work;
    const bool sharesStorage = src.data != nullptr && (src.data == dst.data || src.data == base.data ||
                                                        src.data == detail.data || src.data == edge.data);
    if (!isUnitScale(scaleX) || !isUnitScale(scaleY)) {
        width = scaledSize(scaleX, src.width);
        height = scaledSize(scaleY, src.height);
        work.reallocate(width, height);
        if (width > 0 && height > 0)
            requireKitMemory(kitResize_32f_C1(src.data, src.size(), src.step, ImRect{0, 0, src.width, src.height},
                                              work.data, work.step, work.size(), scaleX, scaleY, kitInterCubic));
    } else {
        width = src.width;
        height = src.height;
        if (sharesStorage)
            copyImage(src, work);
        else
            wp = &src;
    }
    const Plane<float>& W = *wp;
    const int w = width, h = height;

    // 2. Planes of the processed size.
    dst.ensureSize(w, h);
    base.ensureSize(w, h);
    detail.ensureSize(w, h);
    edge.ensureSize(w, h);
    if (w == 0 || h == 0) return 1;

    const float* kv = gaussAxisFiltered(sigmaY) ? gaussKernel7(sigmaY) : nullptr;
    const float* kh = gaussAxisFiltered(sigmaX) ? gaussKernel7(sigmaX) : nullptr;
    const float soft = softness > 0.0f ? softness : kEnhEdgeMinSoftness;
    if (w >= 7 && h >= 7 && kv != nullptr && kh != nullptr) {
        // Filtered on both axes: the steps that read only their own row (the
        // row passes, the frames, the range, the edge map and the combination)
        // run band by band, two team regions beside the two column passes
        // instead of a region per step; the smoothed range lives only as a
        // band of rows. The same operations on every sample as below.
        const bool team = kit::rowsWorthATeam(static_cast<std::size_t>(w) * 48 * static_cast<std::size_t>(h));
        kitFilterColumn_32f_C1(at(W, 0, kBand), W.step, at(dst, 0, kBand), dst.step, ImSize{w, h - 2 * kBand}, kv, 7,
                               kBand);
        kit::forRowRanges(h, team, [&](int y0, int y1) {
            rowPass(dst, base, y0, y1, 0, kh);
            copyFrameRows(W, base, y0, y1, 0);
            kit::rowsOnPath(RangeRows{&W, &base, &detail, &edge}, y0, y1);
        });
        kitFilterColumn_32f_C1(at(edge, 0, kBand), edge.step, at(dst, 0, kBand), dst.step, ImSize{w, h - 2 * kBand},
                               gaussKernel7(2.0f * sigmaY), 7, kBand);
        const float* kh2 = gaussKernel7(2.0f * sigmaX);
        const CombineRows combined{&edge, &detail, &base, &dst, edgeGain, edgeClip, static_cast<double>(edgeClip) < 99.0,
                                   detailGain};
        // A band that cannot have its rows of the smoothed range stops the
        // others; the failure reaches the caller once the region has ended.
        std::exception_ptr failure;
        std::mutex failureLock;
        std::atomic<bool> failed{false};
        kit::forRowRanges(h, team, [&](int y0, int y1) {
            if (failed.load(std::memory_order_relaxed)) return;
            try {
                Plane<float> smoothed(w, y1 - y0);
                rowPass(dst, smoothed, y0, y1, y0, kh2);
                copyFrameRows(edge, smoothed, y0, y1, y0);
                kit::rowsOnPath(EdgeRows{&W, &smoothed, &edge, soft, y0}, y0, y1);
                kit::rowsOnPath(combined, y0, y1);
            } catch (...) {
                {
                    const std::lock_guard<std::mutex> hold(failureLock);
                    if (!failure) failure = std::current_exception();
                }
                failed.store(true, std::memory_order_relaxed);
            }
        });
        if (failure) std::rethrow_exception(failure);
        return 1;
    }

    // 3. Base: separable Gaussian of W inside, W on the 3-pixel frame.
    smooth7(W, dst, base, kv, kh);

    // 4.-6. Detail = W - base, and the local range R = MAX - MIN of the 3 x 3
    //    extremes (W itself on the outermost row and column), held in the edge
    //    plane until step 8, in one pass.
    kit::runRows(RangeRows{&W, &base, &detail, &edge}, h, static_cast<std::size_t>(w) * 12, kit::Split::elementwise);

    // 7. Smoothed range S with the kernels of twice the sigmas, always.
    Plane<float> smoothed(w, h);
    smooth7(edge, dst, smoothed, gaussKernel7(2.0f * sigmaY), gaussKernel7(2.0f * sigmaX));

    // 8. Edge map: the smaller of a = MAX - W and b = W - MIN (a where a < b),
    //    divided by S + softness.
    kit::runRows(EdgeRows{&W, &smoothed, &edge, soft}, h, static_cast<std::size_t>(w) * 12,
                 kit::Split::elementwise);

    // 9.
    return combine(dst);
}

int EnhEdge::combine(Plane<float>& dst) {
    dst.ensureSize(width, height);
    if (width == 0 || height == 0) return 1;
    CombineRows k{&edge, &detail, &base, &dst, edgeGain, edgeClip, static_cast<double>(edgeClip) < 99.0, detailGain};
    kit::runRows(k, height, static_cast<std::size_t>(width) * 16, kit::Split::elementwise);
    return 1;
}
