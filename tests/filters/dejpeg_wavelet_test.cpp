// Tests of the JPEG-artefact removal with the wavelet pass.
#include "filters/dejpeg_wavelet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "filters/dejpeg.h"
#include "filters/wavelet_variants.h"
#include "image/plane.h"
#include "jpeg_test_images.h"

namespace {

// A host buffer of 8-bit or 16-bit samples with pixelStep and rowStep counted in
// samples; samples beyond the third of a pixel and row padding hold a pattern.
struct Host {
    bool sixteen;
    int width, height, pixelStep, rowStep;
    std::vector<std::uint8_t> bytes;

    Host(bool s, int w, int h, int ps, int rs)
        : sixteen(s), width(w), height(h), pixelStep(ps), rowStep(rs),
          bytes(static_cast<std::size_t>(rs) * h * (s ? 2 : 1) + 8) {
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0x5A ^ (i * 13));
    }
    std::size_t offset(int x, int y, int c) const {
        return (static_cast<std::size_t>(y) * rowStep + static_cast<std::size_t>(x) * pixelStep + c) * (sixteen ? 2 : 1);
    }
    unsigned get(int x, int y, int c) const {
        if (!sixteen) return bytes[offset(x, y, c)];
        std::uint16_t v;
        std::memcpy(&v, &bytes[offset(x, y, c)], 2);
        return v;
    }
    void set(int x, int y, int c, unsigned v) {
        if (!sixteen) {
            bytes[offset(x, y, c)] = static_cast<std::uint8_t>(v);
            return;
        }
        const std::uint16_t s = static_cast<std::uint16_t>(v);
        std::memcpy(&bytes[offset(x, y, c)], &s, 2);
    }
    void fill(const kelvo_test::RgbImage& pic) {
        std::mt19937 rng(3);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c) set(x, y, c, sixteen ? pic.at(x, y, c) * 128 + rng() % 128 : pic.at(x, y, c));
    }
    void* data() { return bytes.data(); }
};

// With one shift (step 8) the average is the decoded copy itself, an integer image:
// vq_deJpeg's output. The wavelet pass written out: each channel through the three
// corings, clamped into the sample range.
Host referenceWithPass(Host img, int quality, int jpegMode, const float noise[3], const float gain[3]) {
    vq_deJpeg(img.sixteen ? 1 : 0, img.data(), img.pixelStep, img.rowStep, img.width, img.height,
              static_cast<unsigned char>(quality), jpegMode, 8, 0);
    const float split[3][2] = {{4, 4}, {2, 2}, {1, 1}};
    const int top = img.sixteen ? 32767 : 255;
    for (int c = 0; c < 3; ++c) {
        Plane<short> ch(img.width, img.height);
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) ch.row(y)[x] = static_cast<short>(img.get(x, y, c));
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(xqwldn_16s_C1I(&ch, split[k], 0, img.sixteen ? noise[k] * 128.0f : noise[k], 3.0f, gain[k], 0.1f, 4),
                      img.width > 16 && img.height > 16 ? 1 : 0);
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                const int v = ch.row(y)[x];
                img.set(x, y, c, static_cast<unsigned>(v < 0 ? 0 : (v > top ? top : v)));
            }
    }
    return img;
}

int run(Host& img, int quality, int jpegMode, int shiftStep, const float noise[3], const float gain[3]) {
    return deJpegWavelet(img.sixteen ? 1 : 0, img.data(), img.pixelStep, img.rowStep, img.width, img.height,
                         static_cast<unsigned char>(quality), jpegMode, shiftStep, noise, gain);
}

// The pass runs unless every gain <= 1 and every noise <= 0.05; it then gives the
// three corings of each channel of the average, on the sample scale.
TEST(DeJpegWavelet, WaveletPassOnTheAverageMatchesTheReference) {
    struct Case {
        bool sixteen;
        int w, h, pixelStep, padSamples;
        float noise[3], gain[3];
    } cases[] = {
        {false, 41, 35, 3, 5, {6.0f, 3.0f, 1.5f}, {1.0f, 0.9f, 0.8f}},
        {true, 37, 33, 4, 3, {4.0f, 2.0f, 1.0f}, {1.0f, 1.0f, 1.0f}},
        {false, 30, 28, 3, 0, {0.0f, 0.0f, 0.05f}, {0.5f, 0.5f, 0.5f}},  // float 0.05 lies above 0.05
        {false, 30, 28, 3, 0, {0.0f, 0.0f, 0.0f}, {0.5f, 1.01f, 0.5f}},   // one gain above 1
        {true, 16, 30, 3, 0, {5.0f, 5.0f, 5.0f}, {1.0f, 1.0f, 1.0f}},     // too narrow for the corings
    };
    for (const Case& c : cases) {
        Host img(c.sixteen, c.w, c.h, c.pixelStep, c.pixelStep * c.w + c.padSamples);
        img.fill(kelvo_test::syntheticPicture(c.w, c.h, 4));
        const Host ref = referenceWithPass(img, 30, 0x02, c.noise, c.gain);
        EXPECT_EQ(run(img, 30, 0x02, 8, c.noise, c.gain), 1);
        EXPECT_TRUE(img.bytes == ref.bytes) << c.w << "x" << c.h << (c.sixteen ? " 16-bit" : " 8-bit");
    }
}

// Without the pass the serial shift loop gives exactly what vq_deJpeg gives.
TEST(DeJpegWavelet, WithoutThePassItIsTheShiftAverage) {
    const float noise[3] = {0.04f, 0.0f, 0.01f}, gain[3] = {1.0f, 1.0f, 0.2f};
    for (const bool sixteen : {false, true}) {
        for (const int step : {2, 3}) {
            Host img(sixteen, 72, 40, 4, 4 * 72 + 2);
            img.fill(kelvo_test::syntheticPicture(72, 40, 9));
            Host ref = img;
            const int n = vq_deJpeg(sixteen ? 1 : 0, ref.data(), ref.pixelStep, ref.rowStep, ref.width, ref.height, 40,
                                    0x11, step, 0);
            EXPECT_EQ(run(img, 40, 0x11, step, noise, gain), n);
            EXPECT_TRUE(img.bytes == ref.bytes) << sixteen << " step " << step;
        }
    }
}

TEST(DeJpegWavelet, EmptyImagesReturnTheCountAndWriteNothing) {
    const float noise[3] = {5, 5, 5}, gain[3] = {2, 2, 2};
    for (const auto& c : {std::pair<int, int>{0, 10}, {10, 0}}) {
        Host img(false, 4, 4, 3, 12);
        const Host before = img;
        EXPECT_EQ(deJpegWavelet(0, img.data(), 3, 12, c.first, c.second, 50, 1, 3, noise, gain), 9);
        EXPECT_TRUE(img.bytes == before.bytes);
    }
}

// The pass takes out noise that the JPEG average leaves: a noisy picture comes out
// closer to the clean one than the plain average does.
TEST(DeJpegWavelet, PassRemovesNoiseTheAverageLeaves) {
    const int w = 64, h = 48;
    const kelvo_test::RgbImage clean = kelvo_test::syntheticPicture(w, h, 2);
    Host noisy(false, w, h, 3, 3 * w);
    std::mt19937 rng(1);
    std::normal_distribution<double> g(0.0, 10.0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) noisy.set(x, y, c, kelvo_test::clampByte(clean.at(x, y, c) + g(rng)));
    auto error = [&](const Host& img) {
        double se = 0.0;
        for (int y = 8; y < h - 8; ++y)
            for (int x = 8; x < w - 8; ++x)
                for (int c = 0; c < 3; ++c) {
                    const double d = static_cast<double>(img.get(x, y, c)) - clean.at(x, y, c);
                    se += d * d;
                }
        return se;
    };
    Host plain = noisy, withPass = noisy;
    const float off[3] = {0, 0, 0}, offGain[3] = {1, 1, 1};
    const float noise[3] = {4.0f, 3.0f, 2.0f}, gain[3] = {1.0f, 1.0f, 1.0f};
    run(plain, 90, 0x10, 4, off, offGain);
    run(withPass, 90, 0x10, 4, noise, gain);
    EXPECT_LT(error(withPass), 0.8 * error(plain));
}

}  // namespace
