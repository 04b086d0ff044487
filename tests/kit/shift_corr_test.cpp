// Shifted correlation of the kit: every map cell as the scalar sums in the
// header's order give it, on every code path; nothing written between or
// beyond the maps; the argument errors.
#include "kit/kit_shift_corr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "kit/pointwise_test_util.h"

namespace {

using kelvo_test::forEachCodePath;
using kelvo_test::sameBits;

// Sum over [x, x + width) of the column sums V in the header's order: pairs,
// fours, ... up to the largest power of two, then the lower set bits.
float rowSum(const std::vector<float>& V, int x, int width) {
    int top = 0;
    while ((2 << top) <= width) ++top;
    // Level n at column c: the sum of V[c .. c + 2^n) as the doubling gives it.
    auto level = [&V](int n, int c, auto& self) -> float {
        if (n == 0) return V[static_cast<std::size_t>(c)];
        volatile float s = self(n - 1, c, self) + self(n - 1, c + (1 << (n - 1)), self);
        return s;
    };
    volatile float c = level(top, x, level);
    int off = 1 << top;
    for (int b = top - 1; b >= 0; --b) {
        if (((width >> b) & 1) == 0) continue;
        c = c + level(b, x + off, level);
        off += 1 << b;
    }
    return c;
}

}  // namespace

TEST(KitShiftCorr, EveryCellAsTheScalarSumsOnEveryPath) {
    struct Case {
        int pw, ph, refCount, refStep, rowCount, rowGap, planes, dxFirst, dxCount, dy0, dy1, dyCount;
    };
    // The search's geometry (patch 8, step 3, the two rows' displacement ranges
    // three apart), patch 12 and 5 (a remainder after the fours), one row, a row
    // gap beyond the patch, references further apart than the patch, two and
    // three planes, ranges not enclosing 0; patch 8 at step 4 with two and three
    // planes.
    const Case cases[] = {
        {8, 8, 7, 3, 2, 3, 1, -13, 28, -10, -13, 25},
        {12, 12, 3, 4, 2, 4, 2, -5, 11, -3, -7, 9},
        {5, 3, 4, 2, 1, 0, 3, -2, 5, 1, 0, 4},
        {4, 4, 5, 6, 2, 6, 1, 2, 3, -4, -8, 3},
        {6, 2, 9, 1, 2, 1, 2, -3, 7, 0, -1, 2},
        {16, 16, 2, 5, 2, 5, 1, -4, 9, -3, -6, 7},
        {8, 8, 9, 4, 2, 4, 2, -14, 29, -10, -14, 25},
        {8, 8, 5, 4, 2, 4, 3, -14, 29, -10, -14, 25},
    };
    unsigned seed = 17;
    for (const Case& c : cases) {
        SCOPED_TRACE("patch " + std::to_string(c.pw) + "x" + std::to_string(c.ph) + " refs " +
                     std::to_string(c.refCount) + " step " + std::to_string(c.refStep) + " planes " +
                     std::to_string(c.planes));
        const KitShiftGeometry g{{c.pw, c.ph}, c.refCount, c.refStep, c.rowCount, c.rowGap,
                                 c.dxFirst, c.dxCount, {c.dy0, c.dy1}, c.dyCount};
        // Planes just as large as the pixels the call may read (the references'
        // and their displaced pixels), so that a read beyond them is caught
        // under the address sanitizer; the references start at (mx, my).
        const int columns = (c.refCount - 1) * c.refStep + c.pw;
        int dyLo = c.dy0, dyHi = c.dy0 + c.dyCount - 1;  // row offsets from reference row 0
        if (c.rowCount == 2) {
            dyLo = std::min(dyLo, c.rowGap + c.dy1);
            dyHi = std::max(dyHi, c.rowGap + c.dy1 + c.dyCount - 1);
        }
        const int mx = std::max(0, -c.dxFirst), my = std::max(0, -dyLo);
        const int pw = mx + std::max(columns, columns + c.dxFirst + c.dxCount - 1);
        const int ph = my + std::max((c.rowCount == 2 ? c.rowGap : 0) + c.ph, dyHi + c.ph);
        std::mt19937 rng(++seed);
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        std::vector<std::vector<float>> planes(static_cast<std::size_t>(c.planes),
                                               std::vector<float>(static_cast<std::size_t>(pw) * ph));
        for (auto& p : planes)
            for (float& x : p) x = value(rng);
        std::vector<const float*> src;
        for (auto& p : planes) src.push_back(p.data() + static_cast<std::size_t>(my) * pw + mx);
        auto at = [&](int q, int x, int y) {
            return planes[static_cast<std::size_t>(q)][static_cast<std::size_t>(my + y) * pw + mx + x];
        };
        // Maps with a spare column and a gap between maps, to catch stray writes.
        const int mapW = c.dxCount + 1;
        const int mapStride = mapW * c.dyCount + 5;
        const int mapCount = c.rowCount * c.refCount;
        std::vector<float> work(static_cast<std::size_t>(kitShiftCorrWorkFloats(g)));
        ASSERT_GT(work.size(), 0u);
        const int fs = static_cast<int>(sizeof(float));
        forEachCodePath([&](KitCpuLevel) {
            std::vector<float> maps(static_cast<std::size_t>(mapStride) * mapCount, -9.0f);
            float* rows[2] = {maps.data(), maps.data() + static_cast<std::size_t>(c.refCount) * mapStride};
            ASSERT_EQ(kitShiftCorr_32f_C1R(src.data(), pw * fs, c.planes, g, rows, mapW * fs, mapStride,
                                           work.data()),
                      kitStsNoErr);
            for (int a = 0; a < c.rowCount; ++a)
                for (int k = 0; k < c.refCount; ++k) {
                    const float* map = maps.data() + static_cast<std::size_t>(a * c.refCount + k) * mapStride;
                    for (int dyi = 0; dyi < c.dyCount; ++dyi)
                        for (int dxi = 0; dxi < c.dxCount; ++dxi) {
                            const int dx = c.dxFirst + dxi, dy = (a == 0 ? c.dy0 : c.dy1) + dyi;
                            const int x0 = k * c.refStep, y0 = a * c.rowGap;
                            // Column sums of the reference's columns: runs of rows
                            // (from the first product, rows in order), split where
                            // the two reference rows overlap.
                            std::vector<float> V(static_cast<std::size_t>(c.pw));
                            for (int i = 0; i < c.pw; ++i) {
                                // Rows [j0, j1) counted from reference row 0.
                                auto run = [&](int j0, int j1) {
                                    volatile float s = 0.0f;
                                    for (int j = j0; j < j1; ++j) {
                                        volatile float p = at(0, x0 + i, j) * at(0, x0 + i + dx, j + dy);
                                        for (int q = 1; q < c.planes; ++q) {
                                            volatile float t = at(q, x0 + i, j) * at(q, x0 + i + dx, j + dy);
                                            p = p + t;
                                        }
                                        s = j == j0 ? p : s + p;
                                    }
                                    return static_cast<float>(s);
                                };
                                volatile float v = 0.0f;
                                if (c.rowCount == 2 && c.rowGap < c.ph)
                                    v = a == 0 ? run(0, c.rowGap) + run(c.rowGap, c.ph)
                                               : run(c.rowGap, c.ph) + run(c.ph, c.ph + c.rowGap);
                                else
                                    v = run(y0, y0 + c.ph);
                                V[static_cast<std::size_t>(i)] = v;
                            }
                            const float want = rowSum(V, 0, c.pw);
                            const float got = map[static_cast<std::size_t>(dyi) * mapW + dxi];
                            ASSERT_TRUE(sameBits(got, want)) << "row " << a << " ref " << k << " d " << dx << ","
                                                             << dy << ": " << got << " vs " << want;
                        }
                    for (int dyi = 0; dyi < c.dyCount; ++dyi)
                        ASSERT_EQ(map[static_cast<std::size_t>(dyi) * mapW + c.dxCount], -9.0f);
                    for (int e = mapW * c.dyCount; e < mapStride; ++e) ASSERT_EQ(map[e], -9.0f);
                }
        });
    }
}

TEST(KitShiftCorr, ArgumentErrorsWriteNothing) {
    const KitShiftGeometry good{{2, 2}, 2, 1, 1, 0, 0, 2, {0, 0}, 2};
    std::vector<float> plane(64, 1.0f), maps(64, -1.0f), work(256);
    const float* src[1] = {plane.data()};
    const float* none[1] = {nullptr};
    float* dst[2] = {maps.data(), maps.data() + 32};
    float* noDst[2] = {nullptr, nullptr};
    const int step = 8 * static_cast<int>(sizeof(float));
    EXPECT_EQ(kitShiftCorr_32f_C1R(nullptr, step, 1, good, dst, step, 16, work.data()), kitStsNullPtrErr);
    EXPECT_EQ(kitShiftCorr_32f_C1R(none, step, 1, good, dst, step, 16, work.data()), kitStsNullPtrErr);
    EXPECT_EQ(kitShiftCorr_32f_C1R(src, step, 1, good, noDst, step, 16, work.data()), kitStsNullPtrErr);
    EXPECT_EQ(kitShiftCorr_32f_C1R(src, step, 1, good, dst, step, 16, nullptr), kitStsNullPtrErr);
    EXPECT_EQ(kitShiftCorr_32f_C1R(src, step, 0, good, dst, step, 16, work.data()), kitStsSizeErr);
    KitShiftGeometry bad[4] = {good, good, good, good};
    bad[0].patch.width = 0;
    bad[1].rowCount = 3;
    bad[2].rowCount = 2;  // two rows without a gap
    bad[3].dxCount = 0;
    for (const auto& g : bad) {
        EXPECT_EQ(kitShiftCorr_32f_C1R(src, step, 1, g, dst, step, 16, work.data()), kitStsSizeErr);
        EXPECT_EQ(kitShiftCorrWorkFloats(g), 0);
    }
    for (float x : maps) EXPECT_EQ(x, -1.0f);
}
