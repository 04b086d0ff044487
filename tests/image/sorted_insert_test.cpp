// Sorted per-pixel insertion and running extremes on small hand-made planes, and
// against a plain sort / min / max on random planes.
#include "image/sorted_insert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "image/plane_routines.h"

namespace {

// Builds a plane one row high and as wide as the list, casting each int to T. For unsigned char,
// values must stay within 0..255 to keep their meaning.
template <typename T>
Plane<T> rowPlane(std::initializer_list<int> values) {
    Plane<T> p(static_cast<int>(values.size()), 1);
    int x = 0;
    for (int v : values) p.data[x++] = static_cast<T>(v);
    return p;
}

// Checks only the first values.size() entries of the plane's data, so it suits one-row planes. Any
// later columns go unchecked.
template <typename T>
void expectRow(const Plane<T>& p, std::initializer_list<int> values) {
    int x = 0;
    for (int v : values) {
        EXPECT_EQ(p.data[x], v) << "x " << x;
        ++x;
    }
}

template <typename T>
class SortedInsert : public ::testing::Test {};
using ElementTypes = ::testing::Types<short, unsigned char>;
TYPED_TEST_SUITE(SortedInsert, ElementTypes);

// Traced per pixel: 2 falls between 1 and 3, giving (1, 2, 3). 0 is below 1, so all entries shift
// and 5 drops out, giving (0, 1, 3). 6 is above 5 and changes nothing. 3 ties with list[1], giving
// (1, 3, 3), so a tie still pushes the largest entry out.
TYPED_TEST(SortedInsert, HandMadeCasesOfOneList) {
    using T = TypeParam;
    // Four pixels, each holding the list (1, 3, 5); each gets its own value.
    Plane<T> list[3] = {rowPlane<T>({1, 1, 1, 1}), rowPlane<T>({3, 3, 3, 3}), rowPlane<T>({5, 5, 5, 5})};
    Plane<T> v = rowPlane<T>({2, 0, 6, 3});
    Plane<unsigned char> mask(4, 1);
    insertSorted(v, list, 3, mask);
    expectRow(list[0], {1, 0, 1, 1});
    expectRow(list[1], {2, 1, 3, 3});
    expectRow(list[2], {3, 3, 5, 3});
    // The mask holds the last comparison: v < the old list[0].
    expectRow(mask, {0, 255, 0, 0});
}

// A one-entry list is a running minimum: 3 replaces 4, 4 and 5 leave 4, 0 stays 0, and 17 replaces
// 200.
TYPED_TEST(SortedInsert, SingleEntryListKeepsTheMinimum) {
    using T = TypeParam;
    Plane<T> list[1] = {rowPlane<T>({4, 4, 4, 0, 200})};
    Plane<T> v = rowPlane<T>({3, 4, 5, 0, 17});
    Plane<unsigned char> mask(5, 1);
    insertSorted(v, list, 1, mask);
    expectRow(list[0], {3, 4, 4, 0, 17});
}

// Filling every slot with 32767, the largest short, makes each slot act as empty. After inserting
// 7, 4 and 9, the three slots hold them in ascending order.
TEST(SortedInsertFresh, SixteenBitListFilledWithTheLargestValue) {
    Plane<short> list[3] = {Plane<short>(2, 2), Plane<short>(2, 2), Plane<short>(2, 2)};
    for (auto& p : list) fillPlane(static_cast<short>(32767), p);
    Plane<unsigned char> mask(2, 2);
    Plane<short> v(2, 2);
    for (short value : {7, 4, 9}) {
        fillPlane(value, v);
        insertSorted(v, list, 3, mask);
    }
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            EXPECT_EQ(list[0].row(y)[x], 4);
            EXPECT_EQ(list[1].row(y)[x], 7);
            EXPECT_EQ(list[2].row(y)[x], 9);
        }
}

// Each pixel's list is checked against its full history of values after every round. Odd rounds
// draw from a narrow range near the minimum, so values tie with entries already held. Even rounds
// span the whole range, including the fill value.
TYPED_TEST(SortedInsert, KeepsTheSmallestValuesInOrder) {
    using T = TypeParam;
    const int w = 13;
    const int h = 3;
    const int n = 5;
    const int maxValue = std::is_same_v<T, short> ? 32767 : 255;
    const int minValue = std::is_same_v<T, short> ? -32768 : 0;
    std::mt19937 rng(31);
    std::uniform_int_distribution<int> small(minValue, minValue + 20);  // many ties
    std::uniform_int_distribution<int> wide(minValue, maxValue);
    std::vector<Plane<T>> list;
    for (int i = 0; i < n; ++i) {
        list.emplace_back(w, h);
        fillPlane(static_cast<T>(maxValue), list.back());
    }
    // Only the lists are asserted afterwards; the mask's contents are never read here.
    Plane<unsigned char> mask(w + 3, h + 1);  // larger than the compared area
    std::vector<std::vector<int>> seen(static_cast<std::size_t>(w) * h);
    Plane<T> v(w, h);
    for (int round = 0; round < 9; ++round) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int value = round % 2 ? small(rng) : wide(rng);
                v.row(y)[x] = static_cast<T>(value);
                seen[static_cast<std::size_t>(y) * w + x].push_back(value);
            }
        insertSorted(v, list.data(), n, mask);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::vector<int> sorted = seen[static_cast<std::size_t>(y) * w + x];
                std::sort(sorted.begin(), sorted.end());
                for (int i = 0; i < n; ++i) {
                    // While fewer than n values have been seen, the unreached slots must still
                    // hold the fill value. For example, after round 0 entries 1 to 4 equal
                    // maxValue.
                    const int expected = i < static_cast<int>(sorted.size()) ? sorted[i] : maxValue;
                    ASSERT_EQ(list[i].row(y)[x], expected) << "round " << round << " entry " << i;
                }
            }
    }
}

// Both accumulators start from the same random values. The offsets place an aw x ah window inside
// src: 4 + 7 = 11 = sw and 3 + 5 = 8 = sh, so the largest offset reaches the source's edges
// exactly. Masks must be 255 only on a strict improvement; ties give 0.
TYPED_TEST(SortedInsert, RunningExtremesOfShiftedWindows) {
    using T = TypeParam;
    const int sw = 11;
    const int sh = 8;
    const int aw = 7;
    const int ah = 5;
    std::mt19937 rng(37);
    const int lo = std::is_same_v<T, short> ? -300 : 0;
    std::uniform_int_distribution<int> d(lo, lo + 40);  // equal values happen
    Plane<T> src(sw, sh);
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x) src.row(y)[x] = static_cast<T>(d(rng));
    Plane<T> accMin(aw, ah);
    Plane<T> accMax(aw, ah);
    for (int y = 0; y < ah; ++y)
        for (int x = 0; x < aw; ++x) accMin.row(y)[x] = accMax.row(y)[x] = static_cast<T>(d(rng));
    Plane<unsigned char> maskMin(aw, ah);
    Plane<unsigned char> maskMax(aw, ah);
    const int ox[] = {0, 4, 2, 3};
    const int oy[] = {0, 3, 1, 2};
    for (int i = 0; i < 4; ++i) {
        // Snapshot of both accumulators before the update: the first aw*ah ints hold the minimum,
        // the rest the maximum.
        std::vector<int> before(static_cast<std::size_t>(aw) * ah * 2);
        for (int y = 0; y < ah; ++y)
            for (int x = 0; x < aw; ++x) {
                before[static_cast<std::size_t>(y) * aw + x] = accMin.row(y)[x];
                before[static_cast<std::size_t>(aw) * ah + y * aw + x] = accMax.row(y)[x];
            }
        updateMin(src, ox[i], oy[i], accMin, maskMin);
        updateMax(src, ox[i], oy[i], accMax, maskMax);
        for (int y = 0; y < ah; ++y)
            for (int x = 0; x < aw; ++x) {
                const int s = src.row(y + oy[i])[x + ox[i]];
                const int bMin = before[static_cast<std::size_t>(y) * aw + x];
                const int bMax = before[static_cast<std::size_t>(aw) * ah + y * aw + x];
                ASSERT_EQ(accMin.row(y)[x], std::min(s, bMin));
                ASSERT_EQ(accMax.row(y)[x], std::max(s, bMax));
                ASSERT_EQ(maskMin.row(y)[x], s < bMin ? 255 : 0);
                ASSERT_EQ(maskMax.row(y)[x], s > bMax ? 255 : 0);
            }
    }
}

// The accumulator is copied from the very window compared, so every sample ties. Prefilling the
// mask with 7 shows that the updates write every mask entry, not only the changed ones.
TYPED_TEST(SortedInsert, WindowEqualToTheAccumulatorChangesNothing) {
    using T = TypeParam;
    Plane<T> src(6, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) src.row(y)[x] = static_cast<T>(x * 3 + y);
    Plane<T> acc(4, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) acc.row(y)[x] = src.row(y + 1)[x + 2];
    Plane<unsigned char> mask(4, 2);
    fillPlane(static_cast<unsigned char>(7), mask);
    updateMin(src, 2, 1, acc, mask);
    updateMax(src, 2, 1, acc, mask);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(acc.row(y)[x], src.row(y + 1)[x + 2]);
            EXPECT_EQ(mask.row(y)[x], 0);
        }
}

// Only plane 0 decides. A strictly better plane-0 value copies all three planes of that source
// pixel, while a tie keeps the accumulator's own chroma (pixel 0 keeps 100 and 200). accMax is
// copied before updateMinPixel runs, so both updates start from the same values.
TEST(SortedInsertPixel, WholePixelsChosenByPlaneZero) {
    // Source window at (1, 0) of a 4 x 1 three-plane source; accumulator of 3 pixels.
    Planes3<unsigned char> src(4, 1);
    Planes3<unsigned char> acc(3, 1);
    const int srcVals[3][4] = {{0, 10, 20, 30}, {0, 1, 2, 3}, {0, 4, 5, 6}};
    // Pixel 0: equal plane 0 (10) with other chroma; pixel 1: smaller (20 < 25);
    // pixel 2: larger (30 > 25).
    const int accVals[3][3] = {{10, 25, 25}, {100, 101, 102}, {200, 201, 202}};
    for (int k = 0; k < 3; ++k) {
        for (int x = 0; x < 4; ++x) src.row(k, 0)[x] = static_cast<unsigned char>(srcVals[k][x]);
        for (int x = 0; x < 3; ++x) acc.row(k, 0)[x] = static_cast<unsigned char>(accVals[k][x]);
    }
    Planes3<unsigned char> accMax(3, 1);
    copyImage(acc, accMax);
    Plane<unsigned char> mask(3, 1);

    updateMinPixel(src, 1, 0, acc, mask);
    const int expMin[3][3] = {{10, 20, 25}, {100, 2, 102}, {200, 5, 202}};
    for (int k = 0; k < 3; ++k)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(acc.row(k, 0)[x], expMin[k][x]) << k << "," << x;
    expectRow(mask, {0, 255, 0});

    updateMaxPixel(src, 1, 0, accMax, mask);
    const int expMax[3][3] = {{10, 25, 30}, {100, 101, 3}, {200, 201, 6}};
    for (int k = 0; k < 3; ++k)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(accMax.row(k, 0)[x], expMax[k][x]) << k << "," << x;
    expectRow(mask, {0, 0, 255});
}

}  // namespace
