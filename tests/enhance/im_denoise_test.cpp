// The denoise object: filter geometry from the noise record, the size check,
// which stages run for which arguments, and that the non-local stage removes
// noise from luma and chroma (also on odd sizes).
#include "enhance/im_denoise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "enhance/bilateral_filter.h"
#include "enhance/gaussian_deconv.h"
#include "support/dense_plane.h"

namespace {

using kelvo_test::Dense;
using kelvo_test::denseToImage;
using kelvo_test::imageToDense;
using kelvo_test::sameBits;

NoiseInfo record(float mean, float full, float half) { return NoiseInfo{{mean, full, 1.0f, mean, half, 1.0f}}; }

// Y, Cb and Cr of a smooth picture (gradients, a disc, bars), optionally with
// Gaussian noise of the given deviation on every plane.
struct YccImage {
    int w, h;
    Dense y, cb, cr;
    YccImage(int width, int height, float noise, unsigned seed) : w(width), h(height) {
        std::mt19937 rng(seed);
        std::normal_distribution<float> n(0.0f, noise > 0.0f ? noise : 1.0f);
        const std::size_t count = static_cast<std::size_t>(w) * h;
        y.resize(count);
        cb.resize(count);
        cr.resize(count);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                const std::size_t i = static_cast<std::size_t>(r) * w + c;
                const float dx = static_cast<float>(c - w / 2), dy = static_cast<float>(r - h / 3);
                const bool disc = dx * dx + dy * dy < static_cast<float>(w * w) / 20.0f;
                y[i] = disc ? 0.8f : 0.2f + 0.4f * static_cast<float>(c) / static_cast<float>(w);
                if (c % 29 < 6 && r > h / 2) y[i] = 0.1f;
                cb[i] = disc ? -0.2f : 0.1f * static_cast<float>(r) / static_cast<float>(h);
                cr[i] = disc ? 0.15f : -0.05f;
            }
        if (noise > 0.0f)
            for (Dense* p : {&y, &cb, &cr})
                for (float& v : *p) v += n(rng);
    }
};

struct Planes {
    std::unique_ptr<GIMG<float>> y, cb, cr;
    explicit Planes(const YccImage& img)
        : y(denseToImage(img.y, img.w, img.h)), cb(denseToImage(img.cb, img.w, img.h)),
          cr(denseToImage(img.cr, img.w, img.h)) {}
    GIMG<float>* list[3] = {nullptr, nullptr, nullptr};
    GIMG<float>** ptrs() {
        list[0] = y.get();
        list[1] = cb.get();
        list[2] = cr.get();
        return list;
    }
};

// Y, Cb and Cr of p bit for bit the same as the given planes.
::testing::AssertionResult sameYcc(const Planes& p, const Dense& y, const Dense& cb, const Dense& cr) {
    const char* names[3] = {"Y", "Cb", "Cr"};
    const GIMG<float>* got[3] = {p.y.get(), p.cb.get(), p.cr.get()};
    const Dense* want[3] = {&y, &cb, &cr};
    for (int k = 0; k < 3; ++k)
        if (!sameBits(imageToDense(*got[k]), *want[k])) return ::testing::AssertionFailure() << names[k] << " differs";
    return ::testing::AssertionSuccess();
}
::testing::AssertionResult sameYcc(const Planes& p, const YccImage& img) { return sameYcc(p, img.y, img.cb, img.cr); }
::testing::AssertionResult sameYcc(const Planes& p, const Planes& q) {
    return sameYcc(p, imageToDense(*q.y), imageToDense(*q.cb), imageToDense(*q.cr));
}

double rmse(const Dense& a, const Dense& b) {
    double s = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) s += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return std::sqrt(s / static_cast<double>(a.size()));
}

// The arguments every caller of the library passes, with a strength.
int runProcess(CImDenoise& d, Planes& p, float strength, float deconvSigma = 0.0f, float lumaSmooth = 0.0f,
               float chromaSmooth = 0.0f) {
    return d.process(p.ptrs(), 0.01f, strength, 1.0f, 3.0f, 1.5f, 1.0f, deconvSigma, lumaSmooth, chromaSmooth);
}

TEST(ImDenoise, SetNoiseChoosesTheGeometryFromFlagsAndLevel) {
    struct Case {
        bool fast, pilot;
        NoiseInfo noise;
        int maxGroup, patchSize, patchStep, windowSize;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {true, true, record(0.6f, 0.10f, 0.05f), 8, 8, 4, 32},
        {true, true, record(0.6f, 0.12f, 0.05f), 12, 12, 6, 48},
        {true, true, record(0.6f, 0.18f, 0.05f), 12, 16, 8, 48},
        // A mean of 0.25 doubles the level: 0.07 -> 0.14.
        {true, true, record(0.25f, 0.07f, 0.05f), 12, 12, 6, 48},
        // Mean 0: an infinite level takes the last row; 0 / 0 (NaN) as well.
        {true, true, record(0.0f, 0.01f, 0.0f), 12, 16, 8, 48},
        {true, true, record(0.0f, 0.0f, 0.0f), 12, 16, 8, 48},
        {false, false, record(0.6f, 0.10f, 0.05f), 8, 8, 4, 32},
        {false, true, record(0.6f, 0.10f, 0.05f), 12, 8, 3, 48},
        {false, true, record(0.6f, 0.15f, 0.05f), 16, 12, 5, 64},
        {false, true, record(0.6f, inf, 0.05f), 16, 16, 7, 64},
        {true, false, record(0.6f, 0.15f, 0.05f), 8, 12, 7, 32},
        {true, false, record(0.6f, 0.16f, 0.05f), 12, 16, 9, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.fast << c.pilot << " level " << c.noise.v[1] << " mean " << c.noise.v[0]);
        CImDenoise d;
        ASSERT_EQ(d.setNoise(&c.noise, c.fast, c.pilot), 0);
        EXPECT_EQ(d.maxGroup, c.maxGroup);
        EXPECT_EQ(d.patchSize, c.patchSize);
        EXPECT_EQ(d.patchStep, c.patchStep);
        EXPECT_EQ(d.windowSize, c.windowSize);
        ASSERT_NE(d.nlFilter, nullptr);
        EXPECT_EQ(d.nlFilter->stepX, c.patchStep);
        EXPECT_EQ(d.nlFilter->stepY, c.patchStep);
        EXPECT_EQ(d.usePilot, c.pilot);
        EXPECT_EQ(d.fastSearch, c.fast);
        EXPECT_EQ(std::memcmp(&d.noise, &c.noise, sizeof(NoiseInfo)), 0);
    }
}

TEST(ImDenoise, BlockSmallerThanTheWindowIsLeftAlone) {
    // Window 48; a 40 x 40 block keeps its noise even with both smoothing overrides set.
    const NoiseInfo n = record(0.6f, 0.13f, 0.06f);
    CImDenoise d;
    d.setNoise(&n, true, true);
    ASSERT_EQ(d.windowSize, 48);
    d.lumaSpatialSampling = d.chromaSpatialSampling = 8.0f;
    d.lumaRangeSampling = d.chromaRangeSampling = 0.05f;
    const YccImage img(40, 40, 0.05f, 1);
    Planes p(img);
    EXPECT_EQ(runProcess(d, p, 1.2f, 0.5f, 1.0f, 1.0f), 4);
    EXPECT_TRUE(sameYcc(p, img));
}

TEST(ImDenoise, NoStageSwitchedOnLeavesThePlanesUnchanged) {
    const NoiseInfo n = record(0.6f, 0.02f, 0.01f);
    CImDenoise d;
    d.setNoise(&n, true, true);
    const YccImage img(96, 80, 0.03f, 2);
    Planes p(img);
    EXPECT_EQ(runProcess(d, p, 0.009f), 0);
    EXPECT_TRUE(sameYcc(p, img));
}

TEST(ImDenoise, BilateralModeRunsOnlyTheTwoSmoothingStagesWithTheOverrides) {
    // Strength 0 and both spatial overrides: luma range floored at 0.005, chroma
    // range at 0.0053725503; the spatial samplings are truncated (2.7 -> 2).
    const NoiseInfo n = record(0.6f, 0.02f, 0.01f);
    CImDenoise d;
    d.setNoise(&n, true, true);
    d.lumaSpatialSampling = 6.9f;
    d.lumaRangeSampling = 0.001f;
    d.chromaSpatialSampling = 2.7f;
    d.chromaRangeSampling = 0.004f;
    const YccImage img(64, 64, 0.03f, 3);
    Planes p(img);
    ASSERT_EQ(runProcess(d, p, 0.0f), 0);

    Planes ref(img);
    CBilateralFilter luma;
    ASSERT_EQ(luma.setup(64, 64, 0.0f, 1.0f, 6, 0.005f, 0), 0);
    luma.filter(ref.y.get(), ref.y.get(), 0.0f);
    CBilateralFilter chroma;
    ASSERT_EQ(chroma.setup(64, 64, -0.61176f, 0.46275f, 2, 0.0053725503f, 0), 0);
    chroma.filter(ref.cb.get(), ref.cb.get(), 0.0f);
    chroma.filter(ref.cr.get(), ref.cr.get(), 0.0f);
    EXPECT_TRUE(sameYcc(p, ref));
    EXPECT_FALSE(sameBits(imageToDense(*p.y), img.y));
}

TEST(ImDenoise, OverrideBelowTwoLeavesThatPlaneUnchanged) {
    // 1.5 truncates to 1, which the bilateral set-up refuses: luma stays as it was.
    const NoiseInfo n = record(0.6f, 0.02f, 0.01f);
    CImDenoise d;
    d.setNoise(&n, true, true);
    d.lumaSpatialSampling = 1.5f;
    d.lumaRangeSampling = 0.05f;
    const YccImage img(64, 64, 0.03f, 4);
    Planes p(img);
    ASSERT_EQ(runProcess(d, p, 0.0f), 0);
    EXPECT_TRUE(sameBits(imageToDense(*p.y), img.y));
}

TEST(ImDenoise, DeconvolutionWritesTheDeconvolvedLuma) {
    const NoiseInfo n = record(0.6f, 0.02f, 0.01f);
    CImDenoise d;
    d.setNoise(&n, true, true);
    const YccImage img(72, 64, 0.0f, 5);
    Planes p(img);
    ASSERT_EQ(runProcess(d, p, 0.0f, 0.5f), 0);

    Planes ref(img);
    GIMG<float> out(72, 64);
    CGaussDeconv deconv;
    deconv.deconvolve(ref.y.get(), &out, 0.7f);
    EXPECT_TRUE(sameBits(imageToDense(*p.y), imageToDense(out)));
    EXPECT_TRUE(sameBits(imageToDense(*p.cb), img.cb));
}

TEST(ImDenoise, NonLocalStageRemovesNoiseFromLumaAndChroma) {
    // Even and odd sizes; with and without the pilot pass.
    struct Case {
        int w, h;
        bool pilot;
    };
    const Case cases[] = {{128, 112, true}, {127, 113, true}, {128, 112, false}};
    const float sigma = 0.04f;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h << " pilot " << c.pilot);
        const YccImage clean(c.w, c.h, 0.0f, 6);
        const YccImage noisy(c.w, c.h, sigma, 6);
        const NoiseInfo n = record(0.6f, sigma, sigma * 0.5f);
        CImDenoise d;
        d.setNoise(&n, true, c.pilot);
        ASSERT_EQ(d.windowSize, 32);
        Planes p(noisy);
        ASSERT_EQ(runProcess(d, p, 1.2f), 0);
        const double before = rmse(noisy.y, clean.y);
        const double lumaAfter = rmse(imageToDense(*p.y), clean.y);
        const double cbAfter = rmse(imageToDense(*p.cb), clean.cb);
        const double crAfter = rmse(imageToDense(*p.cr), clean.cr);
        // Noise deviation 0.04: luma comes down to about 0.011 (0.016 without the
        // pilot pass), chroma to about 0.016.
        EXPECT_LT(lumaAfter, (c.pilot ? 0.35 : 0.5) * before);
        EXPECT_LT(cbAfter, 0.5 * before);
        EXPECT_LT(crAfter, 0.5 * before);
    }
}

TEST(ImDenoise, HalfSizeSmallerThanTheWindowSkipsTheNonLocalStage) {
    // 92 x 92 with window 48 passes the size check, but its half size (46) cannot
    // hold a window: the non-local stage is skipped and nothing else runs.
    const NoiseInfo n = record(0.6f, 0.13f, 0.06f);
    CImDenoise d;
    d.setNoise(&n, true, true);
    ASSERT_EQ(d.windowSize, 48);
    const YccImage img(92, 92, 0.05f, 7);
    Planes p(img);
    EXPECT_EQ(runProcess(d, p, 1.2f), 0);
    EXPECT_TRUE(sameBits(imageToDense(*p.y), img.y));
    EXPECT_TRUE(sameBits(imageToDense(*p.cb), img.cb));
}

TEST(ImDenoise, ProcessBeforeSetNoiseRunsOnlyTheOtherStages) {
    CImDenoise d;
    const YccImage img(40, 40, 0.05f, 8);
    Planes p(img);
    EXPECT_EQ(runProcess(d, p, 1.2f), 0);
    EXPECT_TRUE(sameBits(imageToDense(*p.y), img.y));
}

TEST(ImDenoise, PyramidNoiseEstimateFillsBothScales) {
    const YccImage img(201, 150, 0.03f, 9);
    auto y = denseToImage(img.y, img.w, img.h);
    NoiseInfo out{};
    EXPECT_EQ(estNoisePyramid(y.get(), &out), 1);
    EXPECT_EQ(out.v[0], out.v[3]);
    EXPECT_GT(out.v[0], 0.2f);
    EXPECT_LT(out.v[0], 0.7f);
    // The half-size level holds a quarter of the noise power: about half the level.
    EXPECT_GT(out.v[1], out.v[4]);
    EXPECT_GT(out.v[1], 0.5f * 1.5f * 0.03f);
    EXPECT_LT(out.v[1], 2.0f * 1.5f * 0.03f);
    float two[2] = {0.0f, 0.0f};
    EXPECT_EQ(estNoise(y.get(), two), 1);
    EXPECT_NEAR(two[0] * 1.5f, out.v[1], 0.2f * out.v[1]);
}

TEST(ImDenoise, KeptSmoothingFiltersGiveTheResultsOfFreshOnes) {
    // Three blocks through one object: the second reuses the grids of the first,
    // the third's refused set-up (override 1.5) must not run the kept filter.
    const NoiseInfo n = record(0.6f, 0.02f, 0.01f);
    CImDenoise kept;
    kept.setNoise(&n, true, true);
    const float spatial[3] = {5.0f, 5.0f, 1.5f};
    for (int block = 0; block < 3; ++block) {
        SCOPED_TRACE(block);
        kept.lumaSpatialSampling = kept.chromaSpatialSampling = spatial[block];
        kept.lumaRangeSampling = kept.chromaRangeSampling = 0.01f;
        const YccImage img(64, 48, 0.03f, 10 + block);
        Planes p(img);
        ASSERT_EQ(runProcess(kept, p, 0.0f), 0);

        CImDenoise fresh;
        fresh.setNoise(&n, true, true);
        fresh.lumaSpatialSampling = fresh.chromaSpatialSampling = spatial[block];
        fresh.lumaRangeSampling = fresh.chromaRangeSampling = 0.01f;
        Planes q(img);
        ASSERT_EQ(runProcess(fresh, q, 0.0f), 0);
        EXPECT_TRUE(sameBits(imageToDense(*p.y), imageToDense(*q.y)));
        EXPECT_TRUE(sameBits(imageToDense(*p.cr), imageToDense(*q.cr)));
        EXPECT_EQ(sameBits(imageToDense(*p.y), img.y), block == 2);
    }
    EXPECT_NO_THROW(kept.releaseWork());
}

}  // namespace
