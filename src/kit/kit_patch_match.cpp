#include "kit/kit_patch_match.h"

#include <algorithm>

#include "kit/kit_engine.h"
#include "kit/kit_lanes.h"

namespace {

using kit::Lanes;
using kit::load;
using kit::store;

// The helper below takes and returns vectors by value; it is inlined into the
// two code paths' instantiations, so no call passes a vector across an ABI.
#pragma GCC diagnostic ignored "-Wpsabi"

// The distance of a patch pair from its correlation: (base + energy) + corr x
// scale, one float or eight at a time; the direct sums and the distance form of
// given correlations both end here, so their maps agree bit for bit.
template <typename V>
KIT_INLINE V distanceOf(float base, V energy, V corr, float scale) {
    return (base + energy) + corr * scale;
}

// Output rows 2y and 2y + 1 together (each template value serves both: twice
// the independent sums in flight), in blocks of K x 8 candidates (K up to 5: the
// sums of a block stay in registers on the AVX2 path).
struct PatchCorrRows {
    const float* tpl;
    int tplStep;
    int pw, ph;
    const float* src;
    int srcStep;
    const float* prior;
    int priorStep;
    const float* energy;
    int energyStep;
    float base, scale;
    float* dst;
    int dstStep;
    int width, height;

    // Whole blocks of eight as vectors, the last part block element by element
    // (the same operations either way).
    KIT_INLINE void storeBlock(const Lanes* acc, int K, int v, int u0) const {
        float* d = kit::rowPtr(dst, dstStep, v) + u0;
        const float* p = prior != nullptr ? kit::rowPtr(prior, priorStep, v) + u0 : nullptr;
        const float* e = energy != nullptr ? kit::rowPtr(energy, energyStep, v) + u0 : nullptr;
        const int n = std::min(8 * K, width - u0);
        int k = 0;
        for (; 8 * k + 8 <= n; ++k) {
            Lanes c = acc[k];
            if (p != nullptr) {
                Lanes x;
                load(x, p + 8 * k);
                c = x + c;
            }
            if (e != nullptr) {
                Lanes x;
                load(x, e + 8 * k);
                c = distanceOf(base, x, c, scale);
            }
            store(d + 8 * k, c);
        }
        if (8 * k < n) {
            float sums[8];
            store(sums, acc[k]);
            for (int l = 0; 8 * k + l < n; ++l) {
                const int at = 8 * k + l;
                const float c = p != nullptr ? p[at] + sums[l] : sums[l];
                d[at] = e != nullptr ? distanceOf(base, e[at], c, scale) : c;
            }
        }
    }

    template <int K, bool Pair>
    KIT_INLINE void block(int v, int u0) const {
        Lanes acc[K], acc1[K];
        for (int k = 0; k < K; ++k) acc[k] = acc1[k] = Lanes{};
        for (int j = 0; j < ph; ++j) {
            const float* t = kit::rowPtr(tpl, tplStep, j);
            const float* s = kit::rowPtr(src, srcStep, v + j) + u0;
            const float* s1 = kit::rowPtr(src, srcStep, v + 1 + j) + u0;
            for (int i = 0; i < pw; ++i) {
                const float w = t[i];
                for (int k = 0; k < K; ++k) {
                    Lanes x;
                    load(x, s + i + 8 * k);
                    acc[k] = acc[k] + w * x;
                    if constexpr (Pair) {
                        Lanes x1;
                        load(x1, s1 + i + 8 * k);
                        acc1[k] = acc1[k] + w * x1;
                    }
                }
            }
        }
        storeBlock(acc, K, v, u0);
        if constexpr (Pair) storeBlock(acc1, K, v + 1, u0);
    }

    template <bool Pair>
    KIT_INLINE void rows(int v) const {
        int u0 = 0;
        for (; width - u0 > 40; u0 += 40) block<5, Pair>(v, u0);
        switch ((width - u0 + 7) / 8) {
            case 1: block<1, Pair>(v, u0); break;
            case 2: block<2, Pair>(v, u0); break;
            case 3: block<3, Pair>(v, u0); break;
            case 4: block<4, Pair>(v, u0); break;
            default: block<5, Pair>(v, u0); break;
        }
    }

    KIT_INLINE void operator()(int y) const {
        if (2 * y + 1 < height)
            rows<true>(2 * y);
        else
            rows<false>(2 * y);
    }
};

// (base + energy) + corr x scale, eight at a time, then the tail.
struct CorrDistanceRows {
    const float* corr;
    int corrStep;
    const float* energy;
    int energyStep;
    float base, scale;
    float* dst;
    int dstStep;
    int width;

    KIT_INLINE void operator()(int y) const {
        const float* c = kit::rowPtr(corr, corrStep, y);
        const float* e = kit::rowPtr(energy, energyStep, y);
        float* d = kit::rowPtr(dst, dstStep, y);
        int u = 0;
        for (; u + 8 <= width; u += 8) {
            Lanes x, w;
            load(x, c + u);
            load(w, e + u);
            store(d + u, distanceOf(base, w, x, scale));
        }
        for (; u < width; ++u) d[u] = distanceOf(base, e[u], c[u], scale);
    }
};

}  // namespace

int kitPatchCorr_32f_C1R(const kit32f* tpl, int tplStep, ImSize patch, const kit32f* src, int srcStep,
                         const kit32f* prior, int priorStep, const kit32f* energy, int energyStep, kit32f base,
                         kit32f scale, kit32f* dst, int dstStep, ImSize region) {
    if (tpl == nullptr || src == nullptr || dst == nullptr) return kitStsNullPtrErr;
    if (const int st = kit::checkSize(patch)) return st;
    if (const int st = kit::checkSize(region)) return st;
    kit::rowsOnPath(PatchCorrRows{tpl, tplStep, patch.width, patch.height, src, srcStep, prior, priorStep, energy,
                                  energyStep, base, scale, dst, dstStep, region.width, region.height},
                    0, (region.height + 1) / 2);
    return kitStsNoErr;
}

int kitCorrDistance_32f_C1R(const kit32f* corr, int corrStep, const kit32f* energy, int energyStep, kit32f base,
                            kit32f scale, kit32f* dst, int dstStep, ImSize roi) {
    if (corr == nullptr || energy == nullptr || dst == nullptr) return kitStsNullPtrErr;
    if (const int st = kit::checkSize(roi)) return st;
    kit::rowsOnPath(CorrDistanceRows{corr, corrStep, energy, energyStep, base, scale, dst, dstStep, roi.width}, 0,
                    roi.height);
    return kitStsNoErr;
}
