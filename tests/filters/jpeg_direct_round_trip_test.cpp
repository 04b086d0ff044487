// The round trip without entropy coding against the codec's encode-then-decode:
// the same pixels in every mode at every quality, on noise, a synthetic picture
// and crops of the sample photograph, odd sizes included; bit counts equal to
// the entropy-coded length of the codec's stream; counts of split MCU rows.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "filters/jpeg_direct_round_trip.h"
#include "filters/jpeg_round_trip.h"
#include "filters/jpeg_test_images.h"
#include "support/code_path.h"

namespace {

using kelvo_test::crop;
using kelvo_test::RgbImage;

RgbImage noiseImage(int w, int h, unsigned seed) {
    RgbImage img(w, h);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) img.at(x, y, c) = static_cast<std::uint8_t>(rng());
    return img;
}

const RgbImage& photo() {
    static const RgbImage p = [] {
        std::string path = KELVO_TEST_DATA_DIR;
        path += "/coffee.jpg";
        return kelvo_test::decodeJpegFile(path);
    }();
    return p;
}

// Entropy-coded bytes of a stream with one scan and no restart markers: the
// bytes from the end of the scan header to the end marker, less the zero byte
// stuffed after every 0xFF.
std::size_t entropyCodedBytes(const std::vector<std::uint8_t>& s) {
    std::size_t p = 2;
    while (p + 4 <= s.size()) {
        const int marker = s[p + 1];
        const std::size_t length = static_cast<std::size_t>(s[p + 2]) << 8 | s[p + 3];
        p += 2 + length;
        if (marker == 0xDA) break;
    }
    std::size_t n = 0;
    while (p + 1 < s.size()) {
        if (s[p] == 0xFF && s[p + 1] != 0x00) break;  // the end marker
        p += s[p] == 0xFF ? 2 : 1;
        ++n;
    }
    return n;
}

struct Mode {
    int ycbcr, subsampling;
};
constexpr Mode kModes[] = {{1, 0}, {1, 1}, {1, 2}, {0, 0}, {0, 1}, {0, 2}};

// Round-trips `img` with the codec and directly (on every code path) and
// expects the same pixels and a bit count that the stream's coded bytes match.
void expectIdentity(const RgbImage& img, const Mode& m, int quality) {
    SCOPED_TRACE(::testing::Message() << img.width << "x" << img.height << " ycbcr " << m.ycbcr << " sub "
                                      << m.subsampling << " q " << quality);
    // The buffer keeps the stream the codec wrote (the decoder only reads it).
    RgbImage codec = img;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(img.step) * img.height * 4 + 4096);
    std::size_t streamBytes = 0;
    ASSERT_EQ(jpegRoundTrip(codec.data(), codec.step, img.width, img.height, buffer.data(),
                            static_cast<int>(buffer.size()), m.ycbcr, m.subsampling, quality, &streamBytes),
              1);
    buffer.resize(streamBytes);
    const std::size_t coded = entropyCodedBytes(buffer);
    kelvo_test::forEachCodePath([&] {
        JpegDirectRoundTrip direct(m.ycbcr, m.subsampling, quality);
        ASSERT_TRUE(direct.covers(img.width, img.height));
        RgbImage out = img;
        const JpegDirectRoundTrip::Result r = direct.run(out.data(), out.step, img.width, img.height, 0, 1 << 20);
        ASSERT_TRUE(r.exact);
        EXPECT_EQ(out.bytes, codec.bytes);  // row padding included: left as it was
        EXPECT_EQ((r.bits + 7) / 8, coded);
        EXPECT_LE(coded, JpegDirectRoundTrip::streamBytesBound(r.bits));
    });
}

TEST(JpegDirectRoundTrip, MatchesTheCodecAtEveryQualityInEveryMode) {
    const RgbImage images[] = {noiseImage(17, 13, 1), kelvo_test::syntheticPicture(21, 19, 4),
                               crop(photo(), 100, 60, 27, 21).withPad(5)};
    for (const RgbImage& img : images)
        for (const Mode& m : kModes)
            for (int q = 1; q <= 100; ++q) expectIdentity(img, m, q);
}

// Sizes around the block and MCU grid and the narrowest the direct round trip
// takes; qualities 0 (as 50) and beyond 100 too.
TEST(JpegDirectRoundTrip, MatchesTheCodecOnOddSizes) {
    struct Size {
        int width, height;
    };
    const Size sizes[] = {{5, 1}, {5, 9}, {6, 17}, {9, 1}, {1, 1}, {1, 21}, {16, 16}, {17, 33}, {31, 15}, {33, 47}};
    for (const Size& s : sizes)
        for (const Mode& m : kModes) {
            if (m.subsampling != 0 && s.width < 5) continue;
            const RgbImage picture = crop(photo(), 200, 150, s.width, s.height);
            const RgbImage noise = noiseImage(s.width, s.height, static_cast<unsigned>(s.width * 100 + s.height));
            for (int q : {0, 1, 30, 75, 100, 255}) {
                expectIdentity(picture, m, q);
                expectIdentity(noise, m, q);
            }
        }
}

TEST(JpegDirectRoundTrip, LeavesNarrowSubsampledImagesToTheCodec) {
    for (const Mode& m : kModes) {
        const JpegDirectRoundTrip direct(m.ycbcr, m.subsampling, 50);
        EXPECT_EQ(direct.covers(4, 8), m.subsampling == 0);
        EXPECT_TRUE(direct.covers(5, 1));
        EXPECT_FALSE(direct.covers(8, 0));
    }
}

// A count split at any MCU row differs from the whole count only by the DC
// differences at the split, within the allowance.
TEST(JpegDirectRoundTrip, SplitCountsStayWithinTheAllowance) {
    const RgbImage img = crop(photo(), 50, 20, 45, 83);
    for (const Mode& m : kModes) {
        JpegDirectRoundTrip direct(m.ycbcr, m.subsampling, 85);
        const int mcuRows = (img.height + direct.mcuRows() - 1) / direct.mcuRows();
        RgbImage out = img;
        const std::uint64_t whole = direct.run(out.data(), out.step, img.width, img.height, 0, mcuRows).bits;
        for (int k = 1; k < mcuRows; ++k) {
            out = img;
            const std::uint64_t above = direct.run(out.data(), out.step, img.width, img.height, 0, k).bits;
            out = img;
            const std::uint64_t below = direct.run(out.data(), out.step, img.width, img.height, k, mcuRows).bits;
            EXPECT_LE(whole, above + below + direct.dcAllowanceBits()) << k;
            EXPECT_LE(above + below, whole + direct.dcAllowanceBits()) << k;
            EXPECT_GT(above, 0u);
            EXPECT_GT(below, 0u);
        }
    }
}

}  // namespace
