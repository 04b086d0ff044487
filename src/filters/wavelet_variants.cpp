#include "filters/wavelet_variants.h"

#include "filters/gauss_filters.h"
#include "filters/median_filters.h"
#include "filters/wavelet_denoiser.h"
#include "filters/wavelet_engine.h"
#include "image/plane_routines.h"
#include "kit/kit.h"

namespace {

using wavelet_detail::at;
using wavelet_detail::interiorSize;
constexpr int kF = kWaveletFrame;

bool medianRuns(int type) { return type >= 1 && type <= 4; }

// Interior of one plane, addressed at (8, 8).
template <typename T>
T* in8(T* plane, int step) {
    return at(plane, step, kF, kF);
}

// dst's interior = src convolved with the kernel (centred); src is read up to the
// kernel's half-width outside the interior.
void filterInterior(const float* src, int srcStep, float* dst, int dstStep, ImSize roi, const float* kernel,
                    const OrientKernelTable& t) {
    kitFilter_32f_C1(in8(src, srcStep), srcStep, in8(dst, dstStep), dstStep, roi, kernel, ImSize{t.size, t.size},
                     ImPoint{t.anchor, t.anchor});
}

// The magnitude of orientation pair k on the interior of one float plane src:
// a = the even response (whole plane addressed from its base), b = |odd response|,
// m = |even| + |odd| (m and b at the interior). The step every single-scale
// variant runs per plane and orientation.
void orientedMagnitude(const float* src, int srcStep, float* a, int aStep, float* b, int bStep, float* m, int mStep,
                       ImSize roi, const OrientKernelTable& t, int k) {
    filterInterior(src, srcStep, a, aStep, roi, t.even(k), t);
    filterInterior(src, srcStep, b, bStep, roi, t.odd(k), t);
    float* bi = in8(b, bStep);
    kitAbs_32f_C1(in8(a, aStep), aStep, m, mStep, roi);
    kitAbs_32f_C1I(bi, bStep, roi);
    kitAdd_32f_C1I(bi, bStep, m, mStep, roi);
}

// Single-scale weight factor: 1 / max(noise x gain, 1e-15) scaled by factor.
float coringScale(float factor, float noise, float gain) {
    const float ng = noise * gain;
    return factor / (ng > 1e-15f ? ng : 1e-15f);
}

// The 16-bit pre-split of one plane: S2 = the image blurred (9-tap, sigma^2 in
// single precision), S1 = saturate(image - S2), all samples.
void preSplit(const Plane<short>& image, Plane<short>& s1, Plane<short>& s2, const float* splitSigma) {
    copyImage(image, s2);
    gaussBlurOwn_16s_C1I(s2, splitSigma[0], splitSigma[1]);
    kitSub_16s_C1Sfs(s2.data, s2.step, image.data, image.step, s1.data, s1.step, image.size(), 0);
}

void preSplit(const Planes3<short>& image, Planes3<short>& s1, Planes3<short>& s2, const float* splitSigma) {
    copyImage(image, s2);
    const float sx[3] = {splitSigma[0], splitSigma[0], splitSigma[0]};
    const float sy[3] = {splitSigma[1], splitSigma[1], splitSigma[1]};
    gaussBlurOwn_16s_P3I(s2, sx, sy);
    for (int c = 0; c < 3; ++c)
        kitSub_16s_C1Sfs(s2.plane(c), s2.step, image.plane(c), image.step, s1.plane(c), s1.step, image.size(), 0);
}

// Interior write-back of one plane: image = round(out) (+ low, saturated, when
// low is given; s1 is the 16-bit scratch for the rounded values).
void writeInterior(const float* out, int outStep, short* image, int imageStep, const short* low, int lowStep,
                   short* s1, int s1Step, ImSize roi) {
    if (low == nullptr) {
        kitConvert_32f16s_C1(in8(out, outStep), outStep, in8(image, imageStep), imageStep, roi, 1);
        return;
    }
    kitConvert_32f16s_C1(in8(out, outStep), outStep, in8(s1, s1Step), s1Step, roi, 1);
    kitAdd_16s_C1Sfs(in8(s1, s1Step), s1Step, in8(low, lowStep), lowStep, in8(image, imageStep), imageStep, roi, 0);
}

}  // namespace

// ---- splits -------------------------------------------------------------------------------------

int lpfHpf_32f_P3(Planes3<float>* src, Planes3<float>* dst, float sigma, Plane<float>* scratch) {
    const int w = src->width, h = src->height;
    if (dst->width != w || dst->height != h || !dst->holds()) dst->reallocate(w, h);
    const int band = gaussFloatLength(sigma) / 2;
    if (!gaussAxisFiltered(sigma) || w <= 2 * band || h <= 2 * band) {
        copyImage(*src, *dst);
        if (src->holds() && w > 0 && h > 0) fillPlanes3(0.0f, *src);
        return 1;
    }
    gaussBlur_32f_P3(*src, *dst, sigma, *scratch);
    wavelet_detail::replicateBand(*dst, band);
    for (int c = 0; c < 3; ++c) kitSub_32f_C1I(dst->plane(c), dst->step, src->plane(c), src->step, ImSize{w, h});
    return 1;
}

int lpfHpf_32f_C1(Plane<float>* src, Plane<float>* dst, float sigma) {
    copyImage(*src, *dst);
    const int margin = gaussBlurVar_16s_C1I(*dst, sigma, sigma);
    wavelet_detail::replicateBand(*dst, margin);
    kitSub_32f_C1I(dst->data, dst->step, src->data, src->step, src->size());
    return 1;
}

// ---- multi-scale ----------------------------------------------------------------------------------

int xqwldn4scale_16sRGB_P3I(Planes3<short>* image, int medianType, const float* noise, const float* gain,
                            const float* upper, float lower, int orientations, int scales) {
    const int w = image->width, h = image->height;
    OrientKernelTable table;
    if (w <= 24 || h <= 24 || !orientKernelTable(orientations, &table)) return 0;
    Planes3<float> f1(w, h);
    Plane<float> scratch(w, h);
    wavelet_detail::MultiScaleWork<Planes3<float>> work(w, h);
    if (medianRuns(medianType)) medianFilterOwn_16s_P3I(*image, medianType);
    convertImage(*image, f1);
    wavelet_detail::multiScaleCoring(f1, work, table, noise, gain, upper, lower, scales, 0.33333334f, false,
                                     [&scratch](Planes3<float>& s, Planes3<float>& d, float sigma) {
                                         lpfHpf_32f_P3(&s, &d, sigma, &scratch);
                                     });
    convertImage(work.low, *image);
    return 1;
}

int xqwldn4scale_32f_C1I(Plane<float>* image, const float* noise, const float* gain, const float* upper, float lower,
                         int orientations, int scales) {
    const int w = image->width, h = image->height;
    OrientKernelTable table;
    if (w <= 24 || h <= 24 || !orientKernelTable(orientations, &table)) return 0;
    wavelet_detail::MultiScaleWork<Plane<float>> work(w, h);
    wavelet_detail::multiScaleCoring(*image, work, table, noise, gain, upper, lower, scales, 1.0f, false,
                                     [](Plane<float>& s, Plane<float>& d, float sigma) { lpfHpf_32f_C1(&s, &d, sigma); });
    copyImage(work.low, *image);
    return 1;
}

int xqwldn4scale_16s_C1I(Plane<short>* image, int medianType, const float* noise, const float* gain,
                         const float* upper, float lower, int orientations, int scales) {
    const int w = image->width, h = image->height;
    OrientKernelTable table;
    if (w <= 24 || h <= 24 || !orientKernelTable(orientations, &table)) return 0;
    Plane<float> f1(w, h);
    wavelet_detail::MultiScaleWork<Plane<float>> work(w, h);
    if (medianRuns(medianType)) medianFilterOwn_16s_C1I(*image, medianType);
    convertImage(*image, f1);
    wavelet_detail::multiScaleCoring(f1, work, table, noise, gain, upper, lower, scales, 1.0f, false,
                                     [](Plane<float>& s, Plane<float>& d, float sigma) { lpfHpf_32f_C1(&s, &d, sigma); });
    convertImage(work.low, *image);
    return 1;
}

// ---- single-scale ---------------------------------------------------------------------------------

int xqwldn_16s_C1I(Plane<short>* image, const float* splitSigma, int medianType, float noise, float gain, float upper,
                   float lower, int orientations) {
    const int w = image->width, h = image->height;
    OrientKernelTable table;
    if (w <= 16 || h <= 16) return 0;
    if (static_cast<double>(noise) < 1e-20 && static_cast<double>(gain) < 0.5) return 0;
    if (!orientKernelTable(orientations, &table)) return 0;
    Plane<short> s1(w, h), s2(w, h);
    Plane<float> f1(w, h), out(w, h), a(w, h), b(w, h), f(w, h);
    if (medianRuns(medianType)) medianFilterOwn_16s_C1I(*image, medianType);

    const bool split = !(static_cast<double>(splitSigma[0]) < 0.2);
    if (split) {
        preSplit(*image, s1, s2, splitSigma);
        convertImage(s1, f1);
    } else {
        convertImage(*image, f1);
    }
    fillPlane(0.0f, out);
    const float s = coringScale(1.0f, noise, gain);
    const ImSize roi = interiorSize(w, h);
    float* fi = in8(f.data, f.step);
    float* ai = in8(a.data, a.step);
    for (int k = 0; k < table.pairs; ++k) {
        orientedMagnitude(f1.data, f1.step, a.data, a.step, b.data, b.step, fi, f.step, roi, table, k);
        kitSubC_32f_C1I(noise, fi, f.step, roi);
        kitMulC_32f_C1I(s, fi, f.step, roi);
        kitThresholdLT_32f_C1I(fi, f.step, roi, lower);
        kitThresholdGT_32f_C1I(fi, f.step, roi, upper);
        kitAddProduct_32f_C1I(fi, f.step, ai, a.step, in8(out.data, out.step), out.step, roi);
    }
    writeInterior(out.data, out.step, image->data, image->step, split ? s2.data : nullptr, s2.step, s1.data, s1.step,
                  roi);
    return 1;
}

int xqwldn_16sRGB_P3I(Planes3<short>* image, const float* splitSigma, int medianType, const float* noise,
                      const float* gain, float upper, float lower, int orientations) {
    const int w = image->width, h = image->height;
    OrientKernelTable table;
    if (w <= 16 || h <= 16 || !orientKernelTable(orientations, &table)) return 0;
    Planes3<short> s1(w, h), s2(w, h);
    Planes3<float> f1(w, h), out(w, h), a(w, h);
    Plane<float> b(w, h), m(w, h), f(w, h);
    if (medianRuns(medianType)) medianFilterOwn_16s_P3I(*image, medianType);

    const bool split = !(static_cast<double>(splitSigma[0]) < 0.2 && static_cast<double>(splitSigma[1]) < 0.2);
    if (split) {
        preSplit(*image, s1, s2, splitSigma);
        convertImage(s1, f1);
        convertImage(s2, out);
    } else {
        convertImage(*image, f1);
        fillPlanes3(0.0f, out);
    }
    const ImSize roi = interiorSize(w, h);
    float* fi = in8(f.data, f.step);
    float* mi = in8(m.data, m.step);
    for (int k = 0; k < table.pairs; ++k) {
        fillPlane(0.0f, f);
        for (int c = 0; c < 3; ++c) {
            orientedMagnitude(f1.plane(c), f1.step, a.plane(c), a.step, b.data, b.step, mi, m.step, roi, table, k);
            kitSubC_32f_C1I(noise[c], mi, m.step, roi);
            kitMulC_32f_C1I(coringScale(0.33333334f, noise[c], gain[c]), mi, m.step, roi);
            kitAdd_32f_C1I(mi, m.step, fi, f.step, roi);
        }
        kitThresholdLT_32f_C1I(fi, f.step, roi, lower);
        kitThresholdGT_32f_C1I(fi, f.step, roi, upper);
        for (int c = 0; c < 3; ++c)
            kitAddProduct_32f_C1I(fi, f.step, in8(a.plane(c), a.step), a.step, in8(out.plane(c), out.step), out.step,
                                  roi);
    }
    if (split) {
        convertImage(out, *image);
    } else {
        for (int c = 0; c < 3; ++c)
            writeInterior(out.plane(c), out.step, image->plane(c), image->step, nullptr, 0, nullptr, 0, roi);
    }
    return 1;
}

// ---- blended single-scale ---------------------------------------------------------------------------

namespace {

// The planes of the orientation-weighted blend shared by both blended variants
// (single plane: the planes of one; three planes: out, acc2 of three).
struct BlendSums {
    Plane<float> h, den;
    BlendSums(int w, int hgt) : h(w, hgt), den(w, hgt) {
        fillPlane(0.0f, h);
        fillPlane(1e-20f, den);
    }
};

// G = weight_k x m (into g); den += G x G; G = G x F; h += G. Returns nothing;
// the caller adds G x A into its outputs.
void blendTerms(float* g, int gStep, const float* m, int mStep, const float* f, int fStep, float orientationWeight,
                BlendSums& sums, ImSize roi) {
    float* hi = in8(sums.h.data, sums.h.step);
    float* di = in8(sums.den.data, sums.den.step);
    kitMulC_32f_C1(m, mStep, orientationWeight, g, gStep, roi);
    kitAddProduct_32f_C1I(g, gStep, g, gStep, di, sums.den.step, roi);
    kitMul_32f_C1I(f, fStep, g, gStep, roi);
    kitAdd_32f_C1I(g, gStep, hi, sums.h.step, roi);
}

// out = out x (h / den) x (amount x blend), then + acc2 x ((1 - blend) x amount)
// when blend < 0.99 (acc2 is scaled in place); interior of one plane. h is
// divided by den in place by the caller once.
void blendFinish(float* out, int outStep, float* acc2, int acc2Step, const BlendSums& sums, float amount, float blend,
                 ImSize roi) {
    kitMul_32f_C1I(in8(sums.h.data, sums.h.step), sums.h.step, out, outStep, roi);
    kitMulC_32f_C1I(amount * blend, out, outStep, roi);
    if (static_cast<double>(blend) < 0.99) {
        kitMulC_32f_C1I((1.0f - blend) * amount, acc2, acc2Step, roi);
        kitAdd_32f_C1I(acc2, acc2Step, out, outStep, roi);
    }
}

}  // namespace

int xqwldnEx_16s_C1I(Plane<short>* image, const float* splitSigma, int medianType, float noise, float amount,
                     float blend, const float* orientationWeights, float lower, int orientations) {
    const int w = image->width, h = image->height;
    OrientKernelTable table;
    if (w <= 16 || h <= 16 || !orientKernelTable(orientations, &table)) return 0;
    Plane<short> s1(w, h), s2(w, h);
    if (medianRuns(medianType)) medianFilterOwn_16s_C1I(*image, medianType);
    Plane<float> f1(w, h), out(w, h), a(w, h), b(w, h), m(w, h), f(w, h), acc2(w, h);
    BlendSums sums(w, h);

    const bool split = !(static_cast<double>(splitSigma[0]) < 0.2);
    if (split) {
        preSplit(*image, s1, s2, splitSigma);
        convertImage(s1, f1);
    } else {
        convertImage(*image, f1);
    }
    fillPlane(0.0f, out);
    fillPlane(0.0f, acc2);
    const float s = 1.0f / (3.0f * noise + 1e-10f);
    const ImSize roi = interiorSize(w, h);
    float* ai = in8(a.data, a.step);
    float* bi = in8(b.data, b.step);
    float* mi = in8(m.data, m.step);
    float* fi = in8(f.data, f.step);
    float* oi = in8(out.data, out.step);
    float* ci = in8(acc2.data, acc2.step);
    for (int k = 0; k < table.pairs; ++k) {
        orientedMagnitude(f1.data, f1.step, a.data, a.step, b.data, b.step, mi, m.step, roi, table, k);
        kitSubC_32f_C1(mi, m.step, noise, fi, f.step, roi);
        kitMulC_32f_C1I(s, fi, f.step, roi);
        kitThresholdLT_32f_C1I(fi, f.step, roi, lower);
        kitThresholdGT_32f_C1I(fi, f.step, roi, 1.0f);
        kitAddProduct_32f_C1I(fi, f.step, ai, a.step, ci, acc2.step, roi);
        blendTerms(bi, b.step, mi, m.step, fi, f.step, orientationWeights[k], sums, roi);  // G in b
        kitAddProduct_32f_C1I(bi, b.step, ai, a.step, oi, out.step, roi);
    }
    kitDiv_32f_C1I(in8(sums.den.data, sums.den.step), sums.den.step, in8(sums.h.data, sums.h.step), sums.h.step, roi);
    blendFinish(oi, out.step, ci, acc2.step, sums, amount, blend, roi);
    writeInterior(out.data, out.step, image->data, image->step, split ? s2.data : nullptr, s2.step, s1.data, s1.step,
                  roi);
    return 1;
}

int xqwldnEx_16sRGB_P3I(Planes3<short>* image, const float* splitSigma, int medianType, const float* noise,
                        const float* gain, float upper, float blend, const float* orientationWeights, float lower,
                        int orientations) {
    const int w = image->width, h = image->height;
    OrientKernelTable table;
    if (w <= 16 || h <= 16 || !orientKernelTable(orientations, &table)) return 0;
    Planes3<short> s1(w, h), s2(w, h);
    Planes3<float> f1(w, h), out(w, h), a(w, h), acc2(w, h), mags(w, h);
    Plane<float> b(w, h), m(w, h), f(w, h);
    BlendSums sums(w, h);
    if (medianRuns(medianType)) medianFilterOwn_16s_P3I(*image, medianType);

    const bool split = !(static_cast<double>(splitSigma[0]) < 0.2 && static_cast<double>(splitSigma[1]) < 0.2);
    if (split) {
        preSplit(*image, s1, s2, splitSigma);
        convertImage(s1, f1);
    } else {
        convertImage(*image, f1);
    }
    fillPlanes3(0.0f, out);
    fillPlanes3(0.0f, acc2);
    const ImSize roi = interiorSize(w, h);
    float* bi = in8(b.data, b.step);
    float* mi = in8(m.data, m.step);
    float* fi = in8(f.data, f.step);
    for (int k = 0; k < table.pairs; ++k) {
        fillPlane(0.0f, f);
        for (int c = 0; c < 3; ++c) {
            float* mc = in8(mags.plane(c), mags.step);
            orientedMagnitude(f1.plane(c), f1.step, a.plane(c), a.step, b.data, b.step, mc, mags.step, roi, table, k);
            kitSubC_32f_C1(mc, mags.step, noise[c], mi, m.step, roi);
            kitMulC_32f_C1I(coringScale(0.33333334f, noise[c], gain[c]), mi, m.step, roi);
            kitAdd_32f_C1I(mi, m.step, fi, f.step, roi);
        }
        kitThresholdLT_32f_C1I(fi, f.step, roi, lower);
        kitThresholdGT_32f_C1I(fi, f.step, roi, upper);
        // m = m_0 + m_1 + m_2
        kitCopy_32f_C1(in8(mags.plane(0), mags.step), mags.step, mi, m.step, roi);
        kitAdd_32f_C1I(in8(mags.plane(1), mags.step), mags.step, mi, m.step, roi);
        kitAdd_32f_C1I(in8(mags.plane(2), mags.step), mags.step, mi, m.step, roi);
        for (int c = 0; c < 3; ++c)
            kitAddProduct_32f_C1I(fi, f.step, in8(a.plane(c), a.step), a.step, in8(acc2.plane(c), acc2.step),
                                  acc2.step, roi);
        blendTerms(bi, b.step, mi, m.step, fi, f.step, orientationWeights[k], sums, roi);  // G in b
        for (int c = 0; c < 3; ++c)
            kitAddProduct_32f_C1I(bi, b.step, in8(a.plane(c), a.step), a.step, in8(out.plane(c), out.step), out.step,
                                  roi);
    }
    kitDiv_32f_C1I(in8(sums.den.data, sums.den.step), sums.den.step, in8(sums.h.data, sums.h.step), sums.h.step, roi);
    for (int c = 0; c < 3; ++c) {
        blendFinish(in8(out.plane(c), out.step), out.step, in8(acc2.plane(c), acc2.step), acc2.step, sums, upper, blend,
                    roi);
        writeInterior(out.plane(c), out.step, image->plane(c), image->step, split ? s2.plane(c) : nullptr, s2.step,
                      s1.plane(c), s1.step, roi);
    }
    return 1;
}
