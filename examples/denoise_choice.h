/*
 * kelvo-enhance's automatic denoise choice: the noise measured at full and at
 * half size, and the denoise settings chosen from the two.
 */
#ifndef KELVO_EXAMPLES_DENOISE_CHOICE_H
#define KELVO_EXAMPLES_DENOISE_CHOICE_H

#include "kelvo/kelvo.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct NoiseMeasure {
    int measured;   /* the full-size measurement worked (noise holds its record) */
    NoiseInfo noise; /* the record for vkKelvoRgb3 */
    double full;    /* luma noise in 8-bit steps at full size, NaN when not measured */
    double half;    /* the same on the 2 x 2-averaged image, NaN when not measured */
    double noisePart; /* the part of `full` that falls as white noise does at half size */
    double colour;    /* the noise of the colour differences (R - G, B - G, R - B: the least),
                         measured only on a photo `full` counts mostly as texture; NaN otherwise */
} NoiseMeasure;

/* The noise figures are the library's measurement of the luma noise in 8-bit
 * steps. Gaussian noise of standard deviation sigma in the luma (added to R, G
 * and B alike) measures about MEASURE_PER_SIGMA x sigma; noise added to each
 * of R, G and B on its own is luma noise of 0.668 x its sigma. */
#define MEASURE_PER_SIGMA 0.65

/* The sigma of the Gaussian luma noise that measures `figure`. */
double gaussianSigmaOf(double figure);

/* The noise level handed to the library in 8-bit steps: the noise part (with
 * 5 % for the measurement's scatter, at most the full-size figure) when the
 * half-size measurement gave one, the full-size figure otherwise; NaN when
 * not measured. */
double noiseToRemove(const NoiseMeasure* m);

/* The measured record with its noise levels (full and half size) set to
 * noiseToRemove(m), so that the denoiser is tuned to the noise and not to the
 * texture that the full-size measurement also counts. */
NoiseInfo noiseRecordToRemove(const NoiseMeasure* m);

/* Measures an image of KELVO_FORMAT_RGB8 or KELVO_FORMAT_RGB16 pixels (rows
 * `step` bytes apart) at full size and on its 2 x 2 averages. Needs at least
 * 16 pixels each way for the first and 32 for the second. Where the two make
 * the full-size figure mostly texture and `colour` is set (a colour image),
 * also measures the noise of the colour differences. */
NoiseMeasure measureNoiseTwoScales(const unsigned char* pixels, int format, int step, int width, int height,
                                   int colour);

/* 1 when the measurement is mostly texture yet the colour differences carry
 * clear noise: the photo is taken as noisy texture. */
int noiseFromColour(const NoiseMeasure* m);

typedef struct Denoise {
    float strength;
    int nonlocal;
    float detailRestore;
    const char* why; /* a short reason when denoising stays off */
} Denoise;

/* The denoise settings for a measurement; detailRestore is the user's (or the
 * default) share of the removed detail to add back. */
Denoise chooseDenoise(const NoiseMeasure* m, double detailRestore);

#ifdef __cplusplus
}
#endif

#endif
