/*
 * Tests CImagePyramid's build, collapse, laplacianLevel and release on random planes that move in
 * and out of GIMG<float> through the dense-plane helpers. build pads the plane so that each side
 * halves evenly through the level count, then fills level[0..levels]. Mode 0 keeps Gaussian
 * levels; mode 1 keeps band-pass levels with the last Gaussian reduction on top. collapse turns a
 * pyramid back into a plane, and laplacianLevel splits one Gaussian level in place. Refusals
 * return 2 or 4 and leave the pyramid as it was, while a rebuild reuses images only when the
 * layout matches.
 */
#include "enhance/image_pyramid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "support/dense_plane.h"

namespace {

using kelvo_test::Dense;
using kelvo_test::denseToImage;
using kelvo_test::imageToDense;

// A fixed seed gives every test the same plane on each run.
Dense randomPlane(int w, int h, unsigned seed) { return kelvo_test::randomPlane(w, h, 0.0f, 1.0f, seed); }

// Reads the first value of pixel (x, y) through the pointer that pixel returns.
float at(const GIMG<float>& img, int x, int y) { return *img.pixel(x, y); }

// Source size, level count and the padded level-0 size that build must produce.
struct SizeCase {
    int w, h, levels;
    int w0, h0;
};

TEST(ImagePyramid, LevelSizesAndPaddingRepeatTheLastColumnAndRow) {
    // Each side of the padded level 0 is the smallest multiple of 2^levels at or above the source
    // side, e.g. 37 x 29 with 3 levels becomes 40 x 32 and 130 x 2 with 7 levels becomes 256 x
    // 128.
    const SizeCase cases[] = {
        {1023, 767, 1, 1024, 768}, {100, 100, 3, 104, 104}, {64, 48, 2, 64, 48},
        {37, 29, 3, 40, 32},       {1, 1, 7, 128, 128},     {130, 2, 7, 256, 128},
    };
    for (int mode : {0, 1}) {
        for (const SizeCase& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " levels " << c.levels << " mode " << mode);
            const Dense src = randomPlane(c.w, c.h, 5);
            auto img = denseToImage(src, c.w, c.h);
            CImagePyramid p;
            ASSERT_EQ(p.build(img.get(), c.levels, mode), 0);
            EXPECT_EQ(p.levels, c.levels);
            EXPECT_EQ(p.mode, mode);
            ASSERT_NE(p.downBuffer, nullptr);
            ASSERT_NE(p.upBuffer, nullptr);
            // Each level halves the one before it: 40 x 32, 20 x 16, 10 x 8, 5 x 4.
            int w = c.w0, h = c.h0;
            for (int i = 0; i <= c.levels; ++i) {
                ASSERT_NE(p.level[i], nullptr) << i;
                EXPECT_EQ(p.level[i]->width, w) << i;
                EXPECT_EQ(p.level[i]->height, h) << i;
                w /= 2;
                h /= 2;
            }
            // The pyramid has eight level slots, and any slot past the level count must stay null.
            for (int i = c.levels + 1; i < 8; ++i) EXPECT_EQ(p.level[i], nullptr);
            // Level 0 holds the padded copy only in mode 0, because in mode 1 it holds a band; the
            // padding repeats the last column and row, hence the clamp with std::min.
            if (mode == 0) {
                for (int y = 0; y < c.h0; ++y)
                    for (int x = 0; x < c.w0; ++x)
                        ASSERT_EQ(at(*p.level[0], x, y),
                                  src[static_cast<std::size_t>(std::min(y, c.h - 1)) * c.w + std::min(x, c.w - 1)])
                            << x << "," << y;
            }
        }
    }
}

// The band-pass levels must not disturb the chain of reductions: the top level of
// a Laplacian pyramid is the top level of the Gaussian one, bit for bit.
TEST(ImagePyramid, LaplacianTopLevelIsTheLastGaussianReduction) {
    const Dense src = randomPlane(45, 38, 9);
    auto img = denseToImage(src, 45, 38);
    CImagePyramid g, l;
    ASSERT_EQ(g.build(img.get(), 3, 0), 0);
    ASSERT_EQ(l.build(img.get(), 3, 1), 0);
    // Exact equality: the band-pass work may not change a single bit of the chain of reductions.
    EXPECT_EQ(imageToDense(*l.level[3]), imageToDense(*g.level[3]));
    // And a Gaussian level is no longer the band-pass level below the top.
    EXPECT_NE(imageToDense(*l.level[2]), imageToDense(*g.level[2]));
}

TEST(ImagePyramid, LaplacianBuildThenCollapseGivesBackThePlane) {
    struct Case {
        int w, h, levels;
    };
    // The cases include odd sizes, where collapse must drop the padding, and the 7-level maximum
    // on a 9 x 13 plane.
    for (const Case& c : {Case{37, 29, 3}, Case{64, 64, 1}, Case{50, 21, 5}, Case{9, 13, 7}}) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " levels " << c.levels);
        const Dense src = randomPlane(c.w, c.h, 11);
        auto img = denseToImage(src, c.w, c.h);
        CImagePyramid p;
        ASSERT_EQ(p.build(img.get(), c.levels, 1), 0);
        // The output has the source size rather than the padded one, so collapse writes only the
        // overlapping part.
        GIMG<float> out(c.w, c.h);
        ASSERT_EQ(p.collapse(&out), 0);
        const Dense back = imageToDense(out);
        // Build followed by collapse may lose only float rounding, at most 2e-6 per sample.
        for (std::size_t i = 0; i < src.size(); ++i) ASSERT_NEAR(back[i], src[i], 2e-6f) << i;
    }
}

// For a Gaussian pyramid, collapse copies level 0 over the area that the destination and level 0
// share, and every other pixel keeps the mark.
TEST(ImagePyramid, CollapseCopiesOverTheCommonSize) {
    const Dense src = randomPlane(20, 12, 3);
    auto img = denseToImage(src, 20, 12);
    CImagePyramid p;
    // 20 and 12 are already multiples of 4, so two levels need no padding.
    ASSERT_EQ(p.build(img.get(), 2, 0), 0);  // level 0 is 20 x 12
    GIMG<float> small(7, 5), large(30, 16);
    const float mark = -9.0f;
    fillImage(mark, &small);
    fillImage(mark, &large);
    EXPECT_EQ(p.collapse(&small), 0);
    EXPECT_EQ(p.collapse(&large), 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 30; ++x) {
            // Pixels outside the 20 x 12 level must still hold the mark after collapse.
            const float want = (x < 20 && y < 12) ? src[static_cast<std::size_t>(y) * 20 + x] : mark;
            ASSERT_EQ(at(large, x, y), want) << x << "," << y;
            if (x < 7 && y < 5) {
                ASSERT_EQ(at(small, x, y), want);
            }
        }
}

TEST(ImagePyramid, LaplacianLevelSplitsAGaussianLevelIntoLowPassAndDetail) {
    // The width 31 pads to 32, and 26 is already even.
    const int w = 31, h = 26;  // level 0 32 x 26 with one level
    const Dense src = randomPlane(w, h, 21);
    auto img = denseToImage(src, w, h);
    CImagePyramid p;
    ASSERT_EQ(p.build(img.get(), 1, 0), 0);
    const Dense level0 = imageToDense(*p.level[0]);
    const Dense level1 = imageToDense(*p.level[1]);

    GIMG<float> detail(32, 26);
    // The level is replaced by its low-pass part, which is the expansion of level 1, and the
    // difference goes to detail.
    ASSERT_EQ(p.laplacianLevel(0, &detail), 0);
    // detail + low-pass = the level as it was; level 1 is untouched.
    const Dense d = imageToDense(detail), low = imageToDense(*p.level[0]);
    for (std::size_t i = 0; i < d.size(); ++i) ASSERT_NEAR(d[i] + low[i], level0[i], 1e-6f) << i;
    EXPECT_EQ(imageToDense(*p.level[1]), level1);
    // The low-pass part is smooth: far less energy than the detail of a noise plane.
    double eDetail = 0.0;
    for (float v : d) eDetail += static_cast<double>(v) * v;
    // A uniform noise plane leaves most of its energy in the detail, so the mean square must
    // exceed 0.03.
    EXPECT_GT(eDetail / static_cast<double>(d.size()), 0.03);

    // The level now equals the expansion, so a second split has no detail at all.
    ASSERT_EQ(p.laplacianLevel(0, &detail), 0);
    // The low-pass level already equals the expansion of level 1, so subtracting it again leaves
    // exact zeros.
    for (float v : imageToDense(detail)) ASSERT_EQ(v, 0.0f);
}

// Code 4 covers an unbuilt pyramid, an index outside 0..levels-1 and a Laplacian pyramid, and code
// 2 covers a null destination or one whose size differs from the level.
TEST(ImagePyramid, LaplacianLevelRefusals) {
    auto img = denseToImage(randomPlane(16, 16, 1), 16, 16);
    GIMG<float> dst(16, 16), wrong(16, 15);
    fillImage(3.0f, &wrong);
    CImagePyramid empty;
    EXPECT_EQ(empty.laplacianLevel(0, &dst), 4);

    CImagePyramid g;
    ASSERT_EQ(g.build(img.get(), 2, 0), 0);
    // The last valid index is levels - 1, because the split needs level i + 1.
    EXPECT_EQ(g.laplacianLevel(2, &dst), 4);   // index = levels
    EXPECT_EQ(g.laplacianLevel(-1, &dst), 4);  // negative index
    const Dense level0 = imageToDense(*g.level[0]);
    EXPECT_EQ(g.laplacianLevel(0, &wrong), 2);
    EXPECT_EQ(g.laplacianLevel(0, nullptr), 2);
    EXPECT_EQ(imageToDense(*g.level[0]), level0);  // nothing changed by a refusal
    // A refused call does not touch the destination either.
    for (float v : imageToDense(wrong)) ASSERT_EQ(v, 3.0f);
    GIMG<float> half(8, 8);
    // Level 1 of a 16 x 16 plane is 8 x 8.
    EXPECT_EQ(g.laplacianLevel(1, &half), 0);  // a deeper level

    CImagePyramid l;
    ASSERT_EQ(l.build(img.get(), 2, 1), 0);
    EXPECT_EQ(l.laplacianLevel(0, &dst), 4);  // Laplacian pyramid
}

// A rebuild reuses its images only when the padded size, mode and level count all match, and
// otherwise it makes fresh ones.
TEST(ImagePyramid, BuildReusesImagesOnlyForTheSamePaddedSizeModeAndLevelCount) {
    auto a = denseToImage(randomPlane(100, 100, 1), 100, 100);
    // 99 pads to 104 and 97 pads to 104, so plane b gets the same layout as the 100 x 100 plane a.
    auto b = denseToImage(randomPlane(99, 97, 2), 99, 97);  // also 104 x 104 with 3 levels
    auto c = denseToImage(randomPlane(90, 100, 3), 90, 100);
    CImagePyramid p;
    ASSERT_EQ(p.build(a.get(), 3, 0), 0);
    // A fresh image has status 1; a reused one keeps the mark set here.
    const auto mark = [&p] {
        for (int i = 0; i <= p.levels; ++i) p.level[i]->status = 77;
    };
    const auto reused = [&p] {
        for (int i = 0; i <= p.levels; ++i)
            if (p.level[i]->status != 77) return false;
        return true;
    };
    const auto remade = [&p] {
        for (int i = 0; i <= p.levels; ++i)
            if (p.level[i]->status != 1) return false;
        return true;
    };
    GIMG<float>* level0 = p.level[0];
    kit8u* down = p.downBuffer;
    mark();
    ASSERT_EQ(p.build(b.get(), 3, 0), 0);
    EXPECT_TRUE(reused());
    EXPECT_EQ(p.level[0], level0);
    EXPECT_EQ(p.downBuffer, down);
    // The reused level 0 holds the new image, extended.
    EXPECT_EQ(at(*p.level[0], 103, 103), at(*b, 98, 96));

    mark();
    // A lower level count remakes every level and frees the one that is no longer used.
    ASSERT_EQ(p.build(b.get(), 2, 0), 0);  // level count
    EXPECT_TRUE(remade());
    EXPECT_EQ(p.level[3], nullptr);
    mark();
    ASSERT_EQ(p.build(b.get(), 2, 1), 0);  // mode
    EXPECT_TRUE(remade());
    mark();
    // 90 pads to 92 for 2 levels, so the width changes and every level is remade.
    ASSERT_EQ(p.build(c.get(), 2, 1), 0);  // padded size 92 x 100
    EXPECT_TRUE(remade());
    EXPECT_EQ(p.level[0]->width, 92);
    mark();
    ASSERT_EQ(p.build(c.get(), 2, 1), 0);
    EXPECT_TRUE(reused());
}

// build accepts level counts from 1 to 7 only. A count outside that range, a null image or a
// zero-width image returns 4 and leaves levels, mode and images as they were.
TEST(ImagePyramid, BuildRefusesBadLevelCountsAndEmptyImagesChangingNothing) {
    auto img = denseToImage(randomPlane(24, 24, 4), 24, 24);
    CImagePyramid p;
    ASSERT_EQ(p.build(img.get(), 2, 1), 0);
    GIMG<float>* level0 = p.level[0];
    const Dense before = imageToDense(*level0);
    GIMG<float> empty(0, 5);
    for (int bad : {0, 8, -1}) EXPECT_EQ(p.build(img.get(), bad, 0), 4) << bad;
    EXPECT_EQ(p.build(nullptr, 1, 0), 4);
    EXPECT_EQ(p.build(&empty, 1, 0), 4);
    EXPECT_EQ(p.levels, 2);
    EXPECT_EQ(p.mode, 1);
    EXPECT_EQ(p.level[0], level0);
    EXPECT_EQ(imageToDense(*p.level[0]), before);
}

// The test demands exact equality, so every reduction and expansion must reproduce a constant
// plane bit for bit, and the bands must be exactly zero below the top level.
TEST(ImagePyramid, ConstantPlaneGivesConstantLevelsAndZeroBands) {
    const Dense src(static_cast<std::size_t>(19 * 11), 0.375f);
    auto img = denseToImage(src, 19, 11);
    CImagePyramid g, l;
    ASSERT_EQ(g.build(img.get(), 4, 0), 0);
    ASSERT_EQ(l.build(img.get(), 4, 1), 0);
    for (int i = 0; i <= 4; ++i) {
        for (float v : imageToDense(*g.level[i])) ASSERT_EQ(v, 0.375f) << i;
        const float band = i < 4 ? 0.0f : 0.375f;
        for (float v : imageToDense(*l.level[i])) ASSERT_EQ(v, band) << i;
    }
}

// release is allowed on an empty pyramid, and it nulls every pointer, so later calls are refused
// until the next build.
TEST(ImagePyramid, ReleaseEmptiesAndTheObjectStaysUsable) {
    auto img = denseToImage(randomPlane(16, 10, 8), 16, 10);
    CImagePyramid p;
    p.release();  // on an empty pyramid
    ASSERT_EQ(p.build(img.get(), 1, 0), 0);
    p.release();
    EXPECT_EQ(p.downBuffer, nullptr);
    EXPECT_EQ(p.upBuffer, nullptr);
    for (GIMG<float>* l : p.level) EXPECT_EQ(l, nullptr);
    GIMG<float> dst(16, 10);
    EXPECT_EQ(p.laplacianLevel(0, &dst), 4);
    EXPECT_EQ(p.collapse(&dst), 4);
    ASSERT_EQ(p.build(img.get(), 1, 0), 0);
    EXPECT_EQ(p.laplacianLevel(0, &dst), 0);
}

}  // namespace
