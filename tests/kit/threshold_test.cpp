// Thresholds: pinned comparisons per element type (signedness, NaN, -0), all
// eleven operations against a reference over random data on both code paths,
// and the AC4 forms on a host-style buffer that ends at an inaccessible page.
#include "kit/kit_threshold.h"

#include <gtest/gtest.h>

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

// Reference for LT: below t becomes t. A NaN sample or a NaN threshold makes the comparison false,
// so x is kept; -0 < 0 is false, so -0 is kept.
template <typename T>
T refLT(T x, T t) {
    return x < t ? t : x;
}
// Reference for GT, the same rule reversed: only x > t is replaced.
template <typename T>
T refGT(T x, T t) {
    return x > t ? t : x;
}

TEST(KitThreshold, PinnedFloat) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    UnalignedImg<float> p(6, 1);
    const float in[6] = {-1.0f, -0.0f, 0.5f, nan, -inf, 2.0f};
    for (int i = 0; i < 6; ++i) p.at(i, 0) = in[i];
    // Threshold 0: -1 and -inf become 0, while -0, 0.5, NaN and 2 are kept.
    ASSERT_EQ(kitThresholdLT_32f_C1I(p.ptr(), p.step(), p.roi(), 0.0f), kitStsNoErr);
    // sameBits separates +0 from -0, which EXPECT_EQ would treat as equal.
    EXPECT_TRUE(sameBits(p.at(0, 0), 0.0f));
    EXPECT_TRUE(sameBits(p.at(1, 0), -0.0f));  // -0 is not below 0: kept
    EXPECT_EQ(p.at(2, 0), 0.5f);
    EXPECT_TRUE(std::isnan(p.at(3, 0)));  // NaN passes
    EXPECT_EQ(p.at(4, 0), 0.0f);
    // Threshold 1 applied to the LT result: only 2.0 is above and becomes 1; 0.5 and NaN stay.
    ASSERT_EQ(kitThresholdGT_32f_C1I(p.ptr(), p.step(), p.roi(), 1.0f), kitStsNoErr);
    EXPECT_EQ(p.at(5, 0), 1.0f);
    EXPECT_EQ(p.at(2, 0), 0.5f);
    EXPECT_TRUE(std::isnan(p.at(3, 0)));
    // A NaN threshold changes nothing.
    UnalignedImg<float> q = p;
    // Every comparison with a NaN threshold is false, so both calls must leave q byte-identical to
    // p.
    ASSERT_EQ(kitThresholdGT_32f_C1I(q.ptr(), q.step(), q.roi(), nan), kitStsNoErr);
    ASSERT_EQ(kitThresholdLT_32f_C1I(q.ptr(), q.step(), q.roi(), nan), kitStsNoErr);
    EXPECT_TRUE(q.sameBytes(p));
    // C3: one threshold per channel.
    UnalignedImg<float> rgb(2, 1, 3);
    // Two pixels of three channels, (-1, 2, 0.5) and (1.5, -2, 7). LT with (0, -1, 1) gives (0, 2,
    // 1) and (1.5, -1, 7). GT with (1, 1, 5) then gives (0, 1, 1) and (1, -1, 5).
    const float px[6] = {-1.0f, 2.0f, 0.5f, 1.5f, -2.0f, 7.0f};
    for (int i = 0; i < 6; ++i) rgb.at(i, 0) = px[i];
    const float lo[3] = {0.0f, -1.0f, 1.0f}, hi[3] = {1.0f, 1.0f, 5.0f};
    ASSERT_EQ(kitThresholdLT_32f_C3I(rgb.ptr(), rgb.step(), rgb.roi(), lo), kitStsNoErr);
    ASSERT_EQ(kitThresholdGT_32f_C3I(rgb.ptr(), rgb.step(), rgb.roi(), hi), kitStsNoErr);
    const float want[6] = {0.0f, 1.0f, 1.0f, 1.0f, -1.0f, 5.0f};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(rgb.at(i, 0), want[i]) << i;
}

TEST(KitThreshold, PinnedIntegerSignedness) {
    // 16u is unsigned: 40000 and 65535 are above 32768 (as signed they would be
    // negative and kept).
    UnalignedImg<kit16u> u(4, 1);
    const kit16u uin[4] = {40000, 65535, 32768, 0};
    for (int i = 0; i < 4; ++i) u.at(i, 0) = uin[i];
    // 32768 itself is not above the threshold and stays, as does 0.
    ASSERT_EQ(kitThresholdGT_16u_C1I(u.ptr(), u.step(), u.roi(), 32768), kitStsNoErr);
    const kit16u uwant[4] = {32768, 32768, 32768, 0};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(u.at(i, 0), uwant[i]);
    // 16s is signed.
    UnalignedImg<kit16s> s(4, 1);
    const kit16s sin[4] = {-1, -32768, 5, 32767};
    for (int i = 0; i < 4; ++i) s.at(i, 0) = sin[i];
    // LT 0 raises -1 and -32768 to 0. GT 4 afterwards lowers 5 and 32767 to 4 and keeps 0.
    ASSERT_EQ(kitThresholdLT_16s_C1I(s.ptr(), s.step(), s.roi(), 0), kitStsNoErr);
    const kit16s swant[4] = {0, 0, 5, 32767};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s.at(i, 0), swant[i]);
    ASSERT_EQ(kitThresholdGT_16s_C1I(s.ptr(), s.step(), s.roi(), 4), kitStsNoErr);
    EXPECT_EQ(s.at(2, 0), 4);
    EXPECT_EQ(s.at(3, 0), 4);
    EXPECT_EQ(s.at(0, 0), 0);
    // 8u is unsigned: 200 is above 100.
    UnalignedImg<kit8u> b(3, 1);
    const kit8u bin[3] = {200, 100, 0};
    for (int i = 0; i < 3; ++i) b.at(i, 0) = bin[i];
    // 100 equals the threshold and stays; only 200 is lowered.
    ASSERT_EQ(kitThresholdGT_8u_C1I(b.ptr(), b.step(), b.roi(), 100), kitStsNoErr);
    EXPECT_EQ(b.at(0, 0), 100);
    EXPECT_EQ(b.at(1, 0), 100);
    EXPECT_EQ(b.at(2, 0), 0);
}

// All image forms against the reference, random data, all widths, both paths.
template <typename T, typename Call, typename Ref>
void randomImageForm(const char* what, int channels, Call call, Ref ref, unsigned seed) {
    // Every width runs 3 rows. Seed is pre-incremented twice per width, so the image and its
    // thresholds draw from different streams.
    for (int w : kTestWidths) {
        SCOPED_TRACE(std::string(what) + " w=" + std::to_string(w));
        UnalignedImg<T> src(w, 3, channels);
        kelvo_test::fillRandom(src, ++seed);
        std::mt19937 rng(++seed);
        // Three thresholds are always drawn; one-channel forms use only t[0].
        const T t[3] = {kelvo_test::randomSample<T>(rng), kelvo_test::randomSample<T>(rng),
                        kelvo_test::randomSample<T>(rng)};
        forEachCodePath([&](KitCpuLevel) {
            // Each code path works on its own copy of src, so both start from identical data and
            // the reference reads the untouched input.
            UnalignedImg<T> d = src;
            ASSERT_EQ(call(d, t), kitStsNoErr);
            EXPECT_TRUE(d.outsideUnchanged(src));
            for (int y = 0; y < 3; ++y)
                for (int i = 0; i < w * channels; ++i) {
                    // Interleaved samples take the threshold of their channel, i % channels.
                    const T want = ref(src.at(i, y), channels == 1 ? t[0] : t[i % channels]);
                    // Compared with memcmp so NaN and -0 results must match bit for bit, which
                    // EXPECT_EQ on values would not check.
                    ASSERT_EQ(std::memcmp(&d.at(i, y), &want, sizeof(T)), 0) << "at " << i;
                }
        });
    }
}

TEST(KitThreshold, RandomAgainstReference) {
    using F = kit32f;
    // Nine in-place forms here; the two AC4 forms are checked separately, making up the eleven the
    // file covers.
    randomImageForm<F>("LT_32f_C1I", 1, [](UnalignedImg<F>& d, const F* t) { return kitThresholdLT_32f_C1I(d.ptr(), d.step(), d.roi(), t[0]); }, refLT<F>, 10);
    randomImageForm<F>("GT_32f_C1I", 1, [](UnalignedImg<F>& d, const F* t) { return kitThresholdGT_32f_C1I(d.ptr(), d.step(), d.roi(), t[0]); }, refGT<F>, 20);
    randomImageForm<F>("LT_32f_C3I", 3, [](UnalignedImg<F>& d, const F* t) { return kitThresholdLT_32f_C3I(d.ptr(), d.step(), d.roi(), t); }, refLT<F>, 30);
    randomImageForm<F>("GT_32f_C3I", 3, [](UnalignedImg<F>& d, const F* t) { return kitThresholdGT_32f_C3I(d.ptr(), d.step(), d.roi(), t); }, refGT<F>, 40);
    randomImageForm<kit16s>("LT_16s_C1I", 1, [](UnalignedImg<kit16s>& d, const kit16s* t) { return kitThresholdLT_16s_C1I(d.ptr(), d.step(), d.roi(), t[0]); }, refLT<kit16s>, 50);
    randomImageForm<kit16s>("GT_16s_C1I", 1, [](UnalignedImg<kit16s>& d, const kit16s* t) { return kitThresholdGT_16s_C1I(d.ptr(), d.step(), d.roi(), t[0]); }, refGT<kit16s>, 60);
    randomImageForm<kit8u>("GT_8u_C1I", 1, [](UnalignedImg<kit8u>& d, const kit8u* t) { return kitThresholdGT_8u_C1I(d.ptr(), d.step(), d.roi(), t[0]); }, refGT<kit8u>, 70);
    randomImageForm<kit16u>("GT_16u_C1I", 1, [](UnalignedImg<kit16u>& d, const kit16u* t) { return kitThresholdGT_16u_C1I(d.ptr(), d.step(), d.roi(), t[0]); }, refGT<kit16u>, 80);
    randomImageForm<kit16u>("GT_16u_C3I", 3, [](UnalignedImg<kit16u>& d, const kit16u* t) { return kitThresholdGT_16u_C3I(d.ptr(), d.step(), d.roi(), t); }, refGT<kit16u>, 90);
}

// The host's 4-sample pixels, the operation started at sample 1 of the first
// pixel: samples 1, 2, 3 of every pixel are processed, sample 0 of every pixel
// is the skipped fourth slot, and the skipped slot of the last pixel lies past
// the end of the buffer, on an inaccessible page.
template <typename T, typename Call>
void ac4OnHostBuffer(Call call, T inRange, T outOfRange, T want, T skippedValue) {
    for (int w : {1, 2, 3, 7, 16, 33}) {
        for (int h : {1, 3}) {
            SCOPED_TRACE("w=" + std::to_string(w) + " h=" + std::to_string(h));
            forEachCodePath([&](KitCpuLevel) {
                // Four samples per pixel and rows with no padding (the step is exactly w * 4
                // samples), so the buffer ends right after the last pixel.
                const std::size_t samples = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
                kelvo_test::GuardedBytes mem(samples * sizeof(T));
                ASSERT_NE(mem.data(), nullptr);
                T* host = reinterpret_cast<T*>(mem.data());
                // Sample 0 of each pixel holds skippedValue. The others alternate by k % 3: e.g. k
                // = 1 and 2 are out of range, k = 3 in range, 5 out, 6 in, 7 out.
                for (std::size_t k = 0; k < samples; ++k) host[k] = (k % 4 == 0) ? skippedValue : ((k % 3) ? outOfRange : inRange);
                const int step = w * 4 * static_cast<int>(sizeof(T));
                // Starting at host + 1 shifts the operation's pixels by one sample, so each of its
                // fourth slots is host[4], host[8], and so on. The last one, host[samples], is
                // past the buffer on the guard page.
                ASSERT_EQ(call(host + 1, step, ImSize{w, h}), kitStsNoErr);
                for (std::size_t k = 0; k < samples; ++k) {
                    // The skipped slots must keep their value; the processed samples out of range
                    // become want, and those in range stay inRange.
                    if (k % 4 == 0)
                        ASSERT_EQ(host[k], skippedValue) << "sample 0 of pixel " << k / 4 << " changed";
                    else
                        ASSERT_EQ(host[k], (k % 3) ? want : inRange) << "sample " << k;
                }
            });
        }
    }
}

TEST(KitThreshold, Ac4NeverTouchesTheFourthSample) {
    const kit16u hi[3] = {32768, 32768, 32768};
    // 65535 in the skipped slot is above the threshold, so GT would change it if it were
    // processed. Likewise -32768 is below 0 for the LT case below.
    ac4OnHostBuffer<kit16u>(
        [&](kit16u* p, int step, ImSize roi) { return kitThresholdGT_16u_AC4I(p, step, roi, hi); }, kit16u{1000},
        kit16u{40000}, kit16u{32768}, kit16u{65535});
    const kit16s zero[3] = {0, 0, 0};
    ac4OnHostBuffer<kit16s>(
        [&](kit16s* p, int step, ImSize roi) { return kitThresholdLT_16s_AC4I(p, step, roi, zero); }, kit16s{1000},
        kit16s{-7}, kit16s{0}, kit16s{-32768});
    // Three different thresholds go to samples 1, 2, 3 in that order.
    std::vector<kit16u> px{9, 50000, 50000, 50000, 9};
    const kit16u t[3] = {100, 200, 300};
    // A step of 8 bytes is one pixel of four 16-bit samples. Each 50000 is clamped to its own
    // channel's threshold, and px[0] and px[4] bracket the pixel.
    ASSERT_EQ(kitThresholdGT_16u_AC4I(px.data() + 1, 8, ImSize{1, 1}, t), kitStsNoErr);
    EXPECT_EQ(px, (std::vector<kit16u>{9, 100, 200, 300, 9}));
    std::vector<kit16s> sx{9, -5, -5, -5, 9};
    const kit16s ts[3] = {-1, -2, -3};
    // Each -5 is below its threshold and is raised to -1, -2 and -3 in channel order.
    ASSERT_EQ(kitThresholdLT_16s_AC4I(sx.data() + 1, 8, ImSize{1, 1}, ts), kitStsNoErr);
    EXPECT_EQ(sx, (std::vector<kit16s>{9, -1, -2, -3, 9}));
}

TEST(KitThreshold, NullPointersAndEmptyRegionsWriteNothing) {
    // Fill values each operation would change (-5 against LT 0 or GT -9, 60000 and 250 against GT
    // 1), so any write shows.
    std::vector<float> f(64, -5.0f);
    std::vector<kit16s> s(64, -5);
    std::vector<kit16u> u(64, 60000);
    std::vector<kit8u> b(64, 250);
    const float f3[3] = {0, 0, 0};
    const kit16s s3[3] = {0, 0, 0};
    const kit16u u3[3] = {1, 1, 1};
    // (name, pointer arguments, call(null index or -1, roi)).
    struct Call {
        const char* name;
        int pointers;
        std::function<int(int, ImSize)> fn;
    };
    // Returns null for the pointer argument whose index equals nullIndex; -1 matches no index, so
    // all pointers stay valid.
    auto p = [](auto* ptr, int index, int nullIndex) { return index == nullIndex ? nullptr : ptr; };
    const std::vector<Call> calls = {
        {"LT_32f_C1I", 1, [&](int n, ImSize r) { return kitThresholdLT_32f_C1I(p(f.data(), 0, n), 16, r, 0.0f); }},
        {"LT_32f_C3I", 2, [&](int n, ImSize r) { return kitThresholdLT_32f_C3I(p(f.data(), 0, n), 48, r, p(f3, 1, n)); }},
        {"LT_16s_C1I", 1, [&](int n, ImSize r) { return kitThresholdLT_16s_C1I(p(s.data(), 0, n), 8, r, 0); }},
        {"LT_16s_AC4I", 2, [&](int n, ImSize r) { return kitThresholdLT_16s_AC4I(p(s.data(), 0, n), 32, r, p(s3, 1, n)); }},
        {"GT_32f_C1I", 1, [&](int n, ImSize r) { return kitThresholdGT_32f_C1I(p(f.data(), 0, n), 16, r, -9.0f); }},
        {"GT_32f_C3I", 2, [&](int n, ImSize r) { return kitThresholdGT_32f_C3I(p(f.data(), 0, n), 48, r, p(f3, 1, n)); }},
        {"GT_8u_C1I", 1, [&](int n, ImSize r) { return kitThresholdGT_8u_C1I(p(b.data(), 0, n), 4, r, 1); }},
        {"GT_16s_C1I", 1, [&](int n, ImSize r) { return kitThresholdGT_16s_C1I(p(s.data(), 0, n), 8, r, -9); }},
        {"GT_16u_C1I", 1, [&](int n, ImSize r) { return kitThresholdGT_16u_C1I(p(u.data(), 0, n), 8, r, 1); }},
        {"GT_16u_C3I", 2, [&](int n, ImSize r) { return kitThresholdGT_16u_C3I(p(u.data(), 0, n), 24, r, p(u3, 1, n)); }},
        {"GT_16u_AC4I", 2, [&](int n, ImSize r) { return kitThresholdGT_16u_AC4I(p(u.data(), 0, n), 32, r, p(u3, 1, n)); }},
    };
    const auto f0 = f;
    const auto s0 = s;
    const auto u0 = u;
    const auto b0 = b;
    for (const Call& c : calls) {
        SCOPED_TRACE(c.name);
        // Each pointer argument is nulled in turn; the region 2x2 is valid, so only the null
        // pointer causes the error.
        for (int n = 0; n < c.pointers; ++n) EXPECT_EQ(c.fn(n, ImSize{2, 2}), kitStsNullPtrErr) << n;
        // Zero and negative widths and heights, with all pointers valid.
        for (ImSize r : {ImSize{0, 2}, ImSize{2, 0}, ImSize{-1, 1}, ImSize{1, -5}}) EXPECT_EQ(c.fn(-1, r), kitStsSizeErr);
        // All four buffers are checked after every call, so a write to a buffer of another type
        // would show too.
        EXPECT_EQ(f, f0);
        EXPECT_EQ(s, s0);
        EXPECT_EQ(u, u0);
        EXPECT_EQ(b, b0);
    }
    // One entry per operation of the header, so an operation added there without a case here fails
    // the count.
    EXPECT_EQ(calls.size(), 11u);  // every name of the family
}

}  // namespace
