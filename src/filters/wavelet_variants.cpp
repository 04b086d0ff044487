#include "filters/wavelet_variants.h"

#include <optional>

#include "filters/gauss_filters.h"
#include "filters/median_filters.h"
#include "filters/wavelet_denoiser.h"
#include "filters/wavelet_engine.h"
#include "image/plane_routines.h"
#include "kit/kit.h"

namespace {

using wavelet_detail::at;
using wavelet_detail::interiorSize;
using wavelet_detail::kPlanes;
using wavelet_detail::planeOf;
constexpr int kF = kWaveletFrame;

bool medianRuns(int type) { return type >= 1 && type <= 4; }

// The median of a 16-bit record in place, when its type is 1..4.
void runMedian(Plane<short>& image, int type) {
    if (medianRuns(type)) medianFilterOwn_16s_C1I(image, type);
}
void runMedian(Planes3<short>& image, int type) {
    if (medianRuns(type)) medianFilterOwn_16s_P3I(image, type);
}

// The float record with the plane count of a 16-bit one.
template <typename Img>
struct FloatRecord;
template <>
struct FloatRecord<Plane<short>> {
    using type = Plane<float>;
};
template <>
struct FloatRecord<Planes3<short>> {
    using type = Planes3<float>;
};

void fillZero(Plane<float>& p) { fillPlane(0.0f, p); }
void fillZero(Planes3<float>& p) { fillPlanes3(0.0f, p); }

// Whether the 16-bit pre-split runs: one plane unless splitSigma[0] < 0.2, three
// planes unless both sigmas are below 0.2.
bool preSplitRuns(const Plane<short>&, const float* splitSigma) {
    return !(static_cast<double>(splitSigma[0]) < 0.2);
}
bool preSplitRuns(const Planes3<short>&, const float* splitSigma) {
    return !(static_cast<double>(splitSigma[0]) < 0.2 && static_cast<double>(splitSigma[1]) < 0.2);
}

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

// What sets the single-scale variants apart: the per-plane coring and, for the
// blended variants, the orientation weights and the output mix.
struct SingleScaleCoring {
    const float* noise;  // per plane: subtracted from |even| + |odd|
    const float* scale;  // per plane: multiplies that difference
    float lower;         // the weight's clamp
    float upper;
    const float* orientationWeights = nullptr;  // one per orientation; the blended form when given
    float amount = 0.0f;                        // blended form: output amount
    float blend = 0.0f;                         // blended form: share of the orientation-weighted term
    bool medianBeforeWork = false;              // the float work planes are allocated after the median
};

// Work planes of one single-scale run, of the image's size (those a form does
// not use stay empty).
template <typename Img>
struct SingleScaleWork {
    using Rec = typename FloatRecord<Img>::type;
    Rec f1, out, a;        // the float input, the output sum, the even response of each plane
    Rec acc2;              // blended form: the plain coring's sum
    Rec mags;              // blended form of three planes: |even| + |odd| of each plane
    Plane<float> b, m, f;  // the odd response (then G), one plane's magnitude or term, the weight
    std::optional<BlendSums> sums;

    SingleScaleWork(int w, int h, bool blended)
        : f1(w, h),
          out(w, h),
          a(w, h),
          acc2(blended ? Rec(w, h) : Rec()),
          mags(blended && kPlanes<Rec> > 1 ? Rec(w, h) : Rec()),
          b(w, h),
          m(w, h),
          f(w, h) {
        if (blended) sums.emplace(w, h);
    }
};

// dst_c (interior) += weight x src_c (interior), every plane.
template <typename Rec>
void addWeighted(const float* weight, int weightStep, const Rec& src, Rec& dst, ImSize roi) {
    for (int c = 0; c < kPlanes<Rec>; ++c)
        kitAddProduct_32f_C1I(weight, weightStep, in8(planeOf(src, c), src.step), src.step,
                              in8(planeOf(dst, c), dst.step), dst.step, roi);
}

// The single-scale oriented coring shared by the four variants (see the header):
// the optional median and 16-bit pre-split, then per orientation pair k the
// weight f = clamp(sum_c (m_c - noise[c]) x scale[c], lower, upper) from the
// magnitudes m_c = |even_c| + |odd_c| (one plane: (m - noise) x scale), summed as
// f x even_c; the blended form also sums G_k x even_c with G_k = weight_k x
// sum_c m_c x f and mixes the two sums at the end. The plain three-plane form
// with the pre-split starts its sum from the low-pass and writes whole planes;
// every other form writes the interior, adding the low-pass back when it was
// split off.
template <typename Img>
int singleScale(Img& image, const float* splitSigma, int medianType, int orientations, const SingleScaleCoring& cor) {
    constexpr int planes = kPlanes<Img>;
    const int w = image.width, h = image.height;
    OrientKernelTable table;
    if (w <= 16 || h <= 16 || !orientKernelTable(orientations, &table)) return 0;
    const bool blended = cor.orientationWeights != nullptr;
    Img s1(w, h), s2(w, h);
    if (cor.medianBeforeWork) runMedian(image, medianType);
    SingleScaleWork<Img> work(w, h, blended);
    if (!cor.medianBeforeWork) runMedian(image, medianType);

    const bool split = preSplitRuns(image, splitSigma);
    const bool lowInSum = split && planes > 1 && !blended;
    if (split) {
        preSplit(image, s1, s2, splitSigma);
        convertImage(s1, work.f1);
    } else {
        convertImage(image, work.f1);
    }
    if (lowInSum)
        convertImage(s2, work.out);
    else
        fillZero(work.out);
    if (blended) fillZero(work.acc2);

    const ImSize roi = interiorSize(w, h);
    Plane<float>& m = work.m;
    Plane<float>& f = work.f;
    Plane<float>& b = work.b;
    float* mi = in8(m.data, m.step);
    float* fi = in8(f.data, f.step);
    float* bi = in8(b.data, b.step);
    for (int k = 0; k < table.pairs; ++k) {
        if (planes > 1) fillPlane(0.0f, f);
        for (int c = 0; c < planes; ++c) {
            const bool keep = blended && planes > 1;  // the magnitude is summed over the planes later
            float* mc = keep ? in8(planeOf(work.mags, c), work.mags.step) : mi;
            const int mcStep = keep ? work.mags.step : m.step;
            orientedMagnitude(planeOf(work.f1, c), work.f1.step, planeOf(work.a, c), work.a.step, b.data, b.step, mc,
                              mcStep, roi, table, k);
            if (planes == 1) {
                kitSubC_32f_C1(mc, mcStep, cor.noise[c], fi, f.step, roi);
                kitMulC_32f_C1I(cor.scale[c], fi, f.step, roi);
                continue;
            }
            if (keep)
                kitSubC_32f_C1(mc, mcStep, cor.noise[c], mi, m.step, roi);
            else
                kitSubC_32f_C1I(cor.noise[c], mi, m.step, roi);
            kitMulC_32f_C1I(cor.scale[c], mi, m.step, roi);
            kitAdd_32f_C1I(mi, m.step, fi, f.step, roi);
        }
        kitThresholdLT_32f_C1I(fi, f.step, roi, cor.lower);
        kitThresholdGT_32f_C1I(fi, f.step, roi, cor.upper);
        addWeighted(fi, f.step, work.a, blended ? work.acc2 : work.out, roi);
        if (!blended) continue;
        if (planes > 1) {  // m = m_0 + m_1 + m_2
            const int ms = work.mags.step;
            kitCopy_32f_C1(in8(planeOf(work.mags, 0), ms), ms, mi, m.step, roi);
            for (int c = 1; c < planes; ++c) kitAdd_32f_C1I(in8(planeOf(work.mags, c), ms), ms, mi, m.step, roi);
        }
        blendTerms(bi, b.step, mi, m.step, fi, f.step, cor.orientationWeights[k], *work.sums, roi);  // G in b
        addWeighted(bi, b.step, work.a, work.out, roi);
    }
    if (blended) {
        BlendSums& sums = *work.sums;
        kitDiv_32f_C1I(in8(sums.den.data, sums.den.step), sums.den.step, in8(sums.h.data, sums.h.step), sums.h.step,
                       roi);
        for (int c = 0; c < planes; ++c)
            blendFinish(in8(planeOf(work.out, c), work.out.step), work.out.step,
                        in8(planeOf(work.acc2, c), work.acc2.step), work.acc2.step, sums, cor.amount, cor.blend, roi);
    }
    if (lowInSum) {
        convertImage(work.out, image);
        return 1;
    }
    for (int c = 0; c < planes; ++c)
        writeInterior(planeOf(work.out, c), work.out.step, planeOf(image, c), image.step,
                      split ? planeOf(s2, c) : nullptr, s2.step, planeOf(s1, c), s1.step, roi);
    return 1;
}

// The 16-bit multi-scale variants: after the size and orientation tests, the
// float copy, the split (makeSplit(w, h) returns it, with any work plane it
// owns) and the coring's planes are allocated; then the median, the coring of
// the float copy (factor as in multiScaleCoring) and the result rounded back.
template <typename Img, typename MakeSplit>
int multiScale16(Img& image, int medianType, const float* noise, const float* gain, const float* upper, float lower,
                 int orientations, int scales, float factor, MakeSplit&& makeSplit) {
    using Rec = typename FloatRecord<Img>::type;
    const int w = image.width, h = image.height;
    OrientKernelTable table;
    if (w <= 24 || h <= 24 || !orientKernelTable(orientations, &table)) return 0;
    Rec f1(w, h);
    auto split = makeSplit(w, h);
    wavelet_detail::MultiScaleWork<Rec> work(w, h);
    runMedian(image, medianType);
    convertImage(image, f1);
    wavelet_detail::multiScaleCoring(f1, work, table, noise, gain, upper, lower, scales, factor, split);
    convertImage(work.low, image);
    return 1;
}

}  // namespace

// ---- splits -------------------------------------------------------------------------------------

int lpfHpf_32f_P3(Planes3<float>* src, Planes3<float>* dst, float sigma, Plane<float>* scratch) {
    return guassLPFHPF(src, dst, sigma, scratch);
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
    return multiScale16(*image, medianType, noise, gain, upper, lower, orientations, scales, 0.33333334f,
                        [](int w, int h) {
                            return [scratch = Plane<float>(w, h)](Planes3<float>& s, Planes3<float>& d,
                                                                   float sigma) mutable {
                                lpfHpf_32f_P3(&s, &d, sigma, &scratch);
                            };
                        });
}

int xqwldn4scale_32f_C1I(Plane<float>* image, const float* noise, const float* gain, const float* upper, float lower,
                         int orientations, int scales) {
    const int w = image->width, h = image->height;
    OrientKernelTable table;
    if (w <= 24 || h <= 24 || !orientKernelTable(orientations, &table)) return 0;
    wavelet_detail::MultiScaleWork<Plane<float>> work(w, h);
    wavelet_detail::multiScaleCoring(*image, work, table, noise, gain, upper, lower, scales, 1.0f,
                                     [](Plane<float>& s, Plane<float>& d, float sigma) { lpfHpf_32f_C1(&s, &d, sigma); });
    copyImage(work.low, *image);
    return 1;
}

int xqwldn4scale_16s_C1I(Plane<short>* image, int medianType, const float* noise, const float* gain,
                         const float* upper, float lower, int orientations, int scales) {
    return multiScale16(*image, medianType, noise, gain, upper, lower, orientations, scales, 1.0f, [](int, int) {
        return [](Plane<float>& s, Plane<float>& d, float sigma) { lpfHpf_32f_C1(&s, &d, sigma); };
    });
}

// ---- single-scale ---------------------------------------------------------------------------------

int xqwldn_16s_C1I(Plane<short>* image, const float* splitSigma, int medianType, float noise, float gain, float upper,
                   float lower, int orientations) {
    if (static_cast<double>(noise) < 1e-20 && static_cast<double>(gain) < 0.5) return 0;
    const float scale = coringScale(1.0f, noise, gain);
    return singleScale(*image, splitSigma, medianType, orientations, SingleScaleCoring{&noise, &scale, lower, upper});
}

int xqwldn_16sRGB_P3I(Planes3<short>* image, const float* splitSigma, int medianType, const float* noise,
                      const float* gain, float upper, float lower, int orientations) {
    float scale[3];
    for (int c = 0; c < 3; ++c) scale[c] = coringScale(0.33333334f, noise[c], gain[c]);
    return singleScale(*image, splitSigma, medianType, orientations, SingleScaleCoring{noise, scale, lower, upper});
}

int xqwldnEx_16s_C1I(Plane<short>* image, const float* splitSigma, int medianType, float noise, float amount,
                     float blend, const float* orientationWeights, float lower, int orientations) {
    const float scale = 1.0f / (3.0f * noise + 1e-10f);
    return singleScale(*image, splitSigma, medianType, orientations,
                       SingleScaleCoring{&noise, &scale, lower, 1.0f, orientationWeights, amount, blend, true});
}

int xqwldnEx_16sRGB_P3I(Planes3<short>* image, const float* splitSigma, int medianType, const float* noise,
                        const float* gain, float upper, float blend, const float* orientationWeights, float lower,
                        int orientations) {
    float scale[3];
    for (int c = 0; c < 3; ++c) scale[c] = coringScale(0.33333334f, noise[c], gain[c]);
    return singleScale(*image, splitSigma, medianType, orientations,
                       SingleScaleCoring{noise, scale, lower, upper, orientationWeights, upper, blend, false});
}
