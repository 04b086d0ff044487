// Three-plane pair generators, the local activity maps and applyLut_8u.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>

#include "filters/gauss_filters.h"
#include "support/code_path.h"
#include "video/candidates/block_candidates.h"
#include "video/generator_test_util.h"

namespace {

using namespace kelvo_test;

using P3 = Planes3<U8>;

// The three planes of one window: k[0] is luma, and k[1] and k[2] are the chroma planes that
// chromaInto combines.
struct Img3 {
    Img k[3];
};
// Takes the same w x h window at (x, y) from each of the three planes of p.
Img3 img3(const P3& p, int x, int y, int w, int h) {
    return Img3{{imgOf(p, 0, x, y, w, h), imgOf(p, 1, x, y, w, h), imgOf(p, 2, x, y, w, h)}};
}

// The 8-bit arithmetic model that every expectation below is built from.
const Model m8 = modelOf<U8>();

// How chromaInto treats the second difference: kDiff keeps only |p - q|, kMean averages it with |p
// - r|, kSum adds the two.
enum class Terms { kDiff, kMean, kSum };

// The chroma term into target (nothing when cf <= 8).
Img chromaInto(const Img& target, Terms kind, const Img3& p, const Img3& q, const Img3& r, int cf) {
    // d[0] stays empty so each index matches its plane number; only planes 1 and 2 are computed.
    Img d[3];
    for (int k = 1; k <= 2; ++k) {
        d[k] = m8.absDiff(p.k[k], q.k[k]);
        if (kind == Terms::kMean) d[k] = m8.mean(d[k], m8.absDiff(p.k[k], r.k[k]));
        if (kind == Terms::kSum) d[k] = m8.sum(d[k], m8.absDiff(p.k[k], r.k[k]));
    }
    // Both chroma maps and the gate value go to the model, which decides whether and how they
    // change target.
    return m8.chroma(target, d[1], d[2], cf);
}

// What one member should leave in its outputs: cost, companion (left empty for members without
// one) and the three value planes.
struct Expect {
    Img cost, companion;
    Img3 value;
};

// Per-plane mean of two windows; every member's value output is built this way.
Img3 meanImg3(const Img3& a, const Img3& b) {
    return Img3{{m8.mean(a.k[0], b.k[0]), m8.mean(a.k[1], b.k[1]), m8.mean(a.k[2], b.k[2])}};
}

// ---- the generators under one calling shape ------------------------------------------------------
//
// Every member runs on the same sources: cur C at (x, y) = (3, 2), refA A at
// (xA, yA) = (1, 4), refB B at (xB, yB) = (5, 1) (one-reference members read both
// from refA; the Sum members take their values from valA / valB at the reference
// positions; the Max member reads P = refA, Q = refB, R = refA at (0, 3) against
// cur at (2, 2), U = refB at (4, 0) against cur at (4, 3); pairCandidate_8u_P3 reads
// A and B from refA).
struct Sources {
    // valA and valB are read only by the Sum members, for their value output.
    P3 cur, refA, refB, valA, valB;
};
// kXB + w - 1 = 20 for w = 9, so B's block ends at column 20 in the constant-plane test.
constexpr int kX = 3, kY = 2, kXA = 1, kYA = 4, kXB = 12, kYB = 1;

// Every output is w x h; scratch goes only to members that take one.
struct Outputs {
    Plane<U8> cost, companion, scratch;
    P3 value;
    Outputs(int w, int h) : cost(w, h), companion(w, h), scratch(w, h), value(w, h) {}
};

// run calls the member with its own argument order; model builds the expectation from the same
// sources, and before is the output state ahead of the run.
struct Gen {
    const char* name;
    bool hasCompanion;
    void (*run)(const Sources&, float sigma, U8 cf, U8 factor, U8 bias, Outputs&);
    Expect (*model)(const Sources&, int w, int h, float sigma, int cf, int factor, int bias, const Outputs& before);
};

// ---- models --------------------------------------------------------------------------------------

Expect modelPairP3(const Sources& s, int w, int h, int cf, int factor, bool one, bool weighted, float sigma) {
    const Img3 c = img3(s.cur, kX, kY, w, h), a = img3(s.refA, kXA, kYA, w, h),
               b = img3(one ? s.refA : s.refB, kXB, kYB, w, h);
    // Luma cost M(M(|C-A|, |C-B|), |A-B|); on the constant planes that is M(M(4, 10), 6) = M(7, 6)
    // = 6, the half rounding to even.
    Img cost = m8.mean(m8.mean(m8.absDiff(c.k[0], a.k[0]), m8.absDiff(c.k[0], b.k[0])), m8.absDiff(a.k[0], b.k[0]));
    cost = chromaInto(cost, Terms::kMean, c, a, b, cf);
    // Scaling only above 64, so factor 32 leaves 6 and factor 128 gives 12, as the oracle rows
    // list.
    if (factor > 64) cost = m8.factor(cost, factor);
    // The cost before the median, passed as blurred's second map.
    const Img pre = cost;
    // The companion is the median-filtered cost, taken before any weighting or box.
    const Img med = Model::median(cost);
    Expect e;
    e.companion = med;
    // sigma is promoted to double against 0.8, so 0.8f (slightly above 0.8) already blurs here;
    // unweighted members end with a 5-wide box of the median instead.
    if (weighted)
        e.cost = sigma > 0.8 ? blurred(med, pre, sigma) : med;
    else
        e.cost = Model::box(med, med, 5);
    e.value = meanImg3(a, b);
    return e;
}

// No companion and no bias: bias and the prior outputs are ignored.
Expect modelBlur(const Sources& s, int w, int h, float sigma, int cf, int factor, int, const Outputs&) {
    const Img3 c = img3(s.cur, kX, kY, w, h), a = img3(s.refA, kXA, kYA, w, h), b = img3(s.refB, kXB, kYB, w, h);
    // Luma cost M(|C-B|, |C-A|) = M(10, 4) = 7 on the constant planes.
    Img cost = m8.mean(m8.absDiff(c.k[0], b.k[0]), m8.absDiff(c.k[0], a.k[0]));
    cost = chromaInto(cost, Terms::kMean, c, a, b, cf);
    const Img pre = cost;
    // Unlike modelPairP3, the median and blur come first and scaling last.
    cost = Model::median(cost);
    if (sigma > 0.8) cost = blurred(cost, pre, sigma);
    if (factor > 64) cost = m8.factor(cost, factor);
    Expect e;
    e.cost = cost;
    e.value = meanImg3(a, b);
    return e;
}

// one reads B's window from refA as well; bias is non-zero only for the one-reference member.
Expect modelSum(const Sources& s, int w, int h, float sigma, int cf, int factor, int bias, bool one) {
    const Img3 c = img3(s.cur, kX, kY, w, h), a = img3(s.refA, kXA, kYA, w, h),
               b = img3(one ? s.refA : s.refB, kXB, kYB, w, h);
    // The two luma differences are added, not averaged: 4 + 10 = 14 on the constant planes.
    Img cost = m8.sum(m8.absDiff(c.k[0], a.k[0]), m8.absDiff(c.k[0], b.k[0]));
    // kSum adds each chroma pair: plane 1 gives 4 + 10 = 14, plane 2 0 + 20 = 20, M(14, 20) = 17.
    cost = chromaInto(cost, Terms::kSum, c, a, b, cf);
    if (factor > 64) cost = m8.factor(cost, factor);
    // the companion served as scratch: it holds the last second map written into it
    const Img stale = cf > 8 ? m8.absDiff(c.k[2], b.k[2]) : m8.absDiff(c.k[0], b.k[0]);
    // The stale map goes in as blurred's second map, which is where the border rows come from.
    if (sigma > 0.8) cost = blurred(cost, stale, sigma);
    Expect e;
    e.cost = cost;
    // The companion ends as |A - B| of luma, unfiltered and unscaled: 6 on the constant planes
    // whatever the factor or chroma gate.
    e.companion = m8.absDiff(a.k[0], b.k[0]);
    // Bias comes last, on both cost and companion.
    if (bias != 0) {
        e.cost = m8.bias(e.cost, bias);
        e.companion = m8.bias(e.companion, bias);
    }
    // Values come from valA and valB at the reference positions, not from refA and refB.
    e.value = one ? meanImg3(img3(s.valA, kXA, kYA, w, h), img3(s.valA, kXB, kYB, w, h))
                  : meanImg3(img3(s.valA, kXA, kYA, w, h), img3(s.valB, kXB, kYB, w, h));
    return e;
}

Expect modelMax(const Sources& s, int w, int h, float sigma, int cf, int factor, int, const Outputs&) {
    // P = refA at (xA, yA), Q = refB at (xB, yB).
    const Img3 p = img3(s.refA, kXA, kYA, w, h), q = img3(s.refB, kXB, kYB, w, h);
    Img cost = m8.absDiff(p.k[0], q.k[0]);
    // The temporal term averages cur (2, 2) against refA (0, 3) and cur (4, 3) against refB (4,
    // 0), the same positions the run passes; on constant planes M(4, 10) = 7.
    const Img t = m8.mean(m8.absDiff(imgOf(s.cur, 0, 2, 2, w, h), imgOf(s.refA, 0, 0, 3, w, h)),
                          m8.absDiff(imgOf(s.cur, 0, 4, 3, w, h), imgOf(s.refB, 0, 4, 0, w, h)));
    cost = m8.max(cost, t);
    // Each row also takes the maximum with the term of the row below, so cost(x, y) = max(|P-Q|,
    // t(x, y), t(x, y+1)); the last row keeps only its own.
    for (int y = 0; y + 1 < h; ++y)
        for (int x = 0; x < w; ++x) cost.at(x, y) = std::max(cost.at(x, y), t.at(x, y + 1));
    // Passing q as r makes the chroma term plain |P - Q| per plane: M(6, 20) = 13 on the constant
    // planes.
    cost = chromaInto(cost, Terms::kDiff, p, q, q, cf);
    if (factor > 64) cost = m8.factor(cost, factor);
    const Img pre = cost;
    cost = Model::median(cost);
    Expect e;
    // The companion is the median; only the cost is blurred.
    e.companion = cost;
    e.cost = sigma > 0.8 ? blurred(cost, pre, sigma) : cost;
    e.value = meanImg3(p, q);
    return e;
}

Expect modelPairCandidate(const Sources& s, int w, int h, float sigma, int cf, int factor, int, const Outputs&) {
    // Both windows come from refA, at A's and at B's position.
    const Img3 a = img3(s.refA, kXA, kYA, w, h), b = img3(s.refA, kXB, kYB, w, h);
    Img cost = m8.absDiff(a.k[0], b.k[0]);
    cost = chromaInto(cost, Terms::kDiff, a, b, b, cf);
    // Scaling applies at any factor other than 64, so 32 halves the constant-plane cost: 6 becomes
    // 3.
    if (factor != 64) cost = m8.factor(cost, factor);
    const Img pre = cost;
    cost = Model::median(cost);
    Expect e;
    e.companion = cost;
    // Compared in single precision, so 0.8f does not blur here, unlike the double comparison in
    // modelPairP3.
    e.cost = sigma > 0.8f ? blurred(cost, pre, sigma) : cost;
    e.value = meanImg3(a, b);
    return e;
}

// One entry per member; each run lambda drops the parameters its member does not take, and only
// mcCandidate1Sum_8u_P3 receives bias.
const Gen kGens[] = {
    {"mcCandidate2_8u_P3", true,
     [](const Sources& s, float, U8 cf, U8 f, U8, Outputs& o) {
         mcCandidate2_8u_P3(s.cur, s.refA, s.refB, cf, f, kX, kY, kXA, kYA, kXB, kYB, o.cost, o.value, o.companion,
                            o.scratch);
     },
     [](const Sources& s, int w, int h, float, int cf, int f, int, const Outputs&) {
         return modelPairP3(s, w, h, cf, f, false, false, 0.0f);
     }},
    {"mcCandidate1_8u_P3", true,
     [](const Sources& s, float, U8 cf, U8 f, U8, Outputs& o) {
         mcCandidate1_8u_P3(s.cur, s.refA, cf, f, kX, kY, kXA, kYA, kXB, kYB, o.cost, o.value, o.companion,
                            o.scratch);
     },
     [](const Sources& s, int w, int h, float, int cf, int f, int, const Outputs&) {
         return modelPairP3(s, w, h, cf, f, true, false, 0.0f);
     }},
    {"mcCandidate2W_8u_P3", true,
     [](const Sources& s, float sg, U8 cf, U8 f, U8, Outputs& o) {
         mcCandidate2W_8u_P3(s.cur, s.refA, s.refB, sg, cf, f, kX, kY, kXA, kYA, kXB, kYB, o.cost, o.value,
                             o.companion, o.scratch);
     },
     [](const Sources& s, int w, int h, float sg, int cf, int f, int, const Outputs&) {
         return modelPairP3(s, w, h, cf, f, false, true, sg);
     }},
    {"mcCandidate1W_8u_P3", true,
     [](const Sources& s, float sg, U8 cf, U8 f, U8, Outputs& o) {
         mcCandidate1W_8u_P3(s.cur, s.refA, sg, cf, f, kX, kY, kXA, kYA, kXB, kYB, o.cost, o.value, o.companion,
                             o.scratch);
     },
     [](const Sources& s, int w, int h, float sg, int cf, int f, int, const Outputs&) {
         return modelPairP3(s, w, h, cf, f, true, true, sg);
     }},
    {"mcCandidate2Blur_8u_P3", false,
     [](const Sources& s, float sg, U8 cf, U8 f, U8, Outputs& o) {
         // These members take the size by pointer, here the size of the cost output.
         const ImSize size = o.cost.size();
         mcCandidate2Blur_8u_P3(s.cur, &size, sg, cf, f, kX, kY, s.refA, kXA, kYA, s.refB, kXB, kYB, o.cost, o.value,
                                o.scratch);
     },
     modelBlur},
    {"mcCandidate2Sum_8u_P3", true,
     [](const Sources& s, float sg, U8 cf, U8 f, U8, Outputs& o) {
         // The Sum members take no scratch plane; their companion serves as scratch, which is what
         // modelSum's stale map follows.
         mcCandidate2Sum_8u_P3(s.cur, s.refA, s.refB, s.valA, s.valB, sg, cf, f, kX, kY, kXA, kYA, kXB, kYB, o.cost,
                               o.value, o.companion);
     },
     [](const Sources& s, int w, int h, float sg, int cf, int f, int, const Outputs&) {
         return modelSum(s, w, h, sg, cf, f, 0, false);
     }},
    {"mcCandidate1Sum_8u_P3", true,
     [](const Sources& s, float sg, U8 cf, U8 f, U8 bias, Outputs& o) {
         mcCandidate1Sum_8u_P3(s.cur, s.refA, s.valA, sg, cf, f, bias, kX, kY, kXA, kYA, kXB, kYB, o.cost, o.value,
                               o.companion);
     },
     [](const Sources& s, int w, int h, float sg, int cf, int f, int bias, const Outputs&) {
         return modelSum(s, w, h, sg, cf, f, bias, true);
     }},
    {"mcCandidate2Max_8u_P3", true,
     [](const Sources& s, float sg, U8 cf, U8 f, U8, Outputs& o) {
         const ImSize size = o.cost.size();
         // The literal positions (2, 2), (0, 3), (4, 3) and (4, 0) must stay equal to those in
         // modelMax.
         mcCandidate2Max_8u_P3(s.cur, &size, sg, cf, f, s.refA, kXA, kYA, s.refB, kXB, kYB, 2, 2, s.refA, 0, 3, 4, 3,
                               s.refB, 4, 0, o.cost, o.companion, o.value, o.scratch);
     },
     modelMax},
    {"pairCandidate_8u_P3", true,
     [](const Sources& s, float sg, U8 cf, U8 f, U8, Outputs& o) {
         const ImSize size = o.cost.size();
         // Only refA is passed, for both A's and B's block.
         pairCandidate_8u_P3(s.refA, &size, sg, cf, f, kXA, kYA, kXB, kYB, o.cost, o.companion, o.value, o.scratch);
     },
     modelPairCandidate},
};

// valA and valB equal refA and refB, so every member's value is M(14, 20) = 17, M(54, 60) = 57 and
// M(100, 120) = 110.
Sources constSources(int W, int H) {
    // luma C 10, A 14, B 20; chroma C (50, 100), A (54, 100), B (60, 120)
    Sources s{constPlanes3<U8>(W, H, 10, 50, 100), constPlanes3<U8>(W, H, 14, 54, 100),
              constPlanes3<U8>(W, H, 20, 60, 120), constPlanes3<U8>(W, H, 14, 54, 100),
              constPlanes3<U8>(W, H, 20, 60, 120)};
    return s;
}

// Members reading A and B from one image get halves: A's block on the left (14,
// columns below 11), B's on the right (20).
void splitRefA(Sources& s) {
    // With w = 9, A's block covers columns 1..9 and B's 12..20, so the split at column 11 gives
    // each block a single constant.
    const int W = s.refA.width;
    for (int k = 0; k < 3; ++k) {
        const int left[3] = {14, 54, 100}, right[3] = {20, 60, 120};
        for (int y = 0; y < s.refA.height; ++y)
            for (int x = 0; x < W; ++x) {
                s.refA.row(k, y)[x] = static_cast<U8>(x < 11 ? left[k] : right[k]);
                // valA gets the same split, for mcCandidate1Sum_8u_P3's values.
                s.valA.row(k, y)[x] = static_cast<U8>(x < 11 ? left[k] : right[k]);
            }
    }
}

// ---- constant-plane oracles ------------------------------------------------------------------------

// C 10, A 14, B 20 (chroma left out, cf 8): luma cost and companion of each member,
// at factors 64, 32 and 128, and the chroma term at cf 64 (see constSources: the
// mean-of-differences terms are M(M(4, 10), M(0, 20)) = 8, the sums M(14, 20) = 17,
// the plain differences M(6, 20) = 13).
TEST(PairCandidatesP3, ConstantPlaneOracles) {
    struct Row {
        const char* name;
        // companion64 of -1 marks a member with no companion; chromaAdd is what cf 64 adds to
        // cost64, e.g. 6 + 8 = 14 or 14 + 17 = 31.
        int cost64, cost32, cost128, companion64, chromaAdd;
    };
    const Row rows[] = {
        {"mcCandidate2_8u_P3", 6, 6, 12, 6, 8},   {"mcCandidate1_8u_P3", 6, 6, 12, 6, 8},
        {"mcCandidate2W_8u_P3", 6, 6, 12, 6, 8},  {"mcCandidate1W_8u_P3", 6, 6, 12, 6, 8},
        {"mcCandidate2Blur_8u_P3", 7, 7, 14, -1, 8}, {"mcCandidate2Sum_8u_P3", 14, 14, 28, 6, 17},
        {"mcCandidate1Sum_8u_P3", 14, 14, 28, 6, 17}, {"mcCandidate2Max_8u_P3", 7, 7, 14, 7, 13},
        {"pairCandidate_8u_P3", 6, 3, 12, 6, 13},
    };
    forEachCodePath([&] {
        for (const Row& r : rows) {
            const Gen* g = nullptr;
            for (const Gen& c : kGens)
                if (std::string(c.name) == r.name) g = &c;
            ASSERT_NE(g, nullptr);
            SCOPED_TRACE(r.name);
            // One-reference members are found by a '1' in the name, plus pairCandidate_8u_P3, and
            // read both blocks from a split refA.
            const bool oneRef = std::string(r.name).find('1') != std::string::npos || std::string(r.name) == "pairCandidate_8u_P3";
            const int w = 9, h = 10;
            for (const float sigma : {0.5f, 1.5f}) {
                Sources s = constSources(24, 20);  // B's block reaches column 20
                if (oneRef) splitRefA(s);
                struct Case {
                    int cf, factor, cost, companion;
                };
                const int withChroma = r.cost64 + r.chromaAdd;
                // cf 0 and 8 leave chroma out; at factor 32 the companion follows the cost only
                // where scaling changed it (pairCandidate: 3), and at 128 it becomes the scaled
                // cost.
                const Case cases[] = {{8, 64, r.cost64, r.companion64},
                                      {0, 32, r.cost32, r.cost32 == r.cost64 ? r.companion64 : r.cost32},
                                      {8, 128, r.cost128, r.companion64 < 0 ? -1 : r.cost128},
                                      {64, 64, withChroma, r.companion64 < 0 ? -1 : withChroma}};
                for (const Case& c : cases) {
                    SCOPED_TRACE("sigma " + std::to_string(sigma) + ", cf " + std::to_string(c.cf) + ", factor " +
                                 std::to_string(c.factor));
                    Outputs o(w, h);
                    // Zeroed so every run starts from the same scratch contents.
                    fill(o.scratch, 0);
                    g->run(s, sigma, static_cast<U8>(c.cf), static_cast<U8>(c.factor), 0, o);
                    const bool sum = std::string(r.name).find("Sum") != std::string::npos;
                    if (sum && sigma > 0.8f) {
                        // the Gaussian's top and bottom 4 rows come from the companion used as
                        // scratch: |C - B| (10), or |C_2 - B_2| (20) once the chroma term ran
                        const int band = c.cf > 8 ? 20 : 10;
                        // Only columns 4..w-5 are checked in this case.
                        for (int y = 0; y < h; ++y)
                            for (int x = 4; x < w - 4; ++x)
                                EXPECT_EQ(o.cost.row(y)[x], (y < 4 || y >= h - 4) ? band : c.cost) << x << ", " << y;
                    } else {
                        EXPECT_TRUE(allEqual(o.cost, w, h, c.cost));
                    }
                    // Skipped for the Blur member, whose rows carry -1.
                    if (c.companion >= 0 && r.companion64 >= 0) {
                        // The Sum members' companion is |A - B| of luma, 6 at every factor and
                        // chroma gate.
                        EXPECT_TRUE(allEqual(o.companion, w, h, sum ? 6 : c.companion));
                    }
                    // Values are fixed by constSources and do not depend on sigma, factor or
                    // chroma gate.
                    EXPECT_TRUE(allEqual(o.value, 0, w, h, 17));
                    EXPECT_TRUE(allEqual(o.value, 1, w, h, 57));
                    EXPECT_TRUE(allEqual(o.value, 2, w, h, 110));
                }
            }
        }
    });
}

// ---- random sources against the models --------------------------------------------------------------

TEST(PairCandidatesP3, MatchModels) {
    forEachCodePath([] {
        std::mt19937 rng(51);
        // Sizes include 1 x 1, with sources large enough for every offset.
        const ImSize sizes[] = {{1, 1}, {3, 4}, {6, 5}, {12, 11}};
        // (chroma factor, factor) pairs: chroma off at 0 and 8, on at 9, unscaled at 64
        const int gates[][2] = {{0, 0}, {8, 64}, {9, 96}, {64, 32}, {100, 255}};
        const float sigmas[] = {0.5f, 0.8f, 1.3f};
        for (const Gen& g : kGens)
            for (const ImSize sz : sizes)
                for (const float sigma : sigmas)
                    for (const auto& gate : gates) {
                        const int cf = gate[0], f = gate[1];
                            SCOPED_TRACE(std::string(g.name) + " " + std::to_string(sz.width) + " x " +
                                         std::to_string(sz.height) + " sigma " + std::to_string(sigma) + " cf " +
                                         std::to_string(cf) + " factor " + std::to_string(f));
                            // Margins of 14 columns and 8 rows cover the farthest offsets, kXB =
                            // 12 and kYA = 4.
                            const int W = sz.width + 14, H = sz.height + 8;
                            Sources s{P3(W, H), P3(W, H), P3(W, H), P3(W, H), P3(W, H)};
                            for (const P3* p : {&s.cur, &s.refA, &s.refB, &s.valA, &s.valB})
                                fillTextured(*p, rng, 110, 25);
                            Outputs o(sz.width, sz.height);
                            // Random scratch and companion contents, so a result that depends on
                            // them shows up as a mismatch.
                            fillRandom(o.scratch, rng, 0, 255);
                            fillRandom(o.companion, rng, 0, 255);
                            // Bias 9 only at factor 32; only mcCandidate1Sum_8u_P3 passes it on.
                            const int bias = f == 32 ? 9 : 0;
                            // The model runs first because the run overwrites the outputs it is
                            // handed.
                            const Expect e = g.model(s, sz.width, sz.height, sigma, cf, f, bias, o);
                            g.run(s, sigma, static_cast<U8>(cf), static_cast<U8>(f), static_cast<U8>(bias), o);
                            EXPECT_TRUE(sameImg(imgOf(o.cost), e.cost));
                            if (g.hasCompanion) {
                                EXPECT_TRUE(sameImg(imgOf(o.companion), e.companion));
                            }
                            for (int k = 0; k < 3; ++k) EXPECT_TRUE(sameImg(imgOf(o.value, k), e.value.k[k]));
                        }
    });
}

// Sigma exactly 0.8f: blurred by the members that compare in double precision
// (0.8f is slightly above 0.8), not by pairCandidate_8u_P3 (single precision).
TEST(PairCandidatesP3, SigmaGatePrecision) {
    // Textured sources, so a blur changes the median map and the comparison below can tell the two
    // cases apart.
    std::mt19937 rng(52);
    const int w = 12, h = 12;
    Sources s{P3(30, 20), P3(30, 20), P3(30, 20), P3(30, 20), P3(30, 20)};
    for (const P3* p : {&s.cur, &s.refA, &s.refB, &s.valA, &s.valB}) fillTextured(*p, rng, 110, 40);
    for (const Gen& g : kGens) {
        if (std::string(g.name) != "mcCandidate2W_8u_P3" && std::string(g.name) != "pairCandidate_8u_P3") continue;
        SCOPED_TRACE(g.name);
        Outputs o(w, h);
        // Chroma off and factor 64, so the cost differs from the companion only through the blur.
        g.run(s, 0.8f, 0, 64, 0, o);
        const bool blurredHere = std::string(g.name) == "mcCandidate2W_8u_P3";
        // Without a blur the cost equals the companion, the median map.
        EXPECT_EQ(static_cast<bool>(sameImg(imgOf(o.cost), imgOf(o.companion))), !blurredHere);
    }
}

// ---- local activity ----------------------------------------------------------------------------------

template <typename T>
Img modelActivity(const Planes3<T>& img, int x, int y, int w, int h) {
    // The window offset needs a one-pixel margin on every side, since the four neighbours are
    // read.
    const Model m = modelOf<T>();
    const Img p = imgOf(img, 0, x, y, w, h);
    // Mean of the left and right differences, then of up and down, then of the two.
    const Img hor = m.mean(m.absDiff(p, imgOf(img, 0, x - 1, y, w, h)), m.absDiff(p, imgOf(img, 0, x + 1, y, w, h)));
    const Img ver = m.mean(m.absDiff(p, imgOf(img, 0, x, y - 1, w, h)), m.absDiff(p, imgOf(img, 0, x, y + 1, w, h)));
    return m.mean(hor, ver);
}

TEST(LocalActivity, MatchesModelBothSampleTypes) {
    forEachCodePath([] {
        std::mt19937 rng(61);
        for (const ImSize sz : {ImSize{1, 1}, ImSize{5, 3}, ImSize{16, 9}}) {
            // Two pixels of margin on each side; the offsets (2, 1) and (1, 2) stay within them.
            Planes3<U8> i8(sz.width + 4, sz.height + 4);
            fillRandom(i8, rng, 0, 255);
            Plane<U8> out(sz.width, sz.height), s1(sz.width, sz.height), s2(sz.width, sz.height);
            // The 8-bit variant takes two scratch planes; both variants return 1.
            EXPECT_EQ(localActivity_8u_P3(i8, 2, 1, out, s1, s2), 1);
            EXPECT_TRUE(sameImg(imgOf(out), modelActivity(i8, 2, 1, sz.width, sz.height)));

            Planes3<short> i16(sz.width + 4, sz.height + 4);
            fillRandom(i16, rng, 0, 32767);
            Plane<short> o16(sz.width, sz.height);
            EXPECT_EQ(localActivity_16s_P3(i16, 1, 2, o16), 1);
            EXPECT_TRUE(sameImg(imgOf(o16), modelActivity(i16, 1, 2, sz.width, sz.height)));
        }
        // order of the means: left 1, right 2 -> 2; up 0, down 3 -> 2 (1.5 to even); M(2, 2) = 2
        Planes3<U8> img = constPlanes3<U8>(3, 3, 10, 0, 0);
        img.row(0, 1)[0] = 11;
        img.row(0, 1)[2] = 12;
        img.row(0, 2)[1] = 13;
        Plane<U8> out(1, 1), s1(1, 1), s2(1, 1);
        localActivity_8u_P3(img, 1, 1, out, s1, s2);
        EXPECT_EQ(out.row(0)[0], 2);
        // one scratch passed twice: the vertical term is |P - P_down| (3): M(2, 3) = 2
        localActivity_8u_P3(img, 1, 1, out, s1, s1);
        EXPECT_EQ(out.row(0)[0], 2);
        // Only the down neighbour changes, so the two calls now give different results.
        img.row(0, 2)[1] = 16;  // down 6: vertical M(0, 6) = 3 -> M(2, 3) = 2; alone 6 -> M(2, 6) = 4
        localActivity_8u_P3(img, 1, 1, out, s1, s2);
        EXPECT_EQ(out.row(0)[0], 2);
        localActivity_8u_P3(img, 1, 1, out, s1, s1);
        EXPECT_EQ(out.row(0)[0], 4);
    });
    // a zero-size output allocates and writes nothing
    Planes3<short> img(4, 4);
    Plane<short> empty(0, 0);
    // Returns 1 even with nothing to compute.
    EXPECT_EQ(localActivity_16s_P3(img, 1, 1, empty), 1);
}

// ---- applyLut_8u ----------------------------------------------------------------------------------------

TEST(ApplyLut8u, MapsEverySampleOfTheSize) {
    std::array<U8, 256> table{};
    // Decreasing table, e.g. 0 maps to 255 and 255 to 128, so a sample left unmapped is easy to
    // tell apart.
    for (int i = 0; i < 256; ++i) table[static_cast<std::size_t>(i)] = static_cast<U8>(255 - i / 2);
    // Both planes are larger than the 6 x 4 size, and dst starts at 1 so samples outside the size
    // must stay 1.
    Plane<U8> src(7, 5), dst = constPlane<U8>(9, 6, 1);
    std::mt19937 rng(71);
    fillRandom(src, rng, 0, 255);
    // Source and destination steps are passed separately, so rows are addressed by each plane's
    // own step.
    applyLut_8u(src.data, src.step, dst.data, dst.step, ImSize{6, 4}, table.data());
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 9; ++x) {
            const int want = (x < 6 && y < 4) ? table[src.row(y)[x]] : 1;
            EXPECT_EQ(dst.row(y)[x], want) << x << ", " << y;
        }
    // in place
    Plane<U8> p(5, 3);
    fillRandom(p, rng, 0, 255);
    const Img before = imgOf(p);
    // Same pointer and step for source and destination.
    applyLut_8u(p.data, p.step, p.data, p.step, ImSize{5, 3}, table.data());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(p.row(y)[x], table[static_cast<std::size_t>(before.at(x, y))]);
    // empty or negative sizes write nothing
    for (const ImSize sz : {ImSize{0, 4}, ImSize{4, 0}, ImSize{-3, 2}, ImSize{2, -1}}) {
        Plane<U8> d = constPlane<U8>(4, 4, 7);
        applyLut_8u(src.data, src.step, d.data, d.step, sz, table.data());
        EXPECT_TRUE(allEqual(d, 4, 4, 7));
    }
}

}  // namespace
