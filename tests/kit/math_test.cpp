// Math functions: Exp and Ln against double precision over sweeps
// of the whole float range (error bound in units in the last place), special
// values, and the same bits on both code paths.
#include "kit/kit_math.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "kit/pointwise_test_util.h"

namespace {

using kelvo_test::UnalignedImg;
using kelvo_test::kTestWidths;
using kelvo_test::forEachCodePath;
using kelvo_test::sameBits;

// Floats on one integer line (adjacent floats differ by 1, -0 and +0 both 0).
std::int64_t ordered(float f) {
    // Negative floats map to minus their magnitude bits, so both zeros map to 0, the smallest
    // subnormal to 1 and its negative to -1, and the difference of two mapped floats counts the
    // floats between them, across zero as well.
    std::int32_t i;
    std::memcpy(&i, &f, sizeof i);
    return i < 0 ? -static_cast<std::int64_t>(i & 0x7fffffff) : static_cast<std::int64_t>(i);
}

std::int64_t ulpDistance(float a, double exact) {
    // The distance is taken to the double rounded to float, so 0 means the result is correctly
    // rounded.
    const float want = static_cast<float>(exact);  // correctly rounded (the double is within 1e-16)
    return std::llabs(ordered(a) - ordered(want));
}

// Runs fn in place over `values` as one row on each path; the results must be
// the same bits on both paths. Returns them.
std::vector<float> applyRow(int (*fn)(kit32f*, int, ImSize), const std::vector<float>& values) {
    // The first path's result is kept, and every later path must match it byte for byte, so the
    // returned values are the first path's; the step is the row's byte count and the region one
    // row.
    std::vector<float> first;
    forEachCodePath([&](KitCpuLevel) {
        std::vector<float> v = values;
        ASSERT_EQ(fn(v.data(), static_cast<int>(v.size() * sizeof(float)), ImSize{static_cast<int>(v.size()), 1}),
                  kitStsNoErr);
        if (first.empty()) {
            first = v;
        } else {
            ASSERT_EQ(std::memcmp(first.data(), v.data(), v.size() * sizeof(float)), 0) << "paths differ";
        }
    });
    return first;
}

TEST(KitMath, ExpWithinTwoUlpOverTheFloatRange) {
    // About 300000 floats evenly spread (by bit pattern) over [-104, 89], which
    // covers normal, subnormal, overflowing and underflowing results.
    std::vector<float> xs;
    const std::int64_t lo = ordered(-104.0f), hi = ordered(89.0f);
    for (std::int64_t k = lo; k <= hi; k += (hi - lo) / 300000) {
        // Turns the ordered integer back into a bit pattern: a negative k becomes the sign bit
        // plus magnitude -k, the inverse of ordered.
        const std::int32_t bits = k < 0 ? static_cast<std::int32_t>(0x80000000u | static_cast<std::uint32_t>(-k))
                                        : static_cast<std::int32_t>(k);
        float x;
        std::memcpy(&x, &bits, sizeof x);
        xs.push_back(x);
    }
    ASSERT_GT(xs.size(), 100000u);
    const std::vector<float> got = applyRow(kitExp_32f_C1I, xs);
    ASSERT_EQ(got.size(), xs.size());
    std::int64_t worst = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const double exact = std::exp(static_cast<double>(xs[i]));
        const std::int64_t d = ulpDistance(got[i], exact);
        worst = std::max(worst, d);
        // Overflow must agree exactly: the result is infinite precisely when the double result
        // rounds to an infinite float.
        ASSERT_EQ(std::isinf(got[i]), std::isinf(static_cast<float>(exact))) << "exp(" << xs[i] << ")";
        ASSERT_LE(d, 2) << "exp(" << xs[i] << ") = " << got[i] << ", want " << exact;
    }
    RecordProperty("worst_ulp", static_cast<int>(worst));
}

TEST(KitMath, LnWithinTwoUlpOverEveryPositiveFloat) {
    // Every 1021st positive finite float, subnormals included.
    std::vector<float> xs;
    // Starting at bits 1 (the smallest subnormal) with stride 1021 below 0x7f800000 (infinity)
    // reaches subnormals and normals alike; FLT_MAX is added because the stride need not land on
    // it.
    for (std::uint32_t bits = 1; bits < 0x7f800000u; bits += 1021) {
        float x;
        std::memcpy(&x, &bits, sizeof x);
        xs.push_back(x);
    }
    xs.push_back(std::numeric_limits<float>::max());
    xs.push_back(std::numeric_limits<float>::denorm_min());
    const std::vector<float> got = applyRow(kitLn_32f_C1I, xs);
    ASSERT_EQ(got.size(), xs.size());
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const double exact = std::log(static_cast<double>(xs[i]));
        ASSERT_LE(ulpDistance(got[i], exact), 2) << "ln(" << xs[i] << ") = " << got[i] << ", want " << exact;
    }
}

TEST(KitMath, SpecialValues) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Every applyRow call below carries this NaN as its second sample, and both functions must
    // return its exact bits.
    float payload;  // a negative NaN with a payload: passed through as it is
    const std::uint32_t nanBits = 0xffc01234u;
    std::memcpy(&payload, &nanBits, sizeof payload);

    struct Case {
        float x, expExpected, lnExpected;
    };
    // 88.72283 lies just below the overflow edge and 88.7229 just above it, so exp must give a
    // finite value and infinity respectively; -110 and -1000 underflow to 0, and ln of any
    // negative gives NaN.
    const Case cases[] = {
        {0.0f, 1.0f, -inf},
        {-0.0f, 1.0f, -inf},
        {1.0f, std::exp(1.0f), 0.0f},
        {inf, inf, inf},
        {-inf, 0.0f, nan},
        {-1.0f, std::exp(-1.0f), nan},
        {-std::numeric_limits<float>::denorm_min(), 1.0f, nan},
        {88.72283f, std::exp(88.72283f), std::log(88.72283f)},
        {88.7229f, inf, std::log(88.7229f)},
        {1000.0f, inf, std::log(1000.0f)},
        {-1000.0f, 0.0f, nan},
        {-110.0f, 0.0f, nan},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE("x=" + std::to_string(k.x));
        const std::vector<float> e = applyRow(kitExp_32f_C1I, {k.x, payload});
        const std::vector<float> l = applyRow(kitLn_32f_C1I, {k.x, payload});
        // A NaN expectation needs only some NaN; inf, -inf and 0 (ln 1) must match exactly; any
        // other value must lie within 2 ulps of the float library result.
        if (std::isnan(k.expExpected))
            EXPECT_TRUE(std::isnan(e[0]));
        else
            EXPECT_LE(std::llabs(ordered(e[0]) - ordered(k.expExpected)), 2) << e[0];
        if (std::isnan(k.lnExpected))
            EXPECT_TRUE(std::isnan(l[0])) << l[0];
        else if (std::isinf(k.lnExpected) || k.lnExpected == 0.0f)
            EXPECT_EQ(l[0], k.lnExpected);
        else
            EXPECT_LE(std::llabs(ordered(l[0]) - ordered(k.lnExpected)), 2) << l[0];
        EXPECT_TRUE(sameBits(e[1], payload));
        EXPECT_TRUE(sameBits(l[1], payload));
    }
    // ln(e^x) comes back to x closely on the mode-2 saturation road (log2 space
    // and back) for the saturation range.
    std::vector<float> s;
    // Samples 1.00 to 2.00 in steps of 0.01 go through ln and then exp, and each must return
    // within a relative 4e-7.
    for (int i = 0; i <= 100; ++i) s.push_back(1.0f + static_cast<float>(i) / 100.0f);
    std::vector<float> t = applyRow(kitLn_32f_C1I, s);
    t = applyRow(kitExp_32f_C1I, t);
    for (std::size_t i = 0; i < s.size(); ++i) EXPECT_NEAR(t[i], s[i], 4e-7f * s[i]);
}

TEST(KitMath, WidthsAndBothPathsOnImages) {
    unsigned seed = 50;
    for (int w : kTestWidths) {
        SCOPED_TRACE("w=" + std::to_string(w));
        // Each width gets a 3-row image; every path works on its own copies e and l,
        // outsideUnchanged checks nothing outside the region moved, and each sample is checked
        // against the double result.
        UnalignedImg<float> src(w, 3);
        kelvo_test::fillRandom(src, ++seed);
        UnalignedImg<float> firstExp = src, firstLn = src;
        bool first = true;
        forEachCodePath([&](KitCpuLevel) {
            UnalignedImg<float> e = src, l = src;
            ASSERT_EQ(kitExp_32f_C1I(e.ptr(), e.step(), e.roi()), kitStsNoErr);
            ASSERT_EQ(kitLn_32f_C1I(l.ptr(), l.step(), l.roi()), kitStsNoErr);
            EXPECT_TRUE(e.outsideUnchanged(src));
            EXPECT_TRUE(l.outsideUnchanged(src));
            for (int y = 0; y < 3; ++y)
                for (int i = 0; i < w; ++i) {
                    const double x = src.at(i, y);
                    ASSERT_LE(ulpDistance(e.at(i, y), std::exp(x)), 2) << x;
                    if (x > 0) {
                        ASSERT_LE(ulpDistance(l.at(i, y), std::log(x)), 2) << x;
                    } else {
                        ASSERT_TRUE(std::isnan(l.at(i, y))) << x;
                    }
                }
            // The first path's images are kept; later paths must match them byte for byte.
            if (first) {
                firstExp = e;
                firstLn = l;
                first = false;
            } else {
                EXPECT_TRUE(e.sameBytes(firstExp));
                EXPECT_TRUE(l.sameBytes(firstLn));
            }
        });
    }
}

TEST(KitMath, NullPointersAndEmptyRegionsWriteNothing) {
    using Fn = int (*)(kit32f*, int, ImSize);
    for (Fn fn : {static_cast<Fn>(kitExp_32f_C1I), static_cast<Fn>(kitLn_32f_C1I)}) {
        std::vector<float> v(16, 2.0f);
        EXPECT_EQ(fn(nullptr, 16, ImSize{2, 2}), kitStsNullPtrErr);
        // Zero width, zero height, negative width and INT_MIN height must all be refused as size
        // errors; the null case uses a valid size so only the pointer is at fault, and v must
        // still hold 2 afterwards.
        for (ImSize r : {ImSize{0, 1}, ImSize{1, 0}, ImSize{-2, 1}, ImSize{1, INT_MIN}})
            EXPECT_EQ(fn(v.data(), 16, r), kitStsSizeErr);
        for (float x : v) EXPECT_EQ(x, 2.0f);
    }
}

}  // namespace
