/*
 * kelvo-enhance's JPEG quality estimate (see jpeg_quality.h).
 */
#include "jpeg_quality.h"

#include <stdlib.h>

/* The luminance table of the JPEG standard's example (quality 50), natural order. */
static const int standardLuminance[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,  14, 13, 16, 24,  40,  57,
    69, 56, 14, 17, 22, 29,  51,  87,  80,  62, 18, 22, 37, 56,  68,  109, 103, 77, 24, 35, 55,  64,
    81, 104, 113, 92, 49, 64, 78,  87,  103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

/* Step k of the table written at `quality`, as encoders that follow the
 * common quality scale make it (baseline: steps 1 to 255). */
static int scaledStep(int k, int quality) {
    const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    const int v = (standardLuminance[k] * scale + 50) / 100;
    return v < 1 ? 1 : v > 255 ? 255 : v;
}

int estimateJpegQuality(const uint16_t table[64], int* exact) {
    int best = 0;
    long bestError = -1;
    for (int q = 1; q <= 100; ++q) {
        long error = 0;
        for (int k = 0; k < 64; ++k) error += labs((long)table[k] - scaledStep(k, q));
        if (bestError < 0 || error <= bestError) { /* ties: the higher quality */
            bestError = error;
            best = q;
        }
    }
    *exact = bestError == 0;
    return best;
}

/* The library's de-JPEG round trips run at quality 100 - 85 x strength. */
double jpegArtefactStrength(int quality) {
    if (quality >= JPEG_CLEAN_QUALITY) return 0.0;
    const double s = (100.0 - quality) / 85.0;
    return s > 1.0 ? 1.0 : s;
}
