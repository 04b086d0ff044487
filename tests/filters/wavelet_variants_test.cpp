// Tests of the 16-bit and single-plane variants of the wavelet denoiser.
#include "filters/wavelet_variants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "filter_test_util.h"
#include "filters/gauss_filters.h"
#include "filters/median_filters.h"
#include "filters/wavelet_denoiser.h"
#include "image/plane_routines.h"
#include "wavelet_test_util.h"

namespace {

using kelvo_test::DenseImage;
using kelvo_test::denseOf;
using kelvo_test::store;
using kelvo_test::kFrame;

using Short = DenseImage<short>;
using Float = DenseImage<float>;

// Fills a w by h image with integers drawn uniformly from lo to hi inclusive, using a fixed seed
// so each test works on the same image every time it runs.
Short randomShort(int w, int h, unsigned seed, int lo, int hi) {
    Short d(w, h);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> u(lo, hi);
    for (short& v : d.v) v = static_cast<short>(u(rng));
    return d;
}

// Each short converts to float exactly, so the float references start from the same values the
// 16-bit code sees.
Float toFloat(const Short& s) {
    Float f(s.w, s.h);
    for (std::size_t i = 0; i < s.v.size(); ++i) f.v[i] = s.v[i];
    return f;
}

short round16(float v) {
    const double r = std::nearbyint(static_cast<double>(v));  // ties to even
    return static_cast<short>(r < -32768.0 ? -32768.0 : (r > 32767.0 ? 32767.0 : r));
}

// Clamps a difference or sum of shorts that may leave the 16-bit range, for example 30000 -
// (-5000) = 35000 becomes 32767.
short sat16(int v) { return static_cast<short>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }

// True only at least kFrame (8) samples from every edge; on a 17 x 17 image that leaves just (8,
// 8).
bool inside(const DenseImage<short>& d, int x, int y) {
    return x >= kFrame && y >= kFrame && x < d.w - kFrame && y < d.h - kFrame;
}

Plane<short> planeOf(const Short& d) { return kelvo_test::planeOf(d); }

// Takes the size from d[0] and stores d[0], d[1] and d[2], so the caller must pass three images of
// the same size.
Planes3<short> planesOf(const std::vector<Short>& d) {
    Planes3<short> p(d[0].w, d[0].h);
    for (int c = 0; c < 3; ++c) store(d[c], p, c);
    return p;
}

// The pre-split as the variants make it: S2 by the library's own-scratch blur,
// S1 = saturate(image - S2).
void splitRef(const Short& img, const float* ss, Short* s1, Short* s2) {
    Plane<short> p = planeOf(img);
    // The blur works in place on the copy p, leaving img untouched for the difference below.
    gaussBlurOwn_16s_C1I(p, ss[0], ss[1]);
    *s2 = denseOf(p);
    *s1 = Short(img.w, img.h);
    // Saturation means s1 + s2 need not equal img where the difference overflows.
    for (std::size_t i = 0; i < img.v.size(); ++i) s1->v[i] = sat16(img.v[i] - s2->v[i]);
}

// Sum over the orientations of clamp((|e| + |o| - noise) s, lower, upper) e, in the
// order the variants add it (interior only).
Float coringRef(const Float& f1, const OrientKernelTable& t, float noise, float s, float lower, float upper) {
    // Only the interior is written, so the frame of the result stays 0.
    Float out(f1.w, f1.h, 0.0f);
    for (int k = 0; k < t.pairs; ++k) {
        const Float e = kelvo_test::orientedRef(f1, t.even(k), t.size);
        const Float o = kelvo_test::orientedRef(f1, t.odd(k), t.size);
        for (int y = kFrame; y < f1.h - kFrame; ++y)
            for (int x = kFrame; x < f1.w - kFrame; ++x) {
                // The even and odd magnitudes of one orientation, cored by the noise, scaled,
                // clamped and then used to weight the even response alone.
                float f = std::fabs(e.at(x, y)) + std::fabs(o.at(x, y));
                f = (f - noise) * s;
                f = f < lower ? lower : (f > upper ? upper : f);
                out.at(x, y) = out.at(x, y) + f * e.at(x, y);
            }
    }
    return out;
}

// img is taken by value, so the median step and the write-back below change a copy.
Short singleScaleRef(Short img, const float* ss, int median, float noise, float gain, float upper, float lower,
                     int orientations) {
    // Only median sizes 1 to 4 filter; 0 or any other value skips the step.
    if (median >= 1 && median <= 4) {
        Plane<short> p = planeOf(img);
        medianFilterOwn_16s_C1I(p, median);
        img = denseOf(p);
    }
    OrientKernelTable t;
    orientKernelTable(orientations, &t);
    // Only ss[0] decides the split: 0.2 or more splits, whatever ss[1] is.
    const bool split = !(ss[0] < 0.2);
    Short s1, s2;
    if (split) splitRef(img, ss, &s1, &s2);
    // The floor of 1e-15 keeps noise 0 or gain 0 from dividing by zero. With noise 0 the weight
    // becomes (|e| + |o|) * 1e15 / gain, which the clamp usually pins at upper.
    const float ng = noise * gain;
    const Float out = coringRef(split ? toFloat(s1) : toFloat(img), t, noise, 1.0f / (ng > 1e-15f ? ng : 1e-15f),
                                lower, upper);
    // The frame keeps img as it stands after the median step.
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x)
            if (inside(img, x, y))
                img.at(x, y) = split ? sat16(round16(out.at(x, y)) + s2.at(x, y)) : round16(out.at(x, y));
    return img;
}

TEST(WaveletVariants, RefuseWithoutTouchingTheImage) {
    // v gives twelve ones for the per-entry noise, gain and upper arrays; ow gives eight
    // orientation weights of 1.
    const float ss[2] = {4.0f, 4.0f}, v[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, ow[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    struct Case {
        int w, h, orientations;
        float noise, gain;
    } singleCases[] = {{16, 40, 4, 10, 3}, {40, 16, 8, 10, 3}, {17, 17, 5, 10, 3}, {20, 20, 4, 0.0f, 0.4f}};
    for (const Case& c : singleCases) {
        const Short img = randomShort(c.w, c.h, 3, -500, 500);
        Plane<short> p = planeOf(img);
        // The size goes into the failure message so a failing case can be identified.
        EXPECT_EQ(xqwldn_16s_C1I(&p, ss, 2, c.noise, c.gain, 1.0f, 0.0f, c.orientations), 0) << c.w << "x" << c.h;
        EXPECT_TRUE(denseOf(p) == img);
    }
    // Size and orientation tests of the others: multi-scale needs more than 24.
    const Short img = randomShort(24, 30, 4, -500, 500);
    Plane<short> p = planeOf(img);
    Plane<float> pf = kelvo_test::planeOf(toFloat(img));
    Planes3<short> p3 = planesOf({img, img, img});
    EXPECT_EQ(xqwldn4scale_16s_C1I(&p, 2, v, v, v, 0.0f, 4, 4), 0);
    EXPECT_EQ(xqwldn4scale_32f_C1I(&pf, v, v, v, 0.0f, 8, 4), 0);
    EXPECT_EQ(xqwldn4scale_16sRGB_P3I(&p3, 2, v, v, v, 0.0f, 4, 4), 0);
    EXPECT_EQ(xqwldn_16sRGB_P3I(&p3, ss, 2, v, v, 1.0f, 0.0f, 6), 0);
    EXPECT_EQ(xqwldnEx_16sRGB_P3I(&p3, ss, 2, v, v, 1.0f, 0.5f, ow, 0.0f, 3), 0);
    EXPECT_EQ(xqwldnEx_16s_C1I(&p, ss, 2, 1.0f, 1.0f, 0.5f, ow, 0.0f, 7), 0);
    // Every refused call must leave all planes equal to the input.
    EXPECT_TRUE(denseOf(p) == img);
    for (int c = 0; c < 3; ++c) EXPECT_TRUE(denseOf(p3, c) == img);
}

TEST(WaveletVariants, SingleScaleSinglePlaneMatchesThePlainReference) {
    struct Case {
        int w, h;
        float ss0, ss1;
        int median;
        float noise, gain, upper, lower;
        int orientations;
    } cases[] = {
        {40, 33, 4.0f, 4.0f, 0, 60.0f, 3.0f, 1.0f, 0.1f, 4},   // the de-JPEG pass settings
        {35, 30, 0.1f, 5.0f, 2, 30.0f, 1.5f, 1.2f, -0.2f, 8},  // no pre-split (sigma x below 0.2)
        {33, 37, 0.2f, 0.39999998f, 3, 0.0f, 3.0f, 0.7f, 0.0f, 4},  // 0.2 splits; no axis blurred; noise 0 runs
        {17, 17, 2.0f, 2.0f, 0, 20.0f, 1.0f, 1.0f, 0.0f, 8},   // a 1 x 1 interior
    };
    for (const Case& c : cases) {
        const Short img = randomShort(c.w, c.h, 9, -3000, 3000);
        const float ss[2] = {c.ss0, c.ss1};
        Plane<short> p = planeOf(img);
        // A return of 1 marks a completed run.
        EXPECT_EQ(xqwldn_16s_C1I(&p, ss, c.median, c.noise, c.gain, c.upper, c.lower, c.orientations), 1);
        const Short ref = singleScaleRef(img, ss, c.median, c.noise, c.gain, c.upper, c.lower, c.orientations);
        EXPECT_TRUE(denseOf(p) == ref) << c.w << "x" << c.h;
    }
}

// Weights pinned at 0 leave the low-pass in the interior; the frame keeps the input.
TEST(WaveletVariants, SingleScalePinnedWeights) {
    const Short img = randomShort(30, 26, 2, -2000, 2000);
    const float ss[2] = {4.0f, 4.0f};
    Plane<short> p = planeOf(img);
    // Passing upper and lower as 0 clamps every weight to 0. The coring then adds nothing, so the
    // interior becomes round16(0) + s2 = s2.
    ASSERT_EQ(xqwldn_16s_C1I(&p, ss, 0, 10.0f, 3.0f, 0.0f, 0.0f, 4), 1);
    Short s1, s2;
    splitRef(img, ss, &s1, &s2);
    const Short out = denseOf(p);
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x)
            ASSERT_EQ(out.at(x, y), inside(img, x, y) ? s2.at(x, y) : img.at(x, y)) << x << "," << y;
}

TEST(WaveletVariants, SingleScaleThreePlanesMatchThePlainReference) {
    const int w = 34, h = 29;
    std::vector<Short> img = {randomShort(w, h, 1, -2000, 2000), randomShort(w, h, 2, -2000, 2000),
                              randomShort(w, h, 3, -2000, 2000)};
    // Plane 1 has noise 0. Its scale factor then uses the 1e-15 floor, and since weights are
    // summed over planes, that plane's term mostly drives the shared weight to the upper clamp.
    const float noise[3] = {40.0f, 0.0f, 25.0f}, gain[3] = {1.0f, 2.0f, 0.5f};
    for (const float ss0 : {0.1f, 3.0f}) {
        const float ss[2] = {ss0, 5.0f};  // one sigma below 0.2 still splits
        Planes3<short> p = planesOf(img);
        // Median size 1 and orientations 4, with upper 1.1 and lower 0.05 in that argument order.
        // weightRef takes lower before upper.
        ASSERT_EQ(xqwldn_16sRGB_P3I(&p, ss, 1, noise, gain, 1.1f, 0.05f, 4), 1);

        Planes3<short> med = planesOf(img);
        // The median runs on all three planes before the split, and the blur runs on a copy of the
        // median result.
        medianFilterOwn_16s_P3I(med, 1);
        Planes3<short> s2 = planesOf(img);
        copyImage(med, s2);
        // The three-plane blur takes one sigma pair per plane, so the same pair is repeated.
        const float sx[3] = {ss[0], ss[0], ss[0]}, sy[3] = {ss[1], ss[1], ss[1]};
        gaussBlurOwn_16s_P3I(s2, sx, sy);
        OrientKernelTable t;
        orientKernelTable(4, &t);
        std::vector<Float> out(3), f1(3);
        for (int c = 0; c < 3; ++c) {
            const Short m = denseOf(med, c), l = denseOf(s2, c);
            f1[c] = Float(w, h);
            // out starts as the low-pass over the whole plane. The coring is added to it in float
            // and rounded once, unlike the single-plane round-then-add.
            out[c] = toFloat(l);
            // The high-pass is the saturated difference of the median result and its blur.
            for (std::size_t i = 0; i < m.v.size(); ++i) f1[c].v[i] = sat16(m.v[i] - l.v[i]);
        }
        for (int k = 0; k < t.pairs; ++k) {
            std::vector<Float> e(3), o(3);
            for (int c = 0; c < 3; ++c) {
                e[c] = kelvo_test::orientedRef(f1[c], t.even(k), t.size);
                o[c] = kelvo_test::orientedRef(f1[c], t.odd(k), t.size);
            }
            // 0.33333334f is the float nearest 1/3, averaging the three planes' terms into one
            // weight per sample.
            const Float f = kelvo_test::weightRef(e, o, noise, gain, 0.33333334f, 0.05f, 1.1f);
            for (int c = 0; c < 3; ++c)
                for (int y = kFrame; y < h - kFrame; ++y)
                    for (int x = kFrame; x < w - kFrame; ++x) out[c].at(x, y) = out[c].at(x, y) + f.at(x, y) * e[c].at(x, y);
        }
        for (int c = 0; c < 3; ++c) {
            const Short got = denseOf(p, c), m = denseOf(med, c);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) ASSERT_EQ(got.at(x, y), round16(out[c].at(x, y))) << c << " " << x << "," << y;
            (void)m;
        }
    }
}

// The blended forms, written out per orientation.
TEST(WaveletVariants, BlendedSinglePlaneMatchesThePlainReference) {
    const int w = 31, h = 27;
    const Short img = randomShort(w, h, 5, -2500, 2500);
    const float ow[4] = {1.0f, 0.5f, 2.0f, 0.75f};
    // 0.99f widened to double is slightly above 0.99, so the blend < 0.99 test below is false for
    // it and for 1.0. Only 0.5 adds the acc2 term.
    for (const float blend : {1.0f, 0.5f, 0.99f}) {
        for (const float ss0 : {0.1f, 2.0f}) {
            // amount scales the output, while the single-plane weight clamp stays at 1.
            const float ss[2] = {ss0, 2.0f}, noise = 30.0f, amount = 0.8f, lower = 0.05f;
            Plane<short> p = planeOf(img);
            ASSERT_EQ(xqwldnEx_16s_C1I(&p, ss, 0, noise, amount, blend, ow, lower, 4), 1);

            // Matches the variant's rule: ss[0] of 0.2 or more splits.
            const bool split = ss0 >= 0.2f;
            Short s1, s2;
            if (split) splitRef(img, ss, &s1, &s2);
            const Float f1 = toFloat(split ? s1 : img);
            OrientKernelTable t;
            orientKernelTable(4, &t);
            // The scale here is 1 / (3 noise + 1e-10), a different form from the single-scale 1 /
            // max(noise * gain, 1e-15).
            const float s = 1.0f / (3.0f * noise + 1e-10f);
            // den starts at 1e-20 so hs / den stays finite where every g is 0.
            Float out(w, h, 0.0f), acc2(w, h, 0.0f), hs(w, h, 0.0f), den(w, h, 1e-20f);
            for (int k = 0; k < 4; ++k) {
                const Float e = kelvo_test::orientedRef(f1, t.even(k), t.size);
                const Float o = kelvo_test::orientedRef(f1, t.odd(k), t.size);
                for (int y = kFrame; y < h - kFrame; ++y)
                    for (int x = kFrame; x < w - kFrame; ++x) {
                        const float m = std::fabs(e.at(x, y)) + std::fabs(o.at(x, y));
                        float f = (m - noise) * s;
                        f = f < lower ? lower : (f > 1.0f ? 1.0f : f);
                        acc2.at(x, y) = acc2.at(x, y) + f * e.at(x, y);
                        float g = ow[k] * m;
                        // den takes the square of g before the weight f is applied; out and hs use
                        // the weighted g.
                        den.at(x, y) = den.at(x, y) + g * g;
                        g = g * f;
                        out.at(x, y) = out.at(x, y) + g * e.at(x, y);
                        hs.at(x, y) = hs.at(x, y) + g;
                    }
            }
            Short ref = img;
            for (int y = kFrame; y < h - kFrame; ++y)
                for (int x = kFrame; x < w - kFrame; ++x) {
                    // With one orientation this reduces to f^2 * e: out = g f e, hs = g f and den
                    // is about g^2, so out * hs / den = g f e * g f / g^2.
                    float v = out.at(x, y) * (hs.at(x, y) / den.at(x, y));
                    v = v * (amount * blend);
                    // acc2 carries the plain cored sum, mixed in with the share (1 - blend) *
                    // amount.
                    if (blend < 0.99) v = v + acc2.at(x, y) * ((1.0f - blend) * amount);
                    // Only the interior changes; ref starts as img, so the frame must keep the
                    // input.
                    ref.at(x, y) = split ? sat16(round16(v) + s2.at(x, y)) : round16(v);
                }
            EXPECT_TRUE(denseOf(p) == ref) << "blend " << blend << " sigma " << ss0;
        }
    }
}

// The three-plane blend with one sigma of the pair below 0.2 (still split) and
// without the split.
TEST(WaveletVariants, BlendedThreePlanesMatchThePlainReference) {
    const int w = 28, h = 30;
    std::vector<Short> img = {randomShort(w, h, 7, -2000, 2000), randomShort(w, h, 8, -2000, 2000),
                              randomShort(w, h, 9, -2000, 2000)};
    const float noise[3] = {20.0f, 35.0f, 10.0f}, gain[3] = {1.0f, 1.5f, 2.0f};
    const float ow[8] = {1, 0.5f, 1.5f, 1, 0.25f, 1, 2, 1};
    const float upper = 0.9f, blend = 0.6f, lower = 0.0f;
    for (const float ss0 : {0.1f, 3.0f}) {
        // For 0.1 both sigmas are below 0.2 and no split is made. For 3.0 the pair is (3, 3) and
        // the image is split.
        const float ss[2] = {ss0, ss0 < 0.2f ? 0.15f : 3.0f};
        Planes3<short> p = planesOf(img);
        ASSERT_EQ(xqwldnEx_16sRGB_P3I(&p, ss, 0, noise, gain, upper, blend, ow, lower, 8), 1);

        const bool split = ss0 >= 0.2f;
        // Without the split, s2 stays a copy of the input and is never added back.
        Planes3<short> s2 = planesOf(img);
        if (split) {
            const float sx[3] = {ss[0], ss[0], ss[0]}, sy[3] = {ss[1], ss[1], ss[1]};
            gaussBlurOwn_16s_P3I(s2, sx, sy);
        }
        std::vector<Float> f1(3), out(3, Float(w, h, 0.0f)), acc2(3, Float(w, h, 0.0f));
        for (int c = 0; c < 3; ++c) {
            const Short l = denseOf(s2, c);
            f1[c] = Float(w, h);
            for (std::size_t i = 0; i < l.v.size(); ++i) f1[c].v[i] = split ? sat16(img[c].v[i] - l.v[i]) : img[c].v[i];
        }
        OrientKernelTable t;
        orientKernelTable(8, &t);
        Float hs(w, h, 0.0f), den(w, h, 1e-20f);
        for (int k = 0; k < 8; ++k) {
            std::vector<Float> e(3), o(3);
            for (int c = 0; c < 3; ++c) {
                e[c] = kelvo_test::orientedRef(f1[c], t.even(k), t.size);
                o[c] = kelvo_test::orientedRef(f1[c], t.odd(k), t.size);
            }
            // One weight per sample is shared by the planes, clamped to [lower, upper].
            const Float f = kelvo_test::weightRef(e, o, noise, gain, 0.33333334f, lower, upper);
            for (int y = kFrame; y < h - kFrame; ++y)
                for (int x = kFrame; x < w - kFrame; ++x) {
                    float mc[3];
                    for (int c = 0; c < 3; ++c) mc[c] = std::fabs(e[c].at(x, y)) + std::fabs(o[c].at(x, y));
                    // The plane magnitudes are summed in the order (0 + 1) + 2 to reproduce the
                    // float rounding of the variant.
                    const float m = (mc[0] + mc[1]) + mc[2];
                    for (int c = 0; c < 3; ++c) acc2[c].at(x, y) = acc2[c].at(x, y) + f.at(x, y) * e[c].at(x, y);
                    float g = ow[k] * m;
                    den.at(x, y) = den.at(x, y) + g * g;
                    g = g * f.at(x, y);
                    for (int c = 0; c < 3; ++c) out[c].at(x, y) = out[c].at(x, y) + g * e[c].at(x, y);
                    hs.at(x, y) = hs.at(x, y) + g;
                }
        }
        for (int c = 0; c < 3; ++c) {
            Short ref = img[c];
            const Short l = denseOf(s2, c);
            for (int y = kFrame; y < h - kFrame; ++y)
                for (int x = kFrame; x < w - kFrame; ++x) {
                    float v = out[c].at(x, y) * (hs.at(x, y) / den.at(x, y));
                    // upper scales the output here, as amount does in the single-plane form.
                    v = v * (upper * blend);
                    // The acc2 term is added unconditionally; with blend 0.6 the single-plane rule
                    // would add it too.
                    v = v + acc2[c].at(x, y) * ((1.0f - blend) * upper);
                    // Only the interior is rewritten; the frame keeps img[c].
                    ref.at(x, y) = split ? sat16(round16(v) + l.at(x, y)) : round16(v);
                }
            EXPECT_TRUE(denseOf(p, c) == ref) << "plane " << c << " sigma " << ss0;
        }
    }
}

// The 16-bit multi-scale variants are the float ones on the converted image,
// rounded; scales 7 acts as 4.
TEST(WaveletVariants, MultiScale16BitAgreesWithTheFloatPath) {
    const int w = 37, h = 33;
    std::vector<Short> img = {randomShort(w, h, 1, -4000, 4000), randomShort(w, h, 2, -4000, 4000),
                              randomShort(w, h, 3, -4000, 4000)};
    // Twelve noise values from 50 to 160, a gain of 1.5 everywhere and four upper values, read the
    // same way by the 16-bit and float calls.
    std::vector<float> noise(12), gain(12, 1.5f), upper = {1.0f, 0.9f, 1.1f, 1.0f};
    for (int i = 0; i < 12; ++i) noise[i] = 50.0f + 10.0f * static_cast<float>(i);
    for (int orientations : {4, 8}) {
        // three planes against xqwldn4scale_32fRGB_P3IR
        Planes3<short> p = planesOf(img);
        // Scales 7 here against 4 in the float call checks that 7 behaves as 4.
        ASSERT_EQ(xqwldn4scale_16sRGB_P3I(&p, 0, noise.data(), gain.data(), upper.data(), 0.0f, orientations, 7), 1);
        Planes3<float> f(w, h);
        for (int c = 0; c < 3; ++c) store(toFloat(img[c]), f, c);
        ASSERT_EQ(xqwldn4scale_32fRGB_P3IR(&f, noise.data(), gain.data(), upper.data(), 0.0f, orientations, 4), 1);
        for (int c = 0; c < 3; ++c) {
            const Short got = denseOf(p, c);
            const Float want = denseOf(f, c);
            // Every sample, frame included, must equal the float result rounded ties-to-even and
            // saturated.
            for (std::size_t i = 0; i < got.v.size(); ++i) ASSERT_EQ(got.v[i], round16(want.v[i])) << c << " " << i;
        }
        // one plane: 16-bit against float, with the median applied first
        Plane<short> q = planeOf(img[0]);
        // Median size 3 and lower 0.1. The reference applies the same median and then runs the
        // float path on the filtered image.
        ASSERT_EQ(xqwldn4scale_16s_C1I(&q, 3, noise.data(), gain.data(), upper.data(), 0.1f, orientations, 7), 1);
        Plane<short> med = planeOf(img[0]);
        medianFilterOwn_16s_C1I(med, 3);
        Plane<float> g = kelvo_test::planeOf(toFloat(denseOf(med)));
        ASSERT_EQ(xqwldn4scale_32f_C1I(&g, noise.data(), gain.data(), upper.data(), 0.1f, orientations, 4), 1);
        const Short got = denseOf(q);
        const Float want = denseOf(g);
        for (std::size_t i = 0; i < got.v.size(); ++i) ASSERT_EQ(got.v[i], round16(want.v[i])) << i;
    }
}

// The single-plane multi-scale coring reduces noise of a scene on the 16-bit scale.
TEST(WaveletVariants, MultiScaleSinglePlaneReducesNoise) {
    const int w = 96, h = 80;
    // Noise with a standard deviation of 200 on a 4000 scale, 5 percent of full scale.
    const float scale = 4000.0f, sigma = 0.05f * scale;
    const Float clean = kelvo_test::scene(w, h, 0, scale);
    Float noisy = clean;
    std::mt19937 rng(8);
    std::normal_distribution<float> g(0.0f, sigma);
    // The noisy samples are rounded to integers to stand on the same grid as 16-bit data.
    for (float& v : noisy.v) v = std::nearbyint(v + g(rng));
    Plane<float> p = kelvo_test::planeOf(noisy);
    // The noise level per scale is 0.2 sigma = 40, with gain 2 and upper 1.
    const std::vector<float> noise(4, sigma * 0.2f), gain(4, 2.0f), upper(4, 1.0f);
    ASSERT_EQ(xqwldn4scale_32f_C1I(&p, noise.data(), gain.data(), upper.data(), 0.0f, 4, 4), 1);
    // The peak passed is scale, so the PSNR is measured against the 4000 range.
    const double before = kelvo_test::psnrInterior({noisy}, {clean}, scale);
    const double after = kelvo_test::psnrInterior({denseOf(p)}, {clean}, scale);
    // Measured: 26.0 dB -> 27.9 dB (one plane pools no evidence across planes).
    EXPECT_GT(after, before + 1.5) << before << " -> " << after;
}

TEST(WaveletVariants, SplitsKeepLowPlusHighEqualToTheInput) {
    const int w = 30, h = 27;
    const Float in = toFloat(randomShort(w, h, 4, -1000, 1000));
    Plane<float> src = kelvo_test::planeOf(in), dst;
    // src is overwritten with the high-pass and dst receives the low-pass.
    ASSERT_EQ(lpfHpf_32f_C1(&src, &dst, 2.0f), 1);
    const Float lo = denseOf(dst), hi = denseOf(src);
    for (std::size_t i = 0; i < in.v.size(); ++i) {
        EXPECT_EQ(lo.v[i], std::nearbyint(lo.v[i]));  // the low-pass is on the integer scale
        // The low-pass is integral and the input is integral, so the high-pass in - lo is exact in
        // float and the sum must match bit for bit.
        EXPECT_EQ(lo.v[i] + hi.v[i], in.v[i]);
    }
    // The margin (5 for sigma 2) replicates the nearest filtered sample.
    EXPECT_EQ(lo.at(0, 0), lo.at(5, 5));
    // On a width of 30, column 29 lies in the 5-sample margin and takes the value of column 24,
    // the nearest filtered sample.
    EXPECT_EQ(lo.at(w - 1, 12), lo.at(w - 6, 12));

    Planes3<float> s3(w, h), d3;
    Plane<float> scratch;
    for (int c = 0; c < 3; ++c) store(in, s3, c);
    // The three-plane split uses sigma 0.75 and a caller-supplied scratch plane.
    ASSERT_EQ(lpfHpf_32f_P3(&s3, &d3, 0.75f, &scratch), 1);
    for (int c = 0; c < 3; ++c) {
        const Float l = denseOf(d3, c), hp = denseOf(s3, c);
        // A tolerance of 1e-3 is used here, where the single-plane check above is exact.
        for (std::size_t i = 0; i < in.v.size(); ++i) EXPECT_NEAR(l.v[i] + hp.v[i], in.v[i], 1e-3);
        // Sample (0, 0) must equal (2, 2), the nearest filtered sample for a band of 2.
        EXPECT_EQ(l.at(0, 0), l.at(2, 2));  // 5 taps: band 2
    }
    // sigma 0.4 filters nothing: the plane is its own low-pass.
    Planes3<float> s4(w, h), d4;
    for (int c = 0; c < 3; ++c) store(in, s4, c);
    // 0.39999998f sits just below 0.4.
    ASSERT_EQ(lpfHpf_32f_P3(&s4, &d4, 0.39999998f, &scratch), 1);
    // The low-pass must equal the input exactly and the high-pass must be all zeros.
    EXPECT_TRUE(denseOf(d4, 1) == in);
    for (float v : denseOf(s4, 2).v) EXPECT_EQ(v, 0.0f);
}

}  // namespace
