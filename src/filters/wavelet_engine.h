// The steps shared by the wavelet denoisers (wavelet_denoiser.h,
// wavelet_variants.h): the interior of a plane, the oriented filtering, the
// per-band weight and its accumulation, and the multi-scale coring itself,
// written once over the record type (Planes3<float>: three planes, one weight for
// all of them; Plane<float>: one plane) and the low-pass / high-pass split.
//
// All per-sample work is a kit operation over the interior rectangle
// (origin (8, 8), size (W - 16) x (H - 16)); the kit's statuses are not examined.
// Loops over the planes of a three-plane record run on the team when
// worthATeam says so; each iteration touches only its own plane.
#pragma once

#include <cstdint>

#include "filters/wavelet_denoiser.h"
#include "kit/kit_parallel_policy.h"
#include "image/plane.h"
#include "image/plane_routines.h"
#include "image/team_loop.h"
#include "kit/kit.h"

namespace wavelet_detail {

// Plane c of a record, and a record type's plane count.
template <typename T>
T* planeOf(const Planes3<T>& r, int c) {
    return r.plane(c);
}
template <typename T>
T* planeOf(const Plane<T>& r, int) {
    return r.data;
}
template <typename T>
constexpr int planeCount(const Planes3<T>*) {
    return 3;
}
template <typename T>
constexpr int planeCount(const Plane<T>*) {
    return 1;
}
template <typename Rec>
inline constexpr int kPlanes = planeCount(static_cast<Rec*>(nullptr));

// Whether the plane loops over a record of w x h samples per plane run on the team.
template <typename Rec>
bool planesOnTeam(int w, int h) {
    return kPlanes<Rec> > 1 && worthATeam(std::int64_t{kPlanes<Rec>} * w * h);
}

template <typename T>
T* at(T* plane, int step, int x, int y) {
    return plane_detail::offsetBytes(plane, static_cast<std::ptrdiff_t>(y) * step) + x;
}

inline ImSize interiorSize(int w, int h) { return ImSize{w - 2 * kWaveletFrame, h - 2 * kWaveletFrame}; }

// Sets the margins of width `band` of every plane from the nearest inner sample
// (when an inner area remains).
template <typename Rec>
void replicateBand(Rec& r, int band) {
    if (band > 0 && r.width > 2 * band && r.height > 2 * band) replicateBorder(r, band, band, band, band);
}

// dst_c (interior) = src_c convolved with the kernel, centred; the frame of dst
// then replicates the interior.
template <typename Rec>
void orientedResponse(const Rec& src, Rec& dst, const float* kernel, const OrientKernelTable& t, bool team) {
    const ImSize roi = interiorSize(src.width, src.height);
    const int f = kWaveletFrame;
    runTasksOnTeam(kPlanes<Rec>, team, [&](int c) {
        kitFilter_32f_C1(at(planeOf(src, c), src.step, f, f), src.step, at(planeOf(dst, c), dst.step, f, f), dst.step,
                         roi, kernel, ImSize{t.size, t.size}, ImPoint{t.anchor, t.anchor});
    });
    replicateBand(dst, f);
}

// Weight of one band from its even part X and odd part Y (Y made absolute in
// place), into weight, clamped to [lower, upper]; then L_c += weight x X_c.
// factor: 0.33333334 for three planes (the mean over the planes), 1 for one.
template <typename Rec>
void weightAndAccumulate(const Rec& x, Rec& y, Rec& low, Plane<float>& mag, Plane<float>& weight,
                         const float* noise, const float* gain, float upper, float lower, float factor, bool team) {
    constexpr int planes = kPlanes<Rec>;
    const ImSize roi = interiorSize(x.width, x.height);
    const int f = kWaveletFrame;
    float* fw = at(weight.data, weight.step, f, f);
    float* m = at(mag.data, mag.step, f, f);
    fillPlane(0.0f, weight);
    for (int c = 0; c < planes; ++c) {
        const float ng = noise[c] * gain[c];
        const float s = factor / (ng > 1e-15f ? ng : 1e-15f);
        float* yc = at(planeOf(y, c), y.step, f, f);
        kitAbs_32f_C1(at(planeOf(x, c), x.step, f, f), x.step, m, mag.step, roi);
        kitAbs_32f_C1I(yc, y.step, roi);
        kitAdd_32f_C1I(yc, y.step, m, mag.step, roi);
        kitSubC_32f_C1I(noise[c], m, mag.step, roi);
        kitMulC_32f_C1I(s, m, mag.step, roi);
        kitAdd_32f_C1I(m, mag.step, fw, weight.step, roi);
    }
    kitThresholdLT_32f_C1I(fw, weight.step, roi, lower);
    kitThresholdGT_32f_C1I(fw, weight.step, roi, upper);
    runTasksOnTeam(planes, team, [&](int c) {
        kitAddProduct_32f_C1I(fw, weight.step, at(planeOf(x, c), x.step, f, f), x.step,
                              at(planeOf(low, c), low.step, f, f), low.step, roi);
    });
}

// Work planes of the multi-scale coring, all of the image's size: low (the
// result), a and b (even and odd responses), p and q (the band split off them),
// mag (one plane's band magnitude) and weight.
template <typename Rec>
struct MultiScaleWork {
    Rec low, a, b, p, q;
    Plane<float> mag, weight;
    MultiScaleWork(int w, int h) : low(w, h), a(w, h), b(w, h), p(w, h), q(w, h), mag(w, h), weight(w, h) {}
};

// Multi-scale coring. `image` holds the input and is left holding the high-pass;
// work.low receives the result (the low-pass plus the weighted even bands).
// split(src, dst, sigma) is the low-pass / high-pass split. noise and gain hold
// planes x n entries (entry planes x b + c), upper n.
template <typename Rec, typename Split>
void multiScaleCoring(Rec& image, MultiScaleWork<Rec>& work, const OrientKernelTable& t, const float* noise,
                      const float* gain, const float* upper, float lower, int scales, float factor, Split&& split) {
    constexpr int planes = kPlanes<Rec>;
    const bool team = planesOnTeam<Rec>(image.width, image.height);
    float sigmas[4];
    const int n = waveletSigmas(scales, sigmas);

    split(image, work.low, sigmas[0]);
    for (int k = 0; k < t.pairs; ++k) {
        orientedResponse(image, work.a, t.even(k), t, team);
        orientedResponse(image, work.b, t.odd(k), t, team);
        for (int band = 0; band + 1 < n; ++band) {
            split(work.a, work.p, sigmas[band + 1]);
            split(work.b, work.q, sigmas[band + 1]);
            weightAndAccumulate(work.p, work.q, work.low, work.mag, work.weight, noise + planes * band,
                                gain + planes * band, upper[band], lower, factor, team);
        }
        weightAndAccumulate(work.a, work.b, work.low, work.mag, work.weight, noise + planes * (n - 1),
                            gain + planes * (n - 1), upper[n - 1], lower, factor, team);
    }
}

}  // namespace wavelet_detail
