// Gaussian kernel builders and the separable Gaussian filter of one float plane.
#pragma once

#include "image/error_codes.h"
#include "image/img.h"

// Builds a 2-D Gaussian kernel of 8-bit weights:
// size x size kernel, element (j, i) at j * size + i:
//   g = expf(-0.5 d2 / variance), d2 = (i - c)^2 + (j - c)^2, c = 0.5 size - 0.5,
//   element = trunc(255 g) (255 at the centre of an odd size).
// The buffer comes from the kit's vector allocator; the caller releases it with
// kitFree. Throws the integer 108 when it cannot be allocated (also for size <= 0).
unsigned char* creatGaussian2D_8u(float variance, int size);

// Builds a Gaussian-shaped structuring element for grey-level morphology.
// Non-flat structuring element: element = trunc((g - 1) x scale), g as above:
// 0 at the centre of an odd size, negative elsewhere. kitFree releases it;
// throws 108 like creatGaussian2D_8u.
int* creatGaussianMorph_32s(float variance, int size, int scale);

// Builds a normalised 1-D Gaussian kernel:
// values[i] = exp(-0.5 (i - c)^2 / sigma^2) (double exp), c = size / 2 (integer
// division), then every value divided by their single-precision sum.
void creatGaussian1D_32f(float* values, int size, float sigma);

// Separable Gaussian blur of the image (its `width` x `height` from `data`), in
// place; each direction runs only when its sigma exceeds 0.4 (compared in single
// precision, so a sigma of exactly 0.4 does nothing).
//  - vertical: n = 2 floor(trunc(4 sigmaY) / 2) + 3 taps, clamped to 5..17;
//  - horizontal: n = 2 floor(trunc(4 sigmaX) / 2) + 1 taps, clamped to 5..17;
//  - kernel[i] = exp(-0.5 (i - h)^2 / sigma^2) in double, h = n / 2, normalised to
//    sum 1; the first and last h rows (columns) of a pass are copied unfiltered.
// Returns the larger half-width h used (0 when nothing was done). A damaged guard
// row of the work image throws the integer 103 (after it is freed).
int gaussianFilter_32f_C1(GIMG<float>* image, float sigmaX, float sigmaY);
