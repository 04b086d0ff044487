// Pyramid reduce and expand of the kit: exact results on integer-valued planes
// against a direct 5 x 5 reference (mirrored borders for the reduction, repeated
// for the expansion), odd and tiny sizes, statuses, both code paths and thread
// counts.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "kit/kit_pyramid.h"
#include "test_planes.h"
#include "support/thread_count.h"

namespace {

using kelvo_test::MarginPlane;

// Separable binomial kernel whose taps sum to 16, so the 5 x 5 outer product sums to 256; both
// references divide by 256 to keep a constant plane's value.
const int kTaps[5] = {1, 4, 6, 4, 1};

// Mirror without repeating the edge sample, written as reflections.
int reflect(int i, int n) {
    // With one sample, reflection maps i to -i and back (1 -> -1 -> 1), so the loop would never
    // end; every index folds to 0 instead.
    if (n == 1) return 0;
    // One reflection can overshoot when i lies further out than the size, so it repeats: n = 2, i
    // = 3 becomes -1, then 1.
    while (i < 0 || i >= n) {
        if (i < 0) i = -i;
        if (i >= n) i = 2 * (n - 1) - i;
    }
    return i;
}

// Edge repetition: out-of-range indices take the nearest edge sample, as in the expansion's
// border.
int clampTo(int i, int n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); }

// Reduce of integer-valued samples, exactly: sum of weights x samples / 256.
std::vector<double> reduceReference(const MarginPlane<float>& s) {
    // The output has ceil(w / 2) columns (w = 7 gives 4), and output x centres on source column
    // 2x.
    const int w = s.width(), h = s.height(), dw = (w + 1) / 2, dh = (h + 1) / 2;
    std::vector<double> out(static_cast<std::size_t>(dw) * dh);
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x) {
            double acc = 0;
            for (int j = 0; j < 5; ++j)
                for (int i = 0; i < 5; ++i)
                    acc += kTaps[j] * kTaps[i] * static_cast<double>(s.at(reflect(2 * x + i - 2, w), reflect(2 * y + j - 2, h)));
            out[static_cast<std::size_t>(y) * dw + x] = acc / 256;
        }
    return out;
}

// Expand: zeros inserted between the (edge-repeated) source samples, the same
// kernel, times 4.
std::vector<double> expandReference(const MarginPlane<float>& s) {
    const int w = s.width(), h = s.height(), dw = 2 * w, dh = 2 * h;
    auto up = [&](int X, int Y) -> double {
        if ((X & 1) || (Y & 1)) return 0.0;  // X, Y may be negative: & works on two's complement
        // X is even here, so X / 2 is exact even when X is negative; X = -2 gives -1, clamped to
        // source column 0.
        return s.at(clampTo(X / 2, w), clampTo(Y / 2, h));
    };
    std::vector<double> out(static_cast<std::size_t>(dw) * dh);
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x) {
            double acc = 0;
            for (int j = 0; j < 5; ++j)
                for (int i = 0; i < 5; ++i) acc += kTaps[j] * kTaps[i] * up(x + i - 2, y + j - 2);
            // Only taps on even positions see non-zero samples, which carry a quarter of the
            // weight. For a constant c at even x the taps 1 + 6 + 1 = 8 per axis give 64c / 256,
            // and at odd x the taps 4 + 4 also give 64c / 256, so the factor 4 returns c in both
            // cases.
            out[static_cast<std::size_t>(y) * dw + x] = acc * 4 / 256;
        }
    return out;
}

// Copies the bit patterns, so the comparisons of paths and thread counts are bitwise rather than
// float equality.
std::vector<std::uint32_t> bitsOf(const std::vector<float>& v) {
    std::vector<std::uint32_t> b(v.size());
    std::memcpy(b.data(), v.data(), v.size() * sizeof(float));
    return b;
}

// Runs one level step into a destination with a 1-sample canary frame.
std::vector<float> run(bool down, const MarginPlane<float>& src) {
    const int dw = down ? (src.width() + 1) / 2 : 2 * src.width();
    const int dh = down ? (src.height() + 1) / 2 : 2 * src.height();
    MarginPlane<float> dst(dw, dh, 1);
    // The whole plane, frame included, starts at -3, so any sample the call writes outside dw x dh
    // shows up as a change.
    dst.fill(-3.0f);
    kit8u buffer[64];
    const int st = down ? kitPyramidDown_32f_C1(src.origin(), src.step(), src.size(), dst.origin(), dst.step(), buffer)
                        : kitPyramidUp_32f_C1(src.origin(), src.step(), src.size(), dst.origin(), dst.step(), buffer);
    EXPECT_EQ(st, 0);
    std::vector<float> out;
    // Walks the frame from -1 to dw and dh inclusive; interior samples are pushed in row order, so
    // out[y * dw + x] lines up with the references.
    for (int y = -1; y <= dh; ++y)
        for (int x = -1; x <= dw; ++x) {
            if (x >= 0 && y >= 0 && x < dw && y < dh)
                out.push_back(dst.at(x, y));
            else
                EXPECT_EQ(dst.at(x, y), -3.0f) << "written outside at " << x << "," << y;
        }
    return out;
}

// Integer samples keep every sum exact in float, so the results must equal the
// reference exactly, on both paths.
TEST(KitPyramid, ExactOnIntegerPlanes) {
    const int sizes[][2] = {{1, 1}, {2, 1}, {1, 3}, {2, 2}, {3, 3}, {4, 5}, {7, 6},
                            {16, 4}, {17, 9}, {33, 8}, {64, 3}, {129, 5}, {300, 7}};
    for (const auto& sz : sizes) {
        MarginPlane<float> src(sz[0], sz[1]);
        // Each size gets its own reproducible seed, e.g. 17 x 9 gives 1658.
        kelvo_test::fillRandom(src, static_cast<unsigned>(sz[0] * 97 + sz[1]));
        // Scaling by 256 and truncating toward zero makes every sample a whole number, which the
        // exact comparison below relies on.
        for (float& v : src.all()) v = static_cast<float>(static_cast<int>(v * 256.0f));
        const auto refDown = reduceReference(src);
        const auto refUp = expandReference(src);
        // The lambda returns the reduce bits followed by the expand bits, so the helper compares
        // the two paths' whole output.
        kelvo_test::expectSameOnBothPaths([&] {
            const auto down = run(true, src);
            const auto up = run(false, src);
            for (std::size_t i = 0; i < refDown.size(); ++i)
                EXPECT_EQ(down[i], refDown[i]) << sz[0] << "x" << sz[1] << " reduce sample " << i;
            for (std::size_t i = 0; i < refUp.size(); ++i)
                EXPECT_EQ(up[i], refUp[i]) << sz[0] << "x" << sz[1] << " expand sample " << i;
            auto b = bitsOf(down);
            const auto u = bitsOf(up);
            b.insert(b.end(), u.begin(), u.end());
            return b;
        }, "pyramid");
    }
}

TEST(KitPyramid, FloatPlanesNearReferenceAndConstantsKept) {
    MarginPlane<float> src(45, 23);
    kelvo_test::fillRandom(src, 12u);
    const auto refDown = reduceReference(src);
    const auto refUp = expandReference(src);
    const auto down = run(true, src);
    const auto up = run(false, src);
    for (std::size_t i = 0; i < refDown.size(); ++i) EXPECT_NEAR(down[i], refDown[i], 1e-6);
    for (std::size_t i = 0; i < refUp.size(); ++i) EXPECT_NEAR(up[i], refUp[i], 1e-6);

    // A constant plane stays constant under both mirrored and repeated borders, and the normalised
    // kernel must return exactly 0.75.
    MarginPlane<float> flat(10, 6);
    flat.fill(0.75f);
    for (float v : run(true, flat)) EXPECT_EQ(v, 0.75f);
    for (float v : run(false, flat)) EXPECT_EQ(v, 0.75f);
}

TEST(KitPyramid, ThreadCountDoesNotChangeResults) {
    MarginPlane<float> src(1024, 768);
    kelvo_test::fillRandom(src, 5u);
    auto both = [&] {
        auto d = bitsOf(run(true, src));
        const auto u = bitsOf(run(false, src));
        d.insert(d.end(), u.begin(), u.end());
        return d;
    };
    // The same input is run with one thread and then four, and both bit sequences must be equal.
    const kelvo_test::ThreadCount team(1);
    const auto one = both();
    team.set(4);
    const auto many = both();
    EXPECT_TRUE(one == many);
}

TEST(KitPyramid, BufferSizesAndRefusals) {
    int size = -1;
    EXPECT_EQ(kitPyramidDownGetBufSize(1024, kitDataType32f, 1, &size), 0);
    EXPECT_GT(size, 0);
    size = -1;
    EXPECT_EQ(kitPyramidUpGetBufSize(1, 13, 1, &size), 0);
    EXPECT_GT(size, 0);
    // Reset to -1 so the check below shows that none of the four refused calls wrote the size.
    size = -1;
    EXPECT_EQ(kitPyramidDownGetBufSize(0, 13, 1, &size), kitStsSizeErr);
    EXPECT_EQ(kitPyramidUpGetBufSize(16, 12, 1, &size), kitStsBadArgErr);
    EXPECT_EQ(kitPyramidUpGetBufSize(16, 13, 3, &size), kitStsBadArgErr);
    EXPECT_EQ(kitPyramidDownGetBufSize(16, 13, 1, nullptr), kitStsNullPtrErr);
    EXPECT_EQ(size, -1);

    MarginPlane<float> src(4, 4);
    std::vector<float> dst(64, 2.0f);
    kit8u buf[64];
    // Each refusal must leave dst at 2.0, which is checked after the last call.
    EXPECT_EQ(kitPyramidDown_32f_C1(nullptr, 16, {4, 4}, dst.data(), 8, buf), kitStsNullPtrErr);
    EXPECT_EQ(kitPyramidDown_32f_C1(src.origin(), 16, {4, 4}, dst.data(), 8, nullptr), kitStsNullPtrErr);
    EXPECT_EQ(kitPyramidUp_32f_C1(src.origin(), 16, {4, 4}, nullptr, 32, buf), kitStsNullPtrErr);
    EXPECT_EQ(kitPyramidDown_32f_C1(src.origin(), 16, {0, 4}, dst.data(), 8, buf), kitStsSizeErr);
    EXPECT_EQ(kitPyramidUp_32f_C1(src.origin(), 16, {4, -2}, dst.data(), 32, buf), kitStsSizeErr);
    for (float v : dst) EXPECT_EQ(v, 2.0f);
}

}  // namespace
