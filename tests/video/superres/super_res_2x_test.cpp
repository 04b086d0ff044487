#include "video/superres/super_res_2x.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "super_res_test_util.h"
#include "video/candidates/phase_filters.h"
#include "video/superres/plane_triple.h"

namespace {

using namespace kelvo_test;

constexpr int kMargin = 26;
constexpr int kPhaseFill = 7;  // what the caller's phase planes hold before the call

template <typename T>
struct Core;

template <>
struct Core<unsigned char> {
    static constexpr auto filter = phaseFilter<Plane<unsigned char>>;
    static void sharpen(Plane<unsigned char>& p, float amount) {
        PlaneTriple<unsigned char> t;
        t.sharpen_8u(p, amount, 0);
    }
    static constexpr int confidenceOne = 255;
};

template <>
struct Core<short> {
    static constexpr auto filter = phaseFilter<Plane<short>>;
    static void sharpen(Plane<short>& p, float amount) {
        PlaneTriple<short> t;
        t.sharpen_16s(p, amount, 0);
    }
    static constexpr int confidenceOne = 32767;
};

// The core's arguments; noise levels in 8-bit units, scaled for 16-bit samples.
struct Args {
    int refIndex = 3;
    float noise[4] = {0.0f, 4.0f, 4.0f, 4.0f};
    float preSharpen = 1.1f;
    float baseWeights[4] = {1.0f / 255, 1.0f / 255, 1.0f / 255, 1.0f / 255};
    int slots[2] = {3, 3};
    float bias[4] = {0.65f, 0.65f, 0.65f, 0.65f};
    int showConfidence = 0;

    Args& noiseAll(float n) {
        for (float& v : noise) v = n;
        return *this;
    }
    Args& biasAll(float b) {
        for (float& v : bias) v = b;
        return *this;
    }
};

template <typename T>
struct Result {
    int rc;
    DenseImage<T> phase[4];
    DenseWindow<T> frames;  // after the call
};

template <typename T>
Result<T> runCore(const DenseWindow<T>& window, const Args& a, ImRect needed = {}) {
    std::vector<Plane<T>> frames = planesOf(window);
    const DenseImage<T>& ref = window[static_cast<std::size_t>(a.refIndex)];
    Plane<T> ph[4];
    for (Plane<T>& p : ph) p = planeOf(constant<T>(ref.w, ref.h, kPhaseFill));
    float noise[4];
    for (int p = 0; p < 4; ++p) noise[p] = a.noise[p] * fullScale<T>();
    Result<T> r;
    r.rc = superRes2X(
        SuperRes2XWindow<Plane<T>>{frames.data(), a.refIndex, {&ph[0], &ph[1], &ph[2], &ph[3]}, needed},
                      SuperRes2XSettings{noise, a.preSharpen, a.baseWeights, a.slots, a.bias, a.showConfidence});
    for (int p = 0; p < 4; ++p) r.phase[p] = denseOf(ph[p]);
    r.frames = densesOf(frames);
    return r;
}

// Phase filter (px, py) of src into a plane of src's size holding kPhaseFill.
template <typename T>
DenseImage<T> phaseFiltered(const DenseImage<T>& src, int px, int py) {
    Plane<T> s = planeOf(src), d = planeOf(constant<T>(src.w, src.h, kPhaseFill));
    Core<T>::filter(s, d, px, py);
    return denseOf(d);
}

template <typename T>
DenseImage<T> sharpened(const DenseImage<T>& src, float amount) {
    Plane<T> p = planeOf(src);
    Core<T>::sharpen(p, amount);
    return denseOf(p);
}

template <typename T>
DenseWindow<T> randomWindow(int w, int h, unsigned seed, int frames = 7) {
    DenseWindow<T> win;
    for (int i = 0; i < frames; ++i) win.push_back(quantised<T>(texture(w, h, seed + static_cast<unsigned>(i))));
    return win;
}

// Samples (x, y) of the work region of an X x Y plane.
template <typename T, typename F>
void forWorkRegion(const DenseImage<T>& d, F f) {
    for (int y = kMargin; y < d.h - kMargin; ++y)
        for (int x = kMargin; x < d.w - kMargin; ++x) f(x, y);
}

template <typename T>
class SuperRes2X : public testing::Test {};
using SampleTypes = testing::Types<unsigned char, short>;
TYPED_TEST_SUITE(SuperRes2X, SampleTypes);

// Rejected arguments: result 0, four copies of the unsharpened reference, no frame
// changed.
TYPED_TEST(SuperRes2X, RejectedArgumentsGiveCopiesOfTheReference) {
    using T = TypeParam;
    struct Case {
        const char* name;
        int refIndex, w, h, spatialSlots, temporalSlots, oddFrame;
    };
    const Case cases[] = {
        {"five frames", 2, 60, 60, 3, 3, -1},
        {"work width 1", 3, 53, 100, 3, 3, -1},
        {"work height 1", 3, 100, 53, 3, 3, -1},
        {"no spatial slot", 3, 60, 60, 0, 3, -1},
        {"no temporal slot", 3, 60, 60, 3, 0, -1},
        {"thirteen slots", 3, 60, 60, 6, 7, -1},
        {"candidateSlots 7", 3, 60, 60, 7, 7, -1},
        {"candidateSlots 0", 3, 60, 60, 0, 0, -1},
        {"a frame of another size", 3, 60, 60, 3, 3, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DenseWindow<T> win = randomWindow<T>(c.w, c.h, 21, 2 * c.refIndex + 1);
        if (c.oddFrame >= 0) win[static_cast<std::size_t>(c.oddFrame)] = quantised<T>(texture(c.w + 1, c.h, 5));
        Args a;
        a.refIndex = c.refIndex;
        a.preSharpen = 3.0f;
        a.slots[0] = c.spatialSlots;
        a.slots[1] = c.temporalSlots;
        const Result<T> r = runCore(win, a);
        EXPECT_EQ(r.rc, 0);
        for (int p = 0; p < 4; ++p) EXPECT_EQ(r.phase[p], win[static_cast<std::size_t>(c.refIndex)]) << p;
        EXPECT_EQ(r.frames, win);
    }
}

// All noise levels below 0.51: phase filters of the unsharpened reference.
TYPED_TEST(SuperRes2X, FastPathFiltersTheUnsharpenedReference) {
    using T = TypeParam;
    const DenseWindow<T> win = randomWindow<T>(70, 64, 31);
    Args a;
    a.noiseAll(0.5f / fullScale<T>() * 1.0f);  // 0.5 in the sample type's own units
    a.preSharpen = 3.0f;
    const Result<T> r = runCore(win, a);
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.frames, win);
    EXPECT_EQ(r.phase[0], win[3]);
    for (int p = 1; p < 4; ++p) EXPECT_EQ(r.phase[p], phaseFiltered(win[3], p & 1, p >> 1)) << p;
}

// The pipeline's vector {0, level, level, level}: every frame sharpened, phase
// (0, 0) the sharpened reference whole, the others refined inside the work region
// and their phase filter of the sharpened reference outside it.
TYPED_TEST(SuperRes2X, PipelineNoiseVectorRefinesThreePhases) {
    using T = TypeParam;
    const DenseWindow<T> win = randomWindow<T>(72, 66, 41);
    Args a;
    a.preSharpen = 1.5f;
    const Result<T> r = runCore(win, a);
    EXPECT_EQ(r.rc, 1);
    for (std::size_t i = 0; i < win.size(); ++i) EXPECT_EQ(r.frames[i], sharpened(win[i], 1.5f)) << i;
    EXPECT_EQ(r.phase[0], r.frames[3]);
    for (int p = 1; p < 4; ++p) {
        SCOPED_TRACE(p);
        const DenseImage<T> filtered = phaseFiltered(r.frames[3], p & 1, p >> 1);
        int changed = 0;
        for (int y = 0; y < filtered.h; ++y)
            for (int x = 0; x < filtered.w; ++x) {
                const bool inside =
                    x >= kMargin && y >= kMargin && x < filtered.w - kMargin && y < filtered.h - kMargin;
                if (!inside)
                    ASSERT_EQ(r.phase[p].at(x, y), filtered.at(x, y)) << x << "," << y;
                else
                    changed += r.phase[p].at(x, y) != filtered.at(x, y);
            }
        EXPECT_GT(changed, 0);
    }
}

// temporalBias 0 reads no frame but the reference (no search, no temporal
// candidate); with 0.5 the other frames matter.
TYPED_TEST(SuperRes2X, TemporalBiasZeroUsesTheReferenceOnly) {
    using T = TypeParam;
    const DenseWindow<T> win = randomWindow<T>(64, 60, 51);
    DenseWindow<T> other = randomWindow<T>(64, 60, 151);
    other[3] = win[3];
    Args a;
    a.biasAll(0.0f);
    const Result<T> r1 = runCore(win, a), r2 = runCore(other, a);
    for (int p = 0; p < 4; ++p) EXPECT_EQ(r1.phase[p], r2.phase[p]) << p;
    a.biasAll(0.5f);
    const Result<T> r3 = runCore(win, a), r4 = runCore(other, a);
    EXPECT_NE(r3.phase[1], r4.phase[1]);
}

// With one kind of candidate switched off, its slots (left at the largest cost)
// stay out of the blend: at a high noise level on strong edges, where the
// reference plane lowers every cost, they would otherwise weigh. So the number of
// slots of the idle kind does not change the result.
TYPED_TEST(SuperRes2X, IdleSlotsStayOutOfTheBlend) {
    using T = TypeParam;
    DenseWindow<T> win = randomWindow<T>(60, 58, 61);
    for (DenseImage<T>& f : win)
        for (int y = 0; y < f.h; ++y)
            for (int x = 0; x < f.w; ++x)
                f.at(x, y) = static_cast<T>((((x + y) & 1) ? 250 : 5 + (x * y) % 7) * fullScale<T>());
    struct Case {
        float bias;
        int a[2], b[2];
    };
    for (const Case& c : {Case{0.0f, {3, 1}, {3, 6}}, Case{1.0f, {1, 3}, {6, 3}}}) {
        Args a;
        a.noiseAll(150.0f).biasAll(c.bias);
        a.slots[0] = c.a[0];
        a.slots[1] = c.a[1];
        const Result<T> r1 = runCore(win, a);
        a.slots[0] = c.b[0];
        a.slots[1] = c.b[1];
        const Result<T> r2 = runCore(win, a);
        for (int p = 0; p < 4; ++p) EXPECT_EQ(r1.phase[p], r2.phase[p]) << c.bias << " " << p;
    }
}

// Temporal candidates so bad that none is kept (the frames before the centre
// black, those after it white: every pair disagrees by the whole range, and a
// bias of 0.1 raises their costs by 115 / 64 beyond the largest cost) leave the
// temporal slots empty at every sample. On strong edges at a high noise level,
// where the reference plane lowers every cost, those empty slots still weigh
// nothing: the bias 0.1 (spatial factor 64, as at 0.0) gives what 0.0 gives.
TYPED_TEST(SuperRes2X, SaturatedTemporalCandidatesLeaveTheirSlotsOut) {
    using T = TypeParam;
    DenseWindow<T> win = randomWindow<T>(60, 58, 71);
    for (std::size_t i = 0; i < win.size(); ++i)
        for (int y = 0; y < win[i].h; ++y)
            for (int x = 0; x < win[i].w; ++x) {
                const int centre = ((x + y) & 1) ? 250 : 5 + (x * y) % 7;
                const int v = i == 3 ? centre : (i < 3 ? 0 : 255);
                win[i].at(x, y) = static_cast<T>(v * fullScale<T>());
            }
    Args a;
    a.noiseAll(120.0f).biasAll(0.1f);
    const Result<T> saturated = runCore(win, a);
    a.biasAll(0.0f);
    const Result<T> none = runCore(win, a);
    for (int p = 0; p < 4; ++p) EXPECT_EQ(saturated.phase[p], none.phase[p]) << p;
}

// A window of one constant: every candidate agrees, so every phase keeps the
// constant wherever it is written, whatever the bias.
TYPED_TEST(SuperRes2X, ConstantWindowStaysConstant) {
    using T = TypeParam;
    const int c = 90 * fullScale<T>();
    const DenseWindow<T> win(7, constant<T>(60, 58, c));
    for (const float bias : {0.0f, 0.3f, 0.65f, 1.0f}) {
        SCOPED_TRACE(bias);
        Args a;
        a.biasAll(bias);
        a.preSharpen = 2.0f;
        const Result<T> r = runCore(win, a);
        EXPECT_EQ(r.phase[0], win[3]);
        for (int p = 1; p < 4; ++p)
            for (int y = 3; y < 58 - 3; ++y)
                for (int x = 3; x < 60 - 3; ++x) ASSERT_EQ(r.phase[p].at(x, y), c) << p << " " << x << "," << y;
    }
}

// showConfidence: on a constant window every kept candidate weighs fully; the
// shortcut phase (0, 0) keeps the reference.
TYPED_TEST(SuperRes2X, ConfidenceReplacesTheRefinedWorkRegions) {
    using T = TypeParam;
    const int c = 100 * fullScale<T>();
    const DenseWindow<T> win(7, constant<T>(60, 56, c));
    Args a;
    a.biasAll(0.5f);
    a.showConfidence = 1;
    const Result<T> r = runCore(win, a);
    EXPECT_EQ(r.phase[0], win[3]);
    for (int p = 1; p < 4; ++p) {
        const int first = r.phase[p].at(kMargin, kMargin);
        if constexpr (std::is_same_v<T, unsigned char>) {
            EXPECT_EQ(first, Core<T>::confidenceOne);
        }
        EXPECT_GT(first, Core<T>::confidenceOne / 2);
        forWorkRegion(r.phase[p], [&](int x, int y) { ASSERT_EQ(r.phase[p].at(x, y), first) << x << "," << y; });
        EXPECT_EQ(r.phase[p].at(kMargin - 1, kMargin), c);
    }
}

// A needed part: inside it every phase (and the confidence) is what a call
// without it gives, on a moving window (the search covers the whole work region
// whatever is needed); beyond the part widened by 3 the filtered phases keep
// what the caller's planes held. Parts inside, at the corners of the work
// region, reaching past it, of one sample, and outside the work region.
TYPED_TEST(SuperRes2X, NeededPartGivesTheSamplesOfTheWholeWorkRegion) {
    using T = TypeParam;
    const int X = 96, Y = 90;
    const DenseImage<double> scene = texture(X + 24, Y + 12, 71);
    DenseWindow<T> win;
    for (int t = 0; t < 7; ++t) {
        DenseImage<double> f(X, Y);
        for (int y = 0; y < Y; ++y)
            for (int x = 0; x < X; ++x) f.at(x, y) = scene.at(x + 2 * t, y + t);
        win.push_back(quantised<T>(f));
    }
    const ImRect parts[] = {{38, 32, 20, 14}, {26, 26, 5, 5}, {60, 50, 30, 40}, {40, 41, 1, 1}, {2, 60, 20, 8}};
    for (const int confidence : {0, 1}) {
        Args a;
        a.showConfidence = confidence;
        const Result<T> whole = runCore(win, a);
        for (const ImRect& n : parts) {
            SCOPED_TRACE(testing::Message() << "part " << n.x << "," << n.y << " " << n.width << "x" << n.height
                                            << " confidence " << confidence);
            const Result<T> r = runCore(win, a, n);
            EXPECT_EQ(r.rc, 1);
            EXPECT_EQ(r.frames, whole.frames);
            for (int p = 0; p < 4; ++p) {
                for (int y = 0; y < Y; ++y)
                    for (int x = 0; x < X; ++x) {
                        if (x >= n.x && y >= n.y && x < n.x + n.width && y < n.y + n.height) {
                            ASSERT_EQ(r.phase[p].at(x, y), whole.phase[p].at(x, y)) << p << ": " << x << "," << y;
                        } else if (p > 0 &&
                                   (x < n.x - 3 || y < n.y - 3 || x >= n.x + n.width + 3 || y >= n.y + n.height + 3)) {
                            ASSERT_EQ(r.phase[p].at(x, y), kPhaseFill) << p << ": " << x << "," << y;
                        }
                    }
            }
        }
    }
}

// A textured scene moving one high-resolution sample a frame, each frame decimated
// co-sited: the frames at odd distances from the centre hold the centre frame's
// phase (mx, my) of the motion exactly, so that refined phase beats its phase
// filter by a margin; spatial candidates alone bring no gain.
TYPED_TEST(SuperRes2X, SubPixelMotionIsResolved) {
    using T = TypeParam;
    const int W = 40, H = 40, X = W + 2 * kMargin, Y = H + 2 * kMargin;
    const DenseImage<double> scene = texture(2 * X + 8, 2 * Y + 8, 61);
    for (const auto& [mx, my] : {std::pair{1, 1}, std::pair{1, 0}, std::pair{0, 1}}) {
        SCOPED_TRACE(testing::Message() << "motion " << mx << "," << my);
        DenseWindow<T> win;
        for (int t = 0; t < 7; ++t) {
            DenseImage<double> f(X, Y);
            for (int y = 0; y < Y; ++y)
                for (int x = 0; x < X; ++x) f.at(x, y) = scene.at(2 * x + t * mx, 2 * y + t * my);
            win.push_back(quantised<T>(f));
        }
        // Phase (mx, my) of the centre frame (t = 3).
        const int p = mx + 2 * my;
        DenseImage<double> truth(X, Y);
        for (int y = 0; y < Y; ++y)
            for (int x = 0; x < X; ++x) truth.at(x, y) = scene.at(2 * x + 3 * mx + mx, 2 * y + 3 * my + my);
        auto quality = [&](const Args& a) { return psnr(runCore(win, a).phase[p], truth, kMargin, kMargin, W, H); };
        Args a;
        a.preSharpen = 1.0f;
        const double filter = quality(Args(a).noiseAll(0.5f / fullScale<T>()));
        const double refined = quality(a);
        const double spatial = quality(Args(a).biasAll(0.0f));
        // About 7 dB on this scene; the margin leaves room for rounding details.
        EXPECT_GT(refined, filter + 3.0);
        EXPECT_LT(spatial, filter + 0.5);
    }
}

}  // namespace
