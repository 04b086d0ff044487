// Patch correlation of the kit: every element as the scalar sums give it, in
// their order, on every code path; the prior and the distance forms (also for
// given correlations); nothing written outside the region; the argument errors.
#include "kit/kit_patch_match.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "kit/pointwise_test_util.h"

namespace {

using kelvo_test::forEachCodePath;
using kelvo_test::sameBits;

// The formula of the header, one rounding per operation.
float expected(const std::vector<float>& tpl, int tplW, ImSize patch, const std::vector<float>& src, int srcW,
               const float* prior, const float* energy, float base, float scale, int u, int v) {
    // The formula sums row by row and left to right, rounding each product and each partial sum to
    // float through volatile. It adds the prior before the sum, then computes (base + energy) + c
    // * scale. Example: energy 2.5, c 0.5, base 0.75, scale -2 gives 3.25 + -1 = 2.25.
    volatile float sum = 0.0f;
    for (int j = 0; j < patch.height; ++j)
        for (int i = 0; i < patch.width; ++i) {
            volatile float product = tpl[j * tplW + i] * src[(v + j) * srcW + u + i];
            sum = sum + product;
        }
    volatile float c = prior != nullptr ? *prior + sum : static_cast<float>(sum);
    if (energy == nullptr) return c;
    volatile float e = base + *energy;
    volatile float scaled = c * scale;
    return e + scaled;
}

}  // namespace

TEST(KitPatchMatch, EveryElementAsTheScalarSumsOnEveryPath) {
    struct Case {
        int pw, ph, w, h;
    };
    // Region widths around the blocks of 8 and 40 candidates.
    const Case cases[] = {{8, 8, 25, 25}, {12, 12, 37, 37}, {16, 16, 33, 33}, {3, 5, 1, 2}, {5, 2, 41, 3},
                          {1, 1, 8, 1},   {7, 3, 80, 4},    {4, 4, 17, 6}};
    unsigned seed = 77;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pw) + "x" + std::to_string(c.ph) + " over " + std::to_string(c.w) + "x" +
                     std::to_string(c.h));
        std::mt19937 rng(++seed);
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        const ImSize patch{c.pw, c.ph}, region{c.w, c.h};
        // Template rows carry 3 spare floats.
        const int tplW = c.pw + 3;
        // Source rows are sized by the read width that the kit reports for this region and patch
        // width, plus one float.
        const int srcW = kitPatchCorrReadWidth(c.w, c.pw) + 1;
        // The last candidate row, v = h - 1, reads down to source row h + ph - 2.
        const int srcH = c.h + c.ph - 1;
        const int outW = c.w + 2;  // one spare column each side of the region
        std::vector<float> tpl(static_cast<std::size_t>(tplW) * c.ph), src(static_cast<std::size_t>(srcW) * srcH);
        std::vector<float> prior(static_cast<std::size_t>(outW) * c.h), energy(prior.size());
        for (float& x : tpl) x = value(rng);
        for (float& x : src) x = value(rng);
        for (float& x : prior) x = value(rng);
        // Energies lie in [1, 3).
        for (float& x : energy) x = value(rng) + 2.0f;
        const int step = static_cast<int>(sizeof(float));
        forEachCodePath([&](KitCpuLevel) {
            for (int form = 0; form < 3; ++form) {  // plain, with a prior, distance with a prior
                SCOPED_TRACE("form " + std::to_string(form));
                std::vector<float> out(prior.size(), -9.0f);
                // The prior and energy pointers are offset by one, like the output. Element (u, v)
                // then reads prior[at] and energy[at] at the same index as its output float.
                const float* pr = form > 0 ? prior.data() + 1 : nullptr;
                const float* en = form == 2 ? energy.data() + 1 : nullptr;
                ASSERT_EQ(kitPatchCorr_32f_C1R(tpl.data(), tplW * step, patch, src.data(), srcW * step, pr,
                                               outW * step, en, outW * step, 0.75f, -2.0f, out.data() + 1,
                                               outW * step, region),
                          kitStsNoErr);
                // u runs from -1 to w so that the spare column on each side is checked as well.
                for (int v = 0; v < c.h; ++v)
                    for (int u = -1; u <= c.w; ++u) {
                        const float got = out[static_cast<std::size_t>(v) * outW + u + 1];
                        // The spare columns must keep their -9 in every form.
                        if (u < 0 || u == c.w) {
                            ASSERT_EQ(got, -9.0f) << u << "," << v;
                            continue;
                        }
                        const std::size_t at = static_cast<std::size_t>(v) * outW + u + 1;
                        const float want = expected(tpl, tplW, patch, src, srcW, pr ? &prior[at] : nullptr,
                                                    en ? &energy[at] : nullptr, 0.75f, -2.0f, u, v);
                        ASSERT_TRUE(sameBits(got, want)) << u << "," << v << ": " << got << " vs " << want;
                    }
            }
        });
    }
}

TEST(KitPatchMatch, DistanceFormOfGivenCorrelationsOnEveryPath) {
    // Widths around the blocks of eight; rows of different steps; a spare
    // column after each output row.
    for (int w : {1, 7, 8, 9, 25, 41}) {
        SCOPED_TRACE("width " + std::to_string(w));
        // Correlations, energies and outputs each have a different row step: w + 5, w + 2 and w +
        // 1 floats. Mixing two of them up gives wrong values, and the one spare output column per
        // row must stay -9.
        const int h = 3, corrW = w + 5, energyW = w + 2, outW = w + 1;
        std::mt19937 rng(static_cast<unsigned>(w));
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        std::vector<float> corr(static_cast<std::size_t>(corrW) * h), energy(static_cast<std::size_t>(energyW) * h);
        for (float& x : corr) x = value(rng);
        for (float& x : energy) x = value(rng) + 2.0f;
        const int fs = static_cast<int>(sizeof(float));
        forEachCodePath([&](KitCpuLevel) {
            std::vector<float> out(static_cast<std::size_t>(outW) * h, -9.0f);
            ASSERT_EQ(kitCorrDistance_32f_C1R(corr.data(), corrW * fs, energy.data(), energyW * fs, 0.75f, -2.0f,
                                              out.data(), outW * fs, ImSize{w, h}),
                      kitStsNoErr);
            for (int v = 0; v < h; ++v) {
                for (int u = 0; u < w; ++u) {
                    // This is the same rounding sequence as the distance step of expected: base
                    // plus energy, correlation times scale, then their sum.
                    volatile float e = 0.75f + energy[static_cast<std::size_t>(v) * energyW + u];
                    volatile float scaled = corr[static_cast<std::size_t>(v) * corrW + u] * -2.0f;
                    const float want = e + scaled;
                    ASSERT_TRUE(sameBits(out[static_cast<std::size_t>(v) * outW + u], want)) << u << "," << v;
                }
                ASSERT_EQ(out[static_cast<std::size_t>(v) * outW + w], -9.0f);
            }
        });
    }
    float x = 1.0f;
    // A null correlation pointer is refused, and so is a zero width.
    EXPECT_EQ(kitCorrDistance_32f_C1R(nullptr, 4, &x, 4, 0.0f, 1.0f, &x, 4, ImSize{1, 1}), kitStsNullPtrErr);
    EXPECT_EQ(kitCorrDistance_32f_C1R(&x, 4, &x, 4, 0.0f, 1.0f, &x, 4, ImSize{0, 1}), kitStsSizeErr);
}

TEST(KitPatchMatch, ArgumentErrorsWriteNothing) {
    std::vector<float> buf(64, 1.0f), out(64, -1.0f);
    const int step = 8 * static_cast<int>(sizeof(float));
    // Null prior and energy pointers are accepted, as the plain form in the first test shows. So
    // the errors below come from the template, the source or the sizes.
    EXPECT_EQ(kitPatchCorr_32f_C1R(nullptr, step, ImSize{2, 2}, buf.data(), step, nullptr, 0, nullptr, 0, 0.0f, 1.0f,
                                   out.data(), step, ImSize{1, 1}),
              kitStsNullPtrErr);
    EXPECT_EQ(kitPatchCorr_32f_C1R(buf.data(), step, ImSize{2, 2}, nullptr, step, nullptr, 0, nullptr, 0, 0.0f, 1.0f,
                                   out.data(), step, ImSize{1, 1}),
              kitStsNullPtrErr);
    // A patch of width 0 is a size error.
    EXPECT_EQ(kitPatchCorr_32f_C1R(buf.data(), step, ImSize{0, 2}, buf.data(), step, nullptr, 0, nullptr, 0, 0.0f,
                                   1.0f, out.data(), step, ImSize{1, 1}),
              kitStsSizeErr);
    // A region of height 0 is a size error.
    EXPECT_EQ(kitPatchCorr_32f_C1R(buf.data(), step, ImSize{2, 2}, buf.data(), step, nullptr, 0, nullptr, 0, 0.0f,
                                   1.0f, out.data(), step, ImSize{1, 0}),
              kitStsSizeErr);
    // No failing call may write to the output.
    for (float x : out) EXPECT_EQ(x, -1.0f);
}
