// 2x super-resolution with pair candidates: argument checks, per-phase gates,
// independence from the outputs' previous contents and the merge of a pan.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "image/plane_routines.h"
#include "support/code_path.h"
#include "video/candidates/phase_filters.h"
#include "video/generator_test_util.h"
#include "video/same_planes.h"
#include "video/superres/super_res_gauss.h"

namespace {

using namespace kelvo_test;
using P3 = Planes3<U8>;

// Builds count three-plane frames whose samples come from image(t, k, x, y), clamped to 0..255. t
// runs from -count/2, so the centre frame has t = 0; seven frames give t = -3..3.
std::vector<P3> window(int count, int w, int h, const std::function<int(int t, int k, int x, int y)>& image) {
    std::vector<P3> frames;
    for (int i = 0; i < count; ++i) {
        frames.emplace_back(w, h);
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    frames.back().row(k, y)[x] =
                        static_cast<U8>(std::clamp(image(i - count / 2, k, x, y), 0, 255));
    }
    return frames;
}

// One generator, seeded once, fills every frame, so the frames differ from each other while the
// whole window repeats for a given seed.
std::vector<P3> randomWindow(int count, int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<P3> frames;
    for (int i = 0; i < count; ++i) {
        frames.emplace_back(w, h);
        fillTextured(frames.back(), rng, 120, 30);
    }
    return frames;
}

// Four outputs indexed k = px + 2 * py, the order filtered() uses. With fillByte >= 0 each one is
// a 64 x 48 image whose three planes all hold that byte; otherwise they stay default-constructed.
struct Phases {
    P3 p[4];
    explicit Phases(int fillByte = -1) {
        if (fillByte >= 0)
            for (P3& q : p) q = constPlanes3<U8>(64, 48, fillByte, fillByte, fillByte);
    }
};

// levels and weights are passed as raw pointers, so each must hold four entries. The default
// weight of 0.3 per phase is what the confidence test's arithmetic assumes.
int run(const std::vector<P3>& frames, int ref, Phases& o, const std::vector<float>& levels, int n, int conf = 0,
        const std::vector<float>& weights = {0.3f, 0.3f, 0.3f, 0.3f}) {
    return superRes2XGauss_8u_P3(frames.data(), ref, o.p[0], o.p[1], o.p[2], o.p[3], levels.data(), weights.data(), n,
                                 conf);
}

// The expected output of phase k when nothing is refined. It takes x phase k & 1 and y phase k >>
// 1, so k = 2 is (0, 1), then replicates a three-sample border on each side.
P3 filtered(const P3& c, int k) {
    P3 q(c.width, c.height);
    phaseFilter(c, q, k & 1, k >> 1);
    replicateBorder(q, 3, 3, 3, 3);
    return q;
}

TEST(SuperRes2XGauss, RejectedArgumentsGiveCopiesOfTheCentre) {
    const std::vector<float> levels{4, 4, 4, 4};
    struct Case {
        int frames, ref, n;
    };
    // Each of these window, reference and n combinations is rejected: the call returns 0 and every
    // output becomes an exact copy of the reference frame, replacing the fill of 9.
    for (const Case c : {Case{7, 3, 9}, Case{7, 3, 0}, Case{5, 2, 4}, Case{13, 6, 4}}) {
        SCOPED_TRACE(::testing::Message() << c.frames << " frames, ref " << c.ref << ", n " << c.n);
        const auto frames = randomWindow(c.frames, 64, 48, 1);
        Phases o(9);
        EXPECT_EQ(run(frames, c.ref, o, levels, c.n), 0);
        for (const P3& q : o.p) EXPECT_TRUE(samePlanes(q, frames[static_cast<std::size_t>(c.ref)]));
    }
    // a negative refIndex writes nothing
    const auto frames = randomWindow(7, 64, 48, 1);
    Phases o(9);
    EXPECT_EQ(run(frames, -1, o, levels, 4), 0);
    // A negative reference returns 0 and leaves every output at its fill of 9.
    for (const P3& q : o.p) EXPECT_TRUE(allEqual(q, 0, 64, 48, 9));
    // a frame smaller than the centre
    auto shortWindow = randomWindow(7, 64, 48, 1);
    // Shrinking only frame 6 to 40 rows, below the 48 of the reference, is enough to reject the
    // call.
    shortWindow[6].reallocate(64, 40);
    Phases o3;
    EXPECT_EQ(run(shortWindow, 3, o3, levels, 4), 0);
    EXPECT_TRUE(samePlanes(o3.p[0], shortWindow[3]));
    // a window below 2 x 2
    const auto narrow = randomWindow(7, 45, 48, 1);
    Phases o2;
    EXPECT_EQ(run(narrow, 3, o2, levels, 4), 0);
    EXPECT_TRUE(samePlanes(o2.p[3], narrow[3]));
}

TEST(SuperRes2XGauss, OnlyPhasesAboveTheGateAreRefined) {
    const auto frames = randomWindow(7, 64, 48, 2);
    // 0.51f (and NaN) refine nothing: no early exit either, the phase filters remain
    for (float l : {0.51f, std::nanf("")}) {
        Phases o;
        EXPECT_EQ(run(frames, 3, o, {l, l, l, l}, 4), 1);
        for (int k = 0; k < 4; ++k) EXPECT_TRUE(samePlanes(o.p[k], filtered(frames[3], k)));
    }
    Phases o;
    // Only phase 1's level passes the gate, so only o.p[1] may differ from its phase filter.
    EXPECT_EQ(run(frames, 3, o, {0.3f, 4.0f, 0.3f, 0.3f}, 4), 1);
    EXPECT_TRUE(samePlanes(o.p[0], filtered(frames[3], 0)));
    EXPECT_FALSE(samePlanes(o.p[1], filtered(frames[3], 1)));
    EXPECT_TRUE(samePlanes(o.p[2], filtered(frames[3], 2)));
    EXPECT_TRUE(samePlanes(o.p[3], filtered(frames[3], 3)));
    // refIndex 4: nine frames
    const auto nine = randomWindow(9, 64, 48, 3);
    Phases o9;
    // A nine-frame window needs reference 4 with n = 8 to be accepted and refine phase 0.
    EXPECT_EQ(run(nine, 4, o9, {4, 4, 4, 4}, 8), 1);
    EXPECT_FALSE(samePlanes(o9.p[0], filtered(nine[4], 0)));
}

TEST(SuperRes2XGauss, OutputsDoNotDependOnTheirPreviousContents) {
    // Runs the body once per code path. Outputs prefilled with 0 and with 255 must come out
    // identical for both confidence settings, with phase 3 either above or below the gate.
    forEachCodePath([] {
        const auto frames = randomWindow(7, 64, 48, 4);
        for (int conf : {0, 1}) {
            for (const std::vector<float>& levels :
                 {std::vector<float>{5, 5, 5, 5}, std::vector<float>{5, 5, 5, 0.3f}}) {
                Phases a(0), b(255);
                run(frames, 3, a, levels, 3, conf);
                run(frames, 3, b, levels, 3, conf);
                for (int k = 0; k < 4; ++k) EXPECT_TRUE(samePlanes(a.p[k], b.p[k])) << k;
                if (conf && levels[3] < 0.51f) {
                    // Output a started at 0, and (22, 18) is the first sample of the interior
                    // region used below.
                    EXPECT_EQ(a.p[0].row(2, 18)[22], 0);  // M stays 0
                }
            }
        }
    });
}

TEST(SuperRes2XGauss, ConfidenceGoesToPlaneTwoOfEveryOutput) {
    // flat frames: every candidate costs 0; phase (1, 1) with n = 1 sums 0.3 x 255 + 255
    const auto frames = window(7, 64, 48, [](int, int k, int, int) { return 90 + k; });
    Phases o;
    EXPECT_EQ(run(frames, 3, o, {4, 4, 4, 4}, 1, 1), 1);
    const int conf = static_cast<int>(std::nearbyint((0.3f * 255.0f + 255.0f) * 0.5f));
    for (const P3& q : o.p)
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                // Margins of 22 columns and 18 rows leave columns 22..41 and rows 18..29 of the 64
                // x 48 image. Outside them, plane 2 keeps the frame's 92, and plane 0 stays 90
                // everywhere.
                const bool inside = x >= 22 && x < 64 - 22 && y >= 18 && y < 48 - 18;
                ASSERT_EQ(q.row(0, y)[x], 90);
                ASSERT_EQ(q.row(2, y)[x], inside ? conf : 92);
            }
}

// Seven frames of a fine image panning one fine sample per frame, each frame the
// fine image decimated 2x: the merged phase comes closer to the fine samples than
// its phase filter.
double phaseError(const P3& q, const std::function<double(int, int)>& truth, int w, int h) {
    // Sums squared error of plane 0 only, over the same 22 and 18 sample margins.
    double se = 0.0;
    for (int y = 18; y < h - 18; ++y)
        for (int x = 22; x < w - 22; ++x) {
            const double d = q.row(0, y)[x] - truth(x, y);
            se += d * d;
        }
    return se;
}

TEST(SuperRes2XGauss, MergesAPanCloserThanThePhaseFilters) {
    const int w = 80, h = 64;
    // broadband detail (a lightly smoothed random field), which no wrong velocity matches
    auto noise = [](int X, int Y) {
        // A hash of (X, Y) reduced modulo 160. fine() averages four neighbours and adds 48, so its
        // values lie in 48..207.
        std::uint32_t v = static_cast<std::uint32_t>(X) * 73856093u ^ static_cast<std::uint32_t>(Y) * 19349663u;
        v = (v ^ (v >> 13)) * 0x5bd1e995u;
        return static_cast<double>((v ^ (v >> 15)) % 160u);
    };
    auto fine = [&](int X, int Y) {
        return 48.0 + (noise(X, Y) + noise(X + 1, Y) + noise(X, Y + 1) + noise(X + 1, Y + 1)) / 4.0;
    };
    for (bool vertical : {false, true}) {
        SCOPED_TRACE(vertical ? "vertical pan" : "horizontal pan");
        const auto frames = window(7, w, h, [&](int t, int k, int x, int y) {
            // Frame t samples fine at (2x + t, 2y), so odd t holds odd fine columns directly;
            // frame t = 1 at x holds fine(2x + 1, 2y), the truth of phase 1. Planes 1 and 2 stay
            // at 128.
            const double v = vertical ? fine(2 * x, 2 * y + t) : fine(2 * x + t, 2 * y);
            return k == 0 ? static_cast<int>(std::lround(v)) : 128;
        });
        const int k = vertical ? 2 : 1;
        std::vector<float> levels{0.3f, 0.3f, 0.3f, 0.3f};
        // Only the phase the pan fills passes the gate; the others keep their phase filters.
        levels[static_cast<std::size_t>(k)] = 8.0f;
        Phases o;
        ASSERT_EQ(run(frames, 3, o, levels, 4, 0, {0.05f, 0.05f, 0.05f, 0.05f}), 1);
        auto truth = [&](int x, int y) { return vertical ? fine(2 * x, 2 * y + 1) : fine(2 * x + 1, 2 * y); };
        const double merged = phaseError(o.p[k], truth, w, h), base = phaseError(filtered(frames[3], k), truth, w, h);
        // The merged phase must have less than half the squared error of its phase filter.
        EXPECT_LT(merged, 0.5 * base) << merged << " vs " << base;
    }
}

}  // namespace
