// Three-plane 2x super-resolution cores: argument checks, fast path, chroma
// factor, agreement with the one-plane 8-bit core on grey frames, sharpening of
// luma only, the confidence layout and independence from the phases' contents.
#include "video/superres/super_res_2x_p3.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "filters/gauss_filters.h"
#include "video/candidates/phase_filters.h"
#include "video/superres/super_res_2x.h"
#include "video/superres/super_res_test_util.h"

namespace {

using U8 = unsigned char;
using P3 = Planes3<U8>;
using kelvo_test::DenseImage;

// This is the margin between each plane's edge and the core's work region as ConfidenceLayout
// reads it: the work region of a W x H frame is W - 2 kM by H - 2 kM.
constexpr int kM = 22;

// A window of n colour frames of w x h: a textured scene moving by (mx, 0) per
// frame, with a little noise per frame; chroma from textures of their own (or 128).
std::vector<P3> window(int n, int w, int h, int mx, bool grey, unsigned seed = 1) {
    // The textures are 4n samples wider than a frame, so the shifted read x + 2n - i x mx stays
    // inside for the motions used here. Each later frame reads mx further left, so the scene moves
    // right by mx per frame.
    const DenseImage<double> t[3] = {kelvo_test::texture(w + n * 4, h, seed),
                                     kelvo_test::texture(w + n * 4, h, seed + 10),
                                     kelvo_test::texture(w + n * 4, h, seed + 20)};
    // Noise comes from a generator seeded by seed, so two windows built with equal arguments are
    // identical; the tests that run the core twice rely on this.
    std::mt19937 rng(seed + 99);
    std::normal_distribution<double> noise(0.0, 2.0);
    std::vector<P3> f;
    for (int i = 0; i < n; ++i) {
        P3 p(w, h);
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    double v = (k > 0 && grey) ? 128.0 : t[k].at(x + 2 * n - i * mx, y) + noise(rng);
                    if (k > 0 && grey) v = 128.0;
                    // The value is rounded to nearest and clamped to 0..255.
                    p.row(k, y)[x] = static_cast<U8>(std::clamp(std::lround(v), 0L, 255L));
                }
        f.push_back(std::move(p));
    }
    return f;
}

// Writes every sample into a new P3, giving a snapshot that the core's in-place changes to the
// frames cannot reach.
P3 copyOf(const P3& p) {
    P3 c(p.width, p.height);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) c.row(k, y)[x] = p.row(k, y)[x];
    return c;
}

void fill(P3& p, U8 v) {
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) p.row(k, y)[x] = v;
}

// Compares planes k0 to k1 and skips a ring of inset samples; planes of different sizes never
// match.
bool same(const P3& a, const P3& b, int k0 = 0, int k1 = 2, int inset = 0) {
    if (a.width != b.width || a.height != b.height) return false;
    for (int k = k0; k <= k1; ++k)
        for (int y = inset; y < a.height - inset; ++y)
            for (int x = inset; x < a.width - inset; ++x)
                if (a.row(k, y)[x] != b.row(k, y)[x]) return false;
    return true;
}

// run passes these defaults to SuperRes2XSettings, and each test overrides only what it probes;
// setting conf to 1 switches on the layout that ConfidenceLayout checks.
struct Args {
    float noise[4] = {6, 6, 6, 6};
    float preSharpen = 1.6f;
    float base[4] = {1.f / 255, 1.f / 255, 1.f / 255, 1.f / 255};
    float chroma[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    int slots[2] = {3, 3};
    float bias[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    float sSigma[4] = {1, 1, 1, 1};
    float tSigma[4] = {1.2f, 1.2f, 1.2f, 1.2f};
    int conf = 0;
};

struct Out {
    P3 p[4];
    // Every plane starts at v so the tests can tell written samples from untouched ones.
    Out(int w, int h, U8 v) {
        for (P3& q : p) {
            q = P3(w, h);
            fill(q, v);
        }
    }
};

enum class Member { kPlain, kWeighted };

// Runs the core with f as the window and r as the reference index; the plain member leaves the
// sigmas unset and the weighted one adds them. It returns the core's result, which is 0 when the
// call is rejected.
int run(Member m, std::vector<P3>& f, int r, Out& o, const Args& a) {
    SuperRes2XSettings s{a.noise, a.preSharpen, a.base, a.slots, a.bias, a.conf, a.chroma};
    if (m == Member::kWeighted) {
        s.spatialSigma = a.sSigma;
        s.temporalSigma = a.tSigma;
    }
    return superRes2X(SuperRes2XWindow<P3>{f.data(), r, {&o.p[0], &o.p[1], &o.p[2], &o.p[3]}}, s);
}

const Member kMembers[] = {Member::kPlain, Member::kWeighted};

TEST(SuperRes2XP3, RejectedArgumentsCopyTheReferenceAndLeaveTheFrames) {
    struct Case {
        int frames, r, size, s, t;
    };
    // The rejected cases are eleven frames around index 5, zero spatial slots, six plus seven
    // slots, and a 45-sample frame whose work region is 45 - 2 x 22 = 1 wide.
    const Case cases[] = {{11, 5, 60, 3, 3}, {7, 3, 60, 0, 3}, {7, 3, 60, 6, 7}, {7, 3, 45, 3, 3}};
    for (Member m : kMembers)
        for (const Case& c : cases) {
            std::vector<P3> f = window(c.frames, c.size, c.size, 1, false);
            std::vector<P3> before;
            for (const P3& p : f) before.push_back(copyOf(p));
            // The planes are filled with 7 so a copy of the reference cannot be mistaken for an
            // untouched plane.
            Out o(c.size, c.size, 7);
            Args a;
            a.slots[0] = c.s;
            a.slots[1] = c.t;
            EXPECT_EQ(run(m, f, c.r, o, a), 0) << c.r << " " << c.size;
            for (std::size_t i = 0; i < f.size(); ++i) EXPECT_TRUE(same(f[i], before[i]));
            // Every phase must equal the unsharpened reference frame.
            for (const P3& p : o.p) EXPECT_TRUE(same(p, before[static_cast<std::size_t>(c.r)]));
        }
}

TEST(SuperRes2XP3, NegativeRefIndexTouchesNothing) {
    std::vector<P3> f = window(7, 50, 50, 1, false);
    Out o(50, 50, 7);
    const P3 untouched = copyOf(o.p[0]);
    // A negative reference index returns 0 and leaves every phase at 7.
    EXPECT_EQ(run(Member::kPlain, f, -1, o, Args{}), 0);
    for (const P3& p : o.p) EXPECT_TRUE(same(p, untouched));
}

TEST(SuperRes2XP3, NineFramesRunTheFourthDistance) {
    // Only frames 0 and 8 match the centre (the others are noise): the result
    // depends on them only through the candidates of distance 4.
    auto make = [](bool outerMatch) {
        std::vector<P3> f = window(9, 52, 50, 0, false, 3);
        std::mt19937 rng(17);
        for (int i = 0; i < 9; ++i) {
            // Frame 4 stays the centre; with mx 0 frames 0 and 8 show the same scene, so they are
            // the only frames that can match it.
            if (i == 4 || (outerMatch && (i == 0 || i == 8))) continue;
            for (int k = 0; k < 3; ++k)
                for (int y = 0; y < 50; ++y)
                    for (int x = 0; x < 52; ++x) f[static_cast<std::size_t>(i)].row(k, y)[x] = static_cast<U8>(rng());
        }
        return f;
    };
    for (Member m : kMembers) {
        std::vector<P3> f = make(true), g = make(false);
        Out o(52, 50, 0), og(52, 50, 0);
        Args a;
        a.bias[0] = a.bias[1] = a.bias[2] = a.bias[3] = 1.0f;  // temporal candidates only
        // Nine frames around index 4 are accepted.
        EXPECT_EQ(run(m, f, 4, o, a), 1);
        EXPECT_EQ(run(m, g, 4, og, a), 1);
        bool differs = false;
        // The two windows differ only in frames 0 and 8, so any difference in the phases comes
        // through them.
        for (int p = 0; p < 4; ++p) differs = differs || !same(o.p[p], og.p[p]);
        EXPECT_TRUE(differs);
    }
}

TEST(SuperRes2XP3, LowNoiseGivesTheReferenceAndThePhaseFilters) {
    std::vector<P3> f = window(7, 50, 48, 1, false);
    const P3 ref = copyOf(f[3]);
    Out o(50, 48, 200);
    Args a;
    // Every level at 0.5 takes the fast path, so no frame is sharpened, phase 0 is the reference
    // and the other phases are its filters.
    for (float& n : a.noise) n = 0.5f;
    ASSERT_EQ(run(Member::kPlain, f, 3, o, a), 1);
    EXPECT_TRUE(same(o.p[0], ref));
    EXPECT_TRUE(same(f[3], ref));  // not sharpened
    for (int p = 1; p < 4; ++p) {
        P3 want(50, 48);
        fill(want, 200);
        // Phase p uses filter (p & 1, p >> 1): phase 1 is (1, 0), phase 2 is (0, 1) and phase 3 is
        // (1, 1).
        phaseFilter(ref, want, p & 1, p >> 1);
        // Only samples three or more from the edge are compared here; the ring is checked below.
        EXPECT_TRUE(same(o.p[p], want, 0, 2, 3)) << p;
        // The ring the filter leaves takes the nearest filtered sample.
        for (int k = 0; k < 3; ++k) {
            // Sample (0, 0) takes (3, 3), (49, 47) takes (46, 44), (20, 1) takes (20, 3) and (48,
            // 20) takes (46, 20).
            EXPECT_EQ(o.p[p].row(k, 0)[0], want.row(k, 3)[3]);
            EXPECT_EQ(o.p[p].row(k, 47)[49], want.row(k, 44)[46]);
            EXPECT_EQ(o.p[p].row(k, 1)[20], want.row(k, 3)[20]);
            EXPECT_EQ(o.p[p].row(k, 20)[48], want.row(k, 20)[46]);
        }
    }
}

TEST(SuperRes2XP3, ChromaFactorIsTheLowByteOfTheWeightIn64ths) {
    EXPECT_EQ(chromaFactorOf(0.0f), 0);
    EXPECT_EQ(chromaFactorOf(0.125f), 8);
    EXPECT_EQ(chromaFactorOf(0.14f), 8);
    EXPECT_EQ(chromaFactorOf(0.15f), 9);
    EXPECT_EQ(chromaFactorOf(0.5f), 32);
    EXPECT_EQ(chromaFactorOf(1.0f), 64);
    EXPECT_EQ(chromaFactorOf(4.0f), 0);  // 256 wraps
}

TEST(SuperRes2XP3, ChromaTermStartsAboveAFactorOfEight) {
    for (Member m : kMembers) {
        P3 luma[3];
        // These give factors 0, 8 and 9; factor 8 must match 0 and factor 9 must not.
        const float weights[3] = {0.0f, 0.14f, 0.15f};
        for (int i = 0; i < 3; ++i) {
            std::vector<P3> f = window(7, 54, 50, 1, false, 4);
            Out o(54, 50, 0);
            Args a;
            for (float& c : a.chroma) c = weights[i];
            ASSERT_EQ(run(m, f, 3, o, a), 1);
            // Phase 1 is kept whole, but only its luma plane is compared.
            luma[i] = copyOf(o.p[1]);
        }
        EXPECT_TRUE(same(luma[0], luma[1], 0, 0));
        EXPECT_FALSE(same(luma[0], luma[2], 0, 0));
    }
}

TEST(SuperRes2XP3, GreyFramesGiveTheOnePlaneCoresLuma) {
    const int W = 64, H = 60;
    // The window has no motion, and its chroma planes are fixed at 128.
    std::vector<P3> f = window(7, W, H, 0, true, 6);
    std::vector<Plane<U8>> y;
    for (const P3& p : f) {
        Plane<U8> q(W, H);
        for (int r = 0; r < H; ++r)
            for (int x = 0; x < W; ++x) q.row(r)[x] = p.row(0, r)[x];
        y.push_back(std::move(q));
    }
    Args a;
    // With chroma weight 0 the chroma planes cannot feed the luma result.
    for (float& c : a.chroma) c = 0.0f;
    Out o(W, H, 0);
    ASSERT_EQ(run(Member::kPlain, f, 3, o, a), 1);
    Plane<U8> ph[4];
    for (Plane<U8>& p : ph) p = Plane<U8>(W, H);
    // The one-plane core gets the same noise, sharpening, weights, slots and bias, applied to the
    // luma planes alone.
    ASSERT_EQ(superRes2X(SuperRes2XWindow<Plane<U8>>{y.data(), 3, {&ph[0], &ph[1], &ph[2], &ph[3]}},
                         SuperRes2XSettings{a.noise, a.preSharpen, a.base, a.slots, a.bias}),
              1);
    const int in = 26 + 6;  // inside both work regions, clear of their smoothing borders
    for (int p = 0; p < 4; ++p) {
        for (int r = in; r < H - in; ++r)
            for (int x = in; x < W - in; ++x) ASSERT_EQ(o.p[p].row(0, r)[x], ph[p].row(r)[x]) << p << " " << x << "," << r;
        // The chroma planes hold 128 everywhere, border included.
        for (int k = 1; k < 3; ++k)
            for (int r = 0; r < H; ++r)
                for (int x = 0; x < W; ++x) ASSERT_EQ(o.p[p].row(k, r)[x], 128);
    }
}

TEST(SuperRes2XP3, SharpensOnlyTheLuma) {
    for (Member m : kMembers) {
        std::vector<P3> f = window(7, 50, 50, 1, false);
        std::vector<P3> before;
        for (const P3& p : f) before.push_back(copyOf(p));
        Out o(50, 50, 0);
        Args a;
        // Amount 3.0 is above the gate, so sharpening changes the luma.
        a.preSharpen = 3.0f;
        ASSERT_EQ(run(m, f, 3, o, a), 1);
        for (std::size_t i = 0; i < f.size(); ++i) {
            // The frames are sharpened in place, so the luma changes while the chroma planes stay
            // as they were.
            EXPECT_TRUE(same(f[i], before[i], 1, 2));
            EXPECT_FALSE(same(f[i], before[i], 0, 0));
        }
    }
}

TEST(SuperRes2XP3, ConfidenceLayout) {
    const int W = 54, H = 50;
    // Equal seeds give two identical windows, one for each run, since each run sharpens its own
    // frames in place.
    std::vector<P3> f = window(7, W, H, 1, false, 8), g = window(7, W, H, 1, false, 8);
    Out plain(W, H, 0), shown(W, H, 0);
    Args a;
    ASSERT_EQ(run(Member::kPlain, f, 3, plain, a), 1);
    a.conf = 1;
    ASSERT_EQ(run(Member::kPlain, g, 3, shown, a), 1);
    // The gradient map of the sharpened luma, as the core computes it.
    const ImSize work{W - 2 * kM, H - 2 * kM};
    Plane<U8> grad(work.width, work.height), scratch(work.width, work.height);
    // After the run g[3] holds the sharpened reference, so the map is built from sharpened luma.
    const P3& ref = g[3];
    for (int r = 0; r < work.height; ++r)
        for (int x = 0; x < work.width; ++x) {
            const int c = ref.row(0, kM + r)[kM + x];
            const int dx = std::abs(ref.row(0, kM + r)[kM + x + 1] - c), dy = std::abs(ref.row(0, kM + r + 1)[kM + x] - c);
            // This is half of dx + dy with ties going to even: a sum of 5 gives 2 and a sum of 7
            // gives 4.
            grad.row(r)[x] = static_cast<U8>((dx + dy + (((dx + dy) >> 1) & 1)) >> 1);
            scratch.row(r)[x] = static_cast<U8>(dy);
        }
    // The map is smoothed with sigma 1.2 along both axes.
    gaussBlur_8u_C1I(grad, 1.2f, 1.2f, scratch);
    for (int p = 0; p < 4; ++p)
        for (int r = 0; r < work.height; ++r)
            for (int x = 0; x < work.width; ++x) {
                // Inside the work region the luma is the same whether or not confidence is shown,
                // and plane 1 holds the smoothed gradient.
                ASSERT_EQ(shown.p[p].row(0, kM + r)[kM + x], plain.p[p].row(0, kM + r)[kM + x]) << p;
                ASSERT_EQ(shown.p[p].row(1, kM + r)[kM + x], grad.row(r)[x]) << p << " " << x << "," << r;
            }
    // Plane 2 holds each phase's own confidence: not the picture, and not one plane for all.
    EXPECT_FALSE(same(shown.p[1], plain.p[1], 2, 2));
    // Inset kM restricts the comparison to the work region.
    EXPECT_FALSE(same(shown.p[1], shown.p[3], 2, 2, kM));
}

TEST(SuperRes2XP3, PhaseContentsBeforeTheCallDoNotMatter) {
    for (Member m : kMembers) {
        std::vector<P3> f = window(7, 50, 52, 1, false), g = window(7, 50, 52, 1, false);
        // Phases prefilled with 0 and with 255 must end equal, which shows that every sample is
        // written.
        Out a0(50, 52, 0), a1(50, 52, 255);
        ASSERT_EQ(run(m, f, 3, a0, Args{}), 1);
        ASSERT_EQ(run(m, g, 3, a1, Args{}), 1);
        for (int p = 0; p < 4; ++p) EXPECT_TRUE(same(a0.p[p], a1.p[p])) << p;
    }
}

TEST(SuperRes2XP3, ASwitchedOffPassLeavesItsSlotsOutOfTheBlend) {
    // At a high noise level and on strong edges (the blend's reference plane
    // lowers every cost there) an empty slot would weigh; with one kind of
    // candidate switched off, the number of its slots must not change the result.
    struct Case {
        float bias;
        int slotsA[2], slotsB[2];
    };
    // Bias 0 switches temporal candidates off while the temporal slots go from 1 to 6; bias 1
    // keeps temporal candidates only while the spatial slots go from 1 to 6.
    const Case cases[] = {{0.0f, {3, 1}, {3, 6}}, {1.0f, {1, 3}, {6, 3}}};
    for (const Case& c : cases) {
        Out oa(50, 50, 0), ob(50, 50, 0);
        Args a;
        // Noise 150 together with the checkerboard below gives the strong-edge case described
        // above.
        for (float& n : a.noise) n = 150.0f;
        for (float& b : a.bias) b = c.bias;
        std::vector<P3> f = window(7, 50, 50, 1, false);
        for (P3& q : f)
            for (int y = 0; y < 50; ++y)
                for (int x = 0; x < 50; ++x) q.row(0, y)[x] = static_cast<U8>(((x + y) & 1) ? 250 : 5 + (x * y) % 7);
        std::vector<P3> g;
        // The copies are taken before the first run, which sharpens f in place.
        for (const P3& q : f) g.push_back(copyOf(q));
        a.slots[0] = c.slotsA[0];
        a.slots[1] = c.slotsA[1];
        ASSERT_EQ(run(Member::kPlain, f, 3, oa, a), 1);
        a.slots[0] = c.slotsB[0];
        a.slots[1] = c.slotsB[1];
        ASSERT_EQ(run(Member::kPlain, g, 3, ob, a), 1);
        for (int p = 0; p < 4; ++p) EXPECT_TRUE(same(oa.p[p], ob.p[p])) << c.bias << " " << p;
    }
}

// With refIndex 0 there is no frame at any distance: the temporal pass runs but
// no candidate reaches its slots, so only the spatial pass refines the phases,
// and a bias of 0.5 (spatial factor 64, as at 0.0) gives what 0.0 gives. At a
// high noise level on strong edges the blend's reference plane lowers every
// cost, empty slots included; those must still weigh nothing.
TEST(SuperRes2XP3, SlotsNoCandidateReachedWeighNothing) {
    for (const Member m : kMembers) {
        // The window is a single frame with no motion.
        std::vector<P3> f = window(1, 50, 50, 0, false), g;
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 50; ++x) f[0].row(0, y)[x] = static_cast<U8>(((x + y) & 1) ? 250 : 5 + (x * y) % 7);
        // This copy is for the second run, since the first run sharpens f[0] in place.
        g.push_back(copyOf(f[0]));
        Args a;
        for (float& n : a.noise) n = 120.0f;
        Out half(50, 50, 0), none(50, 50, 0);
        ASSERT_EQ(run(m, f, 0, half, a), 1);
        // Bias 0 switches temporal candidates off, and the result must equal the one given by the
        // default bias 0.5.
        for (float& b : a.bias) b = 0.0f;
        ASSERT_EQ(run(m, g, 0, none, a), 1);
        for (int p = 0; p < 4; ++p) EXPECT_TRUE(same(half.p[p], none.p[p])) << p;
    }
}

}  // namespace
