// JPEG-artefact removal: the whole routine against a plain reference written here
// (shifted copies with replicated margins, each round-tripped and averaged), the
// shift list, the 16-bit mapping, what is never touched, thread-count
// independence, carrying of worker exceptions, and the effect on a JPEG photo.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include "filters/dejpeg.h"
#include "filters/jpeg_round_trip.h"
#include "filters/jpeg_test_images.h"
#include "image/team_loop.h"
#include "image/exceptions.h"
#include "image/plane.h"
#include "support/thread_count.h"

namespace {

using kelvo_test::RgbImage;

// A host buffer of `width` x `height` pixels of `pixelStep` samples (8- or 16-bit),
// rows `rowStep` samples apart; every sample starts with a seeded value, so the
// samples that must stay as they were (the fourth of a pixel, the row padding)
// hold something to compare.
struct HostImage {
    bool sixteen;
    int width, height, pixelStep, rowStep;
    std::vector<std::uint8_t> bytes;

    HostImage(bool sixteenBit, int w, int h, int ps, int padSamples)
        : sixteen(sixteenBit), width(w), height(h), pixelStep(ps), rowStep(w * ps + padSamples),
          bytes(static_cast<std::size_t>(rowStep) * h * (sixteenBit ? 2 : 1)) {
        std::mt19937 rng(w * 131 + h);
        for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(rng());
    }

    void* data() { return bytes.data(); }
    std::size_t offset(int x, int y, int c) const {
        return (static_cast<std::size_t>(y) * rowStep + static_cast<std::size_t>(x) * pixelStep + c) * (sixteen ? 2 : 1);
    }
    unsigned get(int x, int y, int c) const {
        const std::size_t o = offset(x, y, c);
        if (!sixteen) return bytes[o];
        std::uint16_t v;
        std::memcpy(&v, &bytes[o], 2);
        return v;
    }
    void set(int x, int y, int c, unsigned v) {
        const std::size_t o = offset(x, y, c);
        if (!sixteen) {
            bytes[o] = static_cast<std::uint8_t>(v);
            return;
        }
        const std::uint16_t s = static_cast<std::uint16_t>(v);
        std::memcpy(&bytes[o], &s, 2);
    }
    // Samples 0..2 from a picture (8-bit values; 16-bit images take v * 128 + a
    // seeded remainder below 128, and a few samples at or above 32640).
    void fill(const RgbImage& pic) {
        std::mt19937 rng(7);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c) {
                    unsigned v = pic.at(x, y, c);
                    if (sixteen) {
                        v = v * 128 + rng() % 128;
                        if ((x * 7 + y * 3 + c) % 23 == 0) v = 32640 + rng() % (65536 - 32640);
                    }
                    set(x, y, c, v);
                }
    }
    int run(unsigned char quality, int jpegMode, int shiftStep) {
        return vq_deJpeg(sixteen ? 1 : 0, data(), pixelStep, rowStep, width, height, quality, jpegMode, shiftStep, 0);
    }
};

// Everything that is not sample 0..2 of a pixel must be as it was.
void expectOnlySamplesChanged(const HostImage& after, const HostImage& before) {
    std::vector<bool> isSample(after.bytes.size(), false);
    for (int y = 0; y < after.height; ++y)
        for (int x = 0; x < after.width; ++x)
            for (int c = 0; c < 3; ++c)
                for (int b = 0; b < (after.sixteen ? 2 : 1); ++b) isSample[after.offset(x, y, c) + b] = true;
    for (std::size_t i = 0; i < after.bytes.size(); ++i)
        if (!isSample[i]) {
            ASSERT_EQ(after.bytes[i], before.bytes[i]) << "byte " << i;
        }
}

// The removal written out plainly: byte copy, every shift of the grid placed at
// (dx + 4, dy + 4) of a padded image with nearest-pixel margins, round trip, the
// window summed; the sum times the single-precision factor, truncated and clamped.
std::vector<unsigned> referenceDeJpeg(const HostImage& img, int quality, int jpegMode, int shiftStep,
                                      int* roundTripsDone = nullptr) {
    const int w = img.width, h = img.height;
    RgbImage bytes(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const unsigned v = img.get(x, y, c);
                bytes.at(x, y, c) = static_cast<std::uint8_t>(img.sixteen ? std::min(v >> 7, 255u) : v);
            }
    std::vector<float> sum(static_cast<std::size_t>(w) * h * 3, 0.0f);
    int n = 0;
    for (int dy = -4; dy < 4; dy += shiftStep)
        for (int dx = -4; dx < 4; dx += shiftStep) {
            ++n;
            RgbImage padded(w + 8, h + 8);
            for (int y = 0; y < h + 8; ++y)
                for (int x = 0; x < w + 8; ++x) {
                    const int sx = std::clamp(x - (dx + 4), 0, w - 1), sy = std::clamp(y - (dy + 4), 0, h - 1);
                    for (int c = 0; c < 3; ++c) padded.at(x, y, c) = bytes.at(sx, sy, c);
                }
            // The compressed buffer: the padded row rounded up to 32 bytes, times the
            // padded rows, plus 128. A stream longer than that fails the round trip
            // and leaves the shifted copy as it was.
            const int allocatorStep = (3 * (w + 8) + 31) / 32 * 32;
            std::vector<std::uint8_t> buffer(static_cast<std::size_t>(allocatorStep) * (h + 8) + 128);
            const int ok = jpegRoundTrip(padded.data(), padded.step, w + 8, h + 8, buffer.data(),
                                         static_cast<int>(buffer.size()), (jpegMode & 0xF0) == 0, jpegMode & 0xF,
                                         quality);
            if (roundTripsDone) *roundTripsDone += ok;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < 3; ++c)
                        sum[(static_cast<std::size_t>(y) * w + x) * 3 + c] += padded.at(x + dx + 4, y + dy + 4, c);
        }
    const float factor = (img.sixteen ? 128.0f : 1.0f) / static_cast<float>(n);
    const float top = img.sixteen ? 32767.0f : 255.0f;
    std::vector<unsigned> out;
    for (float s : sum) {
        const float v = s * factor;
        out.push_back(static_cast<unsigned>(v < 0 ? 0.0f : (v > top ? top : v)));
    }
    return out;
}

std::vector<unsigned> samples(const HostImage& img) {
    std::vector<unsigned> out;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            for (int c = 0; c < 3; ++c) out.push_back(img.get(x, y, c));
    return out;
}

TEST(DeJpeg, MatchesThePlainReference) {
    struct Case {
        bool sixteen;
        int width, height, pixelStep, padSamples;
        int quality, jpegMode, shiftStep, shifts;
        bool fits;  // the streams fit their buffers
    };
    const Case cases[] = {
        {false, 21, 13, 3, 0, 50, 0x01, 3, 9, true},    // 4:2:2 YCbCr
        {false, 17, 11, 4, 5, 30, 0x10, 2, 16, true},   // samples as they are, no subsampling
        {true, 19, 9, 3, 2, 75, 0x02, 4, 4, true},      // 4:2:0 YCbCr
        {true, 9, 7, 4, 0, 0, 0x2F, 8, 1, true},        // quality 0, bit 5: samples as they are; 4:2:0
        {false, 12, 10, 3, 1, 60, 0xF00, 1, 64, true},  // bits above 7 ignored: YCbCr 4:4:4
        // A single pixel: the buffer (416 bytes) is smaller than the stream's
        // headers, every round trip fails and the copies are averaged in unchanged.
        {false, 1, 1, 3, 0, 40, 0x01, 5, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " mode " << c.jpegMode << " s "
                                          << c.shiftStep << (c.sixteen ? " 16-bit" : " 8-bit"));
        HostImage img(c.sixteen, c.width, c.height, c.pixelStep, c.padSamples);
        img.fill(kelvo_test::syntheticPicture(c.width, c.height, 11));
        const HostImage before = img;
        int done = 0;
        const std::vector<unsigned> expected = referenceDeJpeg(img, c.quality, c.jpegMode, c.shiftStep, &done);
        EXPECT_EQ(done, c.fits ? c.shifts : 0);
        EXPECT_EQ(img.run(static_cast<unsigned char>(c.quality), c.jpegMode, c.shiftStep), c.shifts);
        EXPECT_EQ(samples(img), expected);
        if (!c.fits) {
            EXPECT_EQ(samples(img), samples(before));
        }
        expectOnlySamplesChanged(img, before);
    }
}

// Outer dy, inner dx, from -4 while below 4; a step below 1 acts as 1.
// Images of several row bands, every coding mode, smooth and noisy content,
// qualities up to streams longer than the whole image's buffer (those copies
// are averaged in unchanged) and streams near that length.
TEST(DeJpeg, TallImagesMatchThePlainReferenceInEveryMode) {
    RgbImage noise(37, 300);
    std::mt19937 rng(5);
    for (int y = 0; y < noise.height; ++y)
        for (int x = 0; x < noise.width; ++x)
            for (int c = 0; c < 3; ++c) noise.at(x, y, c) = static_cast<std::uint8_t>(rng());
    const RgbImage smooth = kelvo_test::syntheticPicture(70, 261, 17);
    const RgbImage tall = kelvo_test::syntheticPicture(13, 530, 23);  // five bands
    struct Case {
        const RgbImage* picture;
        int quality, shiftStep;
    };
    const Case cases[] = {{&smooth, 10, 3}, {&smooth, 50, 1}, {&smooth, 97, 3}, {&tall, 35, 3},
                          {&noise, 60, 3},  {&noise, 94, 3},  {&noise, 100, 5}};
    int failedCopies = 0;
    for (const Case& c : cases)
        for (int mode : {0x00, 0x01, 0x02, 0x10, 0x11, 0x12}) {
            SCOPED_TRACE(::testing::Message() << c.picture->width << "x" << c.picture->height << " q " << c.quality
                                              << " mode " << mode << " s " << c.shiftStep);
            HostImage img(false, c.picture->width, c.picture->height, 3, 0);
            img.fill(*c.picture);
            int done = 0;
            const std::vector<unsigned> expected = referenceDeJpeg(img, c.quality, mode, c.shiftStep, &done);
            const int n = img.run(static_cast<unsigned char>(c.quality), mode, c.shiftStep);
            failedCopies += n - done;
            EXPECT_EQ(samples(img), expected);
        }
    EXPECT_GT(failedCopies, 0);  // the cases reach streams that do not fit
}

TEST(DeJpeg, ShiftListFollowsTheStep) {
    struct Case {
        int step, count;
        std::vector<int> axis;
    };
    const std::vector<int> all = {-4, -3, -2, -1, 0, 1, 2, 3};
    const Case cases[] = {{1, 64, all},       {2, 16, {-4, -2, 0, 2}}, {3, 9, {-4, -1, 2}}, {4, 4, {-4, 0}},
                          {5, 4, {-4, 1}},    {7, 4, {-4, 3}},         {8, 1, {-4}},        {1000, 1, {-4}},
                          {0, 64, all},       {-3, 64, all}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        DeJpegShift list[kMaxDeJpegShifts];
        ASSERT_EQ(deJpegShiftList(c.step, list), c.count);
        int i = 0;
        for (int dy : c.axis)
            for (int dx : c.axis) {
                EXPECT_EQ(list[i].dy, dy);
                EXPECT_EQ(list[i].dx, dx);
                ++i;
            }
        // The routine returns the same count.
        HostImage img(false, 3, 2, 3, 0);
        EXPECT_EQ(img.run(60, 0x01, c.step), c.count);
    }
}

// 16-bit samples enter the codec as min(v >> 7, 255): the low 7 bits play no part,
// and every sample from 32640 up (top bit set included) acts as 32640. Outputs are
// averages of 0..255 times 128, so never above 32640.
TEST(DeJpeg, SixteenBitSamplesKeepTheirTopEightBits) {
    HostImage a(true, 23, 15, 3, 0);
    a.fill(kelvo_test::syntheticPicture(23, 15, 12));
    HostImage b = a;
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 23; ++x)
            for (int c = 0; c < 3; ++c) b.set(x, y, c, std::min(a.get(x, y, c) >> 7, 255u) << 7);
    EXPECT_EQ(a.run(50, 0x01, 2), 16);
    EXPECT_EQ(b.run(50, 0x01, 2), 16);
    EXPECT_EQ(samples(a), samples(b));
    for (unsigned v : samples(a)) ASSERT_LE(v, 32640u);

    // A white image at any 16-bit level from 32640 up comes back as exactly 32640.
    for (unsigned level : {32640u, 32767u, 32768u, 40000u, 65535u}) {
        SCOPED_TRACE(level);
        HostImage white(true, 16, 9, 4, 3);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 16; ++x)
                for (int c = 0; c < 3; ++c) white.set(x, y, c, level);
        const HostImage before = white;
        EXPECT_EQ(white.run(75, 0x01, 4), 4);
        for (unsigned v : samples(white)) ASSERT_EQ(v, 32640u);
        expectOnlySamplesChanged(white, before);
    }
}

TEST(DeJpeg, EmptyImagesReturnTheCountAndWriteNothing) {
    struct Case {
        int width, height, step, count;
    };
    const Case cases[] = {{0, 5, 1, 64}, {7, 0, 2, 16}, {0, 0, 3, 9}};
    for (const Case& c : cases) {
        for (int sixteen : {0, 1}) {
            std::vector<std::uint8_t> guard(64, 0x5C);
            EXPECT_EQ(vq_deJpeg(sixteen, guard.data(), 3, 24, c.width, c.height, 50, 1, c.step, 0), c.count);
            EXPECT_EQ(guard, std::vector<std::uint8_t>(64, 0x5C));
        }
        EXPECT_EQ(vq_deJpeg(0, nullptr, 3, 0, c.width, c.height, 50, 1, c.step, 0), c.count);
    }
}

// Every term is an integer 0..255 and N <= 64, so the float sums are exact: one
// thread, a few and all give the same bytes.
TEST(DeJpeg, ResultDoesNotDependOnTheThreadCount) {
    const RgbImage pic = kelvo_test::syntheticPicture(45, 34, 13);
    std::vector<std::vector<std::uint8_t>> results;
    for (int threads : {1, 3, 8}) {
        const kelvo_test::ThreadCount team(threads);
        for (bool sixteen : {false, true}) {
            HostImage img(sixteen, 45, 34, 3, 1);
            img.fill(pic);
            EXPECT_EQ(img.run(40, 0x01, 1), 64);
            results.push_back(img.bytes);
        }
    }
    for (std::size_t i = 2; i < results.size(); ++i) EXPECT_EQ(results[i], results[i % 2]) << i;
}

// Worker exceptions reach the calling thread unchanged; the tasks not yet started
// are skipped, and what the tasks held is released.
TEST(DeJpeg, WorkerExceptionsReachTheCaller) {
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        const kelvo_test::ThreadCount team(threads);
        std::atomic<int> ran{0};
        auto task = [&](int i, auto thrower) {
            ++ran;
            Plane<unsigned char> scratch(40, 8, 3);  // released as the exception leaves
            if (i == 5) thrower();
        };
        try {
            runTasksOnTeam(64, [&](int i) { task(i, [] { throw kErrJpegBuffer; }); });
            ADD_FAILURE() << "no exception";
        } catch (int e) {
            EXPECT_EQ(e, kErrJpegBuffer);
        }
        if (threads == 1) {
            EXPECT_EQ(ran.load(), 6);  // tasks 6..63 skipped
        }

        EXPECT_THROW(runTasksOnTeam(64, [&](int i) { task(i, [] { throw MemoryException(); }); }), MemoryException);
        EXPECT_THROW(runTasksOnTeam(64, [&](int i) { task(i, [] { throw std::bad_alloc(); }); }), std::bad_alloc);
        // Without failures every task runs once.
        std::vector<int> count(64, 0);
        runTasksOnTeam(64, [&](int i) { ++count[i]; });
        EXPECT_EQ(count, std::vector<int>(64, 1));
    }
}

// A work image the kit cannot allocate throws MemoryException out of the routine.
TEST(DeJpeg, WorkImagesBeyondTheAllocatorThrowMemoryException) {
    std::uint8_t pixel[3] = {1, 2, 3};
    EXPECT_THROW(vq_deJpeg(0, pixel, 3, 3, 800000000, 1, 50, 1, 8, 0), MemoryException);
    EXPECT_EQ(pixel[0], 1);
}

TEST(DeJpeg, CompressedBufferSizeIsComputedWithoutOverflow) {
    EXPECT_EQ(deJpegBufferBytes(96, 21), 96u * 21u + 128u);
    const std::size_t huge = deJpegBufferBytes(196608, 65508);
    EXPECT_EQ(huge, std::size_t{196608} * 65508 + 128);
    EXPECT_EQ(deJpegCodecBufferSize(huge), INT_MAX);
    EXPECT_EQ(deJpegCodecBufferSize(2144), 2144);
}

// On a photograph compressed as JPEG, the removal with the same settings brings the
// image closer to the original and takes the blocking out.
TEST(DeJpeg, BringsAJpegPhotoCloserToItsOriginal) {
    const RgbImage photo = kelvo_test::decodeJpegFile(std::string(KELVO_TEST_DATA_DIR) + "/coffee.jpg");
    ASSERT_EQ(photo.width, 600);
    const RgbImage original = kelvo_test::crop(photo, 200, 96, 160, 120);
    for (int quality : {20, 50}) {
        SCOPED_TRACE(quality);
        RgbImage compressed = original;
        std::vector<std::uint8_t> buffer(200000);
        ASSERT_EQ(jpegRoundTrip(compressed.data(), compressed.step, 160, 120, buffer.data(), 200000, 1, 1, quality), 1);
        HostImage img(false, 160, 120, 3, 0);
        img.fill(compressed);
        EXPECT_EQ(img.run(static_cast<unsigned char>(quality), 0x01, 1), 64);
        RgbImage cleaned(160, 120);
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x)
                for (int c = 0; c < 3; ++c) cleaned.at(x, y, c) = static_cast<std::uint8_t>(img.get(x, y, c));
        const double before = kelvo_test::meanSquaredError(compressed, original);
        const double after = kelvo_test::meanSquaredError(cleaned, original);
        EXPECT_LT(after, 0.95 * before) << before << " -> " << after;
        // Steps across block edges: well above those inside blocks after compression,
        // no larger than them after the removal.
        EXPECT_GT(kelvo_test::blockEdgeRatio(compressed), 1.5);
        EXPECT_LT(kelvo_test::blockEdgeRatio(cleaned), 1.05);
    }
}

}  // namespace
