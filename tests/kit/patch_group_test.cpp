// Patch groups of the kit: gathered stacks, weighted and scaled additions back
// at the members' positions (overlapping members in list order) and the mean
// absolute difference, each as the scalar formula gives it on every code path,
// for a table of patch sizes and group depths; nothing written outside the
// patches; the argument errors.
#include "kit/kit_patch_group.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kit/kit_arith.h"
#include "kit/kit_stats.h"
#include "kit/pointwise_test_util.h"

namespace {

using kelvo_test::forEachCodePath;
using kelvo_test::sameBits;

struct Case {
    int pw, ph, depth;
};
// The filter's patches (8, 12, 16) at the planned depths, and odd sizes around
// the blocks of eight.
const Case kCases[] = {{8, 8, 1},  {8, 8, 2},   {8, 8, 8},  {8, 8, 16}, {12, 12, 4}, {12, 12, 12},
                       {16, 16, 16}, {3, 5, 3}, {9, 2, 7},  {17, 3, 5}, {1, 1, 4}};

constexpr int kImage = 40;  // image side: members within a 32 x 32 window, as a search places them

// Member positions bunched like a group's (many overlaps, repeats allowed).
void positions(const Case& c, std::mt19937& rng, std::vector<int>& xs, std::vector<int>& ys) {
    // The top-left corners fall in 4..10 across and 3..9 down, because the bound is 6 for every
    // case. The widest patch (17) therefore ends by column 26 and the tallest (16) by row 25, both
    // inside the 40-pixel image.
    std::uniform_int_distribution<int> near(0, std::min(6, kImage - std::max(c.pw, c.ph)));
    // Each coordinate is drawn on its own from seven values. At depth 8 or more, x coordinates
    // must repeat, so members overlap or coincide and the order of additions matters.
    xs.resize(static_cast<std::size_t>(c.depth));
    ys.resize(xs.size());
    for (int j = 0; j < c.depth; ++j) {
        xs[static_cast<std::size_t>(j)] = 4 + near(rng);
        ys[static_cast<std::size_t>(j)] = 3 + near(rng);
    }
}

}  // namespace

TEST(KitPatchGroup, GatherAndWeightedScatterAsTheScalarFormulaOnEveryPath) {
    unsigned seed = 70;
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.pw) + "x" + std::to_string(c.ph) + " depth " + std::to_string(c.depth));
        std::mt19937 rng(++seed);
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        std::vector<int> xs, ys;
        positions(c, rng, xs, ys);
        // Row steps are wider than the data so that stray writes land in padding: stride is 45
        // floats for a 40-wide image, and each stack row has 3 spare floats. Each slice also ends
        // with 2 spare floats, so for 8 x 8 a row is 11 floats and a slice is 90. Every spare
        // float must keep its -7.
        const int stride = kImage + 5, stackRow = c.pw + 3, slice = stackRow * c.ph + 2;
        std::vector<float> image(static_cast<std::size_t>(stride) * kImage), weight(static_cast<std::size_t>(c.pw) * c.ph);
        for (float& x : image) x = value(rng);
        for (float& x : weight) x = value(rng);
        // A NaN at the first member's top-left sample must be copied into slice 0 and must stay at
        // that pixel of the sums through every addition.
        image[static_cast<std::size_t>(ys[0] * stride + xs[0])] = std::numeric_limits<float>::quiet_NaN();
        const std::vector<float> sums0 = image;  // a sums image with data in it
        const float scale = 1.0f / 512.0f;
        forEachCodePath([&](KitCpuLevel) {
            // One float past the last slice, together with the row and slice padding, shows
            // whether the gather writes anything beyond the patch samples.
            std::vector<float> stack(static_cast<std::size_t>(slice) * c.depth + 1, -7.0f);
            // Steps are given in bytes, at 4 bytes per float.
            ASSERT_EQ(kitGatherPatches_32f_C1R(image.data(), stride * 4, xs.data(), ys.data(), c.depth,
                                               ImSize{c.pw, c.ph}, stack.data(), stackRow * 4, slice * 4),
                      kitStsNoErr);
            std::vector<float> wantStack(stack.size(), -7.0f);
            for (int j = 0; j < c.depth; ++j)
                for (int y = 0; y < c.ph; ++y)
                    for (int x = 0; x < c.pw; ++x)
                        wantStack[static_cast<std::size_t>(j * slice + y * stackRow + x)] =
                            image[static_cast<std::size_t>((ys[j] + y) * stride + xs[j] + x)];
            for (std::size_t k = 0; k < stack.size(); ++k) ASSERT_TRUE(sameBits(stack[k], wantStack[k])) << k;

            // Weighted and scaled slices; then one patch (slice step 0) unweighted.
            for (const bool weighted : {true, false}) {
                SCOPED_TRACE(weighted ? "weighted slices" : "one patch at every member");
                std::vector<float> sums = sums0, want = sums0;
                // A slice step of 0 makes every member read slice 0, and a null weight means no
                // weighting, so one patch is added at each member's position.
                const int sliceStep = weighted ? slice * 4 : 0;
                const float k = weighted ? scale : 1.0f;
                ASSERT_EQ(kitScatterAddProduct_32f_C1IR(stack.data(), stackRow * 4, sliceStep, k,
                                                        weighted ? weight.data() : nullptr, c.pw * 4, xs.data(),
                                                        ys.data(), c.depth, ImSize{c.pw, c.ph}, sums.data(), stride * 4),
                          kitStsNoErr);
                // The reference adds the members in list order, j first. Where members overlap,
                // each pixel gets its terms in the same order as the kit.
                for (int j = 0; j < c.depth; ++j)
                    for (int y = 0; y < c.ph; ++y)
                        for (int x = 0; x < c.pw; ++x) {
                            const float s = stack[static_cast<std::size_t>((weighted ? j * slice : 0) + y * stackRow + x)];
                            // Each volatile store rounds to float, so the product is (sample * k)
                            // * weight, taken in that order, and then one rounded addition. This
                            // makes a bitwise match possible.
                            volatile float v = s * k;
                            if (weighted) v = v * weight[static_cast<std::size_t>(y * c.pw + x)];
                            float& d = want[static_cast<std::size_t>((ys[j] + y) * stride + xs[j] + x)];
                            volatile float sum = d + v;
                            d = sum;
                        }
                // The whole sums image is compared, padding columns 40..44 included, so pixels
                // that no patch covers must still equal sums0.
                for (std::size_t i = 0; i < sums.size(); ++i) ASSERT_TRUE(sameBits(sums[i], want[i])) << i;
            }
        });
    }
}

// The expected mean comes from the kit's separate subtract, absolute value and mean. The fused
// routine must give exactly the same double on every path. Because |a - b| equals |b - a| exactly
// in floats, the operand order of the subtraction does not matter.
TEST(KitPatchGroup, MeanAbsDiffAsSubAbsMeanOnEveryPath) {
    unsigned seed = 90;
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.pw) + "x" + std::to_string(c.ph));
        std::mt19937 rng(++seed);
        std::normal_distribution<float> value(0.0f, 1e3f);
        const int stride = c.pw + 2;
        std::vector<float> a(static_cast<std::size_t>(stride) * c.ph), b(a.size());
        for (float& x : a) x = value(rng);
        // Values of a have a spread of about 1000 and values of b about 0.1, so the subtraction
        // rounds in most elements.
        for (float& x : b) x = value(rng) * 1e-4f;
        const ImSize roi{c.pw, c.ph};
        std::vector<float> diff(static_cast<std::size_t>(c.pw) * c.ph);
        ASSERT_EQ(kitSub_32f_C1(a.data(), stride * 4, b.data(), stride * 4, diff.data(), c.pw * 4, roi), kitStsNoErr);
        ASSERT_EQ(kitAbs_32f_C1I(diff.data(), c.pw * 4, roi), kitStsNoErr);
        double want = 0.0;
        // The reference is computed once, before the code-path loop.
        ASSERT_EQ(kitMean_32f_C1(diff.data(), c.pw * 4, roi, &want), kitStsNoErr);
        forEachCodePath([&](KitCpuLevel) {
            double mean = -1.0;
            ASSERT_EQ(kitMeanAbsDiff_32f_C1R(a.data(), stride * 4, b.data(), stride * 4, roi, &mean), kitStsNoErr);
            EXPECT_EQ(mean, want);
        });
    }
}

TEST(KitPatchGroup, ArgumentErrorsWriteNothing) {
    float img[16] = {}, out[16];
    std::fill(out, out + 16, 5.0f);
    const int xs[2] = {0, 1}, ys[2] = {1, 0};
    const ImSize p{2, 2};
    EXPECT_EQ(kitGatherPatches_32f_C1R(nullptr, 16, xs, ys, 2, p, out, 8, 16), kitStsNullPtrErr);
    EXPECT_EQ(kitGatherPatches_32f_C1R(img, 16, xs, nullptr, 2, p, out, 8, 16), kitStsNullPtrErr);
    EXPECT_EQ(kitGatherPatches_32f_C1R(img, 16, xs, ys, 0, p, out, 8, 16), kitStsSizeErr);
    EXPECT_EQ(kitGatherPatches_32f_C1R(img, 16, xs, ys, 2, ImSize{0, 2}, out, 8, 16), kitStsSizeErr);
    // The sums image is null here.
    EXPECT_EQ(kitScatterAddProduct_32f_C1IR(img, 8, 16, 1.0f, nullptr, 0, xs, ys, 2, p, nullptr, 16),
              kitStsNullPtrErr);
    EXPECT_EQ(kitScatterAddProduct_32f_C1IR(img, 8, 16, 1.0f, nullptr, 0, nullptr, ys, 2, p, out, 16),
              kitStsNullPtrErr);
    // A negative member count is a size error, while a count of 0 is tested only for the gather.
    EXPECT_EQ(kitScatterAddProduct_32f_C1IR(img, 8, 16, 1.0f, nullptr, 0, xs, ys, -1, p, out, 16), kitStsSizeErr);
    double mean = -1.0;
    EXPECT_EQ(kitMeanAbsDiff_32f_C1R(img, 8, nullptr, 8, p, &mean), kitStsNullPtrErr);
    EXPECT_EQ(kitMeanAbsDiff_32f_C1R(img, 8, img, 8, ImSize{2, 0}, &mean), kitStsSizeErr);
    // A routine that fails must leave its mean output untouched.
    EXPECT_EQ(mean, -1.0);
    // out is the gather's stack and also the sums image in the scatter calls, so none of the
    // failing calls may write to it.
    for (float v : out) EXPECT_EQ(v, 5.0f);
}
