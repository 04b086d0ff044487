#include "kit/kit_patch_group.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "kit/kit_engine.h"

namespace {

// Eight floats as one value: two SSE registers on the baseline path, one AVX
// register on the AVX2 path; the same IEEE operation on every lane either way.
typedef float Lanes __attribute__((vector_size(32)));

// (Vectors pass by reference: the helpers are inlined into both paths' code.)
KIT_INLINE void load(Lanes& x, const float* p) { std::memcpy(&x, p, sizeof x); }
KIT_INLINE void store(float* p, const Lanes& x) { std::memcpy(p, &x, sizeof x); }

KIT_INLINE const float* at(const float* base, int step, int x, int y) {
    return kit::rowPtr(base, step, y) + x;
}

KIT_INLINE float* at(float* base, int step, int x, int y) { return kit::rowPtr(base, step, y) + x; }

// One run of the whole list (a single "row" of the runner).
struct Gather {
    const float* src;
    int srcStep;
    const int* xs;
    const int* ys;
    int count;
    int pw, ph;
    float* dst;
    int dstStep, sliceStep;

    KIT_INLINE void operator()(int) const {
        for (int j = 0; j < count; ++j) {
            const float* s = at(src, srcStep, xs[j], ys[j]);
            float* d = reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(dst) +
                                                static_cast<std::ptrdiff_t>(sliceStep) * j);
            for (int y = 0; y < ph; ++y) {
                const float* sr = kit::rowPtr(s, srcStep, y);
                float* dr = kit::rowPtr(d, dstStep, y);
                int x = 0;
                for (; x + 8 <= pw; x += 8) {
                    Lanes v;
                    load(v, sr + x);
                    store(dr + x, v);
                }
                for (; x < pw; ++x) dr[x] = sr[x];
            }
        }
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

    KIT_INLINE void operator()(int) const {
        const float k = scale;
        for (int j = 0; j < count; ++j) {
            const float* s = reinterpret_cast<const float*>(reinterpret_cast<const unsigned char*>(src) +
                                                            static_cast<std::ptrdiff_t>(sliceStep) * j);
            float* d = at(dst, dstStep, xs[j], ys[j]);
            for (int y = 0; y < ph; ++y) {
                const float* sr = kit::rowPtr(s, srcStep, y);
                const float* wr = Weighted ? kit::rowPtr(weight, weightStep, y) : nullptr;
                float* dr = kit::rowPtr(d, dstStep, y);
                int x = 0;
                for (; x + 8 <= pw; x += 8) {
                    Lanes v, d;
                    load(v, sr + x);
                    v = v * k;
                    if constexpr (Weighted) {
                        Lanes wt;
                        load(wt, wr + x);
                        v = v * wt;
                    }
                    load(d, dr + x);
                    store(dr + x, d + v);
                }
                for (; x < pw; ++x) {
                    float v = sr[x] * k;
                    if constexpr (Weighted) v = v * wr[x];
                    dr[x] = dr[x] + v;
                }
            }
        }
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
        double sum = 0.0;
        for (int y = 0; y < height; ++y) {
            const float* ar = kit::rowPtr(a, aStep, y);
            const float* br = kit::rowPtr(b, bStep, y);
            for (int x = 0; x < width; ++x) sum += static_cast<double>(std::fabs(br[x] - ar[x]));
        }
        *mean = sum / (static_cast<double>(width) * static_cast<double>(height));
    }
};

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
    kit::rowsOnPath(Gather{src, srcStep, xs, ys, count, patch.width, patch.height, dst, dstStep, sliceStep}, 0, 1);
    return kitStsNoErr;
}

int kitScatterAddProduct_32f_C1IR(const kit32f* src, int srcStep, int sliceStep, kit32f scale, const kit32f* weight,
                                  int weightStep, const int* xs, const int* ys, int count, ImSize patch,
                                  kit32f* srcDst, int srcDstStep) {
    if (src == nullptr || srcDst == nullptr) return kitStsNullPtrErr;
    if (const int st = checkList(xs, ys, count, patch)) return st;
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
    if (const int st = kit::checkImage(roi, src1, src2, mean)) return st;
    kit::rowsOnPath(MeanAbsDiff{src1, src1Step, src2, src2Step, roi.width, roi.height, mean}, 0, 1);
    return kitStsNoErr;
}
