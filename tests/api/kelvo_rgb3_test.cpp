// vkKelvoRgb3 seen from a host: the library is loaded with dlopen, the export
// resolved by name, and the host's callbacks record every call the library makes
// to them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "api/library_host.h"
#include "support/enhance_host.h"
#include "support/temp_dir.h"

namespace {

using kelvo_test::LibraryHost;

using kelvo_test::EnhanceHost;
using kelvo_test::fullTune;
using kelvo_test::HostImage;
using kelvo_test::HostLog;
using kelvo_test::kNoise;
using kelvo_test::kPad;
using kelvo_test::Tune;

constexpr unsigned char kFill = 0x3C;  // destination bytes before a call

// ---- fixture -------------------------------------------------------------------------------

class KelvoRgb3 : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(host_.loaded()) << LibraryHost::error(); }

    // Every block the library took from the host went back through free, once.
    void TearDown() override {
        EXPECT_TRUE(log_.live.empty()) << log_.live.size() << " blocks not freed";
        EXPECT_EQ(log_.badFrees, 0);
    }

    KelvoJob jobFor(int format, HostImage& src, HostImage& dst, int scale = 1) {
        return host_.jobFor(format, src, dst, scale);
    }
    int run(const KelvoJob* job, const Tune& t) { return host_.rgb3(job, t); }

    EnhanceHost host_;
    HostLog& log_ = host_.log;
};

// A random source (16-bit samples up to 32768, the value that stands for 1.0)
// and a destination filled with kFill.
struct Pair {
    HostImage src, dst;
    Pair(int w, int h, int format, unsigned seed) : src(w, h, format), dst(w, h, format, 3) {
        src.randomise(seed, format == 3 ? 32768 : 255);
        dst.fillPixels(kFill);
    }
};

// ---- checks before anything is done -------------------------------------------------------

TEST_F(KelvoRgb3, BadJobFieldGivesMinus3WithoutCallbacksOrWrites) {
    struct Case {
        const char* name;
        std::function<void(KelvoJob&, Tune&)> spoil;
    };
    const Case cases[] = {
        {"src null", [](KelvoJob& j, Tune&) { j.src = nullptr; }},
        {"dst null", [](KelvoJob& j, Tune&) { j.dst = nullptr; }},
        {"srcStep 0", [](KelvoJob& j, Tune&) { j.srcStep = 0; }},
        {"dstStep 0", [](KelvoJob& j, Tune&) { j.dstStep = 0; }},
        {"width 0", [](KelvoJob& j, Tune&) { j.width = 0; }},
        {"height 0", [](KelvoJob& j, Tune&) { j.height = 0; }},
        {"scale 0", [](KelvoJob& j, Tune&) { j.scale = 0; }},
        {"scale -1", [](KelvoJob& j, Tune&) { j.scale = -1; }},
        {"srcStep negative", [](KelvoJob& j, Tune&) { j.srcStep = -j.srcStep; }},
        {"dstStep negative", [](KelvoJob& j, Tune&) { j.dstStep = -j.dstStep; }},
        {"width negative", [](KelvoJob& j, Tune&) { j.width = -5; }},
        {"height negative", [](KelvoJob& j, Tune&) { j.height = -5; }},
        {"srcStep shorter than a row", [](KelvoJob& j, Tune&) { j.srcStep = j.width * 3 - 1; }},
        {"dstStep shorter than a row", [](KelvoJob& j, Tune&) { j.dstStep = j.width * 3 - 1; }},
        {"16-bit step shorter than a row", [](KelvoJob& j, Tune&) {
             j.format = 3;
             j.srcStep = j.width * 6 - 2;
             j.dstStep = j.width * 6;
         }},
        {"noiseInfo null with denoising", [](KelvoJob&, Tune& t) {
             t.denoiseStrength = 0.0011f;
             t.noiseInfo = nullptr;
         }},
    };
    Pair p(40, 30, 1, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KelvoJob job = jobFor(1, p.src, p.dst);
        Tune tune = fullTune(&kNoise);
        c.spoil(job, tune);
        EXPECT_EQ(run(&job, tune), KELVO_ERR_BAD_JOB);
        EXPECT_EQ(log_.callbacks(), 0);
        EXPECT_TRUE(p.dst.allFilled(kFill));
        EXPECT_TRUE(p.dst.paddingIntact());
    }
    EXPECT_EQ(run(nullptr, Tune{}), KELVO_ERR_BAD_JOB);
    EXPECT_EQ(log_.callbacks(), 0);
}

TEST_F(KelvoRgb3, NoiseInfoIsNotNeededUpToDenoiseStrength0001) {
    Pair p(40, 30, 1, 2);
    KelvoJob job = jobFor(1, p.src, p.dst);
    Tune tune;
    tune.denoiseStrength = 0.001f;
    EXPECT_EQ(run(&job, tune), KELVO_OK);
    EXPECT_TRUE(p.dst.samePixels(p.src));
}

TEST_F(KelvoRgb3, MissingAllocOrFreeGivesMinus900BeforeAnyPixel) {
    for (bool prePass : {false, true}) {
        for (bool dropAlloc : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "pre-pass " << prePass << ", missing " << (dropAlloc ? "alloc" : "free"));
            Pair p(50, 20, 3, 3);
            KelvoJob job = jobFor(3, p.src, p.dst);
            if (dropAlloc)
                job.alloc = nullptr;
            else
                job.free = nullptr;
            Tune tune;
            tune.jpegStrength = prePass ? 0.5f : 0.0f;
            log_ = HostLog{};
            EXPECT_EQ(run(&job, tune), KELVO_ERR_CALLBACKS);
            EXPECT_EQ(log_.callbacks(), 0);
            EXPECT_TRUE(p.dst.allFilled(kFill));
        }
    }
}

// ---- neutral settings ---------------------------------------------------------------------

TEST_F(KelvoRgb3, NeutralSettingsGiveBackTheSource) {
    struct Case {
        int width, height, format;
        float jpegStrength;  // above 0.01: a pre-pass (copying) and the restore pass
    };
    // 64 x 48: one block in each pass; 1940 x 1930: 2 x 2 blocks in each pass, so
    // blocks share columns and rows; odd sizes below a block.
    const Case cases[] = {
        {64, 48, 1, 0.0f},     {64, 48, 3, 0.0f},   {64, 48, 1, 0.015f}, {64, 48, 3, 0.015f},
        {1940, 1930, 1, 0.0f}, {1940, 1930, 3, 0.015f}, {1, 1, 1, 0.015f},   {7, 3, 3, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " format " << c.format << " jpeg "
                                          << c.jpegStrength);
        Pair p(c.width, c.height, c.format, 7);
        if (c.format == 3) {
            // Full-scale (1.0) channels beside other values: such pixels once came
            // back with their other channels a level up.
            const int white[][3] = {{32768, 18006, 7228}, {10483, 32768, 30186}, {11817, 1566, 32768}};
            for (int i = 0; i < 3 && i < c.width * c.height; ++i)
                for (int k = 0; k < 3; ++k) p.src.setSample(i / c.width, 3 * static_cast<std::size_t>(i % c.width) + k, white[i][k]);
        }
        KelvoJob job = jobFor(c.format, p.src, p.dst);
        Tune tune;
        tune.jpegStrength = c.jpegStrength;
        tune.detailRestore = 0.8f;
        EXPECT_EQ(run(&job, tune), KELVO_OK);
        EXPECT_TRUE(p.dst.samePixels(p.src));
        EXPECT_TRUE(p.dst.paddingIntact());
        EXPECT_TRUE(p.src.paddingIntact());
    }
}

TEST_F(KelvoRgb3, AllocReturningNullFallsBackToTheHeap) {
    Pair p(300, 200, 1, 8);
    KelvoJob job = jobFor(1, p.src, p.dst);
    log_.allocAlwaysNull = true;
    Tune tune;
    tune.jpegStrength = 0.015f;
    EXPECT_EQ(run(&job, tune), KELVO_OK);
    EXPECT_EQ(log_.allocCalls, 3);  // intermediate image, pre-pass strip, main-pass strip
    EXPECT_EQ(log_.freeCalls, 0);   // heap blocks go back to the heap
    EXPECT_TRUE(p.dst.samePixels(p.src));
}

TEST_F(KelvoRgb3, FormatOtherThan1Or3Returns1Untouched) {
    for (int format : {2, 5, 6, 7, 8}) {
        SCOPED_TRACE(format);
        for (float jpeg : {0.0f, 0.5f}) {
            Pair p(20, 10, 1, 9);
            log_ = HostLog{};
            KelvoJob job = jobFor(format, p.src, p.dst);
            Tune tune = fullTune(&kNoise);
            tune.jpegStrength = jpeg;
            EXPECT_EQ(run(&job, tune), KELVO_OK);
            EXPECT_TRUE(log_.progress.empty());
            EXPECT_TRUE(p.dst.allFilled(kFill));
            EXPECT_TRUE(log_.live.empty());
        }
    }
}

// ---- progress and cancel --------------------------------------------------------------------

TEST_F(KelvoRgb3, ProgressSequences) {
    using Seq = std::vector<std::pair<int, int>>;
    struct Case {
        const char* name;
        int width, height;
        float jpegStrength, denoiseStrength;
        int denoiseMode;
        Seq expected;
    };
    const Case cases[] = {
        {"one block", 240, 200, 0.01f, 0.01f, 1, {{10000, 10000}}},
        // The smallest image of 3 x 2 main-pass blocks.
        {"3 x 2 blocks", 2496, 1920, 0.0f, 0.0f, 0,
         {{1666, 10000}, {3332, 10000}, {4998, 10000}, {6664, 10000}, {8330, 10000}, {9996, 10000}}},
        {"one block, bilateral denoising", 240, 200, 0.0f, 0.2f, 0, {{10000, 20000}, {20000, 20000}}},
        {"one block, non-local denoising", 240, 200, 0.0f, 0.2f, 1, {{30000, 40000}, {40000, 40000}}},
        {"2 x 2 pre-pass and 3 x 2 main blocks, non-local mode", 2496, 1920, 0.015f, 0.0f, 1,
         {{7500, 40000},
          {15000, 40000},
          {22500, 40000},
          {30000, 40000},
          {31666, 40000},
          {33332, 40000},
          {34998, 40000},
          {36664, 40000},
          {38330, 40000},
          {39996, 40000}}},
        {"2 x 2 pre-pass blocks, bilateral mode", 1600, 1600, 0.015f, 0.0f, 0,
         {{2500, 20000}, {5000, 20000}, {7500, 20000}, {10000, 20000}, {20000, 20000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair p(c.width, c.height, 1, 10);
        log_ = HostLog{};
        KelvoJob job = jobFor(1, p.src, p.dst);
        Tune tune;
        tune.jpegStrength = c.jpegStrength;
        tune.denoiseStrength = c.denoiseStrength;
        tune.noiseInfo = &kNoise;
        tune.denoiseMode = c.denoiseMode;
        EXPECT_EQ(run(&job, tune), KELVO_OK);
        EXPECT_EQ(log_.progress, c.expected);
        EXPECT_TRUE(log_.live.empty());
    }
}

TEST_F(KelvoRgb3, NullProgressCallbackRunsToTheEnd) {
    Pair p(100, 80, 3, 11);
    KelvoJob job = jobFor(3, p.src, p.dst);
    job.progress = nullptr;
    Tune tune;
    tune.jpegStrength = 0.015f;
    EXPECT_EQ(run(&job, tune), KELVO_OK);
    EXPECT_TRUE(p.dst.samePixels(p.src));
}

TEST_F(KelvoRgb3, CancelAtTheFirstCallLeavesDstUntouched) {
    for (float jpeg : {0.0f, 0.015f}) {
        SCOPED_TRACE(jpeg);
        Pair p(200, 100, 1, 12);
        log_ = HostLog{};
        log_.cancelAtCall = 0;
        KelvoJob job = jobFor(1, p.src, p.dst);
        Tune tune = fullTune(&kNoise);
        tune.jpegStrength = jpeg;
        EXPECT_EQ(run(&job, tune), KELVO_CANCELLED);
        EXPECT_EQ(log_.progress.size(), 1u);
        EXPECT_TRUE(p.dst.allFilled(kFill));
        EXPECT_TRUE(log_.live.empty());
        EXPECT_EQ(log_.freeCalls, log_.allocCalls);
    }
}

TEST_F(KelvoRgb3, CancelInThePrePassLeavesDstUntouched) {
    // 1600 x 1600: 2 x 2 pre-pass blocks; stop at the third.
    Pair p(1600, 1600, 1, 13);
    log_.cancelAtCall = 2;
    KelvoJob job = jobFor(1, p.src, p.dst);
    Tune tune;
    tune.jpegStrength = 0.015f;
    EXPECT_EQ(run(&job, tune), KELVO_CANCELLED);
    EXPECT_EQ(log_.progress.size(), 3u);
    EXPECT_TRUE(p.dst.allFilled(kFill));
    EXPECT_EQ(log_.freeCalls, log_.allocCalls);
}

TEST_F(KelvoRgb3, CancelInTheMainPassKeepsTheFinishedRowsOfBlocks) {
    // 3000 x 2000: main-pass blocks 1280 x 1540, rows of blocks at 0 and 460. Stop
    // at the first block of the second row: rows 0..1539 are written (neutral
    // settings: the source), the rest is untouched.
    Pair p(3000, 2000, 1, 14);
    log_.cancelAtCall = 3;
    KelvoJob job = jobFor(1, p.src, p.dst);
    EXPECT_EQ(run(&job, Tune{}), KELVO_CANCELLED);
    EXPECT_EQ(log_.progress.size(), 4u);
    for (int y = 0; y < 2000; ++y) {
        const bool ok = y < 1540 ? p.dst.rowEquals(y, p.src) : p.dst.rowFilled(y, kFill);
        ASSERT_TRUE(ok) << "row " << y;
    }
    EXPECT_TRUE(p.dst.paddingIntact());
    EXPECT_EQ(log_.freeCalls, log_.allocCalls);
}

// ---- guards -------------------------------------------------------------------------------------

TEST_F(KelvoRgb3, DamagedBufferGuardGivesMinus896AndStillFrees) {
    struct Case {
        const char* name;
        int progressCall;  // the progress call that damages the guard
        int allocIndex;    // of this block
        int allocs;        // blocks taken (a failing pre-pass ends the call)
    };
    // With a pre-pass the blocks come in the order intermediate image, pre-pass
    // strip, main-pass strip; the guard is the block's last byte.
    const Case cases[] = {
        {"main-pass strip", 1, 2, 3},
        {"pre-pass strip", 0, 1, 2},
        {"intermediate image", 1, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair p(120, 90, 3, 15);
        log_ = HostLog{};
        log_.onProgress = [&c](HostLog& log) {
            if (static_cast<int>(log.progress.size()) - 1 != c.progressCall) return;
            const HostLog::Block& b = log.allocs.at(static_cast<std::size_t>(c.allocIndex));
            b.data[b.size - 1] = 0;
        };
        KelvoJob job = jobFor(3, p.src, p.dst);
        Tune tune;
        tune.jpegStrength = 0.015f;
        EXPECT_EQ(run(&job, tune), KELVO_ERR_BUFFER_GUARD);
        EXPECT_EQ(log_.allocCalls, c.allocs);
        EXPECT_TRUE(log_.live.empty());
    }
}

// ---- restore pass ------------------------------------------------------------------------------

TEST_F(KelvoRgb3, RestorePassAddsBackTheRemovedDetail) {
    // One block in each pass, neutral enhancement: the destination leaves the main
    // pass equal to the intermediate image, which is a copy of the source. When the
    // main pass asks for progress its block is already loaded, so the host can then
    // change the intermediate image (its first block) and see the restore pass
    // compute dst = trunc(clamp(factor x (src - intermediate) + dst, 0, M)).
    struct Case {
        int format;
        float factor;
    };
    const Case cases[] = {{1, 0.5f}, {1, 1.7f}, {1, -0.3f}, {3, 0.5f}, {3, 2.25f}, {3, -1.1f}, {1, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "format " << c.format << " factor " << c.factor);
        const int w = 37, h = 23;
        Pair p(w, h, c.format, 16);
        // The main pass's result on the source copy, from a call without a pre-pass.
        HostImage enhanced(w, h, c.format);
        {
            KelvoJob plain = jobFor(c.format, p.src, enhanced);
            ASSERT_EQ(run(&plain, Tune{}), KELVO_OK);
        }
        const int top = c.format == 1 ? 255 : 65535;
        const std::size_t bps = c.format == 1 ? 1 : 2;
        const std::size_t stride = (static_cast<std::size_t>(w) * 3 * bps) / 4 * 4 + 4;
        std::mt19937 rng(17);
        std::vector<int> changed(static_cast<std::size_t>(w) * h * 3);
        for (int& v : changed) v = std::uniform_int_distribution<int>(0, top)(rng);
        log_ = HostLog{};
        log_.onProgress = [&](HostLog& log) {
            if (log.progress.size() != 2) return;
            unsigned char* inter = log.allocs.at(0).data;
            ASSERT_GE(log.allocs.at(0).size, stride * (h + 2) + 1);
            for (int y = 0; y < h; ++y)
                for (int k = 0; k < w * 3; ++k) {
                    const int v = changed[static_cast<std::size_t>(y) * w * 3 + k];
                    unsigned char* at = inter + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(k) * bps;
                    if (bps == 1) {
                        *at = static_cast<unsigned char>(v);
                    } else {
                        const std::uint16_t s = static_cast<std::uint16_t>(v);
                        std::memcpy(at, &s, 2);
                    }
                }
        };
        KelvoJob job = jobFor(c.format, p.src, p.dst);
        Tune tune;
        tune.jpegStrength = 0.015f;
        tune.detailRestore = c.factor;
        ASSERT_EQ(run(&job, tune), KELVO_OK);
        ASSERT_EQ(log_.progress.size(), 2u);
        const double m = c.format == 1 ? 255.0 : 32768.0;
        for (int y = 0; y < h; ++y)
            for (int k = 0; k < w * 3; ++k) {
                const double s = p.src.sample(y, static_cast<std::size_t>(k));
                const double inter = changed[static_cast<std::size_t>(y) * w * 3 + k];
                const double d = enhanced.sample(y, static_cast<std::size_t>(k));
                const double expected = std::trunc(std::clamp(static_cast<double>(c.factor) * (s - inter) + d, 0.0, m));
                ASSERT_EQ(p.dst.sample(y, static_cast<std::size_t>(k)), static_cast<int>(expected))
                    << "row " << y << " sample " << k;
            }
        EXPECT_TRUE(p.dst.paddingIntact());
    }
}

// ---- enhancement --------------------------------------------------------------------------------

TEST_F(KelvoRgb3, SaturationGain0GivesGreyAtTheHlsLightness) {
    for (int format : {1, 3}) {
        SCOPED_TRACE(format);
        Pair p(97, 61, format, 18);
        KelvoJob job = jobFor(format, p.src, p.dst);
        Tune tune;
        tune.saturationGain = 0.0f;
        ASSERT_EQ(run(&job, tune), KELVO_OK);
        int worst = 0;
        for (int y = 0; y < p.src.height(); ++y)
            for (int x = 0; x < p.src.width(); ++x) {
                const std::size_t k = 3 * static_cast<std::size_t>(x);
                const int r = p.dst.sample(y, k), g = p.dst.sample(y, k + 1), b = p.dst.sample(y, k + 2);
                ASSERT_TRUE(r == g && g == b) << "pixel " << x << ", " << y;
                const int s0 = p.src.sample(y, k), s1 = p.src.sample(y, k + 1), s2 = p.src.sample(y, k + 2);
                const double lightness = (std::max({s0, s1, s2}) + std::min({s0, s1, s2})) / 2.0;
                worst = std::max(worst, static_cast<int>(std::ceil(std::fabs(r - lightness))));
            }
        EXPECT_LE(worst, 1);
    }
}

TEST_F(KelvoRgb3, EnhancementOfOddSizesStaysInsideTheImage) {
    // Every tone step on, a pre-pass and the restore pass: the call succeeds, the
    // padding of both images stays, every block is freed, and the result differs
    // from the source on an image large enough to carry contrast.
    struct Case {
        int width, height, format;
    };
    const Case cases[] = {{1, 1, 1}, {1, 1, 3}, {7, 3, 1}, {7, 3, 3}, {1001, 1003, 1}, {1001, 1003, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " format " << c.format);
        Pair p(c.width, c.height, c.format, 19);
        log_ = HostLog{};
        KelvoJob job = jobFor(c.format, p.src, p.dst);
        EXPECT_EQ(run(&job, fullTune(&kNoise)), KELVO_OK);
        EXPECT_TRUE(p.dst.paddingIntact());
        EXPECT_TRUE(p.src.paddingIntact());
        EXPECT_TRUE(log_.live.empty());
        EXPECT_FALSE(p.dst.allFilled(kFill));
        if (c.width > 100) {
            EXPECT_FALSE(p.dst.samePixels(p.src));
        }
        if (c.format == 3) {
            int most = 0;
            for (int y = 0; y < c.height; ++y)
                for (std::size_t k = 0; k < p.dst.samplesPerRow(); ++k) most = std::max(most, p.dst.sample(y, k));
            EXPECT_LE(most, 32768);
        }
    }
}

TEST_F(KelvoRgb3, Scale2MatchesHalvedSpatialSettingsAtScale1) {
    // The spatial tune values are divided by the scale: cell sizes of 80 and 60 at
    // scale 2 tune like 40 and 30 at scale 1.
    Pair a(150, 100, 1, 20);
    HostImage dst2(150, 100, 1);
    KelvoJob job1 = jobFor(1, a.src, a.dst, 1);
    KelvoJob job2 = jobFor(1, a.src, dst2, 2);
    Tune t1;
    t1.localContrast = 0.4f;
    t1.localContrastSize = 40.0f;
    t1.saturationContrast = 0.3f;
    t1.saturationContrastSize = 30.0f;
    Tune t2 = t1;
    t2.localContrastSize = 80.0f;
    t2.saturationContrastSize = 60.0f;
    ASSERT_EQ(run(&job1, t1), KELVO_OK);
    ASSERT_EQ(run(&job2, t2), KELVO_OK);
    EXPECT_TRUE(a.dst.samePixels(dst2));
    EXPECT_FALSE(a.dst.samePixels(a.src));
}

// ---- JPEG stage ----------------------------------------------------------------------------

// A smooth picture with fine texture: JPEG coding changes it a little everywhere.
void fillPicture(HostImage& img) {
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            for (int c = 0; c < 3; ++c) {
                const double v = 40.0 + 0.05 * x + 0.05 * y + 25.0 * c + 12.0 * std::sin(0.7 * x + c) * std::cos(0.4 * y);
                img.setSample(y, 3 * static_cast<std::size_t>(x) + c, static_cast<int>(std::lround(v)));
            }
}

TEST_F(KelvoRgb3, JpegStageTreatsEveryPrePassBlockThroughTheExport) {
    // 1600 x 120: two pre-pass blocks. Trace bit 0 on: one "F: vkDeJpeg" record a block.
    using TraceFn = int (*)(int, const char*);
    const auto setDebugTrace = host_.library().get<TraceFn>("setDebugTrace");
    ASSERT_NE(setDebugTrace, nullptr);
    kelvo_test::TempDir dir;
    ASSERT_EQ(setDebugTrace(1, dir.path().c_str()), 1);

    Pair p(1600, 120, 1, 21);
    fillPicture(p.src);
    KelvoJob job = jobFor(1, p.src, p.dst);
    Tune tune;
    tune.jpegStrength = 0.5f;  // quality 57
    ASSERT_EQ(run(&job, tune), KELVO_OK);
    setDebugTrace(0, dir.path().c_str());
    ASSERT_FALSE(log_.progress.empty());
    EXPECT_EQ(log_.progress.front(), std::make_pair(5000, 20000));  // two pre-pass blocks

    const std::string trace = kelvo_test::readFile(dir.file("vktrace_log.txt"));
    std::size_t records = 0;
    for (std::size_t at = trace.find("F: vkDeJpeg"); at != std::string::npos; at = trace.find("F: vkDeJpeg", at + 1))
        ++records;
    EXPECT_EQ(records, 2u);
    EXPECT_NE(trace.find(" 57 1 1 0  rc=64 "), std::string::npos) << trace;

    // The stage changed the picture a little, everywhere about equally.
    double total = 0.0;
    int largest = 0;
    for (int y = 0; y < p.src.height(); ++y)
        for (std::size_t k = 0; k < p.src.samplesPerRow(); ++k) {
            const int d = std::abs(p.dst.sample(y, k) - p.src.sample(y, k));
            total += d;
            largest = std::max(largest, d);
        }
    const double mean = total / (static_cast<double>(p.src.height()) * static_cast<double>(p.src.samplesPerRow()));
    EXPECT_GT(mean, 0.05);
    EXPECT_LT(mean, 6.0);
    EXPECT_LT(largest, 40);
}

TEST_F(KelvoRgb3, FullDetailRestoreUndoesTheJpegStage) {
    // Neutral main pass and detailRestore 1: d = p + (s - p) = s for every sample.
    Pair p(300, 200, 1, 22);
    fillPicture(p.src);
    KelvoJob job = jobFor(1, p.src, p.dst);
    Tune tune;
    tune.jpegStrength = 0.5f;
    tune.detailRestore = 1.0f;
    ASSERT_EQ(run(&job, tune), KELVO_OK);
    EXPECT_TRUE(p.dst.samePixels(p.src));
}

TEST_F(KelvoRgb3, JpegStageRunsOnlyAtScale1) {
    // Scale 2: the pre-pass runs (jpegStrength > 0.01) without its JPEG stage, so
    // neutral settings give back the source.
    Pair p(300, 200, 1, 23);
    fillPicture(p.src);
    KelvoJob job = jobFor(1, p.src, p.dst, 2);
    Tune tune;
    tune.jpegStrength = 0.5f;
    ASSERT_EQ(run(&job, tune), KELVO_OK);
    EXPECT_EQ(log_.progress.front().second, 20000);
    EXPECT_TRUE(p.dst.samePixels(p.src));
}

// ---- denoise stage ---------------------------------------------------------------------------

double rmseAgainst(const HostImage& a, const HostImage& b) {
    double s = 0.0;
    for (int y = 0; y < a.height(); ++y)
        for (std::size_t k = 0; k < a.samplesPerRow(); ++k) {
            const double d = a.sample(y, k) - b.sample(y, k);
            s += d * d;
        }
    return std::sqrt(s / (static_cast<double>(a.height()) * static_cast<double>(a.samplesPerRow())));
}

// Smooth gradients and a sharp-edged disc.
void fillSmoothPicture(HostImage& img) {
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const int dx = x - img.width() / 2, dy = y - img.height() / 2;
            const bool disc = dx * dx + dy * dy < img.height() * img.height() / 9;
            for (int c = 0; c < 3; ++c) {
                const double v = disc ? 190.0 - 40.0 * c : 50.0 + 0.2 * x + 0.1 * y + 20.0 * c;
                img.setSample(y, 3 * static_cast<std::size_t>(x) + c, static_cast<int>(std::lround(v)));
            }
        }
}

TEST_F(KelvoRgb3, DenoiseStageRemovesNoiseInBothModes) {
    // A clean picture plus Gaussian noise of 6 levels; the host measures the noise
    // with vkDenoiseEstNoise and hands the record over. Neutral tone settings, no
    // detail restore: only the pre-pass changes the picture.
    using EstFn = int (*)(const void*, int, int, int, int, NoiseInfo*);
    const auto estimate = host_.library().get<EstFn>("vkDenoiseEstNoise");
    ASSERT_NE(estimate, nullptr);
    HostImage clean(320, 240, 1);
    fillSmoothPicture(clean);
    HostImage noisy(320, 240, 1);
    std::mt19937 rng(31);
    std::normal_distribution<double> noise(0.0, 6.0);
    for (int y = 0; y < clean.height(); ++y)
        for (std::size_t k = 0; k < clean.samplesPerRow(); ++k)
            noisy.setSample(y, k, static_cast<int>(std::clamp(std::lround(clean.sample(y, k) + noise(rng)), 0L, 255L)));
    NoiseInfo info{};
    ASSERT_EQ(estimate(noisy.data(), 1, noisy.step(), noisy.width(), noisy.height(), &info), KELVO_OK);
    const double before = rmseAgainst(noisy, clean);

    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode == 0 ? "bilateral" : "non-local");
        HostImage dst(320, 240, 1, 3);
        log_ = HostLog{};
        KelvoJob job = jobFor(1, noisy, dst);
        Tune tune;
        tune.denoiseStrength = 0.5f;
        tune.noiseInfo = &info;
        tune.denoiseMode = mode;
        ASSERT_EQ(run(&job, tune), KELVO_OK);
        EXPECT_EQ(log_.progress.back().second, mode == 0 ? 20000 : 40000);
        EXPECT_LT(rmseAgainst(dst, clean), 0.6 * before);
        EXPECT_TRUE(dst.paddingIntact());
    }
}

}  // namespace
