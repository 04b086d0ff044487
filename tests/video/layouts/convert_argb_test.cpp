// Output conversion of plane frames into host ARGB buffers: colour conversion,
// resizing, grain and the samples that must stay untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "image/plane_routines.h"
#include "kit/kit.h"
#include "video/frames/frame_p.h"

namespace {

constexpr int kPad = 3;  // spare samples after every host row

// Host ARGB buffer of T, every sample preset to `fill`.
template <typename T>
struct Host {
    int w, h, stride;
    std::vector<T> s;
    // stride is counted in samples, four per pixel plus kPad spare samples per row.
    Host(int w_, int h_, T fill) : w(w_), h(h_), stride(4 * w_ + kPad), s(static_cast<std::size_t>(stride) * h_, fill) {}
    // convertARGB takes its row step in bytes, so the sample stride is scaled by the element size.
    int step() const { return stride * static_cast<int>(sizeof(T)); }
    T at(int x, int y, int c) const { return s[static_cast<std::size_t>(y) * stride + 4 * x + c]; }
    std::vector<double> colour() const {
        std::vector<double> v;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 1; c <= 3; ++c) v.push_back(at(x, y, c));
        return v;
    }
};

// The kit's fixed-point BT.601 conversion of one 8-bit pixel.
int sat(long v) { return static_cast<int>(std::clamp(v, 0L, 255L)); }
// The coefficients are scaled by 65536, and adding 32768 before the shift rounds to nearest. For
// example, Y = 16 with Cb = Cr = 128 gives 0, and Y = 235 gives (76284 * 219 + 32768) >> 16 = 255.
void toRgb(int y, int cb, int cr, int rgb[3]) {
    const long yy = 76284L * (y - 16);
    rgb[0] = sat((yy + 104595L * (cr - 128) + 32768) >> 16);
    rgb[1] = sat((yy - 25690L * (cb - 128) - 53281L * (cr - 128) + 32768) >> 16);
    rgb[2] = sat((yy + 132186L * (cb - 128) + 32768) >> 16);
}

// A 20 x 10 frame: textured luma, chroma gradients.
void texture(CFrameP<unsigned char>& f) {
    f.allocatePlanes(20, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            // Luma stays within 30 to 219. Cb runs from 100 to 157 across the columns and Cr from
            // 150 down to 114 down the rows, so no value saturates.
            f.planes[0].row(y)[x] = static_cast<unsigned char>(30 + (x * 53 + y * 29 + x * y * 7) % 190);
            f.planes[1].row(y)[x] = static_cast<unsigned char>(100 + 3 * x);
            f.planes[2].row(y)[x] = static_cast<unsigned char>(150 - 4 * y);
        }
}

// The frame resized to w x h with one interpolation, then converted.
std::vector<double> expectedColour(const CFrameP<unsigned char>& f, int w, int h, int inter) {
    Plane<unsigned char> r[3] = {Plane<unsigned char>(w, h), Plane<unsigned char>(w, h), Plane<unsigned char>(w, h)};
    for (int k = 0; k < 3; ++k) {
        const Plane<unsigned char>& p = f.planes[k];
        if (inter == 0) {
            // With interpolation 0 the planes are copied unchanged, which needs w x h to equal the
            // frame size.
            kitCopy_8u_C1(p.data, p.step, r[k].data, r[k].step, r[k].size());
        } else {
            kitResize_8u_C1(p.data, p.size(), p.step, ImRect{0, 0, p.width, p.height}, r[k].data, r[k].step,
                            r[k].size(), static_cast<double>(w) / p.width, static_cast<double>(h) / p.height, inter);
        }
    }
    std::vector<double> v;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int rgb[3];
            toRgb(r[0].row(y)[x], r[1].row(y)[x], r[2].row(y)[x], rgb);
            v.insert(v.end(), {double(rgb[0]), double(rgb[1]), double(rgb[2])});
        }
    return v;
}

double deviation(const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0, sum2 = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = a[i] - b[i];
        sum += d;
        sum2 += d * d;
    }
    const double n = static_cast<double>(a.size());
    // Standard deviation of the differences, computed as sqrt(E[d^2] - E[d]^2), so a constant
    // offset between the two images does not count.
    return std::sqrt(sum2 / n - (sum / n) * (sum / n));
}

TEST(ConvertArgb, SizesChooseTheInterpolation) {
    struct Case {
        int w, h, inter;
    };
    // Super sampling is expected only when both scale factors are below 0.49. One factor at 0.6 or
    // exactly 0.5, or an enlargement, selects Lanczos.
    const Case cases[] = {
        {20, 10, 0},                // equal size: converted as it is
        {8, 4, kitInterSuper},      // 0.4 x 0.4
        {12, 4, kitInterLanczos},   // 0.6 x 0.4
        {8, 6, kitInterLanczos},    // 0.4 x 0.6
        {10, 5, kitInterLanczos},   // exactly half: not below 0.49
        {40, 30, kitInterLanczos},  // enlargement
    };
    CFrameP<unsigned char> f;
    texture(f);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        // The host is preset to 77, so any sample convertARGB should leave alone can be checked
        // afterwards.
        Host<unsigned char> host(c.w, c.h, 77);
        ASSERT_EQ(f.convertARGB(host.s.data(), host.step(), c.w, c.h, 1, 0), 0);
        EXPECT_EQ(host.colour(), expectedColour(f, c.w, c.h, c.inter));
        if (c.inter != 0) {  // the other interpolation would have given other bytes
            const int other = c.inter == kitInterSuper ? kitInterLanczos : kitInterSuper;
            // Checks that the two interpolations really give different bytes on this texture, so
            // the equality above does identify which one was used.
            EXPECT_NE(host.colour(), expectedColour(f, c.w, c.h, other));
        }
        for (int y = 0; y < c.h; ++y) {
            // Sample 0 of every pixel and the kPad spare samples at the end of each row must keep
            // the preset 77.
            for (int x = 0; x < c.w; ++x) ASSERT_EQ(host.at(x, y, 0), 77);
            for (int i = 4 * c.w; i < host.stride; ++i) ASSERT_EQ(host.s[static_cast<std::size_t>(y) * host.stride + i], 77);
        }
    }
}

TEST(ConvertArgb, ConstantPlanesStayConstantAtAnySize) {
    CFrameP<unsigned char> f;
    f.allocatePlanes(9, 7);
    fillPlane(static_cast<unsigned char>(100), f.planes[0]);
    fillPlane(static_cast<unsigned char>(120), f.planes[1]);
    fillPlane(static_cast<unsigned char>(140), f.planes[2]);
    int rgb[3];
    toRgb(100, 120, 140, rgb);
    // Sizes include the frame's own size, a reduction, a mixed reduction and enlargement, and an
    // enlargement. Every pixel must convert exactly to toRgb(100, 120, 140).
    for (const auto& size : {std::pair{9, 7}, std::pair{3, 2}, std::pair{13, 5}, std::pair{31, 29}}) {
        Host<unsigned char> host(size.first, size.second, 0);
        ASSERT_EQ(f.convertARGB(host.s.data(), host.step(), size.first, size.second, 1, 0), 0);
        for (int y = 0; y < size.second; ++y)
            for (int x = 0; x < size.first; ++x)
                for (int c = 0; c < 3; ++c) ASSERT_EQ(host.at(x, y, c + 1), rgb[c]) << size.first << " " << x << "," << y;
    }
}

TEST(ConvertArgb, GrainIsSeededByTheFrameTime) {
    CFrameP<unsigned char> f;
    f.allocatePlanes(64, 64);  // video-range black: RGB 0 ...
    fillPlane(static_cast<unsigned char>(126), f.planes[0]);  // ... grey 128
    // Reference conversion with grain 0, taken before the frame time is set.
    const Host<unsigned char> clean = [&] {
        Host<unsigned char> h(64, 64, 9);
        f.convertARGB(h.s.data(), h.step(), 64, 64, 1, 0);
        return h;
    }();
    f.time = 700;
    Host<unsigned char> a(64, 64, 9), b(64, 64, 9), c(64, 64, 9);
    f.convertARGB(a.s.data(), a.step(), 64, 64, 1, 300);  // deviation 300 mod 256 = 44
    f.convertARGB(b.s.data(), b.step(), 64, 64, 1, 300);
    f.time = 710;
    f.convertARGB(c.s.data(), c.step(), 64, 64, 1, 300);
    // The same time and grain give identical bytes, while changing only the time changes them.
    EXPECT_EQ(a.s, b.s);
    EXPECT_NE(a.s, c.s);
    // The grain's spread about the clean image matches 44 within 2.5 units.
    EXPECT_NEAR(deviation(a.colour(), clean.colour()), 44.0, 2.5);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(a.at(x, y, 0), 9);
}

TEST(ConvertArgb, SixteenBitGrainAndNegativeSamples) {
    CFrameP<short> f;
    f.allocatePlanes(64, 64);
    f.time = 3;
    // Mid grey: grain 256 is a deviation of 256 sample units.
    fillPlane(static_cast<short>(16384), f.planes[0]);
    // The -5 preset makes untouched sample 0 values visible after the conversion.
    Host<short> clean(64, 64, -5), grainy(64, 64, -5);
    f.convertARGB(clean.s.data(), clean.step(), 64, 64, 1, 0);
    f.convertARGB(grainy.s.data(), grainy.step(), 64, 64, 1, 256);
    EXPECT_NEAR(deviation(grainy.colour(), clean.colour()), 256.0, 12.0);
    // Black: the grain would go below 0, every negative colour sample becomes 0.
    fillPlane(static_cast<short>(2056), f.planes[0]);
    Host<short> black(64, 64, -5);
    f.convertARGB(black.s.data(), black.step(), 64, 64, 1, 256);
    const std::vector<double> v = black.colour();
    EXPECT_GE(*std::min_element(v.begin(), v.end()), 0.0);
    // More than a quarter of the colour samples are exactly 0, so the negative grain values were
    // clamped rather than the image being shifted up.
    EXPECT_GT(std::count(v.begin(), v.end(), 0.0), static_cast<long>(v.size() / 4));
    EXPECT_EQ(black.at(5, 5, 0), -5);
}

TEST(ConvertArgb, SixteenBitNegativesAreClampedInTheFrameBeforeResizing) {
    CFrameP<short> f;
    f.allocatePlanes(8, 8);
    fillPlane(static_cast<short>(20000), f.planes[0]);
    f.planes[0].row(3)[3] = -900;
    Host<short> same(8, 8, 0);
    f.convertARGB(same.s.data(), same.step(), 8, 8, 1, 0);
    EXPECT_EQ(f.planes[0].row(3)[3], -900);  // equal sizes: no resize, no clamp
    Host<short> other(5, 5, 0);
    f.convertARGB(other.s.data(), other.step(), 5, 5, 1, 0);
    // With unequal sizes, convertARGB clamps the frame's own plane in place before resizing, so
    // the -900 sample is now 0.
    EXPECT_EQ(f.planes[0].row(3)[3], 0);
    const std::vector<double> v = other.colour();
    EXPECT_GE(*std::min_element(v.begin(), v.end()), 0.0);
    // The resized output stays within 0 to 32767 on both sides.
    EXPECT_LE(*std::max_element(v.begin(), v.end()), 32767.0);
}

TEST(ConvertArgb, NothingIsWrittenWithoutThreePlanesOrAHostBuffer) {
    CFrameP<unsigned char> f;
    f.allocatePlanes(4, 4);
    Host<unsigned char> host(4, 4, 33);
    const std::vector<unsigned char> before = host.s;
    f.planeCount = 2;
    EXPECT_EQ(f.convertARGB(host.s.data(), host.step(), 4, 4, 1, 5), KELVO_VIDEO_BAD_PLANES);
    f.planeCount = 3;
    // A null host buffer, a zero width or a negative height each return 0 without writing, so a 0
    // result alone does not show that anything was converted.
    EXPECT_EQ(f.convertARGB(nullptr, host.step(), 4, 4, 1, 5), 0);
    EXPECT_EQ(f.convertARGB(host.s.data(), host.step(), 0, 4, 1, 5), 0);
    EXPECT_EQ(f.convertARGB(host.s.data(), host.step(), 4, -1, 1, 5), 0);
    EXPECT_EQ(host.s, before);
    CFrameP<unsigned char> empty;  // planes never allocated
    EXPECT_EQ(empty.convertARGB(host.s.data(), host.step(), 4, 4, 1, 0), KELVO_VIDEO_BAD_PLANES);
    EXPECT_EQ(host.s, before);
}

}  // namespace
