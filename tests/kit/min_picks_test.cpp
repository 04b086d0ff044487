// Successive masked minima of the kit: every pick, the final map and the count
// as one full row-major scan per pick gives them, on every code path, for a
// table of region sizes, boxes, pick counts, limits, ties, NaN and +inf; nothing
// written outside the region; the argument errors.
#include "kit/kit_min_picks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kit/pointwise_test_util.h"

namespace {

using kelvo_test::forEachCodePath;
using kelvo_test::sameBits;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kFill = 1e20f;

struct Picked {
    std::vector<int> xs, ys;
    std::vector<float> values;
    int count = 0;
};

// The definition: per pick one scan of the whole region in row order for the
// first smallest number (NaN skipped; none: the first sample at (0, 0)).
Picked reference(std::vector<float>& map, int stride, int w, int h, int bx, int by, int fx, int fy, float limit,
                 int maxPicks) {
    auto box = [&](long long u, long long v) {
        for (long long y = std::max(0LL, v - by); y <= std::min(v + by, static_cast<long long>(h) - 1); ++y)
            for (long long x = std::max(0LL, u - bx); x <= std::min(u + bx, static_cast<long long>(w) - 1); ++x)
                map[static_cast<std::size_t>(y * stride + x)] = kFill;
    };
    Picked p;
    box(fx, fy);
    for (int i = 0; i < maxPicks; ++i) {
        int bu = -1, bv = -1;
        for (int v = 0; v < h; ++v)
            for (int u = 0; u < w; ++u) {
                const float d = map[static_cast<std::size_t>(v * stride + u)];
                if (!std::isnan(d) && (bu < 0 || d < map[static_cast<std::size_t>(bv * stride + bu)])) {
                    bu = u;
                    bv = v;
                }
            }
        if (bu < 0) bu = bv = 0;
        const float m = map[static_cast<std::size_t>(bv * stride + bu)];
        p.xs.push_back(bu);
        p.ys.push_back(bv);
        p.values.push_back(m);
        box(bu, bv);
        if (m > limit) break;
        ++p.count;
    }
    return p;
}

enum class Fill { smooth, constant, someNaN, nanRows, allNaN, infRows, signedZeros };

std::vector<float> makeMap(Fill fill, int stride, int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(0.0f, 0.05f);
    std::vector<float> map(static_cast<std::size_t>(stride) * h, -123.0f);  // -123: outside the region
    for (int v = 0; v < h; ++v)
        for (int u = 0; u < w; ++u) {
            float d = 0.01f * static_cast<float>((u - w / 3) * (u - w / 3) + (v - h / 2) * (v - h / 2)) + noise(rng);
            d = std::round(d * 64.0f) / 64.0f;  // near ties become exact ties
            switch (fill) {
                case Fill::constant: d = 0.5f; break;
                case Fill::someNaN: d = (u + 2 * v) % 3 == 0 ? kNaN : d; break;
                case Fill::nanRows: d = v % 2 == 0 ? kNaN : d; break;
                case Fill::allNaN: d = kNaN; break;
                case Fill::infRows: d = v < h / 2 ? kNaN : (u == w - 1 ? kInf : kNaN); break;
                case Fill::signedZeros: d = (u + v) % 2 ? 0.0f : -0.0f; break;
                default: break;
            }
            map[static_cast<std::size_t>(v * stride + u)] = d;
        }
    return map;
}

}  // namespace

TEST(KitMinPicks, EveryPickAsOneFullScanPerPickOnEveryPath) {
    struct Case {
        int w, h, bx, by, fx, fy, maxPicks;
        float limit;
        Fill fill;
    };
    const float none = kInf;  // no limit: every pick counts (fill values too)
    const Case cases[] = {
        {25, 25, 1, 1, 12, 12, 7, none, Fill::smooth},       // the low-noise geometry
        {25, 25, 1, 1, 12, 12, 7, 0.3f, Fill::smooth},       // stopped by the limit
        {25, 25, 1, 1, 3, 20, 15, 0.0f, Fill::smooth},       // the first pick already above
        {37, 37, 2, 2, 18, 18, 11, none, Fill::smooth},      // wider boxes, deeper group
        {49, 49, 1, 1, 24, 24, 16, none, Fill::smooth},
        {70, 66, 1, 1, 35, 33, 9, none, Fill::smooth},       // rows and row minima beyond 64
        {70, 66, 1, 1, 35, 33, 9, none, Fill::someNaN},
        {25, 25, 1, 1, 12, 12, 7, none, Fill::constant},     // ties everywhere: row order decides
        {25, 25, 1, 1, 12, 12, 7, none, Fill::someNaN},
        {25, 25, 1, 1, 12, 12, 7, none, Fill::nanRows},
        {25, 25, 1, 1, 12, 12, 4, none, Fill::allNaN},       // no number: (0, 0), then the fill
        {9, 6, 1, 1, 4, 3, 5, none, Fill::infRows},          // +inf is a number, NaN is not
        {25, 25, 1, 1, 12, 12, 7, none, Fill::signedZeros},  // zeros of both signs tie
        {1, 1, 1, 1, 0, 0, 3, none, Fill::smooth},
        {3, 2, 0, 0, 1, 1, 6, none, Fill::smooth},           // boxes of one sample
        {5, 9, 2, 1, 40, -7, 6, none, Fill::smooth},         // the first box wholly outside
        {8, 8, -1, 1, 4, 4, 9, none, Fill::smooth},          // a negative half size masks nothing
        {17, 4, 1000000, 1, 8, 2, 3, none, Fill::smooth},    // a box wider than the region
        {25, 25, 1, 1, 12, 12, 0, none, Fill::smooth},       // no picks: the first box only
    };
    unsigned seed = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " box " + std::to_string(c.bx) + "," +
                     std::to_string(c.by) + " picks " + std::to_string(c.maxPicks) + " fill " +
                     std::to_string(static_cast<int>(c.fill)));
        const int stride = c.w + 3;
        const std::vector<float> start = makeMap(c.fill, stride, c.w, c.h, ++seed);
        std::vector<float> want = start;
        const Picked p = reference(want, stride, c.w, c.h, c.bx, c.by, c.fx, c.fy, c.limit, c.maxPicks);
        forEachCodePath([&](KitCpuLevel) {
            std::vector<float> map = start, rowBuf(static_cast<std::size_t>(kitMinPicksBufferLength(c.h)));
            std::vector<int> xs(static_cast<std::size_t>(c.maxPicks) + 1, -1), ys(xs.size(), -1);
            std::vector<float> values(xs.size(), -1.0f);
            int count = -1;
            ASSERT_EQ(kitMinPicks_32f_C1IR(map.data(), stride * static_cast<int>(sizeof(float)), ImSize{c.w, c.h}, c.bx,
                                           c.by, c.fx, c.fy, kFill, c.limit, c.maxPicks, xs.data(), ys.data(),
                                           values.data(), &count, rowBuf.data()),
                      kitStsNoErr);
            EXPECT_EQ(count, p.count);
            for (std::size_t i = 0; i < xs.size(); ++i) {
                if (i < p.xs.size()) {
                    EXPECT_EQ(xs[i], p.xs[i]) << i;
                    EXPECT_EQ(ys[i], p.ys[i]) << i;
                    EXPECT_TRUE(sameBits(values[i], p.values[i])) << i;
                } else {
                    EXPECT_EQ(xs[i], -1) << i;  // past the recorded picks: untouched
                }
            }
            for (std::size_t k = 0; k < map.size(); ++k) ASSERT_TRUE(sameBits(map[k], want[k])) << k;
        });
    }
}

TEST(KitMinPicks, ArgumentErrorsWriteNothing) {
    float map[4] = {3.0f, 1.0f, 2.0f, 0.5f}, buf[8];
    int xs[2] = {-1, -1}, ys[2] = {-1, -1}, count = -1;
    float values[2] = {-1.0f, -1.0f};
    const int step = 2 * static_cast<int>(sizeof(float));
    EXPECT_EQ(kitMinPicks_32f_C1IR(nullptr, step, ImSize{2, 2}, 0, 0, 0, 0, kFill, 1.0f, 2, xs, ys, values, &count, buf),
              kitStsNullPtrErr);
    EXPECT_EQ(kitMinPicks_32f_C1IR(map, step, ImSize{2, 2}, 0, 0, 0, 0, kFill, 1.0f, 2, xs, nullptr, values, &count, buf),
              kitStsNullPtrErr);
    EXPECT_EQ(kitMinPicks_32f_C1IR(map, step, ImSize{2, 2}, 0, 0, 0, 0, kFill, 1.0f, 2, xs, ys, values, &count, nullptr),
              kitStsNullPtrErr);
    EXPECT_EQ(kitMinPicks_32f_C1IR(map, step, ImSize{0, 2}, 0, 0, 0, 0, kFill, 1.0f, 2, xs, ys, values, &count, buf),
              kitStsSizeErr);
    EXPECT_EQ(kitMinPicks_32f_C1IR(map, step, ImSize{2, 2}, 0, 0, 0, 0, kFill, 1.0f, -1, xs, ys, values, &count, buf),
              kitStsSizeErr);
    EXPECT_EQ(map[0], 3.0f);
    EXPECT_EQ(xs[0], -1);
    EXPECT_EQ(count, -1);
    // No picks asked: the lists may be null.
    EXPECT_EQ(kitMinPicks_32f_C1IR(map, step, ImSize{2, 2}, 0, 0, 1, 1, kFill, 1.0f, 0, nullptr, nullptr, nullptr,
                                   &count, buf),
              kitStsNoErr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(map[3], kFill);
}
