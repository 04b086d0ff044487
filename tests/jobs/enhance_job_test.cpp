// Inside the enhancement job: how the tune values fill an enhancement object,
// the pre-pass stages around their removal and denoise routines, the restore
// pass's edge values and the intermediate image's geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "jobs/enhance_job.h"
#include "api/export_guard.h"
#include "jobs/prepass_stages.h"
#include "jobs/restore_detail.h"
#include "jobs/tune_block.h"

namespace {

// ---- tune values -> enhancement object ------------------------------------------------

TEST(TuneBlock, SpatialValuesAreDividedByTheScaleAndRaisedTo6) {
    // Each case is a tune value, a scale and the expected cell size: the value divided by the
    // scale, with the fraction dropped and the result raised to at least 6.
    struct Case {
        float value;
        int scale;
        int expected;
    };
    // 50 at scale 3 gives 16.67 and so 16, and 13 at scale 2 gives 6.5 and so 6; 3.9, -40, NaN and
    // 3e9, which is beyond the int range, all land on the floor of 6.
    const Case cases[] = {
        {50.0f, 1, 50},  {50.9f, 1, 50}, {3.9f, 1, 6},    {50.0f, 3, 16}, {13.0f, 2, 6},
        {12.9f, 2, 6},   {14.0f, 2, 7},  {-40.0f, 1, 6},  {NAN, 1, 6},    {3e9f, 1, 6},
        {1000.0f, 7, 142},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.value << " at scale " << c.scale);
        // tuneCellSize takes the inverse from tuneInverseScale rather than the scale, so every
        // case checks the two together.
        EXPECT_EQ(tuneCellSize(c.value, tuneInverseScale(c.scale)), c.expected);
    }
}

TEST(TuneBlock, SharpenRadius) {
    struct Case {
        float sharpen;
        int scale;
        float radius;
    };
    // The radius depends on sharpen and scale together: sharpen 2 at scale 2 gives the same 0.7 as
    // sharpen 1 at scale 1, and it is not monotonic in sharpen, falling from 2.2 at 0 to 0.7 at 1
    // and rising to 1.2 at 2.
    const Case cases[] = {
        {1.0f, 1, 0.7f}, {2.0f, 2, 0.7f}, {2.0f, 1, 1.2f}, {0.5f, 1, 1.325f}, {0.0f, 1, 2.2f}, {1.5f, 4, 0.3875f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.sharpen << " at scale " << c.scale);
        CEnhHls e;
        TuneParams t;
        t.sharpen = c.sharpen;
        applyTuneParams(e, t, c.scale);
        EXPECT_FLOAT_EQ(e.sharpenRadius, c.radius);
        // The gain is the sharpen value itself, untouched by the scale.
        EXPECT_EQ(e.sharpenGain, c.sharpen);
    }
}

TEST(TuneBlock, LocalContrastAmountAndClip) {
    struct Case {
        float a;
        double amount, clip;
    };
    // The cases fit an amount of 1 - exp(-20 a^2) and a clip of 0.2 (a + 4 a^4) held to 0..1: a =
    // 0.3 gives 1 - exp(-1.8) and 0.2 x 0.3324. A negative a still gives a positive amount, since
    // only a^2 enters it.
    const Case cases[] = {
        {0.0f, 0.0, 0.0},
        {0.1f, 1.0 - std::exp(-0.2), 0.2 * (0.1 + 4 * 1e-4)},
        {0.3f, 1.0 - std::exp(-1.8), 0.2 * (0.3 + 4 * 0.0081)},
        {1.0f, 1.0, 1.0},     // clip 0.2 x 5 = 1
        {2.0f, 1.0, 1.0},     // clip clamped from 13.2
        {-0.5f, 1.0 - std::exp(-5.0), 0.0},  // clip clamped from -0.05
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a);
        CEnhHls e;
        TuneParams t;
        t.localContrast = c.a;
        applyTuneParams(e, t, 1);
        EXPECT_NEAR(e.lightnessTone.localContrastAmount, c.amount, 1e-6);
        EXPECT_NEAR(e.lightnessTone.localContrastClip, c.clip, 1e-6);
        EXPECT_GE(e.lightnessTone.localContrastAmount, 0.0f);
        EXPECT_LE(e.lightnessTone.localContrastAmount, 1.0f);
    }
    // NaN is checked apart from the table because EXPECT_NEAR never passes for a NaN.
    CEnhHls e;
    TuneParams t;
    t.localContrast = NAN;
    applyTuneParams(e, t, 1);
    EXPECT_TRUE(std::isnan(e.lightnessTone.localContrastAmount));  // the clamps let a NaN through
    EXPECT_TRUE(std::isnan(e.lightnessTone.localContrastClip));
}

TEST(TuneBlock, EveryValueReachesItsSettingAndTheFixedSettingsAreWritten) {
    TuneParams t;
    t.detailMode = 3;
    t.localContrastSize = 40.0f;
    t.localContrastMidBoost = 0.25f;
    t.toneAmount = 0.7f;
    t.localContrastHeadroom = 0.1f;
    t.localContrastFloor = 0.02f;
    t.detailRangeSampling = 0.06f;
    t.detailSize = 20.0f;
    t.detailExponent = 0.8f;
    t.detailGain = 1.4f;
    t.saturationContrast = 0.35f;
    t.saturationContrastSize = 30.0f;
    t.saturationGain = 1.2f;
    t.saturationExponent = 0.9f;
    t.hueShift = -0.05f;
    CEnhHls e;
    e.saturationTone.curveMode = 2;  // the object's own values must not survive
    e.saturationTone.detailGain = 5.0f;
    // At scale 2 the three sizes go through the cell-size rule: 40 gives 20, 20 gives 10 and 30
    // gives 15, all above the floor of 6.
    applyTuneParams(e, t, 2);
    EXPECT_EQ(e.detailMode, 3);
    const CLightnessTone& l = e.lightnessTone;
    EXPECT_EQ(l.localContrastSampling, 20);
    EXPECT_EQ(l.localContrastMidBoost, 0.25f);
    EXPECT_EQ(l.toneAmount, 0.7f);
    EXPECT_EQ(l.localContrastHeadroom, 0.1f);
    EXPECT_EQ(l.localContrastFloor, 0.02f);
    EXPECT_EQ(l.detailRangeSampling, 0.06f);
    EXPECT_EQ(l.detailSpatialSampling, 10);
    EXPECT_EQ(l.detailExponent, 0.8f);
    EXPECT_EQ(l.detailGain, 1.4f);
    const CSaturationTone& s = e.saturationTone;
    EXPECT_EQ(s.localContrastAmount, 0.35f);
    EXPECT_EQ(s.localContrastSampling, 15);
    EXPECT_EQ(s.saturationGain, 1.2f);
    EXPECT_EQ(s.curveExponent, 0.9f);
    EXPECT_EQ(e.hueShift, -0.05f);
    // These saturation settings take fixed values that no TuneParams field feeds, so the curveMode
    // 2 and detailGain 5 set on the object above are overwritten.
    EXPECT_EQ(s.curveMode, 0);
    EXPECT_EQ(s.saturationOffset, 0.0f);
    EXPECT_EQ(s.highKnee, 0.1f);
    EXPECT_EQ(s.lowKnee, 0.1f);
    EXPECT_EQ(s.detailRangeSampling, 0.0f);
    EXPECT_EQ(s.detailSpatialSampling, 10);
    EXPECT_EQ(s.detailGain, 0.0f);
}

// ---- JPEG stage -----------------------------------------------------------------------------

TEST(JpegStage, QualityFromStrength) {
    struct Case {
        float strength;
        int quality;
    };
    // The rows fit 100 - 85 x strength, truncated, taken into a byte with the wrap noted on each
    // row, then held to 1..99: 0.5 gives 57.5 and so 57, and 0 gives 100 and so 99. NaN and
    // infinity give 1.
    const Case cases[] = {
        {0.0f, 99},  {0.0118f, 98}, {0.5f, 57},  {1.0f, 15}, {1.1764706f, 1},  // trunc(-0.0000...) = 0 -> 1
        {1.2f, 99},  // -2 wraps to 254
        {3.0f, 99},  // -155 wraps to 101
        {4.0f, 16},  // -240 wraps to 16
        {NAN, 1},    {INFINITY, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strength);
        // Cast to int so that a failure prints a number instead of a character.
        EXPECT_EQ(static_cast<int>(jpegQuality(c.strength)), c.quality);
    }
}

TEST(JpegStage, RunsAboveStrength002AtScale1Only) {
    PrePassSettings s;
    s.jpegStrength = 0.5f;
    EXPECT_TRUE(jpegStageRuns(s));
    // A scale of 2 turns the stage off even at strength 0.5.
    s.scale = 2;
    EXPECT_FALSE(jpegStageRuns(s));
    s.scale = 1;
    s.jpegStrength = 0.02f;  // stored just below 0.02, compared in double
    EXPECT_FALSE(jpegStageRuns(s));
    s.jpegStrength = 0.0201f;
    EXPECT_TRUE(jpegStageRuns(s));
}

struct DeJpegCall {
    int calls = 0;
    // The integer arguments in the order sixteenBit, pixelStep, rowStep, width, height, jpegMode,
    // shiftStep, reserved; the ninth slot stays 0.
    int args[9] = {};
    unsigned char quality = 0;
    // The bytes as they were handed over, 3 x width per row, before the inversion.
    std::vector<unsigned char> seen;
};
// Global, since the removal is passed as a plain function pointer with no user argument through
// which a fixture could be reached.
DeJpegCall g_deJpeg;

// Records its arguments and the bytes it was handed, then inverts them.
int fakeDeJpeg(int sixteenBit, void* pixels, int pixelStep, int rowStep, int width, int height,
               unsigned char quality, int jpegMode, int shiftStep, int reserved) {
    ++g_deJpeg.calls;
    const int a[9] = {sixteenBit, pixelStep, rowStep, width, height, jpegMode, shiftStep, reserved, 0};
    std::memcpy(g_deJpeg.args, a, sizeof a);
    g_deJpeg.quality = quality;
    auto* bytes = static_cast<unsigned char*>(pixels);
    g_deJpeg.seen.clear();
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < 3 * width; ++i) {
            // rowStep is used as a byte stride between rows, so only the 3 x width pixel bytes of
            // each row are read and inverted, and any padding is left alone.
            unsigned char& b = bytes[static_cast<std::size_t>(y) * rowStep + i];
            g_deJpeg.seen.push_back(b);
            // Inverting makes the bytes the stage gets back differ from the ones it sent, so the
            // test can tell that the copy-back happened.
            b = static_cast<unsigned char>(255 - b);
        }
    return 1;
}

TEST(JpegStage, BlockGoesThroughAnEightBitCopy) {
    PrePassSettings s;
    s.jpegStrength = 0.5f;
    // Without a removal function there is no stage.
    EXPECT_EQ(makeJpegStage(s, nullptr), nullptr);
    auto stage = makeJpegStage(s, fakeDeJpeg);
    ASSERT_NE(stage, nullptr);

    const int w = 5, h = 3;
    IMG3<float> block(w, h);
    // 2.5/255 and 3.5/255 land on ties, which become 2 and 4 under ties-to-even; -0.2 and 1.7 lie
    // outside 0..1 and clamp to 0 and 255.
    const float values[] = {0.0f, 1.0f, 0.5f, 2.5f / 255.0f, 3.5f / 255.0f, -0.2f, 1.7f, 0.123f};
    int n = 0;
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < 3 * w; ++i) block.pixel(0, y)[i] = values[n++ % 8];
    // Resets the record so that only this call is counted.
    g_deJpeg = DeJpegCall{};
    stage->process(&block);
    ASSERT_EQ(g_deJpeg.calls, 1);
    EXPECT_EQ(g_deJpeg.args[0], 0);           // 8-bit
    EXPECT_EQ(g_deJpeg.args[1], 3);           // pixel step
    EXPECT_EQ(g_deJpeg.args[3], w);
    EXPECT_EQ(g_deJpeg.args[4], h);
    EXPECT_EQ(g_deJpeg.args[5], 1);           // 4:2:2 YCbCr
    EXPECT_EQ(g_deJpeg.args[6], 1);           // shift step
    EXPECT_EQ(g_deJpeg.args[7], 0);
    // The copy may pad its rows, so only a lower bound is fixed.
    EXPECT_GE(g_deJpeg.args[2], 3 * w);       // row step of the copy, in samples
    EXPECT_EQ(static_cast<int>(g_deJpeg.quality), 57);
    n = 0;
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < 3 * w; ++i, ++n) {
            const float v = values[n % 8] * 255.0f;
            const float r = std::nearbyint(v);  // ties to even in the default rounding mode
            const int byte = static_cast<int>(std::fmin(255.0f, std::fmax(0.0f, r)));
            ASSERT_EQ(g_deJpeg.seen[static_cast<std::size_t>(n)], byte) << n;
            // The block ends up holding the removal's inverted bytes times about 1/255, not its
            // old floats: -0.2 went out as 0, came back as 255 and now reads 1.0.
            EXPECT_EQ(block.pixel(0, y)[i], static_cast<float>(255 - byte) * 0.003921569f) << n;
        }
    stage->finish();
}

// A removal that fails (no compressed-data buffer, no memory) fails the job with
// its own result; a positive count is success.
int g_removalResult = 0;
// Ignores its arguments and answers g_removalResult.
int removalAnswering(int, void*, int, int, int, int, unsigned char, int, int, int) { return g_removalResult; }

TEST(JpegStage, RemovalFailureBecomesTheJobsResult) {
    PrePassSettings s;
    s.jpegStrength = 0.5f;
    auto stage = makeJpegStage(s, removalAnswering);
    ASSERT_NE(stage, nullptr);
    const struct {
        int removal, job;
    } cases[] = {{-599, -599}, {-1000, -1000}, {-897, -897}, {64, KELVO_OK}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.removal);
        g_removalResult = c.removal;
        IMG3<float> block(6, 4);
        for (int y = 0; y < 4; ++y)
            for (int i = 0; i < 18; ++i) block.pixel(0, y)[i] = 0.25f;
        // guardedExport turns a failure raised inside process into its result; when process
        // returns normally, the lambda's KELVO_OK is the result.
        EXPECT_EQ(kelvo::guardedExport([&] {
                      stage->process(&block);
                      return KELVO_OK;
                  }),
                  c.job);
    }
    stage->finish();
}

// ---- denoise stage ---------------------------------------------------------------------------

TEST(DenoiseStage, BlockSettingsOfBothModes) {
    // The first two noise values, 0.4 and 0.03, are the ones the mode-0 sampling below is built
    // from.
    const NoiseInfo n = {{0.4f, 0.03f, 0.0f, 0.4f, 0.0105f, 0.0f}};
    PrePassSettings s;
    s.denoiseStrength = 0.5f;
    s.noiseInfo = &n;
    s.denoiseMode = 1;
    DenoiseBlockSettings b = denoiseBlockSettings(s);
    // In mode 1 no sampling override is set, and a denoise strength of 0.5 gives a block strength
    // of 0.6.
    EXPECT_FALSE(b.overrides);
    EXPECT_FLOAT_EQ(b.strength, 0.6f);

    s.denoiseMode = 0;
    b = denoiseBlockSettings(s);
    // Mode 0 sets the overrides and leaves the block strength at 0.
    EXPECT_TRUE(b.overrides);
    EXPECT_EQ(b.strength, 0.0f);
    // With these numbers, luma spatial sampling is 160 x 0.5 x (0.5 x 0.03 / 0.4) + 4 = 7 and luma
    // range is 2.5 x 0.5 x 0.03 = 0.0375. Chroma adds 2 to the first (giving 9) and scales the
    // second by 0.75 (giving 0.028125). Each value is worked in double and narrowed once, because
    // the comparisons are exact.
    const double ls = 160.0 * 0.5 * (0.5 * double{0.03f} / (double{0.4f} + 1e-10)) + 4.0;
    EXPECT_EQ(b.lumaSpatialSampling, static_cast<float>(ls));
    EXPECT_EQ(b.lumaRangeSampling, static_cast<float>(2.5 * 0.5 * double{0.03f}));
    EXPECT_EQ(b.chromaSpatialSampling, static_cast<float>(double{b.lumaSpatialSampling} + 2.0));
    EXPECT_EQ(b.chromaRangeSampling, static_cast<float>(0.75 * double{b.lumaRangeSampling}));

    s.denoiseStrength = 0.001f;
    // The stage stays off at 0.001 and runs at 0.0011.
    EXPECT_FALSE(denoiseStageRuns(s));
    s.denoiseStrength = 0.0011f;
    EXPECT_TRUE(denoiseStageRuns(s));
}

// A stand-in for the denoise object that records what the stage does with it.
struct FakeDenoiser {
    // Static, because the stage builds and destroys the object itself and the test never holds it.
    static inline int made = 0, setNoiseCalls = 0, processCalls = 0, destroyed = 0;
    static inline NoiseInfo noise{};
    static inline bool fast = false, pilot = false;
    static inline float args[9] = {};
    static inline float overridesSeen[4] = {};

    // These start at -1 so that a stage that never writes an override is caught.
    float lumaSpatialSampling = -1.0f, lumaRangeSampling = -1.0f;
    float chromaSpatialSampling = -1.0f, chromaRangeSampling = -1.0f;

    FakeDenoiser() { ++made; }
    ~FakeDenoiser() { ++destroyed; }
    int setNoise(const NoiseInfo* n, bool fastSearch, bool usePilot) {
        ++setNoiseCalls;
        noise = *n;
        fast = fastSearch;
        pilot = usePilot;
        return 0;
    }
    int process(GIMG<float>* planes[3], float gainFloor, float strength, float fineStrength, float kneeRatio,
                float levelScale, float chromaGuideWeight, float deconvSigma, float lumaSmooth, float chromaSmooth) {
        ++processCalls;
        const float a[9] = {gainFloor, strength,    fineStrength, kneeRatio, levelScale, chromaGuideWeight,
                            deconvSigma, lumaSmooth, chromaSmooth};
        std::memcpy(args, a, sizeof a);
        const float o[4] = {lumaSpatialSampling, lumaRangeSampling, chromaSpatialSampling, chromaRangeSampling};
        std::memcpy(overridesSeen, o, sizeof o);
        // The planes hold centred luma/chroma: a grey pixel has zero chroma.
        EXPECT_NEAR(planes[1]->roi[0], 0.0f, 1e-5f);
        EXPECT_NEAR(planes[2]->roi[0], 0.0f, 1e-5f);
        // Overwrite the overrides: the stage must write them again before the next block.
        lumaSpatialSampling = lumaRangeSampling = chromaSpatialSampling = chromaRangeSampling = -7.0f;
        return 0;
    }
};

TEST(DenoiseStage, OneObjectTunedOnceAndBlocksComeBack) {
    const NoiseInfo n = {{0.3f, 0.05f, 0.0f, 0.3f, 0.0175f, 0.0f}};
    PrePassSettings s;
    s.denoiseStrength = 0.4f;
    s.noiseInfo = &n;
    s.denoiseMode = 0;
    // The counters are static and never reset, so the counts below hold only while this is the
    // only test that builds a FakeDenoiser.
    DenoiseStage<FakeDenoiser> stage(s);
    const DenoiseBlockSettings expected = denoiseBlockSettings(s);

    IMG3<float> block(6, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            for (int c = 0; c < 3; ++c) block.pixel(x, y)[c] = x == 0 && y == 0 ? 0.4f : 0.1f * c + 0.05f * x + 0.02f * y;
    IMG3<float> before(6, 4);
    for (int y = 0; y < 4; ++y) std::memcpy(before.pixel(0, y), block.pixel(0, y), 6 * 3 * sizeof(float));

    // Each round must show the expected overrides, even though the previous process call set them
    // to -7.
    for (int round = 0; round < 3; ++round) {
        stage.process(&block);
        EXPECT_EQ(FakeDenoiser::overridesSeen[0], expected.lumaSpatialSampling);
        EXPECT_EQ(FakeDenoiser::overridesSeen[1], expected.lumaRangeSampling);
        EXPECT_EQ(FakeDenoiser::overridesSeen[2], expected.chromaSpatialSampling);
        EXPECT_EQ(FakeDenoiser::overridesSeen[3], expected.chromaRangeSampling);
    }
    // One object serves every block, and its noise is set only once.
    EXPECT_EQ(FakeDenoiser::made, 1);
    EXPECT_EQ(FakeDenoiser::setNoiseCalls, 1);
    EXPECT_EQ(FakeDenoiser::processCalls, 3);
    EXPECT_TRUE(FakeDenoiser::fast);
    EXPECT_TRUE(FakeDenoiser::pilot);
    EXPECT_EQ(std::memcmp(&FakeDenoiser::noise, &n, sizeof n), 0);
    // The strength slot is 0, the block strength that mode 0 yields.
    const float args[9] = {0.01f, 0.0f, 1.0f, 3.0f, 1.5f, 1.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(FakeDenoiser::args[i], args[i]) << i;
    // A denoiser that changes nothing: the colour-space round trip gives the block back.
    for (int y = 0; y < 4; ++y)
        for (int i = 0; i < 18; ++i) EXPECT_NEAR(block.pixel(0, y)[i], before.pixel(0, y)[i], 2e-5f);
    // finish destroys the object.
    stage.finish();
    EXPECT_EQ(FakeDenoiser::destroyed, 1);
}

// ---- restore pass and geometry ------------------------------------------------------------------

TEST(RestoreDetail, NonFiniteFactorsAndTheFormatLimits) {
    struct Case {
        int format;
        float factor;
        int s, p, d, expected;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // The rows fit d + factor x (s - p), with the fraction dropped and the result held to 0..255
    // for format 1 and 0..32768 for format 3: 100 + 0.5 x 5 = 102.5 gives 102, and 60100 gives
    // 32768. An infinite factor on a zero difference, a NaN factor and minus infinity all give 0.
    const Case cases[] = {
        {1, NAN, 10, 5, 100, 0},        {1, inf, 10, 5, 100, 255},   {1, inf, 5, 5, 100, 0},
        {1, -inf, 10, 5, 100, 0},       {1, 0.5f, 10, 5, 100, 102},  {1, 1.0f, 200, 0, 100, 255},
        {3, 1.0f, 60000, 0, 100, 32768}, {3, 0.5f, 3, 0, 1000, 1001}, {3, -0.5f, 0, 3, 1000, 1001},
        {3, 0.25f, 0, 7, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "format " << c.format << " factor " << c.factor << " s " << c.s
                                          << " p " << c.p << " d " << c.d);
        // Format 1 has one byte per sample, format 3 two.
        const std::size_t bps = c.format == 1 ? 1 : 2;
        std::vector<unsigned char> s(3 * bps), p(3 * bps), d(3 * bps);
        // Writes the same value into all three samples of the single pixel.
        auto put = [bps](std::vector<unsigned char>& v, int value) {
            for (int k = 0; k < 3; ++k) {
                if (bps == 1) {
                    v[static_cast<std::size_t>(k)] = static_cast<unsigned char>(value);
                } else {
                    const std::uint16_t x = static_cast<std::uint16_t>(value);
                    std::memcpy(v.data() + 2 * k, &x, 2);
                }
            }
        };
        put(s, c.s);
        put(p, c.p);
        put(d, c.d);
        // One pixel, so each buffer's row step is just that pixel's bytes.
        restoreDetail(c.format, s.data(), 3 * static_cast<int>(bps), p.data(), 3 * bps, d.data(),
                      3 * static_cast<int>(bps), 1, 1, c.factor);
        // Only the first sample is compared; all three start equal.
        int got = d[0];
        if (bps == 2) {
            std::uint16_t x;
            std::memcpy(&x, d.data(), 2);
            got = x;
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST(EnhanceJob, IntermediateStrideIn64Bits) {
    // Expected strides are the row's byte count (3 samples per pixel, two bytes each for format 3)
    // rounded down to a multiple of 4, plus 4, so a count that is already a multiple of 4 still
    // gains 4 bytes.
    EXPECT_EQ(intermediateStride(1, 1), 4u);
    EXPECT_EQ(intermediateStride(1, 4), 16u);  // 12 bytes + 4
    EXPECT_EQ(intermediateStride(3, 5), 32u);  // 30 -> 28 + 4
    EXPECT_EQ(intermediateStride(5, 10), 32u);  // one byte a sample for other formats
    // These widths give byte counts past the int range, and past 32 bits for the last, so the
    // stride must be worked in std::size_t.
    EXPECT_EQ(intermediateStride(3, 400000000), 2400000004u);
    EXPECT_EQ(intermediateStride(3, 2147483647), std::size_t{12884901882} / 4 * 4 + 4);
}

TEST(EnhanceJob, PrePassThresholds) {
    JobExtras x;
    x.jpegStrength = 0.01f;
    x.denoiseStrength = 0.01f;
    // Both strengths at 0.01 leave the pre-pass off; either one above 0.01 is enough on its own to
    // turn it on.
    EXPECT_FALSE(prePassRuns(x));
    x.jpegStrength = 0.0101f;
    EXPECT_TRUE(prePassRuns(x));
    x.jpegStrength = 0.0f;
    x.denoiseStrength = 0.0101f;
    EXPECT_TRUE(prePassRuns(x));
}

}  // namespace
