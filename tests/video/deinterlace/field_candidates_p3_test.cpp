// Three-plane field generators and the pair-cost group.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "filters/gauss_filters.h"
#include "support/code_path.h"
#include "video/deinterlace/field_candidates.h"
#include "video/generator_test_util.h"

namespace {

using namespace kelvo_test;

using P3 = Planes3<U8>;
// Checks the three-plane temporal and spatial field-candidate generators and the
// motion-compensated pair functions, each under every path forEachCodePath selects. Each generator
// is tested two ways: on constant planes whose outputs are worked by hand in row tables, and on
// random textured planes against a reference model built from m8 image operations. The run helpers
// call either the fixed-kernel K variant or the sigma variant through one shared signature. The
// model helpers rebuild the expected cost, companion and value images from the same source
// windows. They take the scratch plane's prior contents, because the sigma path's smoothing reads
// scratch.
const Model m8 = modelOf<U8>();

// The fixed separable kernels, sample by sample: float sum in tap order (tap k
// reads offset anchor - k), rounded to nearest even, saturated; vertical into the
// scratch rows b..h-b-1, then horizontal back into the cost.
Img fixedSmooth(const Img& cost, const std::vector<float>& v, const std::vector<float>& h) {
    // Half-widths of the kernels set the smoothing band. With kV5, bv = 2, so at h = 10 only rows
    // 2..7 are filtered. With kH9, bh = 4, so columns 0..3 and w-4..w-1 of those rows stay
    // unsmoothed.
    const int bv = static_cast<int>(v.size()) / 2, bh = static_cast<int>(h.size()) / 2;
    // One tap sum for a single output sample; sample(o) returns the input at offset o along the
    // pass direction.
    auto pass = [](const std::vector<float>& k, auto sample) {
        float acc = 0.0f;
        for (std::size_t t = 0; t < k.size(); ++t) {
            // For a 3-tap kernel, t = 0, 1, 2 read offsets +1, 0, -1, so the first tap weights the
            // higher-index neighbour.
            const float p = k[t] * static_cast<float>(sample(static_cast<int>(k.size()) / 2 - static_cast<int>(t)));
            acc = t == 0 ? p : acc + p;
        }
        // Rounding follows the current floating-point mode, nearest-even by default: 126.5 becomes
        // 126 and 127.5 becomes 128. The result is then clamped to 0..255.
        return std::clamp(static_cast<int>(std::nearbyint(acc)), 0, 255);
    };
    // Both images start as copies of cost. Rows outside the band, and the bh edge columns of band
    // rows, therefore keep the raw cost. When h < 2 * bv + 1, for example h = 4 with kV5, no row
    // is smoothed at all.
    Img s = cost, r = cost;
    for (int y = bv; y < cost.h - bv; ++y)
        for (int x = 0; x < cost.w; ++x) s.at(x, y) = pass(v, [&](int o) { return cost.at(x, y + o); });
    // The horizontal pass reads only from s and writes r, so every column sees the vertically
    // filtered neighbours, never half-updated ones.
    for (int y = bv; y < cost.h - bv; ++y)
        for (int x = bh; x < cost.w - bh; ++x) r.at(x, y) = pass(h, [&](int o) { return s.at(x + o, y); });
    return r;
}
// Each weight set is symmetric and sums to about 1, so a constant cost such as 16 or 15 comes back
// unchanged after rounding.
const std::vector<float> kV3{0.27406862f, 0.45186275f, 0.27406862f};
const std::vector<float> kV5{0.15246914f, 0.22184129f, 0.25137913f, 0.22184129f, 0.15246914f};
const std::vector<float> kH9{0.081674419f, 0.10164546f, 0.11883558f, 0.13051535f, 0.13465835f,
                             0.13051535f,  0.11883558f, 0.10164546f, 0.081674419f};

// Builds the chroma adjustment from the absolute differences of planes 1 and 2 between the p
// window at (xp, yp) and the q window at (xq, yq). m8.chroma folds it into target with weight cf.
// In the oracle rows, cf 64 adds the full mean difference (8 + 7 = 15).
Img chromaDiff(const Img& target, const P3& p, int xp, int yp, const P3& q, int xq, int yq, int w, int h, int cf) {
    return m8.chroma(target, m8.absDiff(imgOf(p, 1, xp, yp, w, h), imgOf(q, 1, xq, yq, w, h)),
                     m8.absDiff(imgOf(p, 2, xp, yp, w, h), imgOf(q, 2, xq, yq, w, h)), cf);
}

// ---- temporal ------------------------------------------------------------------------------------
//
// Sources: cur at (x, y) = (2, 3); curS and lineS at (x, y); X / XS at (5, 1); Y / YS at
// (0, 4); ZS at (7, 6).
struct TemporalSources {
    P3 cur, X, Y, Z;
    Plane<U8> curS, lineS, XS, YS, ZS;
};
// The largest offsets, 7 in x and 6 in y, set the source margins used in MatchesModel: W = w + 8
// and H = h + 7.
constexpr int tX = 2, tY = 3, tXX = 5, tYX = 1, tXY = 0, tYY = 4, tXZ = 7, tYZ = 6;

// Outputs of one generator call, all sized to the output. scratch is working space for the
// smoothing, but its prior contents also reach the sigma path's result.
struct Out {
    Plane<U8> cost, companion, scratch;
    P3 value;
    Out(int w, int h) : cost(w, h), companion(w, h), scratch(w, h), value(w, h) {}
};

// Only the function pointer differs between variants. Size is passed by address, and sigma is
// passed to the K variant too.
void runTemporal(bool fixed, const TemporalSources& s, ImSize size, float sigma, U8 cf, U8 factor, Out& o) {
    auto f = fixed ? temporalCandidateK_8u_P3 : temporalCandidate_8u_P3;
    f(s.cur, s.curS, s.lineS, tX, tY, &size, sigma, cf, factor, s.X, s.XS, tXX, tYX, s.Y, s.YS, tXY, tYY, s.Z, s.ZS,
      tXZ, tYZ, o.cost, o.companion, o.value, o.scratch);
}

// Expected cost, companion and three value planes produced by a model function.
struct Expect3 {
    Img cost, companion, value[3];
};

// Rebuilds the temporal generator's outputs. scratchBefore must be a snapshot taken before the
// generator runs, since the generator writes scratch.
Expect3 modelTemporal(bool fixed, const TemporalSources& s, int w, int h, float sigma, int cf, int factor,
                      const Img& scratchBefore) {
    // Cost sums |lineS - XS| and |curS - YS|. With constant sources this is |100 - 110| + |50 -
    // 56| = 16.
    Img cost = m8.sum(m8.absDiff(imgOf(s.lineS, tX, tY, w, h), imgOf(s.XS, tXX, tYX, w, h)),
                      m8.absDiff(imgOf(s.curS, tX, tY, w, h), imgOf(s.YS, tXY, tYY, w, h)));
    // In the model, the K variant always smooths with kV5 down and kH9 across. The sigma variant
    // smooths only when sigma exceeds 0.8; otherwise the raw sum is the cost.
    if (fixed)
        cost = fixedSmooth(cost, kV5, kH9);
    else if (sigma > 0.8)
        cost = blurred(cost, scratchBefore, sigma);
    // The companion is never smoothed. It is the mean of the row-pair-averaged |curS - YS| and |XS
    // - ZS|: M(6, 10) = 8 for constants.
    Img comp = m8.mean(m8.rowPairMean(m8.absDiff(imgOf(s.curS, tX, tY, w, h), imgOf(s.YS, tXY, tYY, w, h))),
                       m8.absDiff(imgOf(s.XS, tXX, tYX, w, h), imgOf(s.ZS, tXZ, tYZ, w, h)));
    // The chroma comparison pairs cur with Y, at the same origins as curS and YS in the cost.
    comp = chromaDiff(comp, s.cur, tX, tY, s.Y, tXY, tYY, w, h, cf);
    // Scaling applies only above 64. Factors 0, 32 and 64 leave 16 and 8 unchanged, while 96 turns
    // them into 16 * 96 / 64 = 24 and 12.
    if (factor > 64) {
        comp = m8.factor(comp, factor);
        cost = m8.factor(cost, factor);
    }
    Expect3 e{cost, comp, {}};
    // The value planes are a plain copy of the X window, (110, 30, 40) in the constant oracle.
    for (int k = 0; k < 3; ++k) e.value[k] = imgOf(s.X, k, tXX, tYX, w, h);
    return e;
}

// Sources are twice the 12 x 10 output, so every offset window stays inside them.
TemporalSources constTemporal(int W, int H) {
    // lineS 100, XS 110, curS 50, YS 56, ZS 120; chroma cur (60, 80), Y (64, 90); X (110, 30, 40)
    return TemporalSources{constPlanes3<U8>(W, H, 7, 60, 80),   constPlanes3<U8>(W, H, 110, 30, 40),
                           constPlanes3<U8>(W, H, 9, 64, 90),   constPlanes3<U8>(W, H, 0, 0, 0),
                           constPlane<U8>(W, H, 50),            constPlane<U8>(W, H, 100),
                           constPlane<U8>(W, H, 110),           constPlane<U8>(W, H, 56),
                           constPlane<U8>(W, H, 120)};
}

// cost |lineS - XS| (+) |curS - YS| = 16 smoothed; companion M(6, 10) = 8 plus the
// chroma term M(4, 10) = 7 scaled; the factor applies only above 64.
TEST(TemporalCandidateP3, ConstantPlaneOracle) {
    // Runs the whole block once for each code path forEachCodePath selects.
    forEachCodePath([] {
        struct Row {
            int cf, factor, cost, companion;
        };
        // Rows are {cf, factor, cost, companion}. cf 32 lifts companion 8 to 12 and cf 9 lifts it
        // to 9. Factor 96 with cf 64 scales 15 to 22, where 22.5 goes to even.
        const Row rows[] = {{8, 64, 16, 8},  {64, 64, 16, 15}, {32, 64, 16, 12}, {8, 32, 16, 8},
                            {8, 0, 16, 8},   {8, 96, 24, 12},  {64, 96, 24, 22}, {9, 64, 16, 9}};
        for (const bool fixed : {false, true})
            for (const Row& r : rows) {
                SCOPED_TRACE(std::string(fixed ? "K" : "Gaussian") + " cf " + std::to_string(r.cf) + " factor " +
                             std::to_string(r.factor));
                const int w = 12, h = 10;
                const TemporalSources s = constTemporal(24, 20);
                Out o(w, h);
                fill(o.scratch, 16);  // what the Gaussian's band rows read
                // sigma 1.5 exceeds 0.8, so the sigma variant smooths as well. Because scratch
                // already holds the constant cost, the smoothed cost stays 16.
                runTemporal(fixed, s, ImSize{w, h}, 1.5f, static_cast<U8>(r.cf), static_cast<U8>(r.factor), o);
                EXPECT_TRUE(allEqual(o.cost, w, h, r.cost));
                EXPECT_TRUE(allEqual(o.companion, w, h, r.companion));
                EXPECT_TRUE(allEqual(o.value, 0, w, h, 110));
                EXPECT_TRUE(allEqual(o.value, 1, w, h, 30));
                EXPECT_TRUE(allEqual(o.value, 2, w, h, 40));
            }
    });
}

// Compares both variants with the model on random textured sources: output sizes from 1 x 1
// upward, two sigma values, and cf and factor values around 64.
TEST(TemporalCandidateP3, MatchesModel) {
    forEachCodePath([] {
        std::mt19937 rng(81);
        const ImSize sizes[] = {{1, 1}, {3, 5}, {8, 4}, {9, 5}, {14, 11}};
        for (const bool fixed : {false, true})
            for (const ImSize sz : sizes)
                for (const float sigma : {0.8f, 1.4f})
                    for (const int cf : {0, 9, 64, 200})
                        for (const int f : {0, 64, 65, 100}) {
                            SCOPED_TRACE(std::string(fixed ? "K " : "") + std::to_string(sz.width) + " x " +
                                         std::to_string(sz.height) + " sigma " + std::to_string(sigma) + " cf " +
                                         std::to_string(cf) + " factor " + std::to_string(f));
                            // Margins of 8 and 7 cover the largest window offsets, 7 in x and 6 in
                            // y.
                            const int W = sz.width + 8, H = sz.height + 7;
                            TemporalSources s{P3(W, H),        P3(W, H),        P3(W, H),        P3(W, H),
                                              Plane<U8>(W, H), Plane<U8>(W, H), Plane<U8>(W, H), Plane<U8>(W, H),
                                              Plane<U8>(W, H)};
                            for (const P3* p : {&s.cur, &s.X, &s.Y, &s.Z}) fillTextured(*p, rng, 120, 30);
                            for (const Plane<U8>* p : {&s.curS, &s.lineS, &s.XS, &s.YS, &s.ZS})
                                fillTextured(*p, rng, 120, 30);
                            Out o(sz.width, sz.height);
                            // Random scratch contents make the model's scratchBefore matter
                            // wherever the sigma path reads scratch.
                            fillRandom(o.scratch, rng, 0, 255);
                            // The model runs first so it snapshots scratch before runTemporal
                            // overwrites it.
                            const Expect3 e =
                                modelTemporal(fixed, s, sz.width, sz.height, sigma, cf, f, imgOf(o.scratch));
                            runTemporal(fixed, s, sz, sigma, static_cast<U8>(cf), static_cast<U8>(f), o);
                            EXPECT_TRUE(sameImg(imgOf(o.cost), e.cost));
                            EXPECT_TRUE(sameImg(imgOf(o.companion), e.companion));
                            for (int k = 0; k < 3; ++k) EXPECT_TRUE(sameImg(imgOf(o.value, k), e.value[k]));
                        }
    });
}

// ---- spatial -------------------------------------------------------------------------------------
//
// lineS at (x, y) = (3, 4); A = (2, 1) on the left half, B = (24, 5) on the right.
struct SpatialSources {
    P3 cur;
    Plane<U8> curS, lineS;
};
// B starts at x = 24, past the midpoint of the 40-wide constant sources. For a 12-wide output, A
// therefore reads only left-half values and B only right-half ones.
constexpr int sX = 3, sY = 4, sXA = 2, sYA = 1, sXB = 24, sYB = 5;

// Same shape as runTemporal, plus a bias argument and only the A and B offsets.
void runSpatial(bool fixed, const SpatialSources& s, ImSize size, float sigma, U8 cf, U8 factor, U8 bias, Out& o) {
    auto f = fixed ? spatialCandidateK_8u_P3 : spatialCandidate_8u_P3;
    f(s.cur, s.curS, s.lineS, &size, sigma, cf, factor, bias, sX, sY, sXA, sYA, sXB, sYB, o.cost, o.companion,
      o.value, o.scratch);
}

// Models the spatial generator. A smoothed line cost is added to the unsmoothed A/B luma
// difference, a companion is built with a chroma adjustment, and then scale and bias apply to
// both.
Expect3 modelSpatial(bool fixed, const SpatialSources& s, int w, int h, float sigma, int cf, int factor, int bias,
                     const Img& scratchBefore) {
    const Img L = imgOf(s.lineS, sX, sY, w, h);
    // The mean of lineS's distance to curS at A and at B: M(10, 20) = 15 in the constant oracle.
    Img cost = m8.mean(m8.absDiff(L, imgOf(s.curS, sXA, sYA, w, h)), m8.absDiff(L, imgOf(s.curS, sXB, sYB, w, h)));
    // Here the fixed kernels are kV3 down and kV5 across, narrower than the temporal pair.
    if (fixed)
        cost = fixedSmooth(cost, kV3, kV5);
    else if (sigma > 0.8)
        cost = blurred(cost, scratchBefore, sigma);
    // d is the plane-0 difference between A and B. It is added after smoothing and also seeds the
    // companion: |80 - 100| = 20, so the cost is 15 + 20 = 35.
    const Img d = m8.absDiff(imgOf(s.cur, 0, sXA, sYA, w, h), imgOf(s.cur, 0, sXB, sYB, w, h));
    cost = m8.sum(cost, d);
    Img comp = chromaDiff(d, s.cur, sXA, sYA, s.cur, sXB, sYB, w, h, cf);
    // Unlike the temporal path, any factor other than 64 scales, including 0. Cost 35 at factor 32
    // gives 18 (17.5 to even), and factor 0 zeroes both outputs.
    if (factor != 64) {
        comp = m8.factor(comp, factor);
        cost = m8.factor(cost, factor);
    }
    // Bias is added after scaling and saturates at 255. Bias 5 gives 40 and 25, and bias 255 gives
    // 255. With factor 96 and bias 1, 52 + 1 = 53.
    if (bias != 0) {
        comp = m8.bias(comp, bias);
        cost = m8.bias(cost, bias);
    }
    Expect3 e{cost, comp, {}};
    // Values are the per-plane mean of the A and B windows: (80 + 100) / 2 = 90, (50 + 56) / 2 =
    // 53 and (70 + 90) / 2 = 80.
    for (int k = 0; k < 3; ++k)
        e.value[k] = m8.mean(imgOf(s.cur, k, sXA, sYA, w, h), imgOf(s.cur, k, sXB, sYB, w, h));
    return e;
}

// lineS 100; curS 90 at A, 120 at B; cur (80, 50, 70) at A, (100, 56, 90) at B:
// cost M(10, 20) = 15 smoothed (+) 20 = 35; companion 20 plus the chroma term
// M(6, 20) = 13 scaled; value (90, 53, 80); factor test != 64.
TEST(SpatialCandidateP3, ConstantPlaneOracle) {
    forEachCodePath([] {
        struct Row {
            int cf, factor, bias, cost, companion;
        };
        // Rows are {cf, factor, bias, cost, companion}. cf 0 leaves the companion at 20 before
        // scaling, so factor 96 and bias 1 give 30 + 1 = 31.
        const Row rows[] = {{8, 64, 0, 35, 20},  {64, 64, 0, 35, 33}, {8, 32, 0, 18, 10},  {64, 32, 0, 18, 16},
                            {8, 0, 0, 0, 0},     {8, 64, 5, 40, 25},  {8, 64, 255, 255, 255}, {0, 96, 1, 53, 31}};
        for (const bool fixed : {false, true})
            for (const Row& r : rows) {
                SCOPED_TRACE(std::string(fixed ? "K" : "Gaussian") + " cf " + std::to_string(r.cf) + " factor " +
                             std::to_string(r.factor) + " bias " + std::to_string(r.bias));
                const int W = 40, H = 14, w = 12, h = 8;
                // lineS is a constant 100; curS and cur are filled by half in the loop below.
                SpatialSources s{P3(W, H), Plane<U8>(W, H), constPlane<U8>(W, H, 100)};
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W; ++x) {
                        const bool left = x < W / 2;
                        s.curS.row(y)[x] = static_cast<U8>(left ? 90 : 120);
                        s.cur.row(0, y)[x] = static_cast<U8>(left ? 80 : 100);
                        s.cur.row(1, y)[x] = static_cast<U8>(left ? 50 : 56);
                        s.cur.row(2, y)[x] = static_cast<U8>(left ? 70 : 90);
                    }
                Out o(w, h);
                fill(o.scratch, 15);  // what the Gaussian's band rows read
                // sigma 2.0 exceeds 0.8, so both variants smooth. Scratch holds 15, the unsmoothed
                // mean cost, so the smoothed part stays 15.
                runSpatial(fixed, s, ImSize{w, h}, 2.0f, static_cast<U8>(r.cf), static_cast<U8>(r.factor),
                           static_cast<U8>(r.bias), o);
                EXPECT_TRUE(allEqual(o.cost, w, h, r.cost));
                EXPECT_TRUE(allEqual(o.companion, w, h, r.companion));
                EXPECT_TRUE(allEqual(o.value, 0, w, h, 90));
                EXPECT_TRUE(allEqual(o.value, 1, w, h, 53));
                EXPECT_TRUE(allEqual(o.value, 2, w, h, 80));
            }
    });
}

TEST(SpatialCandidateP3, MatchesModel) {
    forEachCodePath([] {
        std::mt19937 rng(82);
        const ImSize sizes[] = {{1, 1}, {4, 2}, {5, 3}, {7, 6}, {13, 9}};
        for (const bool fixed : {false, true})
            for (const ImSize sz : sizes)
                for (const float sigma : {0.5f, 1.2f})
                    for (const int cf : {0, 8, 64, 130})
                        for (const int f : {0, 50, 64, 80})
                            for (const int bias : {0, 12}) {
                                SCOPED_TRACE(std::string(fixed ? "K " : "") + std::to_string(sz.width) + " x " +
                                             std::to_string(sz.height) + " sigma " + std::to_string(sigma) + " cf " +
                                             std::to_string(cf) + " factor " + std::to_string(f) + " bias " +
                                             std::to_string(bias));
                                // 26 extra columns cover B's x offset of 24, and 7 extra rows
                                // cover y offsets up to 5.
                                const int W = sz.width + 26, H = sz.height + 7;
                                SpatialSources s{P3(W, H), Plane<U8>(W, H), Plane<U8>(W, H)};
                                fillTextured(s.cur, rng, 100, 30);
                                fillTextured(s.curS, rng, 100, 30);
                                fillTextured(s.lineS, rng, 100, 30);
                                Out o(sz.width, sz.height);
                                fillRandom(o.scratch, rng, 0, 255);
                                // The model runs before the generator, so scratchBefore holds the
                                // random fill.
                                const Expect3 e = modelSpatial(fixed, s, sz.width, sz.height, sigma, cf, f, bias,
                                                               imgOf(o.scratch));
                                runSpatial(fixed, s, sz, sigma, static_cast<U8>(cf), static_cast<U8>(f),
                                           static_cast<U8>(bias), o);
                                EXPECT_TRUE(sameImg(imgOf(o.cost), e.cost));
                                EXPECT_TRUE(sameImg(imgOf(o.companion), e.companion));
                                for (int k = 0; k < 3; ++k) EXPECT_TRUE(sameImg(imgOf(o.value, k), e.value[k]));
                            }
    });
}

// ---- pair-cost group -----------------------------------------------------------------------------
//
// C = cur at (x, y) = (6, 5); A = refA at (x + dxA, y + dyA) = (6 - 3, 5 + 2); B = refB
// at (6 + 4, 5 - 1).
constexpr int pX = 6, pY = 5, dxA = -3, dyA = 2, dxB = 4, dyB = -1;

// cur and the two references feed the costs, while valA and valB supply pair differences and
// values for the Sep variants.
struct PairSources {
    P3 cur, refA, refB, valA, valB;
};

// Only plane 0 of cur appears in the models. All three planes of refA and refB are kept for the
// value means.
struct PairImgs {
    Img c, a[3], b[3];
};
// Cuts the cur, refA and refB windows at the fixed pair offsets.
PairImgs pairImgs(const PairSources& s, int w, int h) {
    PairImgs p;
    p.c = imgOf(s.cur, 0, pX, pY, w, h);
    for (int k = 0; k < 3; ++k) {
        p.a[k] = imgOf(s.refA, k, pX + dxA, pY + dyA, w, h);
        p.b[k] = imgOf(s.refB, k, pX + dxB, pY + dyB, w, h);
    }
    return p;
}

// Every pair function takes refB before refA, and B's offsets before A's, in each call below.
TEST(PairCostGroup, ConstantPlaneOracles) {
    forEachCodePath([] {
        // C 10, A 14, B 20 (chroma A 54 / 100, B 60 / 120)
        const int W = 24, H = 16, w = 7, h = 5;
        PairSources s{constPlanes3<U8>(W, H, 10, 0, 0), constPlanes3<U8>(W, H, 14, 54, 100),
                      constPlanes3<U8>(W, H, 20, 60, 120), constPlanes3<U8>(W, H, 30, 31, 32),
                      constPlanes3<U8>(W, H, 40, 41, 42)};
        P3 value(w, h);
        // mcPairCost_8u_P3: t = M(10, 4) = 7 (-) floor 2 = 5; entry 0: M(5, 6) = 6; entry 5: M(10, 6) = 8
        Plane<U8> floorP = constPlane<U8>(w, h, 2);
        // cost is both read and overwritten, so each entry value starts from a fresh constant
        // plane.
        for (const int entry : {0, 5, 250}) {
            Plane<U8> cost = constPlane<U8>(w, h, entry);
            mcPairCost_8u_P3(s.cur, s.refB, s.refA, pX, pY, dxB, dyB, dxA, dyA, cost, floorP, value);
            const int want = entry == 0 ? 6 : (entry == 5 ? 8 : 130);  // 250 (+) 5 = 255; M(255, 6) = 130
            EXPECT_TRUE(allEqual(cost, w, h, want)) << "entry " << entry;
            // Values are the A/B means (14 + 20) / 2, (54 + 60) / 2 and (100 + 120) / 2.
            EXPECT_TRUE(allEqual(value, 0, w, h, 17));
            EXPECT_TRUE(allEqual(value, 1, w, h, 57));
            EXPECT_TRUE(allEqual(value, 2, w, h, 110));
        }
        // a floor above t leaves the entry cost: M(3, 6) = 4 (4.5 to even)
        Plane<U8> highFloor = constPlane<U8>(w, h, 9), cost = constPlane<U8>(w, h, 3);
        // Floor 9 exceeds t = 7, and the subtraction stops at 0 instead of wrapping, so only the
        // entry and |A - B| = 6 remain.
        mcPairCost_8u_P3(s.cur, s.refB, s.refA, pX, pY, dxB, dyB, dxA, dyA, cost, highFloor, value);
        EXPECT_TRUE(allEqual(cost, w, h, 4));

        // mcPairDiff_8u / mcPairMean_8u_P3: 4 (+) 10 = 14
        Plane<U8> d(w, h), scratch(w, h);
        // Averaging a constant over row pairs keeps 14. scratch is passed as the function's
        // working plane.
        mcPairDiff_8u(s.cur, s.refB, s.refA, pX, pY, dxB, dyB, dxA, dyA, d, scratch);
        EXPECT_TRUE(allEqual(d, w, h, 14));
        // Resets value before the call, so the values checked next cannot be left over from the
        // earlier calls.
        fill(value, 0, 0);
        // Writes the plain sum without row-pair averaging, along with the A/B value means.
        mcPairMean_8u_P3(s.cur, s.refB, s.refA, pX, pY, dxB, dyB, dxA, dyA, d, value);
        EXPECT_TRUE(allEqual(d, w, h, 14));
        EXPECT_TRUE(allEqual(value, 0, w, h, 17));
        EXPECT_TRUE(allEqual(value, 2, w, h, 110));

        // mcPairCandidate_8u_P3: meanCost M(10, 4) = 7, pairDiff 6
        Plane<U8> pairDiff(w, h), meanCost(w, h);
        // No entry cost or floor here: the mean cost and |A - B| land in separate planes.
        mcPairCandidate_8u_P3(s.cur, s.refB, s.refA, pX, pY, dxB, dyB, dxA, dyA, pairDiff, meanCost, value);
        EXPECT_TRUE(allEqual(meanCost, w, h, 7));
        EXPECT_TRUE(allEqual(pairDiff, w, h, 6));
        EXPECT_TRUE(allEqual(value, 1, w, h, 57));
        // the separate-value members: pairDiff |30 - 40| and values from valA / valB
        mcPairCandidateSep_8u_P3(s.valB, s.valA, s.cur, s.refB, s.refA, pX, pY, 1, 1, 0, 2, dxB, dyB, dxA, dyA,
                                 pairDiff, meanCost, value);
        // meanCost still comes from cur, refA and refB. pairDiff and the values use valB at (6 +
        // 1, 5 + 1) and valA at (6 + 0, 5 + 2), giving means 35, 36 and 37.
        EXPECT_TRUE(allEqual(meanCost, w, h, 7));
        EXPECT_TRUE(allEqual(pairDiff, w, h, 10));
        EXPECT_TRUE(allEqual(value, 0, w, h, 35));
        EXPECT_TRUE(allEqual(value, 2, w, h, 37));
        // Single-plane cost sources at the same 10, 14 and 20 levels, for the variant that takes
        // plain planes.
        Plane<U8> cur1 = constPlane<U8>(W, H, 10), refA1 = constPlane<U8>(W, H, 14), refB1 = constPlane<U8>(W, H, 20);
        // This variant has no value offsets, so valA and valB are read at the A and B cost
        // offsets. Value plane 1 is (31 + 41) / 2 = 36.
        mcPairCandidateSep_8u(s.valB, s.valA, cur1, refB1, refA1, pX, pY, dxB, dyB, dxA, dyA, pairDiff, meanCost,
                              value);
        EXPECT_TRUE(allEqual(meanCost, w, h, 7));
        EXPECT_TRUE(allEqual(pairDiff, w, h, 10));
        EXPECT_TRUE(allEqual(value, 1, w, h, 36));
    });
}

// Checks each pair function against m8 models on textured sources, with output sizes down to 1 x
// 1.
TEST(PairCostGroup, MatchModels) {
    forEachCodePath([] {
        std::mt19937 rng(91);
        for (const ImSize sz : {ImSize{1, 1}, ImSize{5, 2}, ImSize{9, 7}}) {
            SCOPED_TRACE(std::to_string(sz.width) + " x " + std::to_string(sz.height));
            // Margins of 12 and 8 cover x starts from 2 to 10 and y starts up to 8 across the cost
            // and value offsets.
            const int w = sz.width, h = sz.height, W = w + 12, H = h + 8;
            PairSources s{P3(W, H), P3(W, H), P3(W, H), P3(W, H), P3(W, H)};
            for (const P3* p : {&s.cur, &s.refA, &s.refB, &s.valA, &s.valB}) fillTextured(*p, rng, 120, 50);
            const PairImgs p = pairImgs(s, w, h);
            P3 value(w, h);
            // Compares each value plane with the per-plane mean of the given A and B windows.
            auto checkMeans = [&](const Img* a, const Img* b) {
                for (int k = 0; k < 3; ++k) EXPECT_TRUE(sameImg(imgOf(value, k), m8.mean(a[k], b[k])));
            };

            Plane<U8> cost(w, h), floorP(w, h);
            fillRandom(cost, rng, 0, 255);
            fillRandom(floorP, rng, 0, 40);
            // The expectation is built before the call because mcPairCost_8u_P3 overwrites cost in
            // place. t is the mean distance to C, reduced by floor and stopping at zero.
            const Img t = m8.sub(m8.mean(m8.absDiff(p.b[0], p.c), m8.absDiff(p.a[0], p.c)), imgOf(floorP));
            // The new cost is the mean of the entry plus t and the A/B distance on plane 0.
            const Img wantCost = m8.mean(m8.sum(imgOf(cost), t), m8.absDiff(p.a[0], p.b[0]));
            mcPairCost_8u_P3(s.cur, s.refB, s.refA, pX, pY, dxB, dyB, dxA, dyA, cost, floorP, value);
            EXPECT_TRUE(sameImg(imgOf(cost), wantCost));
            checkMeans(p.a, p.b);

            const Img sum = m8.sum(m8.absDiff(p.a[0], p.c), m8.absDiff(p.b[0], p.c));
            Plane<U8> scratch(w, h);
            // cost is reused as the output plane; its earlier contents play no part in the
            // expectation.
            mcPairDiff_8u(s.cur, s.refB, s.refA, pX, pY, dxB, dyB, dxA, dyA, cost, scratch);
            EXPECT_TRUE(sameImg(imgOf(cost), m8.rowPairMean(sum)));  // the last row unaveraged
            mcPairMean_8u_P3(s.cur, s.refB, s.refA, pX, pY, dxB, dyB, dxA, dyA, cost, value);
            // mcPairMean_8u_P3 gives the unaveraged sum, which differs from mcPairDiff_8u's output
            // wherever adjacent rows differ.
            EXPECT_TRUE(sameImg(imgOf(cost), sum));
            checkMeans(p.a, p.b);

            const Img meanCost = m8.mean(m8.absDiff(p.b[0], p.c), m8.absDiff(p.a[0], p.c));
            Plane<U8> pairDiff(w, h), mc(w, h);
            mcPairCandidate_8u_P3(s.cur, s.refB, s.refA, pX, pY, dxB, dyB, dxA, dyA, pairDiff, mc, value);
            EXPECT_TRUE(sameImg(imgOf(mc), meanCost));
            EXPECT_TRUE(sameImg(imgOf(pairDiff), m8.absDiff(p.a[0], p.b[0])));
            checkMeans(p.a, p.b);

            // Value offsets differ from the cost offsets, so pairDiff and the means must follow
            // these rather than dxA..dyB.
            const int dxvA = 2, dyvA = 3, dxvB = -4, dyvB = 1;
            Img va[3], vb[3];
            for (int k = 0; k < 3; ++k) {
                va[k] = imgOf(s.valA, k, pX + dxvA, pY + dyvA, w, h);
                vb[k] = imgOf(s.valB, k, pX + dxvB, pY + dyvB, w, h);
            }
            // The value offsets come in B-then-A order, ahead of the cost offsets.
            mcPairCandidateSep_8u_P3(s.valB, s.valA, s.cur, s.refB, s.refA, pX, pY, dxvB, dyvB, dxvA, dyvA, dxB, dyB,
                                     dxA, dyA, pairDiff, mc, value);
            EXPECT_TRUE(sameImg(imgOf(mc), meanCost));
            EXPECT_TRUE(sameImg(imgOf(pairDiff), m8.absDiff(va[0], vb[0])));
            checkMeans(va, vb);

            // Fresh single-plane cost sources. The value windows are cut again at the cost
            // offsets, because mcPairCandidateSep_8u takes no value offsets.
            Plane<U8> cur1(W, H), refA1(W, H), refB1(W, H);
            for (const Plane<U8>* q : {&cur1, &refA1, &refB1}) fillTextured(*q, rng, 120, 50);
            const Img c1 = imgOf(cur1, pX, pY, w, h), a1 = imgOf(refA1, pX + dxA, pY + dyA, w, h),
                      b1 = imgOf(refB1, pX + dxB, pY + dyB, w, h);
            for (int k = 0; k < 3; ++k) {
                va[k] = imgOf(s.valA, k, pX + dxA, pY + dyA, w, h);
                vb[k] = imgOf(s.valB, k, pX + dxB, pY + dyB, w, h);
            }
            mcPairCandidateSep_8u(s.valB, s.valA, cur1, refB1, refA1, pX, pY, dxB, dyB, dxA, dyA, pairDiff, mc,
                                  value);
            // meanCost comes from the single-plane sources, while pairDiff and the values come
            // from plane-wise valA and valB.
            EXPECT_TRUE(sameImg(imgOf(mc), m8.mean(m8.absDiff(b1, c1), m8.absDiff(a1, c1))));
            EXPECT_TRUE(sameImg(imgOf(pairDiff), m8.absDiff(va[0], vb[0])));
            checkMeans(va, vb);
        }
    });
}

}  // namespace
