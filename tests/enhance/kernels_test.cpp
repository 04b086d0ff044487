/*
 * Tests the Gaussian kernel builders and the separable float Gaussian filter against references
 * computed here. bump reproduces the single-precision kernel formula for the 8-bit and
 * morphological kernels, and taps with referenceBlur gives a two-pass blur whose border rows and
 * columns are copied. The filter is checked on tap counts, return values and results to 1e-6, and
 * on a constant image whose edge columns must survive.
 */
#include "enhance/kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "kit/kit.h"

namespace {

// exp(-0.5 d2 / variance) in single precision, as the kernel builders evaluate it.
float bump(int i, int j, int size, float variance) {
    // The centre is size / 2 - 0.5: 2 for size 5, and halfway between the middle two elements for
    // an even size.
    const float c = 0.5f * static_cast<float>(size) - 0.5f;
    const float di = static_cast<float>(i) - c, dj = static_cast<float>(j) - c;
    const float d2 = di * di + dj * dj;
    return std::exp(-0.5f * d2 / variance);
}

TEST(GaussKernels, TwoDimensional8uIsSymmetricWith255AtTheCentre) {
    for (const auto& [variance, size] : {std::pair{2.0f, 5}, std::pair{0.7f, 7}, std::pair{9.0f, 9}}) {
        unsigned char* k = creatGaussian2D_8u(variance, size);
        ASSERT_NE(k, nullptr);
        const int c = size / 2;
        EXPECT_EQ(k[c * size + c], 255);
        for (int j = 0; j < size; ++j)
            for (int i = 0; i < size; ++i) {
                // The value is truncated toward zero rather than rounded, so the test matches the
                // builder only if it keeps the same float arithmetic.
                EXPECT_EQ(k[j * size + i], static_cast<int>(bump(i, j, size, variance) * 255.0f));
                EXPECT_EQ(k[j * size + i], k[i * size + j]);
                // The kernel must be symmetric about its diagonal and about its middle row.
                EXPECT_EQ(k[j * size + i], k[(size - 1 - j) * size + i]);
            }
        kitFree(k);
    }
}

// Each entry is (bump - 1) * scale truncated toward zero, so the centre is 0 and every other entry
// lies in [-scale, 0).
TEST(GaussKernels, MorphologicalKernelIsZeroAtTheCentreAndNegativeElsewhere) {
    const int size = 7, scale = 1000;
    int* k = creatGaussianMorph_32s(1.0f, size, scale);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k[3 * size + 3], 0);
    for (int j = 0; j < size; ++j)
        for (int i = 0; i < size; ++i) {
            if (i == 3 && j == 3) continue;
            EXPECT_LT(k[j * size + i], 0);
            EXPECT_GE(k[j * size + i], -scale);
            EXPECT_EQ(k[j * size + i], static_cast<int>((bump(i, j, size, 1.0f) - 1.0f) * scale));
        }
    // Truncation toward zero gives -999 here, not -1000.
    EXPECT_EQ(k[0], -999);  // exp(-9) - 1 = -0.99988
    kitFree(k);
}

// An empty or negative size makes both builders throw the int 108.
TEST(GaussKernels, BuildersThrow108ForAnEmptyKernel) {
    for (int size : {0, -3}) {
        try {
            creatGaussian2D_8u(1.0f, size);
            ADD_FAILURE() << size;
        } catch (int e) {
            EXPECT_EQ(e, 108);
        }
        try {
            creatGaussianMorph_32s(1.0f, size, 10);
            ADD_FAILURE() << size;
        } catch (int e) {
            EXPECT_EQ(e, 108);
        }
    }
}

// The kernel sums to 1, peaks at size / 2 and is symmetric about that index wherever the mirror
// index exists; for size 4 the peak is index 2, so index 0 has no mirror.
TEST(GaussKernels, OneDimensionalKernelIsNormalisedAndCentredOnHalfTheSize) {
    for (int size : {4, 5, 8}) {
        std::vector<float> v(static_cast<std::size_t>(size));
        creatGaussian1D_32f(v.data(), size, 1.3f);
        float sum = 0;
        for (float x : v) sum += x;
        EXPECT_NEAR(sum, 1.0f, 1e-6);
        const int c = size / 2;  // for an even size, half an element right of the middle
        for (int i = 0; i < size; ++i) {
            if (i != c) {
                EXPECT_LT(v[static_cast<std::size_t>(i)], v[static_cast<std::size_t>(c)]) << size;
            }
            if (c - (i - c) >= 0 && c - (i - c) < size) {
                EXPECT_EQ(v[static_cast<std::size_t>(i)], v[static_cast<std::size_t>(2 * c - i)]) << size;
            }
        }
    }
}

// ---- separable filter -----------------------------------------------------------------------

std::vector<float> taps(int n, float sigma) {
    // Weights centred on n / 2, normalised in double precision and then rounded to float.
    const int h = n / 2;
    std::vector<double> g(static_cast<std::size_t>(n));
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        g[static_cast<std::size_t>(i)] = std::exp(-0.5 * (i - h) * (i - h) / (static_cast<double>(sigma) * sigma));
        sum += g[static_cast<std::size_t>(i)];
    }
    std::vector<float> k;
    for (double x : g) k.push_back(static_cast<float>(x / sum));
    return k;
}

// Reference: vertical pass (rows h..H-h-1 filtered, the others copied), then the
// horizontal pass likewise.
std::vector<float> referenceBlur(const std::vector<float>& img, int w, int h, int ny, float sy, int nx, float sx) {
    // If the image has no more than 2 * (n / 2) rows or columns in a direction, that pass is
    // skipped; otherwise the outer n / 2 rows or columns are copied unfiltered.
    std::vector<float> t = img, out;
    if (ny > 0 && h > 2 * (ny / 2)) {
        const std::vector<float> k = taps(ny, sy);
        const int r = ny / 2;
        for (int y = r; y < h - r; ++y)
            for (int x = 0; x < w; ++x) {
                float acc = 0;
                // Accumulates in float in a fixed tap order, so the reference and the filter round
                // in a similar way.
                for (int i = 0; i < ny; ++i) acc = acc + k[static_cast<std::size_t>(i)] * img[static_cast<std::size_t>((y + r - i) * w + x)];
                t[static_cast<std::size_t>(y * w + x)] = acc;
            }
    }
    out = t;
    if (nx > 0 && w > 2 * (nx / 2)) {
        const std::vector<float> k = taps(nx, sx);
        const int r = nx / 2;
        for (int y = 0; y < h; ++y)
            for (int x = r; x < w - r; ++x) {
                float acc = 0;
                for (int i = 0; i < nx; ++i) acc = acc + k[static_cast<std::size_t>(i)] * t[static_cast<std::size_t>(y * w + x + r - i)];
                out[static_cast<std::size_t>(y * w + x)] = acc;
            }
    }
    return out;
}

// result is the larger half-width of the two directions: 5 and 7 taps give 3, and a direction that
// is not filtered counts as 0.
TEST(GaussFilter, TapsHalfWidthsAndResultAgainstAReference) {
    struct Case {
        int w, h;
        float sx, sy;
        int result, tapsX, tapsY;  // 0 taps: direction not filtered
    };
    const Case cases[] = {
        {40, 30, 0.4f, 0.4f, 0, 0, 0},   // exactly 0.4 does nothing
        {40, 30, 0.5f, 0.3f, 2, 5, 0},   // horizontal only, 5 taps
        {40, 30, 0.3f, 0.5f, 2, 0, 5},   // vertical only, 5 taps (2 x 1 + 3)
        {40, 30, 1.0f, 1.0f, 3, 5, 7},
        {40, 30, 1.5f, 1.5f, 4, 7, 9},
        {60, 50, 4.0f, 4.0f, 8, 17, 17},
        {60, 50, 10.0f, 0.41f, 8, 17, 5},
        {20, 4, 0.0f, 1.0f, 3, 0, 7},    // too short for 7 taps: copied through
    };
    // A fixed seed keeps the test plane the same on every run.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    for (const Case& c : cases) {
        GIMG<float> img(c.w, c.h);
        std::vector<float> ref(static_cast<std::size_t>(c.w * c.h));
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) img.pixel(x, y)[0] = ref[static_cast<std::size_t>(y * c.w + x)] = d(rng);
        EXPECT_EQ(gaussianFilter_32f_C1(&img, c.sx, c.sy), c.result) << c.sx << " " << c.sy;
        // The reference takes the vertical tap count first, matching its vertical-then-horizontal
        // order.
        const std::vector<float> want = referenceBlur(ref, c.w, c.h, c.tapsY, c.sy, c.tapsX, c.sx);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                ASSERT_NEAR(img.pixel(x, y)[0], want[static_cast<std::size_t>(y * c.w + x)], 1e-6)
                    << c.sx << " " << c.sy << " at " << x << "," << y;
        EXPECT_TRUE(img.guardIntact());
    }
}

// Five horizontal taps copy columns 0-1 and 28-29 unfiltered, and sigma 0.3 leaves the rows
// unfiltered.
TEST(GaussFilter, ConstantImageStaysConstantAndEdgeColumnsAreCopied) {
    GIMG<float> img(30, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) img.pixel(x, y)[0] = x < 2 || x >= 28 ? 9.0f : 0.25f;
    EXPECT_EQ(gaussianFilter_32f_C1(&img, 0.5f, 0.3f), 2);
    for (int y = 0; y < 20; ++y) {
        EXPECT_EQ(img.pixel(0, y)[0], 9.0f);
        EXPECT_EQ(img.pixel(29, y)[0], 9.0f);
        // Column 15 sees only 0.25 within its two-pixel reach, so it stays 0.25.
        EXPECT_NEAR(img.pixel(15, y)[0], 0.25f, 1e-6);
    }
}

}  // namespace
