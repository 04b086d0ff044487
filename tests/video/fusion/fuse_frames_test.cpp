// Global-shift fusion: its weight tables, the argument gates, the border and
// confidence layouts, flat windows and the denoising of panning windows (8 and
// 16-bit).
#include "video/fusion/fuse_frames.h"

#include <gtest/gtest.h>

#include <string>

#include "fusion_test_util.h"
#include "video/fusion/detail_layers.h"
#include "video/fusion/fusion_weights.h"

namespace {

using namespace kelvo_test;

TEST(FusionWeights, EightBitTableHasNoForcedZero) {
    unsigned char t[256];
    fusion_weights::table_8u(10.0f, t);
    EXPECT_EQ(t[0], 255);
    EXPECT_EQ(t[5], 93);
    EXPECT_EQ(t[10], 4);
    EXPECT_EQ(t[11], 2);
    EXPECT_EQ(t[12], 0);
    EXPECT_EQ(t[255], 0);
    // at a high noise level an empty slot's cost 255 still weighs something
    fusion_weights::table_8u(500.0f, t);
    EXPECT_EQ(t[255], 90);  // trunc(255 exp(-(255 / 250)^2))
}

TEST(FusionWeights, SixteenBitMapWeighsEmptyAndSaturatedSlotsZero) {
    struct Case {
        float noise;
        int cost, weight;
    };
    const Case cases[] = {
        {1000.0f, 0, 32767},    {1000.0f, 150, 32038},  {1000.0f, 1000, 12054}, {1000.0f, 3000, 4},
        {1000.0f, 5000, 0},     {1000.0f, 20000, 0},    {1000.0f, 32766, 0},    {1000.0f, 32767, 0},
        {1000.0f, 1100, 9980},  // 12054 + 100 (6868 - 12054) / 250, rounded half up
        {8000.0f, 8000, 12054}, {8000.0f, 32767, 0},    {8000.0f, 24000, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "noise " << c.noise << ", cost " << c.cost);
        Plane<short> cost(3, 2), weight(3, 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) cost.row(y)[x] = static_cast<short>(c.cost);
        fusion_weights::weigh_16s(cost, weight, fusion_weights::points_16s(c.noise));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) EXPECT_EQ(weight.row(y)[x], c.weight);
    }
    const fusion_weights::Points16s p = fusion_weights::points_16s(10000.0f);
    EXPECT_EQ(p.levels[1], 1500);
    EXPECT_EQ(p.levels[10], 30000);
    EXPECT_EQ(p.levels[11], 32767);  // 5 x 10000 capped
    EXPECT_EQ(p.levels[12], 32767);
}

template <typename T>
struct Core;
template <>
struct Core<unsigned char> {
    static constexpr auto run = fuseFrames_8u_P3;
    static constexpr auto prepare = prepareFrames_8u_P3;
    static constexpr float gate = 0.50001f;
};
template <>
struct Core<short> {
    static constexpr auto run = fuseFrames_16s_P3;
    static constexpr auto prepare = prepareFrames_16s_P3;
    static constexpr float gate = 64.00128f;
};

template <typename T>
class FuseFrames : public testing::Test {};
using SampleTypes = testing::Types<unsigned char, short>;
TYPED_TEST_SUITE(FuseFrames, SampleTypes);

TYPED_TEST(FuseFrames, GatesDecideResultOutputAndFrames) {
    using T = TypeParam;
    enum Expect { processed, copy, untouched };
    struct Case {
        std::string name;
        int a, w, h, count;
        float noise;
        int rc;
        Expect expect;
        bool smallFrame = false;
    };
    const float gate = Core<T>::gate, level = 6.0f * fullScale<T>();
    const Case cases[] = {
        {"twelve slots", 1, 30, 28, 12, level, 1, processed},
        {"thirteen slots", 1, 30, 28, 13, level, 0, copy},
        {"no slot", 1, 30, 28, 0, level, 0, copy},
        {"nine frames", 4, 30, 28, 3, level, 1, processed},
        {"eleven frames", 5, 30, 28, 3, level, 0, copy},
        {"negative half window", -1, 30, 28, 3, level, 0, untouched},
        {"one frame", 0, 30, 28, 3, level, 1, copy},
        {"inner width 1", 1, 17, 28, 3, level, 0, copy},
        {"inner height 2", 1, 30, 18, 3, level, 1, processed},
        {"noise at the gate", 1, 30, 28, 3, gate, 1, processed},
        {"noise below the gate", 1, 30, 28, 3, gate * 0.999f, 1, copy},
        {"a frame smaller than the centre", 1, 30, 28, 3, level, 0, copy, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = c.a < 0 ? 1 : 2 * c.a + 1;
        Window<T> frames = randomWindow<T>(n, c.w, c.h, 3);
        if (c.smallFrame) frames[0].reallocate(c.w - 1, c.h);
        const Window<T> before = copyOf(frames);
        Planes3<T> out = copyOf(frames[0]);
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < out.height; ++y) std::fill(out.row(k, y), out.row(k, y) + out.width, T{9});
        const Planes3<T> outBefore = copyOf(out);
        EXPECT_EQ(Core<T>::run(frames.data(), c.a, out, c.noise, 0.3f, c.count, 0), c.rc);
        if (c.expect != processed) {  // out untouched or the centre's copy; the window as it was
            EXPECT_TRUE(samePlanes(out, c.expect == untouched ? outBefore : before[static_cast<std::size_t>(c.a)]));
            EXPECT_TRUE(sameWindow(frames, before));
        } else {
            // every frame holds its detail layer; the border the centre's own samples
            Window<T> details = copyOf(before);
            Planes3<T> low;
            Core<T>::prepare(details.data(), c.a, low, 5.0f);
            EXPECT_TRUE(sameWindow(frames, details));
            EXPECT_TRUE(sameBorder(out, before[static_cast<std::size_t>(c.a)], 8, 8));
            EXPECT_FALSE(samePlanes(out, outBefore, 8, 8, c.w - 16, c.h - 16));
        }
    }
}

// Flat frames: every candidate costs 0 and the detail is flat, so the output is
// the frames' value everywhere; with four slots and baseWeight 0.2 the confidence
// is 0.2 (full x 0.2 + 4 full).
TYPED_TEST(FuseFrames, FlatFramesKeepTheirValueAndShowConfidence) {
    using T = TypeParam;
    const int s = fullScale<T>();
    const int confidence = s == 1 ? 214 : 27524;  // round(0.2 (51 + 1020)), round(0.2 (6553.4 + 131068))
    for (const int show : {0, 1}) {
        SCOPED_TRACE(show);
        Window<T> frames = flatWindow<T>(3, 28, 26, 100 * s, 30 * s, 250 * s);
        Planes3<T> out;
        ASSERT_EQ(Core<T>::run(frames.data(), 1, out, 6.0f * s, 0.2f, 4, show), 1);
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x) {
                const bool inner = x >= 8 && y >= 8 && x < out.width - 8 && y < out.height - 8;
                ASSERT_EQ(out.row(0, y)[x], 100 * s) << x << ", " << y;
                ASSERT_EQ(out.row(1, y)[x], 30 * s) << x << ", " << y;
                ASSERT_EQ(out.row(2, y)[x], show != 0 && inner ? confidence : 250 * s) << x << ", " << y;
            }
    }
}

// Noise sigma 5 over a smooth scene panning by whole pixels per frame, five frames:
// the fused inner region is closer to the clean centre than the noisy one (about
// 1 dB for 8-bit, 1.3 to 1.9 dB for 16-bit on this scene; a missed shift or a lost
// low-pass costs far more).
TYPED_TEST(FuseFrames, DenoisesPanningWindows) {
    using T = TypeParam;
    const int w = 64, h = 56, a = 2;
    const Scene scn = scene(w, h, 12, 8);
    struct Shift {
        int sx, sy;
    };
    for (const Shift sh : {Shift{2, 0}, Shift{2, 2}, Shift{1, 0}}) {
        SCOPED_TRACE(::testing::Message() << "pan " << sh.sx << ", " << sh.sy);
        Window<T> frames = panningWindow<T>(scn, a, w, h, sh.sx, sh.sy, 5.0, 41);
        const double noisy = psnr(frames[a], scn, 8, 8, w - 16, h - 16);
        Planes3<T> out;
        ASSERT_EQ(Core<T>::run(frames.data(), a, out, 10.0f * fullScale<T>(), 0.3f, 4, 0), 1);
        const double fused = psnr(out, scn, 8, 8, w - 16, h - 16);
        EXPECT_GT(fused, noisy + 0.5) << "noisy " << noisy << " dB, fused " << fused << " dB";
    }
}

}  // namespace
