// Oriented multi-scale coring of a three-plane float image (the wavelet
// denoiser) and the kernel tables and low-pass / high-pass split it is built on.
//
// xqwldn4scale_32fRGB_P3IR(image, noise, gain, upper, lower, orientations, scales)
// splits the image into a Gaussian low-pass L (sigma[0]) and the high-pass H that
// remains, convolves H with the even (line-like) and odd (edge-like) kernel of
// each quadrature pair of the table chosen by orientations (4: orientKernels7,
// 7 x 7; 8: orientKernels9, 9 x 9), splits both responses into n scale bands
// with further Gaussians (scales 2: sigmas 4, 1.5; 3: 5, 2.2, 1; any other
// value: 6, 3, 1.5, 0.75; band 0 coarsest, the last band the remainder), and per
// band b forms one weight for all three planes:
//   w = clamp(sum_c (|even_c| + |odd_c| - noise[3b+c]) * s_bc, lower, upper[b]),
//   s_bc = 0.33333334 / max(noise[3b+c] * gain[3b+c], 1e-15)   (single precision),
// and adds w x even band to L, which becomes the result. All weighting and
// accumulation covers only the interior (8, 8) .. (W - 9, H - 9); the 8-sample
// frame is what the kernels and the Gaussian splits read.
//
// Frame content (ours to define): every split replicates its low-pass outward
// from the samples the Gaussian filters fully (band n / 2 of its kernel), and
// the oriented responses are replicated outward from the interior into their
// frame. So every plane read is defined, and the image's frame receives the
// low-pass L (edge-replicated within the kernel's band).
//
// Results: 1 when processed; 0 with nothing done and nothing allocated when W or
// H is below 25 or orientations is neither 4 nor 8. Seventeen float planes of the
// image's size live during the call; a plane that cannot be allocated throws
// MemoryException (the image is unchanged when that happens before the first
// split). The loops over the three planes run on the OpenMP team; the result does
// not depend on the thread count.
#pragma once

#include "image/plane.h"

// Quadrature pairs, pair k stored as its even kernel then its odd kernel, each
// row-major with row 0 at the top. Pair k's even kernel responds to lines at
// k x 45 degrees (7 x 7) or k x 22.5 degrees (9 x 9) from the vertical, turning
// towards the top-left to bottom-right diagonal. Even kernels are symmetric under
// a half turn, odd kernels antisymmetric.
extern const float orientKernels7[392];
extern const float orientKernels9[1296];

// One kernel table: `pairs` quadrature pairs of size x size taps, anchor at the centre.
struct OrientKernelTable {
    const float* taps = nullptr;
    int pairs = 0;
    int size = 0;
    int anchor = 0;

    const float* even(int k) const { return taps + static_cast<std::ptrdiff_t>(2 * k) * size * size; }
    const float* odd(int k) const { return taps + static_cast<std::ptrdiff_t>(2 * k + 1) * size * size; }
};

// The table for an orientation count (4 or 8); false for any other count.
bool orientKernelTable(int orientations, OrientKernelTable* table);

// The sigma list of a scales choice into sigmas[0..n-1]; returns n (2, 3 or 4).
int waveletSigmas(int scales, float sigmas[4]);

// Frame of 8 samples around the interior that the denoisers filter.
inline constexpr int kWaveletFrame = 8;

// guassLPFHPF: splits three float planes into a Gaussian low-pass and a high-pass
// ("low-pass filter, high-pass filter"):
// dst = Gaussian low-pass of src (guassFilter with sigma, or gaussBlur_32f_P3
// through `scratch` when one is given); then src = src - dst over all samples, so
// src holds the high-pass. dst is made src's size. The low-pass's band of n / 2
// samples at each edge, where the Gaussian does not reach, is replicated from the
// nearest filtered sample (so the two blurs give the same split). With sigma <=
// 0.4, or a plane too small for the kernel, the low-pass is the plane itself
// (dst = src, src = 0). Returns 1.
int guassLPFHPF(Planes3<float>* src, Planes3<float>* dst, float sigma, Plane<float>* scratch = nullptr);

// xqwldn4scale_32fRGB_P3IR: multi-scale ("4-scale") oriented wavelet denoising
// of three float planes, in place.
int xqwldn4scale_32fRGB_P3IR(Planes3<float>* image, const float* noise, const float* gain, const float* upper,
                             float lower, int orientations, int scales);
