#include "enhance/bilateral_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>

#include "enhance/bilateral_reference.h"
#include "enhance/bilateral_test_util.h"
#include "kit/kit_cpu.h"
#include "support/code_path.h"

using namespace kelvo_test;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Filters a copy of `image` guided by `guide` (or by itself when guide is null).
Dense runFilter(const Dense& image, const Dense* guide, int w, int h, float rmin, float rmax, int s, float r,
                int* status = nullptr) {
    CBilateralFilter f;
    EXPECT_EQ(f.setup(w, h, rmin, rmax, s, r, 0), 0);
    auto img = denseToImage(image, w, h);
    int st;
    if (guide != nullptr) {
        auto g = denseToImage(*guide, w, h);
        st = f.filter(img.get(), g.get(), 0.0f);
    } else {
        st = f.filter(img.get(), img.get(), 0.0f);
    }
    if (status != nullptr) *status = st;
    return imageToDense(*img);
}

void corruptGuard(float* grid, std::size_t n) {
    const std::uint32_t bad = 0;
    std::memcpy(grid + n, &bad, sizeof bad);
}

}  // namespace

// ---- set-up ------------------------------------------------------------------------

struct GridSizeCase {
    int w, h, s;
    float rmin, rmax, r;
    int gx, gy, gz;
};

TEST(BilateralFilterSetup, GridSizes) {
    const GridSizeCase cases[] = {
        {100, 37, 16, 0.0f, 1.0f, 0.05f, 11, 7, 24},
        {100, 37, 16, 0.0f, 1.0f, 0.01f, 11, 7, 104},  // single precision: 100 cells, not 101
        {96, 32, 16, 0.0f, 1.0f, 0.25f, 10, 6, 8},      // exact multiples: no extra cell
        {1, 1, 2, 0.0f, 1.0f, 0.3f, 5, 5, 8},           // 1 / 0.3 = 3.33 -> 4 cells
        {0, 0, 2, 0.0f, 1.0f, 0.05f, 4, 4, 24},
        {33, 40, 2, -0.61176f, 0.46275f, 0.05f, 21, 24, 26},  // chroma range: 21.49 -> 22 cells
        {10, 10, 3, 0.0f, 1.0f, 1.0f / 252.0f, 8, 8, 256},    // the largest range axis
    };
    for (const auto& c : cases) {
        CBilateralFilter f;
        ASSERT_EQ(f.setup(c.w, c.h, c.rmin, c.rmax, c.s, c.r, 0), 0) << c.w << "x" << c.h << " r " << c.r;
        EXPECT_EQ(f.gridX, c.gx) << c.w << "x" << c.h << " s " << c.s;
        EXPECT_EQ(f.gridY, c.gy) << c.w << "x" << c.h << " s " << c.s;
        EXPECT_EQ(f.gridZ, c.gz) << "r " << c.r;
    }
}

TEST(BilateralFilterSetup, RefusedSetUpsReturnTheirStatusAndChangeNothing) {
    struct Case {
        int w, h, s;
        float rmin, rmax, r;
        int status;
    };
    const Case cases[] = {
        {64, 48, 1, 0.0f, 1.0f, 0.05f, 5},     // spatial sampling below 2
        {64, 48, 0, 0.0f, 1.0f, 0.05f, 5},
        {64, 48, 16, 0.0f, 1.0f, 0.0f, 5},     // range step 0 (detail mode with no range sampling)
        {64, 48, 16, 0.0f, 1.0f, -0.05f, 5},   // negative step
        {64, 48, 16, 0.0f, 1.0f, kNaN, 5},     // NaN step
        {64, 48, 16, 0.0f, 1.0f, kInf, 5},
        {64, 48, 16, kNaN, 1.0f, 0.05f, 5},    // bounds not finite
        {64, 48, 16, 0.0f, kInf, 0.05f, 5},
        {64, 48, 16, 0.5f, 0.5f, 0.05f, 5},    // no range
        {64, 48, 16, 1.0f, 0.0f, 0.05f, 5},
        {64, 48, 16, 0.0f, 1.0f, 0.001f, 4},   // 1000 range cells: more than 8-bit indices reach
        {64, 48, 16, 0.0f, 1.0f, 1.0e-30f, 4}, // would ask for an absurd grid
        {64, 48, 16, 0.0f, 1.0f, 1.0f / 253.0f, 4},
        {-1, 48, 16, 0.0f, 1.0f, 0.05f, 2},    // negative size
        {64, -1, 16, 0.0f, 1.0f, 0.05f, 2},
    };
    for (const auto& c : cases) {
        CBilateralFilter f;
        ASSERT_EQ(f.setup(40, 30, 0.0f, 1.0f, 8, 0.1f, 0), 0);
        const float* grid = f.valueGrid;
        const int gz = f.gridZ;
        EXPECT_EQ(f.setup(c.w, c.h, c.rmin, c.rmax, c.s, c.r, 0), c.status) << "s " << c.s << " r " << c.r;
        // The earlier set-up stands.
        EXPECT_EQ(f.valueGrid, grid);
        EXPECT_EQ(f.gridZ, gz);
        EXPECT_EQ(f.width, 40);
        EXPECT_EQ(f.spatialSampling, 8);
        EXPECT_EQ(f.rangeSampling, 0.1f);
        const Dense d = smoothPicture(40, 30, 0.0f, 1);
        auto img = denseToImage(d, 40, 30);
        EXPECT_EQ(f.filter(img.get(), img.get(), 0.0f), 0);
    }
}

namespace {

// The grid allocations of a filter (filter swaps the grids with the scratch grid).
std::set<const float*> allocations(const CBilateralFilter& f) { return {f.weightGrid, f.valueGrid, f.blurGrid}; }

}  // namespace

TEST(BilateralFilterSetup, KeepsGridsUnlessTheirSizeChanges) {
    CBilateralFilter f;
    EXPECT_EQ(f.firstFrame, 1);
    ASSERT_EQ(f.setup(64, 48, 0.0f, 1.0f, 16, 0.05f, 0), 0);
    const auto grids = allocations(f);
    EXPECT_EQ(grids.size(), 3u);
    EXPECT_EQ(f.previousGrid, nullptr);
    auto img = denseToImage(smoothPicture(64, 48, 0.02f, 3), 64, 48);
    ASSERT_EQ(f.filter(img.get(), img.get(), 0.0f), 0);
    EXPECT_EQ(f.firstFrame, 0);
    EXPECT_EQ(allocations(f), grids);

    // Identical arguments, or settings that keep the grid size: the grids stay.
    ASSERT_EQ(f.setup(64, 48, 0.0f, 1.0f, 16, 0.05f, 0), 0);
    EXPECT_EQ(f.firstFrame, 1);
    EXPECT_EQ(allocations(f), grids);
    ASSERT_EQ(f.setup(64, 48, 0.25f, 1.25f, 16, 0.05f, 0), 0);  // same span: same grid
    EXPECT_EQ(allocations(f), grids);
    EXPECT_EQ(f.rangeMin, 0.25f);

    // A range step that changes gridZ reallocates; so does the temporal flag.
    ASSERT_EQ(f.setup(64, 48, 0.0f, 1.0f, 16, 0.04f, 0), 0);
    EXPECT_EQ(f.gridZ, 29);
    ASSERT_EQ(f.setup(64, 48, 0.0f, 1.0f, 16, 0.04f, 1), 0);
    EXPECT_NE(f.previousGrid, nullptr);
    ASSERT_EQ(f.setup(64, 48, 0.0f, 1.0f, 16, 0.04f, 0), 0);
    EXPECT_EQ(f.previousGrid, nullptr);
}

TEST(BilateralFilterSetup, SmallerGeometryKeepsTheStorageAndFiltersAsAFreshObject) {
    // Large grid, then a smaller one (other range and sampling), then the large one
    // again: one allocation throughout, and every result that of a fresh object.
    struct SetUp {
        float rmin, rmax;
        int s;
        float r;
    };
    const SetUp setUps[] = {{0.0f, 1.0f, 6, 0.02f}, {-0.6f, 0.46f, 8, 0.03f}, {0.0f, 1.0f, 6, 0.02f}};
    const int w = 64, h = 48;
    CBilateralFilter kept;
    std::set<const float*> grids;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const SetUp& u = setUps[i];
        const Dense d = smoothPicture(w, h, 0.03f, 20 + i);
        ASSERT_EQ(kept.setup(w, h, u.rmin, u.rmax, u.s, u.r, 0), 0);
        if (i == 0) grids = allocations(kept);
        EXPECT_EQ(allocations(kept), grids);
        auto img = denseToImage(d, w, h);
        ASSERT_EQ(kept.filter(img.get(), img.get(), 0.0f), 0);

        CBilateralFilter fresh;
        ASSERT_EQ(fresh.setup(w, h, u.rmin, u.rmax, u.s, u.r, 0), 0);
        EXPECT_EQ(fresh.cellCount(), kept.cellCount());
        auto ref = denseToImage(d, w, h);
        ASSERT_EQ(fresh.filter(ref.get(), ref.get(), 0.0f), 0);
        EXPECT_TRUE(sameBits(imageToDense(*img), imageToDense(*ref)));
    }
    // The guard of the geometry being left is checked when the storage is kept.
    corruptGuard(kept.valueGrid, kept.cellCount());
    EXPECT_THROW(kept.setup(w, h, -0.6f, 0.46f, 8, 0.03f, 0), int);
    EXPECT_EQ(kept.valueGrid, nullptr);
}

TEST(BilateralFilterSetup, SpatialSamplingChangeWithSameGridStillFiltersCorrectly) {
    // 100 / 16 and 100 / 15 both give 7 cells: the grids stay, the column table must follow.
    const int w = 100, h = 37;
    const Dense d = smoothPicture(w, h, 0.03f, 5);
    CBilateralFilter f;
    ASSERT_EQ(f.setup(w, h, 0.0f, 1.0f, 16, 0.05f, 0), 0);
    const float* grid = f.valueGrid;
    ASSERT_EQ(f.setup(w, h, 0.0f, 1.0f, 15, 0.05f, 0), 0);
    ASSERT_EQ(f.valueGrid, grid);
    auto img = denseToImage(d, w, h);
    ASSERT_EQ(f.filter(img.get(), img.get(), 0.0f), 0);
    const Dense expect = bilateral_ref::filter(d, d, w, h, 0.0f, 1.0f, 15, 0.05f);
    EXPECT_TRUE(sameBits(imageToDense(*img), expect))
        << "first difference at " << firstDifference(imageToDense(*img), expect);
}

// ---- filter: refusals ----------------------------------------------------------------

TEST(BilateralFilter, RefusesPlanesThatDoNotFitAndTouchesNothing) {
    const Dense d = smoothPicture(32, 24, 0.05f, 2);
    auto img = denseToImage(d, 32, 24);
    auto other = denseToImage(smoothPicture(32, 25, 0.05f, 2), 32, 25);

    CBilateralFilter fresh;  // set-up size 0 x 0
    EXPECT_EQ(fresh.filter(img.get(), img.get(), 0.0f), 2);

    CBilateralFilter f;
    ASSERT_EQ(f.setup(32, 24, 0.0f, 1.0f, 4, 0.05f, 0), 0);
    EXPECT_EQ(f.filter(img.get(), other.get(), 0.0f), 2);  // guide of another size
    EXPECT_EQ(f.filter(other.get(), img.get(), 0.0f), 2);
    EXPECT_EQ(f.filter(other.get(), other.get(), 0.0f), 2);  // not the set-up size
    EXPECT_EQ(f.filter(nullptr, img.get(), 0.0f), 2);
    EXPECT_EQ(f.filter(img.get(), nullptr, 0.0f), 2);
    EXPECT_TRUE(sameBits(imageToDense(*img), d));
    EXPECT_EQ(f.firstFrame, 1);

    // A refused set-up leaves a fresh object refusing every plane.
    CBilateralFilter g;
    EXPECT_EQ(g.setup(32, 24, 0.0f, 1.0f, 16, 0.0f, 0), 5);
    EXPECT_EQ(g.filter(img.get(), img.get(), 0.0f), 2);
    EXPECT_TRUE(sameBits(imageToDense(*img), d));
}

// ---- filter: results -------------------------------------------------------------------

TEST(BilateralFilter, ConstantPlaneComesBackUnchanged) {
    struct Case {
        int w, h, s;
        float r, value;
    };
    // 1.0 is the top of the range: it comes back white (not 0). The tolerance covers the
    // rounding of cell sums of up to 16 x 16 samples.
    const Case cases[] = {{64, 48, 16, 0.05f, 0.0f},  {64, 48, 16, 0.05f, 0.37f}, {64, 48, 16, 0.05f, 1.0f},
                          {37, 23, 2, 0.01f, 1.0f},   {37, 23, 3, 0.01f, 0.5f},   {100, 37, 16, 0.01f, 0.999f},
                          {5, 3, 16, 0.05f, 0.8f},    {64, 48, 16, 0.25f, 1.0f}};
    for (const auto& c : cases) {
        const Dense d(static_cast<std::size_t>(c.w) * c.h, c.value);
        const Dense out = runFilter(d, nullptr, c.w, c.h, 0.0f, 1.0f, c.s, c.r);
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR(out[i], c.value, 1e-5) << c.w << "x" << c.h << " s " << c.s << " value " << c.value << " at "
                                               << i;
    }
}

TEST(BilateralFilter, SamplesAboveTheRangeKeepTheirValue) {
    // 16-bit host samples above 32767 import above 1.0: their guide acts as 1.0 and lands
    // in the top data cell, and the value plane is not clamped.
    const int w = 40, h = 30;
    const Dense d(static_cast<std::size_t>(w) * h, 1.25f);
    const Dense out = runFilter(d, nullptr, w, h, 0.0f, 1.0f, 8, 0.05f);
    for (float v : out) ASSERT_NEAR(v, 1.25f, 1e-5);
}

TEST(BilateralFilter, GuideOutsideTheRangeActsAsTheNearestBound) {
    const int w = 48, h = 40;
    const Dense image = smoothPicture(w, h, 0.05f, 7);
    Dense guide = smoothPicture(w, h, 0.0f, 8);
    Dense clamped = guide;
    for (std::size_t i = 0; i < guide.size(); i += 7) {
        const float v = (i % 3 == 0) ? 1.5f : (i % 3 == 1 ? -0.75f : 40000.0f);
        guide[i] = v;
        clamped[i] = v > 1.0f ? 1.0f : 0.0f;
    }
    for (std::size_t i = 3; i < guide.size(); i += 29) {
        guide[i] = (i % 2) ? kNaN : -kInf;  // NaN acts as the bottom of the range
        clamped[i] = 0.0f;
    }
    const Dense a = runFilter(image, &guide, w, h, 0.0f, 1.0f, 8, 0.05f);
    const Dense b = runFilter(image, &clamped, w, h, 0.0f, 1.0f, 8, 0.05f);
    EXPECT_TRUE(sameBits(a, b)) << "first difference at " << firstDifference(a, b);
    for (float v : a) ASSERT_TRUE(std::isfinite(v));
}

TEST(BilateralFilter, OutOfRangeAndNonFiniteSamplesStayInsideTheGrid) {
    // Runs mostly for the sanitizers: extreme samples in the value plane and the guide,
    // filtered with themselves, must not address anything outside the grids.
    const int w = 53, h = 29;
    Dense d = randomPlane(w, h, -0.5f, 1.5f, 11);
    const float extremes[] = {kNaN, kInf, -kInf, 3.0e38f, -3.0e38f, 65535.0f, -1.0f, 2.0f};
    for (std::size_t i = 0; i < d.size(); i += 13) d[i] = extremes[(i / 13) % 8];
    for (float r : {0.01f, 0.05f, 0.3f}) {
        for (int s : {2, 5, 16}) {
            int st = -1;
            const Dense out = runFilter(d, nullptr, w, h, 0.0f, 1.0f, s, r, &st);
            EXPECT_EQ(st, 0);
            EXPECT_EQ(out.size(), d.size());
        }
    }
    // A chroma-like range wider than 1 with samples far beyond it.
    Dense c = randomPlane(w, h, -3.0f, 3.0f, 12);
    const Dense out = runFilter(c, nullptr, w, h, -0.61176f, 0.46275f, 4, 0.02f);
    for (float v : out) ASSERT_TRUE(std::isfinite(v));
}

TEST(BilateralFilter, StepEdgeStaysSharpWhileNoiseIsSmoothed) {
    const int w = 128, h = 64;
    std::mt19937 rng(21);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    Dense d(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) d[static_cast<std::size_t>(y) * w + x] = (x < w / 2 ? 0.2f : 0.8f) + noise(rng);

    const Dense out = runFilter(d, nullptr, w, h, 0.0f, 1.0f, 8, 0.05f);
    // Noise inside each flat side, away from the edge and the border.
    const double before = stddev(d, w, 8, 48, 8, 56);
    const double afterL = stddev(out, w, 8, 48, 8, 56);
    const double afterR = stddev(out, w, 80, 120, 8, 56);
    EXPECT_GT(before, 0.018);
    EXPECT_LT(afterL, 0.4 * before);
    EXPECT_LT(afterR, 0.4 * before);
    // The columns right at the edge keep their side's level: no blur across it.
    EXPECT_NEAR(mean(out, w, w / 2 - 1, w / 2, 0, h), 0.2, 0.02);
    EXPECT_NEAR(mean(out, w, w / 2, w / 2 + 1, 0, h), 0.8, 0.02);
    for (int y = 0; y < h; ++y) {
        EXPECT_LT(out[static_cast<std::size_t>(y) * w + w / 2 - 1], 0.4f);
        EXPECT_GT(out[static_cast<std::size_t>(y) * w + w / 2], 0.6f);
    }
}

TEST(BilateralFilter, MatchesThePlainStepByStepFilterBitForBit) {
    struct Case {
        int w, h, s;
        float rmin, rmax, r, lo, hi;
        bool crossGuide;
    };
    const Case cases[] = {
        {37, 23, 4, 0.0f, 1.0f, 0.05f, 0.0f, 1.0f, false},
        {64, 48, 16, 0.0f, 1.0f, 0.01f, -0.2f, 1.2f, false},
        {50, 31, 3, 0.0f, 1.0f, 0.1f, 0.0f, 1.0f, true},
        {33, 40, 2, -0.61176f, 0.46275f, 0.05f, -0.8f, 0.7f, false},  // chroma range, samples beyond it
        {300, 7, 5, 0.0f, 1.0f, 0.0125f, 0.0f, 1.0f, true},             // rows longer than a row block
        {17, 1, 2, 0.0f, 1.0f, 0.05f, 0.0f, 1.0f, false},
    };
    unsigned seed = 100;
    for (const auto& c : cases) {
        const Dense image = randomPlane(c.w, c.h, c.lo, c.hi, ++seed);
        const Dense guide = c.crossGuide ? randomPlane(c.w, c.h, c.lo, c.hi, ++seed) : image;
        const Dense got = runFilter(image, c.crossGuide ? &guide : nullptr, c.w, c.h, c.rmin, c.rmax, c.s, c.r);
        const Dense want = bilateral_ref::filter(image, guide, c.w, c.h, c.rmin, c.rmax, c.s, c.r);
        EXPECT_TRUE(sameBits(got, want)) << c.w << "x" << c.h << " s " << c.s << " r " << c.r
                                         << ": first difference at " << firstDifference(got, want);
    }
}

TEST(BilateralFilter, ResultsDoNotDependOnThreadsOrCodePath) {
    const int w = 257, h = 193;
    const Dense d = smoothPicture(w, h, 0.03f, 31);
    const Dense g = smoothPicture(w, h, 0.01f, 32);
    auto run = [&](int threads) {
        return withThreads(threads, [&] {
            Dense a = runFilter(d, nullptr, w, h, 0.0f, 1.0f, 4, 0.02f);
            Dense b = runFilter(d, &g, w, h, 0.0f, 1.0f, 16, 0.05f);
            a.insert(a.end(), b.begin(), b.end());
            return a;
        });
    };
    expectSameOnEveryPathAndThreadCount(run, {8, 3});
}

TEST(BilateralFilter, FilteringAgainWithTheSameSetUpGivesTheSameResult) {
    const int w = 70, h = 50;
    const Dense d = smoothPicture(w, h, 0.04f, 41);
    CBilateralFilter f;
    ASSERT_EQ(f.setup(w, h, 0.0f, 1.0f, 8, 0.05f, 0), 0);
    auto a = denseToImage(d, w, h);
    auto b = denseToImage(d, w, h);
    ASSERT_EQ(f.filter(a.get(), a.get(), 0.0f), 0);
    ASSERT_EQ(f.filter(b.get(), b.get(), 0.0f), 0);  // the grids are rebuilt from scratch
    EXPECT_TRUE(sameBits(imageToDense(*a), imageToDense(*b)));
}

// ---- temporal blending ------------------------------------------------------------

TEST(BilateralFilterTemporal, WeightZeroIsPlainAndWeightOneKeepsTheFirstGrid) {
    const int w = 60, h = 44;
    const Dense guide = smoothPicture(w, h, 0.0f, 51);
    const Dense first = smoothPicture(w, h, 0.05f, 52);
    const Dense second = randomPlane(w, h, 0.0f, 1.0f, 53);

    // Weight 0: every call equals the plain filter.
    {
        CBilateralFilter f;
        ASSERT_EQ(f.setup(w, h, 0.0f, 1.0f, 8, 0.05f, 1), 0);
        ASSERT_NE(f.previousGrid, nullptr);
        auto g = denseToImage(guide, w, h);
        for (const Dense* d : {&first, &second}) {
            auto img = denseToImage(*d, w, h);
            ASSERT_EQ(f.filter(img.get(), g.get(), 0.0f), 0);
            const Dense plain = runFilter(*d, &guide, w, h, 0.0f, 1.0f, 8, 0.05f);
            EXPECT_TRUE(sameBits(imageToDense(*img), plain));
        }
    }
    // Weight 1: after the first call, every call returns the first call's grid.
    {
        CBilateralFilter f;
        ASSERT_EQ(f.setup(w, h, 0.0f, 1.0f, 8, 0.05f, 1), 0);
        auto g = denseToImage(guide, w, h);
        auto a = denseToImage(first, w, h);
        ASSERT_EQ(f.filter(a.get(), g.get(), 1.0f), 0);  // first frame: no blend
        const std::vector<float> grid0(f.valueGrid, f.valueGrid + f.cellCount());
        auto b = denseToImage(second, w, h);
        ASSERT_EQ(f.filter(b.get(), g.get(), 1.0f), 0);
        EXPECT_TRUE(sameBits(std::vector<float>(f.valueGrid, f.valueGrid + f.cellCount()), grid0));
        EXPECT_TRUE(sameBits(imageToDense(*b), imageToDense(*a)));
        // Weights beyond [0, 1] (and NaN) are clamped.
        auto c = denseToImage(second, w, h);
        ASSERT_EQ(f.filter(c.get(), g.get(), 7.0f), 0);
        EXPECT_TRUE(sameBits(imageToDense(*c), imageToDense(*a)));
        ASSERT_EQ(f.setup(w, h, 0.0f, 1.0f, 8, 0.05f, 1), 0);  // first frame again
        auto d = denseToImage(second, w, h);
        ASSERT_EQ(f.filter(d.get(), g.get(), kNaN), 0);
        const Dense plain = runFilter(second, &guide, w, h, 0.0f, 1.0f, 8, 0.05f);
        EXPECT_TRUE(sameBits(imageToDense(*d), plain));
    }
}

// ---- grid guards ------------------------------------------------------------------

TEST(BilateralFilterGuard, BrokenGuardIsReportedAfterEverythingIsReleased) {
    enum Which { kWeight, kValue, kBlur, kPrevious };
    for (Which which : {kWeight, kValue, kBlur, kPrevious}) {
        // Through setup with a new size: 104, and the object is empty but usable.
        {
            CBilateralFilter f;
            ASSERT_EQ(f.setup(40, 30, 0.0f, 1.0f, 8, 0.05f, 1), 0);
            float* grids[] = {f.weightGrid, f.valueGrid, f.blurGrid, f.previousGrid};
            corruptGuard(grids[which], f.cellCount());
            try {
                f.setup(41, 30, 0.0f, 1.0f, 8, 0.05f, 1);
                ADD_FAILURE() << "no 104 for grid " << which;
            } catch (int e) {
                EXPECT_EQ(e, 104);
            }
            EXPECT_EQ(f.weightGrid, nullptr);
            EXPECT_EQ(f.valueGrid, nullptr);
            EXPECT_EQ(f.blurGrid, nullptr);
            EXPECT_EQ(f.previousGrid, nullptr);
            auto img = denseToImage(smoothPicture(41, 30, 0.0f, 1), 41, 30);
            EXPECT_EQ(f.filter(img.get(), img.get(), 0.0f), 2);
            ASSERT_EQ(f.setup(41, 30, 0.0f, 1.0f, 8, 0.05f, 0), 0);
            EXPECT_EQ(f.filter(img.get(), img.get(), 0.0f), 0);
        }
        // Through freeGrids.
        {
            CBilateralFilter f;
            ASSERT_EQ(f.setup(40, 30, 0.0f, 1.0f, 8, 0.05f, 1), 0);
            float* grids[] = {f.weightGrid, f.valueGrid, f.blurGrid, f.previousGrid};
            corruptGuard(grids[which], f.cellCount());
            EXPECT_THROW(f.freeGrids(), int);
            EXPECT_EQ(f.valueGrid, nullptr);
            f.freeGrids();  // nothing left to release
        }
        // Through the destructor.
        try {
            CBilateralFilter f;
            ASSERT_EQ(f.setup(40, 30, 0.0f, 1.0f, 8, 0.05f, 1), 0);
            float* grids[] = {f.weightGrid, f.valueGrid, f.blurGrid, f.previousGrid};
            corruptGuard(grids[which], f.cellCount());
        } catch (int e) {
            EXPECT_EQ(e, 104);
            continue;
        }
        ADD_FAILURE() << "destructor did not report grid " << which;
    }
}

TEST(BilateralFilterGuard, DestructorStaysQuietWhileAnotherExceptionPropagates) {
    try {
        CBilateralFilter f;
        ASSERT_EQ(f.setup(40, 30, 0.0f, 1.0f, 8, 0.05f, 0), 0);
        corruptGuard(f.valueGrid, f.cellCount());
        throw 7;
    } catch (int e) {
        EXPECT_EQ(e, 7);
    }
}

TEST(BilateralFilterGuard, FreeGridsLeavesAnEmptyObjectUntilTheNextSetUp) {
    CBilateralFilter f;
    ASSERT_EQ(f.setup(40, 30, 0.0f, 1.0f, 8, 0.05f, 0), 0);
    f.freeGrids();
    EXPECT_EQ(f.valueGrid, nullptr);
    EXPECT_EQ(f.width, 0);
    EXPECT_EQ(f.gridX, 0);
    const Dense d = smoothPicture(40, 30, 0.02f, 9);
    auto img = denseToImage(d, 40, 30);
    EXPECT_EQ(f.filter(img.get(), img.get(), 0.0f), 2);
    EXPECT_TRUE(sameBits(imageToDense(*img), d));
    // The same set-up as before allocates again.
    ASSERT_EQ(f.setup(40, 30, 0.0f, 1.0f, 8, 0.05f, 0), 0);
    EXPECT_NE(f.valueGrid, nullptr);
    EXPECT_EQ(f.filter(img.get(), img.get(), 0.0f), 0);
    EXPECT_TRUE(sameBits(imageToDense(*img), bilateral_ref::filter(d, d, 40, 30, 0.0f, 1.0f, 8, 0.05f)));
}
