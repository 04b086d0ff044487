// Medians of the kit: exact order statistics against a sorting reference,
// every 0/1 input of the fixed networks, reach beyond the region, nothing
// written outside it, both code paths and thread counts.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <vector>

#include "kit/kit_median.h"
#include "test_planes.h"
#include "support/thread_count.h"

namespace {

using kelvo_test::MarginPlane;

// ---- references ---------------------------------------------------------------------

// Offsets {dx, dy} of the samples each shape reads.
std::vector<ImPoint> crossOffsets(int mask) {
    // Radius 2 for mask 55, else 1: the row through the centre, then the column without the
    // centre, so 33 reads 5 samples and 55 reads 9.
    std::vector<ImPoint> o;
    const int r = mask == 55 ? 2 : 1;
    for (int d = -r; d <= r; ++d) o.push_back({d, 0});
    for (int d = -r; d <= r; ++d)
        if (d != 0) o.push_back({0, d});
    return o;
}

// Offsets run from -anchor to size - 1 - anchor on each axis; e.g. width 5 with anchor.x 0 gives
// dx 0..4.
std::vector<ImPoint> squareOffsets(ImSize mask, ImPoint anchor) {
    std::vector<ImPoint> o;
    for (int j = 0; j < mask.height; ++j)
        for (int i = 0; i < mask.width; ++i) o.push_back({i - anchor.x, j - anchor.y});
    return o;
}

// Sample of rank (n - 1) / 2 of the samples at the offsets around every pixel.
template <typename T>
MarginPlane<T> medianReference(const MarginPlane<T>& src, const std::vector<ImPoint>& offsets, int margin) {
    // For an even count the index (n - 1) / 2 picks the lower middle: 8 samples give index 3. The
    // output margin is zero-filled and only region samples are compared.
    MarginPlane<T> out(src.width(), src.height(), margin);
    out.fill(T{});
    std::vector<T> v;
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x) {
            v.clear();
            for (const ImPoint& o : offsets) v.push_back(src.at(x + o.x, y + o.y));
            std::sort(v.begin(), v.end());
            out.at(x, y) = v[(v.size() - 1) / 2];
        }
    return out;
}

// Runs op into a destination prefilled with a canary; the samples outside the
// region must keep it.
template <typename T, typename Op>
std::vector<T> runInto(const MarginPlane<T>& src, int margin, T canary, Op op) {
    // The destination's margin is filled with the canary, and every margin sample must still hold
    // it afterwards. The whole plane, margin included, is returned, so callers index it with a row
    // length of w + 2·margin shifted by margin.
    MarginPlane<T> dst(src.width(), src.height(), margin);
    dst.fill(canary);
    EXPECT_EQ(op(src.origin(), src.step(), dst.origin(), dst.step(), src.size()), 0);
    for (int y = -margin; y < src.height() + margin; ++y)
        for (int x = -margin; x < src.width() + margin; ++x)
            if (x < 0 || y < 0 || x >= src.width() || y >= src.height()) {
                EXPECT_EQ(dst.at(x, y), canary) << "written outside the region at " << x << "," << y;
            }
    return dst.all();
}

template <typename T>
void fillSmallRange(MarginPlane<T>& p, unsigned seed) {
    // Few distinct values: many ties, as in flat image areas.
    kelvo_test::fillRandom(p, seed);
    // v % 4 leaves at most seven values (-3 to 3 for signed samples), giving long runs of ties.
    for (T& v : p.all()) v = static_cast<T>(v % 4);
}

// ---- cross and square medians against the reference ----------------------------------

template <typename T>
void checkCross(int mask) {
    const int reach = mask == 55 ? 2 : 1;
    for (const int w : kelvo_test::kTestWidths) {
        for (const int h : {1, 3, 6}) {
            for (const bool ties : {false, true}) {
                // The source margin is reach + 1, so every cross read at the region's edge stays
                // inside the plane.
                MarginPlane<T> src(w, h, reach + 1);
                if (ties)
                    fillSmallRange(src, 11u * w + h);
                else
                    kelvo_test::fillRandom(src, 7u * w + h);
                const MarginPlane<T> ref = medianReference(src, crossOffsets(mask), 2);
                kelvo_test::expectSameOnBothPaths([&] {
                    // Canary 99 marks the destination samples outside the region; the 8-bit or
                    // 16-bit function is chosen by sample size.
                    auto got = runInto(src, 2, T{99}, [&](const T* s, int ss, T* d, int ds, ImSize roi) {
                        if constexpr (sizeof(T) == 1)
                            return kitMedianCross_8u_C1(s, ss, d, ds, roi, mask);
                        else
                            return kitMedianCross_16s_C1(s, ss, d, ds, roi, mask);
                    });
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x)
                            EXPECT_EQ(got[(y + 2) * (w + 4) + x + 2], ref.at(x, y))
                                << "mask " << mask << " w " << w << " at " << x << "," << y;
                    return got;
                });
            }
        }
    }
}

TEST(KitMedian, CrossMediansMatchSortingReference) {
    checkCross<kit8u>(33);
    checkCross<kit8u>(55);
    checkCross<kit16s>(33);
    checkCross<kit16s>(55);
}

template <typename T>
void checkSquare(ImSize mask, ImPoint anchor) {
    // The margin is the larger mask side, enough for any anchor inside the mask: a 5-wide mask
    // with anchor.x 0 reads up to x + 4.
    const int margin = std::max(mask.width, mask.height);
    for (const int w : {1, 5, 31, 32, 33, 70}) {
        for (const int h : {1, 4}) {
            MarginPlane<T> src(w, h, margin);
            kelvo_test::fillRandom(src, 3u * w + h + static_cast<unsigned>(mask.width));
            const MarginPlane<T> ref = medianReference(src, squareOffsets(mask, anchor), 1);
            kelvo_test::expectSameOnBothPaths([&] {
                auto got = runInto(src, 1, T{77}, [&](const T* s, int ss, T* d, int ds, ImSize roi) {
                    if constexpr (sizeof(T) == 1)
                        return kitMedian_8u_C1(s, ss, d, ds, roi, mask, anchor);
                    else
                        return kitMedian_16s_C1(s, ss, d, ds, roi, mask, anchor);
                });
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        EXPECT_EQ(got[(y + 1) * (w + 2) + x + 1], ref.at(x, y))
                            << mask.width << "x" << mask.height << " w " << w << " at " << x << "," << y;
                return got;
            });
        }
    }
}

TEST(KitMedian, SquareMediansMatchSortingReference) {
    struct Case {
        ImSize mask;
        ImPoint anchor;
    };
    const Case cases[] = {
        {{7, 7}, {3, 3}},  // chroma prefilter
        {{3, 3}, {1, 1}},
        {{5, 5}, {2, 2}},
        {{1, 1}, {0, 0}},  // a copy
        {{5, 3}, {0, 2}},  // off-centre anchor: the window starts at x - anchor.x
        {{4, 2}, {1, 0}},  // even count: the lower middle
    };
    for (const Case& c : cases) {
        checkSquare<kit8u>(c.mask, c.anchor);
        checkSquare<kit16s>(c.mask, c.anchor);
    }
}

// Every 0/1 input of the fixed networks (a selection network is correct for all
// inputs when it is for all 0/1 inputs).
TEST(KitMedian, FixedNetworksOnEveryBinaryInput) {
    struct Shape {
        const char* name;
        std::vector<ImPoint> offsets;
        int (*run)(const kit16s*, int, kit16s*, int);
    };
    const Shape shapes[] = {
        {"cross33", crossOffsets(33),
         [](const kit16s* s, int ss, kit16s* d, int ds) { return kitMedianCross_16s_C1(s, ss, d, ds, {1, 1}, 33); }},
        {"cross55", crossOffsets(55),
         [](const kit16s* s, int ss, kit16s* d, int ds) { return kitMedianCross_16s_C1(s, ss, d, ds, {1, 1}, 55); }},
        {"square33", squareOffsets({3, 3}, {1, 1}),
         [](const kit16s* s, int ss, kit16s* d, int ds) {
             return kitMedian_16s_C1(s, ss, d, ds, {1, 1}, {3, 3}, {1, 1});
         }},
    };
    for (const Shape& shape : shapes) {
        const int n = static_cast<int>(shape.offsets.size());
        for (int bits = 0; bits < (1 << n); ++bits) {
            MarginPlane<kit16s> src(1, 1, 2);
            // -5 sorts below both 0 and 1, so a read outside the shape would pull the median down.
            src.fill(-5);  // outside the shape: must not matter
            for (int i = 0; i < n; ++i)
                src.at(shape.offsets[static_cast<std::size_t>(i)].x, shape.offsets[static_cast<std::size_t>(i)].y) =
                    static_cast<kit16s>((bits >> i) & 1);
            int ones = 0;
            for (int i = 0; i < n; ++i) ones += (bits >> i) & 1;
            kit16s out = -1;
            // A one-sample region with a destination step of 2 bytes, one 16-bit sample.
            ASSERT_EQ(shape.run(src.origin(), src.step(), &out, 2), 0);
            // The median is 1 exactly when more than half of the n samples are 1 (3 of 5, 5 of 9);
            // n = 9 means 512 patterns.
            ASSERT_EQ(out, ones > n / 2 ? 1 : 0) << shape.name << " bits " << bits;
        }
    }
}

TEST(KitMedian, LineMedians) {
    for (const int w : kelvo_test::kTestWidths) {
        MarginPlane<kit8u> src(w, 3, 1);
        kelvo_test::fillRandom(src, 5u + static_cast<unsigned>(w));
        // The column median with mask 13 is checked against the vertical three-sample reference,
        // the row median with mask 31 against the horizontal one.
        const MarginPlane<kit8u> refCol = medianReference(src, {{0, -1}, {0, 0}, {0, 1}}, 1);
        const MarginPlane<kit8u> refRow = medianReference(src, {{-1, 0}, {0, 0}, {1, 0}}, 1);
        kelvo_test::expectSameOnBothPaths([&] {
            auto col = runInto(src, 1, kit8u{3}, [](const kit8u* s, int ss, kit8u* d, int ds, ImSize roi) {
                return kitMedianColumn_8u_C1(s, ss, d, ds, roi, 13);
            });
            auto row = runInto(src, 1, kit8u{3}, [](const kit8u* s, int ss, kit8u* d, int ds, ImSize roi) {
                return kitMedianRow_8u_C1(s, ss, d, ds, roi, 31);
            });
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < w; ++x) {
                    EXPECT_EQ(col[(y + 1) * (w + 2) + x + 1], refCol.at(x, y));
                    EXPECT_EQ(row[(y + 1) * (w + 2) + x + 1], refRow.at(x, y));
                }
            // Both outputs are joined so one comparison between paths covers both.
            col.insert(col.end(), row.begin(), row.end());
            return col;
        });
    }
}

// Fields: the caller doubles both steps so the neighbourhood holds only rows of
// one field.
TEST(KitMedian, DoubledStepsReadOneField) {
    const int w = 9, frameRows = 10;
    MarginPlane<kit8u> frame(w, frameRows, 2);
    kelvo_test::fillRandom(frame, 21u);
    // Field 0 = even rows, as an image of its own.
    MarginPlane<kit8u> field(w, frameRows / 2, 2);
    // Field row y is frame row 2y for y from -1 to 5, margin rows included, so the reference sees
    // the rows the doubled-step call reads above and below.
    for (int y = -1; y < frameRows / 2 + 1; ++y)
        for (int x = -2; x < w + 2; ++x) field.at(x, y) = frame.at(x, 2 * y);
    const MarginPlane<kit8u> ref = medianReference(field, crossOffsets(33), 0);
    // Field rows 1..3 into the even rows 2..6 of a w-wide output frame.
    std::vector<kit8u> out(static_cast<std::size_t>(w) * frameRows, 0);
    // The source starts at frame row 2 (field row 1) and the destination at out row 2, both with
    // doubled steps, so three field rows land on out rows 2, 4 and 6 and every other row keeps 0.
    ASSERT_EQ(kitMedianCross_8u_C1(&frame.at(0, 2), 2 * frame.step(), out.data() + 2 * w, 2 * w, {w, 3}, 33), 0);
    for (int y = 0; y < frameRows; ++y)
        for (int x = 0; x < w; ++x) {
            const kit8u expected = (y % 2 == 0 && y >= 2 && y <= 6) ? ref.at(x, y / 2) : 0;
            EXPECT_EQ(out[static_cast<std::size_t>(y * w + x)], expected) << x << "," << y;
        }
}

// ---- large planes: the thread team splits rows, results unchanged --------------------------

TEST(KitMedian, ThreadCountDoesNotChangeResults) {
    const int w = 1100, h = 600;  // over the size at which rows are shared out
    MarginPlane<kit16s> src(w, h, 3);
    kelvo_test::fillRandom(src, 9u);
    auto run = [&](int threads) {
        const kelvo_test::ThreadCount team(threads);
        // Destinations have a step of 2w bytes, so their rows are packed; the three results are
        // joined for one comparison between one and four threads.
        std::vector<kit16s> a(static_cast<std::size_t>(w) * h), b(a.size()), c(a.size());
        EXPECT_EQ(kitMedianCross_16s_C1(src.origin(), src.step(), a.data(), 2 * w, {w, h}, 55), 0);
        EXPECT_EQ(kitMedianCross_16s_C1(src.origin(), src.step(), b.data(), 2 * w, {w, h}, 33), 0);
        EXPECT_EQ(kitMedian_16s_C1(src.origin(), src.step(), c.data(), 2 * w, {w, h}, {7, 7}, {3, 3}), 0);
        a.insert(a.end(), b.begin(), b.end());
        a.insert(a.end(), c.begin(), c.end());
        return a;
    };
    const auto one = run(1);
    const auto many = run(4);
    EXPECT_TRUE(one == many);
}

// ---- statuses -----------------------------------------------------------------------------

TEST(KitMedian, RefusalsWriteNothing) {
    MarginPlane<kit8u> src(4, 4, 3);
    kelvo_test::fillRandom(src, 1u);
    std::vector<kit8u> dst(16, 42);
    const ImSize roi{4, 4};
    struct Case {
        const char* what;
        int expected;
        int status;
    };
    kit8u* d = dst.data();
    const kit8u* s = src.origin();
    const int ss = src.step();
    // One bad argument per case: null pointers, empty or negative regions, a mask that is neither
    // 33 nor 55, an empty mask, an anchor outside the mask or negative, and the column and row
    // masks swapped.
    const Case cases[] = {
        {"null src", kitStsNullPtrErr, kitMedianCross_8u_C1(nullptr, ss, d, 4, roi, 33)},
        {"null dst", kitStsNullPtrErr, kitMedianCross_8u_C1(s, ss, nullptr, 4, roi, 33)},
        {"empty", kitStsSizeErr, kitMedianCross_8u_C1(s, ss, d, 4, {0, 4}, 33)},
        {"negative", kitStsSizeErr, kitMedianCross_8u_C1(s, ss, d, 4, {4, -1}, 55)},
        {"mask 44", kitStsBadArgErr, kitMedianCross_8u_C1(s, ss, d, 4, roi, 44)},
        {"square null", kitStsNullPtrErr, kitMedian_8u_C1(s, ss, nullptr, 4, roi, {3, 3}, {1, 1})},
        {"square empty mask", kitStsSizeErr, kitMedian_8u_C1(s, ss, d, 4, roi, {0, 3}, {0, 1})},
        {"anchor outside", kitStsBadArgErr, kitMedian_8u_C1(s, ss, d, 4, roi, {3, 3}, {3, 1})},
        {"negative anchor", kitStsBadArgErr, kitMedian_8u_C1(s, ss, d, 4, roi, {3, 3}, {1, -1})},
        {"column mask", kitStsBadArgErr, kitMedianColumn_8u_C1(s, ss, d, 4, roi, 31)},
        {"row mask", kitStsBadArgErr, kitMedianRow_8u_C1(s, ss, d, 4, roi, 13)},
        {"row empty", kitStsSizeErr, kitMedianRow_8u_C1(s, ss, d, 4, {4, 0}, 31)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.status, c.expected) << c.what;
    for (kit8u v : dst) EXPECT_EQ(v, 42);

    std::vector<kit16s> sd(16, 42);
    MarginPlane<kit16s> s16(4, 4, 3);
    // The 16-bit forms refuse mask 0 and an empty region, and sd must keep its fill of 42.
    EXPECT_EQ(kitMedianCross_16s_C1(s16.origin(), s16.step(), sd.data(), 8, roi, 0), kitStsBadArgErr);
    EXPECT_EQ(kitMedian_16s_C1(s16.origin(), s16.step(), sd.data(), 8, {0, 0}, {3, 3}, {1, 1}), kitStsSizeErr);
    for (kit16s v : sd) EXPECT_EQ(v, 42);
}

}  // namespace
