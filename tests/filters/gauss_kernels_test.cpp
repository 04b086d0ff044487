/*
 * Checks the Gaussian tap kernels against values worked out by hand: integer nine-tap and
 * variable-length kernels with their divisors, normalised float kernels, the fixed seven- and
 * seventeen-tap tables with their row choice, and the sigma threshold for filtering an axis. Each
 * test compares whole kernels or exact bits, so any change to rounding or to the order of
 * operations shows up.
 */
#include "filters/gauss_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Copies k.size taps from k.taps into a vector, so that EXPECT_EQ compares and prints a whole
// kernel.
std::vector<int> taps(const GaussIntKernel& k) { return std::vector<int>(k.taps, k.taps + k.size); }

// The centre tap is always 512 and the divisor is the sum of the taps; for sigma 1,
// 5+69+310+512+310+69+5 = 1280.
TEST(GaussTapKernels, NineTapTapsAndDivisors) {
    struct Case {
        float sigma;
        std::vector<int> taps;
        int divisor;
    };
    const Case cases[] = {
        {0.5f, {0, 0, 0, 69, 512, 69, 0, 0, 0}, 650},
        {1.0f, {0, 5, 69, 310, 512, 310, 69, 5, 0}, 1280},
        {2.0f, {69, 166, 310, 451, 512, 451, 310, 166, 69}, 2504},
        {0.4f, {0, 0, 0, 22, 512, 22, 0, 0, 0}, 556},  // the float nearest 0.4 still builds a kernel
    };
    // For these sigmas the two ways of squaring sigma give the same taps, so every case runs under
    // both.
    for (const auto& c : cases)
        for (const SigmaSquare sq : {SigmaSquare::exact, SigmaSquare::single}) {
            SCOPED_TRACE(c.sigma);
            const GaussIntKernel k = gaussKernel9(c.sigma, sq);
            EXPECT_EQ(k.size, 9);
            EXPECT_EQ(k.anchor, 4);
            EXPECT_EQ(taps(k), c.taps);
            EXPECT_EQ(k.divisor, c.divisor);
        }
}

TEST(GaussTapKernels, NineTapSigmaSquareInSinglePrecisionChangesATap) {
    // sigma^2 exact gives trunc(242.0...) but rounded to float trunc(241.99...).
    const float sigma = 0.816830516f;
    EXPECT_EQ(taps(gaussKernel9(sigma, SigmaSquare::exact)), (std::vector<int>{0, 0, 25, 242, 512, 242, 25, 0, 0}));
    EXPECT_EQ(taps(gaussKernel9(sigma, SigmaSquare::single)), (std::vector<int>{0, 0, 25, 241, 512, 241, 25, 0, 0}));
}

// The vertical length is never shorter than the horizontal one, and both stop at 17 even for 1e30
// and infinity; the anchor is always size / 2.
TEST(GaussTapKernels, VariableLengthsAndTaps) {
    struct Case {
        float sigma;
        int vertical, horizontal;
    };
    const Case cases[] = {{1.0f, 7, 5},   {2.0f, 11, 9},   {4.0f, 17, 17},
                          {0.41f, 5, 5},  {1.5f, 9, 7},    {1.75f, 9, 7},
                          {3.5f, 17, 15}, {1e30f, 17, 17}, {std::numeric_limits<float>::infinity(), 17, 17}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sigma);
        EXPECT_EQ(gaussVarLength(c.sigma, true), c.vertical);
        EXPECT_EQ(gaussVarLength(c.sigma, false), c.horizontal);
        EXPECT_EQ(gaussKernelVar(c.sigma, true).size, c.vertical);
        EXPECT_EQ(gaussKernelVar(c.sigma, true).anchor, c.vertical / 2);
    }
    // At sigma 1 the vertical kernel is the nine-tap one without its zero ends, and the horizontal
    // one also drops the 5s, so its divisor is 1280 - 10 = 1270.
    const GaussIntKernel v = gaussKernelVar(1.0f, true), h = gaussKernelVar(1.0f, false);
    EXPECT_EQ(taps(v), (std::vector<int>{5, 69, 310, 512, 310, 69, 5}));
    EXPECT_EQ(v.divisor, 1280);
    EXPECT_EQ(taps(h), (std::vector<int>{69, 310, 512, 310, 69}));
    EXPECT_EQ(h.divisor, 1270);
    // sigma^2 in single precision here too.
    EXPECT_EQ(gaussKernelVar(0.816830516f, false).taps[1], 241);
}

// The expected weights repeat the kernel's arithmetic step by step and are compared with exact
// float equality, so the kernel must square, take exp, cast and sum in the same precision and
// order. Lengths are odd and stop at 17.
TEST(GaussTapKernels, FloatKernelLengthsAndWeights) {
    struct Case {
        float sigma;
        int length;
    };
    for (const auto& c : {Case{1.0f, 5}, Case{2.0f, 9}, Case{3.0f, 11}, Case{5.0f, 17}, Case{8.0f, 17}, Case{0.41f, 5},
                          Case{1.7f, 7}}) {
        SCOPED_TRACE(c.sigma);
        EXPECT_EQ(gaussFloatLength(c.sigma), c.length);
        const GaussFloatKernel k = gaussKernelFloat(c.sigma);
        ASSERT_EQ(k.size, c.length);
        EXPECT_EQ(k.anchor, c.length / 2);
        // Weights as floats from a double exp with sigma^2 in single precision,
        // each divided by their float sum.
        const float s2 = c.sigma * c.sigma;
        std::vector<float> w(c.length);
        float sum = 0.0f;
        for (int i = 0; i < c.length; ++i) {
            const int d = i - c.length / 2;
            w[i] = static_cast<float>(std::exp(-0.5 * d * d / static_cast<double>(s2)));
            sum += w[i];
        }
        double total = 0.0;
        for (int i = 0; i < c.length; ++i) {
            EXPECT_EQ(k.taps[i], w[i] / sum) << i;
            EXPECT_EQ(k.taps[i], k.taps[c.length - 1 - i]);
            total += k.taps[i];
        }
        // The weights are divided by their float sum, so their total is 1 only up to float
        // rounding.
        EXPECT_NEAR(total, 1.0, 1e-6);
    }
}

// Row r is built for sigma 0.5 + 0.1r, and each weight is rounded to four decimals. Rows 0, 5 and
// 19 (sigma 0.5, 1.0 and 2.4) are also checked against fixed numbers, which do not depend on the
// formula.
TEST(GaussTapKernels, SevenTapTableRowsFollowTheirFormula) {
    for (int r = 0; r < kGaussTable7Rows; ++r) {
        const double s = 0.5 + 0.1 * r;
        double g[7], sum = 0.0;
        for (int d = -3; d <= 3; ++d) sum += g[d + 3] = std::exp(-(d * d) / (2.0 * s * s));
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(kGaussTable7[r][i], static_cast<float>(std::round(g[i] / sum * 1e4) / 1e4)) << r << " " << i;
    }
    const std::vector<float> row0{0.0f, 0.0003f, 0.1065f, 0.7866f, 0.1065f, 0.0003f, 0.0f};
    const std::vector<float> row5{0.0044f, 0.054f, 0.242f, 0.3991f, 0.242f, 0.054f, 0.0044f};
    const std::vector<float> row19{0.0887f, 0.1369f, 0.1776f, 0.1937f, 0.1776f, 0.1369f, 0.0887f};
    EXPECT_EQ(std::vector<float>(kGaussTable7[0], kGaussTable7[0] + 7), row0);
    EXPECT_EQ(std::vector<float>(kGaussTable7[5], kGaussTable7[5] + 7), row5);
    EXPECT_EQ(std::vector<float>(kGaussTable7[19], kGaussTable7[19] + 7), row19);
}

// The cases sit on both sides of row boundaries: 0.64 stays in row 0 while 0.65 gives row 1, and
// 1.04 and 1.05 give rows 4 and 5. Negative and NaN sigmas give row 0; 1e30 and infinity give the
// last row.
TEST(GaussTapKernels, SevenTapRowChoice) {
    struct Case {
        float sigma;
        int row;
    };
    const Case cases[] = {{0.3f, 0},
                          {0.6f, 0},
                          {0.64f, 0},
                          {0.65f, 1},
                          {1.04f, 4},
                          {1.05f, 5},
                          {1.5f, 9},
                          {2.0f, 14},
                          {3.0f, 19},
                          {-5.0f, 0},
                          {1e30f, 19},
                          {std::numeric_limits<float>::quiet_NaN(), 0},
                          {std::numeric_limits<float>::infinity(), 19}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sigma);
        EXPECT_EQ(gaussKernel7Row(c.sigma), c.row);
        // gaussKernel7 must return the address of the table row itself, not a copy of it.
        EXPECT_EQ(gaussKernel7(c.sigma), kGaussTable7[c.row]);
    }
}

// The rows are not in sigma order, and the two end taps of row 0 are stored as 1e-14f instead of
// their computed weight.
TEST(GaussTapKernels, SeventeenTapTableAndTypes) {
    const double sigmaOfRow[5] = {1.0, 2.5, 2.0, 5.0, 4.0};
    for (int r = 0; r < 5; ++r) {
        const double s = sigmaOfRow[r];
        double g[17], sum = 0.0;
        for (int d = -8; d <= 8; ++d) sum += g[d + 8] = std::exp(-(d * d) / (2.0 * s * s));
        for (int i = 0; i < 17; ++i) {
            const bool storedEnd = r == 0 && (i == 0 || i == 16);
            EXPECT_EQ(kGaussTable17[r][i], storedEnd ? 1e-14f : static_cast<float>(g[i] / sum)) << r << " " << i;
        }
    }
    // Types 1..5 select sigma 1, 2.5, 4, 2, 5.
    const int rowOfType[6] = {-1, 0, 1, 4, 2, 3};
    for (int type = 1; type <= 5; ++type) EXPECT_EQ(gaussKernel17(type), kGaussTable17[rowOfType[type]]) << type;
    // Type codes outside 1..5 return nullptr; entry 0 of rowOfType is never read.
    for (int type : {0, 6, 7, -1}) EXPECT_EQ(gaussKernel17(type), nullptr) << type;
}

// 0.4f widened to double is just above 0.4, so the test passes only if the comparison is made in
// double against 0.4. The next float below 0.4f falls under it, and zero, negatives and NaN are
// all rejected.
TEST(GaussTapKernels, SigmaThresholdIsDoubleAboveZeroPointFour) {
    EXPECT_TRUE(gaussAxisFiltered(0.4f));  // 0.40000000596
    EXPECT_FALSE(gaussAxisFiltered(std::nextafter(0.4f, 0.0f)));
    EXPECT_FALSE(gaussAxisFiltered(0.0f));
    EXPECT_FALSE(gaussAxisFiltered(-1.0f));
    EXPECT_FALSE(gaussAxisFiltered(std::numeric_limits<float>::quiet_NaN()));
}

}  // namespace
