// Candidate blend: every class against a per-pixel float reference written here
// (weights from the tables as documented, sums in the documented order), the
// documented weights and the worked sample, confidence, and the cases without a
// formula (no weight at all, noise level 0 or NaN).
#include "video/candidates/candidate_blend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

#include "candidate_test_util.h"
#include "support/code_path.h"
#include "image/plane_routines.h"
#include "video/candidates/candidate_buffers.h"

namespace {

using namespace kelvo_test;

// ---- reference ---------------------------------------------------------------------

// The 16-bit weight: piecewise-linear through the 13 points of the table.
float tableWeight16s(float d, float s) {
    // Levels are multiples of the noise level s, except the last, which is fixed at 131072 so that
    // any clamped difference up to 32767 falls inside the table whatever s is; with s 0 the first
    // twelve levels all collapse to 0.
    const float levels[13] = {0.0f,      0.15f * s, 0.25f * s, 0.5f * s, s,        1.25f * s, 1.5f * s,
                              1.75f * s, 2.0f * s,  2.25f * s, 3.0f * s, 5.0f * s, 131072.0f};
    // Each value is exp(-(level / s)^2) at its level, so level s holds e^-1 = 0.36788; the last
    // two points give the tail beyond 5 s an almost flat, near-zero weight.
    const float values[13] = {1.0f,      0.97775f,  0.93941f,   0.7788f,     0.36788f,    0.20961f, 0.1054f,
                              0.046771f, 0.018316f, 0.0063297f, 0.00012341f, 1.3888e-11f, 1e-11f};
    // A NaN noise level makes every slot weigh nothing, so only the base weight can contribute.
    if (std::isnan(s)) return 0.0f;
    // k becomes the last of points 0 to 11 whose level is not above d; the caller clamps d to at
    // least 1, so k is never left unset. For d 10 and s 10, levels[4] = 10 is the last one
    // reached, so k is 4 and the weight is exactly 0.36788.
    int k = 0;
    for (int i = 0; i <= 11; ++i)
        if (levels[i] <= d) k = i;
    // Linear interpolation towards point k + 1; for d 1 and s 10 it gives 1 + 1 x (0.97775 - 1) /
    // 1.5 = 0.98517, the weight the 16-bit test expects for costs 0 and below.
    return values[k] + ((d - levels[k]) * (values[k + 1] - values[k])) / (levels[k + 1] - levels[k]);
}

// The 8-bit weight is 255 exp(-(d / s)^2), truncated: d 10 with s 10 gives 93.8, so 93. A
// difference of 255 always weighs 0. With s 0, d 0 is given 255 directly, because 0 / 0 would be
// NaN, while any larger d gives q infinite and weight 0. A NaN s also ends in weight 0.
int tableWeight8u(int d, float s) {
    if (d == 255) return 0;
    if (d == 0 && s == 0.0f) return 255;
    const double q = d / static_cast<double>(s);
    const double w = 255.0 * std::exp(-(q * q));
    return std::isnan(w) ? 0 : static_cast<int>(w);
}

// Rounds with std::nearbyint under the current rounding mode, maps NaN to 0, then clamps to the
// range of the sample type T.
template <typename T>
T roundSaturate(float x) {
    const float r = std::nearbyint(x);  // default rounding: nearest, ties to even
    if (std::isnan(r)) return 0;
    if (r < static_cast<float>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    if (r > static_cast<float>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(r);
}

// Out holds one triple per pixel of the work region in row-major order, with only the first
// K::planes entries used; confidence is filled only when the buffer makes it.
struct Expected {
    std::vector<std::array<int, 3>> out;  // per pixel of the region
    std::vector<int> confidence;
};

// Reads the buffer's slots, computes the blend of each pixel.
template <typename K>
Expected referenceBlend(const typename K::Buffer& b, const typename K::Value& base,
                        const Plane<typename K::Cost>* ref, float noise, float baseWeight, int first, int last) {
    // The 16-bit kind is recognised by its empty-slot cost of 32767; both 8-bit kinds use another
    // value.
    constexpr bool is16 = K::maxCost == 32767;
    using S = std::conditional_t<is16, short, unsigned char>;
    // The 16-bit weights lie in 0 to 1 and the 8-bit ones in 0 to 255, so the base weight is
    // scaled to match: 1 / 255 becomes 1, which weighs the base 1 against 255 for an exact match.
    const float bw = is16 ? baseWeight : baseWeight * 255.0f;
    // The slot range is clamped to existing slots, so -3 reads as 0 and 9999 as count - 1; a range
    // such as 3 to 1 stays reversed and the slot loop then runs no slot.
    first = std::max(0, std::min(first, b.count - 1));
    last = std::max(0, std::min(last, b.count - 1));
    Expected e;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            std::array<float, 3> acc{};
            for (int k = 0; k < K::planes; ++k)
                acc[k] = static_cast<float>(at(base, k, b.marginX + x, b.marginY + y)) * bw;
            float sum = bw;
            for (int i = first; i <= last; ++i) {
                // With a companion the weight comes from the companion, not from the sort cost; a
                // reference plane is subtracted sample by sample before the weight is looked up.
                int d = b.hasCompanion ? at(b.companion[i], x, y) : at(b.cost[i], x, y);
                if (ref) d -= at(*ref, x, y);
                float w;
                if (is16) {
                    // Clamping to 1 to 32767 makes every difference of 0 or below weigh as 1.
                    d = std::max(std::min(d, 32767), 1);
                    w = tableWeight16s(static_cast<float>(d), noise);
                } else {
                    // Only negative differences are clamped in the 8-bit case, so a companion
                    // below the reference weighs the full 255.
                    w = static_cast<float>(tableWeight8u(std::max(d, 0), noise));
                }
                // The empty-slot test reads the cost, not the companion or the difference, so a
                // reference that lowers the difference cannot give an empty slot weight.
                if (at(b.cost[i], x, y) == K::maxCost) w = 0.0f;  // an empty slot weighs nothing
                // The sum and each accumulator are updated one slot at a time in slot order, and
                // each product is held in a float before it is added; float addition is not
                // associative, and the comparisons below are exact.
                sum = sum + w;
                for (int k = 0; k < K::planes; ++k) {
                    const float product = w * static_cast<float>(at(b.value[i], k, x, y));
                    acc[k] = acc[k] + product;
                }
            }
            if (b.makeConfidence) {
                // Confidence is the mean slot weight, without the base weight: for the 8-bit
                // worked sample (255 + 93) / 2 = 174. In 16 bits the mean is scaled by 32767, so a
                // single slot of weight 0.36788 gives about 12054.
                const float c = (sum - bw) * (is16 ? 32767.0f / b.count : 1.0f / b.count);
                e.confidence.push_back(std::max(0, static_cast<int>(roundSaturate<S>(c))));
            }
            std::array<int, 3> out{};
            for (int k = 0; k < K::planes; ++k) {
                // A zero sum arises only when the base weight is 0 and no slot weighs anything;
                // the base sample is then returned unchanged rather than divided by zero.
                if (sum == 0.0f) {
                    out[k] = at(base, k, b.marginX + x, b.marginY + y);  // no weight: base kept
                } else {
                    // The result is a product with the reciprocal, which rounds twice and can
                    // differ from a single division in the last bit, so the exact comparisons
                    // depend on this form.
                    const float recip = 1.0f / sum;
                    out[k] = roundSaturate<S>(acc[k] * recip);
                }
            }
            e.out.push_back(out);
        }
    return e;
}

// ---- fixture: a buffer filled with random candidates --------------------------------

template <typename K>
struct Scene {
    // Three candidates go into four slots, so at least one slot per pixel keeps the empty cost.
    static constexpr int mx = 3, my = 2, count = 4;
    const int w, h;
    typename K::Buffer buffer;
    // Base is 2 samples wider and 3 taller than the region plus its margins, so there are
    // untouched samples on every side. These initialisers read w and h, which are declared, and
    // therefore initialised, before base.
    typename K::Value base{w + mx + 2, h + my + 3};
    Plane<typename K::Cost> ref{w, h};

    Scene(bool withCompanion, bool withConfidence, unsigned seed, int width = 9, int height = 7)
        : w(width), h(height), buffer(w, h, mx, my, count, withCompanion, withConfidence) {
        std::mt19937 rng(seed);
        constexpr bool is16 = K::maxCost == 32767;
        // The 16-bit planes include negative samples; the 8-bit ones start at 0.
        fillRandom(base, rng, is16 ? -200 : 0, K::maxValue);
        fillRandom(ref, rng, is16 ? -60 : 0, is16 ? 150 : 30);
        Plane<typename K::Cost> cost(w, h), companion(w, h);
        typename K::Value value(w, h);
        // Few candidates, so that some pixels keep empty slots.
        for (int n = 0; n < 3; ++n) {
            fillRandom(cost, rng, 0, is16 ? 400 : 60);
            fillRandom(companion, rng, 0, is16 ? 400 : 60);
            fillRandom(value, rng, is16 ? -50 : 0, K::maxValue);
            at(cost, n, 0) = static_cast<typename K::Cost>(K::maxCost);  // never inserted there
            buffer.insertCandidate(cost, value, companion, 0, 9999);
        }
        // An 8-bit companion of 255 weighs 0: some pixels lose every slot weight.
        for (int i = 0; i < count && buffer.hasCompanion; ++i)
            for (int x = 0; x < 3; ++x) at(buffer.companion[i], x, h - 1) = static_cast<typename K::Cost>(K::maxCost);
    }
};

template <typename K>
class CandidateBlend : public ::testing::Test {};
using Kinds = ::testing::Types<Kind16s, Kind8u, Kind8uP3>;
TYPED_TEST_SUITE(CandidateBlend, Kinds);

TYPED_TEST(CandidateBlend, MatchesThePerPixelReference) {
    using K = TypeParam;
    constexpr bool is16 = K::maxCost == 32767;
    const float s = is16 ? 160.0f : 12.0f;
    struct Case {
        bool companion, useRef, confidence;
        int first, last;
        float noise, baseWeight;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The cases cover a negative first slot, a reversed range (3 to 1), base weight 0, noise level
    // 0 and NaN, and a quarter and four times the usual noise level.
    const std::vector<Case> cases = {
        {true, false, true, 0, 9999, s, 0.2f},   {false, false, true, 0, 9999, s, 0.2f},
        {true, true, true, -3, 9999, s, 0.5f},   {true, true, true, 1, 2, s * 0.25f, 1.0f},
        {true, false, false, 0, 9999, s, 0.0f},  {true, true, true, 3, 1, s, 0.0f},
        {true, true, true, 3, 1, s, 0.3f},       {true, false, true, 0, 9999, 0.0f, 0.1f},
        {true, true, true, 0, 9999, 0.0f, 0.0f}, {true, false, true, 0, 9999, nan, 0.4f},
        {true, false, true, 0, 9999, nan, 0.0f}, {false, true, true, 0, 9999, s * 4.0f, 0.05f},
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        const Case& t = cases[c];
        SCOPED_TRACE(::testing::Message() << "case " << c);
        // Each case uses its own seed, so the scenes differ from case to case.
        Scene<K> scene(t.companion, t.confidence, static_cast<unsigned>(100 + c));
        const Plane<typename K::Cost>* ref = t.useRef ? &scene.ref : nullptr;
        const Expected want =
            referenceBlend<K>(scene.buffer, scene.base, ref, t.noise, t.baseWeight, t.first, t.last);
        // Samples outside the work region must stay.
        typename K::Value before;
        copyImage(scene.base, before);
        scene.buffer.blendCandidates(t.noise, t.baseWeight, scene.base, ref, t.first, t.last);
        const int w = scene.w, h = scene.h, mx = scene.mx, my = scene.my;
        for (int k = 0; k < K::planes; ++k)
            for (int y = 0; y < scene.base.height; ++y)
                for (int x = 0; x < scene.base.width; ++x) {
                    // The work region is the w x h block starting at the margins; every other base
                    // sample must equal its copy taken before the blend.
                    const bool inside = x >= mx && x < mx + w && y >= my && y < my + h;
                    const int got = at(scene.base, k, x, y);
                    if (inside) {
                        ASSERT_EQ(got, want.out[static_cast<std::size_t>((y - my) * w + (x - mx))][k])
                            << "plane " << k << " at " << x << "," << y;
                    } else {
                        ASSERT_EQ(got, at(before, k, x, y)) << "outside, plane " << k << " at " << x << "," << y;
                    }
                }
        if (!t.confidence) continue;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(at(scene.buffer.confidence, x, y), want.confidence[static_cast<std::size_t>(y * w + x)])
                    << "confidence at " << x << "," << y;
    }
}

// Work regions across the vector widths and the row chunks of the slot pass,
// with and without companion and reference, on both code paths.
TYPED_TEST(CandidateBlend, WideRegionsOnBothPaths) {
    using K = TypeParam;
    const float noise = K::maxCost == 32767 ? 160.0f : 12.0f;
    for (int width : {1, 31, 33, 257, 300}) {
        for (bool withRef : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "width " << width << ", reference " << withRef);
            // The width doubles as the seed, and the same flag switches on both the companion and
            // the reference plane.
            const Scene<K> scene(withRef, false, static_cast<unsigned>(width), width, 3);
            const Plane<typename K::Cost>* ref = withRef ? &scene.ref : nullptr;
            const Expected want = referenceBlend<K>(scene.buffer, scene.base, ref, noise, 0.3f, 0, 9999);
            // Each run copies the scene's slots and base into a fresh buffer, so the output of one
            // code path never feeds the other.
            expectSameOnBothPaths([&] {
                typename K::Buffer buffer(width, 3, Scene<K>::mx, Scene<K>::my, Scene<K>::count, withRef, false);
                for (int i = 0; i < Scene<K>::count; ++i) {
                    copyImage(scene.buffer.cost[i], buffer.cost[i]);
                    copyImage(scene.buffer.companion[i], buffer.companion[i]);
                    copyImage(scene.buffer.value[i], buffer.value[i]);
                }
                typename K::Value base;
                copyImage(scene.base, base);
                buffer.blendCandidates(noise, 0.3f, base, ref, 0, 9999);
                std::vector<int> got;
                for (int y = 0; y < 3; ++y)
                    for (int x = 0; x < width; ++x)
                        for (int k = 0; k < K::planes; ++k) {
                            got.push_back(at(base, k, Scene<K>::mx + x, Scene<K>::my + y));
                            EXPECT_EQ(got.back(), want.out[static_cast<std::size_t>(y * width + x)][k])
                                << "plane " << k << " at " << x << "," << y;
                        }
                return got;
            });
        }
    }
}

TYPED_TEST(CandidateBlend, EmptyRangeGivesBackTheBaseAndNoConfidence) {
    using K = TypeParam;
    // With the range 3 to 1 no slot is read, so the result is the base times bw divided by bw, or
    // the zero-sum branch when bw is 0; the base comes back either way, and the confidence stays
    // 0.
    for (float baseWeight : {0.7f, 0.0f}) {
        Scene<K> scene(true, true, 5);
        typename K::Value before;
        copyImage(scene.base, before);
        scene.buffer.blendCandidates(10.0f, baseWeight, scene.base, nullptr, 3, 1);
        for (int k = 0; k < K::planes; ++k)
            for (int y = 0; y < scene.base.height; ++y)
                for (int x = 0; x < scene.base.width; ++x)
                    ASSERT_EQ(at(scene.base, k, x, y), at(before, k, x, y)) << baseWeight;
        for (int y = 0; y < scene.h; ++y)
            for (int x = 0; x < scene.w; ++x) ASSERT_EQ(at(scene.buffer.confidence, x, y), 0);
    }
}

TYPED_TEST(CandidateBlend, BaseTooSmallForTheMarginsIsRefused) {
    using K = TypeParam;
    typename K::Buffer b(4, 3, 2, 1, 1, false, false);
    // The region of 4 plus a left margin of 2 needs a base 6 wide, while 1 + 3 = 4 rows fit
    // exactly; the call must leave every sample as it was.
    typename K::Value base(5, 4);  // needs 6 x 4
    std::mt19937 rng(3);
    fillRandom(base, rng, 0, 200);
    typename K::Value before;
    copyImage(base, before);
    b.blendCandidates(10.0f, 0.0f, base, nullptr, 0, 0);
    for (int k = 0; k < K::planes; ++k)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x) ASSERT_EQ(at(base, k, x, y), at(before, k, x, y));
}

// ---- documented values -------------------------------------------------------------

TEST(CandidateBlendTable, PointsFollowTheGaussianToFiveDigits) {
    std::array<float, candidate_blend::kTablePoints> levels{}, values{};
    candidate_blend::weightTable16s(20.0f, levels, values);
    for (int i = 0; i <= 11; ++i) {
        // The check is relative, to 5 parts in 100000 of each expected Gaussian value.
        const double want = std::exp(-std::pow(levels[i] / 20.0, 2.0));
        EXPECT_NEAR(values[i], want, want * 5e-5) << i;
    }
    EXPECT_EQ(levels[12], 131072.0f);
    EXPECT_EQ(values[12], 1e-11f);
}

// 16-bit weights read through the confidence of a one-slot buffer (weight x 32767).
TEST(CandidateBlend16s, DocumentedWeights) {
    struct Case {
        int cost;
        float noise;
        double weight;
    };
    const std::vector<Case> cases = {
        {0, 10.0f, 0.98517},    // 0 and below weigh as 1: between levels 0 and 1.5
        {-40, 10.0f, 0.98517},  // negative cost
        {10, 10.0f, 0.36788},   // d = s
        {30, 10.0f, 0.00012341},
        {40, 80.0f, 0.7788},  // d = s / 2
    };
    for (const Case& c : cases) {
        CCandidates16s b(1, 1, 0, 0, 1, false, true);
        at(b.cost[0], 0, 0) = static_cast<short>(c.cost);
        Plane<short> base(1, 1);
        at(base, 0, 0) = 0;
        b.blendCandidates(c.noise, 1.0f, base, nullptr, 0, 0);
        // A tolerance of 1 covers the rounding of the scaled weight to a short.
        EXPECT_NEAR(at(b.confidence, 0, 0), c.weight * 32767.0, 1.0) << c.cost << " / " << c.noise;
    }
}

// Companions and reference at the ends of the 16-bit range and around them
// (differences from -65535 to 65535, saturated to 1 .. 32767), with an empty
// slot at some samples: at a noise level whose table ends below the largest
// difference (the tail weighs some) and at one whose table holds every
// difference, on both code paths.
TEST(CandidateBlend16s, DifferencesOverTheWholeRange) {
    const std::vector<std::pair<int, int>> pairs = {
        {32767, -32768}, {-32768, 32767}, {0, 0},     {5, 4},     {4, 5},          {32767, 0},
        {-1, -32768},    {32767, 32766},  {-32768, 0}, {100, -32768}, {32767, -1}, {2, 1},
        {0, -32767},     {-32767, -32768}, {300, 20},  {16384, -16384}, {32767, 32767}, {-32768, -32768}};
    const int w = static_cast<int>(pairs.size());
    for (const float noise : {160.0f, 20000.0f}) {
        SCOPED_TRACE(::testing::Message() << "noise " << noise);
        CCandidates16s b(w, 2, 0, 0, 2, true, false);
        // slot 1 is empty at some samples; the slots' values differ
        Plane<short> cost[2] = {Plane<short>(w, 2), Plane<short>(w, 2)}, value[2] = {Plane<short>(w, 2), Plane<short>(w, 2)};
        for (int i = 0; i < 2; ++i)
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < w; ++x) {
                    at(cost[i], x, y) = static_cast<short>(i == 1 && x % 5 == 1 && y == 1 ? 32767 : 10 + x);
                    at(value[i], x, y) = static_cast<short>(i == 0 ? x * 97 - 800 : 3000 - x * 50);
                }
        // The cost plane is passed as the companion too, but the companions are overwritten right
        // after insertion.
        for (int i = 0; i < 2; ++i) b.insertCandidate(cost[i], value[i], cost[i], i, i);
        Plane<short> ref(w, 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < w; ++x) {
                const auto [source, reference] = pairs[static_cast<std::size_t>(x)];
                // In row 0 slot 0 carries the source and the reference plane the reference; in row
                // 1 slot 1 and the reference plane both carry the source, so slot 0 there sees
                // reference minus source. Each pair is therefore tried with both signs, while the
                // other slot's difference is 0 and clamps to 1.
                for (int i = 0; i < 2; ++i) at(b.companion[i], x, y) = static_cast<short>(i == y ? source : reference);
                at(ref, x, y) = static_cast<short>(y == 0 ? reference : source);
            }
        Plane<short> base(w, 2);
        fillPlane(short{50}, base);
        const Expected want = referenceBlend<Kind16s>(b, base, &ref, noise, 0.0f, 0, 1);
        forEachCodePath([&] {
            Plane<short> out;
            copyImage(base, out);
            b.blendCandidates(noise, 0.0f, out, &ref, 0, 1);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < w; ++x)
                    EXPECT_EQ(at(out, x, y), want.out[static_cast<std::size_t>(y * w + x)][0]) << "at " << x << "," << y;
        });
    }
}

TEST(CandidateBlend16s, ResetSlotsKeepTheirValuesButWeighNothing) {
    CCandidates16s b(3, 1, 0, 0, 2, false, false);
    Plane<short> cost(3, 1), value(3, 1);
    fillPlane(short{5}, cost);
    fillPlane(short{1000}, value);
    b.insertCandidate(cost, value, cost, 0, 0);
    b.resetCandidates(0, 9999);
    Plane<short> base(3, 1);
    fillPlane(short{300}, base);
    // Slot 0 still holds 1000, slot 1 its initial 0, both at the empty cost. A
    // reference plane lowering every cost below the table's end, as the 2x core's
    // does on edges, gives them no weight: with baseWeight 0 nothing weighs and
    // the base stays; with a base weight the base alone is the result.
    Plane<short> ref(3, 1);
    // The difference 32767 - 32700 = 67 would weigh about 0.64 at noise level 100 (between 0.7788
    // at 50 and 0.36788 at 100), so the zero weight comes only from the empty-cost test.
    fillPlane(short{32700}, ref);
    b.blendCandidates(100.0f, 0.0f, base, &ref, 0, 9999);
    for (int x = 0; x < 3; ++x) EXPECT_EQ(at(base, x, 0), 300);
    // With base weight 0.5 the sum is 0.5 and the accumulator is 150, giving 300 again.
    b.blendCandidates(100.0f, 0.5f, base, &ref, 0, 9999);
    for (int x = 0; x < 3; ++x) EXPECT_EQ(at(base, x, 0), 300);
}

TEST(CandidateBlend8u, WorkedSample) {
    // noise 10, bw 1, base 100, costs 0 and 10 with values 110 and 120:
    // (100 + 255 x 110 + 93 x 120) / 349 = 112.64 -> 113.
    CCandidates8u b(1, 1, 1, 1, 2, false, true);
    at(b.cost[0], 0, 0) = 0;
    at(b.cost[1], 0, 0) = 10;
    at(b.value[0], 0, 0) = 110;
    at(b.value[1], 0, 0) = 120;
    // The margins of 1 put the single region pixel at base (1, 1); base (0, 0) lies outside the
    // region and must keep its 7.
    Plane<unsigned char> base(2, 2);
    fillPlane(static_cast<unsigned char>(7), base);
    at(base, 1, 1) = 100;
    b.blendCandidates(10.0f, 1.0f / 255.0f, base, nullptr, 0, 9999);
    EXPECT_EQ(at(base, 1, 1), 113);
    EXPECT_EQ(at(base, 0, 0), 7);
    EXPECT_EQ(at(b.confidence, 0, 0), 174);  // (255 + 93) / 2
}

TEST(CandidateBlend8u, TableEndsAndReference) {
    CCandidates8u b(2, 1, 0, 0, 1, true, false);
    Plane<unsigned char> any(2, 1);
    fillPlane(static_cast<unsigned char>(0), any);
    // The lookup table is built from the noise level during the blend. With noise 1, lut[1] =
    // trunc(255 e^-1) = 93, lut[2] = trunc(255 e^-4) = 4 and lut[3] = trunc(255 e^-9) = 0.
    b.blendCandidates(1.0f, 1.0f, any, nullptr, 0, 0);  // fills lut
    EXPECT_EQ(b.lut[0], 255);
    EXPECT_EQ(b.lut[1], 93);
    EXPECT_EQ(b.lut[2], 4);
    EXPECT_EQ(b.lut[3], 0);
    EXPECT_EQ(b.lut[255], 0);
    // At noise 100000, d 254 gives q^2 of about 6.5e-6, so the weight is 254.998 and truncates to
    // 254.
    b.blendCandidates(100000.0f, 1.0f, any, nullptr, 0, 0);
    EXPECT_EQ(b.lut[254], 254);  // trunc(255 x 0.99999...)
    EXPECT_EQ(b.lut[255], 0);    // an empty slot weighs 0 whatever the noise level

    // Companion 40 below a reference of 50: difference 0, full weight 255; the sort
    // cost (0) plays no part.
    CCandidates8u c(2, 1, 0, 0, 1, true, false);
    at(c.cost[0], 0, 0) = at(c.cost[0], 1, 0) = 0;
    at(c.companion[0], 0, 0) = 40;
    at(c.companion[0], 1, 0) = 255;
    at(c.value[0], 0, 0) = at(c.value[0], 1, 0) = 200;
    Plane<unsigned char> ref(2, 1), base(2, 1);
    at(ref, 0, 0) = 50;
    at(ref, 1, 0) = 0;
    fillPlane(static_cast<unsigned char>(100), base);
    // A base weight of 1 / 255 becomes 1 in 8 bits, which is the 1 added to 255 in the divisor
    // below.
    c.blendCandidates(5.0f, 1.0f / 255.0f, base, &ref, 0, 0);
    EXPECT_EQ(at(base, 0, 0), 200);  // (100 + 255 x 200) / 256 = 199.6
    EXPECT_EQ(at(base, 1, 0), 100);  // companion 255: weight 0
}

TEST(CandidateBlend8u, NoiseLevelZeroTrustsOnlyExactMatches) {
    CCandidates8u b(2, 1, 0, 0, 1, false, false);
    at(b.cost[0], 0, 0) = 0;
    at(b.cost[0], 1, 0) = 1;
    at(b.value[0], 0, 0) = at(b.value[0], 1, 0) = 200;
    Plane<unsigned char> base(2, 1);
    fillPlane(static_cast<unsigned char>(10), base);
    // At noise level 0 only a zero cost weighs anything (255); cost 1 gives weight 0, so the
    // second pixel has only the base weight of 1 and keeps 10.
    b.blendCandidates(0.0f, 1.0f / 255.0f, base, nullptr, 0, 0);
    EXPECT_EQ(at(base, 0, 0), 199);  // (10 + 255 x 200) / 256 = 199.26
    EXPECT_EQ(at(base, 1, 0), 10);
}

}  // namespace
