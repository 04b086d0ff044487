// Copies, channel moves, border-replicating copies and fills, against a plain
// reference, on every code path. Each image sits at the end of its memory,
// before a guard page, and every byte of the destination memory is checked:
// the samples an operation moves change, nothing else does.
#include "kit/kit_copy.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/code_path.h"
#include "support/guarded_image.h"
#include "support/thread_count.h"

namespace {

using kelvo_test::forEachCodePath;
using kelvo_test::GuardedBytes;
using kelvo_test::GuardedImage;

using CopyFn = int (*)(const void*, int, void*, int, ImSize);

template <typename T, int (*F)(const T*, int, T*, int, ImSize)>
int callCopy(const void* src, int srcStep, void* dst, int dstStep, ImSize roi) {
    return F(static_cast<const T*>(src), srcStep, static_cast<T*>(dst), dstStep, roi);
}

// A copy that moves `moved` samples of each pixel from a source of srcSamples
// samples a pixel to a destination of dstSamples samples a pixel.
struct CopyCase {
    const char* name;
    CopyFn fn;
    int sampleBytes;
    int srcSamples;
    int dstSamples;
    int moved;
};

const CopyCase kCopies[] = {
    {"kitCopy_8u_C1", callCopy<kit8u, kitCopy_8u_C1>, 1, 1, 1, 1},
    {"kitCopy_16s_C1", callCopy<kit16s, kitCopy_16s_C1>, 2, 1, 1, 1},
    {"kitCopy_16u_C1", callCopy<kit16u, kitCopy_16u_C1>, 2, 1, 1, 1},
    {"kitCopy_32f_C1", callCopy<kit32f, kitCopy_32f_C1>, 4, 1, 1, 1},
    {"kitCopy_32f_C3", callCopy<kit32f, kitCopy_32f_C3>, 4, 3, 3, 3},
    {"kitCopy_8u_C4", callCopy<kit8u, kitCopy_8u_C4>, 1, 4, 4, 4},
    {"kitCopy_8u_C1C3", callCopy<kit8u, kitCopy_8u_C1C3>, 1, 1, 3, 1},
    {"kitCopy_8u_C1C4", callCopy<kit8u, kitCopy_8u_C1C4>, 1, 1, 4, 1},
    {"kitCopy_16s_C1C3", callCopy<kit16s, kitCopy_16s_C1C3>, 2, 1, 3, 1},
    {"kitCopy_16s_C1C4", callCopy<kit16s, kitCopy_16s_C1C4>, 2, 1, 4, 1},
    {"kitCopy_16u_C1C3", callCopy<kit16u, kitCopy_16u_C1C3>, 2, 1, 3, 1},
    {"kitCopy_16u_C1C4", callCopy<kit16u, kitCopy_16u_C1C4>, 2, 1, 4, 1},
    {"kitCopy_32f_C1C3", callCopy<kit32f, kitCopy_32f_C1C3>, 4, 1, 3, 1},
    {"kitCopy_8u_C3C1", callCopy<kit8u, kitCopy_8u_C3C1>, 1, 3, 1, 1},
    {"kitCopy_8u_C4C1", callCopy<kit8u, kitCopy_8u_C4C1>, 1, 4, 1, 1},
    {"kitCopy_16s_C3C1", callCopy<kit16s, kitCopy_16s_C3C1>, 2, 3, 1, 1},
    {"kitCopy_16s_C4C1", callCopy<kit16s, kitCopy_16s_C4C1>, 2, 4, 1, 1},
    {"kitCopy_16u_C3C1", callCopy<kit16u, kitCopy_16u_C3C1>, 2, 3, 1, 1},
    {"kitCopy_16u_C4C1", callCopy<kit16u, kitCopy_16u_C4C1>, 2, 4, 1, 1},
    {"kitCopy_32f_C3C1", callCopy<kit32f, kitCopy_32f_C3C1>, 4, 3, 1, 1},
};

struct Size {
    int width, height;
};
// Widths 1, odd, around and beyond the vector widths of both paths.
const Size kSizes[] = {{1, 1}, {1, 3}, {2, 2}, {7, 3}, {8, 2}, {15, 1}, {16, 2}, {17, 3}, {33, 2}, {67, 3}};

// Runs one copy case over a w x h region, the channel pointer `lead` samples
// into the interleaved side's pixel, and checks every byte of both memories.
// padBytes is added to each row's extent to make the steps (odd values give
// rows of 16/32-bit samples at odd addresses).
void checkCopy(const CopyCase& c, Size size, int lead, int padBytes, unsigned seed) {
    const int w = size.width, h = size.height;
    // A lead is used only on a side whose pixels hold more samples than are moved; for
    // kitCopy_8u_C1C3 with lead 2, srcLead is 0 and dstLead is 2, so the destination origin points
    // at the third sample of its first pixel.
    const int srcLead = c.srcSamples > c.moved ? lead : 0;
    const int dstLead = c.dstSamples > c.moved ? lead : 0;
    // The lead samples are added to the row so that the shifted origin still ends inside it; for
    // kitCopy_8u_C1C3 with w 7, lead 2 and pad 3, srcStep is 7 + 3 = 10 bytes and dstStep is (21 +
    // 2) + 3 + 3 = 29 bytes.
    const int srcStep = (w * c.srcSamples + srcLead) * c.sampleBytes + padBytes;
    // The extra 3 bytes keep the destination step different from the source step, so a copy that
    // mixes up the two steps lands on the wrong bytes.
    const int dstStep = (w * c.dstSamples + dstLead) * c.sampleBytes + padBytes + 3;
    GuardedImage src(c.sampleBytes, c.srcSamples, c.moved, srcLead, w, h, srcStep);
    GuardedImage dst(c.sampleBytes, c.dstSamples, c.moved, dstLead, w, h, dstStep);
    src.mem.fillRandom(seed);
    // This snapshot is kept so that each run can be checked for leaving the source untouched.
    const std::vector<unsigned char> srcBefore = src.mem.bytes();

    // The destination gets different random bytes (seed + 1), so a sample that was copied can be
    // told apart from one left as it was.
    const std::vector<unsigned char> dstBefore = kelvo_test::randomBytes(dst.mem.size(), seed + 1);
    // The expected memory starts as the old destination, and only the moved samples are
    // overwritten; padding, other channels and the bytes before the image must keep their random
    // values.
    std::vector<unsigned char> expected = dstBefore;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < c.moved; ++k)
                std::memcpy(&expected[dst.offset(x, y, k)], &srcBefore[src.offset(x, y, k)],
                            static_cast<std::size_t>(c.sampleBytes));

    // The same destination bytes are restored before each path runs, so every path is judged from
    // the same start and not on what the previous path wrote.
    forEachCodePath([&] {
        std::memcpy(dst.mem.data(), dstBefore.data(), dstBefore.size());
        // The ASSERT leaves only the lambda, so the remaining paths still run.
        ASSERT_EQ(c.fn(src.origin(), srcStep, dst.origin(), dstStep, ImSize{w, h}), kitStsNoErr);
        EXPECT_TRUE(dst.mem.bytes() == expected);
        EXPECT_TRUE(src.mem.bytes() == srcBefore);
    });
}

TEST(KitCopy, MovesExactlyTheSelectedSamplesOnEveryPath) {
    unsigned seed = 1;
    for (const CopyCase& c : kCopies) {
        SCOPED_TRACE(c.name);
        // The number of channel choices is the wider pixel divided by the samples moved: 4 for
        // C4C1 (leads 0 to 3), 3 for C1C3, and 1 for same-layout copies such as C4, where the lead
        // stays 0.
        const int leads = std::max(c.srcSamples, c.dstSamples) / c.moved;  // channel choices
        int i = 0;
        for (const Size& s : kSizes) {
            SCOPED_TRACE(testing::Message() << s.width << " x " << s.height);
            // Every other size gets 2 * sampleBytes + 1 extra bytes a row (5 for 16-bit samples),
            // which is odd, so 16- and 32-bit rows start at odd addresses; the rest get none.
            const int pad = (i++ % 2) ? 2 * c.sampleBytes + 1 : 0;
            // The seed is raised on every call, so no two runs share their data.
            for (int lead = 0; lead < leads; ++lead) checkCopy(c, s, lead, pad, ++seed);
        }
    }
}

TEST(KitCopy, LargeRegionsSplitAcrossThreadsGiveTheSameResult) {
    // Over 1 MB of output: split across the team when there is one.
    const kelvo_test::ThreadCount team(std::max(omp_get_max_threads(), 4));
    for (const CopyCase& c : kCopies) {
        // Only three cases run at this size; at 1000 x 560 = 560000 pixels, kitCopy_32f_C3C1
        // writes 2.24 MB and kitCopy_16u_C4C1 writes 1.12 MB.
        if (std::string(c.name) != "kitCopy_32f_C3C1" && std::string(c.name) != "kitCopy_32f_C1C3" &&
            std::string(c.name) != "kitCopy_16u_C4C1")
            continue;
        SCOPED_TRACE(c.name);
        // Lead 1 selects the second channel of the interleaved side.
        checkCopy(c, Size{1000, 560}, 1, 0, 99);
    }
}

TEST(KitCopy, ErrorsWriteNothing) {
    for (const CopyCase& c : kCopies) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> src(256, 1), dst(256, 2);
        // The steps are four pixels wide; the largest is 48 bytes (32f, three samples), so two
        // rows fit in the 256-byte buffers.
        const int srcStep = 4 * c.srcSamples * c.sampleBytes, dstStep = 4 * c.dstSamples * c.sampleBytes;
        EXPECT_EQ(c.fn(nullptr, srcStep, dst.data(), dstStep, ImSize{2, 2}), kitStsNullPtrErr);
        EXPECT_EQ(c.fn(src.data(), srcStep, nullptr, dstStep, ImSize{2, 2}), kitStsNullPtrErr);
        // A zero or negative width or height must be refused, as must a null pointer on either
        // side.
        for (const ImSize roi : {ImSize{0, 2}, ImSize{2, 0}, ImSize{-1, 2}, ImSize{2, -5}})
            EXPECT_EQ(c.fn(src.data(), srcStep, dst.data(), dstStep, roi), kitStsSizeErr);
        // The destination still holds its 2s, so none of the refused calls wrote to it.
        EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](unsigned char b) { return b == 2; }));
    }
}

TEST(KitCopy, PlanesToPackedPutsPlaneKIntoSampleK) {
    for (const Size& s : kSizes) {
        SCOPED_TRACE(testing::Message() << s.width << " x " << s.height);
        const int w = s.width, h = s.height;
        // One step serves all three planes, because kitCopy_16s_P3C3 takes a single source step.
        const int srcStep = 2 * w + 5;  // odd: 16-bit rows at odd addresses
        // The destination step is three 2-byte samples per pixel plus 2 bytes.
        const int dstStep = 6 * w + 2;
        GuardedImage p0(2, 1, 1, 0, w, h, srcStep), p1(2, 1, 1, 0, w, h, srcStep), p2(2, 1, 1, 0, w, h, srcStep);
        GuardedImage dst(2, 3, 3, 0, w, h, dstStep);
        GuardedImage* planes[3] = {&p0, &p1, &p2};
        // Each plane has its own seed, so a plane written into the wrong sample shows up as a
        // mismatch.
        for (int k = 0; k < 3; ++k) planes[k]->mem.fillRandom(10 + k);
        dst.mem.fillRandom(20);
        const std::vector<unsigned char> dstBefore = dst.mem.bytes();
        std::vector<unsigned char> expected = dstBefore;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < 3; ++k)
                    std::memcpy(&expected[dst.offset(x, y, k)], planes[k]->mem.data() + planes[k]->offset(x, y, 0), 2);
        const kit16s* src[3] = {reinterpret_cast<const kit16s*>(p0.origin()),
                                reinterpret_cast<const kit16s*>(p1.origin()),
                                reinterpret_cast<const kit16s*>(p2.origin())};
        forEachCodePath([&] {
            std::memcpy(dst.mem.data(), dstBefore.data(), dstBefore.size());
            ASSERT_EQ(kitCopy_16s_P3C3(src, srcStep, reinterpret_cast<kit16s*>(dst.origin()), dstStep, ImSize{w, h}),
                      kitStsNoErr);
            EXPECT_TRUE(dst.mem.bytes() == expected);
        });
    }
    kit16s plane[4] = {}, out[12] = {};
    // A single null entry in the plane array must be refused, just like a null array.
    const kit16s* withNull[3] = {plane, nullptr, plane};
    EXPECT_EQ(kitCopy_16s_P3C3(withNull, 4, out, 12, ImSize{2, 1}), kitStsNullPtrErr);
    EXPECT_EQ(kitCopy_16s_P3C3(nullptr, 4, out, 12, ImSize{2, 1}), kitStsNullPtrErr);
    const kit16s* all[3] = {plane, plane, plane};
    EXPECT_EQ(kitCopy_16s_P3C3(all, 4, out, 12, ImSize{0, 1}), kitStsSizeErr);
    // Here out is still all zero, so none of the refused calls wrote anything.
    EXPECT_TRUE(std::all_of(std::begin(out), std::end(out), [](kit16s v) { return v == 0; }));
}

// ---- border-replicating copies --------------------------------------------------

// Reference: destination pixel (x, y) = source pixel (clamp(x - left), clamp(y - top)).
template <typename T, int Ch>
void checkReplicateBorder(int (*fn)(const T*, int, ImSize, T*, int, ImSize, int, int), Size s, int margin,
                          int dx, int dy) {
    const int w = s.width, h = s.height;
    // The destination has margin pixels on every side of the source.
    const int dw = w + 2 * margin, dh = h + 2 * margin;
    // top and left are where the source origin lands; with margin 4, dx = -4 gives left 0 (no left
    // border), and dx = 3 gives left 7, leaving a single column at w + 7 on the right.
    const int top = margin + dy, left = margin + dx;
    const int sb = static_cast<int>(sizeof(T));
    const int srcStep = w * Ch * sb + 4, dstStep = dw * Ch * sb + 8;
    GuardedImage src(sb, Ch, Ch, 0, w, h, srcStep), dst(sb, Ch, Ch, 0, dw, dh, dstStep);
    // The seed is taken from w, dx and dy, so each placement copies different data.
    src.mem.fillRandom(static_cast<unsigned>(w * 31 + dx * 7 + dy));
    dst.mem.fillRandom(5);
    const std::vector<unsigned char> dstBefore = dst.mem.bytes();
    std::vector<unsigned char> expected = dstBefore;
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x) {
            // Clamping repeats the edge; with left 7, x = 2 gives x - left = -5, which becomes
            // source column 0.
            const int sx = std::clamp(x - left, 0, w - 1), sy = std::clamp(y - top, 0, h - 1);
            std::memcpy(&expected[dst.offset(x, y, 0)], src.mem.data() + src.offset(sx, sy, 0),
                        static_cast<std::size_t>(Ch) * sb);
        }
    forEachCodePath([&] {
        std::memcpy(dst.mem.data(), dstBefore.data(), dstBefore.size());
        // top is passed before left.
        ASSERT_EQ(fn(reinterpret_cast<const T*>(src.origin()), srcStep, ImSize{w, h},
                     reinterpret_cast<T*>(dst.origin()), dstStep, ImSize{dw, dh}, top, left),
                  kitStsNoErr);
        EXPECT_TRUE(dst.mem.bytes() == expected) << "dx " << dx << " dy " << dy;
    });
}

TEST(KitCopyReplicateBorder, PlacesTheSourceAndRepeatsItsEdges) {
    // The de-blocking shifts: dx, dy in -4..3 with 4-pixel margins.
    for (const Size s : {Size{1, 1}, Size{5, 4}, Size{13, 7}})
        for (int dy = -4; dy <= 3; ++dy)
            for (int dx = -4; dx <= 3; ++dx) checkReplicateBorder<kit8u, 3>(kitCopyReplicateBorder_8u_C3, s, 4, dx, dy);
    // The chroma shifts: dx, dy in -7..7 with 8-pixel margins.
    for (const Size s : {Size{1, 2}, Size{9, 6}})
        for (int dy = -7; dy <= 7; ++dy)
            for (int dx = -7; dx <= 7; ++dx)
                checkReplicateBorder<kit32s, 1>(kitCopyReplicateBorder_32s_C1, s, 8, dx, dy);
}

TEST(KitCopyReplicateBorder, RefusesASourceThatDoesNotFit) {
    kit32s src[4] = {1, 2, 3, 4};
    std::vector<kit32s> dst(36, 9);
    const ImSize s{2, 2}, d{6, 6};
    struct Case {
        ImSize src, dst;
        int top, left, status;
    };
    // With a 2 x 2 source in 6 x 6, a top or left of 5 needs 7 rows or columns and is refused,
    // while 4 fits exactly; negative placements, a zero source width and a zero destination height
    // are refused too.
    const Case cases[] = {{s, d, 5, 0, kitStsSizeErr},  {s, d, 0, 5, kitStsSizeErr},  {s, d, -1, 0, kitStsSizeErr},
                          {s, d, 0, -1, kitStsSizeErr}, {{0, 2}, d, 0, 0, kitStsSizeErr}, {s, {6, 0}, 0, 0, kitStsSizeErr}};
    for (const Case& c : cases)
        EXPECT_EQ(kitCopyReplicateBorder_32s_C1(src, 8, c.src, dst.data(), 24, c.dst, c.top, c.left), c.status);
    EXPECT_EQ(kitCopyReplicateBorder_32s_C1(nullptr, 8, s, dst.data(), 24, d, 0, 0), kitStsNullPtrErr);
    EXPECT_EQ(kitCopyReplicateBorder_8u_C3(nullptr, 8, s, nullptr, 24, d, 0, 0), kitStsNullPtrErr);
    // The 9s are intact, so no refused call wrote anything.
    EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](kit32s v) { return v == 9; }));
    // The source fills the destination exactly at the far corner.
    EXPECT_EQ(kitCopyReplicateBorder_32s_C1(src, 8, s, dst.data(), 24, d, 4, 4), kitStsNoErr);
    // Destination (4, 4) is source (0, 0) = 1, and (5, 5) is source (1, 1) = 4.
    EXPECT_EQ(dst[4 * 6 + 4], 1);
    EXPECT_EQ(dst[5 * 6 + 5], 4);
    // The far top-left corner repeats source (0, 0).
    EXPECT_EQ(dst[0], 1);
}

// ---- fills ---------------------------------------------------------------------------

template <typename T>
void checkSet(int (*fn)(T, T*, int, ImSize), T value) {
    const int sb = static_cast<int>(sizeof(T));
    for (const Size& s : kSizes) {
        // A step 5 bytes longer than the row puts every row after the first at an odd address.
        const int step = s.width * sb + 5;  // odd: rows at odd addresses
        GuardedImage img(sb, 1, 1, 0, s.width, s.height, step);
        img.mem.fillRandom(3);
        const std::vector<unsigned char> before = img.mem.bytes();
        std::vector<unsigned char> expected = before;
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x) std::memcpy(&expected[img.offset(x, y, 0)], &value, sizeof(T));
        forEachCodePath([&] {
            std::memcpy(img.mem.data(), before.data(), before.size());
            ASSERT_EQ(fn(value, reinterpret_cast<T*>(img.origin()), step, ImSize{s.width, s.height}), kitStsNoErr);
            EXPECT_TRUE(img.mem.bytes() == expected) << s.width << " x " << s.height;
        });
    }
    std::vector<T> buf(8, T{});
    EXPECT_EQ(fn(value, nullptr, 4 * sb, ImSize{2, 2}), kitStsNullPtrErr);
    EXPECT_EQ(fn(value, buf.data(), 4 * sb, ImSize{0, 2}), kitStsSizeErr);
    EXPECT_EQ(fn(value, buf.data(), 4 * sb, ImSize{2, -1}), kitStsSizeErr);
    // The zeroed buffer is unchanged, so no refused call wrote to it.
    EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](T v) { return v == T{}; }));
}

TEST(KitCopySet, FillsTheRegionOnly) {
    checkSet<kit8u>(kitSet_8u_C1, 255);
    // 32767 and -2 put most bits of a 16-bit sample to 1 and check the sign handling.
    checkSet<kit16s>(kitSet_16s_C1, 32767);
    checkSet<kit16s>(kitSet_16s_C1, -2);
    checkSet<kit32f>(kitSet_32f_C1, 1e-24f);
    // -0.0f compares equal to 0.0f as a float, but the check is byte by byte, so only a fill that
    // keeps the sign bit passes.
    checkSet<kit32f>(kitSet_32f_C1, -0.0f);
}

// ---- vectors ---------------------------------------------------------------------------

TEST(KitCopyVector, CopyAndZeroCoverExactlyLen) {
    // The lengths run below, at and just past 8, and then to longer odd and even counts.
    for (int len : {1, 3, 8, 9, 31, 100}) {
        SCOPED_TRACE(len);
        const std::size_t bytes = static_cast<std::size_t>(len) * sizeof(float);
        // Each buffer is exactly len floats, so a write past the end reaches the guard page.
        GuardedBytes src(bytes), dst(bytes);
        src.fillRandom(static_cast<unsigned>(len));
        auto* s = reinterpret_cast<const kit32f*>(src.data());
        auto* d = reinterpret_cast<kit32f*>(dst.data());
        forEachCodePath([&] {
            // The destination is refilled before each path, so the copy always has to overwrite
            // bytes that differ from the source.
            dst.fillRandom(1);
            ASSERT_EQ(kitCopy_32f(s, d, len), kitStsNoErr);
            EXPECT_EQ(std::memcmp(src.data(), dst.data(), bytes), 0);
            ASSERT_EQ(kitZero_32f(d, len), kitStsNoErr);
            EXPECT_TRUE(std::all_of(dst.data(), dst.data() + bytes, [](unsigned char b) { return b == 0; }));
        });
    }
    float a[4] = {1, 2, 3, 4}, b[4] = {5, 5, 5, 5};
    for (int len : {0, -1}) {
        EXPECT_EQ(kitCopy_32f(a, b, len), kitStsSizeErr);
        EXPECT_EQ(kitZero_32f(b, len), kitStsSizeErr);
    }
    EXPECT_EQ(kitCopy_32f(nullptr, b, 4), kitStsNullPtrErr);
    EXPECT_EQ(kitCopy_32f(a, nullptr, 4), kitStsNullPtrErr);
    EXPECT_EQ(kitZero_32f(nullptr, 4), kitStsNullPtrErr);
    // The 5s remain, so none of the refused calls wrote to b.
    EXPECT_TRUE(std::all_of(b, b + 4, [](float v) { return v == 5.0f; }));
}

}  // namespace
