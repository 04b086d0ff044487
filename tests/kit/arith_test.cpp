// Arithmetic family: pinned rounding, saturation and scale-factor cases, then
// references written here over random data on every code path, with padded,
// unaligned rows of widths around the vector sizes.
#include "kit/kit_arith.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kit/pointwise_test_util.h"

namespace {

using kelvo_test::UnalignedImg;
using kelvo_test::kTestWidths;
using kelvo_test::forEachCodePath;
using kelvo_test::sameBits;

// ---- integer operations with scale factor ------------------------------------------------

enum class IntOp { Add, AddI, Sub, SubI, AddC, SubC, MulC };

// Label for SCOPED_TRACE messages; "?" is only for values outside the enum.
const char* name(IntOp op) {
    switch (op) {
        case IntOp::Add: return "Add";
        case IntOp::AddI: return "AddI";
        case IntOp::Sub: return "Sub";
        case IntOp::SubI: return "SubI";
        case IntOp::AddC: return "AddC";
        case IntOp::SubC: return "SubC";
        case IntOp::MulC: return "MulC";
    }
    return "?";
}

// The kit has no two-source 8-bit difference: IntOp::Sub is 16-bit only.
template <typename T>
struct IntFns;
// The 8-bit kit has no two-source subtract, so this specialisation has no sub member.
template <>
struct IntFns<kit8u> {
    // Each member is a constexpr pointer to a kit function, so callInt can pick the 8- or 16-bit
    // function through F::add and friends at compile time.
    static constexpr auto add = kitAdd_8u_C1Sfs;
    static constexpr auto addI = kitAdd_8u_C1ISfs;
    static constexpr auto subI = kitSub_8u_C1ISfs;
    static constexpr auto addC = kitAddC_8u_C1ISfs;
    static constexpr auto subC = kitSubC_8u_C1ISfs;
    static constexpr auto mulC = kitMulC_8u_C1ISfs;
};
template <>
struct IntFns<kit16s> {
    // The 16-bit set adds sub, the two-source difference.
    static constexpr auto add = kitAdd_16s_C1Sfs;
    static constexpr auto addI = kitAdd_16s_C1ISfs;
    static constexpr auto sub = kitSub_16s_C1Sfs;
    static constexpr auto subI = kitSub_16s_C1ISfs;
    static constexpr auto addC = kitAddC_16s_C1ISfs;
    static constexpr auto subC = kitSubC_16s_C1ISfs;
    static constexpr auto mulC = kitMulC_16s_C1ISfs;
};

// True only when IntFns<T> declares sub; callInt and randomIntOps use it to keep the 8-bit build
// from naming a member that does not exist.
template <typename T>
constexpr bool kHasSub = requires { IntFns<T>::sub; };

// Runs op with its result in d: two-source forms read a (src1) and b (src2);
// in-place forms start from d = b and take a as the source; constant forms
// start from d = a.
template <typename T>
int callInt(IntOp op, const UnalignedImg<T>& a, const UnalignedImg<T>& b, UnalignedImg<T>& d, T c, int sf) {
    using F = IntFns<T>;
    // The region comes from a, so a, b and d must all share its width and height.
    const ImSize roi = a.roi();
    for (int y = 0; y < roi.height; ++y)
        for (int i = 0; i < roi.width; ++i) {
            // Only samples inside the region are preset; d's padding keeps its previous bytes,
            // which randomIntOps checks with outsideUnchanged.
            if (op == IntOp::AddI || op == IntOp::SubI) d.at(i, y) = b.at(i, y);
            if (op == IntOp::AddC || op == IntOp::SubC || op == IntOp::MulC) d.at(i, y) = a.at(i, y);
        }
    switch (op) {
        case IntOp::Add: return F::add(a.ptr(), a.step(), b.ptr(), b.step(), d.ptr(), d.step(), roi, sf);
        case IntOp::Sub:
            // For 8-bit, if constexpr drops the call and control falls through to the -1 below,
            // which fails the caller's check against kitStsNoErr.
            if constexpr (kHasSub<T>) return F::sub(a.ptr(), a.step(), b.ptr(), b.step(), d.ptr(), d.step(), roi, sf);
            break;
        case IntOp::AddI: return F::addI(a.ptr(), a.step(), d.ptr(), d.step(), roi, sf);
        case IntOp::SubI: return F::subI(a.ptr(), a.step(), d.ptr(), d.step(), roi, sf);
        case IntOp::AddC: return F::addC(c, d.ptr(), d.step(), roi, sf);
        case IntOp::SubC: return F::subC(c, d.ptr(), d.step(), roi, sf);
        case IntOp::MulC: return F::mulC(c, d.ptr(), d.step(), roi, sf);
    }
    // Reached only by Sub on a type with no sub function.
    return -1;
}

// saturate(round(x / 2^sf)), ties to even, from the exact value in double
// (exact for these magnitudes; nearbyint rounds ties to even in the default mode).
template <typename T>
T refScale(long long x, int sf) {
    // ldexp by -sf divides by 2^sf exactly, and nearbyint breaks ties to even. sf is clamped to
    // -200..200 first so that negating INT_MIN cannot overflow; huge shifts still end at 0 or
    // saturate. For x = 5 and sf = 1, 2.5 rounds to 2; for x = 1 and sf = -20 the result is 2^20.
    double v = std::nearbyint(std::ldexp(static_cast<double>(x), sf < -200 ? 200 : (sf > 200 ? -200 : -sf)));
    // Saturation to the type's range: 382.5 rounds to 382 and then becomes 255 for 8u, and 2^20
    // also becomes 255.
    v = std::clamp(v, static_cast<double>(std::numeric_limits<T>::min()),
                   static_cast<double>(std::numeric_limits<T>::max()));
    return static_cast<T>(v);
}

template <typename T>
T refInt(IntOp op, long long a, long long b, long long c, int sf) {
    switch (op) {
        case IntOp::Add:
        case IntOp::AddI: return refScale<T>(a + b, sf);
        case IntOp::Sub:
        case IntOp::SubI: return refScale<T>(b - a, sf);  // second minus first; srcDst minus src
        // AddC and SubC apply the constant to the sample in d that was preset from a, so a is the
        // left operand.
        case IntOp::AddC: return refScale<T>(a + c, sf);
        case IntOp::SubC: return refScale<T>(a - c, sf);
        case IntOp::MulC: return refScale<T>(a * c, sf);
    }
    return 0;
}

// One pinned case: a and b (or the constant) as in callInt.
struct IntCase {
    IntOp op;
    int a;
    int b;  // second operand or constant
    int sf;
    // Compared with the sample of d converted to int, so signed 16-bit results print readably.
    int expected;
};

// Every case runs on a single sample and on a row of 67 equal samples (vector
// body and tail) on both paths.
template <typename T>
void runIntTable(const std::vector<IntCase>& cases) {
    // Each case is first checked against refInt, so a typo in the table fails even when the kit
    // agrees with it.
    for (const IntCase& k : cases) {
        SCOPED_TRACE(std::string(name(k.op)) + " a=" + std::to_string(k.a) + " b=" + std::to_string(k.b) +
                     " sf=" + std::to_string(k.sf));
        // The table itself agrees with the reference.
        EXPECT_EQ(refInt<T>(k.op, k.a, k.b, k.b, k.sf), k.expected);
        for (int w : {1, 67}) {
            // forEachCodePath calls the lambda once per CPU code path; the level argument is not
            // needed here.
            forEachCodePath([&](KitCpuLevel) {
                // Two rows, so the row step is used as well as the row body.
                UnalignedImg<T> a(w, 2), b(w, 2), d(w, 2);
                for (int y = 0; y < 2; ++y)
                    for (int i = 0; i < w; ++i) {
                        a.at(i, y) = static_cast<T>(k.a);
                        b.at(i, y) = static_cast<T>(k.b);
                    }
                // The constant passed to the kit is k.b cast to T, the same value refInt receives
                // as c.
                ASSERT_EQ(callInt<T>(k.op, a, b, d, static_cast<T>(k.b), k.sf), kitStsNoErr);
                for (int y = 0; y < 2; ++y)
                    for (int i = 0; i < w; ++i) ASSERT_EQ(static_cast<int>(d.at(i, y)), k.expected) << "at " << i;
            });
        }
    }
}

TEST(KitArithInt, Pinned8u) {
    // 8u results saturate to 0..255. A positive sf divides by 2^sf with ties to even, a negative
    // sf multiplies by 2^-sf, and any sf of 31 or more turns these sums into 0.
    runIntTable<kit8u>({
        // Rounded mean (sf 1): ties go to the even neighbour.
        {IntOp::Add, 1, 2, 1, 2},       // 1.5 -> 2
        {IntOp::Add, 0, 1, 1, 0},       // 0.5 -> 0
        {IntOp::Add, 2, 3, 1, 2},       // 2.5 -> 2
        {IntOp::Add, 10, 13, 1, 12},    // 11.5 -> 12
        {IntOp::Add, 10, 11, 1, 10},    // 10.5 -> 10
        {IntOp::Add, 255, 254, 1, 254}, // 254.5 -> 254
        {IntOp::Add, 255, 255, 1, 255},
        {IntOp::AddI, 10, 13, 1, 12},
        {IntOp::AddI, 2, 3, 1, 2},
        // Saturated sum (sf 0).
        {IntOp::Add, 200, 200, 0, 255},
        {IntOp::AddI, 200, 200, 0, 255},
        {IntOp::Add, 100, 55, 0, 155},
        // Difference: srcDst minus src, negatives to 0.
        {IntOp::SubI, 3, 10, 0, 7},     // srcDst 10 - src 3
        {IntOp::SubI, 10, 3, 0, 0},
        {IntOp::SubI, 0, 255, 0, 255},
        // Constants.
        {IntOp::AddC, 250, 16, 0, 255},
        {IntOp::AddC, 16, 16, 0, 32},
        {IntOp::SubC, 10, 4, 2, 2},     // 6/4 = 1.5 -> 2
        {IntOp::SubC, 10, 0, 2, 2},     // 2.5 -> 2
        {IntOp::SubC, 14, 0, 2, 4},     // 3.5 -> 4
        {IntOp::SubC, 2, 0, 2, 0},      // 0.5 -> 0
        {IntOp::SubC, 3, 5, 2, 0},      // negative -> 0
        {IntOp::SubC, 3, 200, 0, 0},
        {IntOp::MulC, 3, 96, 6, 4},     // 4.5 -> 4
        {IntOp::MulC, 5, 96, 6, 8},     // 7.5 -> 8
        {IntOp::MulC, 255, 96, 6, 255}, // 382.5 saturates
        {IntOp::MulC, 2, 48, 6, 2},     // 1.5 -> 2
        {IntOp::MulC, 6, 48, 6, 4},     // 4.5 -> 4
        {IntOp::MulC, 10, 35, 5, 11},   // 10.9375 -> 11
        {IntOp::MulC, 1, 16, 5, 0},     // 0.5 -> 0
        {IntOp::MulC, 3, 16, 5, 2},     // 1.5 -> 2
        {IntOp::MulC, 255, 255, 0, 255},
        // Scale factors at and beyond the ends.
        {IntOp::Add, 255, 255, 8, 2},   // 510 / 256 = 1.99 -> 2
        {IntOp::Add, 255, 255, 9, 1},   // 0.996 -> 1
        {IntOp::Add, 128, 128, 9, 0},   // 0.5 -> 0
        {IntOp::Add, 255, 255, 31, 0},
        {IntOp::Add, 255, 255, 1000, 0},
        {IntOp::Add, 255, 255, INT_MAX, 0},
        {IntOp::Add, 50, 50, -1, 200},
        {IntOp::Add, 100, 100, -1, 255},
        {IntOp::Add, 0, 1, -20, 255},
        {IntOp::Add, 0, 0, -20, 0},
        {IntOp::Add, 0, 1, INT_MIN, 255},
        {IntOp::SubI, 1, 0, -3, 0},
    });
}

TEST(KitArithInt, Pinned16s) {
    // 16s ties also go to the even neighbour when negative: -1.5 becomes -2, -2.5 becomes -2 and
    // -0.5 becomes 0. Results saturate to -32768..32767.
    runIntTable<kit16s>({
        {IntOp::Add, 1, 2, 1, 2},
        {IntOp::Add, 0, 1, 1, 0},
        {IntOp::Add, 2, 3, 1, 2},
        {IntOp::Add, -1, -2, 1, -2},     // -1.5 -> -2
        {IntOp::Add, -1, 0, 1, 0},       // -0.5 -> 0
        {IntOp::Add, -3, 0, 1, -2},      // -1.5 -> -2
        {IntOp::Add, -5, 0, 1, -2},      // -2.5 -> -2
        {IntOp::Add, 32767, 32767, 1, 32767},
        {IntOp::Add, -32768, -32768, 1, -32768},
        {IntOp::Add, 32767, 32766, 1, 32766},  // 32766.5 -> 32766
        {IntOp::Add, 32767, 1, 0, 32767},
        {IntOp::Add, -32768, -1, 0, -32768},
        {IntOp::AddI, 32767, 32767, 0, 32767},
        {IntOp::AddI, 100, 201, 1, 150},        // 150.5 -> 150
        // Difference: second minus first, saturated both ways.
        {IntOp::Sub, 10, 3, 0, -7},
        {IntOp::Sub, -32768, 32767, 0, 32767},
        {IntOp::Sub, 32767, -32768, 0, -32768},
        {IntOp::SubI, 2, 5, 1, 2},       // (5 - 2) / 2 = 1.5 -> 2
        {IntOp::SubI, 2, 3, 1, 0},       // 0.5 -> 0
        {IntOp::SubI, 0, -3, 1, -2},     // -1.5 -> -2
        {IntOp::SubI, 1, 0, 1, 0},       // -0.5 -> 0
        {IntOp::SubI, 1, -32768, 0, -32768},
        // Constants.
        {IntOp::AddC, 32767, 1, 0, 32767},
        {IntOp::AddC, -32768, -1, 0, -32768},
        {IntOp::AddC, 5, -7, 0, -2},
        {IntOp::SubC, 2, 8, 2, -2},      // -6/4 = -1.5 -> -2
        {IntOp::SubC, 8, 2, 2, 2},       // 1.5 -> 2
        {IntOp::SubC, -32768, 32767, 2, -16384},  // -16383.75
        {IntOp::SubC, -32768, 32767, 0, -32768},
        {IntOp::MulC, -30000, 256, 5, -32768},    // -240000 saturates
        {IntOp::MulC, 30000, 256, 5, 32767},
        {IntOp::MulC, -3, 16, 5, -2},    // -1.5 -> -2
        {IntOp::MulC, -1, 16, 5, 0},     // -0.5 -> 0
        {IntOp::MulC, 3, 96, 6, 4},
        {IntOp::MulC, 100, -64, 6, -100},
        {IntOp::MulC, -32768, -32768, 0, 32767},  // the largest exact product
        {IntOp::MulC, -32768, -32768, 30, 1},     // 2^30 / 2^30
        {IntOp::MulC, -32768, -32768, 31, 0},     // exactly one half -> 0
        {IntOp::MulC, -32768, 32767, 30, -1},     // -0.99997 -> -1
        {IntOp::MulC, -32768, -64, 6, 32767},
        {IntOp::Add, 1, 1, -3, 16},
        {IntOp::Add, -1, 0, -15, -32768},
        {IntOp::Add, 1, 0, -15, 32767},
        {IntOp::Add, -1, 0, INT_MIN, -32768},
        {IntOp::Add, 32767, 32767, INT_MAX, 0},
    });
}

// Random operands over the whole range, all forms and a spread of scale
// factors; every width; both paths equal the reference.
template <typename T>
void randomIntOps(unsigned seedBase) {
    // Every integer form; Sub is skipped below for types without a two-source difference.
    const IntOp ops[] = {IntOp::Add, IntOp::AddI, IntOp::Sub, IntOp::SubI, IntOp::AddC, IntOp::SubC, IntOp::MulC};
    // Scale factors cover no scaling, small and mid shifts, 31 (where most results go to 0) and
    // negative values that multiply.
    const int sfs[] = {0, 1, 2, 5, 6, 13, 31, -1, -2, -16};
    // The seed goes up for every buffer and constant, so each combination gets different but
    // reproducible data.
    unsigned seed = seedBase;
    for (IntOp op : ops) {
        if (op == IntOp::Sub && !kHasSub<T>) continue;
        for (int sf : sfs)
            for (int w : kTestWidths) {
                SCOPED_TRACE(std::string(name(op)) + " sf=" + std::to_string(sf) + " w=" + std::to_string(w));
                UnalignedImg<T> a(w, 3), b(w, 3), d0(w, 3);
                kelvo_test::fillRandom(a, ++seed);
                kelvo_test::fillRandom(b, ++seed);
                // d0 is random rather than zero, so a write outside the region changes visible
                // bytes.
                kelvo_test::fillRandom(d0, ++seed);
                std::mt19937 rng(++seed);
                // One random constant of type T for the constant forms, from its own generator.
                const T c = kelvo_test::randomSample<T>(rng);
                forEachCodePath([&](KitCpuLevel) {
                    // Each code path starts from a fresh copy of d0, so earlier paths cannot
                    // affect later ones.
                    UnalignedImg<T> d = d0;
                    ASSERT_EQ(callInt<T>(op, a, b, d, c, sf), kitStsNoErr);
                    EXPECT_TRUE(d.outsideUnchanged(d0));
                    for (int y = 0; y < 3; ++y)
                        for (int i = 0; i < w; ++i)
                            ASSERT_EQ(d.at(i, y), refInt<T>(op, a.at(i, y), b.at(i, y), c, sf))
                                << "at " << i << "," << y << " a=" << +a.at(i, y) << " b=" << +b.at(i, y)
                                << " c=" << +c;
                });
            }
    }
}

// Different seed bases keep the 8u and 16s data unrelated.
TEST(KitArithInt, RandomAgainstReference8u) { randomIntOps<kit8u>(100); }
TEST(KitArithInt, RandomAgainstReference16s) { randomIntOps<kit16s>(200); }

TEST(KitArithInt, MulC8uC3PerChannelFactors) {
    // Pinned: factors {96, 64, 128} / 64 on (3, 3, 3) -> (4.5 -> 4, 3, 6).
    {
        UnalignedImg<kit8u> img(1, 1, 3);
        for (int c = 0; c < 3; ++c) img.at(c, 0) = 3;
        const kit8u g[3] = {96, 64, 128};
        // sf 6 divides by 64: 3 * 96 / 64 = 4.5 rounds to 4, 3 * 64 / 64 = 3, 3 * 128 / 64 = 6.
        ASSERT_EQ(kitMulC_8u_C3ISfs(g, img.ptr(), img.step(), img.roi(), 6), kitStsNoErr);
        EXPECT_EQ(img.at(0, 0), 4);
        EXPECT_EQ(img.at(1, 0), 3);
        EXPECT_EQ(img.at(2, 0), 6);
    }
    unsigned seed = 7;
    // sf 0 mostly saturates with factor 250, 6 rounds, and -1 doubles the product.
    for (int sf : {0, 6, -1})
        for (int w : kTestWidths) {
            SCOPED_TRACE("sf=" + std::to_string(sf) + " w=" + std::to_string(w));
            // Three channels: at(i, y) indexes samples, so a row holds 3 * w of them.
            UnalignedImg<kit8u> src(w, 3, 3);
            kelvo_test::fillRandom(src, ++seed);
            const kit8u g[3] = {250, 7, 64};
            forEachCodePath([&](KitCpuLevel) {
                UnalignedImg<kit8u> d = src;
                ASSERT_EQ(kitMulC_8u_C3ISfs(g, d.ptr(), d.step(), d.roi(), sf), kitStsNoErr);
                EXPECT_TRUE(d.outsideUnchanged(src));
                for (int y = 0; y < 3; ++y)
                    for (int i = 0; i < 3 * w; ++i)
                        ASSERT_EQ(d.at(i, y), refScale<kit8u>(src.at(i, y) * g[i % 3], sf)) << "at " << i;
            });
        }
}

TEST(KitArithInt, AbsDiffAndSaturatingAbs) {
    // Pinned.
    {
        UnalignedImg<kit8u> a(3, 1), b(3, 1), d(3, 1);
        // |0 - 255| = 255, |255 - 0| = 255, |7 - 9| = 2.
        const int av[3] = {0, 255, 7}, bv[3] = {255, 0, 9}, ev[3] = {255, 255, 2};
        for (int i = 0; i < 3; ++i) a.at(i, 0) = static_cast<kit8u>(av[i]), b.at(i, 0) = static_cast<kit8u>(bv[i]);
        ASSERT_EQ(kitAbsDiff_8u_C1(a.ptr(), a.step(), b.ptr(), b.step(), d.ptr(), d.step(), d.roi()), kitStsNoErr);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(d.at(i, 0), ev[i]);
        UnalignedImg<kit16s> s(5, 1);
        // -32768 has no positive 16-bit counterpart, so its absolute value saturates to 32767;
        // every other value maps to its plain absolute value.
        const int sv[5] = {-32768, -5, 0, 32767, -32767}, se[5] = {32767, 5, 0, 32767, 32767};
        for (int i = 0; i < 5; ++i) s.at(i, 0) = static_cast<kit16s>(sv[i]);
        ASSERT_EQ(kitAbs_16s_C1I(s.ptr(), s.step(), s.roi()), kitStsNoErr);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(s.at(i, 0), se[i]);
    }
    unsigned seed = 11;
    for (int w : kTestWidths) {
        SCOPED_TRACE("w=" + std::to_string(w));
        UnalignedImg<kit8u> a(w, 3), b(w, 3), d0(w, 3);
        UnalignedImg<kit16s> s0(w, 3);
        kelvo_test::fillRandom(a, ++seed);
        kelvo_test::fillRandom(b, ++seed);
        kelvo_test::fillRandom(d0, ++seed);
        kelvo_test::fillRandom(s0, ++seed);
        forEachCodePath([&](KitCpuLevel) {
            UnalignedImg<kit8u> d = d0;
            ASSERT_EQ(kitAbsDiff_8u_C1(a.ptr(), a.step(), b.ptr(), b.step(), d.ptr(), d.step(), d.roi()), kitStsNoErr);
            EXPECT_TRUE(d.outsideUnchanged(d0));
            UnalignedImg<kit16s> s = s0;
            ASSERT_EQ(kitAbs_16s_C1I(s.ptr(), s.step(), s.roi()), kitStsNoErr);
            EXPECT_TRUE(s.outsideUnchanged(s0));
            for (int y = 0; y < 3; ++y)
                for (int i = 0; i < w; ++i) {
                    // The 8-bit samples are promoted to int before subtracting, so the reference
                    // difference is never wrapped.
                    ASSERT_EQ(d.at(i, y), std::abs(a.at(i, y) - b.at(i, y)));
                    // The reference clamps |s| to 32767, matching the saturation pinned above.
                    ASSERT_EQ(s.at(i, y), std::min(std::abs(static_cast<int>(s0.at(i, y))), 32767));
                }
        });
    }
}

// ---- float images ----------------------------------------------------------------------------

enum class FOp { Add, AddI, AddC3I, Sub, SubI, MulI, DivI, AddCI, SubC, SubCI, MulC, MulCI, Abs, AbsI, AddProduct };

// A float operation, the kit name used in traces, and the channel count used to size its images.
struct FCase {
    FOp op;
    const char* name;
    int channels;
};

// Fifteen operations; only Add_32f_C3I works on three-channel images.
const FCase kFloatOps[] = {
    {FOp::Add, "Add_32f_C1", 1},       {FOp::AddI, "Add_32f_C1I", 1},     {FOp::AddC3I, "Add_32f_C3I", 3},
    {FOp::Sub, "Sub_32f_C1", 1},       {FOp::SubI, "Sub_32f_C1I", 1},     {FOp::MulI, "Mul_32f_C1I", 1},
    {FOp::DivI, "Div_32f_C1I", 1},     {FOp::AddCI, "AddC_32f_C1I", 1},   {FOp::SubC, "SubC_32f_C1", 1},
    {FOp::SubCI, "SubC_32f_C1I", 1},   {FOp::MulC, "MulC_32f_C1", 1},     {FOp::MulCI, "MulC_32f_C1I", 1},
    {FOp::Abs, "Abs_32f_C1", 1},       {FOp::AbsI, "Abs_32f_C1I", 1},     {FOp::AddProduct, "AddProduct_32f_C1I", 1},
};

// Result in d (in-place forms start from d = b); a and b are the sources as in
// the integer forms (a = src1 / src, b = src2), e = second source of AddProduct.
int callFloat(FOp op, const UnalignedImg<float>& a, const UnalignedImg<float>& b, const UnalignedImg<float>& e,
              UnalignedImg<float>& d, float c) {
    const ImSize roi = a.roi();
    // In-place forms use d as srcDst, so d is preset from b, and AddProduct accumulates into d the
    // same way.
    const bool inPlace = op == FOp::AddI || op == FOp::AddC3I || op == FOp::SubI || op == FOp::MulI ||
                         op == FOp::DivI || op == FOp::AddCI || op == FOp::SubCI || op == FOp::MulCI ||
                         op == FOp::AbsI || op == FOp::AddProduct;
    // a.samples() is width times channels, so three-channel rows are copied whole.
    if (inPlace)
        for (int y = 0; y < roi.height; ++y)
            for (int i = 0; i < a.samples(); ++i) d.at(i, y) = b.at(i, y);
    switch (op) {
        case FOp::Add: return kitAdd_32f_C1(a.ptr(), a.step(), b.ptr(), b.step(), d.ptr(), d.step(), roi);
        case FOp::AddI: return kitAdd_32f_C1I(a.ptr(), a.step(), d.ptr(), d.step(), roi);
        case FOp::AddC3I: return kitAdd_32f_C3I(a.ptr(), a.step(), d.ptr(), d.step(), roi);
        case FOp::Sub: return kitSub_32f_C1(a.ptr(), a.step(), b.ptr(), b.step(), d.ptr(), d.step(), roi);
        case FOp::SubI: return kitSub_32f_C1I(a.ptr(), a.step(), d.ptr(), d.step(), roi);
        case FOp::MulI: return kitMul_32f_C1I(a.ptr(), a.step(), d.ptr(), d.step(), roi);
        case FOp::DivI: return kitDiv_32f_C1I(a.ptr(), a.step(), d.ptr(), d.step(), roi);
        // The in-place constant forms work on d preset from b, while SubC and MulC read a and
        // write d.
        case FOp::AddCI: return kitAddC_32f_C1I(c, d.ptr(), d.step(), roi);
        case FOp::SubC: return kitSubC_32f_C1(a.ptr(), a.step(), c, d.ptr(), d.step(), roi);
        case FOp::SubCI: return kitSubC_32f_C1I(c, d.ptr(), d.step(), roi);
        case FOp::MulC: return kitMulC_32f_C1(a.ptr(), a.step(), c, d.ptr(), d.step(), roi);
        case FOp::MulCI: return kitMulC_32f_C1I(c, d.ptr(), d.step(), roi);
        case FOp::Abs: return kitAbs_32f_C1(a.ptr(), a.step(), d.ptr(), d.step(), roi);
        // AbsI takes only srcDst, so its reference reads b.
        case FOp::AbsI: return kitAbs_32f_C1I(d.ptr(), d.step(), roi);
        case FOp::AddProduct:
            return kitAddProduct_32f_C1I(a.ptr(), a.step(), e.ptr(), e.step(), d.ptr(), d.step(), roi);
    }
    return -1;
}

// The reference: one single-precision operation (two for AddProduct, the
// product rounded first). `volatile` keeps the compiler from contracting.
float refFloat(FOp op, float a, float b, float e, float c) {
    // The product is computed for every op but used only by AddProduct; storing it in a volatile
    // float forces a rounding before the sum.
    volatile float p = a * e;
    switch (op) {
        case FOp::Add:
        case FOp::AddI:
        // The in-place adds and Add share b + a, where b is src2 or srcDst.
        case FOp::AddC3I: return b + a;
        case FOp::Sub:
        case FOp::SubI: return b - a;  // second minus first; srcDst minus src
        case FOp::MulI: return b * a;
        // Division is srcDst divided by src, b / a.
        case FOp::DivI: return b / a;
        case FOp::AddCI: return b + c;
        case FOp::SubC: return a - c;
        case FOp::SubCI: return b - c;
        case FOp::MulC: return a * c;
        case FOp::MulCI: return b * c;
        case FOp::Abs: return std::fabs(a);
        case FOp::AbsI: return std::fabs(b);
        case FOp::AddProduct: return b + p;
    }
    return 0.0f;
}

TEST(KitArithFloat, RandomAgainstReference) {
    unsigned seed = 300;
    for (const FCase& k : kFloatOps)
        for (int w : kTestWidths) {
            SCOPED_TRACE(std::string(k.name) + " w=" + std::to_string(w));
            // Four images with the op's channel count: two sources, AddProduct's extra factor e,
            // and the destination's starting contents.
            UnalignedImg<float> a(w, 3, k.channels), b(w, 3, k.channels), e(w, 3, k.channels), d0(w, 3, k.channels);
            kelvo_test::fillRandom(a, ++seed);
            kelvo_test::fillRandom(b, ++seed);
            kelvo_test::fillRandom(e, ++seed);
            kelvo_test::fillRandom(d0, ++seed);
            std::mt19937 rng(++seed);
            // One constant shared by all rows and code paths of this case.
            const float c = kelvo_test::randomFloat(rng);
            forEachCodePath([&](KitCpuLevel) {
                UnalignedImg<float> d = d0;
                ASSERT_EQ(callFloat(k.op, a, b, e, d, c), kitStsNoErr);
                EXPECT_TRUE(d.outsideUnchanged(d0));
                for (int y = 0; y < 3; ++y)
                    for (int i = 0; i < a.samples(); ++i) {
                        const float want = refFloat(k.op, a.at(i, y), b.at(i, y), e.at(i, y), c);
                        // Compared with sameBits rather than ==; elsewhere in this file sameBits
                        // is what separates -0.0f from 0.0f.
                        ASSERT_TRUE(sameBits(d.at(i, y), want)) << "at " << i << "," << y << ": " << d.at(i, y)
                                                                 << " want " << want;
                    }
            });
        }
}

TEST(KitArithFloat, PinnedIeeeCases) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Division: IEEE infinities and NaN, a warning when a divisor is zero.
    {
        // Divisors are +0, +0, +0, -0 and 3, so both signed zeros and the 0 / 0 case are covered.
        UnalignedImg<float> num(5, 1), den(5, 1);
        const float n[5] = {1.0f, -1.0f, 0.0f, 1.0f, 6.0f}, q[5] = {0.0f, 0.0f, 0.0f, -0.0f, 3.0f};
        for (int i = 0; i < 5; ++i) num.at(i, 0) = n[i], den.at(i, 0) = q[i];
        // The call divides num by den in place. It still writes IEEE results: 1 / +0 = inf, -1 /
        // +0 = -inf, 0 / 0 = NaN, 1 / -0 = -inf. It reports kitStsDivByZero instead of
        // kitStsNoErr.
        EXPECT_EQ(kitDiv_32f_C1I(den.ptr(), den.step(), num.ptr(), num.step(), num.roi()), kitStsDivByZero);
        EXPECT_EQ(num.at(0, 0), inf);
        EXPECT_EQ(num.at(1, 0), -inf);
        EXPECT_TRUE(std::isnan(num.at(2, 0)));
        EXPECT_EQ(num.at(3, 0), -inf);
        EXPECT_EQ(num.at(4, 0), 2.0f);
        UnalignedImg<float> ones(5, 1);
        for (int i = 0; i < 5; ++i) ones.at(i, 0) = 2.0f;
        // With no zero divisor the status is kitStsNoErr; 2 / 2 gives 1 at the last position, and
        // the infinities and NaN written before are divided too.
        EXPECT_EQ(kitDiv_32f_C1I(ones.ptr(), ones.step(), num.ptr(), num.step(), num.roi()), kitStsNoErr);
        EXPECT_EQ(num.at(4, 0), 1.0f);
    }
    // NaN passes through every operation; Abs clears the sign bit only.
    {
        // a holds NaN, 1, -0 and -inf, so sign and special-value handling show in one row.
        UnalignedImg<float> a(4, 1), b(4, 1);
        const float av[4] = {nan, 1.0f, -0.0f, -inf}, bv[4] = {2.0f, nan, 1.0f, 1.0f};
        for (int i = 0; i < 4; ++i) a.at(i, 0) = av[i], b.at(i, 0) = bv[i];
        UnalignedImg<float> d(4, 1);
        // NaN + 2 and 1 + NaN both stay NaN, whichever operand carries it.
        ASSERT_EQ(kitAdd_32f_C1(a.ptr(), a.step(), b.ptr(), b.step(), d.ptr(), d.step(), d.roi()), kitStsNoErr);
        EXPECT_TRUE(std::isnan(d.at(0, 0)));
        EXPECT_TRUE(std::isnan(d.at(1, 0)));
        // Scaling by 3 keeps -0 as -0 and -inf as -inf.
        ASSERT_EQ(kitMulC_32f_C1I(3.0f, a.ptr(), a.step(), a.roi()), kitStsNoErr);
        EXPECT_TRUE(std::isnan(a.at(0, 0)));
        EXPECT_TRUE(sameBits(a.at(2, 0), -0.0f));
        // Abs turns -0 into +0 and -inf into +inf while NaN stays NaN.
        ASSERT_EQ(kitAbs_32f_C1I(a.ptr(), a.step(), a.roi()), kitStsNoErr);
        EXPECT_TRUE(std::isnan(a.at(0, 0)));
        EXPECT_TRUE(sameBits(a.at(2, 0), 0.0f));
        EXPECT_EQ(a.at(3, 0), inf);
    }
    // The import rule: multiply, then add the rounded product 0.49 x s, each in
    // single precision (not (v + 0.49) x s in one step).
    {
        // 1/255 is not exact in float, so doing it in one step or two gives visibly different
        // bits.
        const float s = 1.0f / 255.0f;
        UnalignedImg<float> p(256, 1);
        for (int i = 0; i < 256; ++i) p.at(i, 0) = static_cast<float>(i);
        ASSERT_EQ(kitMulC_32f_C1I(s, p.ptr(), p.step(), p.roi()), kitStsNoErr);
        ASSERT_EQ(kitAddC_32f_C1I(0.49f * s, p.ptr(), p.step(), p.roi()), kitStsNoErr);
        for (int i = 0; i < 256; ++i) {
            // Reference: the rounded product plus the rounded offset, each forced to float by
            // volatile.
            volatile float m = static_cast<float>(i) * s;
            volatile float off = 0.49f * s;
            ASSERT_TRUE(sameBits(p.at(i, 0), m + off)) << i;
        }
    }
    // AddProduct rounds the product before the sum (no fused multiply-add):
    // (1 + 2^-12)^2 = 1 + 2^-11 + 2^-24 rounds to 1 + 2^-11, so -1 + it = 2^-11.
    {
        UnalignedImg<float> a(1, 1), acc(1, 1);
        // The exact square's 2^-24 term is half a unit in the last place of 1 + 2^-11. Ties to
        // even keep 1 + 2^-11, while a fused multiply-add would leave 2^-11 + 2^-24.
        a.at(0, 0) = 1.0f + std::ldexp(1.0f, -12);
        acc.at(0, 0) = -1.0f;
        // a is passed as both factors of the product.
        ASSERT_EQ(kitAddProduct_32f_C1I(a.ptr(), a.step(), a.ptr(), a.step(), acc.ptr(), acc.step(), acc.roi()),
                  kitStsNoErr);
        EXPECT_EQ(acc.at(0, 0), std::ldexp(1.0f, -11));
    }
    // Operand order: Sub writes src2 - src1, SubC sample - value.
    {
        UnalignedImg<float> a(1, 1), b(1, 1), d(1, 1);
        a.at(0, 0) = 5.0f;
        b.at(0, 0) = 2.0f;
        // Sub_32f_C1 with src1 = 5 and src2 = 2 writes 2 - 5 = -3.
        ASSERT_EQ(kitSub_32f_C1(a.ptr(), a.step(), b.ptr(), b.step(), d.ptr(), d.step(), d.roi()), kitStsNoErr);
        EXPECT_EQ(d.at(0, 0), -3.0f);
        // In place with src = 5 and srcDst = 2, the result is again 2 - 5 = -3.
        ASSERT_EQ(kitSub_32f_C1I(a.ptr(), a.step(), b.ptr(), b.step(), b.roi()), kitStsNoErr);
        EXPECT_EQ(b.at(0, 0), -3.0f);
        // SubC subtracts the value from each sample: 5 - 1 = 4.
        ASSERT_EQ(kitSubC_32f_C1(a.ptr(), a.step(), 1.0f, d.ptr(), d.step(), d.roi()), kitStsNoErr);
        EXPECT_EQ(d.at(0, 0), 4.0f);
    }
}

TEST(KitArithFloat, ThreeChannelConstants) {
    unsigned seed = 400;
    // Channel constants of different kinds: exact 2, negative -0.5 and inexact 1/3.
    const float c3[3] = {2.0f, -0.5f, 1.0f / 3.0f};
    for (int w : kTestWidths) {
        SCOPED_TRACE("w=" + std::to_string(w));
        UnalignedImg<float> src(w, 3, 3), d0(w, 3, 3);
        kelvo_test::fillRandom(src, ++seed);
        kelvo_test::fillRandom(d0, ++seed);
        forEachCodePath([&](KitCpuLevel) {
            // Two in-place results start from src; the out-of-place MulC writes into a copy of d0,
            // so its padding can be checked against d0.
            UnalignedImg<float> mulI = src, addI = src, mul = d0;
            ASSERT_EQ(kitMulC_32f_C3I(c3, mulI.ptr(), mulI.step(), mulI.roi()), kitStsNoErr);
            ASSERT_EQ(kitAddC_32f_C3I(c3, addI.ptr(), addI.step(), addI.roi()), kitStsNoErr);
            ASSERT_EQ(kitMulC_32f_C3(src.ptr(), src.step(), c3, mul.ptr(), mul.step(), mul.roi()), kitStsNoErr);
            EXPECT_TRUE(mulI.outsideUnchanged(src));
            EXPECT_TRUE(addI.outsideUnchanged(src));
            EXPECT_TRUE(mul.outsideUnchanged(d0));
            for (int y = 0; y < 3; ++y)
                for (int i = 0; i < 3 * w; ++i) {
                    const float v = src.at(i, y);
                    // The constant for sample i is c3[i % 3], its channel's entry.
                    ASSERT_TRUE(sameBits(mulI.at(i, y), v * c3[i % 3])) << i;
                    ASSERT_TRUE(sameBits(addI.at(i, y), v + c3[i % 3])) << i;
                    ASSERT_TRUE(sameBits(mul.at(i, y), v * c3[i % 3])) << i;
                }
        });
    }
}

TEST(KitArithFloat, AddProduct8uIsExactProductThenOneRounding) {
    unsigned seed = 500;
    for (int w : kTestWidths) {
        SCOPED_TRACE("w=" + std::to_string(w));
        UnalignedImg<kit8u> a(w, 3), b(w, 3);
        UnalignedImg<float> acc0(w, 3);
        kelvo_test::fillRandom(a, ++seed);
        kelvo_test::fillRandom(b, ++seed);
        kelvo_test::fillRandom(acc0, ++seed);
        // 255 * 255 = 65025 is exact, and 65025 + 0.5 = 65025.5 is representable in float, so the
        // pinned result is exact.
        acc0.at(0, 0) = 0.5f;
        a.at(0, 0) = 255;
        b.at(0, 0) = 255;
        forEachCodePath([&](KitCpuLevel) {
            UnalignedImg<float> acc = acc0;
            ASSERT_EQ(kitAddProduct_8u32f_C1I(a.ptr(), a.step(), b.ptr(), b.step(), acc.ptr(), acc.step(), acc.roi()),
                      kitStsNoErr);
            EXPECT_TRUE(acc.outsideUnchanged(acc0));
            EXPECT_EQ(acc.at(0, 0), 65025.5f);
            for (int y = 0; y < 3; ++y)
                for (int i = 0; i < w; ++i) {
                    // The product of two bytes is at most 65025, exact as an int and as a float,
                    // so the only rounding is in the sum, as the test's name states.
                    volatile float p = static_cast<float>(a.at(i, y) * b.at(i, y));
                    ASSERT_TRUE(sameBits(acc.at(i, y), acc0.at(i, y) + p)) << i;
                }
        });
    }
}

// ---- vectors and complex vectors ------------------------------------------------------------

TEST(KitArithVector, RealVectorsAgainstReference) {
    unsigned seed = 600;
    // Lengths around the vector widths and around the row cut of long vectors.
    for (int len : {1, 3, 7, 8, 9, 31, 33, 100, 8191, 8192, 8193, 20000}) {
        SCOPED_TRACE("len=" + std::to_string(len));
        // Two extra elements past len show whether anything beyond the vector was written.
        std::vector<float> src(static_cast<std::size_t>(len) + 2), d0(static_cast<std::size_t>(len) + 2);
        std::mt19937 rng(++seed);
        for (auto& v : src) v = kelvo_test::randomFloat(rng);
        for (auto& v : d0) v = kelvo_test::randomFloat(rng);
        forEachCodePath([&](KitCpuLevel) {
            std::vector<float> add = d0, mulC = d0;
            // kitAdd_32f_I adds src into the second pointer's vector over len elements.
            ASSERT_EQ(kitAdd_32f_I(src.data(), add.data(), len), kitStsNoErr);
            ASSERT_EQ(kitMulC_32f_I(-3.0f, mulC.data(), len), kitStsNoErr);
            for (std::size_t i = 0; i < d0.size(); ++i) {
                const bool in = i < static_cast<std::size_t>(len);
                // Elements at or beyond len must keep d0's bits.
                ASSERT_TRUE(sameBits(add[i], in ? d0[i] + src[i] : d0[i])) << i;
                ASSERT_TRUE(sameBits(mulC[i], in ? d0[i] * -3.0f : d0[i])) << i;
            }
        });
    }
}

TEST(KitArithVector, ComplexProductsAndMagnitude) {
    // Pinned: (1 + 2i)(3 + 4i) = -5 + 10i; (1 + 2i) x 3 = 3 + 6i; |3 + 4i| = 5.
    {
        std::vector<kit32fc> a{{1.0f, 2.0f}}, b{{3.0f, 4.0f}};
        // The destination is the first source, so the product must be correct with full aliasing.
        ASSERT_EQ(kitMul_32fc(a.data(), b.data(), a.data(), 1), kitStsNoErr);  // in place
        EXPECT_EQ(a[0].re, -5.0f);
        EXPECT_EQ(a[0].im, 10.0f);
        std::vector<kit32fc> c{{1.0f, 2.0f}};
        const float g = 3.0f;
        // Each complex element is multiplied by the real gain at the same index.
        ASSERT_EQ(kitMul_32f32fc_I(&g, c.data(), 1), kitStsNoErr);
        EXPECT_EQ(c[0].re, 3.0f);
        EXPECT_EQ(c[0].im, 6.0f);
        // |3 - 4i| = 5 exactly, and a NaN component makes the magnitude NaN.
        const kit32fc m[2] = {{3.0f, -4.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
        float r[2] = {0.0f, 0.0f};
        ASSERT_EQ(kitMagnitude_32fc(m, r, 2), kitStsNoErr);
        EXPECT_EQ(r[0], 5.0f);
        EXPECT_TRUE(std::isnan(r[1]));
    }
    unsigned seed = 700;
    for (int len : {1, 2, 3, 4, 5, 7, 9, 17, 63, 8192, 8197}) {
        SCOPED_TRACE("len=" + std::to_string(len));
        std::mt19937 rng(++seed);
        // n is len + 1, so the element at index len guards against writes past the end.
        const std::size_t n = static_cast<std::size_t>(len) + 1;
        std::vector<kit32fc> s(n), d0(n);
        std::vector<float> gain(n);
        for (auto& v : s) v = {kelvo_test::randomFloat(rng), kelvo_test::randomFloat(rng)};
        for (auto& v : d0) v = {kelvo_test::randomFloat(rng), kelvo_test::randomFloat(rng)};
        for (auto& v : gain) v = kelvo_test::randomFloat(rng);
        forEachCodePath([&](KitCpuLevel) {
            // Sentinels -7 and -1 mark output elements the calls must not reach.
            std::vector<kit32fc> prod(n, kit32fc{-7.0f, -7.0f}), scaled = d0;
            std::vector<float> mag(n, -1.0f);
            ASSERT_EQ(kitMul_32fc(d0.data(), s.data(), prod.data(), len), kitStsNoErr);
            ASSERT_EQ(kitMul_32f32fc_I(gain.data(), scaled.data(), len), kitStsNoErr);
            ASSERT_EQ(kitMagnitude_32fc(s.data(), mag.data(), len), kitStsNoErr);
            for (std::size_t i = 0; i < n; ++i) {
                if (i == static_cast<std::size_t>(len)) {  // one past the end: untouched
                    ASSERT_TRUE(sameBits(scaled[i].re, d0[i].re) && sameBits(scaled[i].im, d0[i].im));
                    ASSERT_EQ(mag[i], -1.0f);
                    ASSERT_EQ(prod[i].re, -7.0f);
                    continue;
                }
                // Reference complex product: four separately rounded products, then re = rr - ii
                // and im = ri + ir.
                volatile float rr = d0[i].re * s[i].re, ii = d0[i].im * s[i].im;
                volatile float ri = d0[i].re * s[i].im, ir = d0[i].im * s[i].re;
                ASSERT_TRUE(sameBits(prod[i].re, rr - ii)) << i;
                ASSERT_TRUE(sameBits(prod[i].im, ri + ir)) << i;
                ASSERT_TRUE(sameBits(scaled[i].re, d0[i].re * gain[i])) << i;
                ASSERT_TRUE(sameBits(scaled[i].im, d0[i].im * gain[i])) << i;
                // Reference magnitude: the rounded squares, their rounded sum, then the float
                // square root, with no hypot-style rescaling.
                volatile float r2 = s[i].re * s[i].re, i2 = s[i].im * s[i].im;
                volatile float sum = r2 + i2;
                ASSERT_TRUE(sameBits(mag[i], std::sqrt(static_cast<float>(sum)))) << i;
            }
        });
    }
}

// ---- aliasing, large images, argument errors ----------------------------------------------

TEST(KitArithMisc, ExactAliasingOfSourceAndDestination) {
    UnalignedImg<float> a(37, 2);
    UnalignedImg<kit8u> b(37, 2);
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 37; ++i) a.at(i, y) = static_cast<float>(i) + 0.5f, b.at(i, y) = static_cast<kit8u>(i);
    // All three pointers name one buffer, so each sample doubles: 3.5 becomes 7 = 2 * 3 + 1.
    ASSERT_EQ(kitAdd_32f_C1(a.ptr(), a.step(), a.ptr(), a.step(), a.ptr(), a.step(), a.roi()), kitStsNoErr);
    // In place with src and srcDst the same and sf 0: 2 * i reaches at most 72, so nothing
    // saturates.
    ASSERT_EQ(kitAdd_8u_C1ISfs(b.ptr(), b.step(), b.ptr(), b.step(), b.roi(), 0), kitStsNoErr);
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 37; ++i) {
            EXPECT_EQ(a.at(i, y), 2.0f * i + 1.0f);
            EXPECT_EQ(b.at(i, y), 2 * i);
        }
}

// Images over the parallel threshold are split across the team: same result.
TEST(KitArithMisc, LargeImagesSplitAcrossThreads) {
    const int w = 1100, h = 300;  // 1.3 MB of float output, 0.33 MB x 3 channels
    UnalignedImg<float> src(w, h), d0(w, h);
    kelvo_test::fillRandom(src, 801);
    kelvo_test::fillRandom(d0, 802);
    UnalignedImg<float> d = d0;
    // 1100 x 300 floats, added in place, must match the element-wise reference whatever the thread
    // split.
    ASSERT_EQ(kitAdd_32f_C1I(src.ptr(), src.step(), d.ptr(), d.step(), d.roi()), kitStsNoErr);
    UnalignedImg<float> rgb(w, h, 3);
    kelvo_test::fillRandom(rgb, 803);
    UnalignedImg<float> rgb0 = rgb;
    // Per-channel factors with very different magnitudes, so a sample given the wrong channel's
    // factor shows.
    const float c3[3] = {255.0f, 1.0f / 255.0f, -2.0f};
    ASSERT_EQ(kitMulC_32f_C3I(c3, rgb.ptr(), rgb.step(), rgb.roi()), kitStsNoErr);
    // 1200 x 1000 bytes with sf 1, checked against refScale's rounded mean.
    UnalignedImg<kit8u> a8(1200, 1000), b8(1200, 1000), d8(1200, 1000);
    kelvo_test::fillRandom(a8, 804);
    kelvo_test::fillRandom(b8, 805);
    ASSERT_EQ(kitAdd_8u_C1Sfs(a8.ptr(), a8.step(), b8.ptr(), b8.step(), d8.ptr(), d8.step(), d8.roi(), 1),
              kitStsNoErr);
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < w; ++i) {
            ASSERT_TRUE(sameBits(d.at(i, y), d0.at(i, y) + src.at(i, y)));
            for (int c = 0; c < 3; ++c) ASSERT_TRUE(sameBits(rgb.at(3 * i + c, y), rgb0.at(3 * i + c, y) * c3[c]));
        }
    for (int y = 0; y < 1000; ++y)
        for (int i = 0; i < 1200; ++i) ASSERT_EQ(d8.at(i, y), refScale<kit8u>(a8.at(i, y) + b8.at(i, y), 1));
    EXPECT_TRUE(d.outsideUnchanged(d0));
    EXPECT_TRUE(rgb.outsideUnchanged(rgb0));
}

// Every named operation: a null pointer in any position, then an empty or
// negative region (or length), is refused with nothing written.
struct Bufs {
    // Small 8 x 3 images of every sample type, filled with random bytes so a stray write is
    // detectable.
    UnalignedImg<kit8u> u8a{8, 3}, u8b{8, 3};
    UnalignedImg<kit16s> s16a{8, 3}, s16b{8, 3};
    UnalignedImg<float> fa{8, 3}, fb{8, 3}, f3{8, 3, 3};
    std::vector<kit32fc> ca = std::vector<kit32fc>(8), cb = std::vector<kit32fc>(8);
    std::vector<float> va = std::vector<float>(8), vb = std::vector<float>(8);
    // Per-channel constants for the three-channel constant forms.
    kit8u c8[3] = {1, 2, 3};
    float cf[3] = {1.0f, 2.0f, 3.0f};
    // Fixed seeds and fixed vector values, so two Bufs built one after the other hold identical
    // contents.
    Bufs() {
        kelvo_test::fillRandom(u8a, 1);
        kelvo_test::fillRandom(u8b, 2);
        kelvo_test::fillRandom(s16a, 3);
        kelvo_test::fillRandom(s16b, 4);
        kelvo_test::fillRandom(fa, 5);
        kelvo_test::fillRandom(fb, 6);
        kelvo_test::fillRandom(f3, 7);
        for (std::size_t i = 0; i < 8; ++i) ca[i] = {1.0f, 2.0f}, cb[i] = {3.0f, 4.0f}, va[i] = 1.0f, vb[i] = 2.0f;
    }
};

// Gives null for the argument whose position equals nullIndex; nullIndex -1 passes every pointer.
template <typename P>
P* nth(P* p, int index, int nullIndex) {
    return index == nullIndex ? nullptr : p;
}

// fn(bufs, nullIndex, roi, len); `pointers` pointer arguments; `vector` forms
// take len instead of roi.
struct ErrCase {
    const char* name;
    // Number of pointer arguments; the test nulls each position from 0 to pointers - 1 in turn.
    int pointers;
    // True for the vector functions, which take a length instead of a region.
    bool vector;
    // Called as fn(buffers, nullIndex, region, length); each wrapper ignores the size it does not
    // use.
    std::function<int(Bufs&, int, ImSize, int)> fn;
};

// One wrapper per kit function, each pointer wrapped in nth with its argument position; steps are
// fixed byte counts rather than the buffers' own steps.
std::vector<ErrCase> errorCases() {
    using B = Bufs;
    return {
        {"Add_8u_C1Sfs", 3, false, [](B& b, int n, ImSize r, int) { return kitAdd_8u_C1Sfs(nth(b.u8a.ptr(), 0, n), 9, nth(b.u8a.ptr(), 1, n), 9, nth(b.u8b.ptr(), 2, n), 9, r, 1); }},
        {"Add_16s_C1Sfs", 3, false, [](B& b, int n, ImSize r, int) { return kitAdd_16s_C1Sfs(nth(b.s16a.ptr(), 0, n), 18, nth(b.s16a.ptr(), 1, n), 18, nth(b.s16b.ptr(), 2, n), 18, r, 1); }},
        {"Add_8u_C1ISfs", 2, false, [](B& b, int n, ImSize r, int) { return kitAdd_8u_C1ISfs(nth(b.u8a.ptr(), 0, n), 9, nth(b.u8b.ptr(), 1, n), 9, r, 0); }},
        {"Add_16s_C1ISfs", 2, false, [](B& b, int n, ImSize r, int) { return kitAdd_16s_C1ISfs(nth(b.s16a.ptr(), 0, n), 18, nth(b.s16b.ptr(), 1, n), 18, r, 0); }},
        {"Sub_16s_C1Sfs", 3, false, [](B& b, int n, ImSize r, int) { return kitSub_16s_C1Sfs(nth(b.s16a.ptr(), 0, n), 18, nth(b.s16a.ptr(), 1, n), 18, nth(b.s16b.ptr(), 2, n), 18, r, 0); }},
        {"Sub_8u_C1ISfs", 2, false, [](B& b, int n, ImSize r, int) { return kitSub_8u_C1ISfs(nth(b.u8a.ptr(), 0, n), 9, nth(b.u8b.ptr(), 1, n), 9, r, 0); }},
        {"Sub_16s_C1ISfs", 2, false, [](B& b, int n, ImSize r, int) { return kitSub_16s_C1ISfs(nth(b.s16a.ptr(), 0, n), 18, nth(b.s16b.ptr(), 1, n), 18, r, 0); }},
        {"AddC_8u_C1ISfs", 1, false, [](B& b, int n, ImSize r, int) { return kitAddC_8u_C1ISfs(3, nth(b.u8b.ptr(), 0, n), 9, r, 0); }},
        {"AddC_16s_C1ISfs", 1, false, [](B& b, int n, ImSize r, int) { return kitAddC_16s_C1ISfs(3, nth(b.s16b.ptr(), 0, n), 18, r, 0); }},
        {"SubC_8u_C1ISfs", 1, false, [](B& b, int n, ImSize r, int) { return kitSubC_8u_C1ISfs(3, nth(b.u8b.ptr(), 0, n), 9, r, 2); }},
        {"SubC_16s_C1ISfs", 1, false, [](B& b, int n, ImSize r, int) { return kitSubC_16s_C1ISfs(3, nth(b.s16b.ptr(), 0, n), 18, r, 2); }},
        {"MulC_8u_C1ISfs", 1, false, [](B& b, int n, ImSize r, int) { return kitMulC_8u_C1ISfs(96, nth(b.u8b.ptr(), 0, n), 9, r, 6); }},
        {"MulC_16s_C1ISfs", 1, false, [](B& b, int n, ImSize r, int) { return kitMulC_16s_C1ISfs(96, nth(b.s16b.ptr(), 0, n), 18, r, 6); }},
        {"MulC_8u_C3ISfs", 2, false, [](B& b, int n, ImSize r, int) { return kitMulC_8u_C3ISfs(nth(b.c8, 0, n), nth(b.u8b.ptr(), 1, n), 11, r, 6); }},
        {"AbsDiff_8u_C1", 3, false, [](B& b, int n, ImSize r, int) { return kitAbsDiff_8u_C1(nth(b.u8a.ptr(), 0, n), 9, nth(b.u8a.ptr(), 1, n), 9, nth(b.u8b.ptr(), 2, n), 9, r); }},
        {"Abs_16s_C1I", 1, false, [](B& b, int n, ImSize r, int) { return kitAbs_16s_C1I(nth(b.s16b.ptr(), 0, n), 18, r); }},
        {"Add_32f_C1", 3, false, [](B& b, int n, ImSize r, int) { return kitAdd_32f_C1(nth(b.fa.ptr(), 0, n), 36, nth(b.fa.ptr(), 1, n), 36, nth(b.fb.ptr(), 2, n), 36, r); }},
        {"Add_32f_C1I", 2, false, [](B& b, int n, ImSize r, int) { return kitAdd_32f_C1I(nth(b.fa.ptr(), 0, n), 36, nth(b.fb.ptr(), 1, n), 36, r); }},
        {"Add_32f_C3I", 2, false, [](B& b, int n, ImSize r, int) { return kitAdd_32f_C3I(nth(b.fa.ptr(), 0, n), 44, nth(b.f3.ptr(), 1, n), 108, r); }},
        {"Sub_32f_C1", 3, false, [](B& b, int n, ImSize r, int) { return kitSub_32f_C1(nth(b.fa.ptr(), 0, n), 36, nth(b.fa.ptr(), 1, n), 36, nth(b.fb.ptr(), 2, n), 36, r); }},
        {"Sub_32f_C1I", 2, false, [](B& b, int n, ImSize r, int) { return kitSub_32f_C1I(nth(b.fa.ptr(), 0, n), 36, nth(b.fb.ptr(), 1, n), 36, r); }},
        {"Mul_32f_C1I", 2, false, [](B& b, int n, ImSize r, int) { return kitMul_32f_C1I(nth(b.fa.ptr(), 0, n), 36, nth(b.fb.ptr(), 1, n), 36, r); }},
        {"Div_32f_C1I", 2, false, [](B& b, int n, ImSize r, int) { return kitDiv_32f_C1I(nth(b.fa.ptr(), 0, n), 36, nth(b.fb.ptr(), 1, n), 36, r); }},
        {"AddC_32f_C1I", 1, false, [](B& b, int n, ImSize r, int) { return kitAddC_32f_C1I(1.0f, nth(b.fb.ptr(), 0, n), 36, r); }},
        {"AddC_32f_C3I", 2, false, [](B& b, int n, ImSize r, int) { return kitAddC_32f_C3I(nth(b.cf, 0, n), nth(b.f3.ptr(), 1, n), 108, r); }},
        {"SubC_32f_C1", 2, false, [](B& b, int n, ImSize r, int) { return kitSubC_32f_C1(nth(b.fa.ptr(), 0, n), 36, 1.0f, nth(b.fb.ptr(), 1, n), 36, r); }},
        {"SubC_32f_C1I", 1, false, [](B& b, int n, ImSize r, int) { return kitSubC_32f_C1I(1.0f, nth(b.fb.ptr(), 0, n), 36, r); }},
        {"MulC_32f_C1", 2, false, [](B& b, int n, ImSize r, int) { return kitMulC_32f_C1(nth(b.fa.ptr(), 0, n), 36, 2.0f, nth(b.fb.ptr(), 1, n), 36, r); }},
        {"MulC_32f_C1I", 1, false, [](B& b, int n, ImSize r, int) { return kitMulC_32f_C1I(2.0f, nth(b.fb.ptr(), 0, n), 36, r); }},
        {"MulC_32f_C3", 3, false, [](B& b, int n, ImSize r, int) { return kitMulC_32f_C3(nth(b.fa.ptr(), 0, n), 44, nth(b.cf, 1, n), nth(b.f3.ptr(), 2, n), 108, r); }},
        {"MulC_32f_C3I", 2, false, [](B& b, int n, ImSize r, int) { return kitMulC_32f_C3I(nth(b.cf, 0, n), nth(b.f3.ptr(), 1, n), 108, r); }},
        {"Abs_32f_C1", 2, false, [](B& b, int n, ImSize r, int) { return kitAbs_32f_C1(nth(b.fa.ptr(), 0, n), 36, nth(b.fb.ptr(), 1, n), 36, r); }},
        {"Abs_32f_C1I", 1, false, [](B& b, int n, ImSize r, int) { return kitAbs_32f_C1I(nth(b.fb.ptr(), 0, n), 36, r); }},
        {"AddProduct_32f_C1I", 3, false, [](B& b, int n, ImSize r, int) { return kitAddProduct_32f_C1I(nth(b.fa.ptr(), 0, n), 36, nth(b.fa.ptr(), 1, n), 36, nth(b.fb.ptr(), 2, n), 36, r); }},
        {"AddProduct_8u32f_C1I", 3, false, [](B& b, int n, ImSize r, int) { return kitAddProduct_8u32f_C1I(nth(b.u8a.ptr(), 0, n), 9, nth(b.u8a.ptr(), 1, n), 9, nth(b.fb.ptr(), 2, n), 36, r); }},
        {"Add_32f_I", 2, true, [](B& b, int n, ImSize, int len) { return kitAdd_32f_I(nth(b.va.data(), 0, n), nth(b.vb.data(), 1, n), len); }},
        {"MulC_32f_I", 1, true, [](B& b, int n, ImSize, int len) { return kitMulC_32f_I(3.0f, nth(b.vb.data(), 0, n), len); }},
        {"Mul_32fc", 3, true, [](B& b, int n, ImSize, int len) { return kitMul_32fc(nth(b.ca.data(), 0, n), nth(b.ca.data(), 1, n), nth(b.cb.data(), 2, n), len); }},
        {"Mul_32f32fc_I", 2, true, [](B& b, int n, ImSize, int len) { return kitMul_32f32fc_I(nth(b.va.data(), 0, n), nth(b.cb.data(), 1, n), len); }},
        {"Magnitude_32fc", 2, true, [](B& b, int n, ImSize, int len) { return kitMagnitude_32fc(nth(b.ca.data(), 0, n), nth(b.vb.data(), 1, n), len); }},
    };
}

bool unchanged(const Bufs& x, const Bufs& y) {
    // Compares two vectors byte for byte, with equal sizes checked first so memcmp's length holds
    // for both.
    auto same = [](const auto& p, const auto& q) {
        return p.size() == q.size() && std::memcmp(p.data(), q.data(), p.size() * sizeof(p[0])) == 0;
    };
    // Images are compared with sameBytes and vectors with same, so any byte written anywhere in
    // Bufs is detected.
    return x.u8a.sameBytes(y.u8a) && x.u8b.sameBytes(y.u8b) && x.s16a.sameBytes(y.s16a) &&
           x.s16b.sameBytes(y.s16b) && x.fa.sameBytes(y.fa) && x.fb.sameBytes(y.fb) && x.f3.sameBytes(y.f3) &&
           same(x.ca, y.ca) && same(x.cb, y.cb) && same(x.va, y.va) && same(x.vb, y.vb);
}

TEST(KitArithMisc, NullPointersAndEmptyRegionsWriteNothing) {
    const std::vector<ErrCase> cases = errorCases();
    // Forty wrappers, one per function of the arithmetic family, so an entry dropped from the
    // table fails here.
    EXPECT_EQ(cases.size(), 40u);  // every name of the family
    for (const ErrCase& k : cases) {
        SCOPED_TRACE(k.name);
        // b is passed to every call while before is built the same way and never touched, so it
        // keeps the original contents.
        Bufs b;
        const Bufs before;
        for (int n = 0; n < k.pointers; ++n) {
            // A 3 x 2 region and length 5 are valid, so the null argument is the only error the
            // call can report.
            EXPECT_EQ(k.fn(b, n, ImSize{3, 2}, 5), kitStsNullPtrErr) << "null argument " << n;
            EXPECT_TRUE(unchanged(b, before));
        }
        if (k.vector) {
            // Lengths 0, -1 and INT_MIN with every pointer valid must all give kitStsSizeErr.
            for (int len : {0, -1, INT_MIN}) EXPECT_EQ(k.fn(b, -1, ImSize{3, 2}, len), kitStsSizeErr) << len;
        } else {
            // Zero or negative width or height, INT_MIN included, must give kitStsSizeErr.
            for (ImSize r : {ImSize{0, 2}, ImSize{3, 0}, ImSize{-1, 2}, ImSize{3, -4}, ImSize{INT_MIN, INT_MIN}})
                EXPECT_EQ(k.fn(b, -1, r, 5), kitStsSizeErr) << r.width << "x" << r.height;
        }
        EXPECT_TRUE(unchanged(b, before));
        // And the same call with valid arguments succeeds (the table is live).
        const int st = k.fn(b, -1, ImSize{3, 2}, 5);
        // kitStsDivByZero is also accepted, since Div_32f_C1I reports it when a divisor in the
        // random data is zero.
        EXPECT_TRUE(st == kitStsNoErr || st == kitStsDivByZero) << st;
    }
}

}  // namespace
