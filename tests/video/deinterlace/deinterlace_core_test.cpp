#include "video/deinterlace/deinterlace_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "filters/filter_test_util.h"
#include "image/plane_routines.h"
#include "support/code_path.h"

namespace {

using namespace kelvo_test;

// ---- scenes ----------------------------------------------------------------------------------

// The nine fields of one tile (as the wrappers cut them, current field even) of a
// picture moving by (vx, vy) frame samples per field interval, and the true rows
// of the other parity at the current time. Samples are scaled by `scale`.
template <typename T>
struct Scene {
    std::array<Plane<T>, 9> fields;  // F0, P1..P4, N1..N4
    DenseImage<int> truth;           // other-parity rows at time 0
};

template <typename T>
Scene<T> movingScene(int w, int h, int vx, int vy, int scale, unsigned seed) {
    const int pad = 40;
    const DenseImage<int> tex = boxTexture(w + 2 * pad, 2 * h + 2 * pad, seed);
    auto picture = [&](int t, int x, int y) { return tex.at(x - t * vx + pad, y - t * vy + pad); };
    // Time of each argument: 0, then -1..-4, then 1..4.
    const int times[9] = {0, -1, -2, -3, -4, 1, 2, 3, 4};
    Scene<T> s;
    for (int i = 0; i < 9; ++i) {
        const int t = times[i];
        const int rowOffset = t % 2 == 0 ? 0 : 1;  // other parity: one frame row lower
        DenseImage<T> d(w, h);
        for (int r = 0; r < h; ++r)
            for (int x = 0; x < w; ++x) d.at(x, r) = static_cast<T>(scale * picture(t, x, 2 * r + rowOffset));
        s.fields[static_cast<std::size_t>(i)] = planeOf(d);
    }
    s.truth = DenseImage<int>(w, h);
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) s.truth.at(x, r) = picture(0, x, 2 * r + 1);
    return s;
}

template <typename T>
int runCore(const std::array<Plane<T>, 9>& f, Plane<T>& A, Plane<T>& B, float noise, float baseWeight, int candidates,
            float temporalBias, int showConfidence = 0) {
    return deinterlaceCore(FieldWindow<Plane<T>>::of(f), A, B,
                           DeinterlaceSettings{noise, baseWeight, candidates, temporalBias, showConfidence});
}

// Error statistics of B against the truth (in 8-bit units) over the window inset
// by 6: the part the tile wrappers use. (The window's two outer rings keep
// unsmoothed costs and are never part of a tile.)
struct Errors {
    double mean = 0;
    double within2 = 0;  // share of samples within 2
};

template <typename T>
Errors windowErrors(const Plane<T>& B, const DenseImage<int>& truth, int scale) {
    Errors e;
    int n = 0, close = 0;
    for (int r = 38; r < B.height - 38; ++r)
        for (int x = 38; x < B.width - 38; ++x) {
            const double d = std::abs(static_cast<double>(B.row(r)[x]) / scale - truth.at(x, r));
            e.mean += d;
            close += d <= 2.0 ? 1 : 0;
            ++n;
        }
    e.mean /= n;
    e.within2 = static_cast<double>(close) / n;
    return e;
}

// The two-row mean alone, as a yardstick.
template <typename T>
Errors twoRowMeanErrors(const Plane<T>& F0, const DenseImage<int>& truth, int scale) {
    Plane<T> A, B;
    std::array<Plane<T>, 9> f;
    for (Plane<T>& p : f) copyImage(F0, p);
    runCore(f, A, B, 0.0f, 0.03f, 2, 0.65f);
    return windowErrors(B, truth, scale);
}

// ---- gates ------------------------------------------------------------------------------------

template <typename T>
class DeinterlaceCoreTest : public ::testing::Test {};
using SampleTypes = ::testing::Types<unsigned char, short>;
TYPED_TEST_SUITE(DeinterlaceCoreTest, SampleTypes);

TYPED_TEST(DeinterlaceCoreTest, RejectedArgumentsGiveTwoCopiesOfTheCurrentField) {
    using T = TypeParam;
    struct Case {
        const char* name;
        int w, h, candidates;
        int shortField;  // index of an input field made one row short, or -1
    };
    const Case cases[] = {
        {"no candidates", 80, 70, 0, -1},
        {"seven candidates", 80, 70, 7, -1},
        {"window one column wide", 65, 70, 2, -1},
        {"window one row high", 80, 65, 2, -1},
        {"a neighbour field smaller than the current one", 80, 70, 2, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene<T> s = movingScene<T>(c.w, c.h, 0, 0, 1, 3);
        if (c.shortField >= 0) s.fields[static_cast<std::size_t>(c.shortField)].reallocate(c.w, c.h - 1);
        Plane<T> A(5, 5), B(c.w, c.h);
        fillPlane(static_cast<T>(9), B);
        EXPECT_EQ(runCore(s.fields, A, B, 4.0f, 0.03f, c.candidates, 0.65f), 0);
        EXPECT_EQ(denseOf(A), denseOf(s.fields[0]));
        EXPECT_EQ(denseOf(B), denseOf(s.fields[0]));
    }
}

TYPED_TEST(DeinterlaceCoreTest, LowOrNaNNoiseGivesTheRoundedTwoRowMean) {
    using T = TypeParam;
    const int scale = sizeof(T) == 1 ? 1 : 128;
    for (const float noise : {0.5f, std::numeric_limits<float>::quiet_NaN(), -3.0f}) {
        SCOPED_TRACE(testing::Message() << "noise " << noise);
        Scene<T> s = movingScene<T>(70, 68, 1, 0, scale, 5);
        Plane<T> A, B(70, 68);
        fillPlane(static_cast<T>(77), B);
        EXPECT_EQ(runCore(s.fields, A, B, noise, 0.03f, 2, 0.65f), 1);
        EXPECT_EQ(denseOf(A), denseOf(s.fields[0]));
        const DenseImage<T> f0 = denseOf(s.fields[0]), b = denseOf(B);
        for (int r = 0; r < 68; ++r)
            for (int x = 0; x < 70; ++x) {
                const int want = r == 67 ? 77 : divRoundEven<int>(f0.at(x, r) + f0.at(x, r + 1), 2);
                ASSERT_EQ(b.at(x, r), want) << "row " << r << " column " << x;
            }
    }
}

// The 8-bit pipeline's noise level 0.3 stops at the two-row mean; the 16-bit core
// receives it x 128 and runs every pass.
TEST(DeinterlaceCore, SixteenBitNoiseLevelsPassTheGateAt128Times) {
    Scene<short> s = movingScene<short>(96, 80, 0, 0, 128, 7);
    Plane<short> A, B, mean;
    runCore(s.fields, A, mean, 0.3f, 0.03f, 2, 0.65f);
    runCore(s.fields, A, B, 0.3f * 128, 0.03f, 2, 0.65f);
    const Errors meanErr = windowErrors(mean, s.truth, 128), err = windowErrors(B, s.truth, 128);
    EXPECT_LT(err.mean, meanErr.mean / 4);
}

TEST(DeinterlaceCore, FactorTable) {
    struct Case {
        float bias;
        std::array<int, 5> spatial;
        std::array<std::array<int, 3>, 4> temporal;  // |dx| = 0..3 by |dy| = 0..2
        std::array<int, 2> third;                    // |k| = 1, 3
    };
    const Case cases[] = {
        {0.5f, {70, 64, 64, 64, 70}, {{{91, 91, 93}, {91, 91, 93}, {93, 93, 95}, {95, 95, 97}}}, {91, 95}},
        {0.65f, {91, 83, 83, 83, 91}, {{{91, 91, 93}, {91, 91, 93}, {93, 93, 95}, {95, 95, 97}}}, {91, 95}},
        // m = trunc(0.7 x 128) = 89: trunc(sqrt(2) x 89 + 0.499) = 126, ...
        {0.3f,
         {70, 64, 64, 64, 70},
         {{{126, 126, 129}, {126, 126, 129}, {129, 129, 132}, {132, 132, 135}}},
         {126, 132}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "temporalBias " << c.bias);
        const DeinterlaceFactors f = deinterlaceFactors(c.bias);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(f.spatial[i], c.spatial[static_cast<std::size_t>(i)]) << "slope " << i - 2;
        for (int dx = -3; dx <= 3; ++dx)
            for (int dy = -2; dy <= 2; ++dy)
                EXPECT_EQ(f.temporal[dx + 4][dy + 2],
                          c.temporal[static_cast<std::size_t>(std::abs(dx))][static_cast<std::size_t>(std::abs(dy))])
                    << "dx " << dx << " dy " << dy;
        EXPECT_EQ(f.third[0], c.third[1]);
        EXPECT_EQ(f.third[1], c.third[0]);
        EXPECT_EQ(f.third[2], c.third[0]);
        EXPECT_EQ(f.third[3], c.third[1]);
    }
}

// ---- rebuilt rows ----------------------------------------------------------------------------

struct Motion {
    const char* name;
    int vx, vy;  // frame samples per field interval
};

TYPED_TEST(DeinterlaceCoreTest, MovingTextureIsRebuiltFarBetterThanByTheTwoRowMean) {
    using T = TypeParam;
    const int scale = sizeof(T) == 1 ? 1 : 128;
    const Motion motions[] = {
        {"static", 0, 0},
        {"pan of 2 columns a field", 2, 0},
        // Beyond the deviations around a zero velocity: reached only through the
        // tile velocity.
        {"pan of 4 columns a field", 4, 0},
        {"tilt of 2 frame rows a field", 0, 2},
    };
    for (const Motion& m : motions) {
        SCOPED_TRACE(m.name);
        Scene<T> s = movingScene<T>(112, 88, m.vx, m.vy, scale, 21);
        const Errors mean = twoRowMeanErrors(s.fields[0], s.truth, scale);
        forEachCodePath([&] {
            Plane<T> A, B;
            EXPECT_EQ(runCore(s.fields, A, B, 4.0f * scale, 0.03f, 2, 0.65f), 1);
            EXPECT_EQ(denseOf(A), denseOf(s.fields[0]));
            const Errors e = windowErrors(B, s.truth, scale);
            EXPECT_GE(e.within2, 0.97) << "mean error " << e.mean << ", two-row mean " << mean.mean;
            EXPECT_LT(e.mean, mean.mean / 8) << "two-row mean " << mean.mean;
        });
    }
}

// Over the window without its two outer rings (whose unsmoothed costs tie often);
// the cores differ in rounding and in their weight tables, so near-equal
// candidates can rank differently.
TEST(DeinterlaceCore, EightAndSixteenBitCoresAgree) {
    for (const Motion& m : {Motion{"static", 0, 0}, Motion{"pan", 2, 0}, Motion{"diagonal", 3, 2}}) {
        SCOPED_TRACE(m.name);
        Scene<unsigned char> s8 = movingScene<unsigned char>(112, 88, m.vx, m.vy, 1, 33);
        Scene<short> s16 = movingScene<short>(112, 88, m.vx, m.vy, 128, 33);
        Plane<unsigned char> A8, B8;
        Plane<short> A16, B16;
        runCore(s8.fields, A8, B8, 4.0f, 0.03f, 2, 0.65f);
        runCore(s16.fields, A16, B16, 4.0f * 128, 0.03f, 2, 0.65f);
        int n = 0, agree = 0;
        for (int r = 34; r < 88 - 34; ++r)
            for (int x = 34; x < 112 - 34; ++x) {
                agree += std::abs(B16.row(r)[x] / 128.0 - B8.row(r)[x]) <= 1.0 ? 1 : 0;
                ++n;
            }
        EXPECT_GE(agree, n * 99 / 100) << agree << " of " << n;
    }
}

TYPED_TEST(DeinterlaceCoreTest, PassesFollowTheTemporalBias) {
    using T = TypeParam;
    const int scale = sizeof(T) == 1 ? 1 : 128;
    // Moving texture: only temporal candidates rebuild it; the spatial ones
    // cannot do much better than the two-row mean.
    Scene<T> s = movingScene<T>(112, 88, 2, 0, scale, 41);
    const Errors mean = twoRowMeanErrors(s.fields[0], s.truth, scale);
    auto errorAt = [&](float bias, int candidates) {
        Plane<T> A, B;
        runCore(s.fields, A, B, 4.0f * scale, 0.03f, candidates, bias);
        return windowErrors(B, s.truth, scale).mean;
    };
    // 0.05 and below: no temporal pass.
    const double spatialOnly = errorAt(0.05f, 2);
    EXPECT_GT(spatialOnly, mean.mean / 2);
    EXPECT_EQ(errorAt(-1.0f, 2), spatialOnly);
    // Just above: the temporal pass runs (its costs raised by m = 121 / 64).
    EXPECT_LT(errorAt(0.0501f, 2), spatialOnly * 0.8);
    // 0.95 and above: temporal candidates only, one or six kept.
    EXPECT_LT(errorAt(0.95f, 1), mean.mean / 8);
    EXPECT_LT(errorAt(1.0f, 6), mean.mean / 8);
    // NaN: neither pass; the blend keeps the base estimate.
    Plane<T> A, B, base;
    runCore(s.fields, A, base, 0.0f, 0.03f, 2, 0.65f);
    runCore(s.fields, A, B, 4.0f * scale, 0.03f, 2, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(windowErrors(B, s.truth, scale).mean, windowErrors(base, s.truth, scale).mean);
}

TYPED_TEST(DeinterlaceCoreTest, ShowConfidenceReplacesTheWindowOfBothOutputs) {
    using T = TypeParam;
    const int scale = sizeof(T) == 1 ? 1 : 128;
    Scene<T> s = movingScene<T>(80, 72, 0, 0, scale, 51);
    Plane<T> A, B, A0, B0;
    runCore(s.fields, A0, B0, 4.0f * scale, 0.03f, 2, 0.65f, 0);
    EXPECT_EQ(runCore(s.fields, A, B, 4.0f * scale, 0.03f, 2, 0.65f, 1), 1);
    const int top = sizeof(T) == 1 ? 255 : 32767;
    for (int r = 0; r < 72; ++r)
        for (int x = 0; x < 80; ++x) {
            const bool inside = r >= 32 && r < 72 - 32 && x >= 32 && x < 80 - 32;
            const bool tile = r >= 38 && r < 72 - 38 && x >= 38 && x < 80 - 38;
            if (!inside) {
                ASSERT_EQ(A.row(r)[x], A0.row(r)[x]);
                if (r < 71) {
                    ASSERT_EQ(B.row(r)[x], B0.row(r)[x]);
                }
                continue;
            }
            // A static scene: the kept temporal candidates match exactly, so the
            // mean slot weight is near full scale; A and B show the same plane.
            ASSERT_EQ(A.row(r)[x], B.row(r)[x]);
            if (tile) {
                ASSERT_GE(A.row(r)[x], top * 9 / 10) << "row " << r << " column " << x;
            }
        }
}

// A needed part: A and B inside it are what a call without it gives, on a
// moving scene (the velocity search sees the whole fields whatever is needed),
// for both passes, each pass alone and the confidence map. Parts inside the
// window, at its corners and edges, of one row, column or sample, reaching past
// the window and the field, outside the window, and the whole field. Before
// each part's call a call on another scene leaves other samples in any work
// memory handed out again, so that a sample the part's call fails to make
// cannot come out right by chance. (B's last row is written by neither call.)
TYPED_TEST(DeinterlaceCoreTest, NeededPartGivesTheSamplesOfTheWholeWindow) {
    using T = TypeParam;
    const int scale = sizeof(T) == 1 ? 1 : 128;
    const int w = 112, h = 88;  // window: columns 32..79, rows 32..55
    const Scene<T> s = movingScene<T>(w, h, 3, 2, scale, 71);
    const Scene<T> decoy = movingScene<T>(w, h, -2, 1, scale, 72);
    const ImRect parts[] = {
        {40, 38, 30, 12},  // inside
        {32, 32, 4, 3},    // the window's top-left corner
        {77, 53, 3, 3},    // its bottom-right corner
        {32, 40, 1, 10},   // its first column
        {79, 36, 1, 8},    // its last column
        {40, 32, 20, 1},   // its first row
        {36, 55, 30, 1},   // its last row
        {50, 44, 1, 1},    // one sample
        {20, 45, 100, 60}, // past the window and the field
        {2, 3, 25, 20},    // outside the window
        {0, 0, w, h},      // the whole field
    };
    struct Setting {
        const char* name;
        float bias;
        int confidence;
    };
    const Setting settings[] = {
        {"both passes", 0.65f, 0}, {"confidence", 0.65f, 1}, {"spatial only", 0.0f, 0}, {"temporal only", 1.0f, 0}};
    auto run = [&](const Scene<T>& sc, const Setting& st, ImRect needed, Plane<T>& A, Plane<T>& B) {
        FieldWindow<Plane<T>> window = FieldWindow<Plane<T>>::of(sc.fields);
        window.needed = needed;
        return deinterlaceCore(window, A, B, DeinterlaceSettings{4.0f * scale, 0.03f, 3, st.bias, st.confidence});
    };
    forEachCodePath([&] {
        for (const Setting& st : settings) {
            SCOPED_TRACE(st.name);
            Plane<T> A0, B0;
            ASSERT_EQ(run(s, st, ImRect{}, A0, B0), 1);
            for (const ImRect& n : parts) {
                SCOPED_TRACE(testing::Message() << "part " << n.x << "," << n.y << " " << n.width << "x" << n.height);
                {
                    Plane<T> A, B;
                    run(decoy, st, ImRect{}, A, B);
                }
                Plane<T> A, B;
                EXPECT_EQ(run(s, st, n, A, B), 1);
                ASSERT_EQ(A.width, w);
                ASSERT_EQ(B.height, h);
                for (int y = std::max(n.y, 0); y < std::min(n.y + n.height, h); ++y)
                    for (int x = std::max(n.x, 0); x < std::min(n.x + n.width, w); ++x) {
                        ASSERT_EQ(A.row(y)[x], A0.row(y)[x]) << "A at " << x << "," << y;
                        if (y < h - 1) {
                            ASSERT_EQ(B.row(y)[x], B0.row(y)[x]) << "B at " << x << "," << y;
                        }
                    }
            }
        }
    });
}

// Every size from degenerate to a few windows, 8-bit and 16-bit: nothing is read
// or written outside the planes (meant for the sanitizer build).
TYPED_TEST(DeinterlaceCoreTest, OddSizesStayInsideThePlanes) {
    using T = TypeParam;
    const int scale = sizeof(T) == 1 ? 1 : 128;
    struct Size {
        int w, h;
    };
    for (const Size sz : {Size{1, 1}, Size{66, 66}, Size{67, 97}, Size{130, 97}}) {
        SCOPED_TRACE(testing::Message() << sz.w << " x " << sz.h);
        Scene<T> s = movingScene<T>(sz.w, sz.h, 1, 2, scale, 61);
        for (const int candidates : {1, 6}) {
            Plane<T> A, B;
            EXPECT_EQ(runCore(s.fields, A, B, 3.0f * scale, 0.03f, candidates, 0.5f), sz.w >= 66 && sz.h >= 66);
            EXPECT_EQ(A.width, sz.w);
            EXPECT_EQ(B.height, sz.h);
        }
    }
}

}  // namespace
