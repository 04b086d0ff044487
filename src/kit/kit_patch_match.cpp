#include "kit/kit_patch_match.h"

#include <algorithm>
#include <cstring>

#include "kit/kit_engine.h"

namespace {

// Eight floats as one value: two SSE registers on the baseline path, one AVX
// register on the AVX2 path; the same IEEE operation on every lane either way.
typedef float Lanes __attribute__((vector_size(32)));

// One output row v: blocks of K x 8 candidates (K up to 5: ten SSE or five AVX
// registers of sums), the template sums of a block in
// registers.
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
    int width;

    template <int K>
    KIT_INLINE void block(int v, int u0) const {
        Lanes acc[K];
        for (int k = 0; k < K; ++k) acc[k] = Lanes{};
        for (int j = 0; j < ph; ++j) {
            const float* t = kit::rowPtr(tpl, tplStep, j);
            const float* s = kit::rowPtr(src, srcStep, v + j) + u0;
            for (int i = 0; i < pw; ++i) {
                const float w = t[i];
                for (int k = 0; k < K; ++k) {
                    Lanes x;
                    std::memcpy(&x, s + i + 8 * k, sizeof x);
                    acc[k] = acc[k] + w * x;
                }
            }
        }
        float sums[8 * K];
        std::memcpy(sums, acc, sizeof sums);
        const int n = std::min(8 * K, width - u0);
        float* d = kit::rowPtr(dst, dstStep, v) + u0;
        const float* p = prior != nullptr ? kit::rowPtr(prior, priorStep, v) + u0 : nullptr;
        const float* e = energy != nullptr ? kit::rowPtr(energy, energyStep, v) + u0 : nullptr;
        for (int l = 0; l < n; ++l) {
            const float c = p != nullptr ? p[l] + sums[l] : sums[l];
            d[l] = e != nullptr ? (base + e[l]) + c * scale : c;
        }
    }

    KIT_INLINE void operator()(int v) const {
        int u0 = 0;
        for (; width - u0 > 40; u0 += 40) block<5>(v, u0);
        switch ((width - u0 + 7) / 8) {
            case 1: block<1>(v, u0); break;
            case 2: block<2>(v, u0); break;
            case 3: block<3>(v, u0); break;
            case 4: block<4>(v, u0); break;
            default: block<5>(v, u0); break;
        }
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
                                  energyStep, base, scale, dst, dstStep, region.width},
                    0, region.height);
    return kitStsNoErr;
}
