// The JPEG codec layer and the in-memory round trip: quantisation tables against
// the Annex K tables scaled by hand, sampling factors and stored colour read back
// from the stream with libjpeg, buffer limits, layouts, failures and concurrency.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "filters/jpeg_round_trip.h"
#include "filters/jpeg_test_images.h"
#include "kit/jpeg_codec.h"

namespace {

using kelvo_test::maxAbsError;
using kelvo_test::meanSquaredError;
using kelvo_test::RgbImage;
using kelvo_test::syntheticPicture;

// ITU-T T.81 Annex K example tables, natural (row-major) order.
constexpr int kLuma[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                           14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                           18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                           49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr int kChroma[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                             24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                             99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                             99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// The table entry for quality q, as the quality rule states it.
int scaledEntry(int e, int q) {
    int scale = 100;
    if (q >= 1 && q < 50) scale = 5000 / q;
    if (q >= 50) scale = 200 - 2 * q;
    const int v = (e * scale + 50) / 100;
    return v < 1 ? 1 : (v > 255 ? 255 : v);
}

// What libjpeg reads back from a stream.
struct StreamInfo {
    J_COLOR_SPACE colour = JCS_UNKNOWN;
    int components = 0;
    int h[3] = {}, v[3] = {};
    int table[3] = {};       // quantisation table of each component
    unsigned quant[2][64] = {};  // natural order
    bool hasTable[2] = {};
};

StreamInfo readStream(const std::uint8_t* data, std::size_t size) {
    StreamInfo info;
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, data, static_cast<unsigned long>(size));
    jpeg_read_header(&d, TRUE);
    info.colour = d.jpeg_color_space;
    info.components = d.num_components;
    for (int k = 0; k < d.num_components && k < 3; ++k) {
        info.h[k] = d.comp_info[k].h_samp_factor;
        info.v[k] = d.comp_info[k].v_samp_factor;
        info.table[k] = d.comp_info[k].quant_tbl_no;
    }
    for (int t = 0; t < 2; ++t)
        if (d.quant_tbl_ptrs[t] != nullptr) {
            info.hasTable[t] = true;
            for (int i = 0; i < 64; ++i) info.quant[t][i] = d.quant_tbl_ptrs[t]->quantval[i];
        }
    jpeg_destroy_decompress(&d);
    return info;
}

// Encodes through the codec layer; the stream, or an empty vector on failure.
std::vector<std::uint8_t> encode(RgbImage& img, int colour, int sampling, int quality, int* status = nullptr) {
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(img.step) * img.height * 2 + 4096);
    JpegProperties p;
    EXPECT_EQ(jpegInitProperties(&p), jpegOk);
    p.pixelData = img.data();
    p.pixelWidth = p.jpegWidth = img.width;
    p.pixelHeight = p.jpegHeight = img.height;
    p.pixelPadBytes = img.step - 3 * img.width;
    p.jpegBuffer = buffer.data();
    p.jpegBufferSize = buffer.size();
    p.jpegColor = colour;
    p.jpegSampling = sampling;
    p.jpegQuality = quality;
    const int rc = jpegWrite(&p, jpegModeWriteImageToBuffer);
    if (status) *status = rc;
    buffer.resize(rc == jpegOk ? p.jpegSizeBytes : 0);
    EXPECT_EQ(jpegFreeProperties(&p), jpegOk);
    return buffer;
}

// Round trip with a roomy buffer; the buffer is handed back for inspection.
int roundTrip(RgbImage& img, int ycbcr, int subsampling, int quality, std::vector<std::uint8_t>* stream = nullptr) {
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(img.step) * img.height * 2 + 4096);
    const int rc = jpegRoundTrip(img.data(), img.step, img.width, img.height, buffer.data(),
                                 static_cast<int>(buffer.size()), ycbcr, subsampling, quality);
    if (stream) *stream = std::move(buffer);
    return rc;
}

TEST(JpegCodec, QualityScalesTheAnnexKTables) {
    const int qualities[] = {0, 1, 2, 10, 25, 49, 50, 51, 75, 90, 99, 100, 101, 150, 255};
    RgbImage img = syntheticPicture(24, 16, 1);
    for (int q : qualities) {
        SCOPED_TRACE(q);
        for (int ycbcr : {1, 0}) {
            RgbImage work = img;
            std::vector<std::uint8_t> stream;
            ASSERT_EQ(roundTrip(work, ycbcr, 0, q, &stream), 1);
            const StreamInfo info = readStream(stream.data(), stream.size());
            ASSERT_TRUE(info.hasTable[0]);
            for (int i = 0; i < 64; ++i) ASSERT_EQ(info.quant[0][i], static_cast<unsigned>(scaledEntry(kLuma[i], q))) << i;
            if (ycbcr) {
                ASSERT_TRUE(info.hasTable[1]);
                EXPECT_EQ(info.table[1], 1);
                for (int i = 0; i < 64; ++i)
                    ASSERT_EQ(info.quant[1][i], static_cast<unsigned>(scaledEntry(kChroma[i], q))) << i;
            }
        }
    }
    EXPECT_EQ(jpegQualityScale(0), 100);
    EXPECT_EQ(jpegQualityScale(-3), 100);
    EXPECT_EQ(jpegQualityScale(3), 1666);
    EXPECT_EQ(jpegQualityScale(60), 80);
    EXPECT_EQ(jpegQualityScale(200), 0);
}

TEST(JpegRoundTrip, QualityZeroCompressesAsFifty) {
    RgbImage a = syntheticPicture(45, 31, 2), b = a;
    std::vector<std::uint8_t> sa, sb;
    ASSERT_EQ(roundTrip(a, 1, 1, 0, &sa), 1);
    ASSERT_EQ(roundTrip(b, 1, 1, 50, &sb), 1);
    EXPECT_EQ(a.bytes, b.bytes);
    EXPECT_EQ(sa, sb);
}

// Higher quality: longer streams and smaller errors, strictly; quality 100 is near
// lossless (the remaining loss is the rounding of the transforms).
TEST(JpegRoundTrip, HigherQualityGivesLongerStreamsAndSmallerErrors) {
    const RgbImage original = syntheticPicture(64, 48, 3);
    const int qualities[] = {5, 20, 50, 75, 90, 100};
    for (int colour : {jpegColorYCbCr, jpegColorUnchanged}) {
        SCOPED_TRACE(colour);
        std::size_t lastSize = 0;
        double lastError = 1e30;
        for (int q : qualities) {
            RgbImage work = original;
            const std::size_t size = encode(work, colour, jpegSampling444, q).size();
            ASSERT_EQ(roundTrip(work, colour == jpegColorYCbCr, 0, q), 1);
            const double error = meanSquaredError(work, original);
            EXPECT_GT(size, lastSize) << q;
            EXPECT_LT(error, lastError) << q;
            lastSize = size;
            lastError = error;
            if (q == 100) {
                EXPECT_LE(maxAbsError(work, original), colour == jpegColorYCbCr ? 5 : 1);
                EXPECT_LT(error, colour == jpegColorYCbCr ? 1.0 : 0.3);
            }
            if (q == 50) {
                EXPECT_GT(maxAbsError(work, original), 8);
            }
        }
    }
}

// Subsampling codes: 0 gives 1x1 for all, 1 a first component of 2x1 (4:2:2), any
// other value 2x2 (4:2:0), the other components 1x1; 2, 3 and 15 give one stream.
TEST(JpegRoundTrip, SubsamplingCodesSetTheSamplingFactors) {
    struct Case {
        int code, h, v;
    };
    const Case cases[] = {{0, 1, 1}, {1, 2, 1}, {2, 2, 2}, {3, 2, 2}, {15, 2, 2}, {-1, 2, 2}};
    const RgbImage original = syntheticPicture(37, 23, 4);
    RgbImage reference = original;
    std::vector<std::uint8_t> referenceStream;
    ASSERT_EQ(roundTrip(reference, 1, 2, 70, &referenceStream), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        for (int ycbcr : {1, 0}) {
            RgbImage work = original;
            std::vector<std::uint8_t> stream;
            ASSERT_EQ(roundTrip(work, ycbcr, c.code, 70, &stream), 1);
            const StreamInfo info = readStream(stream.data(), stream.size());
            ASSERT_EQ(info.components, 3);
            EXPECT_EQ(info.h[0], c.h);
            EXPECT_EQ(info.v[0], c.v);
            for (int k = 1; k < 3; ++k) {
                EXPECT_EQ(info.h[k], 1);
                EXPECT_EQ(info.v[k], 1);
            }
            if (ycbcr && c.h == 2 && c.v == 2) {
                EXPECT_TRUE(work.samePixels(reference));
            }
        }
    }
}

// Chroma that changes from row to row and not along rows survives 4:2:2 (which
// halves only horizontally) and is lost by 4:2:0; chroma changing along rows is
// lost by both.
TEST(JpegRoundTrip, SubsamplingHalvesTheStatedDirections) {
    auto stripes = [](bool alongRows) {
        RgbImage img(32, 32);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const bool odd = ((alongRows ? x : y) & 1) != 0;
                img.at(x, y, 0) = odd ? 200 : 60;
                img.at(x, y, 1) = 120;
                img.at(x, y, 2) = odd ? 60 : 200;
            }
        return img;
    };
    auto error = [](RgbImage img, int subsampling) {
        const RgbImage original = img;
        EXPECT_EQ(roundTrip(img, 1, subsampling, 95), 1);
        return meanSquaredError(img, original);
    };
    const RgbImage rowStripes = stripes(false), columnStripes = stripes(true);
    const double full = error(rowStripes, 0);
    EXPECT_LT(error(rowStripes, 1), 4 * full + 10);
    EXPECT_GT(error(rowStripes, 2), 100 * (full + 1));
    EXPECT_GT(error(columnStripes, 1), 100 * (full + 1));
    EXPECT_GT(error(columnStripes, 2), 100 * (full + 1));
}

// With ycbcr 0 the three samples are coded as they are: each output channel depends
// on its own input channel only; with ycbcr 1 the channels mix.
TEST(JpegRoundTrip, WithoutYCbCrTheChannelsAreCodedIndependently) {
    const RgbImage a = syntheticPicture(40, 24, 5);
    RgbImage b = a;
    const RgbImage other = syntheticPicture(40, 24, 6);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 40; ++x) {
            b.at(x, y, 1) = other.at(39 - x, y, 0);
            b.at(x, y, 2) = static_cast<std::uint8_t>(255 - a.at(x, y, 2));
        }
    auto channelZero = [](RgbImage img, int ycbcr, std::vector<std::uint8_t>* stream) {
        EXPECT_EQ(roundTrip(img, ycbcr, 0, 40, stream), 1);
        std::vector<std::uint8_t> out;
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) out.push_back(img.at(x, y, 0));
        return out;
    };
    std::vector<std::uint8_t> stream;
    EXPECT_EQ(channelZero(a, 0, &stream), channelZero(b, 0, nullptr));
    EXPECT_EQ(readStream(stream.data(), stream.size()).colour, JCS_RGB);
    EXPECT_NE(channelZero(a, 1, &stream), channelZero(b, 1, nullptr));
    EXPECT_EQ(readStream(stream.data(), stream.size()).colour, JCS_YCbCr);

    // A grey image through ycbcr 0 keeps its three channels equal.
    RgbImage grey(33, 17);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 33; ++x)
            for (int c = 0; c < 3; ++c) grey.at(x, y, c) = a.at(x, y, 0);
    ASSERT_EQ(roundTrip(grey, 0, 0, 30), 1);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 33; ++x) {
            ASSERT_EQ(grey.at(x, y, 1), grey.at(x, y, 0));
            ASSERT_EQ(grey.at(x, y, 2), grey.at(x, y, 0));
        }
}

// The stream must fit the caller's buffer: an exact fit works, one byte less fails
// with the pixels as they were.
TEST(JpegRoundTrip, AStreamThatDoesNotFitFailsWithPixelsUnchanged) {
    const RgbImage original = syntheticPicture(50, 30, 7);
    RgbImage tmp = original;
    const std::size_t size = encode(tmp, jpegColorYCbCr, jpegSampling422, 60).size();
    ASSERT_GT(size, 200u);
    RgbImage expected = original;
    ASSERT_EQ(roundTrip(expected, 1, 1, 60), 1);

    std::vector<std::uint8_t> buffer(size);
    RgbImage exact = original;
    EXPECT_EQ(jpegRoundTrip(exact.data(), exact.step, 50, 30, buffer.data(), static_cast<int>(size), 1, 1, 60), 1);
    EXPECT_EQ(exact.bytes, expected.bytes);

    const int small[] = {static_cast<int>(size) - 1, 100, 1, 0, -5};
    for (int bytes : small) {
        SCOPED_TRACE(bytes);
        RgbImage work = original;
        EXPECT_EQ(jpegRoundTrip(work.data(), work.step, 50, 30, buffer.data(), bytes, 1, 1, 60), 0);
        EXPECT_EQ(work.bytes, original.bytes);
    }
}

// Row padding is never touched and plays no part; sizes need not be multiples of
// the block size.
TEST(JpegRoundTrip, RowPaddingIsKeptAndTheLayoutDoesNotMatter) {
    const RgbImage packed = syntheticPicture(37, 29, 8);
    RgbImage expected = packed;
    ASSERT_EQ(roundTrip(expected, 1, 2, 45), 1);
    for (int pad : {1, 13, 64}) {
        SCOPED_TRACE(pad);
        const RgbImage padded = packed.withPad(pad);
        RgbImage work = padded;
        ASSERT_EQ(roundTrip(work, 1, 2, 45), 1);
        EXPECT_TRUE(work.samePixels(expected));
        for (int y = 0; y < 29; ++y)
            for (int i = 3 * 37; i < work.step; ++i) {
                const std::size_t at = static_cast<std::size_t>(y) * work.step + i;
                ASSERT_EQ(work.bytes[at], padded.bytes[at]);
            }
    }
    // The same call again gives the same bytes.
    RgbImage again = packed;
    ASSERT_EQ(roundTrip(again, 1, 2, 45), 1);
    EXPECT_EQ(again.bytes, expected.bytes);
}

// Images the codec cannot take fail before decoding, with the pixels unchanged.
TEST(JpegRoundTrip, ImagesTheCodecCannotTakeFailUnchanged) {
    struct Case {
        int width, height, rowStep;
    };
    const Case cases[] = {
        {65501, 1, 3 * 65501},  // beyond the baseline size limit
        {0, 4, 0},
        {4, 0, 12},
        {5, 3, 14},  // row step shorter than a row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(std::max(c.rowStep, 16)) * std::max(c.height, 1));
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 13);
        const std::vector<std::uint8_t> before = pixels;
        std::vector<std::uint8_t> buffer(1 << 20);
        EXPECT_EQ(jpegRoundTrip(pixels.data(), c.rowStep, c.width, c.height, buffer.data(),
                                static_cast<int>(buffer.size()), 1, 0, 75),
                  0);
        EXPECT_EQ(pixels, before);
    }
}

// The codec refuses records it cannot serve, fails on corrupt streams, and prints
// nothing either way.
TEST(JpegCodec, RefusesBadRecordsAndCorruptStreamsSilently) {
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(jpegInitProperties(nullptr), jpegErrNullRecord);
    JpegProperties blank;
    EXPECT_EQ(jpegWrite(&blank, jpegModeWriteImageToBuffer), jpegErrNullRecord);

    RgbImage img = syntheticPicture(20, 12, 9);
    std::vector<std::uint8_t> stream = encode(img, jpegColorYCbCr, jpegSampling420, 60);
    ASSERT_FALSE(stream.empty());

    struct BadWrite {
        const char* what;
        void (*spoil)(JpegProperties&);
        int mode;
        int status;
    };
    const BadWrite writes[] = {
        {"mode", [](JpegProperties&) {}, jpegModeReadImageFromBuffer, jpegErrBadMode},
        {"file", [](JpegProperties& p) { p.jpegFileName = "x.jpg"; }, jpegModeWriteImageToBuffer, jpegErrBadMode},
        {"colour", [](JpegProperties& p) { p.jpegColor = 2; }, jpegModeWriteImageToBuffer, jpegErrBadField},
        {"sampling", [](JpegProperties& p) { p.jpegSampling = 3; }, jpegModeWriteImageToBuffer, jpegErrBadField},
        {"size", [](JpegProperties& p) { p.jpegWidth = 19; }, jpegModeWriteImageToBuffer, jpegErrBadField},
        {"pixels", [](JpegProperties& p) { p.pixelData = nullptr; }, jpegModeWriteImageToBuffer, jpegErrBadField},
        {"channels", [](JpegProperties& p) { p.pixelChannels = 4; }, jpegModeWriteImageToBuffer, jpegErrBadField},
        {"no buffer", [](JpegProperties& p) { p.jpegBuffer = nullptr; }, jpegModeWriteImageToBuffer, jpegErrCodec},
    };
    std::vector<std::uint8_t> out(1 << 16);
    for (const BadWrite& w : writes) {
        SCOPED_TRACE(w.what);
        JpegProperties p;
        ASSERT_EQ(jpegInitProperties(&p), jpegOk);
        p.pixelData = img.data();
        p.pixelWidth = p.jpegWidth = 20;
        p.pixelHeight = p.jpegHeight = 12;
        p.jpegBuffer = out.data();
        p.jpegBufferSize = out.size();
        w.spoil(p);
        EXPECT_EQ(jpegWrite(&p, w.mode), w.status);
        EXPECT_EQ(jpegFreeProperties(&p), jpegOk);
    }

    auto decode = [&](std::vector<std::uint8_t> data, int width, int height, RgbImage* target) {
        JpegProperties p;
        EXPECT_EQ(jpegInitProperties(&p), jpegOk);
        p.jpegBuffer = data.data();
        p.jpegBufferSize = data.size();
        p.pixelData = target->data();
        p.pixelWidth = width;
        p.pixelHeight = height;
        p.pixelPadBytes = target->step - 3 * target->width;
        p.jpegColor = jpegColorYCbCr;
        const int rc = jpegRead(&p, jpegModeReadImageFromBuffer);
        EXPECT_EQ(jpegFreeProperties(&p), jpegOk);
        return rc;
    };
    RgbImage target(20, 12);
    const RgbImage untouched = target;
    EXPECT_EQ(decode(stream, 20, 12, &target), jpegOk);
    EXPECT_GT(maxAbsError(target, untouched), 0);
    // A pixel buffer of another size than the stream's: refused before decoding.
    target = untouched;
    EXPECT_EQ(decode(stream, 19, 12, &target), jpegErrBadField);
    EXPECT_EQ(target.bytes, untouched.bytes);
    // Not a JPEG stream at all.
    std::vector<std::uint8_t> garbage(300);
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<std::uint8_t>(i * 29 + 3);
    EXPECT_EQ(decode(garbage, 20, 12, &target), jpegErrCodec);
    EXPECT_EQ(target.bytes, untouched.bytes);
    // A stream cut short, and one with a damaged entropy-coded segment.
    std::vector<std::uint8_t> cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(stream.size() / 2));
    EXPECT_EQ(decode(cut, 20, 12, &target), jpegErrCodec);
    std::vector<std::uint8_t> damaged = stream;
    for (std::size_t i = damaged.size() - 40; i < damaged.size() - 2; ++i) damaged[i] = 0xFF;
    EXPECT_EQ(decode(damaged, 20, 12, &target), jpegErrCodec);
    // The header of a good stream reads back its parameters.
    JpegProperties h;
    ASSERT_EQ(jpegInitProperties(&h), jpegOk);
    h.jpegBuffer = stream.data();
    h.jpegBufferSize = stream.size();
    EXPECT_EQ(jpegRead(&h, jpegModeReadHeaderFromBuffer), jpegOk);
    EXPECT_EQ(h.jpegWidth, 20);
    EXPECT_EQ(h.jpegHeight, 12);
    EXPECT_EQ(h.jpegChannels, 3);
    EXPECT_EQ(h.jpegColor, jpegColorYCbCr);
    EXPECT_EQ(h.jpegSampling, jpegSampling420);
    EXPECT_EQ(jpegFreeProperties(&h), jpegOk);

    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// Round trips on several threads at once, each with its own record, give the
// bytes that the same round trips give one after another.
TEST(JpegRoundTrip, ConcurrentRoundTripsMatchSerialOnes) {
    constexpr int kThreads = 6, kEach = 4;
    std::vector<RgbImage> inputs;
    for (int t = 0; t < kThreads; ++t) inputs.push_back(syntheticPicture(41 + t, 27 + 2 * t, 20 + t));
    auto run = [&](int t, int i) {
        RgbImage img = inputs[t];
        EXPECT_EQ(roundTrip(img, (t + i) & 1, i % 3, 20 + 15 * i), 1);
        return img.bytes;
    };
    std::vector<std::vector<std::uint8_t>> serial(kThreads * kEach), parallel(kThreads * kEach);
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kEach; ++i) serial[t * kEach + i] = run(t, i);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) parallel[t * kEach + i] = run(t, i);
        });
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(serial, parallel);
}

}  // namespace
