// Linear filters of the kit: orientation, exact integer rounding, float tap
// order, reach beyond the region, both code paths and thread counts.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "kit/kit_filter.h"
#include "support/guard_page.h"
#include "test_planes.h"
#include "support/thread_count.h"

namespace {

using kelvo_test::MarginPlane;

// ---- references ---------------------------------------------------------------------

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    // C++ integer division truncates toward zero, so when the remainder is nonzero and the
    // operands differ in sign, the truncated quotient is one above the floor and is stepped down.
    // Example: -7 / 2 truncates to -3 with remainder -1; the signs differ, so the result is -4.
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// s / d to nearest, ties to even: round half up, then step back from an odd
// result when the quotient was exactly half-way.
std::int64_t nearestEven(std::int64_t s, std::int64_t d) {
    // floor((2s + d) / 2d) equals floor(s / d + 1/2), that is, halves rounded up. Example: s = 5,
    // d = 2 gives floor(12 / 4) = 3. Example: s = -5, d = 9 gives floorDiv(-1, 18) = -1, which is
    // -0.56 rounded to nearest.
    std::int64_t q = floorDiv(2 * s + d, 2 * d);
    // A tie is exactly a zero remainder of the shifted numerator. With s = 5, d = 2, 12 % 4 == 0,
    // so 2.5 first became 3 and is stepped back to 2. The test stays correct for negative
    // numerators because only zero is checked.
    const bool tie = (2 * s + d) % (2 * d) == 0;
    if (tie && (q % 2 != 0)) --q;
    return q;
}

template <typename T>
T saturate(std::int64_t v) {
    // The comparisons take place in 64 bits, so values beyond T's range clamp to its nearest end
    // instead of wrapping. Example for kit8u: -40 becomes 0 and 300 becomes 255.
    if (v < std::numeric_limits<T>::min()) return std::numeric_limits<T>::min();
    if (v > std::numeric_limits<T>::max()) return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}

// The convolution rule: K[j][i] times src(x + ax - i, y + ay - j), taps in
// kernel order, first product assigned.
template <typename S, typename K, typename A>
A convolve(const MarginPlane<S>& src, int x, int y, const std::vector<K>& k, ImSize ks, ImPoint a) {
    // The accumulator is set to the first product, not to zero plus it, so the sum begins at tap
    // 0. For float types this makes the reference add in exactly the order the filters are
    // expected to use, and the tests compare with exact equality.
    A acc{};
    bool first = true;
    for (int j = 0; j < ks.height; ++j) {
        for (int i = 0; i < ks.width; ++i) {
            // Taps are stored row by row (index j * width + i), and each moves the source read
            // backwards from the anchor. Example for a 3-tap row with anchor 1: output x reads
            // x+1, x, x-1 for taps 0, 1, 2. The source must therefore be readable from
            // x+ax-(width-1) to x+ax.
            const A p = static_cast<A>(k[static_cast<std::size_t>(j * ks.width + i)]) *
                        static_cast<A>(src.at(x + a.x - i, y + a.y - j));
            acc = first ? p : acc + p;
            first = false;
        }
    }
    return acc;
}

// The integer reference sums in 64 bits, rounds the quotient to nearest with ties to even, then
// saturates to T. That order is the rule the integer filters are held to exactly.
template <typename T>
MarginPlane<T> integerReference(const MarginPlane<T>& src, ImSize roi, const std::vector<kit32s>& k, ImSize ks,
                                ImPoint a, int divisor) {
    // The output holds only the region, so it compares directly with the planes runInto returns.
    MarginPlane<T> out(roi.width, roi.height);
    for (int y = 0; y < roi.height; ++y)
        for (int x = 0; x < roi.width; ++x)
            out.at(x, y) = saturate<T>(nearestEven(convolve<T, kit32s, std::int64_t>(src, x, y, k, ks, a), divisor));
    return out;
}

// Runs a filter into a destination with a sentinel-filled margin; checks that
// nothing outside the region changed and returns the region.
template <typename T, typename F>
MarginPlane<T> runInto(ImSize roi, F f) {
    // The scan below reads two rows above and below the region and columns -2 through width+4. The
    // sentinel check relies on this plane holding that much storage around the region.
    MarginPlane<T> dst(roi.width, roi.height, 2, 3);
    // Every sample, margin included, starts at the sentinel 77. Any write outside the region then
    // shows up as a changed value, unless the filter happened to write 77 itself.
    dst.fill(static_cast<T>(77));
    // The callable receives the destination origin and its step and must return the success status
    // 0.
    EXPECT_EQ(f(dst.origin(), dst.step()), 0);
    // A margin-free copy of the region is returned, so callers can compare all() against a
    // reference of the same shape.
    MarginPlane<T> out(roi.width, roi.height);
    for (int y = -2; y < roi.height + 2; ++y) {
        for (int x = -2; x < roi.width + 5; ++x) {
            const bool inside = x >= 0 && y >= 0 && x < roi.width && y < roi.height;
            if (inside)
                out.at(x, y) = dst.at(x, y);
            else  // margin and row padding
                EXPECT_EQ(dst.at(x, y), static_cast<T>(77)) << "written outside the region at " << x << "," << y;
        }
    }
    return out;
}

// A kernel of n taps along x, used to describe 1-D row filters to the 2-D reference.
ImSize rowShape(int n) { return {n, 1}; }
// A kernel of n taps along y, the column counterpart of rowShape.
ImSize columnShape(int n) { return {1, n}; }

// ---- orientation ----------------------------------------------------------------------

// An asymmetric kernel on an impulse shows which way it is applied:
// dst(x) = sum_k kernel[k] src(x + anchor - k), so the impulse at 5 with anchor 1
// gives kernel[0] at 4, kernel[1] at 5, kernel[2] at 6.
TEST(KitFilter, OrientationIsConvolutionWithAnchor) {
    const int n = 12;
    // The tap values 1, 10 and 100 make each nonzero output name the single tap that produced it.
    const float kf[3] = {1.0f, 10.0f, 100.0f};
    const kit32s ki[3] = {1, 10, 100};
    // The impulse sits at index 5 and the anchor is 1, so taps 0, 1, 2 land at 4, 5, 6. Every
    // other expected output is zero.
    const float expect[n] = {0, 0, 0, 0, 1, 10, 100, 0, 0, 0, 0, 0};
    for (bool column : {false, true}) {
        const ImSize roi = column ? ImSize{1, n} : ImSize{n, 1};
        // Each source gets a margin of 3 to cover the reach of a 3-tap kernel. The zero
        // expectations assume every sample other than the impulse, the margin included, reads as
        // zero.
        MarginPlane<float> f(roi.width, roi.height, 3);
        MarginPlane<kit16s> s(roi.width, roi.height, 3);
        MarginPlane<kit8u> b(roi.width, roi.height, 3);
        (column ? f.at(0, 5) : f.at(5, 0)) = 1.0f;
        (column ? s.at(0, 5) : s.at(5, 0)) = 2;
        (column ? b.at(0, 5) : b.at(5, 0)) = 2;
        // db2 receives the 8u32f result, which has no divisor, so with the impulse 2 it holds
        // twice the kernel value.
        MarginPlane<float> df(roi.width, roi.height);
        MarginPlane<kit16s> ds(roi.width, roi.height);
        MarginPlane<kit8u> db(roi.width, roi.height), db2(roi.width, roi.height);
        MarginPlane<kit16s> d2(roi.width, roi.height);
        if (column) {
            // All four column variants share one kernel of 3 taps with anchor 1. The integer
            // variants also pass divisor 2.
            ASSERT_EQ(kitFilterColumn_32f_C1(f.origin(), f.step(), df.origin(), df.step(), roi, kf, 3, 1), 0);
            ASSERT_EQ(kitFilterColumn_16s_C1(s.origin(), s.step(), ds.origin(), ds.step(), roi, ki, 3, 1, 2), 0);
            ASSERT_EQ(kitFilterColumn_8u_C1(b.origin(), b.step(), db.origin(), db.step(), roi, ki, 3, 1, 2), 0);
            ASSERT_EQ(kitFilterColumn_8u32f_C1(b.origin(), b.step(), db2.origin(), db2.step(), roi, kf, 3, 1), 0);
        } else {
            ASSERT_EQ(kitFilterRow_32f_C1(f.origin(), f.step(), df.origin(), df.step(), roi, kf, 3, 1), 0);
            ASSERT_EQ(kitFilterRow_16s_C1(s.origin(), s.step(), ds.origin(), ds.step(), roi, ki, 3, 1, 2), 0);
            ASSERT_EQ(kitFilterRow_8u_C1(b.origin(), b.step(), db.origin(), db.step(), roi, ki, 3, 1, 2), 0);
            ASSERT_EQ(kitFilterRow_8u32f_C1(b.origin(), b.step(), db2.origin(), db2.step(), roi, kf, 3, 1), 0);
        }
        // The 2-D filter with the kernel laid along the same axis.
        ASSERT_EQ(kitFilter_16s_C1(s.origin(), s.step(), d2.origin(), d2.step(), roi, ki,
                                   column ? columnShape(3) : rowShape(3), column ? ImPoint{0, 1} : ImPoint{1, 0}, 2),
                  0);
        for (int i = 0; i < n; ++i) {
            const int x = column ? 0 : i, y = column ? i : 0;
            EXPECT_EQ(df.at(x, y), expect[i]) << "float, column " << column << " at " << i;
            EXPECT_EQ(ds.at(x, y), expect[i]) << "16s, column " << column << " at " << i;
            EXPECT_EQ(db.at(x, y), expect[i]) << "8u, column " << column << " at " << i;
            // With the impulse 2 and no divisor, the 8u32f outputs are 2, 20 and 200. They are
            // compared through the same min-to-255 clamp as the 8u conversion.
            EXPECT_EQ(db2.at(x, y), std::min(255.0f, 2 * expect[i])) << "8u32f, column " << column;
            EXPECT_EQ(d2.at(x, y), expect[i]) << "2-D, column " << column << " at " << i;
        }
    }
    // 2-D: K[j][i] lands at (x + ax - i, y + ay - j) from the impulse.
    MarginPlane<float> src(6, 6, 2);
    src.at(2, 3) = 1.0f;
    // The kernel is stored row by row: row 0 is {1, 2, 3} and row 1 is {4, 5, 6}.
    const std::vector<float> k2 = {1, 2, 3, 4, 5, 6};  // 3 wide, 2 high
    MarginPlane<float> dst(6, 6);
    // The anchor (1, 0) puts the impulse under K[j][i] for outputs at x = 1 + i and y = 3 + j.
    ASSERT_EQ(kitFilter_32f_C1(src.origin(), src.step(), dst.origin(), dst.step(), {6, 6}, k2.data(), {3, 2}, {1, 0}),
              0);
    // Output (x, y) sees the impulse through K[j][i] with x + 1 - i = 2, y - j = 3.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            // This solves for the tap index from the output position. Example: output (3, 4) gives
            // i = 2 and j = 1, so it expects k2[5] = 6. Positions whose i or j fall outside the 3
            // x 2 kernel expect 0.
            const int i = x + 1 - 2, j = y - 3;
            const float e = (i >= 0 && i < 3 && j >= 0 && j < 2) ? k2[static_cast<std::size_t>(j * 3 + i)] : 0.0f;
            EXPECT_EQ(dst.at(x, y), e) << x << "," << y;
        }
}

// ---- float 1-D ----------------------------------------------------------------------------

TEST(KitFilter, FloatRowAndColumnMatchTapOrderOnBothPaths) {
    // Fixed-size kernels (odd 3..17) and the general engine (the others) must both
    // follow the documented per-sample order; widths cross vector and chunk edges.
    std::vector<int> widths = kelvo_test::kTestWidths;
    // The extra widths sit on either side of 256 and beyond it, along with the shared test widths.
    for (int w : {255, 256, 257, 300}) widths.push_back(w);
    unsigned seed = 1;
    // Kernel lengths 1 to 18 cover both the fixed-size kernels and the general engine.
    for (int n = 1; n <= 18; ++n) {
        std::vector<float> k(static_cast<std::size_t>(n));
        // Each kernel length gets its own seed, so the taps differ between lengths but repeat
        // between runs.
        kelvo_test::fillRandom(k, 1000u + n, -1.0, 1.0);
        // The anchor at the first tap, the middle and the last tap gives the longest reach on each
        // side in turn.
        for (int anchor : {0, n / 2, n - 1}) {
            for (int w : widths) {
                // Widths up to 17 and the lengths 7 and 9 are always run. Wider widths for the
                // other lengths are run only when n + w is divisible by 3.
                if ((n + w) % 3 != 0 && w > 17 && n != 7 && n != 9) continue;  // keep the table small
                const ImSize roi{w, 3};
                // A margin of 18 covers the largest reach, 17 samples on one side for n = 18.
                MarginPlane<float> src(w, 3, 18, 1);
                // The pre-increment gives every width and anchor a fresh source.
                kelvo_test::fillRandom(src, ++seed, -4.0, 4.0);
                for (bool column : {false, true}) {
                    const ImSize ks = column ? columnShape(n) : rowShape(n);
                    const ImPoint a = column ? ImPoint{0, anchor} : ImPoint{anchor, 0};
                    // The lambda checks the result against the reference and also returns the
                    // region samples, which expectSameOnBothPaths uses for its comparison between
                    // the two paths.
                    kelvo_test::expectSameOnBothPaths([&] {
                        MarginPlane<float> out = runInto<float>(roi, [&](float* d, int ds) {
                            return column
                                       ? kitFilterColumn_32f_C1(src.origin(), src.step(), d, ds, roi, k.data(), n,
                                                                anchor)
                                       : kitFilterRow_32f_C1(src.origin(), src.step(), d, ds, roi, k.data(), n, anchor);
                        });
                        for (int y = 0; y < roi.height; ++y)
                            for (int x = 0; x < w; ++x) {
                                // Exact float equality holds only when the filter adds the
                                // products in the same tap order as convolve, because float
                                // addition is not associative.
                                const float ref = convolve<float, float, float>(src, x, y, k, ks, a);
                                EXPECT_EQ(out.at(x, y), ref) << "n " << n << " anchor " << anchor << " width " << w
                                                             << " column " << column << " at " << x << "," << y;
                            }
                        return out.all();
                    });
                }
            }
        }
    }
}

// The filters read exactly the kernel's reach: a source buffer holding only
// the region and its reach (no slack) is enough, under the address sanitizer too.
TEST(KitFilter, ReadsOnlyTheKernelsReach) {
    // With 7 taps and anchor 2, output x reads x+2 down to x-4: four samples to the left and two
    // to the right.
    const int w = 37, h = 5, n = 7, anchor = 2;
    const std::vector<float> k = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f};
    // Row filter: columns -(n-1-anchor) .. w-1+anchor.
    {
        // The origin sits 4 samples into each row of 43. A row filter reaching any further left or
        // right than that leaves the buffer.
        const int left = n - 1 - anchor, rowLen = w + n - 1;
        std::vector<float> src(static_cast<std::size_t>(rowLen) * h, 1.0f);
        MarginPlane<float> dst(w, h);
        // The step is given in bytes: rowLen floats of 4 bytes each.
        ASSERT_EQ(
            kitFilterRow_32f_C1(src.data() + left, rowLen * 4, dst.origin(), dst.step(), {w, h}, k.data(), n, anchor),
            0);
        // Every source sample is 1, so each output is the tap sum: 0.1 + ... + 0.7 = 2.8.
        EXPECT_FLOAT_EQ(dst.at(w - 1, h - 1), 2.8f);
    }
    // Column filter: rows -(n-1-anchor) .. h-1+anchor, of exactly w samples.
    {
        // The column filter likewise needs 4 rows above and 2 below, 11 rows in all of exactly w
        // samples, with no row padding.
        const int top = n - 1 - anchor, rows = h + n - 1;
        std::vector<float> src(static_cast<std::size_t>(w) * rows, 1.0f);
        MarginPlane<float> dst(w, h);
        ASSERT_EQ(kitFilterColumn_32f_C1(src.data() + static_cast<std::size_t>(top) * w, w * 4, dst.origin(),
                                         dst.step(), {w, h}, k.data(), n, anchor),
                  0);
        EXPECT_FLOAT_EQ(dst.at(w - 1, h - 1), 2.8f);
        // On 8u samples of 3 with seven unit taps and divisor 7, the sum is 21 and the quotient is
        // exactly 3.
        std::vector<kit8u> s8(static_cast<std::size_t>(w) * rows, 3);
        MarginPlane<kit8u> d8(w, h);
        const kit32s ki[7] = {1, 1, 1, 1, 1, 1, 1};
        ASSERT_EQ(kitFilterColumn_8u_C1(s8.data() + static_cast<std::size_t>(top) * w, w, d8.origin(), d8.step(),
                                        {w, h}, ki, n, anchor, 7),
                  0);
        EXPECT_EQ(d8.at(w - 1, h - 1), 3);
    }
    // 5 x 5 masks: two samples on every side.
    {
        // A 5 x 5 mask reaches two samples on each side, so the buffer has w + 4 columns and h + 4
        // rows. The origin is two rows and two columns in.
        const int rowLen = w + 4;
        std::vector<kit16s> src(static_cast<std::size_t>(rowLen) * (h + 4), -9);
        MarginPlane<kit16s> dst(w, h);
        kit16s* origin = src.data() + 2 * rowLen + 2;
        // The step is in bytes, 2 per kit16s. Over a flat -9 source the mean is -9.
        ASSERT_EQ(kitFilterBox_16s_C1(origin, rowLen * 2, dst.origin(), dst.step(), {w, h}, 55), 0);
        EXPECT_EQ(dst.at(w - 1, h - 1), -9);
        // The 5 x 5 Gaussian taps sum to 571, which checkFixedMasks uses as the divisor, so a flat
        // source is reproduced.
        ASSERT_EQ(kitFilterGauss_16s_C1(origin, rowLen * 2, dst.origin(), dst.step(), {w, h}, 55), 0);
        EXPECT_EQ(dst.at(0, 0), -9);
    }
}

// ---- integer 1-D --------------------------------------------------------------------------

// The 9-tap Gaussians of the plane filters (sigma 0.5, 1, 2) and other kernels.
struct IntKernel {
    // Taps are given in kernel order; anchor is the tap index aligned with the output; divisor is
    // applied after summing.
    std::vector<kit32s> taps;
    int anchor;
    int divisor;
};

// In the first three kernels the divisor equals the tap sum (650, 1280 and 2504), so flat input is
// kept. The other kernels exercise ties, negative taps, a single tap, a last-tap anchor, zero
// taps, sums past 32 bits and a very large divisor.
const std::vector<IntKernel>& intKernels() {
    static const std::vector<IntKernel> k = {
        {{0, 0, 0, 69, 512, 69, 0, 0, 0}, 4, 650},
        {{0, 5, 69, 310, 512, 310, 69, 5, 0}, 4, 1280},
        {{69, 166, 310, 451, 512, 451, 310, 166, 69}, 4, 2504},
        {{1, 1}, 0, 2},             // every odd sum is a tie
        {{3, -1, 4, -1, 5}, 1, 3},  // asymmetric, negative taps
        {{1}, 0, 1},
        {{-2, 7, 1, 0, 3, 3}, 5, 7},
        {{70000, -70000, 70000}, 1, 3},  // 64-bit sums on 16-bit samples
        {{0, 0, 0}, 1, 5},               // all zero
        {{1048576, 3}, 1, 1500000000},   // a divisor near the 32-bit limit
    };
    return k;
}

template <typename T>
void checkInteger1D(unsigned seed) {
    // The shared widths plus 300, which is past the 256 boundary used above.
    std::vector<int> widths = kelvo_test::kTestWidths;
    widths.push_back(300);
    for (const IntKernel& ik : intKernels()) {
        const int n = static_cast<int>(ik.taps.size());
        for (int w : widths) {
            const ImSize roi{w, 4};
            // A margin of 9 covers the reach of the longest kernel, 9 taps.
            MarginPlane<T> src(w, 4, 9, 2);
            kelvo_test::fillRandom(src, ++seed);
            for (bool column : {false, true}) {
                const ImSize ks = column ? columnShape(n) : rowShape(n);
                const ImPoint a = column ? ImPoint{0, ik.anchor} : ImPoint{ik.anchor, 0};
                // The reference is computed once per orientation, outside the lambda that runs on
                // both paths.
                const MarginPlane<T> ref = integerReference(src, roi, ik.taps, ks, a, ik.divisor);
                kelvo_test::expectSameOnBothPaths([&] {
                    MarginPlane<T> out = runInto<T>(roi, [&](T* d, int ds) {
                        if constexpr (std::is_same_v<T, kit8u>)
                            return column ? kitFilterColumn_8u_C1(src.origin(), src.step(), d, ds, roi, ik.taps.data(),
                                                                  n, ik.anchor, ik.divisor)
                                          : kitFilterRow_8u_C1(src.origin(), src.step(), d, ds, roi, ik.taps.data(), n,
                                                               ik.anchor, ik.divisor);
                        else
                            return column ? kitFilterColumn_16s_C1(src.origin(), src.step(), d, ds, roi, ik.taps.data(),
                                                                   n, ik.anchor, ik.divisor)
                                          : kitFilterRow_16s_C1(src.origin(), src.step(), d, ds, roi, ik.taps.data(), n,
                                                                ik.anchor, ik.divisor);
                    });
                    // The whole region must match the reference bit for bit: rounding and
                    // saturation are exact for integer types.
                    EXPECT_TRUE(out.all() == ref.all())
                        << "kernel of " << n << " taps / " << ik.divisor << ", width " << w << ", column " << column;
                    return out.all();
                });
            }
        }
    }
}

// Distinct seeds keep the 8u and 16s sources independent.
TEST(KitFilter, Integer1DExactRoundingOnBothPaths8u) { checkInteger1D<kit8u>(100); }
TEST(KitFilter, Integer1DExactRoundingOnBothPaths16s) { checkInteger1D<kit16s>(200); }

TEST(KitFilter, IntegerTiesGoToEven) {
    // (a + b) / 2 on pairs, and a single tap 514 / 1028 (the phase divisor).
    struct Case {
        kit16s a, b;
        kit16s half;
    };
    const Case cases[] = {{1, 2, 2},
                          {2, 3, 2},
                          {3, 4, 4},
                          {-1, -2, -2},
                          {-2, -3, -2},
                          {0, 1, 0},
                          {-1, 0, 0},
                          {32767, 32767, 32767},
                          {-32768, -32767, -32768}};
    for (const Case& c : cases) {
        // dst starts at 5, a value none of the expected results can take while the kernel is
        // untouched.
        kit16s src[2] = {c.a, c.b}, dst = 5;
        const kit32s k[2] = {1, 1};
        // With two unit taps and anchor 0, output 0 reads source x and x-1, so the origin is src +
        // 1 and the pair src[1], src[0] is summed. The divisor 2 makes each odd sum a tie.
        // Example: 1 + 2 = 3 gives 1.5, which goes to 2, and 2 + 3 gives 2.5, which goes to 2. The
        // last case gives -32767.5, which goes to -32768.
        ASSERT_EQ(kitFilterRow_16s_C1(src + 1, 4, &dst, 2, {1, 1}, k, 2, 0, 2), 0);
        EXPECT_EQ(dst, c.half) << c.a << " + " << c.b;
    }
    // The tap 514 over the divisor 1028 is exactly one half, so odd values give ties: 1 gives 0.5,
    // which goes to 0, and 5 gives 2.5, which goes to 2.
    const kit32s k514[1] = {514};
    const kit8u values[] = {0, 1, 2, 3, 5, 7};
    const kit8u expect[] = {0, 0, 1, 2, 2, 4};  // 0.5 -> 0, 1.5 -> 2, 2.5 -> 2, 3.5 -> 4
    for (int i = 0; i < 6; ++i) {
        kit8u d = 99;
        // This is a 1 x 1 kernel through the 2-D filter, so the division is the only operation.
        ASSERT_EQ(kitFilter_8u_C1(&values[i], 1, &d, 1, {1, 1}, k514, {1, 1}, {0, 0}, 1028), 0);
        EXPECT_EQ(d, expect[i]) << int(values[i]);
    }
}

// ---- 2-D integer (phase filters) ------------------------------------------------------------------

const std::vector<kit32s> kPhase10 = {0,   0,  2,   2, 0,   0,   1,   1,   -18, -18, 1, 1,   4,  -32,
                                      67,  67, -32, 4, 5,   -43, 500, 500, -43, 5,   4, -32, 67, 67,
                                      -32, 4,  1,   1, -18, -18, 1,   1,   0,   0,   2, 2,   0,  0};  // 6 x 7
// The rows sum to 14, -104, 604, 604, -104, 14, which total 1028, the divisor used for this phase.
const std::vector<kit32s> kPhase11 = {
    0, 2,   5,   5,   2,   0, 2, -12, -42, -42, -12, 2, 5, -42, 339, 339, -42, 5,
    5, -42, 339, 339, -42, 5, 2, -12, -42, -42, -12, 2, 0, 2,   5,   5,   2,   0};  // 6 x 6
// The taps sum to 1024, as do those of kPhase10, so both reproduce flat images with divisor 1024.
const std::vector<kit32s> kPhase00 = {0,   0,   1,  2,  1,   0,   0,   0,   2,   -6,  -23, -6, 2,  0,   1,   -6,  -18,
                                      122, -18, -6, 1,  2,   -23, 122, 724, 122, -23, 2,   1,  -6, -18, 122, -18, -6,
                                      1,   0,   2,  -6, -23, -6,  2,   0,   0,   0,   1,   2,  1,  0,   0};  // 7 x 7

TEST(KitFilter, PhaseFilterRampAndFlat) {
    // Horizontal half-sample phase on src(x) = x: x + 0.5 rounded to even.
    MarginPlane<kit16s> ramp(8, 3, 4);
    // The ramp fills the margin as well, from -4 to 11 in x, so every sample the kernel reaches
    // equals its x coordinate.
    for (int y = -4; y < 7; ++y)
        for (int x = -4; x < 12; ++x) ramp.at(x, y) = static_cast<kit16s>(x);
    MarginPlane<kit16s> out(8, 3);
    // The kernel's columns are symmetric about i = 2.5 with anchor x 3, so a linear ramp yields
    // 1024 * (x + 3 - 2.5). Dividing by 1024 gives x + 0.5. Example: x = 1 gives 1.5, which goes
    // to 2, and x = 2 gives 2.5, which goes to 2.
    ASSERT_EQ(kitFilter_16s_C1(ramp.origin(), ramp.step(), out.origin(), out.step(), {8, 3}, kPhase10.data(), {6, 7},
                               {3, 3}, 1024),
              0);
    const kit16s expect[8] = {0, 2, 2, 4, 4, 6, 6, 8};
    for (int x = 0; x < 8; ++x) EXPECT_EQ(out.at(x, 1), expect[x]) << x;

    // Flat images are reproduced by every phase, including divisor 1028.
    struct Phase {
        const std::vector<kit32s>* k;
        ImSize size;
        int divisor;
    };
    // Each phase's divisor equals its tap sum, so a flat v sums to exactly v times the divisor and
    // divides back to v.
    const Phase phases[] = {{&kPhase00, {7, 7}, 1024}, {&kPhase10, {6, 7}, 1024}, {&kPhase11, {6, 6}, 1028}};
    for (const Phase& p : phases) {
        for (kit8u v : {kit8u{0}, kit8u{1}, kit8u{128}, kit8u{255}}) {
            // A margin of 4 covers the reach of 3 on each side for the 7 x 7 kernel and anchor 3.
            MarginPlane<kit8u> flat(9, 4, 4);
            flat.fill(v);
            MarginPlane<kit8u> o(9, 4);
            ASSERT_EQ(kitFilter_8u_C1(flat.origin(), flat.step(), o.origin(), o.step(), {9, 4}, p.k->data(), p.size,
                                      {3, 3}, p.divisor),
                      0);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 9; ++x) EXPECT_EQ(o.at(x, y), v);
        }
    }
}

TEST(KitFilter, Integer2DMatchesReferenceOnBothPaths) {
    struct Phase {
        const std::vector<kit32s>* k;
        ImSize size;
        int divisor;
    };
    const Phase phases[] = {{&kPhase00, {7, 7}, 1024}, {&kPhase10, {6, 7}, 1024}, {&kPhase11, {6, 6}, 1028}};
    unsigned seed = 50;
    for (const Phase& p : phases) {
        for (int w : {1, 5, 16, 33, 270}) {
            const ImSize roi{w, 5};
            MarginPlane<kit8u> s8(w, 5, 4, 1);
            MarginPlane<kit16s> s16(w, 5, 4, 1);
            kelvo_test::fillRandom(s8, ++seed);
            kelvo_test::fillRandom(s16, ++seed);
            for (auto& v : s16.all()) v = static_cast<kit16s>(v & 0x7FFF);  // the video engine's 0..32767
            // References come from the integer rule and are computed before the both-path lambda.
            const auto r8 = integerReference(s8, roi, *p.k, p.size, {3, 3}, p.divisor);
            const auto r16 = integerReference(s16, roi, *p.k, p.size, {3, 3}, p.divisor);
            kelvo_test::expectSameOnBothPaths([&] {
                MarginPlane<kit8u> o8 = runInto<kit8u>(roi, [&](kit8u* d, int ds) {
                    return kitFilter_8u_C1(s8.origin(), s8.step(), d, ds, roi, p.k->data(), p.size, {3, 3}, p.divisor);
                });
                MarginPlane<kit16s> o16 = runInto<kit16s>(roi, [&](kit16s* d, int ds) {
                    return kitFilter_16s_C1(s16.origin(), s16.step(), d, ds, roi, p.k->data(), p.size, {3, 3},
                                            p.divisor);
                });
                EXPECT_TRUE(o8.all() == r8.all()) << "8u width " << w;
                EXPECT_TRUE(o16.all() == r16.all()) << "16s width " << w;
                // The 8u and 16s regions are merged into one int vector, so both outputs go
                // through a single both-path comparison.
                std::vector<int> bytes(o8.all().begin(), o8.all().end());
                bytes.insert(bytes.end(), o16.all().begin(), o16.all().end());
                return bytes;
            });
        }
    }
}

// Kernels symmetric about both centre lines (summed folded) beside kernels
// symmetric about one only (summed tap by tap): negative taps and sums, ties
// under a power-of-two divisor, saturation at both ends, a chunk boundary,
// large divisors.
TEST(KitFilter, Integer2DFoldedAndUnfoldedKernels) {
    struct Case {
        std::vector<kit32s> k;
        ImSize size;
        ImPoint anchor;
        int divisor;
    };
    // The taps of the last three cases sum to their divisors (10000, 32001 and 40001). The 4 x 4
    // case sums to 52 over 3 and so saturates. The first case sums to 0 and so gives negative
    // sums.
    const Case cases[] = {
        {{1, -2, 1, -2, 4, -2, 1, -2, 1}, {3, 3}, {1, 1}, 4},            // both axes, power of two
        {{-1, 3, 3, -1, 2, 9, 9, 2, 2, 9, 9, 2, -1, 3, 3, -1}, {4, 4}, {2, 1}, 3},  // both axes, even sides
        {{1, 2, 1, 2, 8, 2, 5, 2, 5}, {3, 3}, {1, 1}, 8},               // left-right only
        {{1, 4, 2, 3, 7, 3, 1, 4, 2}, {3, 3}, {1, 1}, 16},              // top-bottom only
        {{2, 5, 2}, {1, 3}, {0, 2}, 2},                                 // one column, ties
        // Divisors that are no power of two: quotients by multiplication for
        // 8-bit sums up to the largest that suits it (negative sums, an odd
        // divisor at the limit), and beyond it.
        {{-1000, 3000, 6000, 3000, -1000}, {5, 1}, {2, 0}, 10000},
        {{8000, 16001, 8000}, {3, 1}, {1, 0}, 32001},
        {{9000, 22001, 9000}, {3, 1}, {1, 0}, 40001},
    };
    unsigned seed = 90;
    for (const Case& c : cases) {
        for (int w : {1, 7, 31, 33, 300}) {
            const ImSize roi{w, 4};
            // A margin of 4 covers the reach of the largest kernel here, 4 x 4 with anchor (2, 1).
            MarginPlane<kit8u> s8(w, 4, 4, 1);
            MarginPlane<kit16s> s16(w, 4, 4, 1);
            kelvo_test::fillRandom(s8, ++seed);
            kelvo_test::fillRandom(s16, ++seed);
            const auto r8 = integerReference(s8, roi, c.k, c.size, c.anchor, c.divisor);
            const auto r16 = integerReference(s16, roi, c.k, c.size, c.anchor, c.divisor);
            kelvo_test::expectSameOnBothPaths([&] {
                MarginPlane<kit8u> o8 = runInto<kit8u>(roi, [&](kit8u* d, int ds) {
                    return kitFilter_8u_C1(s8.origin(), s8.step(), d, ds, roi, c.k.data(), c.size, c.anchor,
                                           c.divisor);
                });
                MarginPlane<kit16s> o16 = runInto<kit16s>(roi, [&](kit16s* d, int ds) {
                    return kitFilter_16s_C1(s16.origin(), s16.step(), d, ds, roi, c.k.data(), c.size, c.anchor,
                                            c.divisor);
                });
                EXPECT_TRUE(o8.all() == r8.all()) << "8u " << c.size.width << " x " << c.size.height << " width " << w;
                EXPECT_TRUE(o16.all() == r16.all())
                    << "16s " << c.size.width << " x " << c.size.height << " width " << w;
                std::vector<int> bytes(o8.all().begin(), o8.all().end());
                bytes.insert(bytes.end(), o16.all().begin(), o16.all().end());
                return bytes;
            });
        }
    }
}

// ---- fixed masks ----------------------------------------------------------------------------------

const std::vector<kit32s> kG3 = {1, 2, 1, 2, 4, 2, 1, 2, 1};
// The taps sum to 571; the reference below uses that as the 5 x 5 divisor.
const std::vector<kit32s> kG5 = {2,  7,  12, 7,  2,  7,  31, 52, 31, 7,  12, 52, 127,
                                 52, 12, 7,  31, 52, 31, 7,  2,  7,  12, 7,  2};

TEST(KitFilter, Gauss3x3HalvesRoundToEven) {
    // An impulse v: corners v/16, edges v/8, centre v/4.
    for (int v : {8, 24, 40}) {
        MarginPlane<kit8u> src(3, 3, 1);
        // Only the centre of a 3 x 3 region is set, so each output sees the impulse through one
        // tap.
        src.at(1, 1) = static_cast<kit8u>(v);
        MarginPlane<kit8u> dst(3, 3);
        ASSERT_EQ(kitFilterGauss_8u_C1(src.origin(), src.step(), dst.origin(), dst.step(), {3, 3}, 33), 0);
        // The corner tap 1 over 16: v = 8, 24 and 40 give 0.5, 1.5 and 2.5, which round to 0, 2
        // and 2. The edge and centre outputs are exact multiples for these values.
        EXPECT_EQ(dst.at(0, 0), nearestEven(v, 16)) << v;  // 0.5 -> 0, 1.5 -> 2, 2.5 -> 2
        EXPECT_EQ(dst.at(1, 0), nearestEven(2 * v, 16)) << v;
        EXPECT_EQ(dst.at(1, 1), nearestEven(4 * v, 16)) << v;
    }
    // These pin the reference itself, so a wrong nearestEven cannot hide a wrong filter.
    EXPECT_EQ(nearestEven(8, 16), 0);
    EXPECT_EQ(nearestEven(24, 16), 2);
    EXPECT_EQ(nearestEven(40, 16), 2);
}

template <typename T>
void checkFixedMasks(unsigned seed) {
    // heights: one row, a few, and rows past the first group of rows whose box
    // sums run from row to row
    for (const auto& [w, h] : {std::pair{1, 4}, {2, 4}, {7, 4}, {31, 4}, {45, 4}, {64, 4}, {142, 4}, {259, 4},
                              {33, 1}, {45, 17}, {259, 35}}) {
        const ImSize roi{w, h};
        // A margin of 2 covers the 5 x 5 reach. The second argument is the same one the other
        // plain sources pass.
        MarginPlane<T> src(w, h, 2, 1);
        kelvo_test::fillRandom(src, ++seed);
        // Unit kernels with divisors 9 and 25 describe the 3 x 3 and 5 x 5 box means.
        const std::vector<kit32s> box3(9, 1), box5(25, 1);
        const auto g3 = integerReference(src, roi, kG3, {3, 3}, {1, 1}, 16);
        const auto g5 = integerReference(src, roi, kG5, {5, 5}, {2, 2}, 571);
        const auto b3 = integerReference(src, roi, box3, {3, 3}, {1, 1}, 9);
        const auto b5 = integerReference(src, roi, box5, {5, 5}, {2, 2}, 25);
        kelvo_test::expectSameOnBothPaths([&] {
            auto run = [&](bool gauss, int mask) {
                return runInto<T>(roi, [&](T* d, int ds) {
                    if constexpr (std::is_same_v<T, kit8u>)
                        return gauss ? kitFilterGauss_8u_C1(src.origin(), src.step(), d, ds, roi, mask)
                                     : kitFilterBox_8u_C1(src.origin(), src.step(), d, ds, roi, mask);
                    else
                        return gauss ? kitFilterGauss_16s_C1(src.origin(), src.step(), d, ds, roi, mask)
                                     : kitFilterBox_16s_C1(src.origin(), src.step(), d, ds, roi, mask);
                });
            };
            // Masks 33 and 55 select the 3 x 3 and 5 x 5 forms, matching the references built
            // above.
            const MarginPlane<T> og3 = run(true, 33), og5 = run(true, 55), ob3 = run(false, 33), ob5 = run(false, 55);
            EXPECT_TRUE(og3.all() == g3.all()) << "gauss 33, " << w << " x " << h;
            EXPECT_TRUE(og5.all() == g5.all()) << "gauss 55, " << w << " x " << h;
            EXPECT_TRUE(ob3.all() == b3.all()) << "box 33, " << w << " x " << h;
            EXPECT_TRUE(ob5.all() == b5.all()) << "box 55, " << w << " x " << h;
            std::vector<T> all = og3.all();
            for (const MarginPlane<T>* p : {&og5, &ob3, &ob5}) all.insert(all.end(), p->all().begin(), p->all().end());
            return all;
        });
    }
}

TEST(KitFilter, FixedMasksMatchReference8u) { checkFixedMasks<kit8u>(300); }
TEST(KitFilter, FixedMasksMatchReference16s) { checkFixedMasks<kit16s>(400); }

// The box means of radius r over roi, and the same with the source kept within
// r of the region's edge (what the box keeping the border gives).
template <typename T>
std::pair<MarginPlane<T>, MarginPlane<T>> boxKeepingBorderReference(const MarginPlane<T>& src, ImSize roi, int r) {
    // The box is a window of n = 2r + 1 unit taps, with its mean rounded ties-to-even through
    // integerReference.
    const int n = 2 * r + 1;
    MarginPlane<T> box = integerReference(src, roi, std::vector<kit32s>(n * n, 1), {n, n}, {r, r}, n * n);
    MarginPlane<T> kept(roi.width, roi.height);
    for (int y = 0; y < roi.height; ++y)
        for (int x = 0; x < roi.width; ++x)
            kept.at(x, y) =
                x < r || y < r || x >= roi.width - r || y >= roi.height - r ? src.at(x, y) : box.at(x, y);
    return {std::move(box), std::move(kept)};
}

// The box keeping the border: the box means where the window lies inside the
// region, the source within the radius of its edge; regions without an inside,
// one block wide and past one block, and heights past the first row group.
template <typename T>
void checkBoxKeepingBorder(unsigned seed) {
    // The sizes include 1 x 1, 3 x 3 and 4 x 9, which have no inside for r = 2, and 5 x 5, which
    // has a single inside sample for r = 2.
    for (const auto& [w, h] : {std::pair{1, 1}, {4, 9}, {9, 4}, {5, 5}, {3, 3}, {37, 6}, {136, 23}, {70, 41}}) {
        const ImSize roi{w, h};
        MarginPlane<T> src(w, h, 2, 1);
        kelvo_test::fillRandom(src, ++seed);
        for (const int r : {1, 2}) {
            const int mask = r == 1 ? 33 : 55;
            const MarginPlane<T> expected = boxKeepingBorderReference(src, roi, r).second;
            kelvo_test::expectSameOnBothPaths([&] {
                const MarginPlane<T> out = runInto<T>(roi, [&](T* d, int ds) {
                    if constexpr (std::is_same_v<T, kit8u>)
                        return kitFilterBoxKeepBorder_8u_C1(src.origin(), src.step(), d, ds, roi, mask);
                    else
                        return kitFilterBoxKeepBorder_16s_C1(src.origin(), src.step(), d, ds, roi, mask);
                });
                EXPECT_TRUE(out.all() == expected.all()) << "mask " << mask << ", " << w << " x " << h;
                return out.all();
            });
        }
    }
}

TEST(KitFilter, BoxKeepingBorderMatchesReference) {
    checkBoxKeepingBorder<kit8u>(500);
    checkBoxKeepingBorder<kit16s>(600);
}

// The 16-bit box means at the ends of the sample range and beside the points
// where the rounding turns: planes of one extreme, of both in checks and in
// alternate columns (the even and the odd columns' sums apart), and levels with
// one sample of every 5 x 5 window 12 or 13 off (each 5 x 5 sum 25 v + 12 or
// + 13: just below and just above a half; -12 and -13 the same below zero).
// Widths of both parities, short of a vector, past the 256-sample chunk, and
// heights past a row group; the keep-border form reads a source that ends at a
// guard page (no read past the region's last sample).
kit16s levelWithOffsets(int x, int y, int level, int offset) {
    // The + 10 keeps the operand of % nonnegative for margin coordinates down to -10, since C++ %
    // of a negative value is negative. Every 5 x 5 window then holds exactly one offset sample.
    // Its sum is 25 * level + offset, and 12 / 25 = 0.48 and 13 / 25 = 0.52 fall on either side of
    // a half.
    return static_cast<kit16s>((x + 10) % 5 == 0 && (y + 10) % 5 == 0 ? level + offset : level);
}
// Each fixture maps a coordinate, margin included, to a sample. The first four reach the ends of
// the 16-bit range, and the level fixtures sit at rounding turns.
const std::pair<const char*, kit16s (*)(int, int)> kBox16Fixtures[] = {
    {"all lowest", [](int, int) -> kit16s { return -32768; }},
    {"all highest", [](int, int) -> kit16s { return 32767; }},
    {"checks of both ends", [](int x, int y) -> kit16s { return (x + y) % 2 != 0 ? 32767 : -32768; }},
    {"columns of both ends", [](int x, int) -> kit16s { return x % 2 != 0 ? -32768 : 32767; }},
    {"level -20000 + 12", [](int x, int y) { return levelWithOffsets(x, y, -20000, 12); }},
    {"level 31000 + 13", [](int x, int y) { return levelWithOffsets(x, y, 31000, 13); }},
    {"level -100 - 12", [](int x, int y) { return levelWithOffsets(x, y, -100, -12); }},
    {"level 7 - 13", [](int x, int y) { return levelWithOffsets(x, y, 7, -13); }},
    {"costs", [](int x, int y) { return static_cast<kit16s>((x * 7919 + y * 104729 + x * y * 31) & 0x7FFF); }},
};

TEST(KitFilter, BoxMeans16sAtTheEndsOfTheRange) {
    for (const auto& [name, sample] : kBox16Fixtures) {
        for (const int w : {1, 2, 5, 6, 33, 66, 131, 262, 301}) {
            for (const int h : {5, 21}) {
                const ImSize roi{w, h};
                MarginPlane<kit16s> src(w, h, 2, 1);
                // The source is filled over its margin too, from -2 to h + 1 in y and -2 to w + 2
                // in x, so box windows at the edges read fixture values.
                for (int y = -2; y < h + 2; ++y)
                    for (int x = -2; x < w + 3; ++x) src.at(x, y) = sample(x, y);
                // the keep-border form's source: the region alone, its last sample the last of the memory
                const int step = w * static_cast<int>(sizeof(kit16s));
                kelvo_test::GuardedBytes guarded(static_cast<std::size_t>(step) * static_cast<std::size_t>(h));
                for (int y = 0; y < h; ++y)
                    std::memcpy(guarded.data() + static_cast<std::size_t>(y) * step, &src.at(0, y),
                                static_cast<std::size_t>(step));
                // The keep-border form is given only this buffer. Any read beyond the region's
                // last sample touches the guard page.
                const auto* inner = reinterpret_cast<const kit16s*>(guarded.data());
                for (const int r : {1, 2}) {
                    const int mask = r == 1 ? 33 : 55;
                    // Both the plain box reference and the keep-border reference come from one
                    // computation of the box means.
                    const auto [box, kept] = boxKeepingBorderReference(src, roi, r);
                    // This attaches the fixture, mask and size to every failure inside the scope,
                    // including those in runInto.
                    SCOPED_TRACE(testing::Message() << name << ", mask " << mask << ", " << w << " x " << h);
                    kelvo_test::expectSameOnBothPaths([&] {
                        const MarginPlane<kit16s> means = runInto<kit16s>(roi, [&](kit16s* d, int ds) {
                            return kitFilterBox_16s_C1(src.origin(), src.step(), d, ds, roi, mask);
                        });
                        const MarginPlane<kit16s> keeping = runInto<kit16s>(roi, [&](kit16s* d, int ds) {
                            return kitFilterBoxKeepBorder_16s_C1(inner, step, d, ds, roi, mask);
                        });
                        EXPECT_TRUE(means.all() == box.all());
                        EXPECT_TRUE(keeping.all() == kept.all());
                        std::vector<kit16s> both = means.all();
                        both.insert(both.end(), keeping.all().begin(), keeping.all().end());
                        return both;
                    });
                }
            }
        }
    }
}

// The margin of the 1 x 1 region is zero, so the 3 x 3 box sum equals the single sample.
TEST(KitFilter, BoxMeanOfNegativesRoundsToNearest) {
    MarginPlane<kit16s> src(1, 1, 1);
    src.fill(0);
    MarginPlane<kit16s> dst(1, 1);
    for (int total : {-4, -5, -13, -14, 4, 5}) {
        src.at(0, 0) = static_cast<kit16s>(total);  // sum over the 3 x 3 = total
        ASSERT_EQ(kitFilterBox_16s_C1(src.origin(), src.step(), dst.origin(), dst.step(), {1, 1}, 33), 0);
        // Examples: -13 / 9 is about -1.44, which rounds to -1, and 5 / 9 is about 0.56, which
        // rounds to 1.
        EXPECT_EQ(dst.at(0, 0), nearestEven(total, 9)) << total;  // -4/9 -> 0, -5/9 -> -1, -14/9 -> -2
    }
}

TEST(KitFilter, FloatGaussAndFilter2DFollowKernelOrder) {
    for (int w : {1, 9, 40, 300}) {
        const ImSize roi{w, 3};
        MarginPlane<float> src(w, 3, 4, 2);
        kelvo_test::fillRandom(src, 7u + w, -3.0, 3.0);
        std::vector<float> k7(49);
        kelvo_test::fillRandom(k7, 8u + w, -1.0, 1.0);
        // The integer Gaussian taps converted to float serve as float kernels, so the float forms
        // are checked in the same tap order.
        const std::vector<float> g3(kG3.begin(), kG3.end()), g5(kG5.begin(), kG5.end());
        kelvo_test::expectSameOnBothPaths([&] {
            MarginPlane<float> o3 = runInto<float>(
                roi, [&](float* d, int ds) { return kitFilterGauss_32f_C1(src.origin(), src.step(), d, ds, roi, 33); });
            MarginPlane<float> o5 = runInto<float>(
                roi, [&](float* d, int ds) { return kitFilterGauss_32f_C1(src.origin(), src.step(), d, ds, roi, 55); });
            MarginPlane<float> o7 = runInto<float>(roi, [&](float* d, int ds) {
                return kitFilter_32f_C1(src.origin(), src.step(), d, ds, roi, k7.data(), {7, 7}, {3, 3});
            });
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < w; ++x) {
                    const float r3 = convolve<float, float, float>(src, x, y, g3, ImSize{3, 3}, ImPoint{1, 1});
                    const float r5 = convolve<float, float, float>(src, x, y, g5, ImSize{5, 5}, ImPoint{2, 2});
                    const float r7 = convolve<float, float, float>(src, x, y, k7, ImSize{7, 7}, ImPoint{3, 3});
                    // The 3 x 3 result is expected as the tap-order sum times 0.0625, and the 5 x
                    // 5 result as the sum divided by 571, so the scaling step must match too.
                    EXPECT_EQ(o3.at(x, y), r3 * 0.0625f);
                    EXPECT_EQ(o5.at(x, y), r5 / 571.0f);
                    EXPECT_EQ(o7.at(x, y), r7);
                }
            std::vector<float> all = o3.all();
            for (const MarginPlane<float>* p : {&o5, &o7}) all.insert(all.end(), p->all().begin(), p->all().end());
            return all;
        });
    }
    // A flat grid slice stays flat.
    MarginPlane<float> flat(5, 5, 1);
    // 0.375 times the tap sum 16 is 6, and 6 times 0.0625 is 0.375; both are exact, so flat output
    // must equal input exactly.
    flat.fill(0.375f);
    MarginPlane<float> o(5, 5);
    ASSERT_EQ(kitFilterGauss_32f_C1(flat.origin(), flat.step(), o.origin(), o.step(), {5, 5}, 33), 0);
    for (float v : o.all()) EXPECT_EQ(v, 0.375f);
}

TEST(KitFilter, EightBitWithFloatKernelRoundsAndSaturates) {
    // 0.5 (a + b): ties to even; negative weights clamp at 0, large at 255.
    struct Case {
        kit8u a, b;
        float ka, kb;
        kit8u expect;
    };
    const Case cases[] = {{1, 2, 0.5f, 0.5f, 2},    {2, 3, 0.5f, 0.5f, 2}, {200, 100, 1.0f, 1.0f, 255},
                          {10, 50, 1.0f, -1.0f, 0}, {7, 0, 0.5f, 0.5f, 4}, {5, 0, 0.5f, 0.5f, 2}};
    for (const Case& c : cases) {
        const kit8u src[2] = {c.a, c.b};
        // With anchor 1, output 0 reads src[1] through k[0] and src[0] through k[1]. That is why
        // the pair is stored reversed.
        const float k[2] = {c.kb, c.ka};  // k[0] applies at offset anchor = 1: src[1] = b
        kit8u d = 1;
        // The expectations cover each path. Example: 7 * 0.5 + 0 gives 3.5, which goes to 4; 10 -
        // 50 gives -40, which clamps to 0; 200 + 100 clamps to 255.
        ASSERT_EQ(kitFilterRow_8u32f_C1(src, 2, &d, 1, {1, 1}, k, 2, 1), 0);
        EXPECT_EQ(d, c.expect) << int(c.a) << " " << int(c.b);
    }
    // Random against the reference: float sum in tap order, nearest even, saturated.
    const std::vector<float> k9 = {0.081674419f, 0.10164546f, 0.11883558f, 0.13051535f, 0.13465835f,
                                   0.13051535f,  0.11883558f, 0.10164546f, 0.081674419f};
    for (int w : {1, 13, 64, 300}) {
        const ImSize roi{w, 3};
        // A margin of 8 covers 9 taps with the anchor at 4 on either side.
        MarginPlane<kit8u> src(w, 3, 8, 1);
        kelvo_test::fillRandom(src, 60u + w);
        for (bool column : {false, true}) {
            kelvo_test::expectSameOnBothPaths([&] {
                MarginPlane<kit8u> out = runInto<kit8u>(roi, [&](kit8u* d, int ds) {
                    return column ? kitFilterColumn_8u32f_C1(src.origin(), src.step(), d, ds, roi, k9.data(), 9, 4)
                                  : kitFilterRow_8u32f_C1(src.origin(), src.step(), d, ds, roi, k9.data(), 9, 4);
                });
                for (int y = 0; y < 3; ++y)
                    for (int x = 0; x < w; ++x) {
                        const float acc =
                            convolve<kit8u, float, float>(src, x, y, k9, column ? columnShape(9) : rowShape(9),
                                                          column ? ImPoint{0, 4} : ImPoint{4, 0});
                        // This rounds the float sum ties-to-even before clamping to 0..255, which
                        // is the order the 8u32f filters must follow.
                        const float r = std::nearbyint(acc);  // default rounding: ties to even
                        EXPECT_EQ(out.at(x, y), static_cast<kit8u>(std::min(255.0f, std::max(0.0f, r))));
                    }
                return out.all();
            });
        }
    }
}

// ---- threads ------------------------------------------------------------------------------

TEST(KitFilter, ResultsDoNotDependOnThreadCount) {
    // The region size is chosen so that a multi-thread team actually splits the rows.
    const int w = 640, h = 480;  // above the size at which rows are split across the team
    MarginPlane<float> src(w, h, 4);
    kelvo_test::fillRandom(src, 99);
    const float k[7] = {0.0044f, 0.054f, 0.242f, 0.3991f, 0.242f, 0.054f, 0.0044f};
    auto run = [&] {
        // The column pass writes only a's region, yet the row pass reads 3 samples beyond it on
        // each side. a is created anew on each run, so those samples are the same in every run.
        MarginPlane<float> a(w, h, 4), b(w, h);  // the row pass reads 3 beyond a's region
        EXPECT_EQ(kitFilterColumn_32f_C1(src.origin(), src.step(), a.origin(), a.step(), {w, h}, k, 7, 3), 0);
        EXPECT_EQ(kitFilterRow_32f_C1(a.origin(), a.step(), b.origin(), b.step(), {w, h}, k, 7, 3), 0);
        return b.all();
    };
    // The first run uses a team of one thread, the second four.
    const kelvo_test::ThreadCount team(1);
    const std::vector<float> one = run();
    team.set(4);
    const std::vector<float> four = run();
    std::vector<float> nested;
#pragma omp parallel num_threads(2)
    {
#pragma omp single
        nested = run();  // inside a parallel region: one thread, no new team
    }
    // The three results must match byte for byte, not only within a tolerance.
    EXPECT_TRUE(kelvo_test::sameBytes(one, four));
    EXPECT_TRUE(kelvo_test::sameBytes(one, nested));
}

// ---- errors ---------------------------------------------------------------------------------

TEST(KitFilter, ErrorsWriteNothing) {
    MarginPlane<float> f(4, 4, 4);
    MarginPlane<kit8u> b(4, 4, 4);
    MarginPlane<kit16s> s(4, 4, 4);
    MarginPlane<float> df(4, 4);
    MarginPlane<kit8u> db(4, 4);
    MarginPlane<kit16s> ds(4, 4);
    // The destinations start at 5, so any write by a rejected call shows up in unchanged().
    df.fill(5);
    db.fill(5);
    ds.fill(5);
    const float kf[3] = {1, 1, 1};
    const kit32s ki[3] = {1, 1, 1};
    const ImSize ok{4, 4};
    auto unchanged = [&] {
        for (float v : df.all()) EXPECT_EQ(v, 5);
        for (kit8u v : db.all()) EXPECT_EQ(v, 5);
        for (kit16s v : ds.all()) EXPECT_EQ(v, 5);
    };
    // Zero width, zero height and negative sizes must all be rejected with the size status.
    for (const ImSize bad : {ImSize{0, 4}, ImSize{4, 0}, ImSize{-2, -2}}) {
        EXPECT_EQ(kitFilterRow_32f_C1(f.origin(), f.step(), df.origin(), df.step(), bad, kf, 3, 1), kitStsSizeErr);
        EXPECT_EQ(kitFilterColumn_32f_C1(f.origin(), f.step(), df.origin(), df.step(), bad, kf, 3, 1), kitStsSizeErr);
        EXPECT_EQ(kitFilterRow_8u_C1(b.origin(), b.step(), db.origin(), db.step(), bad, ki, 3, 1, 3), kitStsSizeErr);
        EXPECT_EQ(kitFilterColumn_16s_C1(s.origin(), s.step(), ds.origin(), ds.step(), bad, ki, 3, 1, 3),
                  kitStsSizeErr);
        EXPECT_EQ(kitFilterRow_8u32f_C1(b.origin(), b.step(), db.origin(), db.step(), bad, kf, 3, 1), kitStsSizeErr);
        EXPECT_EQ(kitFilter_8u_C1(b.origin(), b.step(), db.origin(), db.step(), bad, ki, {3, 1}, {1, 0}, 3),
                  kitStsSizeErr);
        EXPECT_EQ(kitFilter_32f_C1(f.origin(), f.step(), df.origin(), df.step(), bad, kf, {3, 1}, {1, 0}),
                  kitStsSizeErr);
        EXPECT_EQ(kitFilterGauss_8u_C1(b.origin(), b.step(), db.origin(), db.step(), bad, 33), kitStsSizeErr);
        EXPECT_EQ(kitFilterGauss_32f_C1(f.origin(), f.step(), df.origin(), df.step(), bad, 33), kitStsSizeErr);
        EXPECT_EQ(kitFilterBox_16s_C1(s.origin(), s.step(), ds.origin(), ds.step(), bad, 55), kitStsSizeErr);
    }
    // A null source, kernel or destination gives the null-pointer status, even with a valid size.
    EXPECT_EQ(kitFilterRow_32f_C1(nullptr, 16, df.origin(), df.step(), ok, kf, 3, 1), kitStsNullPtrErr);
    EXPECT_EQ(kitFilterRow_32f_C1(f.origin(), f.step(), df.origin(), df.step(), ok, nullptr, 3, 1), kitStsNullPtrErr);
    EXPECT_EQ(kitFilterColumn_8u_C1(b.origin(), b.step(), nullptr, 4, ok, ki, 3, 1, 3), kitStsNullPtrErr);
    EXPECT_EQ(kitFilter_16s_C1(s.origin(), s.step(), ds.origin(), ds.step(), ok, nullptr, {3, 1}, {1, 0}, 3),
              kitStsNullPtrErr);
    EXPECT_EQ(kitFilterBox_8u_C1(nullptr, 4, db.origin(), db.step(), ok, 33), kitStsNullPtrErr);
    // Kernel size, anchor, divisor, mask.
    EXPECT_EQ(kitFilterRow_32f_C1(f.origin(), f.step(), df.origin(), df.step(), ok, kf, 0, 0), kitStsSizeErr);
    EXPECT_EQ(kitFilterRow_32f_C1(f.origin(), f.step(), df.origin(), df.step(), ok, kf, 3, 3), kitStsBadArgErr);
    EXPECT_EQ(kitFilterColumn_32f_C1(f.origin(), f.step(), df.origin(), df.step(), ok, kf, 3, -1), kitStsBadArgErr);
    EXPECT_EQ(kitFilterRow_8u_C1(b.origin(), b.step(), db.origin(), db.step(), ok, ki, 3, 1, 0), kitStsBadArgErr);
    EXPECT_EQ(kitFilterRow_16s_C1(s.origin(), s.step(), ds.origin(), ds.step(), ok, ki, 3, 1, -4), kitStsBadArgErr);
    EXPECT_EQ(kitFilter_8u_C1(b.origin(), b.step(), db.origin(), db.step(), ok, ki, {3, 1}, {1, 1}, 3),
              kitStsBadArgErr);
    EXPECT_EQ(kitFilter_32f_C1(f.origin(), f.step(), df.origin(), df.step(), ok, kf, {0, 1}, {0, 0}), kitStsSizeErr);
    // Only the mask codes used above, 33 and 55, are accepted; 44, 13 and 31 give the bad-argument
    // status.
    EXPECT_EQ(kitFilterGauss_8u_C1(b.origin(), b.step(), db.origin(), db.step(), ok, 44), kitStsBadArgErr);
    EXPECT_EQ(kitFilterGauss_32f_C1(f.origin(), f.step(), df.origin(), df.step(), ok, 13), kitStsBadArgErr);
    EXPECT_EQ(kitFilterBox_16s_C1(s.origin(), s.step(), ds.origin(), ds.step(), ok, 31), kitStsBadArgErr);
    // Checked last, this confirms that none of the rejected calls above wrote any destination.
    unchanged();
}

}  // namespace
