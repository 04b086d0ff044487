// Motion-compensated fusion: the plan's factors and deviation sets, the argument
// gates, the border and confidence layouts, the temporal bias thresholds and the
// denoising of still and panning windows.
#include "video/fusion/fuse_frames_mc.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fusion_test_util.h"
#include "video/superres/direction_pairs.h"
#include "video/fusion/fusion_plan.h"
#include "video/superres/plane_triple.h"

namespace {

using namespace kelvo_test;
using U8 = unsigned char;
using P3 = Planes3<U8>;
using fusion_plan::DeviationSet;

// Defaults shared by both fusion entry points. Each test changes only the fields it exercises and
// leaves the rest as set here.
struct Args {
    float noise = 8.0f;
    float preSharpen = 2.0f;
    float baseWeight = 0.3f;
    float chromaWeight = 0.5f;
    // Index 0 is the spatial slot count and index 1 the temporal one. The gate test expects 6 + 6
    // to be processed, while 6 + 7, or a zero in either slot, gives a copy of the centre.
    int slots[2] = {3, 3};
    float bias = 0.65f;
    int range[2] = {2, 2};
    int showConfidence = 0;
    const float* sigmas = nullptr;  // set: the Gaussian-smoothed core
};

// A non-null sigmas selects fuseFramesMCW_8u_P3, which takes sigmas between bias and range;
// otherwise fuseFramesMC_8u_P3 runs with the same other arguments. The chosen function's return
// value is passed through unchanged.
int run(Window<U8>& frames, int a, P3& out, const Args& g) {
    if (g.sigmas != nullptr)
        return fuseFramesMCW_8u_P3(frames.data(), a, out, g.noise, g.preSharpen, g.baseWeight, g.chromaWeight, g.slots,
                                   g.bias, g.sigmas, g.range, g.showConfidence);
    return fuseFramesMC_8u_P3(frames.data(), a, out, g.noise, g.preSharpen, g.baseWeight, g.chromaWeight, g.slots,
                              g.bias, g.range, g.showConfidence);
}

// Builds the state a processed run is expected to leave in a frame. It sharpens a copy of f by
// amount on plane 0 and by 1.0 on planes 1 and 2, and leaves f itself unchanged.
P3 sharpened(const P3& f, float amount) {
    P3 s = copyOf(f);
    PlaneTriple<U8> t;
    const float amounts[3] = {amount, 1.0f, 1.0f};
    t.sharpen_8u_P3(s, amounts, 0);
    return s;
}

// Per the table, a bias above 0.5 scales the spatial factor by 2 × bias from a unit of 64 (0.75 →
// 96, 0.65 → 83). A bias below 0.5 scales the temporal factor by 2 × (1 - bias) (0.25 → 96, 0 →
// 128). Results wrap to eight bits: bias 2.0 gives 256 → 0, and chroma -0.5 gives -32 → 224.
TEST(FusionPlan, FactorsFollowTheBiasAndWrapToEightBits) {
    struct Case {
        float bias, chroma;
        int spatial, temporal, chromaFactor;
    };
    const Case cases[] = {
        {0.75f, 0.5f, 96, 64, 32}, {0.5f, 1.0f, 64, 64, 64},  {0.25f, 0.0f, 64, 96, 0}, {0.0f, 4.0f, 64, 128, 0},
        {1.0f, 3.99f, 128, 64, 255}, {2.0f, -0.5f, 0, 64, 224}, {0.65f, 1e12f, 83, 64, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "bias " << c.bias << ", chroma " << c.chroma);
        const fusion_plan::Factors f = fusion_plan::factors(c.bias, c.chroma);
        EXPECT_EQ(f.spatial, c.spatial);
        EXPECT_EQ(f.temporal, c.temporal);
        EXPECT_EQ(f.chroma, c.chromaFactor);
    }
    // the float bias compared with the double thresholds
    EXPECT_FALSE(fusion_plan::temporalOn(0.049f));
    // As a float, 0.05f lies slightly above the double 0.05 and 0.95f slightly below 0.95. Both
    // therefore fall on the enabled side, while 0.049f and 0.951f fall outside.
    EXPECT_TRUE(fusion_plan::temporalOn(0.05f));
    EXPECT_TRUE(fusion_plan::spatialOn(0.95f));
    EXPECT_FALSE(fusion_plan::spatialOn(0.951f));
}

TEST(FusionPlan, DeviationSetsAndCandidateCounts) {
    struct Case {
        int vx, vy;
        DeviationSet set;
    };
    // In these cases (0, 0) alone is still, vectors whose two components are both even are fast,
    // and any odd component makes the vector slow.
    const Case cases[] = {{0, 0, DeviationSet::still}, {1, 1, DeviationSet::slow},  {-2, -5, DeviationSet::slow},
                          {-3, 0, DeviationSet::slow}, {2, 0, DeviationSet::fast},  {0, 2, DeviationSet::fast},
                          {-4, 2, DeviationSet::fast}, {1, -1, DeviationSet::slow}};
    for (const Case& c : cases)
        EXPECT_EQ(fusion_plan::deviationSet(c.vx, c.vy), c.set) << c.vx << ", " << c.vy;

    EXPECT_EQ(directionPairs[0].size(), 16u);
    // Each set's count is checked for four sample offsets. Fast has no deviations at 4, so its
    // count of 83 comes from the other candidates alone.
    EXPECT_EQ(fusion_plan::temporalCandidateCount(DeviationSet::still, 4), 108);
    EXPECT_EQ(fusion_plan::temporalCandidateCount(DeviationSet::slow, 4), 92);
    EXPECT_EQ(fusion_plan::temporalCandidateCount(DeviationSet::fast, 4), 83);
    EXPECT_EQ(fusion_plan::temporalCandidateCount(DeviationSet::still, 0), 0);
    EXPECT_TRUE(fusion_plan::deviations(DeviationSet::fast, 4).empty());
    const std::vector<int> k3(fusion_plan::deviations(DeviationSet::still, 3).begin(),
                              fusion_plan::deviations(DeviationSet::still, 3).end());
    EXPECT_EQ(k3, (std::vector<int>{-2, -1, 0, 1, 2}));
}

// Every gate: its result, what out holds and whether the frames were sharpened.
TEST(FuseFramesMC, GatesDecideResultOutputAndFrames) {
    // processed: out is fused and the frames are sharpened. copy: out equals the unsharpened
    // centre and the frames are unchanged. untouched: out keeps its fill of 9.
    enum Expect { processed, copy, untouched };
    struct Case {
        std::string name;
        int a, w, h, S, T, rangeX, rangeY;
        float noise;
        int rc;
        Expect expect;
        bool smallFrame = false;
    };
    // Per the case names, a = 2 with range 2 leaves a margin of 12. A width of 25 then leaves an
    // inner width of 1, which is copied, and a height of 26 leaves an inner height of 2, which is
    // processed. A noise of 0.5 returns 1 yet still only copies.
    const Case cases[] = {
        {"twelve slots", 2, 40, 36, 6, 6, 2, 2, 8.0f, 1, processed},
        {"thirteen slots", 2, 40, 36, 6, 7, 2, 2, 8.0f, 0, copy},
        {"no spatial slot", 2, 40, 36, 0, 3, 2, 2, 8.0f, 0, copy},
        {"no temporal slot", 2, 40, 36, 3, 0, 2, 2, 8.0f, 0, copy},
        {"nine frames", 4, 40, 36, 3, 3, 2, 2, 8.0f, 1, processed},
        {"eleven frames", 5, 60, 60, 3, 3, 2, 2, 8.0f, 0, copy},
        {"negative half window", -1, 40, 36, 3, 3, 2, 2, 8.0f, 0, untouched},
        {"negative column range", 2, 40, 36, 3, 3, -1, 2, 8.0f, 0, copy},
        {"negative row range", 2, 40, 36, 3, 3, 2, -3, 8.0f, 0, copy},
        {"inner width 1", 2, 25, 36, 3, 3, 2, 2, 8.0f, 0, copy},
        {"inner height 2", 2, 40, 26, 3, 3, 2, 2, 8.0f, 1, processed},
        {"one frame", 0, 20, 20, 3, 3, 4, 4, 8.0f, 1, processed},
        {"noise at the gate", 2, 40, 36, 3, 3, 2, 2, 0.50001f, 1, processed},
        {"noise below the gate", 2, 40, 36, 3, 3, 2, 2, 0.5f, 1, copy},
        {"a frame smaller than the centre", 2, 40, 36, 3, 3, 2, 2, 8.0f, 0, copy, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A negative half window still gets one frame, so frames.data() points at a real record.
        // That case compares against outBefore and never indexes before[a].
        const int count = c.a < 0 ? 1 : 2 * c.a + 1;
        Window<U8> frames = randomWindow<U8>(count, c.w, c.h, 7);
        // Shrinking frame 0 by one row makes it smaller than the centre at index 2.
        if (c.smallFrame) frames[0].reallocate(c.w, c.h - 1);
        const Window<U8> before = copyOf(frames);
        P3 out = copyOf(frames[0]);
        // The fill of 9 separates an untouched output from a copy of the centre.
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < out.height; ++y) std::fill(out.row(k, y), out.row(k, y) + out.width, U8{9});
        const P3 outBefore = copyOf(out);
        Args g;
        g.noise = c.noise;
        g.slots[0] = c.S;
        g.slots[1] = c.T;
        g.range[0] = c.rangeX;
        g.range[1] = c.rangeY;
        EXPECT_EQ(run(frames, c.a, out, g), c.rc);
        if (c.expect != processed) {  // out untouched or the centre's copy; the window as it was
            EXPECT_TRUE(samePlanes(out, c.expect == untouched ? outBefore : before[static_cast<std::size_t>(c.a)]));
            EXPECT_TRUE(sameWindow(frames, before));
        } else {
            // Every frame in the window, not only the centre, is sharpened in place.
            for (std::size_t i = 0; i < frames.size(); ++i)
                EXPECT_TRUE(samePlanes(frames[i], sharpened(before[i], g.preSharpen))) << "frame " << i;
            const P3& centre = frames[static_cast<std::size_t>(c.a)];
            const int mx = searchMargin(c.a, c.rangeX), my = searchMargin(c.a, c.rangeY);
            // The border matches the sharpened centre and not the original one, so it is taken
            // after pre-sharpening.
            EXPECT_TRUE(sameBorder(out, centre, mx, my));
            EXPECT_FALSE(sameBorder(out, before[static_cast<std::size_t>(c.a)], mx, my));
        }
    }
}

TEST(FuseFramesMC, FlatFramesStayFlatAndShowFullConfidence) {
    for (const int show : {0, 1}) {
        SCOPED_TRACE(show);
        Window<U8> frames = flatWindow<U8>(5, 36, 34, 100, 120, 140);
        P3 out;
        Args g;
        g.showConfidence = show;
        ASSERT_EQ(run(frames, 2, out, g), 1);
        const int m = searchMargin(2, 2);
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x) {
                // The margin matches the default range of 2 and half window of 2. Only inside this
                // region may confidence replace plane 2.
                const bool inner = x >= m && y >= m && x < out.width - m && y < out.height - m;
                ASSERT_EQ(out.row(0, y)[x], 100);
                ASSERT_EQ(out.row(1, y)[x], 120);
                // every candidate costs 0 and weighs 255
                ASSERT_EQ(out.row(2, y)[x], show != 0 && inner ? 255 : 140) << x << ", " << y;
            }
    }
}

// Confidence replaces plane 2 of the inner region only; planes 0 and 1 keep the
// fused picture.
TEST(FuseFramesMC, ConfidenceReplacesOnlyPlaneTwoInside) {
    // Samples lie in 90..130. The window is copied twice because each run sharpens its frames in
    // place, so both runs start from identical input.
    const Window<U8> source = randomWindow<U8>(3, 30, 28, 11, 90, 130);
    Window<U8> f1 = copyOf(source), f2 = copyOf(source);
    P3 plain, shown;
    Args g;
    ASSERT_EQ(run(f1, 1, plain, g), 1);
    g.showConfidence = 1;
    ASSERT_EQ(run(f2, 1, shown, g), 1);
    const int m = searchMargin(1, 2);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < plain.height; ++y)
            for (int x = 0; x < plain.width; ++x) {
                const bool inner = x >= m && y >= m && x < plain.width - m && y < plain.height - m;
                if (k < 2 || !inner) {
                    ASSERT_EQ(shown.row(k, y)[x], plain.row(k, y)[x]) << k << ": " << x << ", " << y;
                }
            }
    // In the shown run the border still comes from the sharpened centre, with confidence confined
    // to the inner region.
    EXPECT_TRUE(sameBorder(shown, f2[1], m, m));
}

// The thresholds 0.05 and 0.95 are doubles: 0.049f makes no temporal candidate
// (the other frames do not matter), 0.05f does; 0.951f makes no spatial candidate
// (its factor then does not matter), 0.95f does.
TEST(FuseFramesMC, TemporalBiasThresholds) {
    const Scene s = scene(44, 40, 12, 3);
    // The still window uses zero motion with noise sigma 6. Frames 0 and 4 are then swapped for
    // unrelated random frames, so any temporal candidate changes the result.
    const Window<U8> still = panningWindow<U8>(s, 2, 44, 40, 0, 0, 6.0, 5);
    Window<U8> otherFrames = copyOf(still);
    otherFrames[0] = std::move(randomWindow<U8>(1, 44, 40, 99)[0]);
    otherFrames[4] = std::move(randomWindow<U8>(1, 44, 40, 98)[0]);
    // Each call fuses a fresh copy because run sharpens in place, which keeps repeated calls on
    // one window comparable.
    auto fused = [](const Window<U8>& w, float bias, const float* sigmas) {
        Window<U8> f = copyOf(w);
        P3 out;
        Args g;
        g.bias = bias;
        g.sigmas = sigmas;
        EXPECT_EQ(run(f, 2, out, g), 1);
        return out;
    };
    const float sigmas[2] = {1.2f, 1.5f};
    // nullptr runs fuseFramesMC (box costs) and sigmas runs fuseFramesMCW (Gaussian costs). Both
    // paths must honour the same thresholds.
    for (const float* sg : {static_cast<const float*>(nullptr), sigmas}) {
        SCOPED_TRACE(sg == nullptr ? "box" : "Gaussian");
        EXPECT_TRUE(samePlanes(fused(still, 0.049f, sg), fused(otherFrames, 0.049f, sg)));
        EXPECT_FALSE(samePlanes(fused(still, 0.05f, sg), fused(otherFrames, 0.05f, sg)));
        EXPECT_TRUE(samePlanes(fused(still, 0.951f, sg), fused(still, 0.99f, sg)));
        EXPECT_FALSE(samePlanes(fused(still, 0.95f, sg), fused(still, 0.951f, sg)));
    }
}

// Noise sigma 5 over a smooth scene, still and panning (2, 1) per frame: the fused
// inner region comes clearly closer to the clean centre than the noisy centre.
TEST(FuseFramesMC, DenoisesStillAndPanningWindows) {
    const int w = 72, h = 64, a = 2;
    const Scene s = scene(w, h, 16, 21);
    const float sigmas[2] = {1.0f, 1.0f};
    struct Case {
        const char* name;
        int sx, sy;
        const float* sigmas;
        double gain;
    };
    // The required PSNR gain is 3 dB for still windows and 2 dB for panning ones.
    const Case cases[] = {{"still", 0, 0, nullptr, 3.0},
                          {"panning", 2, 1, nullptr, 2.0},
                          {"still, Gaussian costs", 0, 0, sigmas, 3.0},
                          {"panning, Gaussian costs", 2, 1, sigmas, 2.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixed seed gives the box and Gaussian variants of each motion the same noisy frames.
        Window<U8> frames = panningWindow<U8>(s, a, w, h, c.sx, c.sy, 5.0, 77);
        // The margin matches the search range of 4 set below. PSNR is measured only over the inner
        // region, which the fusion writes.
        const int m = searchMargin(a, 4);
        const double noisy = psnr(frames[a], s, m, m, w - 2 * m, h - 2 * m);
        P3 out;
        Args g;
        g.noise = 12.0f;
        g.preSharpen = 1.0f;
        g.range[0] = g.range[1] = 4;
        g.sigmas = c.sigmas;
        ASSERT_EQ(run(frames, a, out, g), 1);
        const double fused = psnr(out, s, m, m, w - 2 * m, h - 2 * m);
        EXPECT_GT(fused, noisy + c.gain) << "noisy " << noisy << " dB, fused " << fused << " dB";
    }
}

}  // namespace
