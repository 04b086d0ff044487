/*
 * Checks PlaneTriple's unsharp-mask sharpening against a sample-by-sample reference for 8-bit and
 * 16-bit samples, over several sizes, amounts and both kernel widths, under each code path
 * forEachCodePath visits. It also pins how sharpenMultiplier turns an amount into a multiplier for
 * each cap, and traces hand-worked cases through a known 3 x 3 neighbourhood. Further tests check
 * that the three-plane call gives each plane its own amount. The last checks that the scratch
 * planes follow the plane's size and keep their blocks while that size holds.
 */
#include "video/superres/plane_triple.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "filters/filter_test_util.h"
#include "image/plane_routines.h"
#include "support/code_path.h"

namespace {

using namespace kelvo_test;
using plane_triple_detail::sharpenMultiplier;

// The unsharp mask written out sample by sample: the blur is the 3 x 3 (or 5 x 5)
// Gaussian inside, the plane itself on the ring; then the saturating steps of the
// sample type with the multiplier m.
template <typename T>
DenseImage<T> reference(const DenseImage<T>& p, int m, bool wide) {
    // The 3 x 3 weight at (i, j) is k3[i] x k3[j], so the weights sum to 4 x 4 = 16, the divisor
    // used below.
    static const int k3[3] = {1, 2, 1};
    // The rows sum to 30, 128, 255, 128 and 30, which is 571 in all, the divisor used below.
    static const int k5[5][5] = {
        {2, 7, 12, 7, 2}, {7, 31, 52, 31, 7}, {12, 52, 127, 52, 12}, {7, 31, 52, 31, 7}, {2, 7, 12, 7, 2}};
    // Samples within r of any edge keep their own value as their blur, since blur starts as a copy
    // of the plane.
    const int r = wide ? 2 : 1;
    DenseImage<T> blur = p;
    // When a side is shorter than 2r + 1 (1 x 1, 2 x 2, or 70 x 3 with the wide kernel) no sample
    // is blurred, every detail is 0 and the output equals the input.
    for (int y = r; y < p.h - r; ++y)
        for (int x = r; x < p.w - r; ++x) {
            std::int64_t s = 0;
            for (int j = -r; j <= r; ++j)
                for (int i = -r; i <= r; ++i)
                    s +=
                        static_cast<std::int64_t>(wide ? k5[j + 2][i + 2] : k3[j + 1] * k3[i + 1]) * p.at(x + i, y + j);
            blur.at(x, y) = divRoundEven<T>(s, wide ? 571 : 16);
        }
    DenseImage<T> out(p.w, p.h);
    for (std::size_t i = 0; i < p.v.size(); ++i) {
        // Both values are widened so v - b and m x (v - b) cannot wrap before the type's own steps
        // apply.
        const std::int64_t b = blur.v[i], v = p.v[i];
        if constexpr (std::is_same_v<T, unsigned char>) {
            // For 8-bit samples only the final sum is clamped to 0..255: with b = 100, v = 110 and
            // m = 35 the result is 100 + round(350 / 32) = 111.
            out.v[i] =
                static_cast<T>(std::clamp<std::int64_t>(b + divRoundEven<std::int32_t>(m * (v - b), 32), 0, 255));
        } else {
            // For 16-bit samples each of three steps is brought back into short, starting with the
            // detail v - b; dividing by 1 does no scaling.
            const short d = divRoundEven<short>(v - b, 1);
            // With b = 24000, v = 0 and m = 256: d = -24000, and 256 x d / 32 = -192000 saturates
            // to -32768, so b + dm = -8768.
            const short dm = divRoundEven<short>(static_cast<std::int64_t>(m) * d, 32);
            out.v[i] = divRoundEven<short>(b + dm, 1);
        }
    }
    return out;
}

TEST(SharpenMultiplier, AppliesTheAmountInThirtySecondsAboveTheGate) {
    struct Case {
        float amount;
        int m8, m16;
    };
    // The table expects amount x 32 truncated (1.1 gives 35, 3.3 gives 105, 1.0500001 gives 33), 0
    // at or below 1.05, and the cap as a ceiling: 8.0 gives 255 with cap 255 but 256 with cap 256.
    // Infinity reaches the cap, while negatives and NaN give 0.
    const Case cases[] = {
        {1.0f, 0, 0},       {1.05f, 0, 0},        {1.0500001f, 33, 33}, {1.1f, 35, 35},
        {2.0f, 64, 64},     {3.3f, 105, 105},     {7.96875f, 255, 255}, {8.0f, 255, 256},
        {100.0f, 255, 256}, {INFINITY, 255, 256}, {-5.0f, 0, 0},        {NAN, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sharpenMultiplier(c.amount, 255), c.m8) << c.amount;
        EXPECT_EQ(sharpenMultiplier(c.amount, 256), c.m16) << c.amount;
    }
}

// Some sizes are too small for either kernel to blur any sample, so the pass-through case is
// covered.
const int kSizes[][2] = {{1, 1}, {2, 2}, {4, 7}, {7, 5}, {23, 17}, {70, 3}};
// 1.0 falls at the gate (multiplier 0), while 8.0 and 100 reach the cap, which differs between the
// 8-bit and 16-bit types.
const float kAmounts[] = {1.0f, 1.1f, 2.0f, 3.3f, 8.0f, 100.0f};

template <typename T>
void checkAgainstReference(void (PlaneTriple<T>::*member)(Plane<T>&, float, int), int cap) {
    forEachCodePath([&] {
        // The seed restarts inside the lambda so every code path sharpens the same images.
        unsigned seed = 7;
        for (const int wide : {0, 1})
            for (const auto& sz : kSizes)
                for (const float amount : kAmounts) {
                    SCOPED_TRACE(testing::Message()
                                 << sz[0] << "x" << sz[1] << " amount " << amount << " wide " << wide);
                    PlaneTriple<T> t;
                    const DenseImage<T> src = randomImage<T>(sz[0], sz[1], seed++);
                    Plane<T> p = planeOf(src);
                    (t.*member)(p, amount, wide);
                    // With multiplier 0 the reference would return the blur, not the input, so the
                    // expected plane is the untouched source.
                    const int m = sharpenMultiplier(amount, cap);
                    EXPECT_EQ(denseOf(p), m == 0 ? src : reference(src, m, wide != 0));
                }
    });
}

TEST(PlaneTriple, EightBitMatchesTheMaskSampleBySample) {
    checkAgainstReference<unsigned char>(&PlaneTriple<unsigned char>::sharpen_8u, 255);
}

TEST(PlaneTriple, SixteenBitMatchesTheMaskSampleBySample) {
    checkAgainstReference<short>(&PlaneTriple<short>::sharpen_16s, 256);
}

// A 3 x 3 neighbourhood (centre, edge neighbours, corner neighbours) inside a plane
// of the corner value, so the centre's blur is known; the centre's result.
TEST(PlaneTriple, WorkedExamples) {
    struct Case {
        int centre, edge, corner;  // blur = (4 centre + 2 x 4 edge + 4 corner) / 16
        float amount;
        bool sixteen;
        int expected;
    };
    const Case cases[] = {
        {110, 95, 100, 1.1f, false, 111},          // blur 100: 100 + round(350 / 32)
        {200, 50, 100, 2.0f, false, 255},          // blur 100: 100 + 200 saturates
        {20, 140, 100, 2.0f, false, 0},            // blur 100: 100 - 160 saturates
        {77, 77, 77, 3.0f, false, 77},             // flat
        {0, 32000, 32000, 8.0f, true, -8768},      // blur 24000: the detail saturates at -32768
        {30000, 20000, 24000, 2.0f, true, 32767},  // blur 23500 + 13000 saturates
        {110, 95, 100, 1.05f, false, 110},         // below the gate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.centre << " amount " << c.amount);
        // The 7 x 6 plane puts the centre (3, 2) at least one sample inside, so with the narrow
        // kernel its blur reads exactly the 3 x 3 block set below.
        const int w = 7, h = 6, cx = 3, cy = 2;
        if (c.sixteen) {
            DenseImage<short> d(w, h, static_cast<short>(c.corner));
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i)
                    d.at(cx + i, cy + j) =
                        static_cast<short>(i == 0 && j == 0 ? c.centre : (i == 0 || j == 0 ? c.edge : c.corner));
            Plane<short> p = planeOf(d);
            PlaneTriple<short> t;
            // Width 0 selects the 3 x 3 kernel that the Case formula assumes.
            t.sharpen_16s(p, c.amount, 0);
            EXPECT_EQ(p.row(cy)[cx], c.expected);
        } else {
            DenseImage<unsigned char> d(w, h, static_cast<unsigned char>(c.corner));
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i)
                    d.at(cx + i, cy + j) = static_cast<unsigned char>(
                        i == 0 && j == 0 ? c.centre : (i == 0 || j == 0 ? c.edge : c.corner));
            Plane<unsigned char> p = planeOf(d);
            PlaneTriple<unsigned char> t;
            t.sharpen_8u(p, c.amount, 0);
            EXPECT_EQ(p.row(cy)[cx], c.expected);
        }
    }
}

TEST(PlaneTriple, ThreePlanesEachWithItsOwnAmount) {
    const int w = 11, h = 9;
    // These give multipliers 35, 0 and 80, so the middle plane must come back unchanged.
    const float amounts[3] = {1.1f, 1.0f, 2.5f};
    for (const int wide : {0, 1}) {
        Planes3<unsigned char> planes(w, h);
        DenseImage<unsigned char> src[3];
        for (int k = 0; k < 3; ++k) {
            src[k] = randomImage<unsigned char>(w, h, 40u + k);
            store(src[k], planes, k);
        }
        PlaneTriple<unsigned char> t;
        t.sharpen_8u_P3(planes, amounts, wide);
        EXPECT_EQ(denseOf(planes, 0), reference(src[0], 35, wide != 0));
        EXPECT_EQ(denseOf(planes, 1), src[1]);
        EXPECT_EQ(denseOf(planes, 2), reference(src[2], 80, wide != 0));
        EXPECT_EQ(t.blur.width, w);
        EXPECT_EQ(t.detailMinus.height, h);
    }
}

// The scratch follows the plane's size whatever the amount; equal sizes keep it.
TEST(PlaneTriple, SizesItsScratchOncePerPlaneSize) {
    PlaneTriple<short> t;
    EXPECT_EQ(t.blur.data, nullptr);
    Plane<short> a(30, 20), b(31, 20), empty;
    fillPlane(short{5}, a);
    t.sharpen_16s(a, 1.0f, 0);  // nothing to do, sized all the same
    for (const Plane<short>* s : {&t.blur, &t.detailPlus, &t.detailMinus}) {
        EXPECT_EQ(s->width, 30);
        EXPECT_EQ(s->height, 20);
        EXPECT_NE(s->data, nullptr);
    }
    // Seven more calls at the same size must reuse these blocks.
    const short* blocks[3] = {t.blur.data, t.detailPlus.data, t.detailMinus.data};
    for (int i = 0; i < 7; ++i) t.sharpen_16s(a, 2.0f, 0);
    EXPECT_EQ(t.blur.data, blocks[0]);
    EXPECT_EQ(t.detailPlus.data, blocks[1]);
    EXPECT_EQ(t.detailMinus.data, blocks[2]);
    // A change of one sample in width resizes all three scratch planes.
    t.sharpen_16s(b, 2.0f, 0);
    for (const Plane<short>* s : {&t.blur, &t.detailPlus, &t.detailMinus}) EXPECT_EQ(s->width, 31);
    // An empty plane leaves no scratch allocated.
    t.sharpen_16s(empty, 2.0f, 0);
    for (const Plane<short>* s : {&t.blur, &t.detailPlus, &t.detailMinus}) EXPECT_EQ(s->data, nullptr);
}

}  // namespace
