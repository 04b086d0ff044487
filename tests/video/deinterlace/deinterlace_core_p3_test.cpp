// The three-plane (Y, Cb, Cr) member of the field deinterlacing core.
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <random>

#include "filters/filter_test_util.h"
#include "image/plane_routines.h"
#include "video/candidates/phase_filters.h"
#include "video/deinterlace/deinterlace_core.h"

namespace {

using namespace kelvo_test;
using U8 = unsigned char;
using P3 = Planes3<U8>;

const float kSigmas[2] = {1.0f, 1.0f};

struct Fields {
    std::array<P3, 9> f;  // F0, P1..P4, N1..N4
};

P3 randomPlanes(int w, int h, unsigned seed) {
    P3 p(w, h);
    for (int k = 0; k < 3; ++k) store(randomImage<U8>(w, h, seed * 3 + static_cast<unsigned>(k)), p, k);
    return p;
}

// Nine fields of random colour noise.
Fields randomFields(int w, int h, unsigned seed) {
    Fields s;
    for (int i = 0; i < 9; ++i) s.f[static_cast<std::size_t>(i)] = randomPlanes(w, h, seed * 9 + static_cast<unsigned>(i));
    return s;
}

int run(const Fields& s, P3& A, P3& B, float noise, float chromaWeight, int candidates, float temporalBias,
        int showConfidence = 0, float baseWeight = 0.03f) {
    const auto& f = s.f;
    const DeinterlaceSettings settings{noise, baseWeight, candidates, temporalBias, showConfidence, chromaWeight,
                                       kSigmas};
    return deinterlaceCore(FieldWindow<P3>::of(f), A, B, settings);
}

bool samePlanes(const P3& a, const P3& b) {
    for (int k = 0; k < 3; ++k)
        if (!(denseOf(a, k) == denseOf(b, k))) return false;
    return true;
}

// Dense copy of plane k with the window (32 .. w-33, 32 .. h-33) set to v.
DenseImage<U8> withWindow(const P3& p, int k, U8 v) {
    DenseImage<U8> d = denseOf(p, k);
    for (int y = 32; y < p.height - 32; ++y)
        for (int x = 32; x < p.width - 32; ++x) d.at(x, y) = v;
    return d;
}

TEST(DeinterlaceCoreP3, RejectedArgumentsGiveTwoCopiesOfTheCurrentField) {
    struct Case {
        const char* name;
        int w, h, candidates;
    };
    const Case cases[] = {{"no candidates", 72, 68, 0}, {"seven candidates", 72, 68, 7}, {"window 1 wide", 65, 68, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Fields s = randomFields(c.w, c.h, 1);
        P3 A, B(c.w, c.h);
        EXPECT_EQ(run(s, A, B, 4.0f, 1.0f, c.candidates, 0.65f), 0);
        EXPECT_TRUE(samePlanes(A, s.f[0]));
        EXPECT_TRUE(samePlanes(B, s.f[0]));
    }
}

// Below the noise gate (NaN included) B is the half-row phase filter of F0 with
// the three outer rows and columns that the filter leaves replicated; whatever B
// held before does not show.
TEST(DeinterlaceCoreP3, LowOrNaNNoiseGivesTheWholePhaseFilteredField) {
    const int w = 72, h = 68;
    const Fields s = randomFields(w, h, 2);
    P3 want;
    phaseFilter_8u_P3(s.f[0], want, 0, 1);
    for (int k = 0; k < 3; ++k) {
        DenseImage<U8> d = denseOf(want, k);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) d.at(x, y) = denseOf(want, k).at(std::clamp(x, 3, w - 4), std::clamp(y, 3, h - 4));
        store(d, want, k);
    }
    for (const float noise : {0.5f, std::numeric_limits<float>::quiet_NaN()})
        for (const U8 fill : {U8{0}, U8{255}}) {
            SCOPED_TRACE(testing::Message() << "noise " << noise << " fill " << int{fill});
            P3 A, B(w, h);
            for (int k = 0; k < 3; ++k) store(DenseImage<U8>(w, h, fill), B, k);
            EXPECT_EQ(run(s, A, B, noise, 1.0f, 2, 0.65f), 1);
            EXPECT_TRUE(samePlanes(A, s.f[0]));
            EXPECT_TRUE(samePlanes(B, want));
        }
}

// A full run writes every sample of A and B: outputs prefilled with 0 and with
// 255 come out identical.
TEST(DeinterlaceCoreP3, OutputDoesNotDependOnWhatThePlanesHeld) {
    const int w = 76, h = 70;
    const Fields s = randomFields(w, h, 3);
    P3 A0(w, h), B0(w, h), A1(w, h), B1(w, h);
    for (int k = 0; k < 3; ++k) {
        store(DenseImage<U8>(w, h, 0), A0, k);
        store(DenseImage<U8>(w, h, 0), B0, k);
        store(DenseImage<U8>(w, h, 255), A1, k);
        store(DenseImage<U8>(w, h, 255), B1, k);
    }
    EXPECT_EQ(run(s, A0, B0, 6.0f, 1.0f, 3, 0.65f), 1);
    EXPECT_EQ(run(s, A1, B1, 6.0f, 1.0f, 3, 0.65f), 1);
    EXPECT_TRUE(samePlanes(A0, A1));
    EXPECT_TRUE(samePlanes(B0, B1));
}

// temporalBias 0.05 (single precision) runs no velocity search and no temporal
// or third-pass candidate: B no longer depends on the neighbour fields (here a
// still scene, where temporal candidates cost nothing, against noise). Just
// above it, it does.
TEST(DeinterlaceCoreP3, TemporalBiasAtFivePercentIgnoresTheOtherFields) {
    const int w = 76, h = 70;
    Fields s1 = randomFields(w, h, 4), s2 = randomFields(w, h, 5);
    for (P3& f : s1.f) copyImage(s2.f[0], f);
    for (const float bias : {0.05f, 0.0f}) {
        SCOPED_TRACE(bias);
        P3 A1, B1, A2, B2;
        run(s1, A1, B1, 6.0f, 1.0f, 3, bias);
        run(s2, A2, B2, 6.0f, 1.0f, 3, bias);
        EXPECT_TRUE(samePlanes(B1, B2));
    }
    P3 A1, B1, A2, B2;
    run(s1, A1, B1, 6.0f, 1.0f, 3, 0.06f);
    run(s2, A2, B2, 6.0f, 1.0f, 3, 0.06f);
    EXPECT_FALSE(samePlanes(B1, B2));
}

// The chroma factor is trunc(64 x chromaWeight) taken as a byte: 4.0 wraps to 0
// and weighs chroma like 0; 1.0 does not.
TEST(DeinterlaceCoreP3, ChromaFactorKeepsItsByteWrap) {
    const Fields s = randomFields(76, 70, 6);
    P3 A, B0, B4, B1;
    run(s, A, B0, 6.0f, 0.0f, 2, 0.65f);
    run(s, A, B4, 6.0f, 4.0f, 2, 0.65f);
    run(s, A, B1, 6.0f, 1.0f, 2, 0.65f);
    EXPECT_TRUE(samePlanes(B0, B4));
    EXPECT_FALSE(samePlanes(B0, B1));
}

// The confidence map replaces plane 2 of A's and B's windows; planes 0 and 1,
// and plane 2 outside the window, are the picture.
TEST(DeinterlaceCoreP3, ConfidenceGoesToPlaneTwoOnly) {
    const int w = 76, h = 70;
    const Fields s = randomFields(w, h, 7);
    P3 A, B, Ac, Bc;
    run(s, A, B, 6.0f, 1.0f, 3, 0.65f, 0);
    run(s, Ac, Bc, 6.0f, 1.0f, 3, 0.65f, 1);
    for (int k = 0; k < 2; ++k) {
        EXPECT_TRUE(denseOf(Ac, k) == denseOf(A, k)) << "A plane " << k;
        EXPECT_TRUE(denseOf(Bc, k) == denseOf(B, k)) << "B plane " << k;
    }
    EXPECT_TRUE(withWindow(Ac, 2, 0) == withWindow(A, 2, 0));
    EXPECT_TRUE(withWindow(Bc, 2, 0) == withWindow(B, 2, 0));
    // Inside the window both show the same map, which is not the picture.
    const DenseImage<U8> a2 = denseOf(Ac, 2), b2 = denseOf(Bc, 2), pic = denseOf(B, 2);
    int differs = 0;
    for (int y = 32; y < h - 32; ++y)
        for (int x = 32; x < w - 32; ++x) {
            ASSERT_EQ(a2.at(x, y), b2.at(x, y)) << x << ", " << y;
            differs += b2.at(x, y) != pic.at(x, y) ? 1 : 0;
        }
    EXPECT_GT(differs, (w - 64) * (h - 64) / 2);
}

// Bounds move whole colours chosen by luma, and equal lumas keep the row below.
// F0's luma alternates 100 / 120 by column in every row, so the rows above and
// below a missing sample have equal luma (a tie) and the slope +-1 candidates,
// which join samples of the other column parity, lie outside the bounds. Chroma
// alternates by row (60 on even rows, 200 on odd ones): a candidate that is not
// clamped carries the mean chroma 130, and so does the phase-filtered base; a
// clamped one takes the row below's whole colour. So rebuilt row r leans to the
// chroma of row r + 1: above 130 below an odd row, under 130 below an even row.
TEST(DeinterlaceCoreP3, BoundsMoveWholeColoursAndTiesKeepTheRowBelow) {
    const int w = 80, h = 72;
    Fields s = randomFields(w, h, 8);
    DenseImage<U8> y(w, h), c(w, h);
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) {
            y.at(x, r) = static_cast<U8>(x % 2 == 0 ? 100 : 120);
            c.at(x, r) = static_cast<U8>(r % 2 == 0 ? 60 : 200);
        }
    store(y, s.f[0], 0);
    store(c, s.f[0], 1);
    store(c, s.f[0], 2);
    P3 A, B;
    ASSERT_EQ(run(s, A, B, 8.0f, 0.0f, 6, 0.05f, 0, 0.001f), 1);
    for (int k = 1; k < 3; ++k) {
        const DenseImage<U8> b = denseOf(B, k);
        for (int r = 36; r < h - 36; ++r)
            for (int x = 36; x < w - 36; ++x) {
                if (r % 2 == 0)
                    ASSERT_GT(b.at(x, r), 135) << "plane " << k << " at " << x << ", " << r;
                else
                    ASSERT_LT(b.at(x, r), 125) << "plane " << k << " at " << x << ", " << r;
            }
    }
}

}  // namespace
