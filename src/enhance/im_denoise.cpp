#include "enhance/im_denoise.h"

#include <climits>
#include <cmath>

#include "enhance/bilateral_filter.h"
#include "enhance/border_helpers.h"
#include "enhance/gaussian_deconv.h"
#include "enhance/image_pyramid.h"
#include "enhance/noise_estimator.h"
#include "image/kit_status.h"
#include "kit/kit.h"

namespace {

// Noise-level thresholds of the geometry table (single precision).
constexpr float kLevel30 = 30.0f / 255.0f;
constexpr float kLevel40 = 40.0f / 255.0f;
constexpr float kLevel45 = 45.0f / 255.0f;

// Truncation toward zero; NaN and values beyond the int range saturate (NaN to 0).
int truncSaturate(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0f) return INT_MAX;
    if (v <= -2147483648.0f) return INT_MIN;
    return static_cast<int>(v);
}

// The larger of v and a floor; a NaN v gives the floor.
float atLeast(float v, float floor) { return v > floor ? v : floor; }

// Bonus of the smoothing range above an amount of 0.5.
float rangeBonus(float amount) {
    const float t = (amount - 0.5f) * 2.0f;
    return 0.02f * (t + 4.0f * t * t * t * t);
}

struct Geometry {
    int maxGroup, patchSize, patchStep, windowSize;
};

// The filter geometry for the flags and the noise level d (a NaN d counts as at
// or above every threshold).
Geometry chooseGeometry(bool fastSearch, bool usePilot, float d) {
    if (fastSearch == usePilot) {
        if (d < kLevel30) return {8, 8, 4, 32};
        if (d < kLevel45) return {12, 12, 6, 48};
        return {12, 16, 8, 48};
    }
    if (usePilot) {
        if (d < kLevel30) return {12, 8, 3, 48};
        if (d < kLevel45) return {16, 12, 5, 64};
        return {16, 16, 7, 64};
    }
    if (d < kLevel40) return {8, 12, 7, 32};
    return {12, 16, 9, 48};
}

void resizeWhole(const GIMG<float>& src, GIMG<float>* dst, double factor) {
    requireKitMemory(kitResize_32f_C1(src.roi, ImSize{src.width, src.height}, src.step,
                                      ImRect{0, 0, src.width, src.height}, dst->roi, dst->step,
                                      ImSize{dst->width, dst->height}, factor, factor, 4));
}

ImSize sizeOf(const GIMG<float>& image) { return ImSize{image.width, image.height}; }

}  // namespace

CImDenoise::~CImDenoise() noexcept {
    try {
        releaseWork();
    } catch (...) {
        // A destructor cannot report it; releaseWork() before destruction does.
    }
}

void CImDenoise::releaseWork() { smoother_.freeGrids(); }

int CImDenoise::setNoise(const NoiseInfo* record, bool fast, bool pilot) {
    nlFilter.reset();
    noise = *record;
    float d = noise.v[1];
    if (!(noise.v[0] > 0.5f)) d = noise.v[1] * 0.5f / noise.v[0];
    fastSearch = fast;
    const Geometry g = chooseGeometry(fast, pilot, d);
    maxGroup = g.maxGroup;
    patchSize = g.patchSize;
    patchStep = g.patchStep;
    windowSize = g.windowSize;
    usePilot = pilot;
    nlFilter = std::make_unique<CNLImDnCn>(maxGroup, 2, patchSize, windowSize);
    const int step = patchStep > patchSize ? patchSize - 1 : patchStep;
    nlFilter->stepX = step;
    nlFilter->stepY = step;
    return 0;
}

int CImDenoise::process(GIMG<float>* planes[3], float gainFloor, float strengthArg, float fineStrength,
                        float kneeRatioArg, float levelScaleArg, float chromaGuideWeight, float deconvSigma,
                        float lumaSmooth, float chromaSmooth) {
    GIMG<float>* const y = planes[0];
    GIMG<float>* const cb = planes[1];
    GIMG<float>* const cr = planes[2];
    const int w = y->width;
    const int h = y->height;
    if (windowSize > w || windowSize > h) return 4;

    strength = strengthArg;
    kneeRatio = kneeRatioArg;
    levelScale = levelScaleArg;

    // The noisy luma: the pilot pass filters it once more; later the deconvolution's output.
    GIMG<float> noisy(w, h);
    kitCopy_32f_C1(y->roi, y->step, noisy.roi, noisy.step, sizeOf(*y));

    if (strength > 0.009f && nlFilter) nonLocalStage(y, cb, cr, noisy, gainFloor, fineStrength, chromaGuideWeight);

    if (deconvSigma > 0.01f) {
        CGaussDeconv deconv;
        deconv.deconvolve(y, &noisy, deconvSigma + 0.2f);
        kitCopy_32f_C1(noisy.roi, noisy.step, y->roi, y->step, sizeOf(*y));
        deconv.release();
    }

    if (lumaSmooth > 0.01f || lumaSpatialSampling > 0.0f) {
        const float l = lumaSmooth;
        int spatial = truncSaturate(10.0f * l + 8.5f);
        spatial = spatial > 3 ? spatial : 3;
        float range = noise.v[1] * 0.5f * l;
        if (l > 0.5f) range += rangeBonus(l);
        if (lumaSpatialSampling > 0.0f) {
            spatial = truncSaturate(lumaSpatialSampling);
            range = lumaRangeSampling;
        }
        range = atLeast(range, 0.005f);
        // A refused set-up (spatial sampling below 2) leaves the plane as it is;
        // the kept filter must not run with an earlier block's set-up.
        if (smoother_.setup(w, h, 0.0f, 1.0f, spatial, range, 0) == 0) smoother_.filter(y, y, 0.0f);
    }

    if (chromaSmooth > 0.01f || chromaSpatialSampling > 0.0f) {
        const float c = chromaSmooth;
        int spatial = truncSaturate(10.0f * c + 8.5f);
        spatial = spatial > 3 ? spatial : 3;
        float range = atLeast(noise.v[1] * 0.5f * c, 0.005f);
        if (c > 0.5f) range += rangeBonus(c);
        if (chromaSpatialSampling > 0.0f) {
            spatial = truncSaturate(chromaSpatialSampling);
            range = chromaRangeSampling;
        }
        range = atLeast(range, 0.0053725503f);
        if (smoother_.setup(cb->width, cb->height, -0.61176f, 0.46275f, spatial, range, 0) == 0) {
            smoother_.filter(cb, cb, 0.0f);
            smoother_.filter(cr, cr, 0.0f);
        }
    }

    noisy.release();
    return 0;
}

void CImDenoise::nonLocalStage(GIMG<float>* y, GIMG<float>* cb, GIMG<float>* cr, GIMG<float>& noisyY,
                               float gainFloor, float fineStrength, float chromaGuideWeight) {
    const int w = y->width;
    const int h = y->height;
    CImagePyramid pyramid;
    pyramid.build(y, 1, 0);
    GIMG<float>* const full = pyramid.level[0];  // Y padded to even size: w0 x h0
    GIMG<float>* const half = pyramid.level[1];  // its reduction: w1 x h1
    const int w0 = full->width, h0 = full->height;
    const int w1 = half->width, h1 = half->height;
    // The search needs the half-size planes to hold a whole window.
    if (w1 < windowSize || h1 < windowSize) {
        pyramid.release();
        return;
    }
    const float k1 = usePilot ? 2.0f : 1.75f;
    const float k2 = usePilot ? 1.5f : 1.25f;

    // Half-size pass: luma and chroma grouped on the luma and the chroma mean.
    {
        GIMG<float> a(w1, h1), b(w1, h1), c(w1, h1), d(w1, h1), e(w1, h1), f(w1, h1);
        const ImSize s1{w1, h1};
        resizeWhole(*cb, &a, 0.5);
        resizeWhole(*cr, &b, 0.5);
        kitCopy_32f_C1(half->roi, half->step, f.roi, f.step, s1);
        kitAdd_32f_C1(a.roi, a.step, b.roi, b.step, e.roi, e.step, s1);
        kitMulC_32f_C1I(0.5f * chromaGuideWeight, e.roi, e.step, s1);

        nlFilter->setParams(gainFloor, k1 * strength, kneeRatio, noise.v[4], 1.5f, 0.03f, levelScale, 1);
        GIMG<float>* guides[2] = {&f, &e};
        GIMG<float>* inputs[3] = {&f, &a, &b};
        GIMG<float>* outputs[3] = {half, &c, &d};
        nlFilter->denoisePlanes(2, guides, &f, nullptr, 3, inputs, outputs);

        // Chroma is final here: filtered at half size only.
        resizeWhole(c, cb, 2.0);
        resizeWhole(d, cr, 2.0);
        f.release();
        e.release();
        d.release();
        c.release();
        b.release();
        a.release();
    }

    // Detail pass: the full-size detail level, grouped on the noisy full-size luma.
    {
        GIMG<float> detail(w0, h0), filtered(w0, h0), sum(w0, h0);
        pyramid.laplacianLevel(0, &detail);  // level 0 becomes the expanded filtered half size
        std::unique_ptr<GIMG<float>> padded;
        GIMG<float>* guide = y;
        if (w0 != w || h0 != h) {
            padded = std::make_unique<GIMG<float>>(w0, h0);
            extendImage_32f_C1(y, padded.get());
            guide = padded.get();
        }
        nlFilter->setParams(gainFloor, k2 * strength * fineStrength, kneeRatio, noise.v[1], 1.5f, 0.03f, levelScale,
                            1);
        GIMG<float>* guides[1] = {guide};
        GIMG<float>* inputs[1] = {&detail};
        GIMG<float>* outputs[1] = {&filtered};
        nlFilter->denoisePlanes(1, guides, &detail, nullptr, 1, inputs, outputs);
        if (padded) padded->release();

        kitAdd_32f_C1(full->roi, full->step, filtered.roi, filtered.step, sum.roi, sum.step, ImSize{w0, h0});
        extendImage_32f_C1(&sum, y);
        sum.release();
        filtered.release();
        detail.release();
    }

    // Pilot pass: the noisy luma once more, grouped on and shrunk against the two-scale result.
    if (usePilot) {
        GIMG<float> out(w, h);
        nlFilter->setParams(gainFloor, strength * fineStrength, kneeRatio, noise.v[1], 1.5f, 0.03f, levelScale, 1);
        GIMG<float>* noisyPlane = &noisyY;
        GIMG<float>* guides[1] = {y};
        GIMG<float>* inputs[1] = {noisyPlane};
        GIMG<float>* outputs[1] = {&out};
        nlFilter->denoisePlanes(1, guides, noisyPlane, y, 1, inputs, outputs);
        kitCopy_32f_C1(out.roi, out.step, y->roi, y->step, ImSize{w, h});
        out.release();
    }
    pyramid.release();
}

int estNoise(GIMG<float>* plane, float out[2]) {
    CEstNoise estimator;
    return estimator.estimate(plane, out);
}

int estNoisePyramid(GIMG<float>* plane, NoiseInfo* out) {
    CImagePyramid pyramid;
    pyramid.build(plane, 1, 0);
    GIMG<float>* const full = pyramid.level[0];
    GIMG<float>* const half = pyramid.level[1];
    double mean = 0.0;
    kitMean_32f_C1(half->roi, half->step, ImSize{half->width, half->height}, &mean);
    out->v[0] = out->v[3] = static_cast<float>(mean);
    CEstNoise estimator;
    estimator.estimate(full, out->v + 1);
    estimator.estimate(half, out->v + 4);
    out->v[1] *= 1.5f;
    out->v[4] *= 1.5f;
    pyramid.release();
    return 1;
}
