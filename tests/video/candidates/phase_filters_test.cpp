/*
 * Checks the phase filters against a sample-by-sample reference. A filter replaces each interior
 * sample of a destination plane with a weighted sum over a source window, and the phase pair (px,
 * py) picks one of four fixed kernels. reference() applies the kernel from refKernel() to every
 * sample at least three away from each edge, starting from the destination's earlier contents. The
 * typed tests compare phaseFilter, phaseFilterPart and the three-plane overloads with it on random
 * images for each code path. Further tests pin exact results on ramps and flat images, the return
 * codes for bad phases and small sources, and reallocation of an undersized destination.
 */
#include "video/candidates/phase_filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "filters/filter_test_util.h"
#include "support/code_path.h"

namespace {

using namespace kelvo_test;

// The four phase kernels, rows top to bottom, with the window's first column and
// row relative to the sample: -3 for a 7-tap axis, -2 for a 6-tap one.
struct RefKernel {
    // w and h are the tap counts across and down, k holds w*h coefficients row by row, and divisor
    // is the value their sum must equal.
    int w, h, divisor;
    std::vector<int> k;
};

// Any nonzero px or py selects the six-tap kernel on that axis; the tests here pass only 0 or 1 to
// it.
const RefKernel& refKernel(int px, int py) {
    static const RefKernel k00{7, 7, 1024, {0, 0,   1,   2,   1,   0,   0,  0, 2,   -6,  -23, -6,  2,   0,
                                            1, -6,  -18, 122, -18, -6,  1,  2, -23, 122, 724, 122, -23, 2,
                                            1, -6,  -18, 122, -18, -6,  1,  0, 2,   -6,  -23, -6,  2,   0,
                                            0, 0,   1,   2,   1,   0,   0}};
    static const RefKernel k10{6, 7, 1024, {0, 0,   2,  2,  0,   0, 1, 1,   -18, -18, 1,   1, 4, -32,
                                            67, 67, -32, 4, 5, -43, 500, 500, -43, 5,   4, -32, 67, 67,
                                            -32, 4, 1, 1, -18, -18, 1, 1, 0, 0, 2, 2, 0, 0}};
    static const RefKernel k01{7, 6, 1024, {0, 1,   4,  5,   4,  1,   0, 0, 1, -32, -43, -32, 1,   0,
                                            2, -18, 67, 500, 67, -18, 2, 2, -18, 67, 500, 67, -18, 2,
                                            0, 1, -32, -43, -32, 1, 0, 0, 1, 4, 5, 4, 1, 0}};
    // This kernel's divisor is 1028, its exact coefficient sum: the row sums 14, −104 and 604
    // appear twice each.
    static const RefKernel k11{6, 6, 1028, {0, 2,   5,   5,   2,   0, 2, -12, -42, -42, -12, 2,
                                            5, -42, 339, 339, -42, 5, 5, -42, 339, 339, -42, 5,
                                            2, -12, -42, -42, -12, 2, 0, 2,   5,   5,   2,   0}};
    return py == 0 ? (px == 0 ? k00 : k10) : (px == 0 ? k01 : k11);
}

// The filter written out sample by sample: dst = previous contents, with the
// samples 3 <= x <= W - 4, 3 <= y <= H - 4 replaced.
template <typename T>
DenseImage<T> reference(const DenseImage<T>& src, DenseImage<T> dst, int px, int py) {
    const RefKernel& k = refKernel(px, py);
    // A six-tap window spans x−2..x+3, centred half a sample right of x; either way the window
    // stays within x−3..x+3.
    const int cx = k.w == 7 ? 3 : 2, cy = k.h == 7 ? 3 : 2;
    // With x kept in 3..W−4, even the widest window reads columns x−3 ≥ 0 and x+3 ≤ W−1; a 7-wide
    // source writes only x = 3, and a narrower one writes nothing.
    for (int y = 3; y <= src.h - 4; ++y)
        for (int x = 3; x <= src.w - 4; ++x) {
            // A 64-bit sum leaves room for 16-bit samples times coefficients up to 724 over as
            // many as 49 taps.
            std::int64_t s = 0;
            for (int j = 0; j < k.h; ++j)
                for (int i = 0; i < k.w; ++i)
                    s += static_cast<std::int64_t>(k.k[static_cast<std::size_t>(j * k.w + i)]) *
                         src.at(x - cx + i, y - cy + j);
            // The ramp test below expects this division to round halves to even, for example 3.5
            // to 4 and 4.5 to 4.
            dst.at(x, y) = divRoundEven<T>(s, k.divisor);
        }
    return dst;
}

TEST(PhaseKernels, SumToTheirDivisorsAndAreSymmetric) {
    for (int py = 0; py < 2; ++py)
        for (int px = 0; px < 2; ++px) {
            const RefKernel& k = refKernel(px, py);
            int sum = 0;
            for (int j = 0; j < k.h; ++j)
                for (int i = 0; i < k.w; ++i) {
                    const int v = k.k[static_cast<std::size_t>(j * k.w + i)];
                    sum += v;
                    // Both checks mirror the coefficient, across columns and then across rows.
                    EXPECT_EQ(v, k.k[static_cast<std::size_t>(j * k.w + (k.w - 1 - i))]);
                    EXPECT_EQ(v, k.k[static_cast<std::size_t>((k.h - 1 - j) * k.w + i)]);
                }
            // A sum equal to the divisor is what lets a flat image come back unchanged.
            EXPECT_EQ(sum, k.divisor) << px << "," << py;
        }
}

// The 7x7 source is the smallest with a written sample; the other sizes are odd or wider than
// tall.
const int kSizes[][2] = {{7, 7}, {13, 9}, {37, 23}, {70, 11}};

// Random samples over the full range (so both saturation limits are reached),
// every phase, odd sizes, a destination larger than the source whose samples
// outside the written block must keep their values.
template <typename T>
void checkAgainstReference(int (*member)(const Plane<T>&, Plane<T>&, int, int)) {
    forEachCodePath([&] {
        // The seed is reset inside the lambda, so every code path sees the same images.
        unsigned seed = 11;
        for (const auto& sz : kSizes)
            for (int py = 0; py < 2; ++py)
                for (int px = 0; px < 2; ++px) {
                    SCOPED_TRACE(testing::Message() << sz[0] << "x" << sz[1] << " phase " << px << "," << py);
                    const DenseImage<T> src = randomImage<T>(sz[0], sz[1], seed++);
                    // The destination is 5 wider and 2 taller than the source, so it holds samples
                    // that the filter never reaches.
                    const DenseImage<T> before = randomImage<T>(sz[0] + 5, sz[1] + 2, seed++);
                    Plane<T> s = planeOf(src), d = planeOf(before);
                    EXPECT_EQ(member(s, d, px, py), 1);
                    // reference starts from before, so outside the written block the expected
                    // image is the old contents.
                    EXPECT_EQ(denseOf(d), reference(src, before, px, py));
                }
    });
}

TEST(PhaseFilter, EightBitMatchesReference) { checkAgainstReference<unsigned char>(phaseFilter<Plane<unsigned char>>); }
TEST(PhaseFilter, SixteenBitMatchesReference) { checkAgainstReference<short>(phaseFilter<Plane<short>>); }

// A part writes what the whole filter writes inside it and nothing else: parts
// inside, across the unwritten ring, past the far edges, empty.
template <typename T>
void checkParts() {
    // For example {-2,-3,9,8} clips to x 0..6, y 0..4, and of those only x 3..6, y 3..4 differ
    // from before; {20,10,0,5} has zero width and must change nothing.
    const ImRect parts[] = {{5, 4, 10, 6}, {-2, -3, 9, 8}, {30, 15, 20, 20}, {20, 10, 0, 5}, {0, 0, 37, 23}};
    forEachCodePath([&] {
        const DenseImage<T> src = randomImage<T>(37, 23, 5), before = randomImage<T>(37, 23, 6);
        for (int py = 0; py < 2; ++py)
            for (int px = 0; px < 2; ++px) {
                const DenseImage<T> whole = reference(src, before, px, py);
                for (const ImRect& r : parts) {
                    SCOPED_TRACE(testing::Message() << "phase " << px << "," << py << " part " << r.x << "," << r.y
                                                    << " " << r.width << "x" << r.height);
                    Plane<T> s = planeOf(src), d = planeOf(before);
                    EXPECT_EQ(phaseFilterPart(s, d, px, py, r), 1);
                    DenseImage<T> expected = before;
                    // The part is clipped to the image, and whole already keeps before's values in
                    // the unwritten ring.
                    for (int y = std::max(0, r.y); y < std::min(src.h, r.y + r.height); ++y)
                        for (int x = std::max(0, r.x); x < std::min(src.w, r.x + r.width); ++x)
                            expected.at(x, y) = whole.at(x, y);
                    EXPECT_EQ(denseOf(d), expected);
                }
            }
    });
}

TEST(PhaseFilter, PartWritesTheWholeFiltersSamplesInsideIt) {
    checkParts<unsigned char>();
    checkParts<short>();
}

// Planes 0, 1, 2 each filtered with the one kernel, each with its own data.
template <typename T>
void checkThreePlanes(int (*member)(const Planes3<T>&, Planes3<T>&, int, int)) {
    forEachCodePath([&] {
        const int w = 19, h = 15;
        unsigned seed = 101;
        for (int py = 0; py < 2; ++py)
            for (int px = 0; px < 2; ++px) {
                SCOPED_TRACE(testing::Message() << "phase " << px << "," << py);
                // Each plane gets its own source and prior contents, so a mix-up between planes
                // shows as a mismatch.
                Planes3<T> s(w, h), d(w, h);
                DenseImage<T> src[3], before[3];
                for (int k = 0; k < 3; ++k) {
                    src[k] = randomImage<T>(w, h, seed++);
                    before[k] = randomImage<T>(w, h, seed++);
                    store(src[k], s, k);
                    store(before[k], d, k);
                }
                EXPECT_EQ(member(s, d, px, py), 1);
                for (int k = 0; k < 3; ++k) EXPECT_EQ(denseOf(d, k), reference(src[k], before[k], px, py)) << k;
            }
    });
}

TEST(PhaseFilter, ThreePlaneMembersFilterEveryPlane) {
    checkThreePlanes<unsigned char>(phaseFilter<Planes3<unsigned char>>);
    checkThreePlanes<short>(phaseFilter<Planes3<short>>);
}

// Linear ramps land half a sample over, exactly; x itself rounds to even.
TEST(PhaseFilter, RampsShiftByHalfASample) {
    struct Case {
        int px, py, gx, gy, offset;  // src = gx x + gy y; expected src + offset
    };
    // For instance {1,1,10,10,10}: each half-sample axis adds 5, so the output is 10x + 10y + 10;
    // {0,0,7,3,0} shows that the centred kernel returns a ramp unchanged.
    const Case cases[] = {
        {1, 0, 10, 0, 5}, {0, 1, 0, 10, 5}, {1, 1, 10, 10, 10}, {0, 0, 7, 3, 0}, {1, 1, 10, 0, 5},
    };
    const int w = 16, h = 14;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "phase " << c.px << "," << c.py);
        // short is used because values reach 10·15 + 10·13 = 280, beyond 8 bits.
        DenseImage<short> src(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) src.at(x, y) = static_cast<short>(c.gx * x + c.gy * y);
        Plane<short> s = planeOf(src), d(w, h);
        ASSERT_EQ(phaseFilter(s, d, c.px, c.py), 1);
        const DenseImage<short> out = denseOf(d);
        // A 16x14 source writes x 3..12 and y 3..10.
        for (int y = 3; y <= h - 4; ++y)
            for (int x = 3; x <= w - 4; ++x) EXPECT_EQ(out.at(x, y), c.gx * x + c.gy * y + c.offset) << x << "," << y;
    }

    // src = x: x + 0.5 rounded to even.
    DenseImage<unsigned char> src(16, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) src.at(x, y) = static_cast<unsigned char>(x);
    Plane<unsigned char> s = planeOf(src), d(16, 8);
    ASSERT_EQ(phaseFilter(s, d, 1, 0), 1);
    const DenseImage<unsigned char> out = denseOf(d);
    // x = 3 gives 3.5 → 4, and x = 4 gives 4.5 → 4, matching (x + 1) & ~1.
    for (int x = 3; x <= 12; ++x) EXPECT_EQ(out.at(x, 4), (x + 1) & ~1) << x;
}

TEST(PhaseFilter, FlatImagesAreReproduced) {
    // The extremes check that the negative taps do not push a flat value past the type's limits.
    const short values[] = {std::numeric_limits<short>::min(), -1, 12345, std::numeric_limits<short>::max()};
    for (const short v : values)
        for (int p = 0; p < 4; ++p) {
            Plane<short> s = planeOf(DenseImage<short>(11, 10, v)), d = planeOf(DenseImage<short>(11, 10, 0));
            // p & 1 is px and p >> 1 is py, so p = 0..3 covers all four kernels.
            ASSERT_EQ(phaseFilter(s, d, p & 1, p >> 1), 1);
            const DenseImage<short> out = denseOf(d);
            // An 11x10 source writes x 3..7 and y 3..6.
            for (int y = 3; y <= 6; ++y)
                for (int x = 3; x <= 7; ++x) EXPECT_EQ(out.at(x, y), v) << p;
        }
}

// Invalid phases return 0 and small sources return 1; neither writes anything.
TEST(PhaseFilter, NothingWrittenForBadPhasesAndSmallSources) {
    struct Case {
        int w, h, px, py, result;
    };
    // The first four cases have a phase outside 0..1 and return 0; the rest are 6 wide or 6 high,
    // or empty, so no sample lies in 3..W−4, and they return 1.
    const Case cases[] = {
        {20, 20, 2, 0, 0}, {20, 20, 0, 2, 0}, {20, 20, -1, 1, 0}, {20, 20, 1, -1, 0},
        {6, 6, 0, 0, 1},   {6, 20, 1, 1, 1},  {20, 6, 0, 1, 1},   {0, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " phase " << c.px << "," << c.py);
        // The destination is 20x20 in every case, so any stray write to it would show.
        const DenseImage<unsigned char> before = randomImage<unsigned char>(20, 20, 5);
        Plane<unsigned char> s = planeOf(randomImage<unsigned char>(c.w, c.h, 6)), d = planeOf(before);
        EXPECT_EQ(phaseFilter(s, d, c.px, c.py), c.result);
        EXPECT_EQ(denseOf(d), before);

        Planes3<short> s3(c.w, c.h), d3(20, 20);
        const DenseImage<short> before3 = randomImage<short>(20, 20, 7);
        for (int k = 0; k < 3; ++k) {
            // An empty source gets no data stored in it.
            if (c.w > 0) store(randomImage<short>(c.w, c.h, 8), s3, k);
            store(before3, d3, k);
        }
        EXPECT_EQ(phaseFilter(s3, d3, c.px, c.py), c.result);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(denseOf(d3, k), before3);
    }
}

// A destination that cannot hold the source is made the source's size first.
TEST(PhaseFilter, UndersizedDestinationIsReallocated) {
    const DenseImage<unsigned char> src = randomImage<unsigned char>(15, 12, 9);
    Plane<unsigned char> s = planeOf(src);
    // One destination holds nothing and the other is one column short of the source.
    Plane<unsigned char> empty, narrow(14, 12);
    for (Plane<unsigned char>* d : {&empty, &narrow}) {
        ASSERT_EQ(phaseFilter(s, *d, 1, 1), 1);
        ASSERT_EQ(d->width, 15);
        ASSERT_EQ(d->height, 12);
        // The reallocated contents are not fixed in advance, so out itself is the base and only
        // the written interior is compared.
        const DenseImage<unsigned char> out = denseOf(*d), ref = reference(src, out, 1, 1);
        EXPECT_EQ(out, ref);
    }

    Planes3<short> s3(15, 12), d3(15, 11);
    DenseImage<short> src3[3];
    for (int k = 0; k < 3; ++k) {
        src3[k] = randomImage<short>(15, 12, 20 + k);
        store(src3[k], s3, k);
    }
    // The destination is one row too short, so its height must become the source's 12.
    ASSERT_EQ(phaseFilter(s3, d3, 0, 1), 1);
    ASSERT_EQ(d3.height, 12);
    for (int k = 0; k < 3; ++k) {
        const DenseImage<short> out = denseOf(d3, k);
        EXPECT_EQ(out, reference(src3[k], out, 0, 1)) << k;
    }
}

}  // namespace
