/*
 * Tests of CNLImDnCn::denoisePlanes on synthetic float images. The helpers build images from a
 * function of (x, y), such as a constant, a structured scene or a noisy copy, and score results by
 * PSNR, finiteness and bit-for-bit equality. The tests run real passes and check what comes out:
 * constant planes stay constant, noise is removed, results match across thread counts, aliased
 * inputs filter like copies, and pixels no group reaches keep their input. Refused calls must
 * return their status and leave the sentinel-filled outputs untouched. Most tests build their own
 * filter; the thread-count test reuses one filter for every run.
 */
#include "enhance/nl_patch_filter.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/thread_count.h"

namespace {

using Image = std::unique_ptr<GIMG<float>>;

// The function is called in row-major order, y outer and x inner, so stateful callers such as
// noisyCopy draw their random numbers in a fixed order.
Image makeImage(int w, int h, const std::function<float(int, int)>& f) {
    auto img = std::make_unique<GIMG<float>>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) *img->pixel(x, y) = f(x, y);
    return img;
}

Image filled(int w, int h, float v) {
    return makeImage(w, h, [v](int, int) { return v; });
}

// Smooth ramps, a disc and a band of stripes: structure that repeats along the image.
float scene(int x, int y) {
    // A ramp starting at 0.2 at (0, 0) and rising by 0.5 across 64 columns and 0.1 down 64 rows. A
    // disc of radius 12 (144 = 12 squared) centred at (40, 22) is set to 0.85. Below row 44, every
    // other 4-pixel column group is lowered by 0.3; for example x = 0..3 drops and x = 4..7 does
    // not.
    float v = 0.2f + 0.5f * static_cast<float>(x) / 64.0f + 0.1f * static_cast<float>(y) / 64.0f;
    const float dx = static_cast<float>(x - 40), dy = static_cast<float>(y - 22);
    if (dx * dx + dy * dy < 144.0f) v = 0.85f;
    if (y > 44 && (x / 4) % 2 == 0) v -= 0.3f;
    return v;
}

// Each pixel gets independent Gaussian noise of the given sigma. Because makeImage visits pixels
// in a fixed order, the same clean image and seed give a bit-identical copy, which one test relies
// on.
Image noisyCopy(const GIMG<float>& clean, float sigma, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> n(0.0f, sigma);
    return makeImage(clean.width, clean.height, [&](int x, int y) { return *clean.pixel(x, y) + n(rng); });
}

// The peak value is taken as 1.0, and a's size is used for both images. Identical images give se =
// 0, so 1/0 is infinity and the result is infinite.
double psnr(const GIMG<float>& a, const GIMG<float>& ref) {
    double se = 0.0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const double d = *a.pixel(x, y) - *ref.pixel(x, y);
            se += d * d;
        }
    return 10.0 * std::log10(1.0 / (se / (static_cast<double>(a.width) * a.height)));
}

bool allFinite(const GIMG<float>& g) {
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x)
            if (!std::isfinite(*g.pixel(x, y))) return false;
    return true;
}

// memcmp compares bit patterns, not float values: +0 and -0 differ, and equal NaNs match. Only a's
// width and height are read, so both images must share a size.
bool sameBits(const GIMG<float>& a, const GIMG<float>& b) {
    for (int y = 0; y < a.height; ++y)
        if (std::memcmp(a.pixel(0, y), b.pixel(0, y), sizeof(float) * a.width) != 0) return false;
    return true;
}

// The settings the denoise object passes, for a noise level sigma.
void denoiseSettings(CNLImDnCn& f, float thresholdScale, float sigma) {
    // Arguments are positional. Other tests show the second is the threshold scale, the third the
    // knee and the fourth the noise level. Setting the fifth (1.5 here) to 0 gives matchThreshold
    // 0.
    f.setParams(0.01f, thresholdScale, 3.0f, sigma, 1.5f, 0.03f, 1.5f, 1);
}

using kelvo_test::ThreadCount;

}  // namespace

// ---- what the filter does to images ---------------------------------------------------------

TEST(NLPatchFilter, ConstantPlanesStayConstant) {
    // group and guides/planes counts feed the constructor and denoisePlanes; pilot passes the
    // noisy plane itself as the pilot.
    struct Case {
        int w, h, patch, window, group, guides, planes;
        bool pilot;
    };
    const Case cases[] = {
        {48, 40, 8, 32, 8, 1, 1, false},
        {37, 35, 4, 16, 16, 3, 3, false},  // odd sizes
        {36, 36, 4, 16, 12, 1, 2, true},
    };
    // One level per plane, with one negative, so the largest case (three planes) uses all three.
    const float levels[] = {0.37f, -0.2f, 0.8f};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " patch " << c.patch << " pilot " << c.pilot);
        // The second constructor argument is the exclusion, as the out-of-range test shows.
        CNLImDnCn f(c.group, 2, c.patch, c.window);
        denoiseSettings(f, 2.0f, 0.05f);
        std::vector<Image> ins, outs, guides;
        std::vector<GIMG<float>*> in, out, guide;
        for (int p = 0; p < c.planes; ++p) {
            ins.push_back(filled(c.w, c.h, levels[p]));
            outs.push_back(filled(c.w, c.h, 0.0f));
            in.push_back(ins.back().get());
            out.push_back(outs.back().get());
        }
        for (int g = 0; g < c.guides; ++g) {
            guides.push_back(filled(c.w, c.h, 0.5f));
            guide.push_back(guides.back().get());
        }
        // Guides are a different constant (0.5) from the planes, so matching is driven by the
        // guides while each plane must keep its own level within 4e-5.
        ASSERT_EQ(
            f.denoisePlanes(c.guides, guide.data(), in[0], c.pilot ? in[0] : nullptr, c.planes, in.data(), out.data()),
            0);
        for (int p = 0; p < c.planes; ++p)
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x)
                    ASSERT_NEAR(*outs[p]->pixel(x, y), levels[p], 4e-5f) << "plane " << p << " at " << x << "," << y;
    }
}

// Uses a 64 x 64 scene with noise sigma 0.05, filtered in two passes that are each scored by PSNR
// against the clean image.
TEST(NLPatchFilter, RemovesGaussianNoise) {
    const int n = 64;
    const float sigma = 0.05f;
    Image clean = makeImage(n, n, scene);
    Image noisy = noisyCopy(*clean, sigma, 17u);
    Image first = filled(n, n, 0.0f), second = filled(n, n, 0.0f);
    CNLImDnCn f(8, 2, 8, 32);
    GIMG<float>* guide[1] = {noisy.get()};
    GIMG<float>* in[1] = {noisy.get()};

    // The soft-shrinkage pass, then a pass with its result as the pilot.
    denoiseSettings(f, 2.0f, 1.4f * sigma);
    GIMG<float>* out1[1] = {first.get()};
    ASSERT_EQ(f.denoisePlanes(1, guide, noisy.get(), nullptr, 1, in, out1), 0);
    // The second pass searches on the first result, which is also its pilot, while it still
    // filters the noisy input.
    GIMG<float>* pilotGuide[1] = {first.get()};
    denoiseSettings(f, 1.0f, 1.4f * sigma);
    GIMG<float>* out2[1] = {second.get()};
    ASSERT_EQ(f.denoisePlanes(1, pilotGuide, noisy.get(), first.get(), 1, in, out2), 0);

    const double before = psnr(*noisy, *clean), soft = psnr(*first, *clean), wiener = psnr(*second, *clean);
    // PSNR is scaled by 100 because RecordProperty stores integers.
    RecordProperty("psnr_noisy_x100", static_cast<int>(before * 100));
    RecordProperty("psnr_soft_x100", static_cast<int>(soft * 100));
    RecordProperty("psnr_pilot_x100", static_cast<int>(wiener * 100));
    EXPECT_GT(soft - before, 5.0) << before << " dB -> " << soft << " dB";
    EXPECT_GT(wiener - before, 5.0) << before << " dB -> " << wiener << " dB";
}

// The noisy scene is filtered with three guides and two planes at thread counts from 1 to 12.
TEST(NLPatchFilter, ResultsDoNotDependOnTheThreadCount) {
    const int w = 72, h = 64;
    Image clean = makeImage(w, h, scene);
    std::vector<Image> guides, ins;
    for (unsigned s = 0; s < 3; ++s) guides.push_back(noisyCopy(*clean, 0.04f, 40u + s));
    for (unsigned s = 0; s < 2; ++s) ins.push_back(noisyCopy(*clean, 0.04f, 50u + s));
    GIMG<float>* guide[3] = {guides[0].get(), guides[1].get(), guides[2].get()};
    GIMG<float>* in[2] = {ins[0].get(), ins[1].get()};
    // One filter is reused for every thread count, so state left by a pass must not change the
    // next pass's bits.
    CNLImDnCn f(12, 1, 4, 16);
    f.stepX = f.stepY = 2;
    denoiseSettings(f, 2.0f, 0.056f);
    std::vector<Image> reference;
    // One band per thread up to four; beyond, the threads share the bands' searches.
    for (int threads : {1, 2, 4, 5, 6, 8, 12}) {
        ThreadCount tc(threads);
        std::vector<Image> outs;
        outs.push_back(filled(w, h, 0.0f));
        outs.push_back(filled(w, h, 0.0f));
        GIMG<float>* out[2] = {outs[0].get(), outs[1].get()};
        ASSERT_EQ(f.denoisePlanes(3, guide, guides[0].get(), nullptr, 2, in, out), 0);
        // The first run, with one thread, becomes the reference that every later run must match
        // bit for bit.
        if (reference.empty()) {
            reference = std::move(outs);
            continue;
        }
        for (int p = 0; p < 2; ++p)
            EXPECT_TRUE(sameBits(*outs[p], *reference[p])) << threads << " threads, plane " << p;
    }
}

// A plane that is the noisy image starts from the noisy stack's spectrum; its
// result, and those of the planes after it, equal the results for a copy of it.
TEST(NLPatchFilter, APlaneThatIsTheNoisyImageFiltersAsItsCopy) {
    // A plane that is the noisy image itself must filter exactly as a bit-identical copy of it.
    const int w = 72, h = 64;
    Image clean = makeImage(w, h, scene);
    Image noisy = noisyCopy(*clean, 0.04f, 60u), copy = noisyCopy(*clean, 0.04f, 60u);
    Image other = noisyCopy(*clean, 0.04f, 61u);
    ASSERT_TRUE(sameBits(*noisy, *copy));
    CNLImDnCn f(12, 1, 4, 16);
    f.stepX = f.stepY = 2;
    denoiseSettings(f, 2.0f, 0.056f);
    GIMG<float>* guide[1] = {noisy.get()};
    auto run = [&](GIMG<float>* second) {
        std::vector<Image> outs;
        outs.push_back(filled(w, h, 0.0f));
        outs.push_back(filled(w, h, 0.0f));
        // The first plane is an unrelated noisy image, so the aliased plane comes second and is
        // checked together with the plane before it.
        GIMG<float>* in[2] = {other.get(), second};
        GIMG<float>* out[2] = {outs[0].get(), outs[1].get()};
        EXPECT_EQ(f.denoisePlanes(1, guide, noisy.get(), nullptr, 2, in, out), 0);
        return outs;
    };
    std::vector<Image> itself = run(noisy.get()), copied = run(copy.get());
    for (int p = 0; p < 2; ++p) EXPECT_TRUE(sameBits(*itself[p], *copied[p])) << "plane " << p;
}

TEST(NLPatchFilter, PixelsNoGroupReachesKeepTheirInput) {
    // Step 7 leaves the last four columns outside every reference patch; a match
    // threshold of 0 rejects every candidate, so each group is its reference alone.
    const int w = 40, h = 40;
    Image in = noisyCopy(*makeImage(w, h, scene), 0.05f, 3u);
    Image out = filled(w, h, 0.0f);
    CNLImDnCn f(2, 1, 8, 32);
    f.stepX = f.stepY = 7;
    f.setParams(0.01f, 2.0f, 3.0f, 0.07f, 0.0f, 0.0f, 1.5f, 1);
    GIMG<float>* g[1] = {in.get()};
    GIMG<float>* o[1] = {out.get()};
    // The input array is the guide array, so the guide image is also the filtered plane.
    ASSERT_EQ(f.denoisePlanes(1, g, in.get(), nullptr, 1, g, o), 0);
    EXPECT_EQ(f.matchThreshold, 0.0f);
    int changed = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float a = *in->pixel(x, y), b = *out->pixel(x, y);
            // Columns 36 to 39 lie outside every reference patch. The tolerance is relative to the
            // pixel value, so a zero pixel must match exactly.
            if (x >= 36)
                ASSERT_NEAR(b, a, 1e-6f * std::fabs(a)) << x << "," << y;
            else if (std::fabs(a - b) > 1e-4f)
                ++changed;
        }
    // More than half of the 36 x 40 = 1440 covered pixels, that is over 720, must move by more
    // than 1e-4.
    EXPECT_GT(changed, 36 * 40 / 2) << "the covered area is filtered";
}

TEST(NLPatchFilter, APilotEqualToTheNoisyImageKeepsTheSignal) {
    // The local level is then 1e-4: Wiener gains stay near 1.
    const int n = 48;
    Image x = noisyCopy(*makeImage(n, n, scene), 0.05f, 8u);
    Image out = filled(n, n, 0.0f);
    CNLImDnCn f(8, 2, 8, 32);
    denoiseSettings(f, 1.0f, 0.07f);
    GIMG<float>* g[1] = {x.get()};
    GIMG<float>* o[1] = {out.get()};
    // The noisy image is guide, noisy input, pilot and filtered plane at once.
    ASSERT_EQ(f.denoisePlanes(1, g, x.get(), x.get(), 1, g, o), 0);
    double worst = 0.0;
    for (int y = 0; y < n; ++y)
        for (int xx = 0; xx < n; ++xx)
            worst = std::max(worst, std::fabs(double(*out->pixel(xx, y)) - *x->pixel(xx, y)));
    // The largest absolute change anywhere must stay below 2e-3.
    EXPECT_LT(worst, 2e-3);
}

TEST(NLPatchFilter, AZeroThresholdLeavesTheSpectrumAlone) {
    struct Case {
        const char* what;
        float thresholdScale, knee, sigma;
        bool pilot;
        bool identity;  // output equals input
    };
    // Identity cases must reproduce the input within 2e-6; the knee-1 case is only checked for
    // finite output.
    const Case cases[] = {
        {"noise level 0", 2.0f, 3.0f, 0.0f, false, true},
        {"threshold scale 0", 0.0f, 3.0f, 0.07f, false, true},
        {"pilot, noise level 0", 1.0f, 3.0f, 0.0f, true, true},
        {"knee 1: hard threshold", 2.0f, 1.0f, 0.07f, false, false},
    };
    const int n = 40;
    Image in = noisyCopy(*makeImage(n, n, scene), 0.05f, 21u);
    // The pilot is the clean scene, used only in the pilot case.
    Image pilotImg = makeImage(n, n, scene);
    for (const auto& c : cases) {
        CNLImDnCn f(8, 1, 8, 32);
        f.setParams(0.01f, c.thresholdScale, c.knee, c.sigma, 1.5f, 0.03f, 1.5f, 1);
        Image out = filled(n, n, 0.0f);
        GIMG<float>* g[1] = {in.get()};
        GIMG<float>* o[1] = {out.get()};
        ASSERT_EQ(f.denoisePlanes(1, g, in.get(), c.pilot ? pilotImg.get() : nullptr, 1, g, o), 0) << c.what;
        ASSERT_TRUE(allFinite(*out)) << c.what;
        if (!c.identity) continue;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) ASSERT_NEAR(*out->pixel(x, y), *in->pixel(x, y), 2e-6f) << c.what;
    }
}

TEST(NLPatchFilter, OutOfRangeGroupAndExclusionSettingsStayInBounds) {
    struct Case {
        int group, exclusion;
        int limit;
    };
    // For patch 8 and window 32, a group of 40 is lowered to 17 and a group of 1 is raised to 2,
    // while the exclusion leaves the limit alone.
    const Case cases[] = {{40, 1, 17}, {1, 1, 2}, {8, 100, 8}, {8, -3, 8}};
    const int n = 40;
    Image in = noisyCopy(*makeImage(n, n, scene), 0.05f, 4u);
    for (const auto& c : cases) {
        CNLImDnCn f(c.group, c.exclusion, 8, 32);
        EXPECT_EQ(f.groupLimit, c.limit);
        denoiseSettings(f, 2.0f, 0.07f);
        // The exclusion fields are set directly after construction as well, so the passes run with
        // values such as -3 and 100.
        f.exclusionX = f.exclusionY = c.exclusion;
        Image out = filled(n, n, 0.0f);
        GIMG<float>* g[1] = {in.get()};
        GIMG<float>* o[1] = {out.get()};
        ASSERT_EQ(f.denoisePlanes(1, g, in.get(), nullptr, 1, g, o), 0) << c.group << " / " << c.exclusion;
        EXPECT_TRUE(allFinite(*out));
    }
}

// ---- refusals, guards and plans --------------------------------------------------------------

TEST(NLPatchFilter, RefusedPassesReturnTheirStatusAndWriteNothing) {
    const int n = 36;
    // Outputs are filled with 7.0 as a sentinel, and every case checks that no pixel lost it.
    Image a = filled(n, n, 0.3f), b = filled(n, n, 0.4f), out = filled(n, n, 7.0f), out2 = filled(n, n, 7.0f);
    // narrow is one column short of n; tiny is 15 x 15, below the 16-pixel window.
    Image narrow = filled(n - 1, n, 0.3f), tiny = filled(15, 15, 0.3f), tinyOut = filled(15, 15, 7.0f);
    GIMG<float>* A = a.get();
    GIMG<float>* O = out.get();
    struct Case {
        const char* what;
        int nGuides;
        std::vector<GIMG<float>*> guides;
        GIMG<float>* noisy;
        GIMG<float>* pilot;
        std::vector<GIMG<float>*> ins, outs;
        int status;
    };
    // In this table, counts out of range and images smaller than the window return 4. Size
    // mismatches, a null noisy image and outputs that alias a guide, an input or each other return
    // 2.
    const Case cases[] = {
        {"no guide", 0, {A}, A, nullptr, {A}, {O}, 4},
        {"four guides", 4, {A, A, A, A}, A, nullptr, {A}, {O}, 4},
        {"no plane", 1, {A}, A, nullptr, {A}, {O}, 4},
        {"thirteen planes", 1, {A}, A, nullptr, std::vector<GIMG<float>*>(13, A), std::vector<GIMG<float>*>(13, O), 4},
        {"noisy image of another size", 1, {A}, narrow.get(), nullptr, {A}, {O}, 2},
        {"second input of another size", 1, {A}, A, nullptr, {A, narrow.get()}, {O, out2.get()}, 2},
        {"second guide of another size", 2, {A, narrow.get()}, A, nullptr, {A}, {O}, 2},
        {"pilot of another size", 1, {A}, A, narrow.get(), {A}, {O}, 2},
        {"no noisy image", 1, {A}, nullptr, nullptr, {A}, {O}, 2},
        {"output is the guide", 1, {b.get()}, A, nullptr, {A}, {b.get()}, 2},
        {"output is an input", 1, {A}, A, nullptr, {A, b.get()}, {O, A}, 2},
        {"output twice", 1, {A}, A, nullptr, {A, b.get()}, {O, O}, 2},
        {"images smaller than the window", 1, {tiny.get()}, tiny.get(), nullptr, {tiny.get()}, {tinyOut.get()}, 4},
    };
    for (const auto& c : cases) {
        CNLImDnCn f(8, 1, 4, 16);
        std::vector<GIMG<float>*> g = c.guides, in = c.ins, o = c.outs;
        // The "no plane" case passes 0 planes even though its vectors hold one entry; every other
        // case passes the vector size.
        const int planes = c.what == std::string("no plane") ? 0 : static_cast<int>(in.size());
        EXPECT_EQ(f.denoisePlanes(c.nGuides, g.data(), c.noisy, c.pilot, planes, in.data(), o.data()), c.status)
            << c.what;
        for (const GIMG<float>* img : {out.get(), out2.get(), tinyOut.get()})
            for (int y = 0; y < img->height; ++y)
                for (int x = 0; x < img->width; ++x) ASSERT_EQ(*img->pixel(x, y), 7.0f) << c.what;
        // Inputs must stay unchanged too, even where an output aliases them.
        EXPECT_EQ(*b->pixel(0, 0), 0.4f) << c.what;
        EXPECT_EQ(*a->pixel(0, 0), 0.3f) << c.what;
    }
}

TEST(NLPatchFilter, ADamagedWorkRecordGuardThrows103AfterFreeing) {
    CNLImDnCn f(12, 1, 8, 32);
    TFWork* ok = f.newWork();
    EXPECT_EQ(ok->length, f.workLength);
    // The record length for group 12 and patch 8 is 12 * 8 * 10 = 960.
    EXPECT_EQ(f.workLength, 12 * 8 * 10);
    f.freeWork(ok);

    TFWork* w = f.newWork();
    const std::uint32_t bad = 0;
    // A zero 32-bit word is written into the gains at offset length / 2 + 2, which freeWork must
    // then detect by throwing 103.
    std::memcpy(w->gains + w->length / 2 + 2, &bad, sizeof bad);
    try {
        f.freeWork(w);
        ADD_FAILURE() << "no exception";
    } catch (int e) {
        EXPECT_EQ(e, 103);
    }
    // A null record must be accepted without throwing.
    f.freeWork(nullptr);
}

TEST(NLPatchFilter, FiltersCanBeBuiltAndDestroyedOnManyThreadsAtOnce) {
    // Plan creation and destruction share FFTW's planner; each thread builds
    // filters of its own geometry and runs one pass.
    std::vector<std::thread> threads;
    // The status starts at -1 so a thread that never writes its slot fails. Each thread writes
    // only its own slot.
    std::vector<int> status(8, -1);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &status] {
            // Patch sizes run 4 to 7 and windows 16 to 30, and each image is just larger than its
            // window (window + 3 by window + 1).
            const int patch = 4 + (t % 4), window = 16 + 2 * t;
            for (int r = 0; r < 3; ++r) {
                CNLImDnCn f(8, 1, patch, window);
                Image in = filled(window + 3, window + 1, 0.25f), out = filled(window + 3, window + 1, 0.0f);
                GIMG<float>* g[1] = {in.get()};
                GIMG<float>* o[1] = {out.get()};
                status[t] = f.denoisePlanes(1, g, in.get(), nullptr, 1, g, o);
                // -2 marks a pass that succeeded but did not keep the constant 0.25.
                if (status[t] == 0 && std::fabs(*out->pixel(1, 1) - 0.25f) > 1e-5f) status[t] = -2;
            }
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(status[t], 0) << "thread " << t;
}
