// Compare, masked copy and masked set: pinned cases per element type and
// comparison code (signedness, NaN, -0), references over random data on both
// code paths, bad codes and argument errors with nothing written.
#include "kit/kit_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "kit/pointwise_test_util.h"

namespace {

using kelvo_test::UnalignedImg;
using kelvo_test::kTestWidths;
using kelvo_test::forEachCodePath;

// The five comparison codes every loop below runs through; the refusal test uses -1, 5 and 100 as
// codes outside this set.
const int kOps[] = {kitCmpLess, kitCmpLessEq, kitCmpEq, kitCmpGreaterEq, kitCmpGreater};

// Reference built on the built-in operators, so it follows IEEE float rules: any comparison with
// NaN is false and -0.0f == 0.0f holds. A code outside the five falls out of the switch and gives
// false.
template <typename T>
bool refCmp(T a, T b, int op) {
    switch (op) {
        case kitCmpLess: return a < b;
        case kitCmpLessEq: return a <= b;
        case kitCmpEq: return a == b;
        case kitCmpGreaterEq: return a >= b;
        case kitCmpGreater: return a > b;
    }
    return false;
}

// The forms each element type has: two images (8u, 16s) and image and
// constant (16s, 32f).
template <typename T>
constexpr bool kImageForm = !std::is_same_v<T, float>;
// Together with kImageForm this gives 8u only the two-image form, float only the constant form and
// 16s both. Callers test these flags with if constexpr, so compareImages is never instantiated for
// float and compareConst never for 8u.
template <typename T>
constexpr bool kConstForm = !std::is_same_v<T, kit8u>;

// The region is taken from a, so b and m are expected to cover at least a's size. Any T other than
// 8u goes to the 16s entry point.
template <typename T>
int compareImages(const UnalignedImg<T>& a, const UnalignedImg<T>& b, UnalignedImg<kit8u>& m, int op) {
    if constexpr (std::is_same_v<T, kit8u>)
        return kitCompare_8u_C1(a.ptr(), a.step(), b.ptr(), b.step(), m.ptr(), m.step(), a.roi(), op);
    else
        return kitCompare_16s_C1(a.ptr(), a.step(), b.ptr(), b.step(), m.ptr(), m.step(), a.roi(), op);
}

// Any T other than 16s goes to the 32f entry point. The region again comes from a.
template <typename T>
int compareConst(const UnalignedImg<T>& a, T v, UnalignedImg<kit8u>& m, int op) {
    if constexpr (std::is_same_v<T, kit16s>)
        return kitCompareC_16s_C1(a.ptr(), a.step(), v, m.ptr(), m.step(), a.roi(), op);
    else
        return kitCompareC_32f_C1(a.ptr(), a.step(), v, m.ptr(), m.step(), a.roi(), op);
}

// Pinned pairs: every comparison code on each pair, through each form the
// type has (b as the constant).
template <typename T>
void pinnedPairs(const std::vector<std::pair<T, T>>& pairs) {
    // For each pair, all five codes run on fresh 1x1 images, so each expectation concerns exactly
    // one sample.
    for (const auto& [x, y] : pairs)
        for (int op : kOps) {
            SCOPED_TRACE("a=" + std::to_string(x) + " b=" + std::to_string(y) + " op=" + std::to_string(op));
            UnalignedImg<T> a(1, 1), b(1, 1);
            a.at(0, 0) = x;
            b.at(0, 0) = y;
            // The mask convention checked throughout: 255 where the comparison holds, 0 where it
            // does not.
            const int want = refCmp(x, y, op) ? 255 : 0;
            if constexpr (kImageForm<T>) {
                UnalignedImg<kit8u> m(1, 1);
                ASSERT_EQ(compareImages(a, b, m, op), kitStsNoErr);
                EXPECT_EQ(m.at(0, 0), want);
            }
            if constexpr (kConstForm<T>) {
                UnalignedImg<kit8u> mc(1, 1);
                // Passing y as the constant means both forms compare the same two values and share
                // one expected byte.
                ASSERT_EQ(compareConst(a, y, mc, op), kitStsNoErr);
                EXPECT_EQ(mc.at(0, 0), want);
            }
        }
}

TEST(KitCompare, PinnedSignednessNanAndZeros) {
    // 8u unsigned: 200 > 100.
    pinnedPairs<kit8u>({{200, 100}, {100, 200}, {7, 7}, {0, 255}});
    // 16s signed: -1 < 1.
    pinnedPairs<kit16s>({{-1, 1}, {1, -1}, {-32768, -32768}, {-32768, 32767}});
    // Worked cases from the reference: for (-0, +0) Eq, LessEq and GreaterEq give 255 and the
    // others 0; every pair holding a NaN gives 0 for all five codes; -inf against -1e30 is Less.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    pinnedPairs<float>({{-0.0f, 0.0f}, {nan, 1.0f}, {1.0f, nan}, {nan, nan}, {1.0f, 2.0f},
                        {-std::numeric_limits<float>::infinity(), -1e30f}});
    // The expectations themselves: 8u 200 vs 100 greater, 16s -1 less than 1,
    // -0 equal to +0, NaN false for every code.
    EXPECT_TRUE(refCmp<kit8u>(200, 100, kitCmpGreater));
    // These check the reference itself, so the pinned expectations above rest on the values stated
    // here rather than on refCmp alone.
    EXPECT_TRUE(refCmp<kit16s>(-1, 1, kitCmpLess));
    EXPECT_TRUE(refCmp(-0.0f, 0.0f, kitCmpEq));
    for (int op : kOps) EXPECT_FALSE(refCmp(nan, 1.0f, op));
}

// Every code is run against every width from kTestWidths on three rows, with a fresh seed for each
// fill so no two images share contents.
template <typename T>
void randomCompare(unsigned seed) {
    for (int op : kOps)
        for (int w : kTestWidths) {
            SCOPED_TRACE("op=" + std::to_string(op) + " w=" + std::to_string(w));
            UnalignedImg<T> a(w, 3), b(w, 3);
            kelvo_test::fillRandom(a, ++seed);
            kelvo_test::fillRandom(b, ++seed);
            // Equal samples are rare at random: make a third of them equal.
            for (int y = 0; y < 3; ++y)
                for (int i = y % 3; i < w; i += 3) b.at(i, y) = a.at(i, y);
            // The mask starts as random bytes rather than zeros, so a write outside the region, or
            // a sample inside it left unwritten, shows up as a mismatch.
            UnalignedImg<kit8u> m0(w, 3);
            kelvo_test::fillRandom(m0, ++seed);
            // Taking the constant from a sample of a guarantees at least one equal comparison for
            // the constant form, which random data alone rarely gives.
            const T v = a.at(w / 2, 1);
            // The lambda runs once per code path; m and mc are copied from m0 afresh each time, so
            // one path's output cannot stand in for another's.
            forEachCodePath([&](KitCpuLevel) {
                UnalignedImg<kit8u> m = m0, mc = m0;
                if constexpr (kImageForm<T>) {
                    ASSERT_EQ(compareImages(a, b, m, op), kitStsNoErr);
                    // Compares the mask memory around the region against m0, its starting bytes.
                    EXPECT_TRUE(m.outsideUnchanged(m0));
                }
                if constexpr (kConstForm<T>) {
                    ASSERT_EQ(compareConst(a, v, mc, op), kitStsNoErr);
                    EXPECT_TRUE(mc.outsideUnchanged(m0));
                }
                for (int y = 0; y < 3; ++y)
                    for (int i = 0; i < w; ++i) {
                        if constexpr (kImageForm<T>) {
                            // The column is streamed into the failure message; the trace above
                            // already carries the code and width.
                            ASSERT_EQ(m.at(i, y), refCmp(a.at(i, y), b.at(i, y), op) ? 255 : 0) << i;
                        }
                        if constexpr (kConstForm<T>) {
                            ASSERT_EQ(mc.at(i, y), refCmp(a.at(i, y), v, op) ? 255 : 0) << i;
                        }
                    }
            });
        }
}

TEST(KitCompare, RandomAgainstReference8u) { randomCompare<kit8u>(10); }
TEST(KitCompare, RandomAgainstReference16s) { randomCompare<kit16s>(20); }
TEST(KitCompare, RandomAgainstReference32f) { randomCompare<float>(30); }

// After all four calls with each bad code, m must still match its random starting bytes. a, b, s
// and f are left unfilled, since their contents do not affect an expected refusal.
TEST(KitCompare, UnknownCodeIsRefusedWithNothingWritten) {
    UnalignedImg<kit8u> a(4, 2), b(4, 2), m(4, 2);
    UnalignedImg<kit16s> s(4, 2);
    UnalignedImg<float> f(4, 2);
    kelvo_test::fillRandom(m, 3);
    const UnalignedImg<kit8u> m0 = m;
    for (int op : {-1, 5, 100}) {
        SCOPED_TRACE(op);
        EXPECT_EQ(kitCompare_8u_C1(a.ptr(), a.step(), b.ptr(), b.step(), m.ptr(), m.step(), m.roi(), op),
                  kitStsBadArgErr);
        // s serves as both inputs; one array twice is enough when only the return code matters.
        EXPECT_EQ(kitCompare_16s_C1(s.ptr(), s.step(), s.ptr(), s.step(), m.ptr(), m.step(), m.roi(), op),
                  kitStsBadArgErr);
        EXPECT_EQ(kitCompareC_16s_C1(s.ptr(), s.step(), 1, m.ptr(), m.step(), m.roi(), op), kitStsBadArgErr);
        EXPECT_EQ(kitCompareC_32f_C1(f.ptr(), f.step(), 1.0f, m.ptr(), m.step(), m.roi(), op), kitStsBadArgErr);
        EXPECT_TRUE(m.sameBytes(m0));
    }
}

// ---- masked copy and set -----------------------------------------------------------------

template <typename T>
int copyMasked(const UnalignedImg<T>& s, UnalignedImg<T>& d, const UnalignedImg<kit8u>& m) {
    // The region comes from d, so s and m must cover at least d's size.
    if constexpr (std::is_same_v<T, kit8u>)
        return kitCopyMasked_8u_C1(s.ptr(), s.step(), d.ptr(), d.step(), d.roi(), m.ptr(), m.step());
    else if constexpr (std::is_same_v<T, kit16s>)
        return kitCopyMasked_16s_C1(s.ptr(), s.step(), d.ptr(), d.step(), d.roi(), m.ptr(), m.step());
    else
        return kitCopyMasked_32f_C1(s.ptr(), s.step(), d.ptr(), d.step(), d.roi(), m.ptr(), m.step());
}

// Mask bytes 0, 1, 128 and 255 show that any nonzero byte selects, not only 255: sample 0 keeps
// the destination's 7, samples 1 to 3 receive -101, -102 and -103.
TEST(KitMasked, AnyNonZeroMaskByteSelects) {
    UnalignedImg<kit16s> src(4, 1), dst(4, 1);
    UnalignedImg<kit8u> m(4, 1);
    const kit8u mv[4] = {0, 1, 128, 255};
    for (int i = 0; i < 4; ++i) src.at(i, 0) = static_cast<kit16s>(-100 - i), dst.at(i, 0) = 7, m.at(i, 0) = mv[i];
    ASSERT_EQ(copyMasked(src, dst, m), kitStsNoErr);
    EXPECT_EQ(dst.at(0, 0), 7);
    EXPECT_EQ(dst.at(1, 0), -101);
    EXPECT_EQ(dst.at(2, 0), -102);
    EXPECT_EQ(dst.at(3, 0), -103);
    // The same mask then drives the set: samples 1 to 3 become 0, while sample 0 still holds 7.
    ASSERT_EQ(kitSetMasked_16s_C1(0, dst.ptr(), dst.step(), dst.roi(), m.ptr(), m.step()), kitStsNoErr);
    EXPECT_EQ(dst.at(0, 0), 7);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(dst.at(i, 0), 0);
    // Float: NaN and -0 are copied as they are (bits).
    UnalignedImg<float> fs(2, 1), fd(2, 1);
    UnalignedImg<kit8u> fm(2, 1);
    fs.at(0, 0) = -0.0f;
    fs.at(1, 0) = std::numeric_limits<float>::quiet_NaN();
    fd.at(0, 0) = fd.at(1, 0) = 1.0f;
    fm.at(0, 0) = fm.at(1, 0) = 255;
    ASSERT_EQ(copyMasked(fs, fd, fm), kitStsNoErr);
    // sameBits is needed because comparing with == would also accept +0; NaN is checked with isnan
    // since NaN never equals itself.
    EXPECT_TRUE(kelvo_test::sameBits(fd.at(0, 0), -0.0f));
    EXPECT_TRUE(std::isnan(fd.at(1, 0)));
}

template <typename T>
void randomMaskedCopy(unsigned seed) {
    for (int w : kTestWidths) {
        SCOPED_TRACE("w=" + std::to_string(w));
        UnalignedImg<T> src(w, 3), d0(w, 3);
        UnalignedImg<kit8u> m(w, 3);
        kelvo_test::fillRandom(src, ++seed);
        kelvo_test::fillRandom(d0, ++seed);
        // Random mask bytes are almost all nonzero; clearing every even column below guarantees
        // half the samples stay unselected, so both outcomes occur on every row.
        kelvo_test::fillRandom(m, ++seed);
        for (int y = 0; y < 3; ++y)
            for (int i = 0; i < w; i += 2) m.at(i, y) = 0;  // half the mask clear
        forEachCodePath([&](KitCpuLevel) {
            // d is reset from d0 on each code path, and d0 stays untouched as the source of the
            // expected unselected values.
            UnalignedImg<T> d = d0;
            ASSERT_EQ(copyMasked(src, d, m), kitStsNoErr);
            EXPECT_TRUE(d.outsideUnchanged(d0));
            for (int y = 0; y < 3; ++y)
                for (int i = 0; i < w; ++i) {
                    const T want = m.at(i, y) ? src.at(i, y) : d0.at(i, y);
                    // memcmp compares bytes, so random float data holding NaN still matches
                    // itself, which ASSERT_EQ on the values would reject.
                    ASSERT_EQ(std::memcmp(&d.at(i, y), &want, sizeof(T)), 0) << i;
                }
            // Only the 16s set function is exercised here; it starts from d0 and uses the same
            // mask.
            if constexpr (std::is_same_v<T, kit16s>) {
                UnalignedImg<T> s = d0;
                ASSERT_EQ(kitSetMasked_16s_C1(-1234, s.ptr(), s.step(), s.roi(), m.ptr(), m.step()), kitStsNoErr);
                EXPECT_TRUE(s.outsideUnchanged(d0));
                for (int y = 0; y < 3; ++y)
                    for (int i = 0; i < w; ++i) ASSERT_EQ(s.at(i, y), m.at(i, y) ? -1234 : d0.at(i, y)) << i;
            }
        });
    }
}

TEST(KitMasked, RandomAgainstReference8u) { randomMaskedCopy<kit8u>(40); }
TEST(KitMasked, RandomAgainstReference16s) { randomMaskedCopy<kit16s>(50); }
TEST(KitMasked, RandomAgainstReference32f) { randomMaskedCopy<float>(60); }

// The running minimum of the video cores: compare (less) then masked copy.
TEST(KitMasked, CompareThenCopyKeepsTheMinimum) {
    UnalignedImg<kit8u> acc(33, 2), win(33, 2), mask(33, 2);
    kelvo_test::fillRandom(acc, 70);
    kelvo_test::fillRandom(win, 71);
    const UnalignedImg<kit8u> acc0 = acc;
    // The mask holds 255 where win is strictly below acc, and the masked copy then takes win only
    // there. On a tie acc keeps its value, which equals win anyway, so each sample ends as the
    // minimum: acc 10, win 4 gives mask 255 and 4; acc 4, win 10 gives mask 0 and 4.
    ASSERT_EQ(kitCompare_8u_C1(win.ptr(), win.step(), acc.ptr(), acc.step(), mask.ptr(), mask.step(), acc.roi(),
                               kitCmpLess),
              kitStsNoErr);
    ASSERT_EQ(copyMasked(win, acc, mask), kitStsNoErr);
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 33; ++i) EXPECT_EQ(acc.at(i, y), std::min(acc0.at(i, y), win.at(i, y)));
}

TEST(KitCompareMasked, NullPointersAndEmptyRegionsWriteNothing) {
    UnalignedImg<kit8u> a(4, 2), b(4, 2), m(4, 2);
    UnalignedImg<kit16s> s(4, 2), s2(4, 2);
    UnalignedImg<float> f(4, 2), f2(4, 2);
    kelvo_test::fillRandom(a, 1);
    kelvo_test::fillRandom(b, 2);
    kelvo_test::fillRandom(m, 3);
    kelvo_test::fillRandom(s, 4);
    kelvo_test::fillRandom(s2, 5);
    kelvo_test::fillRandom(f, 6);
    kelvo_test::fillRandom(f2, 7);
    // Returns nullptr only for the pointer whose index matches nullIndex; passing -1 matches none,
    // so all pointers stay valid.
    auto p = [](auto* ptr, int index, int nullIndex) { return index == nullIndex ? nullptr : ptr; };
    // One entry per function: its name for the trace, how many pointer arguments it takes, and a
    // call taking the index to null and the region.
    struct Call {
        const char* name;
        int pointers;
        std::function<int(int, ImSize)> fn;
    };
    const std::vector<Call> calls = {
        {"Compare_8u_C1", 3, [&](int n, ImSize r) { return kitCompare_8u_C1(p(a.ptr(), 0, n), a.step(), p(b.ptr(), 1, n), b.step(), p(m.ptr(), 2, n), m.step(), r, kitCmpLess); }},
        {"Compare_16s_C1", 3, [&](int n, ImSize r) { return kitCompare_16s_C1(p(s.ptr(), 0, n), s.step(), p(s2.ptr(), 1, n), s2.step(), p(m.ptr(), 2, n), m.step(), r, kitCmpGreater); }},
        {"CompareC_16s_C1", 2, [&](int n, ImSize r) { return kitCompareC_16s_C1(p(s.ptr(), 0, n), s.step(), 3, p(m.ptr(), 1, n), m.step(), r, kitCmpLess); }},
        {"CompareC_32f_C1", 2, [&](int n, ImSize r) { return kitCompareC_32f_C1(p(f.ptr(), 0, n), f.step(), 0.5f, p(m.ptr(), 1, n), m.step(), r, kitCmpGreater); }},
        {"CopyMasked_8u_C1", 3, [&](int n, ImSize r) { return kitCopyMasked_8u_C1(p(a.ptr(), 0, n), a.step(), p(b.ptr(), 1, n), b.step(), r, p(m.ptr(), 2, n), m.step()); }},
        {"CopyMasked_16s_C1", 3, [&](int n, ImSize r) { return kitCopyMasked_16s_C1(p(s.ptr(), 0, n), s.step(), p(s2.ptr(), 1, n), s2.step(), r, p(m.ptr(), 2, n), m.step()); }},
        {"CopyMasked_32f_C1", 3, [&](int n, ImSize r) { return kitCopyMasked_32f_C1(p(f.ptr(), 0, n), f.step(), p(f2.ptr(), 1, n), f2.step(), r, p(m.ptr(), 2, n), m.step()); }},
        {"SetMasked_16s_C1", 2, [&](int n, ImSize r) { return kitSetMasked_16s_C1(9, p(s2.ptr(), 0, n), s2.step(), r, p(m.ptr(), 1, n), m.step()); }},
    };
    // Snapshots of every buffer some call writes to: b as the 8u copy destination, m as compare
    // output, s2 and f2. a, s and f are only read.
    const UnalignedImg<kit8u> b0 = b, m0 = m;
    const UnalignedImg<kit16s> s20 = s2;
    const UnalignedImg<float> f20 = f2;
    for (const Call& c : calls) {
        SCOPED_TRACE(c.name);
        // Each pointer is nulled in turn with a valid 4x2 region, expecting kitStsNullPtrErr.
        for (int n = 0; n < c.pointers; ++n) EXPECT_EQ(c.fn(n, ImSize{4, 2}), kitStsNullPtrErr) << n;
        // All pointers valid but a zero or negative width or height; each must give kitStsSizeErr.
        for (ImSize r : {ImSize{0, 2}, ImSize{4, 0}, ImSize{-3, 2}, ImSize{4, -1}}) EXPECT_EQ(c.fn(-1, r), kitStsSizeErr);
        // Checked after each function's calls, so a stray write is traced to the function that
        // made it.
        EXPECT_TRUE(b.sameBytes(b0));
        EXPECT_TRUE(m.sameBytes(m0));
        EXPECT_TRUE(s2.sameBytes(s20));
        EXPECT_TRUE(f2.sameBytes(f20));
    }
    // Eight entries: four compare functions and four masked ones.
    EXPECT_EQ(calls.size(), 8u);  // every name of the two families
}

}  // namespace
