/*
 * Tests for CBilateralLocalHistEq, which equalises a float plane in place through cumulative
 * histograms kept per spatial cell and range bin in a padded grid. setup checks the geometry and
 * allocates the grids, and it stores the output settings only when it succeeds. equalize then
 * remaps the image, and it needs a successful setup of the same size first. The tests pin down
 * several things: the setup statuses, one map worked out by hand, a bit-for-bit match with
 * bilateral_ref::equalize, independence from threads and code path, bounded output for extreme
 * samples, temporal reuse of the map, and the guard words after each grid, which are checked on
 * release.
 */
#include "enhance/bilateral_local_hist_eq.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "enhance/bilateral_reference.h"
#include "enhance/bilateral_test_util.h"
#include "kit/kit_cpu.h"
#include "support/code_path.h"

using namespace kelvo_test;
using bilateral_ref::EqSettings;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Builds a fresh equaliser for one plane, runs it with temporal weight 0 so no earlier frame plays
// a part, and returns the result. The last setup argument is 0 here, while the temporal tests pass
// 1 to get a previousGrid.
Dense runEq(const Dense& plane, int w, int h, const EqSettings& e, int* status = nullptr) {
    CBilateralLocalHistEq q;
    // EXPECT rather than ASSERT, so a failed setup is reported and equalize still runs, returning
    // its own status.
    EXPECT_EQ(q.setup(w, h, e.rmin, e.rmax, e.s, e.r, e.floor, e.gain, e.midBoost, e.midPosition, 0), 0);
    auto img = denseToImage(plane, w, h);
    const int st = q.equalize(img.get(), e.amount, 0.0f, e.clipLimit);
    if (status != nullptr) *status = st;
    return imageToDense(*img);
}

}  // namespace

// ---- set-up -------------------------------------------------------------------------

TEST(BilateralLocalHistEqSetup, StatusesGridSizeAndSettings) {
    // One setup attempt: cell size s, range rmin to rmax, bin width r, and the status setup should
    // return.
    struct Case {
        int s;
        float rmin, rmax, r;
        int status;
    };
    // s below 2, a zero, NaN or negative r, and an empty range give 5. Widths so fine that the
    // range holds too many bins, such as 0.002 over 0 to 1, give 4.
    const Case cases[] = {
        {1, 0.0f, 1.0f, 0.01f, 5},   {2, 0.0f, 1.0f, 0.01f, 0},      {50, 0.0f, 1.0f, 0.0f, 5},
        {50, 0.0f, 1.0f, kNaN, 5},   {50, 0.0f, 1.0f, -0.01f, 5},    {50, 0.3f, 0.3f, 0.01f, 5},  // no data bins
        {50, 0.0f, 1.0f, 0.002f, 4}, {50, 0.0f, 1.0f, 1.0e-20f, 4},
    };
    for (const auto& c : cases) {
        CBilateralLocalHistEq q;
        EXPECT_EQ(q.setup(200, 120, c.rmin, c.rmax, c.s, c.r, 0.1f, 0.9f, 0.2f, 0.4f, 0), c.status)
            << "s " << c.s << " r " << c.r;
        // A failed setup allocates nothing and stores nothing, so width stays 0 and outputFloor
        // keeps its default 0.05 even though 0.1 was passed.
        if (c.status == 0) {
            EXPECT_NE(q.histGrid, nullptr);
        } else {
            EXPECT_EQ(q.histGrid, nullptr);
            EXPECT_EQ(q.width, 0);
            EXPECT_EQ(q.outputFloor, 0.05f);  // settings untouched
        }
    }
    // Defaults before any setup: clip 1, bump width 0.3, clip scale 12.
    CBilateralLocalHistEq q;
    EXPECT_EQ(q.clipLimit, 1.0f);
    EXPECT_EQ(q.midWidth, 0.3f);
    EXPECT_EQ(q.clipScale, 12.0f);
    ASSERT_EQ(q.setup(200, 120, 0.0f, 1.0f, 50, 0.01f, 0.05f, 0.9f, 0.3f, 0.4f, 0), 0);
    // 200 / 50 gives 4 cells, plus 4 padding. 120 / 50 = 2.4 rounds up to 3, plus 4. Range 1 /
    // 0.01 gives 100 bins, plus 4, so 104.
    EXPECT_EQ(q.gridX, 4 + 4);
    EXPECT_EQ(q.gridY, 3 + 4);
    EXPECT_EQ(q.gridZ, 104);
    // The second setup has the same geometry, so the same buffer must come back while the four
    // output settings are replaced.
    const float* grid = q.histGrid;
    // Output settings are stored on every call; the grid stays.
    ASSERT_EQ(q.setup(200, 120, 0.0f, 1.0f, 50, 0.01f, 0.0f, 1.0f, 0.0f, 0.5f, 0), 0);
    EXPECT_EQ(q.histGrid, grid);
    EXPECT_EQ(q.outputFloor, 0.0f);
    EXPECT_EQ(q.outputGain, 1.0f);
    EXPECT_EQ(q.midBoost, 0.0f);
    EXPECT_EQ(q.midPosition, 0.5f);
}

// equalize returns 2 for an object never set up, for a 40 x 30 image against a 40 x 31 setup, and
// for a null image. The checks after that show a refused call leaves the pixels, clipLimit and
// firstFrame unchanged.
TEST(BilateralLocalHistEq, RefusesPlanesOfAnotherSize) {
    const Dense d = smoothPicture(40, 30, 0.02f, 1);
    auto img = denseToImage(d, 40, 30);
    CBilateralLocalHistEq fresh;
    EXPECT_EQ(fresh.equalize(img.get(), 1.0f, 0.0f, 1.0f), 2);
    CBilateralLocalHistEq q;
    ASSERT_EQ(q.setup(40, 31, 0.0f, 1.0f, 8, 0.01f, 0.05f, 0.95f, 0.0f, 0.5f, 0), 0);
    EXPECT_EQ(q.equalize(img.get(), 1.0f, 0.0f, 1.0f), 2);
    EXPECT_EQ(q.equalize(nullptr, 1.0f, 0.0f, 1.0f), 2);
    EXPECT_TRUE(sameBits(imageToDense(*img), d));
    EXPECT_EQ(q.clipLimit, 1.0f);
    EXPECT_EQ(q.firstFrame, 1);
}

// ---- hand-computed map --------------------------------------------------------------

// A 2 x 2 plane in one cell (s = 2), range 0 ... 1 with bins of 0.25: 8 range bins of
// which 2 ... 5 hold data. All four samples fall into bin 3 (0.25 ... 0.5). Pixel (1, 1)
// sits exactly on the data cell (X = Y = 2), so its output is the cell's own map at
// Z = 0.45 x 4 + 1 = 2.8: 0.2 x map(bin 2) + 0.8 x map(bin 3).
//
// With clip 1 and amount 1 the column is 0.25 everywhere and 4.25 in bin 3 (nothing is
// clipped: the threshold 12 x 0.75 = 9 is above every bin). The blur repeats the data
// column over its neighbours, so along the range axis it is (1 2 1) per bin times 4
// for y (the two copied neighbour slices): bins 2 ... 5 become 5, 9, 5, 1; cumulative
// 5, 14, 19, 20; map 0.25, 0.7, 0.95, 1. Output 0.2 x 0.25 + 0.8 x 0.7 = 0.61.
TEST(BilateralLocalHistEq, HandComputedMapOfOneCell) {
    // One variant of the one-cell map, with the expected value of pixel (1, 1) and a label for
    // failure messages.
    struct Case {
        float amount, clip, floor, gain, midBoost, expect;
        const char* why;
    };
    const Case cases[] = {
        {1.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.61f, "plain cumulative histogram"},
        // clip 0.05: threshold 0.05 x 9 = 0.45; excess 3.8 spread as 0.475 per bin:
        // column 0.725 / 0.925 -> blurred 3.1, 3.3, 3.1, 2.9 -> map 0.25, 6.4 / 12.4.
        {1.0f, 0.05f, 0.0f, 1.0f, 0.0f, 0.05f + 0.8f * 6.4f / 12.4f, "clipped"},
        // amount 0.5: every bin h -> 0.5 h + 0.5 x 6 / 4: 0.875 / 2.875 -> blurred 5.5, 7.5,
        // 5.5, 3.5 -> map 0.25, 13 / 22.
        {0.5f, 1.0f, 0.0f, 1.0f, 0.0f, 0.05f + 0.8f * 13.0f / 22.0f, "half toward flat"},
        // amount 0: flat columns give the identity.
        {0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.45f, "flat"},
        // floor and gain scale the map: 0.05 + 0.61 x 0.95 x 0.95.
        {1.0f, 1.0f, 0.05f, 0.95f, 0.0f, 0.05f + 0.61f * 0.9025f, "floor and gain"},
        // midBoost 1 at the centre (bin 4): weights 1.06218, 1.49935, 2, 1.49935 for
        // bins 2 ... 5 -> map 0.175251, 0.620539.
        {1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.531481f, "mid boost"},
    };
    // Row-major 2 x 2, so out[3] is pixel (1, 1) with input 0.45, the pixel the worked example
    // traces.
    const Dense plane = {0.3f, 0.35f, 0.4f, 0.45f};
    for (const auto& c : cases) {
        EqSettings e;
        e.s = 2;
        e.r = 0.25f;
        e.amount = c.amount;
        e.clipLimit = c.clip;
        e.floor = c.floor;
        e.gain = c.gain;
        e.midBoost = c.midBoost;
        e.midPosition = 0.5f;
        const Dense out = runEq(plane, 2, 2, e);
        // These cases are exact arithmetic on tiny counts, so a float tolerance of 2e-6 is enough.
        EXPECT_NEAR(out[3], c.expect, 2e-6) << c.why;
    }
}

// The bump weight is 1 + boost x exp(-(d / 1.2)^2) at distance d bins from the centre. For bin 3,
// d = 1, this gives 1 + exp(-0.6944) ≈ 1.49935, and bin 5 mirrors it.
TEST(BilateralLocalHistEq, BinWeightFollowsTheBump) {
    CBilateralLocalHistEq q;
    ASSERT_EQ(q.setup(8, 8, 0.0f, 1.0f, 2, 0.25f, 0.0f, 1.0f, 1.0f, 0.5f, 0), 0);
    EXPECT_DOUBLE_EQ(q.binWeight(4), 2.0);  // centre: 1 + midBoost
    EXPECT_NEAR(q.binWeight(3), 1.4993523, 1e-6);
    EXPECT_NEAR(q.binWeight(5), q.binWeight(3), 1e-12);
    // A negative boost flips the bump into a dip. At 4 bins away, bin 0 rises almost to 1 + 0.5.
    ASSERT_EQ(q.setup(8, 8, 0.0f, 1.0f, 2, 0.25f, 0.0f, 1.0f, -0.5f, 0.5f, 0), 0);
    EXPECT_DOUBLE_EQ(q.binWeight(4), 1.0);  // a dip: 1 at the centre, toward 1.5 far away
    EXPECT_NEAR(q.binWeight(0), 1.5 - 0.5 * std::exp(-(4.0 / (1.2 + 1e-6)) * (4.0 / (1.2 + 1e-6))), 1e-9);
}

// ---- whole planes ---------------------------------------------------------------------

TEST(BilateralLocalHistEq, AmountZeroGivesTheLinearMapEverywhere) {
    // Amount 0 makes every column flat, so the map is the identity. The output is then floor +
    // gain x (1 - floor) x d, here 0.1 + 0.8 x 0.9 x d.
    const int w = 90, h = 70;
    const Dense d = smoothPicture(w, h, 0.0f, 3);
    EqSettings e;
    e.s = 16;
    e.amount = 0.0f;
    e.floor = 0.1f;
    e.gain = 0.8f;
    const Dense out = runEq(d, w, h, e);
    for (std::size_t i = 0; i < d.size(); ++i)
        ASSERT_NEAR(out[i], 0.1f + 0.8f * 0.9f * d[i], 2e-5) << "at " << i;
}

// A plane packed into a tenth of the range should spread out, while a plane already uniform over
// the range should barely move.
TEST(BilateralLocalHistEq, NarrowBandIsStretchedAndEvenSpreadKept) {
    const int w = 160, h = 120;
    EqSettings e;
    e.s = 40;
    e.floor = 0.0f;
    e.gain = 1.0f;
    // Values crowded into 0.40 ... 0.50 spread out.
    const Dense band = randomPlane(w, h, 0.40f, 0.50f, 4);
    const Dense out = runEq(band, w, h, e);
    const auto [lo, hi] = std::minmax_element(out.begin(), out.end());
    EXPECT_LT(*lo, 0.2f);
    EXPECT_GT(*hi, 0.8f);
    EXPECT_GT(stddev(out, w, 0, w, 0, h), 4.0 * stddev(band, w, 0, w, 0, h));
    // Values spread evenly over 0 ... 1 in every cell come back nearly unchanged.
    const Dense even = randomPlane(w, h, 0.0f, 1.0f, 5);
    const Dense same = runEq(even, w, h, e);
    double worst = 0.0;
    // Only the interior is checked, one cell of 40 in from every border, where cells at the edges
    // of the image do not pull the map.
    for (int y = 40; y < 80; ++y)
        for (int x = 40; x < 120; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * w + x;
            worst = std::max(worst, static_cast<double>(std::fabs(same[i] - even[i])));
        }
    EXPECT_LT(worst, 0.06);
}

// Each case must match the step-by-step reference exactly, down to the bits. The cases cover
// values outside the range, a plane shorter than one cell (300 x 9 with s 50), odd sizes and a 2 x
// 2 plane.
TEST(BilateralLocalHistEq, MatchesThePlainStepByStepEqualisationBitForBit) {
    struct Case {
        int w, h;
        EqSettings e;
        float lo, hi;
    };
    auto settings = [](int s, float r, float amount, float clip, float boost, float pos, float floor, float gain) {
        EqSettings e;
        e.s = s;
        e.r = r;
        e.amount = amount;
        e.clipLimit = clip;
        e.midBoost = boost;
        e.midPosition = pos;
        e.floor = floor;
        e.gain = gain;
        return e;
    };
    const Case cases[] = {
        {64, 48, settings(8, 0.01f, 0.7f, 0.9f, 0.3f, 0.4f, 0.05f, 0.95f), 0.0f, 1.0f},
        {37, 23, settings(4, 0.05f, 1.0f, 0.05f, -0.4f, 0.5f, 0.0f, 1.0f), -0.3f, 1.3f},  // beyond the range
        {300, 9, settings(50, 0.01f, 0.995f, 0.85f, 0.0f, 0.5f, 0.0f, 1.0f), 0.0f, 1.0f},
        {51, 50, settings(3, 0.02f, 0.2f, 0.5f, 1.5f, 0.4f, 0.1f, 0.9f), 0.2f, 0.6f},
        {2, 2, settings(2, 0.25f, 1.0f, 1.0f, 0.0f, 0.5f, 0.0f, 1.0f), 0.0f, 1.0f},
    };
    unsigned seed = 200;
    for (const auto& c : cases) {
        // The pre-increment gives every case its own seed, 201 onward.
        const Dense d = randomPlane(c.w, c.h, c.lo, c.hi, ++seed);
        const Dense got = runEq(d, c.w, c.h, c.e);
        const Dense want = bilateral_ref::equalize(d, c.w, c.h, c.e);
        EXPECT_TRUE(sameBits(got, want)) << c.w << "x" << c.h << " s " << c.e.s << ": first difference at "
                                         << firstDifference(got, want);
    }
}

// The same plane runs with 8 threads on every code path, and all results must be identical.
TEST(BilateralLocalHistEq, ResultsDoNotDependOnThreadsOrCodePath) {
    const int w = 331, h = 217;
    const Dense d = smoothPicture(w, h, 0.02f, 61);
    EqSettings e;
    e.s = 12;
    e.midBoost = 0.3f;
    e.midPosition = 0.4f;
    e.amount = 0.8f;
    e.clipLimit = 0.9f;
    auto run = [&](int threads) { return withThreads(threads, [&] { return runEq(d, w, h, e); }); };
    expectSameOnEveryPathAndThreadCount(run, {8});
}

TEST(BilateralLocalHistEq, OutOfRangeAndNonFiniteSamplesMapInsideTheOutputRange) {
    const int w = 61, h = 47;
    Dense d = randomPlane(w, h, 0.0f, 1.0f, 71);
    const float extremes[] = {kNaN, kInf, -kInf, 3.0e38f, -3.0e38f, 1.5f, -0.5f, 1.0f, 0.0f};
    // Every fifth sample is replaced, cycling through the nine extremes. So index 0 is NaN, 5 is
    // +Inf and 10 is -Inf, which the checks below read back.
    for (std::size_t i = 0; i < d.size(); i += 5) d[i] = extremes[(i / 5) % 9];
    for (int s : {2, 7, 50}) {
        EqSettings e;
        e.s = s;
        e.floor = 0.05f;
        e.gain = 0.9f;
        e.amount = 0.9f;
        const Dense out = runEq(d, w, h, e);
        // Highest possible output, floor + gain x (1 - floor) = 0.05 + 0.9 x 0.95 = 0.905.
        const float top = 0.05f + 0.9f * 0.95f;
        for (std::size_t i = 0; i < out.size(); ++i) {
            ASSERT_TRUE(std::isfinite(out[i])) << "s " << s << " at " << i;
            ASSERT_GE(out[i], 0.05f - 1e-6f) << "s " << s << " at " << i;
            ASSERT_LE(out[i], top + 1e-5f) << "s " << s << " at " << i;
        }
        // Above the range maps to the top, below it (and NaN) to the bottom.
        EXPECT_NEAR(out[5 * 1], top, 1e-4);   // +Inf
        EXPECT_NEAR(out[5 * 2], 0.05f, 1e-4);  // -Inf
        EXPECT_NEAR(out[0], 0.05f, 1e-4);      // NaN
    }
}

// ---- temporal blending and guards -------------------------------------------------------

TEST(BilateralLocalHistEqTemporal, WeightZeroIsPlainAndWeightOneKeepsTheFirstMap) {
    const int w = 64, h = 48;
    const Dense a = smoothPicture(w, h, 0.02f, 81);
    const Dense b = randomPlane(w, h, 0.0f, 1.0f, 82);
    EqSettings e;
    e.s = 16;
    CBilateralLocalHistEq q;
    // The last argument 1 makes setup allocate previousGrid for temporal blending.
    ASSERT_EQ(q.setup(w, h, 0.0f, 1.0f, 16, 0.01f, e.floor, e.gain, 0.0f, 0.5f, 1), 0);
    ASSERT_NE(q.previousGrid, nullptr);
    // Weight 0: every call equals the plain equalisation.
    for (const Dense* d : {&a, &b}) {
        auto img = denseToImage(*d, w, h);
        ASSERT_EQ(q.equalize(img.get(), 1.0f, 0.0f, 1.0f), 0);
        EXPECT_TRUE(sameBits(imageToDense(*img), runEq(*d, w, h, e)));
    }
    // Weight 1: after the first frame of a set-up, the map stays the first one.
    ASSERT_EQ(q.setup(w, h, 0.0f, 1.0f, 16, 0.01f, e.floor, e.gain, 0.0f, 0.5f, 1), 0);
    auto ia = denseToImage(a, w, h);
    ASSERT_EQ(q.equalize(ia.get(), 1.0f, 1.0f, 1.0f), 0);
    EXPECT_TRUE(sameBits(imageToDense(*ia), runEq(a, w, h, e)));
    // Snapshot of the full map, cellCount floats, to compare after the next frame.
    const std::vector<float> mapA(q.histGrid, q.histGrid + q.cellCount());
    auto ib = denseToImage(b, w, h);
    ASSERT_EQ(q.equalize(ib.get(), 1.0f, 1.0f, 1.0f), 0);
    EXPECT_TRUE(sameBits(std::vector<float>(q.histGrid, q.histGrid + q.cellCount()), mapA));
    // Plane b was remapped with a's map, so its output must differ from b equalised on its own.
    EXPECT_FALSE(sameBits(imageToDense(*ib), runEq(b, w, h, e)));
}

TEST(BilateralLocalHistEqGuard, BrokenGuardIsReportedAfterEverythingIsReleased) {
    for (int which = 0; which < 3; ++which) {
        {
            CBilateralLocalHistEq q;
            ASSERT_EQ(q.setup(40, 30, 0.0f, 1.0f, 8, 0.01f, 0.05f, 0.95f, 0.0f, 0.5f, 1), 0);
            // Damaging one grid per pass, chosen by which, tests the guard of each grid
            // separately.
            float* grids[] = {q.histGrid, q.blurGrid, q.previousGrid};
            const std::uint32_t bad = 1;
            // Overwrites the guard word that sits right after the cellCount floats of the chosen
            // grid.
            std::memcpy(grids[which] + q.cellCount(), &bad, sizeof bad);
            // The bin width goes from 0.01 to 0.05, which changes the grid depth, so this setup
            // releases the grids. It throws an int and still leaves all three pointers null.
            EXPECT_THROW(q.setup(40, 30, 0.0f, 1.0f, 8, 0.05f, 0.05f, 0.95f, 0.0f, 0.5f, 1), int);
            EXPECT_EQ(q.histGrid, nullptr);
            EXPECT_EQ(q.blurGrid, nullptr);
            EXPECT_EQ(q.previousGrid, nullptr);
            auto img = denseToImage(smoothPicture(40, 30, 0.0f, 1), 40, 30);
            // After the throw the object counts as not set up, so equalize refuses with 2.
            EXPECT_EQ(q.equalize(img.get(), 1.0f, 0.0f, 1.0f), 2);
        }
        // This time the object is destroyed with the damaged guard, and its destructor reports
        // this by throwing int 104.
        try {
            CBilateralLocalHistEq q;
            ASSERT_EQ(q.setup(40, 30, 0.0f, 1.0f, 8, 0.01f, 0.05f, 0.95f, 0.0f, 0.5f, 1), 0);
            float* grids[] = {q.histGrid, q.blurGrid, q.previousGrid};
            const std::uint32_t bad = 1;
            std::memcpy(grids[which] + q.cellCount(), &bad, sizeof bad);
        } catch (int e) {
            EXPECT_EQ(e, 104);
            // The report arrived, so the pass is done. Only reaching ADD_FAILURE means the
            // destructor stayed silent.
            continue;
        }
        ADD_FAILURE() << "destructor did not report grid " << which;
    }
}
