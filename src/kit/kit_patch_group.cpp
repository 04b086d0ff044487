/*
 * Implements the patch-group calls: copying listed patches of an image into a stack of slices,
 * adding a stack back at listed positions (scaled, and weighted when a weight patch is given), and
 * the mean absolute difference of two regions. Each public function checks its pointers, then the
 * list and patch size, then hands a functor to kit::rowsOnPath over the single index 0, so a whole
 * group runs in one call on the chosen path. Gather and ScatterAdd walk rows by byte steps and
 * turn each listed position into a byte offset with offsetOf. Rows are handled as vectors of eight
 * floats, then a scalar tail.
 */
#include "kit/kit_patch_group.h"

#include <cmath>
#include <cstddef>

#include "kit/kit_engine.h"
#include "kit/kit_lanes.h"

namespace {

using kit::Lanes;
using kit::load;
using kit::store;

// Copies one patch row of W floats (W = 0: pw floats at run time): blocks of
// eight, then the rest one by one.
template <int W>
KIT_INLINE void copyRow(const float* s, float* d, int pw) {
    // W = 8 makes n a constant, so the copy is one vector and no tail. With W = 0 and pw = 11 it
    // is one block of eight, then three single floats.
    const int n = W > 0 ? W : pw;
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        Lanes v;
        load(v, s + x);
        store(d + x, v);
    }
    for (; x < n; ++x) d[x] = s[x];
}

// d = d + (s x k) x w (Weighted) or d + s x k over one patch row.
template <int W, bool Weighted>
KIT_INLINE void addRow(const float* s, const float* w, float k, float* d, int pw) {
    const int n = W > 0 ? W : pw;
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        Lanes v, acc;
        load(v, s + x);
        // The vector part and the scalar tail do the same multiplications in the same order, so a
        // sample gets the same bits whichever part handles it.
        v = v * k;
        if constexpr (Weighted) {
            Lanes wt;
            load(wt, w + x);
            v = v * wt;
        }
        load(acc, d + x);
        store(d + x, acc + v);
    }
    for (; x < n; ++x) {
        float v = s[x] * k;
        if constexpr (Weighted) v = v * w[x];
        d[x] = d[x] + v;
    }
}

// Byte offset of sample (x, y), computed in ptrdiff_t rather than int. For example x = 3, y = 2,
// step = 400 gives 2 x 400 + 3 x 4 = 812 bytes.
KIT_INLINE std::ptrdiff_t offsetOf(int x, int y, int step) {
    return static_cast<std::ptrdiff_t>(y) * step + static_cast<std::ptrdiff_t>(x) * static_cast<std::ptrdiff_t>(sizeof(float));
}

// The whole list in one run (a single "row" of the runner); W > 0 fixes the
// patch width at compile time (the filter's 8).
struct Gather {
    const float* src;
    int srcStep;
    const int* xs;
    const int* ys;
    int count;
    int pw, ph;
    float* dst;
    int dstStep, sliceStep;

    template <int W>
    KIT_INLINE void run() const {
        const unsigned char* const s0 = reinterpret_cast<const unsigned char*>(src);
        unsigned char* const d0 = reinterpret_cast<unsigned char*>(dst);
        const int sStep = srcStep, dStep = dstStep, n = count, h = ph, w = pw;
        // Widened so that slice x j is formed in ptrdiff_t.
        const std::ptrdiff_t slice = sliceStep;
        for (int j = 0; j < n; ++j) {
            const unsigned char* s = s0 + offsetOf(xs[j], ys[j], sStep);
            unsigned char* d = d0 + slice * j;
            for (int y = 0; y < h; ++y, s += sStep, d += dStep)
                copyRow<W>(reinterpret_cast<const float*>(s), reinterpret_cast<float*>(d), w);
        }
    }

    // The row index is ignored: the runner is given the range 0 to 1, so this runs once over the
    // whole list.
    KIT_INLINE void operator()(int) const {
        if (pw == 8)
            run<8>();
        else
            run<0>();
    }
};

template <bool Weighted>
struct ScatterAdd {
    const float* src;
    int srcStep, sliceStep;
    float scale;
    const float* weight;
    int weightStep;
    const int* xs;
    const int* ys;
    int count;
    int pw, ph;
    float* dst;
    int dstStep;

    template <int W>
    KIT_INLINE void run() const {
        const unsigned char* const s0 = reinterpret_cast<const unsigned char*>(src);
        const unsigned char* const w0 = reinterpret_cast<const unsigned char*>(weight);
        unsigned char* const d0 = reinterpret_cast<unsigned char*>(dst);
        const int sStep = srcStep, wStep = weightStep, dStep = dstStep, n = count, h = ph, w = pw;
        const std::ptrdiff_t slice = sliceStep;
        const float k = scale;
        for (int j = 0; j < n; ++j) {
            // With a sliceStep of 0, every j reads slice 0, so the same patch is added at each
            // position.
            const unsigned char* s = s0 + slice * j;
            // The weight pointer restarts at the first weight row for every patch, so one weight
            // patch applies at all positions. It advances only in the weighted form.
            const unsigned char* wt = w0;
            unsigned char* d = d0 + offsetOf(xs[j], ys[j], dStep);
            for (int y = 0; y < h; ++y, s += sStep, d += dStep) {
                addRow<W, Weighted>(reinterpret_cast<const float*>(s), reinterpret_cast<const float*>(wt), k,
                                    reinterpret_cast<float*>(d), w);
                if constexpr (Weighted) wt += wStep;
            }
        }
    }

    KIT_INLINE void operator()(int) const {
        if (pw == 8)
            run<8>();
        else
            run<0>();
    }
};

struct MeanAbsDiff {
    const float* a;
    int aStep;
    const float* b;
    int bStep;
    int width, height;
    double* mean;

    KIT_INLINE void operator()(int) const {
        // The sum is kept in double and divided by width x height as doubles; an 8 x 8 region
        // divides by 64.
        double sum = 0.0;
        for (int y = 0; y < height; ++y) {
            const float* ar = kit::rowPtr(a, aStep, y);
            const float* br = kit::rowPtr(b, bStep, y);
            for (int x = 0; x < width; ++x) sum += static_cast<double>(std::fabs(br[x] - ar[x]));
        }
        *mean = sum / (static_cast<double>(width) * static_cast<double>(height));
    }
};

// Checks run in order: null lists, then a count below 1, then the patch size. The first nonzero
// status is returned before anything is written.
int checkList(const void* xs, const void* ys, int count, ImSize patch) {
    if (xs == nullptr || ys == nullptr) return kitStsNullPtrErr;
    if (count < 1) return kitStsSizeErr;
    return kit::checkSize(patch);
}

}  // namespace

int kitGatherPatches_32f_C1R(const kit32f* src, int srcStep, const int* xs, const int* ys, int count, ImSize patch,
                             kit32f* dst, int dstStep, int sliceStep) {
    if (src == nullptr || dst == nullptr) return kitStsNullPtrErr;
    if (const int st = checkList(xs, ys, count, patch)) return st;
    // Patches are handled in list order, so overlapping writes in later calls see earlier ones
    // complete.
    kit::rowsOnPath(Gather{src, srcStep, xs, ys, count, patch.width, patch.height, dst, dstStep, sliceStep}, 0, 1);
    return kitStsNoErr;
}

int kitScatterAddProduct_32f_C1IR(const kit32f* src, int srcStep, int sliceStep, kit32f scale, const kit32f* weight,
                                  int weightStep, const int* xs, const int* ys, int count, ImSize patch,
                                  kit32f* srcDst, int srcDstStep) {
    if (src == nullptr || srcDst == nullptr) return kitStsNullPtrErr;
    if (const int st = checkList(xs, ys, count, patch)) return st;
    // A null weight selects the unweighted form, which is given a null weight and a weight step of
    // 0.
    if (weight != nullptr)
        kit::rowsOnPath(ScatterAdd<true>{src, srcStep, sliceStep, scale, weight, weightStep, xs, ys, count,
                                         patch.width, patch.height, srcDst, srcDstStep},
                        0, 1);
    else
        kit::rowsOnPath(ScatterAdd<false>{src, srcStep, sliceStep, scale, nullptr, 0, xs, ys, count, patch.width,
                                          patch.height, srcDst, srcDstStep},
                        0, 1);
    return kitStsNoErr;
}

int kitMeanAbsDiff_32f_C1R(const kit32f* src1, int src1Step, const kit32f* src2, int src2Step, ImSize roi,
                           double* mean) {
    // The region and the three pointers are checked before anything is written to mean.
    if (const int st = kit::checkImage(roi, src1, src2, mean)) return st;
    kit::rowsOnPath(MeanAbsDiff{src1, src1Step, src2, src2Step, roi.width, roi.height, mean}, 0, 1);
    return kitStsNoErr;
}
