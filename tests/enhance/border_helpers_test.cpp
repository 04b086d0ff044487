/*
 * Checks the border helpers on strided buffers. The fill forms replicate the nearest inner sample
 * into the margins for float, byte and three-channel byte data; the region forms fill around or
 * inside an image's region of interest; copyBorder moves named strips from one image to another;
 * extendImage crops or replicates into a differently sized image. Each expectation is computed
 * independently by clamping coordinates, and writes past the rectangle are caught through row
 * padding, a tail canary or the image guard.
 */
#include "enhance/border_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// Margin widths, in the same order as the fillBorder_ arguments.
struct Margins {
    int top, bottom, left, right;
};

// The sets cover no margin, even margins and uneven ones where one side is zero.
const Margins kMargins[] = {{0, 0, 0, 0}, {1, 1, 1, 1}, {2, 1, 3, 2}, {0, 3, 0, 1}, {3, 0, 2, 0}};

// A w x h buffer of T with `pad` spare elements per row and a tail canary.
template <typename T, int Ch = 1>
struct Buffer {
    int w, h, rowLen;
    std::vector<T> v;
    Buffer(int width, int height, int pad, unsigned seed)
        : w(width), h(height), rowLen(width * Ch + pad), v(static_cast<std::size_t>(rowLen * height + 8)) {
        std::mt19937 rng(seed);
        for (T& x : v) x = static_cast<T>(rng() % 200 + 1);
    }
    T* data() { return v.data(); }
    // The helpers take the stride in bytes, while at() works in elements.
    int step() const { return rowLen * static_cast<int>(sizeof(T)); }
    T at(int x, int y, int c = 0) const { return v[static_cast<std::size_t>(y * rowLen + x * Ch + c)]; }
};

// Every sample of the rectangle takes the nearest inner sample; padding and tail
// keep their values.
template <typename T, int Ch>
void expectReplicated(const Buffer<T, Ch>& before, const Buffer<T, Ch>& after, Margins m) {
    for (int y = 0; y < before.h; ++y)
        for (int x = 0; x < before.w; ++x) {
            // The nearest inner sample is found by clamping into [left, w - right - 1]. For w 9,
            // left 3 and right 2, column 0 reads column 3 and column 8 reads column 6.
            const int sx = std::clamp(x, m.left, before.w - m.right - 1);
            const int sy = std::clamp(y, m.top, before.h - m.bottom - 1);
            for (int c = 0; c < Ch; ++c) ASSERT_EQ(after.at(x, y, c), before.at(sx, sy, c)) << x << "," << y;
        }
    // The padding beyond w × Ch in each row must be untouched.
    for (int y = 0; y < before.h; ++y)
        for (int i = before.w * Ch; i < before.rowLen; ++i)
            ASSERT_EQ(after.v[static_cast<std::size_t>(y * before.rowLen + i)],
                      before.v[static_cast<std::size_t>(y * before.rowLen + i)]);
    // The tail canary must be untouched.
    for (std::size_t i = before.v.size() - 8; i < before.v.size(); ++i) ASSERT_EQ(after.v[i], before.v[i]);
}

TEST(BorderHelpers, FillBorderReplicatesTheNearestInnerSample) {
    for (const Margins& m : kMargins) {
        // Each buffer kind gets its own pad and seed, so row-stride handling is exercised
        // differently for each.
        Buffer<float> f(9, 7, 3, 1);
        const Buffer<float> f0 = f;
        fillBorder_32f_C1(f.data(), f.step(), 9, 7, m.top, m.bottom, m.left, m.right);
        expectReplicated(f0, f, m);
        Buffer<unsigned char> b(9, 7, 2, 2);
        const Buffer<unsigned char> b0 = b;
        fillBorder_8u_C1(b.data(), b.step(), 9, 7, m.top, m.bottom, m.left, m.right);
        expectReplicated(b0, b, m);
        Buffer<unsigned char, 3> p(9, 7, 1, 3);
        const Buffer<unsigned char, 3> p0 = p;
        fillBorder_8u_C3(p.data(), p.step(), 9, 7, m.top, m.bottom, m.left, m.right);
        expectReplicated(p0, p, m);
    }
}

TEST(BorderHelpers, MarginsOfOneOnThreeByThreeTakeTheCentre) {
    float v[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The step of 12 bytes is exactly three floats with no padding. The centre is the only inner
    // sample left, so all nine become 5.
    fillBorder_32f_C1(v, 12, 3, 3, 1, 1, 1, 1);
    for (float x : v) EXPECT_EQ(x, 5.0f);
}

// The image forms work inside the region of interest and touch nothing outside it.
TEST(BorderHelpers, ImageFormsStayInsideTheRegion) {
    GIMG<float> g(12, 10);
    IMG3<float> c(12, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 36; ++x) {
            if (x < 12) g.pixel(x, y)[0] = static_cast<float>(100 * y + x);
            // Filling 36 floats from pixel 0 spans the 12 three-sample pixels of the row, so
            // channel k of pixel x holds 100y + 3x + k.
            c.pixel(0, y)[x] = static_cast<float>(100 * y + x);
        }
    g.shiftRoi(2, 1);
    g.roiWidth -= 3;
    g.roiHeight -= 2;  // region: columns 2..8, rows 1..7
    c.shiftRoi(2, 1);
    c.roiWidth -= 3;
    c.roiHeight -= 2;
    // The margins are taken inside the region. Columns 2..8 less 1 left and 2 right leave inner
    // columns 3..6; rows 1..7 less 2 top and 1 bottom leave rows 3..6. Hence the clamps to 3..6
    // below.
    fillBorderImg_32f_C1(&g, 1, 2, 2, 1);  // left, top, right, bottom
    fillBorderImg_32f_C3(&c, 1, 2, 2, 1);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) {
            const bool inside = x >= 2 && x <= 8 && y >= 1 && y <= 7;
            const int sx = inside ? std::clamp(x, 3, 6) : x;
            const int sy = inside ? std::clamp(y, 3, 6) : y;
            // The step is in bytes, so it is divided by 4 for a float index.
            EXPECT_EQ(g.data[y * g.step / 4 + x], static_cast<float>(100 * sy + sx)) << x << "," << y;
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(c.pixel(x, y)[k], static_cast<float>(100 * sy + 3 * sx + k)) << x << "," << y;
        }
}

TEST(BorderHelpers, ByteImageFormFillsOutsideTheRegion) {
    GIMG<unsigned char> img(12, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) img.pixel(x, y)[0] = static_cast<unsigned char>(10 * y + x);
    img.shiftRoi(3, 2);
    img.roiWidth = 6;
    img.roiHeight = 5;  // region: columns 3..8, rows 2..6
    // Unlike the float form, this one fills outward from the region: 3 columns left, 2 right, 2
    // rows above and 1 below. Column 11 and rows 8..9 keep their values.
    fillBorderImg_8u_C1(&img, 3, 2, 2, 1);  // fills columns 0..10, rows 0..7
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) {
            const bool filled = x <= 10 && y <= 7;
            const int sx = filled ? std::clamp(x, 3, 8) : x;
            const int sy = filled ? std::clamp(y, 2, 6) : y;
            EXPECT_EQ(img.data[y * img.step + x], 10 * sy + sx) << x << "," << y;
        }
}

TEST(BorderHelpers, CopyBorderCopiesOnlyTheNamedStrips) {
    GIMG<float> src(10, 8), dst(10, 8);
    GIMG<unsigned short> s16(10, 8), d16(10, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) {
            // Source values start at 1, so a sample left at 0 in the destination shows it was not
            // copied.
            src.pixel(x, y)[0] = static_cast<float>(1 + x + 10 * y);
            dst.pixel(x, y)[0] = 0.0f;
            s16.pixel(x, y)[0] = static_cast<unsigned short>(1 + x + 10 * y);
            d16.pixel(x, y)[0] = 0;
        }
    copyBorder_32f_C1(&src, &dst, 2, 1, 3, 0);  // top, bottom, left, right
    // The 16-bit form takes one width for both side strips and one height for both top and bottom,
    // here 2 columns each side and 1 row each end.
    copyBorder_16u_C1(&s16, &d16, 2, 1);        // cols, rows
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool f = y < 2 || y >= 7 || x < 3;
            EXPECT_EQ(dst.pixel(x, y)[0], f ? src.pixel(x, y)[0] : 0.0f) << x << "," << y;
            const bool s = y < 1 || y >= 7 || x < 2 || x >= 8;
            EXPECT_EQ(d16.pixel(x, y)[0], s ? s16.pixel(x, y)[0] : 0) << x << "," << y;
        }
}

TEST(BorderHelpers, ExtendImageCropsOrReplicates) {
    GIMG<float> src(5, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) src.pixel(x, y)[0] = static_cast<float>(10 * y + x);
    GIMG<float> big(8, 6), small(3, 2), wide(9, 3);
    // A return of 1 is expected for each of the three shapes.
    EXPECT_EQ(extendImage_32f_C1(&src, &big), 1);
    EXPECT_EQ(extendImage_32f_C1(&src, &small), 1);
    EXPECT_EQ(extendImage_32f_C1(&src, &wide), 1);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(big.pixel(x, y)[0], static_cast<float>(10 * std::min(y, 3) + std::min(x, 4)));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(small.pixel(x, y)[0], static_cast<float>(10 * y + x));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 9; ++x) EXPECT_EQ(wide.pixel(x, y)[0], static_cast<float>(10 * y + std::min(x, 4)));
    // The guard check catches writes beyond the destination's buffer, which matters where the
    // destination is wider than the source.
    EXPECT_TRUE(big.guardIntact());
    EXPECT_TRUE(wide.guardIntact());
}

}  // namespace
