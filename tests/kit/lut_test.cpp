// Look-up tables of the kit: the callers' curves (tone and magnitude curves,
// blend weight tables), the pass-through rules, degenerate level tables, a
// long-double reference for the cubic, statuses, byte tables, both code paths.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "kit/kit_lut.h"
#include "test_planes.h"
#include "support/thread_count.h"

namespace {

// Copies the floats' bit patterns into integers so that vector comparison is bitwise: a NaN then
// matches only a NaN with the same sign and payload, and -0 differs from +0, which float == would
// hide.
std::vector<std::uint32_t> bitsOf(const std::vector<float>& v) {
    std::vector<std::uint32_t> b(v.size());
    std::memcpy(b.data(), v.data(), v.size() * sizeof(float));
    return b;
}

// Applies the cubic curve to a copy of the samples, as one row.
std::vector<float> cubic(std::vector<float> s, const std::vector<float>& values, const std::vector<float>& levels) {
    // The samples are taken by value, so the caller's vector is untouched and the curve's result
    // comes back as a new vector; the step is in bytes (n floats of 4 bytes) and the region is one
    // row of n samples. A nonzero status fails the test, but the samples are still returned.
    const int n = static_cast<int>(s.size());
    EXPECT_EQ(kitLutCubic_32f_C1I(s.data(), n * 4, {n, 1}, values.data(), levels.data(),
                                  static_cast<int>(levels.size())),
              0);
    return s;
}

// The out-of-place form writes into a destination prefilled with -99, so a sample the function
// skipped shows up as -99 rather than as a copy of the source.
std::vector<float> linear(const std::vector<float>& s, const std::vector<float>& values,
                          const std::vector<float>& levels) {
    const int n = static_cast<int>(s.size());
    std::vector<float> d(s.size(), -99.0f);
    EXPECT_EQ(kitLutLinear_32f_C1(s.data(), n * 4, d.data(), n * 4, {n, 1}, values.data(), levels.data(),
                                  static_cast<int>(levels.size())),
              0);
    return d;
}

// Nine-point power curve scaled by `top`, as the tone objects build it.
void powerCurve(float top, float e, std::vector<float>& values, std::vector<float>& levels) {
    // Level i is top·i/8 and value i is top·(i/8)^e, so e = 1 makes values equal levels (the
    // identity) and e = 2 puts every point on x²/top; e.g. top 1.001, i 4: level 0.5005, value
    // 1.001·0.5^e.
    values.resize(9);
    levels.resize(9);
    for (int i = 0; i < 9; ++i) {
        levels[static_cast<std::size_t>(i)] = top * static_cast<float>(i) / 8.0f;
        values[static_cast<std::size_t>(i)] = top * std::pow(static_cast<float>(i) / 8.0f, e);
    }
}

// The cubic through the window's points, in long double (the documented rule:
// window j = clamp(k - 1, 0, n - 4), k the interval holding x).
long double cubicReference(float x, const std::vector<float>& values, const std::vector<float>& levels) {
    // The scan stops at k = n - 2 at most, so a sample above the last level still uses the last
    // interval, and k stays 0 for samples below levels[1].
    const int n = static_cast<int>(levels.size());
    int k = 0;
    while (k + 1 < n - 1 && levels[static_cast<std::size_t>(k + 1)] <= x) ++k;
    // Fewer than four levels shrink the window to all n points: n = 2 gives the straight line and
    // n = 3 the parabola.
    const int m = n < 4 ? n : 4;
    // With n = 9: a sample in interval 4 uses points 3..6; interval 0 uses 0..3 (k - 1 = -1
    // clamped to 0); interval 7 uses 5..8 (k - 1 = 6 clamped to n - m = 5).
    int j = std::max(0, std::min(k - 1, n - m));
    long double r = 0;
    // Lagrange form: each window value is weighted by the product over the other window points of
    // (x - l_p) / (l_q - l_p), which is 1 at its own level and 0 at the others; working in long
    // double keeps the reference's own rounding far below the float tolerance it is compared with.
    for (int q = 0; q < m; ++q) {
        long double term = values[static_cast<std::size_t>(j + q)];
        for (int p = 0; p < m; ++p)
            if (p != q)
                term *= (static_cast<long double>(x) - levels[static_cast<std::size_t>(j + p)]) /
                        (static_cast<long double>(levels[static_cast<std::size_t>(j + q)]) -
                         levels[static_cast<std::size_t>(j + p)]);
        r += term;
    }
    return r;
}

// ---- cubic: the callers' curves ------------------------------------------------------------

TEST(KitLutCubic, ToneCurvePoints) {
    std::vector<float> values, levels;
    // b = 1: exponent 3.5 / 4.5; the level 0.5005 maps to 0.583848.
    powerCurve(1.001f, 3.5f / 4.5f, values, levels);
    // Samples: a knot, the first level, the last level (1.001), a point inside the last interval,
    // and 1.5 and -0.1 outside the table; out[0] must equal the table value exactly, and the
    // samples at or beyond the ends keep their values.
    const auto out = cubic({levels[4], 0.0f, levels[8], 1.0f, 1.001f, 1.5f, -0.1f}, values, levels);
    EXPECT_EQ(out[0], values[4]);
    EXPECT_NEAR(out[0], 0.583848f, 1e-6f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[2], levels[8]);  // the last level passes unchanged
    EXPECT_GT(out[3], values[7]);  // 1.0 lies inside the last interval
    EXPECT_LT(out[3], values[8]);
    EXPECT_EQ(out[4], 1.001f);
    EXPECT_EQ(out[5], 1.5f);
    EXPECT_EQ(out[6], -0.1f);
    // b = -1: exponent 2, 0.5005 -> 0.25025.
    powerCurve(1.001f, 2.0f, values, levels);
    EXPECT_NEAR(cubic({levels[4]}, values, levels)[0], 0.25025f, 1e-7f);
    // A quadratic curve is reproduced by the cubic between its points.
    const auto mid = cubic({0.3f, 0.77f}, values, levels);
    // With e = 2 each point lies on x²/1.001 (value top·(i/8)² equals level²/top), and a cubic
    // through four points of a parabola is that parabola, so only float rounding separates the
    // result from x²/1.001.
    EXPECT_NEAR(mid[0], 0.3f * 0.3f / 1.001f, 5e-7f);
    EXPECT_NEAR(mid[1], 0.77f * 0.77f / 1.001f, 5e-7f);
}

TEST(KitLutCubic, IdentityCurveLeavesEverySampleUnchanged) {
    std::vector<float> values, levels;
    // With e = 1 the curve is the identity; samples from -0.2 to 1.2 fall below, inside and above
    // the table (0 to 1.001), and all must keep their exact bits, not merely come back close.
    powerCurve(1.001f, 1.0f, values, levels);
    std::vector<float> s(2000);
    kelvo_test::fillRandom(s, 3u, -0.2, 1.2);
    EXPECT_TRUE(bitsOf(cubic(s, values, levels)) == bitsOf(s));
    // Magnitude curve of the detail shaping: levels M i / 8, the sample equal to
    // M keeps its value.
    powerCurve(0.37f, 1.0f, values, levels);
    // With top 0.37 the last level is 0.37, the sample tested here.
    EXPECT_EQ(cubic({0.37f}, values, levels)[0], 0.37f);
}

TEST(KitLutCubic, PassesOutsideSamplesAndNaN) {
    std::vector<float> values, levels;
    powerCurve(1.0f, 2.0f, values, levels);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Both NaN signs, both infinities, a tiny negative below the first level, the last level 1.0
    // and two values above it; compared bitwise because a NaN never compares equal to itself.
    const std::vector<float> s = {nan, -nan, inf, -inf, -1e-30f, 1.0f, 3.0f, std::numeric_limits<float>::max()};
    EXPECT_TRUE(bitsOf(cubic(s, values, levels)) == bitsOf(s));
}

TEST(KitLutCubic, DegenerateLevelTablesNeverDivideByZero) {
    std::vector<float> s(500);
    kelvo_test::fillRandom(s, 4u, -0.5, 1.5);
    // The appended 0 equals every level of the all-zero table below, so a sample sitting on a
    // zero-width interval is covered too.
    s.push_back(0.0f);
    // Grey image: every level 0: nothing changes.
    EXPECT_TRUE(bitsOf(cubic(s, std::vector<float>(9, 0.0f), std::vector<float>(9, 0.0f))) == bitsOf(s));
    // Equal levels inside the table: the interval next to them is a line.
    const std::vector<float> lv = {0.0f, 0.25f, 0.25f, 0.5f, 1.0f};
    const std::vector<float> va = {0.0f, 0.1f, 0.3f, 0.6f, 1.0f};
    const auto out = cubic({0.3f, 0.25f, 0.1f, 0.75f}, va, lv);
    EXPECT_FLOAT_EQ(out[0], 0.3f + (0.3f - 0.25f) * (0.6f - 0.3f) / 0.25f);
    EXPECT_EQ(out[1], 0.3f);  // the level value of the last of the equal levels
    // Random samples from -0.5 to 1.5 over the table with the repeated level must all come out
    // finite: no infinity or NaN from a zero denominator.
    for (float v : cubic(s, va, lv)) EXPECT_TRUE(std::isfinite(v)) << v;
    // Decreasing levels: always finite, the interval holds the sample.
    const std::vector<float> down = {0.0f, 0.6f, 0.3f, 1.0f};
    for (float v : cubic(s, va, down)) EXPECT_TRUE(std::isfinite(v)) << v;
}

TEST(KitLutCubic, MatchesLongDoubleReference) {
    // A fixed seed keeps the tables repeatable; sizes below four (2, 3), exactly four, and longer
    // tables where the window slides are all compared with the long-double reference.
    std::mt19937 rng(8);
    for (const int n : {2, 3, 4, 5, 9, 12}) {
        std::vector<float> levels(static_cast<std::size_t>(n)), values(static_cast<std::size_t>(n));
        // Levels start at -0.3 and grow by 0.05 to 0.4 each step, so they strictly increase with
        // no zero-width interval; values are random in [-1, 1], so the curves are not monotone.
        float l = -0.3f;
        std::uniform_real_distribution<float> gap(0.05f, 0.4f), val(-1.0f, 1.0f);
        for (int i = 0; i < n; ++i) {
            levels[static_cast<std::size_t>(i)] = l;
            values[static_cast<std::size_t>(i)] = val(rng);
            l += gap(rng);
        }
        std::vector<float> s(3000);
        kelvo_test::fillRandom(s, static_cast<unsigned>(n), levels[0], levels.back());
        const auto out = cubic(s, values, levels);
        for (std::size_t i = 0; i < s.size(); ++i) {
            const long double ref = cubicReference(s[i], values, levels);
            // The tolerance is relative, 4e-7 · (1 + |ref|), so large results get a proportionally
            // wider bound.
            EXPECT_NEAR(out[i], static_cast<double>(ref), 4e-7 * (1 + std::fabs(static_cast<double>(ref))))
                << "n " << n << " x " << s[i];
        }
    }
}

TEST(KitLutCubic, PathsAndThreadsAgree) {
    std::vector<float> values, levels;
    powerCurve(1.001f, 0.6f, values, levels);
    for (const int w : kelvo_test::kTestWidths) {
        kelvo_test::MarginPlane<float> p(w, 3, 0, 5);
        kelvo_test::fillRandom(p, static_cast<unsigned>(w), -0.1, 1.1);
        // Each path works on its own copy q of p, so every path starts from the same input, and
        // the bits returned by the paths are compared with each other.
        kelvo_test::expectSameOnBothPaths([&] {
            auto q = p;
            EXPECT_EQ(kitLutCubic_32f_C1I(q.origin(), q.step(), q.size(), values.data(), levels.data(), 9), 0);
            // The five samples after each row's end must be left exactly as they were in p.
            for (int y = 0; y < 3; ++y)
                for (int x = w; x < w + 5; ++x) EXPECT_EQ(q.at(x, y), p.at(x, y));  // row padding untouched
            return bitsOf(q.all());
        });
    }
    // 1024 × 600 floats with a step of 4096 bytes (1024 · 4), so rows are packed; the results with
    // one and with four threads must be bit-identical.
    std::vector<float> big(1024 * 600);
    kelvo_test::fillRandom(big, 2u, -0.1, 1.1);
    auto run = [&](int threads) {
        const kelvo_test::ThreadCount team(threads);
        auto q = big;
        EXPECT_EQ(kitLutCubic_32f_C1I(q.data(), 4096, {1024, 600}, values.data(), levels.data(), 9), 0);
        return bitsOf(q);
    };
    const auto one = run(1);
    const auto many = run(4);
    EXPECT_TRUE(one == many);
}

// ---- linear float -----------------------------------------------------------------------------

TEST(KitLutLinear, BlendWeightTable) {
    // The 16-bit blend table at noise level 10.
    const float nl = 10.0f;
    // Thirteen levels: multiples of the noise level up to 5·nl = 50, then 131072 as the last
    // level; the values fall from 1 toward 1e-11.
    const std::vector<float> levels = {0.0f,      0.15f * nl, 0.25f * nl, 0.5f * nl, nl,        1.25f * nl, 1.5f * nl,
                                       1.75f * nl, 2.0f * nl, 2.25f * nl, 3.0f * nl, 5.0f * nl, 131072.0f};
    const std::vector<float> values = {1.0f,     0.97775f,   0.93941f,  0.7788f,     0.36788f, 0.20961f, 0.1054f,
                                       0.046771f, 0.018316f, 0.0063297f, 0.00012341f, 1.3888e-11f, 1e-11f};
    // 1.0 lies in the first interval [0, 1.5]; 0 and 10 sit on levels 0 and 4; 7 lies in [5, 10];
    // 200000 and -1 lie outside; 131072 is the last level; 131071 lies just below it, inside the
    // last interval.
    const std::vector<float> s = {1.0f, 0.0f, 10.0f, 7.0f, 200000.0f, 131072.0f, -1.0f, 131071.0f};
    kelvo_test::expectSameOnBothPaths([&] {
        const auto d = linear(s, values, levels);
        // 1 + 1 · (0.97775 - 1) / 1.5 = 1 - 0.014833 = 0.98517.
        EXPECT_NEAR(d[0], 0.98517f, 1e-5f);
        // Exact equality pins the float formula and its order of operations: v_k + ((x -
        // l_k)(v_{k+1} - v_k)) / (l_{k+1} - l_k), on both paths.
        EXPECT_EQ(d[0], 1.0f + ((1.0f - 0.0f) * (0.97775f - 1.0f)) / (levels[1] - 0.0f));
        EXPECT_EQ(d[1], 1.0f);
        EXPECT_EQ(d[2], 0.36788f);
        const float l3 = 0.5f * nl, l4 = nl;
        EXPECT_EQ(d[3], 0.7788f + ((7.0f - l3) * (0.36788f - 0.7788f)) / (l4 - l3));
        EXPECT_EQ(d[4], 200000.0f);  // outside every interval: unchanged
        EXPECT_EQ(d[5], 131072.0f);
        EXPECT_EQ(d[6], -1.0f);
        // Interpolating between 1.3888e-11 and 1e-11 one step below the last level stays above the
        // last value.
        EXPECT_GT(d[7], 1e-11f);
        return bitsOf(d);
    });
}

TEST(KitLutLinear, ContrastCurvesAndDuplicateLevels) {
    // Mode 1 with g = 1, kl = kh = 0.1: the ends are compressed, 1 stays 1.
    const std::vector<float> lv = {0.0f, 0.1f, 0.5f, 0.9f, 1.0f};
    // The ends map to 0.025 and 0.975, yet the sample equal to the last level (1.0) returns 1.0:
    // the pass-through rule for the last level wins over its table value.
    const std::vector<float> va = {0.025f, 0.1f, 0.5f, 0.9f, 0.975f};
    const auto d = linear({0.05f, 0.5f, 1.0f, 0.95f}, va, lv);
    // 0.05 lies in [0, 0.1]: 0.025 + 0.05 · 0.075 / 0.1 = 0.0625; 0.95 lies in [0.9, 1] and gives
    // 0.9375 the same way.
    EXPECT_EQ(d[0], 0.025f + ((0.05f - 0.0f) * (0.1f - 0.025f)) / (0.1f - 0.0f));
    EXPECT_EQ(d[1], 0.5f);
    EXPECT_EQ(d[2], 1.0f);
    EXPECT_EQ(d[3], 0.9f + ((0.95f - 0.9f) * (0.975f - 0.9f)) / (1.0f - 0.9f));
    // Identity with duplicate levels (mode 2 with neutral knees): exact identity,
    // no division by zero.
    const std::vector<float> id = {0.0f, 0.0f, 0.5f, 1.0f, 1.0f};
    std::vector<float> s(1000);
    kelvo_test::fillRandom(s, 6u, -0.5, 1.5);
    s.push_back(0.0f);
    s.push_back(1.0f);
    std::vector<float> inPlace = s;
    EXPECT_EQ(kitLutLinear_32f_C1I(inPlace.data(), 4 * static_cast<int>(s.size()), {static_cast<int>(s.size()), 1},
                                   id.data(), id.data(), 5),
              0);
    EXPECT_TRUE(bitsOf(inPlace) == bitsOf(s));
    // All levels equal, or one level: everything passes.
    EXPECT_TRUE(bitsOf(linear(s, std::vector<float>(4, 7.0f), std::vector<float>(4, 0.0f))) == bitsOf(s));
    EXPECT_TRUE(bitsOf(linear(s, {5.0f}, {0.25f})) == bitsOf(s));
}

// ---- linear 16s ---------------------------------------------------------------------------------

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    // C++ division truncates toward zero; when the remainder is nonzero and the signs differ, one
    // is subtracted to round down instead: -7 / 2 gives -3 with remainder -1, so the result is -4.
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

TEST(KitLutLinear16s, WeightTableRoundedHalfUp) {
    const float nl = 1000.0f;
    const float f[12] = {0.0f, 0.15f, 0.25f, 0.5f, 1.0f, 1.25f, 1.5f, 1.75f, 2.0f, 2.25f, 3.0f, 5.0f};
    // The levels come out as 0, 150, 250, 500, 1000, 1250, 1500, 1750, 2000, 2250, 3000, 5000 (all
    // under the 32767 cap at nl 1000) and then 32767; the thirteen values fall from 32767 to 0.
    std::vector<kit32s> levels, values = {32767, 32038, 30782, 25519, 12054, 6868, 3454, 1533, 600, 207, 4, 0, 0};
    for (float k : f) levels.push_back(static_cast<kit32s>(std::min(32767.0f, k * nl)));
    levels.push_back(32767);
    // Samples on and around levels (149 and 151 beside 150, 5000, 0, 32767), one below the first
    // level (-5), and a sweep from -40 up to 32767 in steps of 97 that crosses every interval.
    std::vector<kit16s> s = {75, -5, 0, 32767, 32766, 1000, 4999, 5000, 149, 151};
    for (int v = -40; v < 32767; v += 97) s.push_back(static_cast<kit16s>(v));
    // d is prefilled with 1 and written by every path; the paths' outputs are compared, and the
    // final contents are checked below.
    std::vector<kit16s> d(s.size(), 1);
    const int n = static_cast<int>(s.size());
    kelvo_test::expectSameOnBothPaths([&] {
        EXPECT_EQ(kitLutLinear_16s_C1(s.data(), 2 * n, d.data(), 2 * n, {n, 1}, values.data(), levels.data(), 13), 0);
        return d;
    });
    EXPECT_EQ(d[0], 32403);  // 32767 - 364.5, half up
    EXPECT_EQ(d[1], -5);     // below the first level
    EXPECT_EQ(d[2], 32767);
    EXPECT_EQ(d[3], 32767);  // at the last level: unchanged, so it weighs 32767
    for (std::size_t i = 0; i < s.size(); ++i) {
        const int x = s[i];
        int expected = x;
        // Reference rule: samples from the first level up to, but not including, the last level
        // are interpolated in integers; all others keep their value.
        if (x >= levels[0] && x < levels[12]) {
            int k = 0;
            while (k + 1 < 12 && levels[static_cast<std::size_t>(k + 1)] <= x) ++k;
            const std::int64_t dl = levels[static_cast<std::size_t>(k + 1)] - levels[static_cast<std::size_t>(k)];
            const std::int64_t num = static_cast<std::int64_t>(x - levels[static_cast<std::size_t>(k)]) *
                                     (values[static_cast<std::size_t>(k + 1)] - values[static_cast<std::size_t>(k)]);
            // floorDiv(2·num + dl, 2·dl) is num/dl rounded half up. For 75: num = 75 · (32038 -
            // 32767) = -54675 and dl = 150, so floor(-109200 / 300) = -364 and the result is 32767
            // - 364 = 32403.
            expected = static_cast<int>(values[static_cast<std::size_t>(k)] + floorDiv(2 * num + dl, 2 * dl));
        }
        EXPECT_EQ(d[i], expected) << "cost " << x;
    }
    // Levels capped at 32767 repeat at the end (large noise levels): no
    // division by zero, saturation to 16 bits.
    const std::vector<kit32s> capped = {0, 20000, 32767, 32767, 32767};
    const std::vector<kit32s> big = {0, 40000, 50000, 0, 0};
    const std::vector<kit16s> s2 = {10000, 32766, 32767};
    std::vector<kit16s> d2(3);
    EXPECT_EQ(kitLutLinear_16s_C1(s2.data(), 6, d2.data(), 6, {3, 1}, big.data(), capped.data(), 5), 0);
    EXPECT_EQ(d2[0], 20000);
    EXPECT_EQ(d2[1], 32767);  // 49999.2 saturated
    EXPECT_EQ(d2[2], 32767);
}

// ---- byte tables -------------------------------------------------------------------------------------

// Tables with every run of 16 entries set, a falling weight curve (runs 0 and 1
// only), one run in the middle, the last entry alone, and all zero; every
// sample value, over the row widths, on both code paths. Bytes past the row stay.
TEST(KitByteTable, LooksUpEverySampleOfEveryRow) {
    // Entries are ints and the check casts them to a byte, so only the low byte counts and table
    // 0's 0x100 bit must be dropped; table 1 runs from 255 down to 27 (255 - 12 · 19).
    std::vector<std::vector<int>> tables(5, std::vector<int>(256, 0));
    for (int i = 0; i < 256; ++i) {
        tables[0][static_cast<std::size_t>(i)] = 0x100 | ((i * 37 + 11) & 0xFF);  // low bytes count
        tables[1][static_cast<std::size_t>(i)] = i < 20 ? 255 - 12 * i : 0;
        tables[2][static_cast<std::size_t>(i)] = i >= 96 && i < 112 ? i : 0;
    }
    tables[3][255] = 9;
    std::vector<int> widths = kelvo_test::kTestWidths;
    // Width 256 makes the samples i · 97 + 256 cover every byte value exactly once, since 97 is
    // odd and i · 97 then runs through all residues mod 256.
    widths.push_back(256);
    for (std::size_t k = 0; k < tables.size(); ++k) {
        kit::ByteTable t;
        kit::makeByteTable(tables[k].data(), t);
        for (const int w : widths) {
            std::vector<std::uint8_t> src(static_cast<std::size_t>(w));
            for (int i = 0; i < w; ++i) src[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 97 + w);
            kelvo_test::expectSameOnBothPaths([&] {
                // One canary byte of 0xEE after the row reveals any write past w.
                std::vector<std::uint8_t> dst(static_cast<std::size_t>(w) + 1, 0xEE);
                kit::lookUpBytes(src.data(), dst.data(), w, t);
                for (int i = 0; i < w; ++i)
                    EXPECT_EQ(dst[static_cast<std::size_t>(i)],
                              static_cast<std::uint8_t>(tables[k][src[static_cast<std::size_t>(i)]]))
                        << "table " << k << ", width " << w << ", sample " << i;
                EXPECT_EQ(dst.back(), 0xEE) << "table " << k << ", width " << w;
                return dst;
            });
        }
    }
}

// Float tables: 16-bit indices over a whole table (its first and last entries among
// them) over the row widths, on both code paths; floats past the row stay.
TEST(KitFloatTable, LooksUpEveryIndexOfEveryRow) {
    constexpr int kEntries = 65536;
    std::vector<float> table(kEntries);
    // Entry i is 0.37 i - 9000, so each index gives its own value, from -9000 upward.
    for (int i = 0; i < kEntries; ++i) table[static_cast<std::size_t>(i)] = static_cast<float>(i) * 0.37f - 9000.0f;
    std::vector<int> widths = kelvo_test::kTestWidths;
    widths.push_back(256);
    for (const int w : widths) {
        std::vector<std::uint16_t> index(static_cast<std::size_t>(w));
        for (int i = 0; i < w; ++i)
            index[static_cast<std::size_t>(i)] =
                static_cast<std::uint16_t>(i == 0 ? kEntries - 1 : (i == 1 ? 0 : (i * 7919 + w) % kEntries));
        kelvo_test::expectSameOnBothPaths([&] {
            // One extra float of -1 after the row reveals any write past w.
            std::vector<float> dst(static_cast<std::size_t>(w) + 1, -1.0f);
            kit::lookUpFloats(index.data(), dst.data(), w, table.data());
            for (int i = 0; i < w; ++i)
                EXPECT_EQ(dst[static_cast<std::size_t>(i)], table[static_cast<std::size_t>(index[static_cast<std::size_t>(i)])])
                    << "width " << w << ", sample " << i;
            EXPECT_EQ(dst.back(), -1.0f) << "width " << w;
            return dst;
        });
    }
}

// ---- statuses -------------------------------------------------------------------------------------

TEST(KitLut, RefusalsWriteNothing) {
    // Each call runs while the array is built, with one bad argument per case: a null pointer, an
    // empty or negative region, or a level count of 0 or -1; after all of them the buffers must
    // still hold their fill values.
    std::vector<float> img(8, 0.5f), out(8, -1.0f), lv = {0.0f, 1.0f}, va = {1.0f, 0.0f};
    std::vector<kit16s> i16(8, 3), o16(8, -1);
    std::vector<kit32s> l32 = {0, 10}, v32 = {10, 0};
    struct Case {
        const char* what;
        int expected;
        int status;
    };
    const Case cases[] = {
        {"cubic null image", kitStsNullPtrErr, kitLutCubic_32f_C1I(nullptr, 32, {8, 1}, va.data(), lv.data(), 2)},
        {"cubic null values", kitStsNullPtrErr, kitLutCubic_32f_C1I(img.data(), 32, {8, 1}, nullptr, lv.data(), 2)},
        {"cubic null levels", kitStsNullPtrErr, kitLutCubic_32f_C1I(img.data(), 32, {8, 1}, va.data(), nullptr, 2)},
        {"cubic empty", kitStsSizeErr, kitLutCubic_32f_C1I(img.data(), 32, {8, 0}, va.data(), lv.data(), 2)},
        {"cubic no levels", kitStsSizeErr, kitLutCubic_32f_C1I(img.data(), 32, {8, 1}, va.data(), lv.data(), 0)},
        {"linear null", kitStsNullPtrErr,
         kitLutLinear_32f_C1(img.data(), 32, nullptr, 32, {8, 1}, va.data(), lv.data(), 2)},
        {"linear negative", kitStsSizeErr,
         kitLutLinear_32f_C1(img.data(), 32, out.data(), 32, {-8, 1}, va.data(), lv.data(), 2)},
        {"linear I no levels", kitStsSizeErr,
         kitLutLinear_32f_C1I(img.data(), 32, {8, 1}, va.data(), lv.data(), -1)},
        {"16s null", kitStsNullPtrErr,
         kitLutLinear_16s_C1(i16.data(), 16, o16.data(), 16, {8, 1}, nullptr, l32.data(), 2)},
        {"16s empty", kitStsSizeErr,
         kitLutLinear_16s_C1(i16.data(), 16, o16.data(), 16, {0, 1}, v32.data(), l32.data(), 2)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.status, c.expected) << c.what;
    for (float v : img) EXPECT_EQ(v, 0.5f);
    for (float v : out) EXPECT_EQ(v, -1.0f);
    for (kit16s v : o16) EXPECT_EQ(v, -1);
}

}  // namespace
