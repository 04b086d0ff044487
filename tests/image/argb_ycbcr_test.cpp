// ARGB pixel buffers <-> Y, Cb, Cr planes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "image/argb_ycbcr.h"
#include "image/colour_convert.h"
#include "kit/kit.h"
#include "support/code_path.h"
#include "support/thread_count.h"

namespace {

// An ARGB buffer of w x h pixels of T with `pad` spare samples after each row.
template <typename T>
struct Argb {
    int w, h, stride;
    std::vector<T> s;
    Argb(int w_, int h_, int pad = 0) : w(w_), h(h_), stride(4 * w_ + pad), s(static_cast<std::size_t>(stride) * h_) {}
    T* data() { return s.data(); }
    int step() const { return stride * static_cast<int>(sizeof(T)); }
    T& at(int x, int y, int c) { return s[static_cast<std::size_t>(y) * stride + 4 * x + c]; }
};

template <typename T>
struct Planes {
    Plane<T> p0, p1, p2;
    Planes3<T> work;
    Planes(int w, int h) : p0(w, h), p1(w, h), p2(w, h) {}
    Plane<T>& operator[](int k) { return k == 0 ? p0 : (k == 1 ? p1 : p2); }
};

TEST(ArgbYCbCr, ColourCasesOfBothSampleTypes) {
    struct Case {
        int r, g, b;
        int y, cb, cr;
    };
    // 8-bit: the kit's rounded fixed point.
    const Case cases8[] = {{128, 128, 128, 126, 128, 128}, {0, 0, 0, 16, 128, 128}, {255, 255, 255, 235, 128, 128},
                           {255, 0, 0, 82, 90, 240}};
    for (const Case& c : cases8) {
        SCOPED_TRACE(testing::Message() << c.r << " " << c.g << " " << c.b);
        Argb<unsigned char> buf(3, 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                buf.at(x, y, 0) = static_cast<unsigned char>(17 * x + 91 * y);  // never read
                buf.at(x, y, 1) = static_cast<unsigned char>(c.r);
                buf.at(x, y, 2) = static_cast<unsigned char>(c.g);
                buf.at(x, y, 3) = static_cast<unsigned char>(c.b);
            }
        Planes<unsigned char> p(3, 2);
        ASSERT_EQ(getPlanesARGB(buf.data(), buf.step(), 3, 2, 0, 0, p.p0, p.p1, p.p2, p.work), 1);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                EXPECT_EQ(p.p0.row(y)[x], c.y);
                EXPECT_EQ(p.p1.row(y)[x], c.cb);
                EXPECT_EQ(p.p2.row(y)[x], c.cr);
            }
    }
    // 16-bit: float with the offsets of the 0..32767 range, truncated toward zero.
    const Case cases16[] = {{0, 0, 0, 2055, 16447, 16447}, {32767, 32767, 32767, 30202, 16447, 16447}};
    for (const Case& c : cases16) {
        SCOPED_TRACE(testing::Message() << c.r);
        Argb<short> buf(2, 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) {
                buf.at(x, y, 0) = -7;
                buf.at(x, y, 1) = static_cast<short>(c.r);
                buf.at(x, y, 2) = static_cast<short>(c.g);
                buf.at(x, y, 3) = static_cast<short>(c.b);
            }
        Planes<short> p(2, 2);
        ASSERT_EQ(getPlanesARGB(buf.data(), buf.step(), 2, 2, 0, 0, p.p0, p.p1, p.p2, p.work), 1);
        EXPECT_EQ(p.p0.row(1)[1], c.y);
        EXPECT_EQ(p.p1.row(1)[1], c.cb);
        EXPECT_EQ(p.p2.row(1)[1], c.cr);
    }
}

TEST(ArgbYCbCr, WindowOutsideTheBufferTakesTheNearestSamples) {
    // 4 x 3 buffer, grey levels by position; a 6 x 5 destination placed at
    // (-1, -1): one replicated column and row before, one column and row after.
    Argb<unsigned char> buf(4, 3, 5);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 1; c <= 3; ++c) buf.at(x, y, c) = static_cast<unsigned char>(40 + 30 * x + 50 * y);
    Planes<unsigned char> inside(4, 3), outside(6, 5);
    ASSERT_EQ(getPlanesARGB(buf.data(), buf.step(), 4, 3, 0, 0, inside.p0, inside.p1, inside.p2, inside.work), 1);
    ASSERT_EQ(getPlanesARGB(buf.data(), buf.step(), 4, 3, -1, -1, outside.p0, outside.p1, outside.p2, outside.work), 1);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            const int sx = std::min(std::max(x - 1, 0), 3), sy = std::min(std::max(y - 1, 0), 2);
            ASSERT_EQ(outside.p0.row(y)[x], inside.p0.row(sy)[sx]) << x << "," << y;
        }
    // Nothing of the buffer in the window, or no buffer: nothing written.
    Planes<unsigned char> none(2, 2);
    std::memset(none.p0.data, 99, static_cast<std::size_t>(none.p0.step) * 2);
    EXPECT_EQ(getPlanesARGB(buf.data(), buf.step(), 4, 3, 4, 0, none.p0, none.p1, none.p2, none.work), 0);
    EXPECT_EQ(getPlanesARGB(buf.data(), buf.step(), 4, 3, -2, 0, none.p0, none.p1, none.p2, none.work), 0);
    EXPECT_EQ(getPlanesARGB(static_cast<const unsigned char*>(nullptr), 16, 4, 3, 0, 0, none.p0, none.p1, none.p2,
                            none.work),
              0);
    EXPECT_EQ(none.p0.row(1)[1], 99);
}

TEST(ArgbYCbCr, PutWritesTheClippedRegionAndOnlyColourSamples) {
    Planes<unsigned char> p(4, 4);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) p[k].row(y)[x] = static_cast<unsigned char>(10 * k + 4 * y + x);
    Argb<unsigned char> buf(3, 3, 2);
    std::fill(buf.s.begin(), buf.s.end(), 200);
    // Without colour conversion: planes from (1, 1), region from (1, 1) of 5 x 5
    // clipped to 2 x 2.
    EXPECT_EQ(putPlanesARGB(p.p0, p.p1, p.p2, 1, 1, buf.data(), buf.step(), 3, 3, 1, 1, 5, 5, 0, p.work), 1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 4; ++c) {
                const bool written = c > 0 && x >= 1 && y >= 1;
                const int expected = written ? 10 * (c - 1) + 4 * y + x : 200;
                ASSERT_EQ(buf.at(x, y, c), expected) << x << "," << y << "," << c;
            }
    for (int y = 0; y < 3; ++y) EXPECT_EQ(buf.s[static_cast<std::size_t>(y) * buf.stride + 12], 200);  // padding
    // A start outside the buffer writes nothing.
    const std::vector<unsigned char> before = buf.s;
    EXPECT_EQ(putPlanesARGB(p.p0, p.p1, p.p2, 0, 0, buf.data(), buf.step(), 3, 3, 3, 0, 1, 1, 1, p.work), 0);
    EXPECT_EQ(putPlanesARGB(p.p0, p.p1, p.p2, 0, 0, buf.data(), buf.step(), 3, 3, 0, -1, 1, 1, 1, p.work), 0);
    EXPECT_EQ(buf.s, before);
}

TEST(ArgbYCbCr, RoundTripsOfBothSampleTypesStayClose) {
    Argb<unsigned char> in8(5, 4), out8(5, 4);
    Argb<short> in16(5, 4), out16(5, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            for (int c = 1; c <= 3; ++c) {
                in8.at(x, y, c) = static_cast<unsigned char>(30 + 37 * x + 23 * y + 41 * c);
                in16.at(x, y, c) = static_cast<short>(128 * in8.at(x, y, c));
            }
    Planes<unsigned char> p8(5, 4);
    Planes<short> p16(5, 4);
    getPlanesARGB(in8.data(), in8.step(), 5, 4, 0, 0, p8.p0, p8.p1, p8.p2, p8.work);
    getPlanesARGB(in16.data(), in16.step(), 5, 4, 0, 0, p16.p0, p16.p1, p16.p2, p16.work);
    EXPECT_EQ(putPlanesARGB(p8.p0, p8.p1, p8.p2, 0, 0, out8.data(), out8.step(), 5, 4, 0, 0, 5, 4, 1, p8.work), 1);
    EXPECT_EQ(putPlanesARGB(p16.p0, p16.p1, p16.p2, 0, 0, out16.data(), out16.step(), 5, 4, 0, 0, 5, 4, 1, p16.work), 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            for (int c = 1; c <= 3; ++c) {
                EXPECT_NEAR(out8.at(x, y, c), in8.at(x, y, c), 3);
                EXPECT_NEAR(out16.at(x, y, c), in16.at(x, y, c), 300);
            }
}

TEST(ArgbYCbCr, BandsOnTheTeamGiveTheWholePlaneStepsBytes) {
    // Large enough to be split over the team: the banded conversions must give
    // the bytes of the three whole-plane channel copies and the whole-plane
    // conversion, on one thread and many, with a padded buffer and a put at an
    // offset that leaves alpha and the samples around the region alone.
    for (const auto& [w, h] : {std::pair{300, 230}, std::pair{257, 301}}) {
        Argb<unsigned char> in(w, h, 7);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c) in.at(x, y, c) = static_cast<unsigned char>((x * 7 + y * 13 + c * 71) ^ (x * y));
        // Reference: the separate steps over the whole plane.
        Planes<unsigned char> ref(w, h);
        Planes3<unsigned char> rgb(w, h);
        for (int k = 0; k < 3; ++k) kitCopy_8u_C4C1(in.data() + k + 1, in.step(), rgb.plane(k), rgb.step, {w, h});
        const kit8u* const rgbIn[3] = {rgb.plane0, rgb.plane1, rgb.plane2};
        kit8u* const yccOut[3] = {ref.p0.data, ref.p1.data, ref.p2.data};
        kitRgbToYCbCr_8u_P3(rgbIn, rgb.step, yccOut, ref.p0.step, {w, h});
        Argb<unsigned char> refOut(w + 5, h + 4, 3);
        std::fill(refOut.s.begin(), refOut.s.end(), 77);
        const kit8u* const yccIn[3] = {ref.p0.data, ref.p1.data, ref.p2.data};
        kit8u* const rgbOut[3] = {rgb.plane0, rgb.plane1, rgb.plane2};
        kitYCbCrToRgb_8u_P3(yccIn, ref.p0.step, rgbOut, rgb.step, {w, h});
        for (int k = 0; k < 3; ++k)
            kitCopy_8u_C1C4(rgb.plane(k), rgb.step, &refOut.at(3, 2, k + 1), refOut.step(), {w, h});
        for (int threads : {1, 8}) {
            SCOPED_TRACE(testing::Message() << w << " x " << h << ", " << threads << " threads");
            kelvo_test::ThreadCount scope(threads);
            Planes<unsigned char> p(w, h);
            ASSERT_EQ(getPlanesARGB(in.data(), in.step(), w, h, 0, 0, p.p0, p.p1, p.p2, p.work), 1);
            for (int k = 0; k < 3; ++k)
                for (int y = 0; y < h; ++y) ASSERT_EQ(std::memcmp(p[k].row(y), ref[k].row(y), w), 0) << k << "," << y;
            Argb<unsigned char> out(w + 5, h + 4, 3);
            std::fill(out.s.begin(), out.s.end(), 77);
            ASSERT_EQ(putPlanesARGB(p.p0, p.p1, p.p2, 0, 0, out.data(), out.step(), w + 5, h + 4, 3, 2, w, h, 1, p.work),
                      1);
            EXPECT_EQ(out.s, refOut.s);
        }
    }
}

TEST(ArgbYCbCr, SixteenBitRowsGiveTheFloatPlaneStepsSamples) {
    // The 16-bit conversions pixel by pixel must give the samples of the
    // float-plane steps (channel copies, float planes, the plane-wide colour
    // matrix, truncation with saturation), over the whole signed range (the
    // results saturate at both ends), on one thread and many, on both code
    // paths; the put leaves alpha and the samples around its region alone.
    for (const auto& [w, h] : {std::pair{37, 5}, std::pair{300, 230}}) {
        Argb<short> in(w, h, 5);
        std::uint32_t seed = 12345;
        for (short& v : in.s) {
            seed = seed * 1664525u + 1013904223u;
            const int r = static_cast<int>(seed >> 16);
            // mostly the 0..32767 of the video engine, some over the whole range
            v = static_cast<short>(r % 8 == 0 ? r - 32768 : r % 32768);
        }
        Planes<short> ref(w, h);
        Planes3<float> colour(w, h);
        Plane<short> copy(w, h);
        for (int k = 0; k < 3; ++k) {
            kitCopy_16u_C4C1(reinterpret_cast<const kit16u*>(in.data() + k + 1), in.step(),
                             reinterpret_cast<kit16u*>(copy.data), copy.step, {w, h});
            kitConvert_16s32f_C1(copy.data, copy.step, colour.plane(k), colour.step, {w, h});
        }
        rgbToYCbCr(colour, 0.0f, 32767.0f);
        for (int k = 0; k < 3; ++k)
            kitConvert_32f16s_C1(colour.plane(k), colour.step, ref[k].data, ref[k].step, {w, h}, kitRndZero);
        // the put's reference from planes over the whole range as well (the
        // input's samples taken as Y, Cb, Cr)
        Planes<short> src(w, h);
        for (int k = 0; k < 3; ++k)
            kitCopy_16u_C4C1(reinterpret_cast<const kit16u*>(in.data() + k + 1), in.step(),
                             reinterpret_cast<kit16u*>(src[k].data), src[k].step, {w, h});
        for (int k = 0; k < 3; ++k) kitConvert_16s32f_C1(src[k].data, src[k].step, colour.plane(k), colour.step, {w, h});
        yCbCrToRgb(colour, 0.0f, 32767.0f);
        Argb<short> refOut(w + 5, h + 4, 3);
        std::fill(refOut.s.begin(), refOut.s.end(), short{-77});
        for (int k = 0; k < 3; ++k) {
            kitConvert_32f16s_C1(colour.plane(k), colour.step, copy.data, copy.step, {w, h}, kitRndZero);
            kitCopy_16u_C1C4(reinterpret_cast<const kit16u*>(copy.data), copy.step,
                             reinterpret_cast<kit16u*>(&refOut.at(3, 2, k + 1)), refOut.step(), {w, h});
        }
        kelvo_test::forEachCodePath([&] {
            for (int threads : {1, 8}) {
                SCOPED_TRACE(testing::Message() << w << " x " << h << ", " << threads << " threads");
                kelvo_test::ThreadCount scope(threads);
                Planes<short> p(w, h);
                ASSERT_EQ(getPlanesARGB(in.data(), in.step(), w, h, 0, 0, p.p0, p.p1, p.p2, p.work), 1);
                for (int k = 0; k < 3; ++k)
                    for (int y = 0; y < h; ++y)
                        ASSERT_EQ(std::memcmp(p[k].row(y), ref[k].row(y), sizeof(short) * w), 0) << k << "," << y;
                Argb<short> out(w + 5, h + 4, 3);
                std::fill(out.s.begin(), out.s.end(), short{-77});
                ASSERT_EQ(putPlanesARGB(src.p0, src.p1, src.p2, 0, 0, out.data(), out.step(), w + 5, h + 4, 3, 2, w, h,
                                        1, p.work),
                          1);
                EXPECT_EQ(out.s, refOut.s);
                // asked for non-negative samples, the converting put and the
                // copying one write the region's R, G and B below 0 as 0
                for (const int toRgb : {1, 0}) {
                    SCOPED_TRACE(toRgb != 0 ? "converted" : "copied");
                    Argb<short> want(w + 5, h + 4, 3), got(w + 5, h + 4, 3);
                    std::fill(want.s.begin(), want.s.end(), short{-77});
                    std::fill(got.s.begin(), got.s.end(), short{-77});
                    putPlanesARGB(src.p0, src.p1, src.p2, 0, 0, want.data(), want.step(), w + 5, h + 4, 3, 2, w, h,
                                  toRgb, p.work);
                    int negatives = 0;
                    for (int y = 2; y < 2 + h; ++y)
                        for (int x = 3; x < 3 + w; ++x)
                            for (int c = 1; c < 4; ++c)
                                if (want.at(x, y, c) < 0) {
                                    want.at(x, y, c) = 0;
                                    ++negatives;
                                }
                    ASSERT_GT(negatives, 0);
                    ASSERT_EQ(putPlanesARGB(src.p0, src.p1, src.p2, 0, 0, got.data(), got.step(), w + 5, h + 4, 3, 2,
                                            w, h, toRgb, p.work, true),
                              1);
                    EXPECT_EQ(got.s, want.s);
                }
            }
        });
    }
}

}  // namespace
