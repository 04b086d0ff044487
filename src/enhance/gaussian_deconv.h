// Sharpening of one float plane by Richardson-Lucy deconvolution with a Gaussian
// point-spread function, on the kit's Lucy-Richardson operations.
//
// The kernel edge, the iteration count and the width of the border that keeps
// the source all grow with sigma:
//
//   sigma           taps  iterations      sigma          border
//   < 0.6             3       5           < 0.65           4
//   0.6 .. < 0.9      5      10           0.65 .. < 1.0    5
//   0.9 .. < 1.4      7      15           1.0 .. < 1.5     6
//   >= 1.4            9      20           >= 1.5           8
//
// (kernel thresholds compared in double, border thresholds in single precision).
// The kernel is the separable sampled Gaussian g[j] g[k], g[i] = expf(-(i - c)^2 /
// (2 sigma^2)), c = taps / 2, normalised to sum 1. Every deconvolve() makes and
// releases its kernel and kit state; only `iterations` keeps the last call's value.
//
// Safety rules beyond the plain algorithm:
//  - src and dst must be of one size: deconvolve() returns 2 and writes nothing
//    otherwise (or when either is null); they may be one image (in place, the
//    result goes through a work plane so that the border still comes from the
//    source);
//  - the border copy is limited to the plane, so a border wider than half the
//    plane copies the whole plane (dst = src) and never reads outside it;
//  - when 2 sigma^2 is not a positive float (sigma 0, NaN, or too small to square)
//    the kernel is the unit impulse: there is no blur to undo and dst = src;
//  - when the kit cannot make its state or refuses the deconvolution, dst = src
//    (the plane comes back unsharpened rather than with stale samples);
//  - makeKernel() and deconvolve() free a kernel left by an earlier makeKernel(),
//    and the destructor releases whatever is held.
//
// Errors: the integer 108 when the kernel cannot be allocated. One object is used
// by one thread at a time; the kit runs the deconvolution on the OpenMP thread
// team, with results that do not depend on the thread count.
#pragma once

#include "image/img.h"
#include "kit/kit.h"

class CGaussDeconv {
public:
    float* kernel = nullptr;             // taps x taps normalised Gaussian, row-major (kit allocation)
    KitDeconvLRState* state = nullptr;   // kit state, made and released within one deconvolve()
    int taps = 0;                        // kernel edge: 3, 5, 7 or 9
    int iterations = 20;                 // Lucy-Richardson iterations of the current call
    float threshold = 1e-4f;             // division guard handed to the kit's state

    CGaussDeconv() = default;
    CGaussDeconv(const CGaussDeconv&) = delete;
    CGaussDeconv& operator=(const CGaussDeconv&) = delete;
    ~CGaussDeconv() { release(); }

    // Writes the deconvolved src into dst (same size) and keeps a border of the
    // source (see the table). Returns 0; 2 when the sizes differ or an image is
    // null. Throws 108 when the kernel cannot be allocated.
    int deconvolve(GIMG<float>* src, GIMG<float>* dst, float sigma);

    // Releases the kit state and the kernel if present and sets taps to 0.
    // Returns 0; safe at any time.
    int release();

    // Chooses taps and iterations for sigma and leaves the normalised kernel in
    // the object. Throws 108 when the kernel cannot be allocated.
    void makeKernel(float sigma);

    // Border kept from the source for sigma: 4, 5, 6 or 8.
    static int borderFor(float sigma);
};
