// vkKelvoRgb seen from a host: the library is loaded with dlopen, the export
// resolved by name, and the host's callbacks record every call the library makes
// to them. Images below 2304 pixels in both directions are one piece; larger ones
// are tiled (tiles of nominally 1536 x 1152).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "api/library_host.h"
#include "support/enhance_host.h"
#include "support/temp_dir.h"

namespace {

using kelvo_test::LibraryHost;

using kelvo_test::EnhanceHost;
using kelvo_test::HostImage;
using kelvo_test::HostLog;
using kelvo_test::hostAlloc;
using kelvo_test::hostFree;
using kelvo_test::hostProgress;
using kelvo_test::kNoise;
using kelvo_test::kPad;
using kelvo_test::mildTune;
using kelvo_test::Rgb3Fn;
using kelvo_test::Tune;

// ---- fixture ----------------------------------------------------------------------------------

class KelvoRgb : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(host_.loaded()) << LibraryHost::error(); }

    // Every block the library took from the host went back through free, once.
    void TearDown() override {
        EXPECT_TRUE(log_.live.empty()) << log_.live.size() << " blocks not freed";
        EXPECT_EQ(log_.badFrees, 0);
    }

    // The call's arguments; tests change them before run().
    using Call = EnhanceHost::RgbCall;

    Call callFor(HostImage& img, int scale = 1) { return host_.callFor(img, scale); }
    int run(const Call& c, const Tune& t) { return host_.rgb(c, t); }
    int run(HostImage& img, const Tune& t, int scale = 1) { return host_.rgb(img, t, scale); }

    EnhanceHost host_;
    HostLog& log_ = host_.log;
};

using Reports = std::vector<std::pair<int, int>>;

// ---- checks before anything is done ----------------------------------------------------------

TEST_F(KelvoRgb, BadArgumentGivesMinus3WithoutCallbacksOrWrites) {
    struct Case {
        const char* name;
        int format;
        std::function<void(HostImage&, Call&, Tune&)> spoil;
    };
    const Case cases[] = {
        {"pixels null", 1, [](HostImage&, Call& c, Tune&) { c.pixels = nullptr; }},
        {"step 0", 1, [](HostImage&, Call& c, Tune&) { c.step = 0; }},
        {"width 0", 1, [](HostImage&, Call& c, Tune&) { c.width = 0; }},
        {"height 0", 1, [](HostImage&, Call& c, Tune&) { c.height = 0; }},
        {"scale 0", 1, [](HostImage&, Call& c, Tune&) { c.scale = 0; }},
        {"scale -1", 1, [](HostImage&, Call& c, Tune&) { c.scale = -1; }},
        {"step negative", 1, [](HostImage&, Call& c, Tune&) { c.step = -c.step; }},
        {"width negative", 1, [](HostImage&, Call& c, Tune&) { c.width = -4; }},
        {"height negative", 1, [](HostImage&, Call& c, Tune&) { c.height = -4; }},
        {"step shorter than a row, format 1", 1, [](HostImage&, Call& c, Tune&) { c.step = c.width * 3 - 1; }},
        {"step shorter than a row, format 3", 3, [](HostImage&, Call& c, Tune&) { c.step = c.width * 6 - 1; }},
        {"step shorter than a row, format 5", 5, [](HostImage&, Call& c, Tune&) { c.step = c.width * 4 - 1; }},
        {"step shorter than a row, format 6", 6, [](HostImage&, Call& c, Tune&) { c.step = c.width * 8 - 1; }},
        {"tiled image, step shorter than a row", 1,
         [](HostImage&, Call& c, Tune&) {
             c.width = 2304;  // the step stays that of a 40-pixel row
         }},
        {"noiseInfo null with denoising", 1,
         [](HostImage&, Call&, Tune& t) {
             t.denoiseStrength = 0.0011f;
             t.noiseInfo = nullptr;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostImage img(40, 30, c.format);
        img.randomise(1);
        const std::vector<unsigned char> before = img.bytes();
        log_ = HostLog{};
        Call call = callFor(img);
        Tune tune = mildTune();
        tune.jpegStrength = 0.5f;
        tune.denoiseStrength = 0.2f;
        tune.noiseInfo = &kNoise;
        c.spoil(img, call, tune);
        EXPECT_EQ(run(call, tune), KELVO_ERR_BAD_JOB);
        EXPECT_EQ(log_.callbacks(), 0);
        EXPECT_EQ(img.bytes(), before);
    }
}

TEST_F(KelvoRgb, FormatNotProcessedGivesMinus2Untouched) {
    // The format is refused after the first progress report, before anything is
    // allocated (on the tiled path too: no accumulation plane is asked for). The
    // step is not held against a row of a format that is not processed.
    struct Case {
        int width, height;
        std::size_t allocs;
    };
    for (const Case& size : {Case{40, 30, 0}, Case{2304, 6, 0}}) {
        for (int format : {0, 2, 4, 7, 8, 9, -1}) {
            SCOPED_TRACE(::testing::Message() << size.width << " x " << size.height << " format " << format);
            HostImage img(size.width, size.height, format);
            img.randomise(2);
            const std::vector<unsigned char> before = img.bytes();
            log_ = HostLog{};
            Call call = callFor(img);
            call.step = 3;  // shorter than a row: not checked for these formats
            EXPECT_EQ(run(call, mildTune()), -2);
            EXPECT_EQ(log_.progress, (Reports{{1, 100}}));
            EXPECT_EQ(log_.allocSizes.size(), size.allocs);
            EXPECT_EQ(log_.freeCalls, log_.allocCalls);
            EXPECT_EQ(img.bytes(), before);
        }
    }
}

// ---- neutral settings ---------------------------------------------------------------------------

TEST_F(KelvoRgb, NeutralSettingsGiveBackTheImage) {
    // Byte for byte, padding and the skipped sample of formats 5 and 6 included.
    // 64 x 48 and 63 x 47: one piece; 2304 x 40: two tiles side by side; 7 x 2304
    // and 2305 x 7: a side shorter than its rounded-up single tile.
    struct Size {
        int width, height;
    };
    const Size sizes[] = {{64, 48}, {63, 47}, {2304, 40}, {7, 2304}, {2305, 7}};
    for (const Size& s : sizes) {
        for (int format : {1, 3, 5, 6}) {
            SCOPED_TRACE(::testing::Message() << s.width << " x " << s.height << " format " << format);
            HostImage img(s.width, s.height, format);
            img.randomise(3);
            if (img.top() == 32768) {
                // Full-scale channels beside other values.
                const int white[3][3] = {{32768, 18006, 7228}, {10483, 32768, 30186}, {11817, 1566, 32768}};
                for (int i = 0; i < 3; ++i)
                    for (int c = 0; c < 3; ++c) img.setChannel(i, 0, c, white[i][c]);
            }
            const std::vector<unsigned char> before = img.bytes();
            log_ = HostLog{};
            EXPECT_EQ(run(img, Tune{}), KELVO_OK);
            EXPECT_EQ(img.bytes(), before);
        }
    }
}

// ---- the whole-image path -------------------------------------------------------------------

TEST_F(KelvoRgb, OddSizedImageKeepsItsLastColumnAndRow) {
    // Saturation gain 0 turns every processed pixel grey; the last column and row
    // of an odd-sized image are not processed. A single column or row has no
    // processed region at all.
    struct Case {
        int width, height;
    };
    for (const Case& s : {Case{63, 47}, Case{64, 47}, Case{1, 1}, Case{1, 6}, Case{9, 1}, Case{2, 2}}) {
        for (int format : {1, 6}) {
            SCOPED_TRACE(::testing::Message() << s.width << " x " << s.height << " format " << format);
            HostImage img(s.width, s.height, format);
            img.randomise(4);
            const HostImage source = img;
            log_ = HostLog{};
            Tune tune;
            tune.saturationGain = 0.0f;
            ASSERT_EQ(run(img, tune), KELVO_OK);
            EXPECT_EQ(log_.progress, (Reports{{1, 100}}));
            EXPECT_EQ(log_.allocCalls, 0);
            const int evenW = s.width / 2 * 2, evenH = s.height / 2 * 2;
            for (int y = 0; y < s.height; ++y)
                for (int x = 0; x < s.width; ++x) {
                    const bool inside = x < evenW && y < evenH;
                    for (int c = 0; c < 3; ++c) {
                        const int expected = inside ? img.channel(x, y, 0) : source.channel(x, y, c);
                        ASSERT_EQ(img.channel(x, y, c), expected) << x << ", " << y;
                    }
                    if (format == 6) {
                        ASSERT_EQ(img.sample(x, y, 0), source.sample(x, y, 0));  // skipped sample
                    }
                }
        }
    }
}

TEST_F(KelvoRgb, SameResultAsKelvoRgb3WhereNoStageDiffers) {
    // Without JPEG and denoise stages, one piece here and one main-pass block there
    // (sides multiples of 4 below 1920) give the same pixels: the same import, the
    // same enhancement and the same rounding. A jpegStrength of 0.015 runs
    // vkKelvoRgb3's copying pre-pass and restore pass but no stage of either call.
    // Formats 5 and 6 give the same channels as 1 and 3.
    const auto rgb3 = host_.library().get<Rgb3Fn>("vkKelvoRgb3");
    ASSERT_NE(rgb3, nullptr);
    struct Case {
        int width, height, format, scale;
        float jpegStrength;
    };
    const Case cases[] = {{120, 88, 1, 1, 0.0f}, {120, 88, 3, 1, 0.0f}, {200, 160, 1, 2, 0.015f},
                          {200, 160, 3, 1, 0.015f}, {1600, 8, 1, 1, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " format " << c.format << " scale "
                                          << c.scale << " jpeg " << c.jpegStrength);
        HostImage src(c.width, c.height, c.format);
        src.fillPicture();
        HostImage dst(c.width, c.height, c.format);
        HostLog log3;
        KelvoJob job{c.format, src.data(), src.step(), dst.data(), dst.step(), c.width, c.height, c.scale,
                     hostAlloc, hostFree, nullptr, &log3};
        Tune t = mildTune();
        t.jpegStrength = c.jpegStrength;
        t.detailRestore = 0.7f;
        ASSERT_EQ(rgb3(&job, 0, t.localContrast, t.localContrastSize, t.localContrastMidBoost, t.toneAmount,
                       t.localContrastHeadroom, t.localContrastFloor, t.detailRangeSampling, t.detailSize,
                       t.detailExponent, t.detailGain, t.sharpen, t.saturationContrast, t.saturationContrastSize,
                       t.saturationGain, t.saturationExponent, t.hueShift, t.denoiseStrength, t.noiseInfo,
                       t.detailRestore, t.jpegStrength, t.denoiseMode),
                  KELVO_OK);
        EXPECT_TRUE(log3.live.empty());

        HostImage inPlace = src;
        ASSERT_EQ(run(inPlace, t, c.scale), KELVO_OK);
        EXPECT_EQ(inPlace.bytes(), dst.bytes());
        EXPECT_NE(inPlace.bytes(), src.bytes());

        // The same channels in the four-sample format.
        HostImage wide(c.width, c.height, c.format == 1 ? 5 : 6);
        wide.randomise(5);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                for (int ch = 0; ch < 3; ++ch) wide.setChannel(x, y, ch, src.channel(x, y, ch));
        const HostImage wideBefore = wide;
        ASSERT_EQ(run(wide, t, c.scale), KELVO_OK);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                for (int ch = 0; ch < 3; ++ch)
                    ASSERT_EQ(wide.channel(x, y, ch), dst.channel(x, y, ch)) << x << ", " << y;
                ASSERT_EQ(wide.sample(x, y, 0), wideBefore.sample(x, y, 0));
            }
    }
}

TEST_F(KelvoRgb, EveryStageOnThinAndTinyImagesStaysInsideTheImage) {
    // JPEG stage, denoise stage, every tone step and the detail restore on pieces
    // down to 2 x 2 and tiles one row or column thick: the call succeeds, the row
    // padding and the skipped sample stay, every block is given back, and 16-bit
    // results stay at or below full scale.
    struct Case {
        int width, height, format;
    };
    const Case cases[] = {{2, 2, 1},    {3, 5, 6},    {2304, 1, 1}, {2304, 2, 6},
                          {1, 2304, 5}, {2, 2304, 3}, {2305, 3, 1}, {45, 37, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " format " << c.format);
        HostImage img(c.width, c.height, c.format);
        img.randomise(8);
        const HostImage source = img;
        log_ = HostLog{};
        Tune tune = mildTune();
        tune.jpegStrength = 0.5f;
        tune.denoiseStrength = 0.4f;
        tune.noiseInfo = &kNoise;
        tune.detailRestore = 0.3f;
        for (int mode : {0, 1}) {
            tune.denoiseMode = mode;
            ASSERT_EQ(run(img, tune), KELVO_OK);
        }
        EXPECT_TRUE(img.paddingIntact());
        EXPECT_EQ(log_.freeCalls, log_.allocCalls);
        int most = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                for (int ch = 0; ch < 3; ++ch) most = std::max(most, img.channel(x, y, ch));
                if (c.format >= 5) {
                    ASSERT_EQ(img.sample(x, y, 0), source.sample(x, y, 0));
                }
            }
        EXPECT_LE(most, img.top());
    }
}

// ---- progress and cancel -------------------------------------------------------------------

TEST_F(KelvoRgb, ProgressSequences) {
    // (1, 100) first; on the tiled path (done, 100) after every tile, done growing
    // by max(1, 90 / tilesX / tilesY).
    auto tiles = [](int increment, int count) {
        Reports r{{1, 100}};
        for (int i = 1; i <= count; ++i) r.emplace_back(1 + i * increment, 100);
        return r;
    };
    struct Case {
        int width, height;
        Reports expected;
    };
    const Case cases[] = {
        {64, 48, {{1, 100}}},
        {2303, 9, {{1, 100}}},             // both sides below 2304: one piece
        {2304, 9, tiles(45, 2)},           // 2 x 1 tiles
        {9, 2304, tiles(30, 3)},           // 1 x 3
        {100, 3000, tiles(22, 4)},         // 1 x 4, tile rows at 0, 617, 1234, 1848
        {9000, 12, tiles(10, 9)},          // 9 x 1
        {4, 64000, tiles(1, 92)},          // 90 / 92 is 0: steps of 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        HostImage img(c.width, c.height, 1);
        img.randomise(6);
        log_ = HostLog{};
        EXPECT_EQ(run(img, Tune{}), KELVO_OK);
        EXPECT_EQ(log_.progress, c.expected);
    }
}

TEST_F(KelvoRgb, NullProgressCallbackRunsToTheEnd) {
    HostImage img(2304, 10, 3);
    img.fillPicture();
    HostImage reference = img;
    ASSERT_EQ(run(reference, mildTune()), KELVO_OK);
    Call call = callFor(img);
    call.progress = nullptr;
    ASSERT_EQ(run(call, mildTune()), KELVO_OK);
    EXPECT_EQ(img.bytes(), reference.bytes());
}

TEST_F(KelvoRgb, CancelLeavesTheImageUntouched) {
    // At the first report nothing has been allocated; after a tile the tiles are
    // not yet written and everything taken is given back (the denoise object too).
    struct Case {
        int width, height, cancelAt;
        int allocs;
    };
    const Case cases[] = {{64, 48, 0, 0}, {2304, 40, 0, 0}, {2304, 40, 1, 4}, {2304, 40, 2, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " cancel at " << c.cancelAt);
        HostImage img(c.width, c.height, 5);
        img.fillPicture();
        const std::vector<unsigned char> before = img.bytes();
        log_ = HostLog{};
        log_.cancelAtCall = c.cancelAt;
        Tune tune = mildTune();
        tune.denoiseStrength = 0.3f;
        tune.noiseInfo = &kNoise;
        tune.detailRestore = 0.5f;
        EXPECT_EQ(run(img, tune), KELVO_CANCELLED);
        EXPECT_EQ(log_.progress.size(), static_cast<std::size_t>(c.cancelAt + 1));
        EXPECT_EQ(log_.allocCalls, c.allocs);
        EXPECT_EQ(log_.freeCalls, log_.allocCalls);
        EXPECT_EQ(img.bytes(), before);
    }
}

// ---- accumulation planes ---------------------------------------------------------------------

TEST_F(KelvoRgb, AccumulationPlanesFromEitherAllocatorGiveOneResult) {
    // The host is asked for four planes of width x height floats only when it gave
    // both callbacks; a null answer sends that plane to the library's own
    // allocator (another row step). The pixels do not depend on where the planes
    // live.
    HostImage source(2304, 30, 1);
    source.fillPicture();
    struct Case {
        const char* name;
        bool dropAlloc, dropFree, alwaysNull;
        std::set<int> nullAt;
        int allocs, frees;
    };
    const Case cases[] = {
        {"host memory", false, false, false, {}, 4, 4},
        {"second plane null", false, false, false, {1}, 4, 3},
        {"every plane null", false, false, true, {}, 4, 0},
        {"alloc missing", true, false, false, {}, 0, 0},
        {"free missing", false, true, false, {}, 0, 0},
    };
    std::vector<unsigned char> first;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostImage img = source;
        log_ = HostLog{};
        log_.allocNullAt = c.nullAt;
        log_.allocAlwaysNull = c.alwaysNull;
        Call call = callFor(img);
        if (c.dropAlloc) call.alloc = nullptr;
        if (c.dropFree) call.free = nullptr;
        ASSERT_EQ(run(call, mildTune()), KELVO_OK);
        EXPECT_EQ(log_.allocCalls, c.allocs);
        EXPECT_EQ(log_.freeCalls, c.frees);
        for (std::size_t size : log_.allocSizes) EXPECT_EQ(size, 2304u * 30u * 4u);
        if (first.empty())
            first = img.bytes();
        else
            EXPECT_EQ(img.bytes(), first);
    }
    EXPECT_NE(first, source.bytes());
}

TEST_F(KelvoRgb, NoPlaneFromEitherAllocatorGivesMinus1) {
    // A row of 600 million floats fits neither an int row step of a host plane nor
    // the library's allocator: -1 after the first report, before any pixel is read
    // (the buffer is far smaller than the image the call describes).
    std::vector<unsigned char> pixels(64, 0x5A);
    log_.allocAlwaysNull = true;
    const int width = 600000000;
    const Call call{pixels.data(), 1, width * 3, width, 1, 1, hostAlloc, hostFree, hostProgress, &log_};
    EXPECT_EQ(run(call, mildTune()), KELVO_ERR_NO_MEMORY);
    EXPECT_EQ(log_.progress, (Reports{{1, 100}}));
    EXPECT_EQ(log_.allocCalls, 0);
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](unsigned char b) { return b == 0x5A; }));
}

// ---- JPEG stage --------------------------------------------------------------------------------

TEST_F(KelvoRgb, JpegStageTreatsEveryPieceThroughTheExport) {
    // Trace bit 0 on: one "F: vkDeJpeg" record a piece, and only at scale 1.
    using TraceFn = int (*)(int, const char*);
    const auto setDebugTrace = host_.library().get<TraceFn>("setDebugTrace");
    ASSERT_NE(setDebugTrace, nullptr);
    struct Case {
        int width, height, scale;
        std::size_t records;
    };
    for (const Case& c : {Case{300, 200, 1, 1}, Case{2304, 24, 1, 2}, Case{300, 200, 2, 0}}) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " scale " << c.scale);
        kelvo_test::TempDir dir;
        ASSERT_EQ(setDebugTrace(1, dir.path().c_str()), 1);
        HostImage img(c.width, c.height, 1);
        img.fillPicture();
        const HostImage source = img;
        Tune tune;
        tune.jpegStrength = 0.5f;  // quality 57
        const int rc = run(img, tune, c.scale);
        setDebugTrace(0, dir.path().c_str());
        ASSERT_EQ(rc, KELVO_OK);
        const std::string trace = kelvo_test::readFile(dir.file("vktrace_log.txt"));
        std::size_t records = 0;
        const std::string record = "F: vkDeJpeg";
        for (std::size_t at = trace.find(record); at != std::string::npos; at = trace.find(record, at + 1)) ++records;
        EXPECT_EQ(records, c.records);
        if (c.records == 0) {
            EXPECT_EQ(img.bytes(), source.bytes());
            continue;
        }
        EXPECT_NE(trace.find(" 57 1 1 0  rc="), std::string::npos) << trace;
        double total = 0.0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                for (int ch = 0; ch < 3; ++ch) total += std::abs(img.channel(x, y, ch) - source.channel(x, y, ch));
        const double mean = total / (3.0 * c.width * c.height);
        EXPECT_GT(mean, 0.05);
        EXPECT_LT(mean, 6.0);
    }
}

// ---- denoise stage and detail restore -----------------------------------------------------------

double rmseAgainst(const HostImage& a, const HostImage& b) {
    double s = 0.0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            for (int c = 0; c < 3; ++c) {
                const double d = a.channel(x, y, c) - b.channel(x, y, c);
                s += d * d;
            }
    return std::sqrt(s / (3.0 * a.width() * a.height()));
}

// A clean smooth picture plus Gaussian noise of 6 levels.
struct NoisyPicture {
    HostImage clean, noisy;
    NoiseInfo info{};
    NoisyPicture(int width, int height, unsigned seed) : clean(width, height, 1), noisy(width, height, 1) {
        clean.fillSmoothPicture();
        std::mt19937 rng(seed);
        std::normal_distribution<double> noise(0.0, 6.0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c) {
                    const long v = std::lround(clean.channel(x, y, c) + noise(rng));
                    noisy.setChannel(x, y, c, static_cast<int>(std::clamp(v, 0L, 255L)));
                }
    }
};

TEST_F(KelvoRgb, DenoiseStageRemovesNoiseInBothModes) {
    using EstFn = int (*)(const void*, int, int, int, int, NoiseInfo*);
    const auto estimate = host_.library().get<EstFn>("vkDenoiseEstNoise");
    ASSERT_NE(estimate, nullptr);
    NoisyPicture p(320, 240, 31);
    ASSERT_EQ(estimate(p.noisy.data(), 1, p.noisy.step(), 320, 240, &p.info), KELVO_OK);
    const double before = rmseAgainst(p.noisy, p.clean);
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode == 0 ? "bilateral" : "non-local");
        HostImage img = p.noisy;
        Tune tune;
        tune.denoiseStrength = 0.5f;
        tune.noiseInfo = &p.info;
        tune.denoiseMode = mode;
        ASSERT_EQ(run(img, tune), KELVO_OK);
        EXPECT_LT(rmseAgainst(img, p.clean), 0.6 * before);
    }
}

TEST_F(KelvoRgb, DetailRestoreAddsBackWhatTheDenoiseStageRemoved) {
    // Neutral enhancement, bilateral denoising. The restore adds detailRestore x
    // (stage input - stage output) after the enhancement: 1 gives back the noisy
    // image, 0.5 lands halfway, 0.01 and less restore nothing. On one piece and on
    // two tiles (high enough for the denoiser's search window).
    struct Size {
        int width, height;
    };
    for (const Size s : {Size{160, 120}, Size{2304, 80}}) {
        SCOPED_TRACE(::testing::Message() << s.width << " x " << s.height);
        NoisyPicture p(s.width, s.height, 32);
        Tune tune;
        tune.denoiseStrength = 0.5f;
        tune.noiseInfo = &kNoise;
        tune.denoiseMode = 0;
        auto denoised = [&](float restore) {
            HostImage img = p.noisy;
            Tune t = tune;
            t.detailRestore = restore;
            EXPECT_EQ(run(img, t), KELVO_OK);
            return img;
        };
        const HostImage none = denoised(0.0f);
        EXPECT_GT(rmseAgainst(none, p.noisy), 1.0);
        EXPECT_EQ(denoised(0.01f).bytes(), none.bytes());
        EXPECT_EQ(denoised(1.0f).bytes(), p.noisy.bytes());
        const HostImage half = denoised(0.5f);
        int worst = 0;
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x)
                for (int c = 0; c < 3; ++c) {
                    const double expected = 0.5 * (none.channel(x, y, c) + p.noisy.channel(x, y, c));
                    worst = std::max(worst, static_cast<int>(std::ceil(std::fabs(half.channel(x, y, c) - expected))));
                }
        EXPECT_LE(worst, 1);
    }
}

}  // namespace
