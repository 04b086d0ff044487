// Line doubling, half-sample shifts and neighbour bounds against sample-by-sample
// models.
#include <gtest/gtest.h>

#include <vector>

#include "image/plane.h"
#include "video/superres/half_pel_shift.h"
#include "video/superres/line_double.h"
#include "video/candidates/neighbour_bounds.h"
#include "video/plane_fills.h"

namespace {

using U8 = unsigned char;
using kelvo_test::fillRandom;
using kelvo_test::fillValue;

// Halves round to the even neighbour: 10 + 13 = 23 gives 23 >> 1 = 11, which is odd, so (23 + 1)
// >> 1 = 12; 21 gives 10. With an arithmetic right shift, -3 gives -2.
int meanEven(int a, int b) {
    const int s = a + b;
    return (s + ((s >> 1) & 1)) >> 1;
}

// ---- line doubling ---------------------------------------------------------------------------

TEST(LineDouble, RowsOnlyRoundsTheMeanToEven) {
    // Here the block is 1 wide and 2 high at (0, 0), with an output pitch of 1 and type 1 (rows
    // only). Output row 2r copies source row r, and row 2r + 1 is the mean of rows r and r + 1, so
    // the last output row also reads source row 2.
    Plane<U8> src(1, 3);
    src.row(0)[0] = 10;
    src.row(1)[0] = 13;
    src.row(2)[0] = 13;  // the row below the block
    U8 out[4] = {};
    EXPECT_EQ(lineDouble(src, 1, 2, 0, 0, out, 1, 1), 1);
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[1], 12);  // 11.5 to the even 12
    EXPECT_EQ(out[2], 13);
    EXPECT_EQ(out[3], 13);
}

// Type 2 on a 1 x 1 block writes a 2 x 2 output, reading the right, lower and diagonal samples
// outside the block.
TEST(LineDouble, BothDirectionsTakesTheMeanOfTheHorizontalMeans) {
    Plane<U8> src(2, 2);
    src.row(0)[0] = 0;
    src.row(0)[1] = 1;
    src.row(1)[0] = 1;
    src.row(1)[1] = 1;
    U8 out[4] = {9, 9, 9, 9};
    EXPECT_EQ(lineDouble(src, 1, 1, 0, 0, out, 2, 2), 1);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);  // M(0, 1)
    EXPECT_EQ(out[2], 0);  // M(0, 1)
    EXPECT_EQ(out[3], 0);  // M(M(0, 1), M(1, 1)) = M(0, 1); the four-sample mean would give 1
}

// Types 0, 3 and -1 must each return 0 and leave all 64 output samples at 77.
TEST(LineDouble, OtherTypesWriteNothing) {
    Plane<U8> src(4, 4);
    fillRandom(src, 1, 0, 255);
    std::vector<U8> out(64, 77);
    for (int type : {0, 3, -1}) EXPECT_EQ(lineDouble(src, 2, 2, 0, 0, out.data(), 8, type), 0) << type;
    for (U8 v : out) EXPECT_EQ(v, 77);
}

// A 5 x 4 block at (2, 1) of a 9 x 7 plane. The right and lower neighbours reach column 7 and row
// 5, still inside the plane.
template <typename T>
void checkLineDouble(int lo, int hi) {
    const int w = 5, h = 4, x = 2, y = 1;
    Plane<T> src(9, 7);
    fillRandom(src, 7, lo, hi);
    auto s = [&](int i, int j) { return static_cast<int>(src.row(y + j)[x + i]); };
    for (int type = 1; type <= 2; ++type) {
        const int outW = type == 1 ? w : 2 * w;
        // The 13-sample pitch leaves 3 samples after a type 2 row and 8 after a type 1 row; they
        // must keep the -7 fill.
        const int pitch = 2 * w + 3;  // samples per output row, wider than written
        std::vector<T> out(static_cast<std::size_t>(pitch * 2 * h), static_cast<T>(-7));
        int rc = 0;
        // The 16-bit call is given pitch * 2 while its output is indexed in samples, so its pitch
        // counts bytes.
        if constexpr (sizeof(T) == 1)
            rc = lineDouble(src, w, h, x, y, out.data(), pitch, type);
        else
            rc = lineDouble(src, w, h, x, y, out.data(), pitch * 2, type);
        ASSERT_EQ(rc, 1);
        for (int r = 0; r < 2 * h; ++r)
            for (int c = 0; c < pitch; ++c) {
                const T got = out[static_cast<std::size_t>(r * pitch + c)];
                if (c >= outW) {
                    EXPECT_EQ(got, static_cast<T>(-7)) << "beyond the row " << c;
                    continue;
                }
                int want;
                if (type == 1) {
                    // Type 1 copies even rows and averages odd rows from the source rows above and
                    // below; type 2 also fills odd columns from the right neighbour, and an odd
                    // column on an odd row takes the mean of the two horizontal means.
                    want = r % 2 == 0 ? s(c, r / 2) : meanEven(s(c, r / 2), s(c, r / 2 + 1));
                } else {
                    const int i = c / 2, j = r / 2;
                    if (c % 2 == 0 && r % 2 == 0) want = s(i, j);
                    else if (r % 2 == 0) want = meanEven(s(i, j), s(i + 1, j));
                    else if (c % 2 == 0) want = meanEven(s(i, j), s(i, j + 1));
                    else want = meanEven(meanEven(s(i, j), s(i + 1, j)), meanEven(s(i, j + 1), s(i + 1, j + 1)));
                }
                EXPECT_EQ(got, static_cast<T>(want)) << "type " << type << " at " << c << "," << r;
            }
    }
}

TEST(LineDouble, MatchesTheModelOnRandomBlocks) {
    checkLineDouble<U8>(0, 255);
    // The short range runs from -32768 to 32767, so rounding is also checked on negative sums,
    // which fit in an int.
    checkLineDouble<short>(-32768, 32767);
}

// ---- half-sample shifts ----------------------------------------------------------------------

template <typename T>
int shiftModel(const Plane<T>& s, int i, int j, int px, int py) {
    // v(a, b) reads column a of row b.
    auto v = [&](int a, int b) { return static_cast<int>(s.row(b)[a]); };
    // Phase (1, 1) takes the mean of the two horizontal pair means; other phases average the
    // sample with its right (px = 1) or lower (py = 1) neighbour.
    if (px == 1 && py == 1) return meanEven(meanEven(v(i, j + 1), v(i + 1, j + 1)), meanEven(v(i, j), v(i + 1, j)));
    return meanEven(v(i, j), v(i + px, j + py));
}

// p gives px = p & 1 and py = p >> 1. Phase 0 must copy every sample; every other phase must leave
// the last column and last row at the 500 fill, even where only one direction is shifted.
TEST(HalfPelShift, EachPhaseMatchesTheModelAndKeepsTheLastRowAndColumn) {
    const int W = 7, H = 5;
    Plane<short> src(W, H);
    fillRandom(src, 3, -32768, 32767);
    for (int p = 0; p < 4; ++p) {
        const int px = p & 1, py = p >> 1;
        Plane<short> dst(W, H);
        // Equal bounds make fillRandom write the constant 500.
        fillRandom(dst, 99, 500, 500);
        ASSERT_EQ(halfPelShift(src, dst, px, py), 1);
        for (int j = 0; j < H; ++j)
            for (int i = 0; i < W; ++i) {
                int want = p == 0 ? src.row(j)[i] : (i == W - 1 || j == H - 1 ? 500 : shiftModel(src, i, j, px, py));
                EXPECT_EQ(dst.row(j)[i], want) << p << " at " << i << "," << j;
            }
    }
}

// The three-plane overload must give, plane by plane, what the one-plane overload gives; only the
// 5 x 5 region is compared, since phase (1, 1) leaves the last row and column of dst and want
// unwritten.
TEST(HalfPelShift, ThreePlanesShiftEachPlane) {
    Planes3<U8> src(6, 6), dst(6, 6);
    fillRandom(src, 5, 0, 255);
    ASSERT_EQ(halfPelShift(src, dst, 1, 1), 1);
    for (int k = 0; k < 3; ++k) {
        Plane<U8> one(6, 6), want(6, 6);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x) one.row(y)[x] = src.row(k, y)[x];
        ASSERT_EQ(halfPelShift(one, want, 1, 1), 1);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x) EXPECT_EQ(dst.row(k, y)[x], want.row(y)[x]) << k;
    }
}

// px = 2 and py = -1 must each return 0, and dst must keep its constant 33.
TEST(HalfPelShift, InvalidPhaseWritesNothing) {
    Plane<U8> src(4, 4), dst(4, 4);
    fillRandom(src, 1, 0, 255);
    fillRandom(dst, 2, 33, 33);
    EXPECT_EQ(halfPelShift(src, dst, 2, 0), 0);
    EXPECT_EQ(halfPelShift(src, dst, 0, -1), 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.row(y)[x], 33);
}

// ---- neighbour bounds and selection ----------------------------------------------------------

TEST(NeighbourBounds, SquareTakesTheLastBrighterNeighbourNotTheBrightest) {
    // This checks a 1 x 1 block at (0, 0) with tolerance 0. Centre luma is 10; the neighbours (1,
    // 0), (0, 1) and (1, 1) have luma 50, 20 and 5. The upper bound comes from (0, 1), the last
    // brighter one, so its plane 1 is 100 + 10 + 2 = 112. The lower bound comes from (1, 1), whose
    // plane 2 is 100 + 20 + 3 = 123.
    Planes3<U8> src(2, 2), lower(1, 1), upper(1, 1);
    Plane<U8> mask(1, 1);
    const int luma[4] = {10, 50, 20, 5};  // (0,0), (1,0), (0,1), (1,1)
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 4; ++i) src.row(k, i / 2)[i % 2] = static_cast<U8>(k == 0 ? luma[i] : 100 + 10 * k + i);
    neighbourBounds2x2_8u_P3(src, 0, 0, 0, lower, upper, mask);
    EXPECT_EQ(upper.row(0, 0)[0], 20);
    EXPECT_EQ(upper.row(1, 0)[0], 112);  // the chroma of the (0, 1) neighbour
    EXPECT_EQ(lower.row(0, 0)[0], 5);
    EXPECT_EQ(lower.row(2, 0)[0], 123);
}

using BoundsFn = void (*)(const Planes3<U8>&, int, int, U8, Planes3<U8>&, Planes3<U8>&, Plane<U8>&);

// Model: go through the neighbours in order and keep the last one whose plane 0 sample is above
// the centre's for the upper bound, and the last one below it for the lower bound; with none, the
// pixel itself is used. All three planes come from the chosen pixel, with the tolerance added
// (capped at 255) or subtracted (floored at 0). The mask is not checked.
TEST(NeighbourBounds, MatchTheModelWithTolerance) {
    struct Case {
        BoundsFn fn;
        std::vector<std::pair<int, int>> n;
    };
    // V uses the pixel below, H the pixel to the right, and 2x2 checks right, below and diagonal
    // in that order.
    const Case cases[] = {{neighbourBoundsV_8u_P3, {{0, 1}}},
                          {neighbourBoundsH_8u_P3, {{1, 0}}},
                          {neighbourBounds2x2_8u_P3, {{1, 0}, {0, 1}, {1, 1}}}};
    Planes3<U8> src(9, 8);
    fillRandom(src, 11, 0, 255);
    const int x = 2, y = 1, bw = 5, bh = 4;
    const U8 tol = 20;
    for (const Case& c : cases) {
        Planes3<U8> lower(bw, bh), upper(bw, bh);
        Plane<U8> mask(bw, bh);
        c.fn(src, x, y, tol, lower, upper, mask);
        for (int j = 0; j < bh; ++j)
            for (int i = 0; i < bw; ++i) {
                auto luma = [&](int dx, int dy) { return src.row(0, y + j + dy)[x + i + dx]; };
                std::pair<int, int> up{0, 0}, lo{0, 0};
                for (auto d : c.n) {
                    if (luma(d.first, d.second) > luma(0, 0)) up = d;
                    if (luma(d.first, d.second) < luma(0, 0)) lo = d;
                }
                for (int k = 0; k < 3; ++k) {
                    const int u = src.row(k, y + j + up.second)[x + i + up.first];
                    const int l = src.row(k, y + j + lo.second)[x + i + lo.first];
                    EXPECT_EQ(upper.row(k, j)[i], std::min(255, u + tol));
                    EXPECT_EQ(lower.row(k, j)[i], std::max(0, l - tol));
                }
            }
    }
}

// Only plane 0 of the image, compared against the bounds at the same block offset, decides
// replacement. A replaced pixel takes all three planes from the fallback at the same image
// position, and pixels outside the block must not change.
TEST(NeighbourSelection, ReplacesSamplesOutsideTheBoundsByTheFallback) {
    const int x = 1, y = 2, bw = 4, bh = 3;
    Planes3<U8> fallback(8, 8), image(8, 8), lower(bw, bh), upper(bw, bh);
    Plane<U8> mask(bw, bh);
    fillRandom(fallback, 1, 0, 255);
    fillRandom(image, 2, 0, 255);
    fillValue(lower, 80);
    fillValue(upper, 160);
    Planes3<U8> before(8, 8);
    for (int k = 0; k < 3; ++k)
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c) before.row(k, r)[c] = image.row(k, r)[c];
    selectNeighbour_8u_P3(fallback, image, x, y, lower, upper, mask);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            const bool inBlock = c >= x && c < x + bw && r >= y && r < y + bh;
            const int l = before.row(0, r)[c];
            const bool replace = inBlock && (l > 160 || l < 80);
            // A replaced sample that is still out of range is replaced again from the same fallback.
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(image.row(k, r)[c], replace ? fallback.row(k, r)[c] : before.row(k, r)[c]) << c << "," << r;
        }
}

// With tolerance 255 the bounds become 0 and 255, so no luma can fall outside them. Neither
// selector may change its image or output then.
TEST(NeighbourSelection, FullToleranceReplacesNothing) {
    Planes3<U8> src(6, 6), fallback(6, 6), image(6, 6), lower(4, 4), upper(4, 4), out(4, 4), want(4, 4);
    Plane<U8> mask(4, 4), lo(4, 4), up(4, 4);
    fillRandom(src, 1, 0, 255);
    fillRandom(fallback, 2, 0, 255);
    fillRandom(image, 3, 0, 255);
    fillRandom(out, 4, 0, 255);
    neighbourBounds2x2_8u_P3(src, 1, 1, 255, lower, upper, mask);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(upper.row(k, j)[i], 255);
                EXPECT_EQ(lower.row(k, j)[i], 0);
            }
    Planes3<U8> imageBefore(6, 6);
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 6; ++j)
            for (int i = 0; i < 6; ++i) imageBefore.row(k, j)[i] = image.row(k, j)[i];
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) want.row(k, j)[i] = out.row(k, j)[i];
    selectNeighbour_8u_P3(fallback, image, 1, 1, lower, upper, mask);
    selectVerticalPair_8u_P3(255, src, fallback, 1, 1, out, lo, up, mask);
    for (int k = 0; k < 3; ++k) {
        for (int j = 0; j < 6; ++j)
            for (int i = 0; i < 6; ++i) EXPECT_EQ(image.row(k, j)[i], imageBefore.row(k, j)[i]);
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) EXPECT_EQ(out.row(k, j)[i], want.row(k, j)[i]);
    }
}

// The bounds come from plane 0 of rows y + j and y + j + 1. For example, a = 40, b = 70 and
// tolerance 10 give lo 30 and hi 80. Output luma 90 is above hi, so that pixel takes the fallback;
// luma 25 is below lo and is replaced too. Replacement writes all three planes from the fallback
// at (x + i, y + j).
TEST(NeighbourSelection, VerticalPairBoundsTheOutputByTheTwoRows) {
    const int x = 1, y = 1, bw = 4, bh = 3;
    Planes3<U8> src(7, 7), fallback(7, 7), out(bw, bh), before(bw, bh);
    Plane<U8> lower(bw, bh), upper(bw, bh), mask(bw, bh);
    fillRandom(src, 21, 0, 255);
    fillRandom(fallback, 22, 0, 255);
    fillRandom(out, 23, 0, 255);
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < bh; ++j)
            for (int i = 0; i < bw; ++i) before.row(k, j)[i] = out.row(k, j)[i];
    selectVerticalPair_8u_P3(10, src, fallback, x, y, out, lower, upper, mask);
    for (int j = 0; j < bh; ++j)
        for (int i = 0; i < bw; ++i) {
            const int a = src.row(0, y + j)[x + i], b = src.row(0, y + j + 1)[x + i];
            const int hi = std::min(255, std::max(a, b) + 10), lo = std::max(0, std::min(a, b) - 10);
            EXPECT_EQ(upper.row(j)[i], hi);
            EXPECT_EQ(lower.row(j)[i], lo);
            int l = before.row(0, j)[i];
            bool replaced = l > hi;
            if (replaced) l = fallback.row(0, y + j)[x + i];
            if (l < lo) replaced = true;
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(out.row(k, j)[i], replaced ? fallback.row(k, y + j)[x + i] : before.row(k, j)[i]);
        }
}

}  // namespace
