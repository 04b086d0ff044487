// Statistics of the kit against plain references, on both code paths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "kit/kit_stats.h"
#include "support/code_path.h"
#include "test_planes.h"

namespace {

using kelvo_test::MarginPlane;

// NaN and infinity constants used to pin how the maximum treats non-finite samples.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Sizes: single sample, single row, single column, odd, vector multiples and tails.
const std::vector<ImSize>& sizes() {
    // Each shape runs both a full-image and a per-row view of the loops: 1x1 leaves no vector
    // body, 64 and 100 give whole vectors, and 17, 33 and 63 leave tails of different lengths.
    static const std::vector<ImSize> s = {{1, 1},  {1, 9},  {13, 1}, {7, 3},  {8, 2},
                                          {17, 5}, {33, 4}, {63, 2}, {64, 2}, {100, 3}};
    return s;
}

// Everything the family computes for one random image, as bits to compare.
struct Results {
    // Each field holds one operation's output; zero starts keep a missing write visible as a
    // mismatch against the reference.
    float max = 0;
    kit16s min16 = 0, lo16 = 0, hi16 = 0;
    double mean8[3] = {0, 0, 0}, mean16 = 0, mean32 = 0, sad8 = 0, sad16 = 0;
    // Exact equality with no tolerance, so the kit must reproduce the reference's float sums, not
    // just approximate them.
    bool operator==(const Results& o) const {
        return max == o.max && min16 == o.min16 && lo16 == o.lo16 && hi16 == o.hi16 && mean8[0] == o.mean8[0] && mean8[1] == o.mean8[1] &&
               mean8[2] == o.mean8[2] && mean16 == o.mean16 && mean32 == o.mean32 && sad8 == o.sad8 &&
               sad16 == o.sad16;
    }
};

struct Inputs {
    // 1x1 placeholders so Inputs is default-constructible; makeInputs replaces every plane before
    // use.
    MarginPlane<float> f{1, 1};
    MarginPlane<kit16s> s{1, 1}, s2{1, 1};
    MarginPlane<kit8u> c3{1, 1}, a{1, 1}, b{1, 1};
};

// Each plane gets its own seed from seed to seed + 5, so no two operands share samples. The pads
// (3, 1, 5, 2, 7, 1) give every plane a different step, so code that used one operand's step for
// the other would read wrong rows. c3 holds interleaved RGB, three samples per pixel. Floats are
// drawn in [-100, 100) and integers over their whole range; the whole buffer, padding included, is
// filled.
Inputs makeInputs(ImSize sz, unsigned seed) {
    Inputs in;
    in.f = MarginPlane<float>(sz.width, sz.height, 0, 3);
    kelvo_test::fillRandom(in.f, seed, -100.0, 100.0);
    in.s = MarginPlane<kit16s>(sz.width, sz.height, 0, 1);
    in.s2 = MarginPlane<kit16s>(sz.width, sz.height, 0, 5);
    kelvo_test::fillRandom(in.s, seed + 1);
    kelvo_test::fillRandom(in.s2, seed + 2);
    in.c3 = MarginPlane<kit8u>(3 * sz.width, sz.height, 0, 2);
    in.a = MarginPlane<kit8u>(sz.width, sz.height, 0, 7);
    in.b = MarginPlane<kit8u>(sz.width, sz.height, 0, 1);
    kelvo_test::fillRandom(in.c3, seed + 3);
    kelvo_test::fillRandom(in.a, seed + 4);
    kelvo_test::fillRandom(in.b, seed + 5);
    return in;
}

// Runs every statistic once on the current code path and requires status 0 from each. lo16 comes
// from MinMax while min16 comes from Min, so the two routines are checked against each other
// through the reference.
Results runAll(Inputs& in, ImSize sz) {
    Results r;
    EXPECT_EQ(kitMax_32f_C1(in.f.origin(), in.f.step(), sz, &r.max), 0);
    EXPECT_EQ(kitMin_16s_C1(in.s.origin(), in.s.step(), sz, &r.min16), 0);
    EXPECT_EQ(kitMinMax_16s_C1(in.s.origin(), in.s.step(), sz, &r.lo16, &r.hi16), 0);
    EXPECT_EQ(kitMean_8u_C3(in.c3.origin(), in.c3.step(), sz, r.mean8), 0);
    EXPECT_EQ(kitMean_16s_C1(in.s.origin(), in.s.step(), sz, &r.mean16), 0);
    EXPECT_EQ(kitMean_32f_C1(in.f.origin(), in.f.step(), sz, &r.mean32), 0);
    EXPECT_EQ(kitSumAbsDiff_8u_C1(in.a.origin(), in.a.step(), in.b.origin(), in.b.step(), sz, &r.sad8), 0);
    EXPECT_EQ(kitSumAbsDiff_16s_C1(in.s.origin(), in.s.step(), in.s2.origin(), in.s2.step(), sz, &r.sad16), 0);
    return r;
}

// Plain references: row-major scans, a double accumulator for float sums,
// exact integers for the rest.
Results reference(Inputs& in, ImSize sz) {
    // Starting values any sample replaces: -inf for the float maximum, the 16-bit maximum for the
    // minimum and the 16-bit minimum for the maximum.
    Results r;
    r.max = -kInf;
    r.min16 = 32767;
    r.hi16 = -32768;
    // Integer sums in 64 bits are exact: even the SAD of the 100x3 shape is at most 300 * 65535.
    std::int64_t c[3] = {0, 0, 0}, s16 = 0, sad8 = 0, sad16 = 0;
    double fsum = 0.0;
    for (int y = 0; y < sz.height; ++y) {
        for (int x = 0; x < sz.width; ++x) {
            const float v = in.f.at(x, y);
            // A strict greater-than, so a NaN is never chosen; the random floats hold none.
            if (v > r.max) r.max = v;
            // Float sum in double, one sample at a time in row-major order; exact equality in the
            // test needs the kit to add in this same order.
            fsum += v;
            r.min16 = std::min(r.min16, in.s.at(x, y));
            r.hi16 = std::max(r.hi16, in.s.at(x, y));
            s16 += in.s.at(x, y);
            for (int k = 0; k < 3; ++k) c[k] += in.c3.at(3 * x + k, y);
            // The 8-bit samples promote to int before subtracting, so a difference of -255 stays
            // -255 and std::abs gives 255 without wrapping.
            sad8 += std::abs(in.a.at(x, y) - in.b.at(x, y));
            // 16-bit differences reach 65535 (32767 - -32768), which fits in int after promotion.
            sad16 += std::abs(in.s.at(x, y) - in.s2.at(x, y));
        }
    }
    // Sample count computed in double so the width times height product cannot overflow int.
    const double n = static_cast<double>(sz.width) * sz.height;
    for (int k = 0; k < 3; ++k) r.mean8[k] = static_cast<double>(c[k]) / n;
    r.mean16 = static_cast<double>(s16) / n;
    r.mean32 = fsum / n;
    r.sad8 = static_cast<double>(sad8);
    r.sad16 = static_cast<double>(sad16);
    // MinMax's minimum must equal Min's.
    r.lo16 = r.min16;
    return r;
}

// Seeds advance by 10 per shape (21, 31, ...), and each makeInputs uses six of them, so shapes
// never share data. The lambda checks one path's results against the reference and returns them
// under the label "statistics".
TEST(KitStats, AllOperationsMatchReferenceOnBothPaths) {
    unsigned seed = 11;
    for (const ImSize sz : sizes()) {
        Inputs in = makeInputs(sz, seed += 10);
        const Results ref = reference(in, sz);
        kelvo_test::expectSameOnBothPaths(
            [&] {
                const Results r = runAll(in, sz);
                EXPECT_TRUE(r == ref) << "size " << sz.width << "x" << sz.height << ": max " << r.max << "/" << ref.max
                                      << " mean " << r.mean32 << "/" << ref.mean32 << " sad16 " << r.sad16 << "/"
                                      << ref.sad16;
                return r;
            },
            "statistics");
    }
}

// The float mean is one double accumulator in row-major order: a large value
// followed by small ones loses them in a fixed, predictable way.
TEST(KitStats, FloatMeanSumsSequentiallyInRowMajorOrder) {
    // 3x2 plane with no margin; sample i goes to column i % 3, row i / 3, so v is exactly the
    // row-major order.
    MarginPlane<float> p(3, 2);
    const float v[6] = {1e17f, 1.0f, 1.0f, -1e17f, 1.0f, 1.0f};
    for (int i = 0; i < 6; ++i) p.at(i % 3, i / 3) = v[i];
    double expect = 0.0;
    // Traced in double: 1e17 + 1 rounds back to 1e17 (the spacing there is 16), the second 1 is
    // lost too, -1e17 cancels to 0, then + 1 + 1 gives 2. The mean is 2 / 6. Pairwise or
    // column-wise sums would keep some of the lost ones and differ.
    for (float x : v) expect += static_cast<double>(x);
    double mean = -1.0;
    ASSERT_EQ(kitMean_32f_C1(p.origin(), p.step(), p.size(), &mean), 0);
    EXPECT_EQ(mean, expect / 6.0);
}

TEST(KitStats, NaNSamplesAreSkippedByTheMaximum) {
    // Every sample NaN except 3.0 and -1.0 at scattered positions, one in each row.
    MarginPlane<float> p(9, 2);
    p.fill(kNaN);
    p.at(4, 0) = 3.0f;
    p.at(7, 1) = -1.0f;
    float mx = 0;
    ASSERT_EQ(kitMax_32f_C1(p.origin(), p.step(), p.size(), &mx), 0);
    EXPECT_EQ(mx, 3.0f);

    // Only NaN: NaN. Only -Inf and NaN: -Inf is a real maximum.
    p.fill(kNaN);
    // With no number in the plane, the maximum comes out NaN.
    ASSERT_EQ(kitMax_32f_C1(p.origin(), p.step(), p.size(), &mx), 0);
    EXPECT_TRUE(std::isnan(mx));
    // -Inf is a number, so the lone NaN is skipped and -Inf is the answer.
    p.fill(-kInf);
    p.at(3, 1) = kNaN;
    ASSERT_EQ(kitMax_32f_C1(p.origin(), p.step(), p.size(), &mx), 0);
    EXPECT_EQ(mx, -kInf);
}

TEST(KitStats, IntegerExtremesAndSumsAreExactAtTheLimits) {
    // 37 wide, so vector paths leave a tail. Every difference is 32767 - (-32768) = 65535, and the
    // total is 65535 * 111 = 7274385.
    MarginPlane<kit16s> a(37, 3), b(37, 3);
    a.fill(-32768);
    b.fill(32767);
    double sad = 0, mean = 0;
    kit16s mn = 0;
    ASSERT_EQ(kitSumAbsDiff_16s_C1(a.origin(), a.step(), b.origin(), b.step(), a.size(), &sad), 0);
    EXPECT_EQ(sad, 65535.0 * 37 * 3);
    ASSERT_EQ(kitMin_16s_C1(a.origin(), a.step(), a.size(), &mn), 0);
    EXPECT_EQ(mn, -32768);
    ASSERT_EQ(kitMean_16s_C1(b.origin(), b.step(), b.size(), &mean), 0);
    EXPECT_EQ(mean, 32767.0);

    // Rows wide and many enough that the vector paths' 32-bit lanes must be
    // emptied into the total before they overflow (every difference 65535).
    for (const auto& [w, h] : {std::pair{4096, 200}, std::pair{1923, 151}}) {
        MarginPlane<kit16s> lo(w, h), hi(w, h);
        lo.fill(-32768);
        hi.fill(32767);
        kelvo_test::forEachCodePath([&] {
            ASSERT_EQ(kitSumAbsDiff_16s_C1(lo.origin(), lo.step(), hi.origin(), hi.step(), lo.size(), &sad), 0);
            EXPECT_EQ(sad, 65535.0 * w * h) << w << " x " << h;
        });
    }

    MarginPlane<kit8u> c(70, 2), d(70, 2);
    c.fill(255);
    d.fill(0);
    // The zero image is passed first, so every difference is -255 and the absolute value matters.
    // 140 samples give 255 * 140.
    ASSERT_EQ(kitSumAbsDiff_8u_C1(d.origin(), d.step(), c.origin(), c.step(), c.size(), &sad), 0);
    EXPECT_EQ(sad, 255.0 * 140);
}

// The narrow pair sums equal the plain sums over the pairs whenever the
// samples of each pair lie within 32768 consecutive values: random samples and
// samples at both ends of such a range, for ranges at the bottom, the middle
// and the top of the 16-bit values, every row shape of the family and 0 to 3
// pairs of differently padded images, apart or sharing their first image.
TEST(KitStats, NarrowPairSumsMatchThePlainSums) {
    // Each span is 32768 consecutive values starting at lo, the widest range the narrow form is
    // checked on.
    struct Span {
        int lo;
        bool ends;  // only lo and lo + 32767, else random within the range
    };
    // The spans lie at the bottom (-32768..-1), the top (0..32767) and the middle (-16384..16383)
    // of the 16-bit range. The ends cases use only the two extremes, e.g. -1 and 32766 for lo =
    // -1, so most differences are 32767.
    const Span spans[] = {{-32768, false}, {0, false}, {-16384, false}, {0, true}, {-32768, true}, {-1, true}};
    // Extra shapes of 16, 31 and 129 widths add exact vector multiples and tails one below and one
    // above.
    std::vector<ImSize> shapes = sizes();
    shapes.push_back({16, 3});
    shapes.push_back({31, 2});
    shapes.push_back({129, 4});
    unsigned seed = 500;
    for (const Span& span : spans)
        for (const ImSize sz : shapes) {
            SCOPED_TRACE(testing::Message() << "from " << span.lo << (span.ends ? " (ends)" : "") << ", " << sz.width
                                            << " x " << sz.height);
            std::vector<MarginPlane<kit16s>> a, b;
            for (int i = 0; i < 3; ++i) {
                // Pads i and 2 * i + 1 give all six images distinct steps.
                a.emplace_back(sz.width, sz.height, 0, i);
                b.emplace_back(sz.width, sz.height, 0, 2 * i + 1);
                for (MarginPlane<kit16s>* p : {&a.back(), &b.back()}) {
                    // One generator per plane, seeded in sequence. (d(rng) & 1) * 32767 gives lo
                    // or lo + 32767; otherwise d adds 0..32767 to lo.
                    std::mt19937 rng(seed++);
                    std::uniform_int_distribution<int> d(0, 32767);
                    for (kit16s& v : p->all())
                        v = static_cast<kit16s>(span.lo + (span.ends ? (d(rng) & 1) * 32767 : d(rng)));
                }
            }
            const kit16s* pa[3];
            const kit16s* pb[3];
            int sa[3], sb[3];
            for (int i = 0; i < 3; ++i) {
                pa[i] = a[static_cast<std::size_t>(i)].origin();
                pb[i] = b[static_cast<std::size_t>(i)].origin();
                sa[i] = a[static_cast<std::size_t>(i)].step();
                sb[i] = b[static_cast<std::size_t>(i)].step();
            }
            for (int count = 0; count <= 3; ++count)
                for (const bool shared : {false, true}) {  // every pair's first image the first pair's
                    // When shared, all three pairs take pair 0's first image and its step; pb
                    // keeps three distinct second images.
                    const kit16s* qa[3] = {pa[0], shared ? pa[0] : pa[1], shared ? pa[0] : pa[2]};
                    const int qs[3] = {sa[0], shared ? sa[0] : sa[1], shared ? sa[0] : sa[2]};
                    // The expected value is built from the single-pair routine, summed in double;
                    // the sums are whole numbers well below 2^53, so adding them is exact. With
                    // count 0 it stays 0.
                    double plain = 0.0;
                    for (int i = 0; i < count; ++i) {
                        double one = 0.0;
                        ASSERT_EQ(kitSumAbsDiff_16s_C1(qa[i], qs[i], pb[i], sb[i], sz, &one), 0);
                        plain += one;
                    }
                    kelvo_test::forEachCodePath([&] {
                        // -1 stays behind if the call writes nothing, and no valid sum is
                        // negative.
                        double sad = -1.0;
                        ASSERT_EQ(kitSumAbsDiffNarrow_16s_C1(qa, qs, pb, sb, count, sz, &sad), 0);
                        EXPECT_EQ(sad, plain) << count << (shared ? " pairs sharing their first image" : " pairs");
                    });
                }
        }

    // Enough vectors of the largest difference that the 32-bit lanes must be
    // emptied into the total before they overflow: one pair of many rows, three
    // pairs that only together pass the lanes' limit, and two pairs sharing
    // their first image.
    for (const auto& [w, h, count, shared] :
         {std::tuple{16, 33000, 1, false}, std::tuple{1923, 100, 3, false}, std::tuple{1923, 150, 2, true}}) {
        // -20000 and 12767 lie 32767 apart inside one 32768-value range, so every difference is
        // the largest the narrow form is checked with. hi's pad of 3 gives it a different step
        // from lo.
        MarginPlane<kit16s> lo(w, h), hi(w, h, 0, 3);
        lo.fill(-20000);
        hi.fill(12767);
        // Unshared, pair 1 is reversed (hi minus lo), so its differences are -32767 and only their
        // absolute value gives the expected total. Only the first count entries are read.
        const kit16s* pa[3] = {lo.origin(), shared ? lo.origin() : hi.origin(), lo.origin()};
        const kit16s* pb[3] = {hi.origin(), shared ? hi.origin() : lo.origin(), hi.origin()};
        const int sa[3] = {lo.step(), shared ? lo.step() : hi.step(), lo.step()};
        const int sb[3] = {hi.step(), shared ? hi.step() : lo.step(), hi.step()};
        kelvo_test::forEachCodePath([&] {
            double sad = 0.0;
            ASSERT_EQ(kitSumAbsDiffNarrow_16s_C1(pa, sa, pb, sb, count, lo.size(), &sad), 0);
            // For example, 16 x 33000 x 1 pair is 528000 differences of 32767, about 1.7e10.
            EXPECT_EQ(sad, 32767.0 * w * h * count) << w << " x " << h;
        });
    }
}

// ---- histogram ---------------------------------------------------------------------

// The noise estimator's levels: L(0) = 0, L(k) = V (k - 1) + 1 for k = 1..109,
// L(110) = 32767, L(111) = 32768.
std::vector<kit32s> estimatorLevels(int v) {
    // 112 levels make 111 bins. With V = 4: bin 0 is [0, 1), holding only 0; bin 1 is [1, 5); bin
    // 108 is [429, 433); bin 109 is [433, 32767); bin 110 is [32767, 32768), holding only 32767.
    std::vector<kit32s> l(112);
    l[0] = 0;
    for (int k = 1; k <= 109; ++k) l[k] = v * (k - 1) + 1;
    l[110] = 32767;
    l[111] = 32768;
    return l;
}

// Brute-force reference: bin k counts samples in the half-open [levels[k], levels[k + 1]). A
// sample below the first level or at or above the last counts nowhere, and equal neighbouring
// levels give an empty bin.
std::vector<kit32s> histReference(const MarginPlane<kit16s>& p, const std::vector<kit32s>& levels) {
    std::vector<kit32s> h(levels.size() - 1, 0);
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x)
            for (std::size_t k = 0; k + 1 < levels.size(); ++k)
                if (levels[k] <= p.at(x, y) && p.at(x, y) < levels[k + 1]) ++h[k];
    return h;
}

TEST(KitStats, HistogramRangeMatchesReferenceSmallAndLarge) {
    // Small regions search the levels per sample, large ones use a table: both
    // must give the reference bins, including the excluded 0s, 32767 in the
    // last bin, and negatives that fall in no bin.
    const std::vector<std::vector<kit32s>> levelSets = {
        estimatorLevels(4),
        estimatorLevels(23),
        {-32768, -5, 0, 0, 7, 32767, 32768},  // an empty bin
        {100, 200},                           // one bin
    };
    // The two small regions and one large one, to reach both the per-sample search and the table
    // named in the test's comment.
    const ImSize regionSizes[] = {{5, 3}, {7, 1}, {200, 100}};
    unsigned seed = 3;
    for (const auto& levels : levelSets) {
        for (const ImSize sz : regionSizes) {
            MarginPlane<kit16s> p(sz.width, sz.height, 0, 3);
            kelvo_test::fillRandom(p, ++seed);
            // Forced samples at the edges of the bin layout: 0 (bin 0 of the estimator levels),
            // 32767 (the last bin) and -32768 (no bin for the estimator levels, the first bin for
            // the third set).
            p.at(0, 0) = 0;
            p.at(sz.width - 1, sz.height - 1) = 32767;
            if (sz.width > 2) p.at(1, 0) = -32768;
            const auto ref = histReference(p, levels);
            kelvo_test::expectSameOnBothPaths([&] {
                // Prefilled with -7 so a bin left unwritten cannot match the reference's count.
                std::vector<kit32s> h(levels.size() - 1, -7);
                EXPECT_EQ(kitHistogramRange_16s_C1(p.origin(), p.step(), sz, h.data(), levels.data(),
                                                   static_cast<int>(levels.size())),
                          0);
                EXPECT_EQ(h, ref) << "levels " << levels.size() << " size " << sz.width << "x" << sz.height;
                return h;
            });
        }
    }
}

TEST(KitStats, HistogramOfNoiseFreePlaneFillsFirstAndLastBins) {
    // Interior residuals +1 (bin 1), frame 3278 (bin 109 with V = 4), masked 0 (bin 0).
    MarginPlane<kit16s> p(20, 10);
    // 200 samples: 6 x 16 = 96 interior samples of 1. The frame is 104 samples, two of them
    // overwritten with 0 and 32767, leaving 102 samples of 3278.
    p.fill(3278);
    for (int y = 2; y < 8; ++y)
        for (int x = 2; x < 18; ++x) p.at(x, y) = 1;
    p.at(0, 0) = 0;
    p.at(1, 0) = 32767;
    const auto levels = estimatorLevels(4);
    std::vector<kit32s> h(111, -1);
    // 112 levels for the 111 entries of h; h starts at -1 so every bin must be written.
    ASSERT_EQ(kitHistogramRange_16s_C1(p.origin(), p.step(), p.size(), h.data(), levels.data(), 112), 0);
    EXPECT_EQ(h[0], 1);
    EXPECT_EQ(h[1], 6 * 16);
    EXPECT_EQ(h[109], 200 - 96 - 2);
    EXPECT_EQ(h[110], 1);
    std::int64_t total = 0;
    for (int k : h) total += k;
    // Summing to 200 proves each sample landed in exactly one bin.
    EXPECT_EQ(total, 200);
}

// ---- errors ------------------------------------------------------------------------------

TEST(KitStats, ErrorsWriteNothing) {
    // b is 12 samples wide, so it holds a 4x4 region of three-channel pixels for the C3 mean.
    MarginPlane<float> f(4, 4);
    MarginPlane<kit16s> s(4, 4);
    MarginPlane<kit8u> b(12, 4);
    const ImSize ok{4, 4};
    // Zero width, zero height and negative width must each fail with the size error and leave
    // every output at its sentinel 7.
    for (const ImSize bad : {ImSize{0, 4}, ImSize{4, 0}, ImSize{-1, 3}}) {
        float fv = 7;
        kit16s sv = 7;
        double dv = 7, d3[3] = {7, 7, 7};
        EXPECT_EQ(kitMax_32f_C1(f.origin(), f.step(), bad, &fv), kitStsSizeErr);
        EXPECT_EQ(kitMin_16s_C1(s.origin(), s.step(), bad, &sv), kitStsSizeErr);
        EXPECT_EQ(kitMean_8u_C3(b.origin(), b.step(), bad, d3), kitStsSizeErr);
        EXPECT_EQ(kitMean_16s_C1(s.origin(), s.step(), bad, &dv), kitStsSizeErr);
        EXPECT_EQ(kitMean_32f_C1(f.origin(), f.step(), bad, &dv), kitStsSizeErr);
        EXPECT_EQ(kitSumAbsDiff_8u_C1(b.origin(), b.step(), b.origin(), b.step(), bad, &dv), kitStsSizeErr);
        EXPECT_EQ(kitSumAbsDiff_16s_C1(s.origin(), s.step(), s.origin(), s.step(), bad, &dv), kitStsSizeErr);
        EXPECT_EQ(kitMinMax_16s_C1(s.origin(), s.step(), bad, &sv, &sv), kitStsSizeErr);
        const kit16s* one[1] = {s.origin()};
        const int oneStep[1] = {s.step()};
        EXPECT_EQ(kitSumAbsDiffNarrow_16s_C1(one, oneStep, one, oneStep, 1, bad, &dv), kitStsSizeErr);
        EXPECT_EQ(fv, 7);
        EXPECT_EQ(sv, 7);
        EXPECT_EQ(dv, 7);
        EXPECT_EQ(d3[0], 7);
    }
    float fv = 7;
    double dv = 7;
    // A step of 16 bytes is one row of four floats; only the null pointer is wrong.
    EXPECT_EQ(kitMax_32f_C1(nullptr, 16, ok, &fv), kitStsNullPtrErr);
    EXPECT_EQ(kitMax_32f_C1(f.origin(), f.step(), ok, nullptr), kitStsNullPtrErr);
    EXPECT_EQ(kitMean_8u_C3(b.origin(), b.step(), ok, nullptr), kitStsNullPtrErr);
    EXPECT_EQ(kitMean_32f_C1(nullptr, 16, ok, &dv), kitStsNullPtrErr);
    EXPECT_EQ(kitSumAbsDiff_8u_C1(b.origin(), b.step(), nullptr, 4, ok, &dv), kitStsNullPtrErr);
    EXPECT_EQ(kitSumAbsDiff_16s_C1(s.origin(), s.step(), s.origin(), s.step(), ok, nullptr), kitStsNullPtrErr);
    kit16s sv = 7;
    EXPECT_EQ(kitMinMax_16s_C1(s.origin(), s.step(), ok, &sv, nullptr), kitStsNullPtrErr);
    // With count 2 the second pair's first image is null; the error is reported even though pair 0
    // is valid.
    const kit16s* pair[2] = {s.origin(), nullptr};
    const int steps[2] = {s.step(), s.step()};
    EXPECT_EQ(kitSumAbsDiffNarrow_16s_C1(pair, steps, pair, steps, 2, ok, &dv), kitStsNullPtrErr);
    EXPECT_EQ(kitSumAbsDiffNarrow_16s_C1(pair, steps, nullptr, steps, 1, ok, &dv), kitStsNullPtrErr);
    // Every pointer here is valid, so a negative pair count alone gives the bad-argument error.
    EXPECT_EQ(kitSumAbsDiffNarrow_16s_C1(pair, steps, pair, steps, -1, ok, &dv), kitStsBadArgErr);
    EXPECT_EQ(sv, 7);
    EXPECT_EQ(fv, 7);
    EXPECT_EQ(dv, 7);

    std::vector<kit32s> h(3, 5);
    // 10 then 5 makes the levels decrease, which is rejected as a bad argument. A single level
    // gives no bin and is a size error.
    const kit32s levels[4] = {0, 10, 5, 20};
    EXPECT_EQ(kitHistogramRange_16s_C1(s.origin(), s.step(), ok, h.data(), levels, 4), kitStsBadArgErr);
    EXPECT_EQ(kitHistogramRange_16s_C1(s.origin(), s.step(), ok, h.data(), levels, 1), kitStsSizeErr);
    EXPECT_EQ(kitHistogramRange_16s_C1(s.origin(), s.step(), ok, h.data(), nullptr, 4), kitStsNullPtrErr);
    // A zero-width region is a size error even with two valid levels.
    EXPECT_EQ(kitHistogramRange_16s_C1(s.origin(), s.step(), {0, 1}, h.data(), levels, 2), kitStsSizeErr);
    // Prefilled with 5: none of the failing calls may touch a bin.
    EXPECT_EQ(h, std::vector<kit32s>(3, 5));
}

}  // namespace
