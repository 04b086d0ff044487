// Variants of the oriented wavelet denoiser (wavelet_denoiser.h) for signed
// 16-bit planes and single planes, built from the same kernel tables, interior
// (origin (8, 8), size (W - 16) x (H - 16)) and coring weight. They keep no
// state; the multi-scale variants of three planes run their plane loops on the
// team when worthATeam says so, and the kit's passes split large planes across
// the team outside a parallel region; results never depend on the thread count.
// They return 1 when they processed the image and 0, with nothing allocated and
// the image unchanged, when the size or orientation test fails (orientations 4:
// 7 x 7 table, 8: 9 x 9 table).
//
// 16-bit samples are signed; they enter float exactly and come back rounded to
// nearest, ties to even, saturated to -32768..32767. medianType 1..4 first runs
// the median of that type in place (1 cross 3 x 3, 2 square 3 x 3, 3 5 x 5, 4
// 7 x 7); any other value skips it.
//
// Multi-scale (W and H above 24; scales as in wavelet_denoiser.h: n = 2, 3 or 4
// bands): the denoiser's algorithm with the splits lpfHpf_32f_P3 (three planes)
// or lpfHpf_32f_C1 (one plane, through 16-bit integer samples). Three planes:
// noise and gain hold 3n values (entry 3b + c), one weight per sample from the
// mean over the planes. One plane: n values, weight
// clamp((|even| + |odd| - noise[b]) / max(noise[b] gain[b], 1e-15), lower, upper[b]).
// The whole image is replaced by the result (its frame by the edge-replicated
// low-pass).
//
// Single-scale (W and H above 16): an optional 16-bit Gaussian pre-split
// (splitSigma = {horizontal, vertical}; one plane: unless splitSigma[0] < 0.2;
// three planes: unless both are below 0.2) into a low-pass S2 and the saturated
// high-pass S1; the oriented coring applied once to the high-pass (or to the
// image without the pre-split), summed over the orientations, rounded, and the
// low-pass added back with saturation. Only the interior is written, except by
// xqwldn_16sRGB_P3I with the pre-split, which writes whole planes (the frame
// receiving the low-pass S2). The blended forms mix the plain coring with an
// orientation-weighted form: result = low-pass + amount x (blend x (sum G_k F_k
// e_k) (sum G_k F_k) / (1e-20 + sum G_k^2) + (1 - blend) x sum F_k e_k), the
// second term only when blend < 0.99, with G_k = orientationWeights[k] x m_k.
//
// Failures: MemoryException when a work plane cannot be allocated (the planes
// made so far are released; the image is unchanged, except in xqwldnEx_16s_C1I,
// which allocates its float planes after the median).
#pragma once

#include "image/plane.h"

// lpfHpf_32f_P3: low-pass / high-pass split of three float planes, the blur
// running serially through `scratch`: guassLPFHPF (wavelet_denoiser.h) with that
// scratch. Returns 1.
int lpfHpf_32f_P3(Planes3<float>* src, Planes3<float>* dst, float sigma, Plane<float>* scratch);

// lpfHpf_32f_C1: low-pass / high-pass split of one float plane:
// dst = a copy of src blurred by gaussBlurVar_16s_C1I(sigma, sigma) (so on the
// 16-bit integer scale); src = src - dst over all samples. The blur's margin is
// replicated from the nearest filtered sample. Returns 1.
int lpfHpf_32f_C1(Plane<float>* src, Plane<float>* dst, float sigma);

// xqwldn4scale_*: multi-scale oriented wavelet denoising, in place: three signed
// 16-bit planes, one float plane, one signed 16-bit plane.
int xqwldn4scale_16sRGB_P3I(Planes3<short>* image, int medianType, const float* noise, const float* gain,
                            const float* upper, float lower, int orientations, int scales);
int xqwldn4scale_32f_C1I(Plane<float>* image, const float* noise, const float* gain, const float* upper, float lower,
                         int orientations, int scales);
int xqwldn4scale_16s_C1I(Plane<short>* image, int medianType, const float* noise, const float* gain,
                         const float* upper, float lower, int orientations, int scales);

// xqwldn_*: single-scale oriented wavelet denoising, in place: one signed 16-bit
// plane, three signed 16-bit planes. Also returns 0 when noise < 1e-20 and gain < 0.5.
int xqwldn_16s_C1I(Plane<short>* image, const float* splitSigma, int medianType, float noise, float gain, float upper,
                   float lower, int orientations);
int xqwldn_16sRGB_P3I(Planes3<short>* image, const float* splitSigma, int medianType, const float* noise,
                      const float* gain, float upper, float lower, int orientations);

// xqwldnEx_*: single-scale oriented wavelet denoising with the blended coring, in place.
// upper: the weight ceiling and the output amount; orientationWeights: one value
// per orientation.
int xqwldnEx_16sRGB_P3I(Planes3<short>* image, const float* splitSigma, int medianType, const float* noise,
                        const float* gain, float upper, float blend, const float* orientationWeights, float lower,
                        int orientations);
// Weight (m - noise) / (3 noise + 1e-10) clamped to [lower, 1].
int xqwldnEx_16s_C1I(Plane<short>* image, const float* splitSigma, int medianType, float noise, float amount,
                     float blend, const float* orientationWeights, float lower, int orientations);
