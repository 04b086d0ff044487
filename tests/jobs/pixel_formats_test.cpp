/*
 * Tests the layer that moves images between packed host buffers of 8- or 16-bit samples and float
 * images, which are either interleaved (IMG3) or one plane per channel (GIMG). It also covers the
 * block and crop imports and two utilities. The helpers at the top address host samples directly.
 * Each test writes known values with putSample, runs an import or export, and then checks the host
 * samples with getSample or the floats against the rule in imported. Padded host images show
 * whether row padding was touched, and GuardedBytes ends a buffer exactly at an inaccessible page.
 * The format codes are those listed in CodesAndSizes.
 */
#include "jobs/pixel_formats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "jobs/block_import.h"
#include "jobs/host_buffers.h"

using kelvo_test::GuardedBytes;
using kelvo_test::PaddedHostImage;

namespace {

// ---- helpers ----------------------------------------------------------------------------

// Sample k of pixel (x, y) of a host image (8- or 16-bit samples, unaligned-safe).
unsigned getSample(const unsigned char* pixels, int step, int format, int x, int y, int k) {
    // The sample's address is the row start plus (x * spp + k) samples of bps bytes each; for
    // format 6, x = 2 and k = 1 this is (2 * 4 + 1) * 2 = 18 bytes into the row.
    const int bps = bytesPerSample(format);
    // Formats 5 and 6 have four samples per pixel, grey formats 7 and 8 have one, and every other
    // code is treated as three.
    const int spp = format == 5 || format == 6 ? 4 : (format == 7 || format == 8 ? 1 : 3);
    const unsigned char* p = pixels + static_cast<std::ptrdiff_t>(y) * step +
                             static_cast<std::ptrdiff_t>(x * spp + k) * bps;
    if (bps == 1) return *p;
    // memcpy reads the 16-bit sample in host byte order without needing 2-byte alignment, which
    // rows at odd byte steps require.
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// Uses the same addressing as getSample; v is cut to the sample width, so 40000 + x + y written to
// an 8-bit sample keeps only its low byte.
void putSample(unsigned char* pixels, int step, int format, int x, int y, int k, unsigned v) {
    const int bps = bytesPerSample(format);
    const int spp = format == 5 || format == 6 ? 4 : (format == 7 || format == 8 ? 1 : 3);
    unsigned char* p = pixels + static_cast<std::ptrdiff_t>(y) * step + static_cast<std::ptrdiff_t>(x * spp + k) * bps;
    if (bps == 1) {
        *p = static_cast<unsigned char>(v);
    } else {
        // The cast keeps the low 16 bits, and the round-trip test's 0xFFFF mask mirrors this.
        const auto s = static_cast<std::uint16_t>(v);
        std::memcpy(p, &s, 2);
    }
}

// Index of the first colour sample: formats 5 and 6 carry colour in samples 1 to 3 and leave
// sample 0 aside, while the other colour formats start at 0.
int firstCarrier(int format) { return format == 5 || format == 6 ? 1 : 0; }

// The import rule written out: (v x s) + 0.49 s in single precision.
float imported(unsigned v, int format) {
    // The scale is 1/256 for the 8-bit formats 1, 5 and 7 and 1/32768 otherwise. For format 1 with
    // v = 255 this gives 0.99609375 + 0.0019140625 = 0.9980078, the value in ImportOfSingleValues.
    const float s = format == 1 || format == 5 || format == 7 ? 1.0f / 256 : 1.0f / 32768;
    const float scaled = static_cast<float>(v) * s;
    // Product and offset are two separate single-precision roundings, so the tests can compare the
    // library's floats with EXPECT_EQ instead of a tolerance.
    return scaled + 0.49f * s;
}

// Writes 3 * width floats from the start of each row, i.e. every channel of every pixel and
// nothing beyond the row's pixels.
void fillImage3(IMG3<float>& img, float v) {
    for (int y = 0; y < img.height; ++y)
        for (int k = 0; k < 3 * img.width; ++k) img.pixel(0, y)[k] = v;
}

// ---- tables ------------------------------------------------------------------------------

TEST(PixelFormatTables, CodesAndSizes) {
    // Expected results per code: bytesPerPixel, bytesPerSample, channelsOfFormat, and the
    // per-pixel byte advance of pixelAddress (0 where it must return null).
    struct Row {
        int code, bpp, bps, channels, addressBytes;
    };
    // Codes -1, 0, 2, 4 and 9 give zero bytes per pixel, zero channels and a null address, yet
    // bytesPerSample still reports 1. Grey codes 7 and 8 report 0 bytes per pixel but one channel,
    // and pixelAddress advances them by their 1- or 2-byte sample.
    const Row rows[] = {{-1, 0, 1, 0, 0}, {0, 0, 1, 0, 0}, {1, 3, 1, 3, 3}, {2, 0, 1, 0, 0},
                        {3, 6, 2, 3, 6},  {4, 0, 1, 0, 0}, {5, 4, 1, 3, 4}, {6, 8, 2, 3, 8},
                        {7, 0, 1, 1, 1},  {8, 0, 2, 1, 2}, {9, 0, 1, 0, 0}};
    // The largest address checked is buf + 700 + 5 * 8 = buf + 740, well inside the buffer.
    unsigned char buf[4096];
    for (const Row& r : rows) {
        EXPECT_EQ(bytesPerPixel(r.code), r.bpp) << r.code;
        EXPECT_EQ(bytesPerSample(r.code), r.bps) << r.code;
        EXPECT_EQ(channelsOfFormat(r.code), r.channels) << r.code;
        // Step 100, column 5, row 7: for format 6 the expected address is buf + 7 * 100 + 5 * 8 =
        // buf + 740.
        unsigned char* p = pixelAddress(r.code, buf, 100, 5, 7);
        if (r.addressBytes == 0)
            EXPECT_EQ(p, nullptr) << r.code;
        else
            EXPECT_EQ(p, buf + 700 + 5 * r.addressBytes) << r.code;
    }
}

// ---- value tables ---------------------------------------------------------------------------

TEST(PixelFormatValues, ImportOfSingleValues) {
    // One colour value written to all three carrying samples of a single pixel, with its expected
    // float from the import rule.
    struct Case {
        int format;
        unsigned value;
        float expected;
    };
    // Each expected value is v * s + 0.49 * s. Format 3 with 32768 gives 1 + 0.49 / 32768 =
    // 1.0000149, and format 6 with 0 leaves only the offset.
    const Case cases[] = {{1, 0, 0.0019140625f},  {1, 255, 0.9980078f}, {3, 32768, 1.0000149f},
                          {3, 65535, 1.9999844f}, {5, 128, 0.5019141f}, {6, 0, 0.49f / 32768}};
    for (const Case& c : cases) {
        // The row is cleared first, so sample 0 of formats 5 and 6, which the loop never writes,
        // is zero.
        PaddedHostImage host(1, 1, bytesPerPixel(c.format));
        std::memset(host.data(), 0, host.rowBytes());
        for (int k = 0; k < 3; ++k)
            putSample(host.data(), host.step(), c.format, 0, 0, firstCarrier(c.format) + k, c.value);
        IMG3<float> img(1, 1);
        // Offsets 0, 0 import from the host's top-left corner, and 1 is the success result.
        ASSERT_EQ(importRgb(c.format, host.data(), host.step(), 0, 0, &img), 1);
        for (int k = 0; k < 3; ++k) {
            // EXPECT_NEAR ties the hand-written table to the numbers, and EXPECT_EQ ties the
            // library bit for bit to the two-step rule.
            EXPECT_NEAR(img.data[k], c.expected, 1e-7) << c.format << " " << c.value;
            EXPECT_EQ(img.data[k], imported(c.value, c.format));
        }
        // The float image's status stays 0 after a successful import.
        EXPECT_EQ(img.status, 0);
    }
}

// Export multiplies by 256 or 32768, rounds halves to the even neighbour and clamps to 0..255 or
// 0..32768, as the cases below work out.
TEST(PixelFormatValues, ExportRoundsToEvenSaturatesAndClamps) {
    struct Case {
        float sample;
        unsigned fmt1, fmt3;
    };
    // For 8 bits, 2.5/256 becomes 2.5 and rounds to 2, 3.5/256 rounds to 4, 0.5/256 rounds to 0,
    // and the next float above it rounds to 1. For 16 bits, 255.49/256 becomes 32702.72 and rounds
    // to 32703. 1.5 becomes 384 or 49152 and clamps to 255 or 32768. -0.25 clamps to 0.
    const Case cases[] = {
        {1.5f, 255, 32768},     {0.5f, 128, 16384},         {2.5f / 256, 2, 320},
        {3.5f / 256, 4, 448},   {-0.25f, 0, 0},             {2.5f / 32768, 0, 2},
        {3.5f / 32768, 0, 4},   {1.0f, 255, 32768},         {255.49f / 256, 255, 32703},
        {0.5f / 256, 0, 64},    {std::nextafter(0.5f / 256, 1.0f), 1, 64},
    };
    for (const Case& c : cases) {
        for (int format : {1, 3, 5, 6}) {
            // Two pixels, so the check covers more than one pixel of the row.
            PaddedHostImage host(2, 1, bytesPerPixel(format));
            IMG3<float> img(2, 1);
            fillImage3(img, c.sample);
            ASSERT_EQ(exportRgb(&img, format, host.data(), host.step()), 1);
            // The 8-bit formats 1 and 5 expect the fmt1 column and the 16-bit formats 3 and 6 the
            // fmt3 column.
            const unsigned expected = bytesPerSample(format) == 1 ? c.fmt1 : c.fmt3;
            for (int x = 0; x < 2; ++x)
                for (int k = 0; k < 3; ++k)
                    EXPECT_EQ(getSample(host.data(), host.step(), format, x, 0, firstCarrier(format) + k), expected)
                        << "format " << format << " sample " << c.sample;
            // The image is left holding the scaled values.
            EXPECT_EQ(img.data[0], c.sample * (bytesPerSample(format) == 1 ? 256.0f : 32768.0f));
        }
    }
}

// Every 8-bit value and every 16-bit value up to 32768 survives import then
// export, each channel with its own values (no channel reordered), and the
// ignored sample 0 of formats 5 and 6 keeps whatever it held.
TEST(PixelFormatValues, ImportThenExportRestoresEveryValue) {
    // The 8-bit formats try every value from 0 to 255 and the 16-bit ones every value from 0 to
    // 32768, the export's ceiling.
    for (int format : {1, 3, 5, 6}) {
        // For 16 bits there are 32769 values; at 181 pixels per row that takes 182 rows (181 * 181
        // = 32761 falls just short).
        const unsigned count = bytesPerSample(format) == 1 ? 256u : 32769u;
        const int width = 181, height = static_cast<int>((count + width - 1) / width);
        PaddedHostImage src(width, height, bytesPerPixel(format), 6);
        // The value is the pixel index plus k * (count / 3), wrapped at count. For format 1 pixel
        // 0 gets 0, 85 and 170, so each channel holds a different value and any channel swap
        // shows. Because the image has at least count pixels, every value appears in every
        // channel.
        auto value = [&](int x, int y, int k) {
            const unsigned i = static_cast<unsigned>(y * width + x);
            return (i + static_cast<unsigned>(k) * (count / 3)) % count;
        };
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Sample 0 is zeroed first; for three-sample formats it is then overwritten by
                // channel 0.
                putSample(src.data(), src.step(), format, x, y, 0, 0);
                for (int k = 0; k < 3; ++k)
                    putSample(src.data(), src.step(), format, x, y, firstCarrier(format) + k, value(x, y, k));
            }
        // The destination is built with a different extra argument (10) than the source (6), so
        // the two buffers need not share a row layout.
        PaddedHostImage dst(width, height, bytesPerPixel(format), 10);
        // Sample 0 of 4-sample formats holds values the export must not change
        // (above 32768 for format 6).
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) putSample(dst.data(), dst.step(), format, x, y, 0, 40000u + x + y);
        IMG3<float> img(width, height);
        ASSERT_EQ(importRgb(format, src.data(), src.step(), 0, 0, &img), 1);
        // Spot check of one imported pixel in the last row against the exact rule before the
        // export.
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(img.pixel(7, height - 1)[k], imported(value(7, height - 1, k), format)) << format;
        ASSERT_EQ(exportRgb(&img, format, dst.data(), dst.step()), 1);
        // Mismatches are counted, not asserted one by one, so a broken format reports a single
        // failure.
        int bad = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                for (int k = 0; k < 3; ++k)
                    bad += getSample(dst.data(), dst.step(), format, x, y, firstCarrier(format) + k) != value(x, y, k);
                // The masks reproduce what putSample stored for sample 0: the low byte for format
                // 5 and the low 16 bits for format 6.
                if (format == 5 || format == 6)
                    bad += getSample(dst.data(), dst.step(), format, x, y, 0) !=
                           ((40000u + x + y) & (format == 5 ? 0xFFu : 0xFFFFu));
            }
        EXPECT_EQ(bad, 0) << "format " << format;
        // paddingIntact confirms the export wrote nothing outside each row's pixels.
        EXPECT_TRUE(dst.paddingIntact()) << format;
    }
}

// The planar routines follow the same rules as the interleaved ones.
TEST(PixelFormatValues, PlanarRoutinesMatchTheInterleavedOnes) {
    // Each colour format gets a 37 x 9 image with random content.
    for (int format : {1, 3, 5, 6}) {
        const int width = 37, height = 9;
        PaddedHostImage src(width, height, bytesPerPixel(format), 4);
        src.randomise(static_cast<unsigned>(format));
        GIMG<float> p0(width, height), p1(width, height), p2(width, height);
        GIMG<float>* planes[3] = {&p0, &p1, &p2};
        // importPlanes puts each colour channel into its own plane, p0 to p2 in channel order.
        ASSERT_EQ(importPlanes(format, src.data(), src.step(), planes), 1);
        IMG3<float> img(width, height);
        // The interleaved import of the same source is the reference; its result code is not
        // checked here.
        importRgb(format, src.data(), src.step(), 0, 0, &img);
        // Planes must equal the interleaved channels exactly, so both routes apply the same
        // single-precision rule.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int k = 0; k < 3; ++k) ASSERT_EQ(planes[k]->pixel(x, y)[0], img.pixel(x, y)[k]);
        // Exports of planes and of plane images, against the interleaved export.
        PaddedHostImage viaImage(width, height, bytesPerPixel(format), 4),
            viaPlanes(width, height, bytesPerPixel(format), 4), viaPlaneImages(width, height, bytesPerPixel(format), 4);
        exportRgb(&img, format, viaImage.data(), viaImage.step());
        // The q planes are copies of p0 to p2. exportPlanes reads p0 to p2 through raw pointers
        // while exportPlaneImages reads the copies, so each export starts from the same values
        // even if one of them scales its input in place, as exportRgb does.
        GIMG<float> q0(width, height), q1(width, height), q2(width, height);
        GIMG<float>* copies[3] = {&q0, &q1, &q2};
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < height; ++y)
                std::memcpy(copies[k]->pixel(0, y), planes[k]->pixel(0, y), sizeof(float) * width);
        // exportPlanes takes bare float pointers, per-plane steps and a separate ImSize instead of
        // plane objects.
        float* const raw[3] = {p0.data, p1.data, p2.data};
        const int steps[3] = {p0.step, p1.step, p2.step};
        const ImSize size{width, height};
        ASSERT_EQ(exportPlanes(raw, steps, &size, format, viaPlanes.data(), viaPlanes.step()), 1);
        ASSERT_EQ(exportPlaneImages(copies, format, viaPlaneImages.data(), viaPlaneImages.step()), 1);
        EXPECT_TRUE(viaPlanes.samePixels(viaImage)) << format;
        EXPECT_TRUE(viaPlaneImages.samePixels(viaImage)) << format;
        // The plane image keeps status 0 after export.
        EXPECT_EQ(q0.status, 0);
    }
}

// Grey formats: 7 has 8-bit samples and 8 has 16-bit samples.
TEST(PixelFormatValues, GreyRoundTripAndClamp) {
    for (int format : {7, 8}) {
        const int width = 300, height = 2;
        // Row bytes use bytesPerSample because bytesPerPixel reports 0 for the grey codes.
        PaddedHostImage src(width, height, bytesPerSample(format), 2);
        for (int x = 0; x < width; ++x) {
            // Row 0 rises (format 8 reaches 299 * 109 = 32591) and row 1 falls. Format 8's row 1
            // holds 65535 - x, above 32768, so the export must clamp it.
            putSample(src.data(), src.step(), format, x, 0, 0, format == 7 ? x % 256 : x * 109);
            putSample(src.data(), src.step(), format, x, 1, 0, format == 7 ? 255 - x % 256 : 65535 - x);
        }
        GIMG<float> plane(width, height);
        ASSERT_EQ(importGray(format, src.data(), src.step(), &plane), 1);
        // Pixel 5 of row 0 holds 5 for format 7 and 5 * 109 = 545 for format 8.
        EXPECT_EQ(plane.pixel(5, 0)[0], imported(format == 7 ? 5 : 545, format));
        PaddedHostImage dst(width, height, bytesPerSample(format), 2);
        ASSERT_EQ(exportGray(&plane, format, dst.data(), dst.step()), 1);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const unsigned v = getSample(src.data(), src.step(), format, x, y, 0);
                // 16-bit values above 32768 come back as 32768; all others come back unchanged.
                EXPECT_EQ(getSample(dst.data(), dst.step(), format, x, y, 0), format == 8 ? std::min(v, 32768u) : v);
            }
        EXPECT_TRUE(dst.paddingIntact());
    }
}

// Each routine returns 0 for a format it does not accept and leaves host, float image and planes
// exactly as they were.
TEST(PixelFormatValues, UnacceptedFormatsTouchNothing) {
    // Eight bytes per pixel gives enough room whichever format a routine might assume.
    PaddedHostImage host(4, 4, 8);
    host.randomise(1);
    const PaddedHostImage before = host;
    IMG3<float> img(4, 4);
    fillImage3(img, 0.25f);
    GIMG<float> p0(4, 4), p1(4, 4), p2(4, 4);
    GIMG<float>* planes[3] = {&p0, &p1, &p2};
    p0.pixel(0, 0)[0] = 0.25f;
    // The colour routines refuse the unknown codes 0, 2, 4 and 9 and the grey codes 7 and 8.
    for (int format : {0, 2, 4, 7, 8, 9}) {
        EXPECT_EQ(importRgb(format, host.data(), host.step(), 0, 0, &img), 0);
        EXPECT_EQ(exportRgb(&img, format, host.data(), host.step()), 0);
        EXPECT_EQ(importPlanes(format, host.data(), host.step(), planes), 0);
        EXPECT_EQ(exportPlaneImages(planes, format, host.data(), host.step()), 0);
        EXPECT_EQ(importBlockPlanes(format, host.data(), host.step(), 4, 4, 0, 0, planes), 0);
    }
    // importBlockC3 and importBlockP3 also refuse formats 5 and 6, which the other colour routines
    // accept.
    for (int format : {0, 5, 6, 7}) {
        EXPECT_EQ(importBlockC3(format, host.data(), host.step(), 4, 4, 0, 0, &img), 0);
        EXPECT_EQ(importBlockP3(format, host.data(), host.step(), 4, 4, 0, 0, planes), 0);
    }
    // The grey routines refuse every colour format.
    for (int format : {1, 3, 5, 6}) {
        EXPECT_EQ(importGray(format, host.data(), host.step(), &p0), 0);
        EXPECT_EQ(exportGray(&p0, format, host.data(), host.step()), 0);
        EXPECT_EQ(importGrayBlock(format, host.data(), host.step(), 4, 4, 0, 0, &p0), 0);
    }
    // Preset values in the float image and plane prove that no refused import wrote to them
    // either.
    EXPECT_TRUE(host.samePixels(before));
    EXPECT_EQ(img.pixel(3, 3)[2], 0.25f);
    EXPECT_EQ(p0.pixel(0, 0)[0], 0.25f);
}

// Rows of 16-bit samples at odd byte steps (so every other row starts on an odd
// address): every import and export still gives back the host's values.
TEST(PixelFormatValues, SixteenBitRowsAtOddByteSteps) {
    // Only the 16-bit formats, where a misaligned 2-byte access could occur.
    for (int format : {3, 6, 8}) {
        const bool grey = format == 8;
        const int width = 23, height = 6;
        // Grey format 8 uses 2 bytes per pixel because bytesPerPixel reports 0 for it.
        const int bpp = grey ? 2 : bytesPerPixel(format);
        // The extra arguments 3 and 5 are meant to give odd row steps; only src's step is asserted
        // odd.
        PaddedHostImage src(width, height, bpp, 3), viaImage(width, height, bpp, 3), viaPlanes(width, height, bpp, 5);
        ASSERT_EQ(src.step() % 2, 1);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int k = 0; k < (grey ? 1 : 4); ++k) {
                    if (format == 3 && k == 3) continue;
                    // Values stay within 0..32768, so a round trip must be exact. The outputs are
                    // preloaded with the same values, so format 6's untouched sample 0 also
                    // matches.
                    const unsigned v = static_cast<unsigned>((x * 977 + y * 331 + k * 13) % 32769);
                    putSample(src.data(), src.step(), format, x, y, k, v);
                    putSample(viaImage.data(), viaImage.step(), format, x, y, k, v);
                    putSample(viaPlanes.data(), viaPlanes.step(), format, x, y, k, v);
                }
        // viaImage goes through the interleaved routines and viaPlanes through the planar ones;
        // format 8 uses the grey pair for both.
        for (PaddedHostImage* out : {&viaImage, &viaPlanes}) {
            if (grey) {
                GIMG<float> plane(width, height);
                ASSERT_EQ(importGray(format, src.data(), src.step(), &plane), 1);
                ASSERT_EQ(exportGray(&plane, format, out->data(), out->step()), 1);
            } else if (out == &viaImage) {
                IMG3<float> img(width, height);
                ASSERT_EQ(importRgb(format, src.data(), src.step(), 0, 0, &img), 1);
                ASSERT_EQ(exportRgb(&img, format, out->data(), out->step()), 1);
            } else {
                GIMG<float> p0(width, height), p1(width, height), p2(width, height);
                GIMG<float>* planes[3] = {&p0, &p1, &p2};
                ASSERT_EQ(importPlanes(format, src.data(), src.step(), planes), 1);
                ASSERT_EQ(exportPlaneImages(planes, format, out->data(), out->step()), 1);
            }
            int bad = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    for (int k = 0; k < (grey ? 1 : (format == 6 ? 4 : 3)); ++k)
                        bad += getSample(out->data(), out->step(), format, x, y, k) !=
                               getSample(src.data(), src.step(), format, x, y, k);
            EXPECT_EQ(bad, 0) << format;
            EXPECT_TRUE(out->paddingIntact()) << format;
        }
    }
}

// Host buffers that end exactly at the last sample of the last row, followed by
// an inaccessible page: no import or export reads or writes past it (the skipped
// sample of format 6's clamp included).
TEST(PixelFormatBounds, LastPixelOfLastRowEndsAtAGuardPage) {
    for (int format : {1, 3, 5, 6}) {
        // Rows have no padding, so the last byte of the last pixel is the buffer's last byte,
        // right before the guard page.
        const int width = 29, height = 7, step = width * bytesPerPixel(format);
        const std::size_t bytes = static_cast<std::size_t>(step) * height;
        GuardedBytes host(bytes);
        ASSERT_NE(host.data(), nullptr);
        // A byte pattern (i * 13 modulo 256) so the import reads defined data; the values
        // themselves are not checked.
        for (std::size_t i = 0; i < bytes; ++i) host.data()[i] = static_cast<unsigned char>(i * 13);
        IMG3<float> img(width, height);
        ASSERT_EQ(importRgb(format, host.data(), step, 0, 0, &img), 1);
        // 1.5 is above the top for both sample sizes, so every exported sample goes through the
        // clamp.
        fillImage3(img, 1.5f);  // every sample needs the clamp
        ASSERT_EQ(exportRgb(&img, format, host.data(), step), 1);
        GIMG<float> p0(width, height), p1(width, height), p2(width, height);
        GIMG<float>* planes[3] = {&p0, &p1, &p2};
        ASSERT_EQ(importPlanes(format, host.data(), step, planes), 1);
        // A block covering the whole image from (0, 0) must also stay within the buffer.
        ASSERT_EQ(importBlockPlanes(format, host.data(), step, width, height, 0, 0, planes), 1);
        ASSERT_EQ(exportPlaneImages(planes, format, host.data(), step), 1);
        // importBlockPlanes scales without the 0.49 offset, so exporting its planes gives back the
        // clamped top value in the last sample of the buffer.
        const unsigned top = bytesPerSample(format) == 1 ? 255 : 32768;
        EXPECT_EQ(getSample(host.data(), step, format, width - 1, height - 1, firstCarrier(format) + 2), top);
    }
    // For grey formats only the bounds matter: the buffer's contents are read and written but not
    // checked.
    for (int format : {7, 8}) {
        const int width = 31, height = 3, step = width * bytesPerSample(format);
        GuardedBytes host(static_cast<std::size_t>(step) * height);
        GIMG<float> plane(width, height);
        ASSERT_EQ(importGray(format, host.data(), step, &plane), 1);
        ASSERT_EQ(importGrayBlock(format, host.data(), step, width, height, 0, 0, &plane), 1);
        ASSERT_EQ(exportGray(&plane, format, host.data(), step), 1);
    }
}

// ---- block imports ----------------------------------------------------------------------------

TEST(BlockImport, BlockPastTheImageReplicatesTheLastColumnAndRow) {
    // A 1280 x 1280 block at (1000, 500) on a 2000 x 1500 host. Block columns 0 to 999 and rows 0
    // to 999 lie inside the host; the rest lie 280 columns and 280 rows past its edges.
    const int width = 2000, height = 1500;
    PaddedHostImage host(width, height, 3);
    host.randomise(21);
    IMG3<float> block(1280, 1280);
    // NaN marks samples that were never written; the final loop checks none remain.
    fillImage3(block, std::numeric_limits<float>::quiet_NaN());
    ASSERT_EQ(importBlockC3(1, host.data(), host.step(), width, height, 1000, 500, &block), 1);
    // Compares block pixel (bx, by) with the import rule applied to host pixel (hx, hy), channel
    // by channel.
    auto expectPixel = [&](int bx, int by, int hx, int hy) {
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(block.pixel(bx, by)[k], imported(getSample(host.data(), host.step(), 1, hx, hy, k), 1))
                << bx << "," << by;
    };
    // Inside the host, block pixel (bx, by) maps to host (1000 + bx, 500 + by).
    for (int by : {0, 1, 500, 999})
        for (int bx : {0, 3, 998, 999}) expectPixel(bx, by, 1000 + bx, 500 + by);
    for (int by : {0, 777, 999})
        for (int bx : {1000, 1100, 1279}) expectPixel(bx, by, 1999, 500 + by);  // right margin
    for (int by : {1000, 1279})
        for (int bx : {0, 640, 999}) expectPixel(bx, by, 1000 + bx, 1499);  // bottom margin
    for (int by : {1000, 1279})
        for (int bx : {1000, 1279}) expectPixel(bx, by, 1999, 1499);  // corner
    // No sample left unwritten.
    for (int y = 0; y < block.height; ++y)
        for (int k = 0; k < 3 * block.width; ++k) ASSERT_FALSE(std::isnan(block.pixel(0, y)[k]));
}

// The planar block imports fill every margin sample, the corner included (the
// corner takes the last inner pixel, as importBlockC3 does).
TEST(BlockImport, PlanarAndGreyBlocksFillTheCornerToo) {
    // Block 32 x 24 at (30, 25) in a 50 x 40 image: 20 columns and 15 rows inside, then 12 and 9
    // past the edges.
    const int width = 50, height = 40, bw = 32, bh = 24, x = 30, y = 25;  // 12 columns, 9 rows past
    for (int format : {1, 3, 5, 6, 7, 8}) {
        // Grey formats fill only p0 through importGrayBlock; colour formats fill all three planes.
        const bool grey = format >= 7;
        // Host bytes per pixel are the sample size for grey and the pixel size otherwise.
        PaddedHostImage host(width, height, grey ? bytesPerSample(format) : bytesPerPixel(format), 2);
        host.randomise(static_cast<unsigned>(format) + 40);
        GIMG<float> p0(bw, bh), p1(bw, bh), p2(bw, bh);
        GIMG<float>* planes[3] = {&p0, &p1, &p2};
        for (GIMG<float>* p : planes)
            for (int r = 0; r < bh; ++r)
                for (int c = 0; c < bw; ++c) p->pixel(c, r)[0] = std::numeric_limits<float>::quiet_NaN();
        const int got = grey ? importGrayBlock(format, host.data(), host.step(), width, height, x, y, &p0)
                             : importBlockPlanes(format, host.data(), host.step(), width, height, x, y, planes);
        ASSERT_EQ(got, 1) << format;
        // Same scale choice as imported: 1/256 for 8-bit samples, 1/32768 for 16-bit.
        const float s = bytesPerSample(format) == 1 ? 1.0f / 256 : 1.0f / 32768;
        for (int k = 0; k < (grey ? 1 : 3); ++k) {
            for (int r = 0; r < bh; ++r)
                for (int c = 0; c < bw; ++c) {
                    // The expected source pixel is clamped to the last column and row, which gives
                    // the corner pixel (49, 39) for the bottom-right margin.
                    const int hx = std::min(x + c, width - 1), hy = std::min(y + r, height - 1);
                    const unsigned v = getSample(host.data(), host.step(), format, hx, hy,
                                                 grey ? 0 : firstCarrier(format) + k);
                    // Scaled only: no 0.49 offset in these two imports.
                    ASSERT_EQ(planes[k]->pixel(c, r)[0], static_cast<float>(v) * s) << format << " " << c << "," << r;
                }
        }
    }
}

TEST(BlockImport, PlanarTwinMatchesTheInterleavedBlock) {
    // Only formats 1 and 3, because the interleaved and planar block imports refuse 5 and 6.
    for (int format : {1, 3}) {
        PaddedHostImage host(90, 70, bytesPerPixel(format));
        host.randomise(8);
        IMG3<float> block(64, 64);
        GIMG<float> p0(64, 64), p1(64, 64), p2(64, 64);
        GIMG<float>* planes[3] = {&p0, &p1, &p2};
        // 64 x 64 at (40, 20) in a 90 x 70 host runs 14 columns and 14 rows past the edges, so
        // margins are compared too.
        ASSERT_EQ(importBlockC3(format, host.data(), host.step(), 90, 70, 40, 20, &block), 1);
        ASSERT_EQ(importBlockP3(format, host.data(), host.step(), 90, 70, 40, 20, planes), 1);
        for (int r = 0; r < 64; ++r)
            for (int c = 0; c < 64; ++c)
                for (int k = 0; k < 3; ++k) ASSERT_EQ(planes[k]->pixel(c, r)[0], block.pixel(c, r)[k]);
    }
}

// importNoiseCrop allocates planes into null slots, reuses them when the crop size matches and
// gives planes of the new size otherwise.
TEST(BlockImport, NoiseCropKeepsOrReplacesItsPlanes) {
    PaddedHostImage host(64, 48, 4);
    host.randomise(77);
    GIMG<float>* planes[3] = {nullptr, nullptr, nullptr};
    // A 20 x 16 crop at (10, 8) of a format 5 host; 3 is the result code on success here.
    ASSERT_EQ(importNoiseCrop(5, host.data(), host.step(), 64, 48, 10, 8, 20, 16, planes), 3);
    GIMG<float>* first = planes[0];
    // Plane 1 at (3, 2) comes from host pixel (13, 10), sample 2 (the second colour sample of
    // format 5), and unlike the block imports it carries the 0.49 offset.
    EXPECT_EQ(planes[1]->pixel(3, 2)[0], imported(getSample(host.data(), host.step(), 5, 13, 10, 2), 5));
    // Same 20 x 16 size at a new origin: the plane objects are the same pointers as before.
    ASSERT_EQ(importNoiseCrop(5, host.data(), host.step(), 64, 48, 0, 0, 20, 16, planes), 3);
    EXPECT_EQ(planes[0], first);
    EXPECT_EQ(planes[2]->pixel(0, 0)[0], imported(getSample(host.data(), host.step(), 5, 0, 0, 3), 5));
    // A smaller 8 x 4 crop gives planes of exactly that size.
    ASSERT_EQ(importNoiseCrop(5, host.data(), host.step(), 64, 48, 0, 0, 8, 4, planes), 3);
    EXPECT_EQ(planes[0]->width, 8);
    EXPECT_EQ(planes[0]->height, 4);
    // Format 7 returns 0, yet all three slots end up non-null with width 12, the size requested.
    EXPECT_EQ(importNoiseCrop(7, host.data(), host.step(), 64, 48, 0, 0, 12, 6, planes), 0);
    // The caller owns the planes the crop left in the slots and deletes them.
    for (GIMG<float>* p : planes) {
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->width, 12);
        delete p;
    }
}

// ---- utilities ------------------------------------------------------------------------------------

TEST(PixelFormatUtilities, AutoGainBrightensOnlyAndRoundsToEven) {
    // Channel means 60: e just below 2, factor 127 (gain 127/64).
    PaddedHostImage img(4, 1, 3);
    // Three equal channels per pixel, so every channel has mean 60.
    const unsigned char values[4] = {32, 88, 96, 24};  // mean 60
    for (int x = 0; x < 4; ++x)
        for (int k = 0; k < 3; ++k) img.row(0)[3 * x + k] = values[x];
    // With target 118.8 the gain is 127/64 and each sample rounds with ties to even, as the
    // expected values show.
    EXPECT_EQ(autoGain_8u_C3(img.data(), img.step(), 4, 1, 118.8f), 1);
    const unsigned char expected[4] = {64, 175, 190, 48};  // 63.5 -> 64, 174.625 -> 175, 190.5 -> 190, 47.625 -> 48
    for (int x = 0; x < 4; ++x) EXPECT_EQ(img.row(0)[3 * x], expected[x]) << x;

    // An image already brighter than the target (200 against 100) is left untouched, since the
    // gain never darkens.
    PaddedHostImage bright(2, 2, 3);
    std::memset(bright.data(), 200, bright.rowBytes() * 2);
    const PaddedHostImage before = bright;
    autoGain_8u_C3(bright.data(), bright.step(), 2, 2, 100.0f);
    EXPECT_TRUE(bright.samePixels(before));

    // A dark image: gain limited to 250/64.
    PaddedHostImage dark(2, 1, 3);
    // Mean 5.5 with target 200 would ask for a gain of about 36. The cap of 250/64 = 3.90625 turns
    // 1 into 3.906, which rounds to 4, and 10 into 39.06, which rounds to 39.
    const unsigned char d[6] = {1, 1, 1, 10, 10, 10};
    std::memcpy(dark.data(), d, 6);
    autoGain_8u_C3(dark.data(), dark.step(), 2, 1, 200.0f);
    EXPECT_EQ(dark.row(0)[0], 4);   // 3.906
    EXPECT_EQ(dark.row(0)[3], 39);  // 39.06
}

// probeMemory returns 1 for each of these sizes, a zero third argument included.
TEST(PixelFormatUtilities, ProbeMemory) {
    EXPECT_EQ(probeMemory(100, 50, 3), 1);
    EXPECT_EQ(probeMemory(100, 50, 0), 1);
    EXPECT_EQ(probeMemory(10, 10, 100), 1);
}

}  // namespace
