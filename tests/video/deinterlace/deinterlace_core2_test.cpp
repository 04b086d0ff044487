// Second deinterlacing scheme: argument checks, level gates, the tile velocity,
// confidence, independence from the outputs' previous contents and denoising.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "image/plane_routines.h"
#include "support/code_path.h"
#include "video/candidates/phase_filters.h"
#include "video/deinterlace/deinterlace_core2.h"
#include "video/generator_test_util.h"
#include "video/same_planes.h"

namespace {

using namespace kelvo_test;
using P3 = Planes3<U8>;

// Nine fields F0, P1..P4, N1..N4 of an image sequence: field t (-4..4) holds rows
// of parity t of image(t, x, Y), Y the frame row (F0 the even rows).
struct Window {
    std::vector<P3> f;  // F0, P1, P2, P3, P4, N1, N2, N3, N4
    Window(int w, int h, const std::function<int(int t, int k, int x, int Y)>& image) {
        const int order[9] = {0, -1, -2, -3, -4, 1, 2, 3, 4};
        for (int t : order) {
            f.emplace_back(w, h);
            const int parity = ((t % 2) + 2) % 2;
            for (int k = 0; k < 3; ++k)
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        f.back().row(k, y)[x] = static_cast<U8>(std::clamp(image(t, k, x, 2 * y + parity), 0, 255));
        }
    }
    const P3& operator[](int i) const { return f[static_cast<std::size_t>(i)]; }
};

int run(const Window& w, P3& A, P3& B, int conf, float levelA, float levelB, int n, float weightA = 1.0f,
        float weightB = 0.05f) {
    return deinterlaceCore2_8u_P3(FieldWindow<P3>::of(w.f), A, B,
                                  Deinterlace2Settings{conf, levelA, levelB, weightA, weightB, n});
}

// The phase filter with its outer ring replicated: B when nothing is blended.
P3 interpolated(const P3& F0) {
    P3 b(F0.width, F0.height);
    phaseFilter_8u_P3(F0, b, 0, 1);
    replicateBorder(b, 3, 3, 3, 3);
    return b;
}

// A hashed random sample of image t, plane k, at (x, Y).
int randomImage(unsigned seed, int t, int k, int x, int Y) {
    std::uint32_t v = seed * 0x9e3779b9u ^ static_cast<std::uint32_t>(((t + 8) * 3 + k) * 100003 + Y * 1009 + x);
    v = (v ^ (v >> 16)) * 0x7feb352du;
    v = (v ^ (v >> 15)) * 0x846ca68bu;
    return static_cast<int>((v ^ (v >> 16)) % 256u);
}

constexpr int kW = 64, kH = 40;  // window 8 x 4

TEST(DeinterlaceCore2, RejectsWindowAndCountWithCopies) {
    const Window w(kW, kH, [](int t, int k, int x, int Y) { return randomImage(1, t, k, x, Y); });
    for (int n : {0, 9}) {
        P3 A = constPlanes3<U8>(kW, kH, 1, 2, 3), B = constPlanes3<U8>(kW, kH, 4, 5, 6);
        EXPECT_EQ(run(w, A, B, 0, 4.0f, 4.0f, n), 0);
        EXPECT_TRUE(samePlanes(A, w[0]));
        EXPECT_TRUE(samePlanes(B, w[0]));
    }
    const Window small(57, kH, [](int t, int k, int x, int Y) { return randomImage(1, t, k, x, Y); });
    P3 A, B;
    EXPECT_EQ(run(small, A, B, 0, 4.0f, 4.0f, 4), 0);
    EXPECT_TRUE(samePlanes(B, small[0]));
    P3 A8, B8;
    EXPECT_EQ(run(w, A8, B8, 0, 4.0f, 4.0f, 8), 1);
    // a field smaller than F0 is refused too
    Window shortField(kW, kH, [](int t, int k, int x, int Y) { return randomImage(1, t, k, x, Y); });
    shortField.f[7].reallocate(kW, kH - 1);
    P3 As, Bs;
    EXPECT_EQ(run(shortField, As, Bs, 0, 4.0f, 4.0f, 4), 0);
    EXPECT_TRUE(samePlanes(Bs, shortField[0]));
}

TEST(DeinterlaceCore2, LevelGates) {
    const Window w(kW, kH, [](int t, int k, int x, int Y) { return randomImage(2, t, k, x, Y); });
    const P3 interp = interpolated(w[0]);
    // both below 0.51 (NaN counts as below): A = F0, B = the interpolation
    for (float a : {0.3f, std::nanf("")}) {
        P3 A, B;
        EXPECT_EQ(run(w, A, B, 0, a, 0.5f, 4), 1);
        EXPECT_TRUE(samePlanes(A, w[0]));
        EXPECT_TRUE(samePlanes(B, interp));
    }
    // levelA below alone: A is F0, B is blended
    P3 A, B;
    EXPECT_EQ(run(w, A, B, 0, 0.3f, 4.0f, 4), 1);
    EXPECT_TRUE(samePlanes(A, w[0]));
    EXPECT_FALSE(samePlanes(B, interp));
    // levelB of 0, below 0 or NaN blends B through {255, 0, ...}, the table of any
    // level up to about 0.3; on a still, smooth scene many candidates cost 0
    const Window still(kW, kH, [](int, int k, int x, int Y) {
        return static_cast<int>(120 + 40 * std::sin(x * 0.2 + k) * std::cos(Y * 0.15));
    });
    const P3 stillInterp = interpolated(still[0]);
    P3 A0, B0;
    EXPECT_EQ(run(still, A0, B0, 0, 40.0f, 0.3f, 4), 1);
    EXPECT_FALSE(samePlanes(B0, stillInterp));
    for (float b : {0.0f, -1.0f, std::nanf("")}) {
        P3 A1, B1;
        EXPECT_EQ(run(still, A1, B1, 0, 40.0f, b, 4), 1);
        EXPECT_TRUE(samePlanes(B1, B0));
        EXPECT_TRUE(samePlanes(A1, A0));
    }
}

TEST(DeinterlaceCore2, OutputsDoNotDependOnTheirPreviousContents) {
    forEachCodePath([] {
        const Window w(kW, kH, [](int t, int k, int x, int Y) { return randomImage(3, t, k, x, Y); });
        for (int conf : {0, 1}) {
            P3 A1 = constPlanes3<U8>(kW, kH, 0, 0, 0), B1 = constPlanes3<U8>(kW, kH, 0, 0, 0);
            P3 A2 = constPlanes3<U8>(kW, kH, 255, 255, 255), B2 = constPlanes3<U8>(kW, kH, 255, 255, 255);
            run(w, A1, B1, conf, 6.0f, 6.0f, 8);
            run(w, A2, B2, conf, 6.0f, 6.0f, 8);
            EXPECT_TRUE(samePlanes(A1, A2));
            EXPECT_TRUE(samePlanes(B1, B2));
        }
    });
}

TEST(DeinterlaceCore2, ConfidenceIsHalfTheWeightSumOfB) {
    // uniform fields: every candidate costs 0 and weighs 255
    const Window w(kW, kH, [](int, int k, int, int) { return 100 + k; });
    struct Case {
        int n, conf;
    };
    for (const Case c : {Case{1, 134}, Case{2, 255}}) {  // round((12.75 + 255 n) / 2), at most 255
        P3 A, B;
        EXPECT_EQ(run(w, A, B, 1, 4.0f, 4.0f, c.n), 1);
        for (const P3* o : {&A, &B})
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    const bool inside = x >= 28 && x < kW - 28 && y >= 18 && y < kH - 18;
                    ASSERT_EQ(o->row(0, y)[x], 100);
                    ASSERT_EQ(o->row(1, y)[x], 101);
                    ASSERT_EQ(o->row(2, y)[x], inside ? c.conf : 102) << x << "," << y;
                }
    }
}

TEST(FieldVelocity, UniformFieldsKeepTheFirstGridPointAndPansAreFound) {
    auto velocity = [](const Window& w) {
        int vx = 99, vy = 99;
        searchFieldVelocity_8u_P3(FieldWindow<P3>::of(w.f), 20, 12, ImSize{w[0].width - 40, w[0].height - 24}, &vx,
                                  &vy);
        return std::pair{vx, vy};
    };
    EXPECT_EQ(velocity(Window(kW, kH, [](int, int, int, int) { return 77; })), std::pair(-3, -1));
    // a smooth texture panning 2 columns (and 0 or 2 frame rows) per field interval
    auto smooth = [](int x, int Y) {
        return static_cast<int>(128 + 50 * std::sin(x * 0.37) * std::cos(Y * 0.21) + 30 * std::sin((x + 2 * Y) * 0.13));
    };
    EXPECT_EQ(velocity(Window(kW, kH, [&](int t, int, int x, int Y) { return smooth(x - 2 * t, Y); })),
              std::pair(2, 0));
    // a grid point: one column and one field row (two frame rows) per interval
    EXPECT_EQ(velocity(Window(kW, kH, [&](int t, int, int x, int Y) { return smooth(x - t, Y - 2 * t); })),
              std::pair(1, 1));
}

double psnr(const P3& got, const std::function<int(int, int)>& truth, int x0, int y0, int w, int h) {
    double se = 0.0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            const double d = got.row(0, y)[x] - truth(x, y);
            se += d * d;
        }
    return 10.0 * std::log10(255.0 * 255.0 / (se / (w * h)));
}

TEST(DeinterlaceCore2, DenoisesAndFillsNoisyStaticFields) {
    const int fw = 120, fh = 84;
    auto clean = [](int x, int Y) {
        return 128.0 + 60.0 * std::sin(x * 0.11) * std::cos(Y * 0.07) + 25.0 * std::cos((x - Y) * 0.05);
    };
    std::mt19937 rng(9);
    std::normal_distribution<double> noise(0.0, 5.0);
    const Window w(fw, fh, [&](int, int k, int x, int Y) {
        return static_cast<int>(std::lround((k == 0 ? clean(x, Y) : 128.0) + noise(rng)));
    });
    P3 A, B;
    ASSERT_EQ(run(w, A, B, 0, 12.0f, 12.0f, 8), 1);
    const P3 interp = interpolated(w[0]);
    auto truthA = [&](int x, int y) { return static_cast<int>(std::lround(clean(x, 2 * y))); };
    auto truthB = [&](int x, int y) { return static_cast<int>(std::lround(clean(x, 2 * y + 1))); };
    const int W = fw - 56, H = fh - 36;
    const double a = psnr(A, truthA, 28, 18, W, H), f0 = psnr(w[0], truthA, 28, 18, W, H);
    const double b = psnr(B, truthB, 28, 18, W, H), bi = psnr(interp, truthB, 28, 18, W, H);
    EXPECT_GT(a, f0 + 1.0) << a << " vs " << f0;
    EXPECT_GT(b, bi + 1.0) << b << " vs " << bi;
}

}  // namespace
