/*
 * kelvo-enhance's automatic denoise choice (see denoise_choice.h).
 *
 * The noise measurement reads fine texture (fur, foliage, gravel) as noise as
 * well, so a texture-rich clean photograph measures like a noisy one. The two
 * differ when the image is averaged over 2 x 2 blocks: white noise falls to
 * half, texture stays (or grows: coarser structure comes within reach of the
 * measurement). Taking the two as independent parts that add in squares,
 *   full^2 = texture^2 + noise^2, half^2 = texture^2 + (noise / 2)^2,
 * the noise part is sqrt((full^2 - half^2) x 4 / 3). Denoising runs when that
 * part is itself visible and carries most of the full-size measurement.
 *
 * Where the measurement is mostly texture (or structure that grows at half
 * size, which hides the fall of the noise), one more sign tells noise from
 * texture: the colour differences. Texture and structure are nearly the same
 * in R, G and B, so they cancel in R - G and B - G; noise that came into each
 * of the three on its own (a sensor's, or noise added to each channel) does
 * not. So the noise of R - G, B - G and R - B is measured too, with the same
 * measurement, and the least of the three decides: a photo whose colour
 * differences are clean is left alone, one whose colour differences carry
 * clear noise is denoised, tuned to the luma noise that noise brings. Noise
 * that is the same in all three (a greyscale photo's) leaves no such sign,
 * and on dense texture is still taken for texture (--denoise overrides).
 */
#include "denoise_choice.h"

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

/* Flat grey with Gaussian noise of sigma 5, 10, 15, 20, 30 and 40 added to
 * the grey level measured 0.662, 0.662, 0.655, 0.654, 0.644 and 0.633 sigma
 * (512 x 512, three draws each); below sigma 5 the measurement moves in steps
 * of about 1.1. */
double gaussianSigmaOf(double figure) { return figure / MEASURE_PER_SIGMA; }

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

/* The measurement counts as mostly texture: visible at full size, but its
 * noise part is not visible or carries less than half of it. */
static int mostlyTexture(const NoiseMeasure* m) {
    return m->measured && m->full >= 1.5 && !isnan(m->noisePart) && (m->noisePart < 1.5 || m->noisePart < 0.5 * m->full);
}

/* Where the colour differences decide, a figure of their noise from which the
 * photo counts as noisy, and the luma noise that noise brings per unit of it:
 * noise of standard deviation s in each of R, G and B on its own is noise of s
 * in (R - G) / sqrt 2 and of 0.668 s in the luma (0.299 R + 0.587 G +
 * 0.114 B). Clean photos and crops of dense texture measured at most 3.9 (a
 * baboon's fur, whose colours have fine texture of their own), Gaussian noise
 * of sigma s in each channel about 0.64 s whatever the texture (5.1 at
 * sigma 8). */
#define COLOUR_NOISE_MIN 4.5
#define LUMA_PER_COLOUR 0.668

/* The colour differences are measured on the centre of the image, at most
 * this many pixels each way (noise is everywhere alike; 4 megapixels measure
 * it as well as more). */
#define COLOUR_REGION 2048

/* The noise of (a - b) / sqrt 2 of two channels of a region of the image, in
 * 8-bit steps; NaN when not measured. The differences go to the measurement
 * unrounded, as a 16-bit grey image (`grey`: width x height pixels), where the
 * measurement reads finer steps than in 8 bits. */
static double channelDifferenceNoise(const unsigned char* pixels, int format, int step, int x0, int y0, int width,
                                     int height, int a, int b, uint16_t* grey) {
    const int wide = format == KELVO_FORMAT_RGB16;
    /* 8-bit samples to the library's 16-bit scale (255 is 32768). */
    const double scale = (wide ? 1.0 : 32768.0 / 255.0) / sqrt(2.0);
    for (int y = 0; y < height; ++y) {
        const unsigned char* in = pixels + (size_t)(y0 + y) * (size_t)step;
        uint16_t* out = grey + (size_t)y * (size_t)width * 3;
        for (int x = 0; x < width; ++x) {
            const size_t k = (size_t)(x0 + x) * 3;
            double d;
            if (wide) {
                uint16_t s[3];
                memcpy(s, in + 2 * k, sizeof s);
                d = (double)s[a] - (double)s[b];
            } else {
                d = (double)in[k + (size_t)a] - (double)in[k + (size_t)b];
            }
            const double v = d * scale + 16384.0;
            out[3 * (size_t)x] = out[3 * (size_t)x + 1] = out[3 * (size_t)x + 2] =
                (uint16_t)(v < 0.0 ? 0.0 : v > 32768.0 ? 32768.0 : v + 0.5);
        }
    }
    NoiseInfo n;
    return vkDenoiseEstNoise(grey, KELVO_FORMAT_RGB16, width * 6, width, height, &n) == KELVO_OK ? noiseSteps(&n)
                                                                                                : NAN;
}

/* The least noise of the three colour differences (colours with fine texture
 * of their own show it in some differences more than in others; noise shows
 * in all alike); NaN when not measured. */
static double colourDifferenceNoise(const unsigned char* pixels, int format, int step, int width, int height) {
    const int w = width < COLOUR_REGION ? width : COLOUR_REGION, h = height < COLOUR_REGION ? height : COLOUR_REGION;
    uint16_t* grey = malloc((size_t)w * (size_t)h * 3 * sizeof *grey);
    if (grey == NULL) return NAN;
    static const int pairs[3][2] = {{0, 1}, {2, 1}, {0, 2}};
    double least = NAN;
    for (int k = 0; k < 3; ++k) {
        const double c = channelDifferenceNoise(pixels, format, step, (width - w) / 2, (height - h) / 2, w, h,
                                                pairs[k][0], pairs[k][1], grey);
        if (isnan(c)) {
            least = NAN;
            break;
        }
        if (k == 0 || c < least) least = c;
    }
    free(grey);
    return least;
}

NoiseMeasure measureNoiseTwoScales(const unsigned char* pixels, int format, int step, int width, int height,
                                   int colour) {
    NoiseMeasure m;
    memset(&m, 0, sizeof m);
    m.full = m.half = m.noisePart = m.colour = NAN;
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
    if (colour && mostlyTexture(&m)) m.colour = colourDifferenceNoise(pixels, format, step, width, height);
    return m;
}

/* The photo counts as noisy through its colour differences: they carry clear
 * noise, and the luma noise it brings is at least COLOUR_NOISE_SHARE of the
 * full-size figure (below that, texture so outweighs the noise that denoising
 * took more texture than noise: mild noise on a baboon's fur came out worse). */
#define COLOUR_NOISE_SHARE 0.4
int noiseFromColour(const NoiseMeasure* m) {
    return mostlyTexture(m) && m->colour >= COLOUR_NOISE_MIN &&
           LUMA_PER_COLOUR * m->colour >= COLOUR_NOISE_SHARE * m->full;
}

/* The half-size measurement scatters by a few per cent on its own (on
 * photos with strong added noise and little texture the noise part came out
 * up to 4 % under the full-size figure), so the noise part is taken 5 %
 * higher, and never above the full-size figure. */
double noiseToRemove(const NoiseMeasure* m) {
    if (!m->measured) return NAN;
    if (isnan(m->noisePart)) return m->full;
    if (noiseFromColour(m)) {
        const double luma = LUMA_PER_COLOUR * m->colour;
        return luma < m->full ? luma : m->full;
    }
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
 * under 32 pixels) the full-size one decides alone. Where it is mostly
 * texture, the colour differences decide, and the denoiser is tuned to the
 * luma noise their noise brings. */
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
    if (mostlyTexture(m) && !noiseFromColour(m)) {
        d.why = "mostly fine texture, which stays at half size, and clean colour differences";
        return d;
    }
    d.strength = 0.6f;
    d.nonlocal = 1;
    const double sigma = m->full;
    if (sigma > 3.0) d.detailRestore = (float)(sigma >= 7.0 ? 0.0 : detailRestore * (7.0 - sigma) / 4.0);
    return d;
}
