/*
 * kelvo-enhance's automatic denoise choice (see denoise_choice.h).
 *
 * The noise measurement reads fine texture (fur, foliage, gravel) as noise as
 * well, so a texture-rich clean photograph measures like a noisy one. The two
 * differ when the image is averaged over 2 x 2 blocks: white noise falls to
 * half, texture stays (or grows: coarser structure comes within reach of the
 * measurement). Taking the two as independent parts that add in squares,
 *   full^2 = texture^2 + noise^2, half^2 = texture^2 + (noise / 2)^2,
 * the noise part is sqrt((full^2 - half^2) x 4 / 3). Denoising runs only when
 * that part is itself visible and carries most of the full-size measurement;
 * a photo whose measurement is mostly texture is left alone (on a photo with
 * dense texture, mild added noise is then left too; --denoise overrides).
 */
#include "denoise_choice.h"

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

/* Luma noise in 8-bit steps of a NoiseInfo record. */
static double noiseSteps(const NoiseInfo* n) { return n->v[1] / 1.4 * 255.0; }

/* The image averaged over 2 x 2 blocks (rounded), same format; NULL without memory. */
static unsigned char* halveImage(const unsigned char* pixels, int format, int step, int width, int height,
                                 int* halfStep) {
    const int w = width / 2, h = height / 2, wide = format == KELVO_FORMAT_RGB16;
    *halfStep = w * 3 * (wide ? 2 : 1);
    unsigned char* out = malloc((size_t)*halfStep * (size_t)h);
    if (out == NULL) return NULL;
    for (int y = 0; y < h; ++y) {
        const unsigned char* r0 = pixels + (size_t)(2 * y) * (size_t)step;
        const unsigned char* r1 = r0 + step;
        unsigned char* o = out + (size_t)y * (size_t)*halfStep;
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const size_t a = (size_t)(2 * x) * 3 + (size_t)c, b = a + 3;
                if (wide) {
                    uint16_t s[4], v;
                    memcpy(&s[0], r0 + 2 * a, 2);
                    memcpy(&s[1], r0 + 2 * b, 2);
                    memcpy(&s[2], r1 + 2 * a, 2);
                    memcpy(&s[3], r1 + 2 * b, 2);
                    v = (uint16_t)(((unsigned)s[0] + s[1] + s[2] + s[3] + 2) / 4);
                    memcpy(o + 2 * ((size_t)x * 3 + (size_t)c), &v, 2);
                } else {
                    o[(size_t)x * 3 + (size_t)c] = (unsigned char)((r0[a] + r0[b] + r1[a] + r1[b] + 2) / 4);
                }
            }
    }
    return out;
}

NoiseMeasure measureNoiseTwoScales(const unsigned char* pixels, int format, int step, int width, int height) {
    NoiseMeasure m;
    memset(&m, 0, sizeof m);
    m.full = m.half = m.noisePart = NAN;
    if (width < 16 || height < 16) return m;
    m.measured = vkDenoiseEstNoise((void*)pixels, format, step, width, height, &m.noise) == KELVO_OK;
    if (!m.measured) return m;
    m.full = noiseSteps(&m.noise);
    int halfStep = 0;
    unsigned char* half =
        width >= 32 && height >= 32 ? halveImage(pixels, format, step, width, height, &halfStep) : NULL;
    NoiseInfo h;
    if (half != NULL && vkDenoiseEstNoise(half, format, halfStep, width / 2, height / 2, &h) == KELVO_OK) {
        m.half = noiseSteps(&h);
        const double d = m.full * m.full - m.half * m.half;
        m.noisePart = d > 0.0 ? sqrt(d * 4.0 / 3.0) : 0.0;
    }
    free(half);
    return m;
}

/* The half-size measurement scatters by a few per cent on its own (on
 * photos with strong added noise and little texture the noise part came out
 * up to 4 % under the full-size figure), so the noise part is taken 5 %
 * higher, and never above the full-size figure. */
double noiseToRemove(const NoiseMeasure* m) {
    if (!m->measured) return NAN;
    if (isnan(m->noisePart)) return m->full;
    const double part = 1.05 * m->noisePart;
    return part < m->full ? part : m->full;
}

/* The record holds the luma noise as 1.4 x sigma on the 0..1 scale (element
 * 1) and its half-size level as 0.35 x that (element 4), as the library's
 * measurement writes them; the mean levels stay as measured. Without a
 * noise part the record stays as measured. */
NoiseInfo noiseRecordToRemove(const NoiseMeasure* m) {
    NoiseInfo n = m->noise;
    if (m->measured && !isnan(m->noisePart)) {
        const double level = noiseToRemove(m) / 255.0 * 1.4;
        n.v[1] = (float)level;
        n.v[4] = (float)(level * 0.35);
    }
    return n;
}

/* Clean photographs measure about 1 and are left alone: denoising them would
 * only soften their texture. From 1.5 up the non-local denoiser runs at
 * strength 0.6 (it adapts to the noise in the record by itself; on photos
 * with added Gaussian noise 0.6 came out best from the least to the most
 * noise), tuned by the caller to the noise part (noiseRecordToRemove): on a
 * noisy texture-rich photo the full-size figure counts the texture too, and
 * a denoiser tuned to it removes texture with the noise. The fraction of the
 * removed detail that is added back falls from its value at full-size noise
 * 3 to 0 at 7, where it is mostly noise; it stays with the full-size figure,
 * which holds the texture that the restore brings back (following the noise
 * part instead added back more noise where structure grows at half size, and
 * measured worse on noisy photos). Without a half-size measurement (an image
 * under 32 pixels) the full-size one decides alone. */
Denoise chooseDenoise(const NoiseMeasure* m, double detailRestore) {
    Denoise d = {0.0f, 0, (float)detailRestore, NULL};
    if (!m->measured) {
        d.why = "no noise measurement";
        return d;
    }
    if (!(m->full >= 1.5)) {
        d.why = "clean";
        return d;
    }
    if (!isnan(m->noisePart) && (m->noisePart < 1.5 || m->noisePart < 0.5 * m->full)) {
        d.why = "mostly fine texture, which stays at half size";
        return d;
    }
    d.strength = 0.6f;
    d.nonlocal = 1;
    const double sigma = m->full;
    if (sigma > 3.0) d.detailRestore = (float)(sigma >= 7.0 ? 0.0 : detailRestore * (7.0 - sigma) / 4.0);
    return d;
}
