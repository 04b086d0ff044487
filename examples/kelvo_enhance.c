/*
 * kelvo-enhance: enhances a photograph with libkelvo.
 *
 * Reads a JPEG or a binary PPM (8 or 16 bits a sample), measures its noise with
 * vkDenoiseEstNoise, enhances it with vkKelvoRgb3 (the host's own allocation,
 * free and progress callbacks; a progress bar on stderr, Ctrl-C cancels through
 * the progress callback) and writes a JPEG or a PPM, chosen by the output file's
 * extension.
 *
 *   kelvo-enhance [options] input.{jpg,ppm} output.{jpg,ppm}
 *   kelvo-enhance --help
 */
#include <errno.h>
#include <signal.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h> /* after stdio.h: it uses FILE and size_t */

#include "kelvo/kelvo.h"
#include "kelvo_enhance_defaults.h"

/* ---- settings ------------------------------------------------------------------ */

typedef struct Setting {
    const char* flag;
    const char* help;
    double value; /* default, then the user's value */
    int integer;  /* taken as a whole number */
} Setting;

enum {
    S_LOCAL_CONTRAST,
    S_LOCAL_CONTRAST_SIZE,
    S_MID_BOOST,
    S_TONE,
    S_HEADROOM,
    S_FLOOR,
    S_DETAIL_RANGE,
    S_DETAIL_SIZE,
    S_DETAIL_EXPONENT,
    S_DETAIL_GAIN,
    S_DETAIL_MODE,
    S_SHARPEN,
    S_SATURATION_CONTRAST,
    S_SATURATION_CONTRAST_SIZE,
    S_SATURATION,
    S_SATURATION_EXPONENT,
    S_HUE_SHIFT,
    S_DENOISE,
    S_NONLOCAL,
    S_DETAIL_RESTORE,
    S_JPEG_ARTEFACTS,
    S_SCALE,
    S_QUALITY,
    S_COUNT
};

/* Flags and their defaults (kelvo_enhance_defaults.h). */
static Setting settings[S_COUNT] = {
    {"--local-contrast", "local contrast strength (0 off, 1 strong)", KE_LOCAL_CONTRAST, 0},
    {"--local-contrast-size", "local contrast cell size in pixels", KE_LOCAL_CONTRAST_SIZE, 0},
    {"--mid-boost", "extra local contrast in the mid-tones", KE_MID_BOOST, 0},
    {"--tone", "tone curve: > 0 lifts the shadows, < 0 deepens them", KE_TONE, 0},
    {"--headroom", "local contrast output headroom (0 full range)", KE_HEADROOM, 0},
    {"--floor", "local contrast output floor", KE_FLOOR, 0},
    {"--detail-range", "detail layer: edge threshold of the base (0 off)", KE_DETAIL_RANGE, 0},
    {"--detail-size", "detail layer: base cell size in pixels", KE_DETAIL_SIZE, 0},
    {"--detail-exponent", "detail layer: exponent of the detail magnitude", KE_DETAIL_EXPONENT, 0},
    {"--detail-gain", "detail layer: gain on the detail", KE_DETAIL_GAIN, 0},
    {"--detail-mode", "1: always split base and detail before local contrast", KE_DETAIL_MODE, 1},
    {"--sharpen", "unsharp mask gain (1 off, < 1 softens)", KE_SHARPEN, 0},
    {"--saturation-contrast", "local contrast of the saturation (0 off)", KE_SATURATION_CONTRAST, 0},
    {"--saturation-contrast-size", "saturation local contrast cell size in pixels", KE_SATURATION_CONTRAST_SIZE, 0},
    {"--saturation", "saturation gain (1 unchanged, 0 grey)", KE_SATURATION, 0},
    {"--saturation-exponent", "saturation curve exponent (< 1 lifts weak colours)", KE_SATURATION_EXPONENT, 0},
    {"--hue-shift", "hue shift in turns", KE_HUE_SHIFT, 0},
    {"--denoise", "denoise strength (0 off)", KE_DENOISE, 0},
    {"--nonlocal", "1: non-local denoising, 0: bilateral smoothing", KE_NONLOCAL, 1},
    {"--detail-restore", "fraction of the removed detail added back", KE_DETAIL_RESTORE, 0},
    {"--jpeg-artefacts", "JPEG-artefact removal strength (0 off)", KE_JPEG_ARTEFACTS, 0},
    {"--scale", "divide the spatial sizes by this (for reduced previews)", KE_SCALE, 1},
    {"--quality", "quality of a JPEG output file", KE_QUALITY, 1},
};

static void usage(FILE* out) {
    fprintf(out,
            "usage: kelvo-enhance [options] input output\n"
            "\n"
            "Enhances a photograph. input: JPEG or binary PPM (8 or 16 bits); output:\n"
            "a .jpg/.jpeg or .ppm file. Ctrl-C cancels.\n"
            "\n"
            "options (default in brackets):\n");
    for (int i = 0; i < S_COUNT; ++i)
        fprintf(out, "  %-28s %s [%g]\n", settings[i].flag, settings[i].help, settings[i].value);
    fprintf(out, "  %-28s %s\n", "--quiet", "no progress bar or report");
    fprintf(out, "  %-28s %s\n", "--help", "this text");
}

_Noreturn static void fail(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    fputs("kelvo-enhance: ", stderr);
    vfprintf(stderr, fmt, ap);
    fputc('\n', stderr);
    va_end(ap);
    exit(1);
}

/* ---- images ------------------------------------------------------------------------ */

typedef struct Image {
    int width, height;
    int format; /* KELVO_FORMAT_RGB8 or KELVO_FORMAT_RGB16 (samples 0..32768) */
    int step;   /* bytes per row */
    unsigned char* pixels;
} Image;

static Image newImage(int width, int height, int format) {
    Image im;
    im.width = width;
    im.height = height;
    im.format = format;
    im.step = width * (format == KELVO_FORMAT_RGB16 ? 6 : 3);
    im.pixels = malloc((size_t)im.step * (size_t)height);
    if (im.pixels == NULL) fail("out of memory for a %d x %d image", width, height);
    return im;
}

static Image readJpeg(FILE* f, const char* name) {
    struct jpeg_decompress_struct cinfo;
    struct jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) fail("%s: not a JPEG file", name);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 3) fail("%s: unsupported JPEG colour space", name);
    Image im = newImage((int)cinfo.output_width, (int)cinfo.output_height, KELVO_FORMAT_RGB8);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = im.pixels + (size_t)cinfo.output_scanline * (size_t)im.step;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return im;
}

/* Next header number of a PPM, skipping white space and comments. */
static long ppmNumber(FILE* f, const char* name) {
    int c = fgetc(f);
    for (;;) {
        if (c == '#') {
            while (c != '\n' && c != EOF) c = fgetc(f);
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            c = fgetc(f);
        } else {
            break;
        }
    }
    long v = 0;
    int digits = 0;
    while (c >= '0' && c <= '9') {
        v = v * 10 + (c - '0');
        if (v > 1000000000L) fail("%s: PPM header value too large", name);
        c = fgetc(f);
        ++digits;
    }
    if (digits == 0) fail("%s: bad PPM header", name);
    return v; /* the single white-space character after it is consumed */
}

static Image readPpm(FILE* f, const char* name) {
    if (fgetc(f) != 'P' || fgetc(f) != '6') fail("%s: not a binary PPM (P6) file", name);
    const long w = ppmNumber(f, name), h = ppmNumber(f, name), maxval = ppmNumber(f, name);
    if (w < 1 || h < 1 || w > 100000 || h > 100000 || maxval < 1 || maxval > 65535) fail("%s: bad PPM header", name);
    const int wide = maxval > 255;
    Image im = newImage((int)w, (int)h, wide ? KELVO_FORMAT_RGB16 : KELVO_FORMAT_RGB8);
    const size_t samples = (size_t)w * 3;
    unsigned char* row = malloc(samples * (wide ? 2 : 1));
    if (row == NULL) fail("out of memory");
    for (long y = 0; y < h; ++y) {
        if (fread(row, wide ? 2 : 1, samples, f) != samples) fail("%s: PPM data ends early", name);
        unsigned char* out = im.pixels + (size_t)y * (size_t)im.step;
        for (size_t k = 0; k < samples; ++k) {
            if (wide) {
                /* big-endian 0..maxval -> 0..32768, the library's 16-bit range */
                const unsigned v = ((unsigned)row[2 * k] << 8) | row[2 * k + 1];
                const uint16_t s = (uint16_t)((v * 32768u + (unsigned)maxval / 2) / (unsigned)maxval);
                memcpy(out + 2 * k, &s, 2);
            } else {
                out[k] = (unsigned char)((row[k] * 255u + (unsigned)maxval / 2) / (unsigned)maxval);
            }
        }
    }
    free(row);
    return im;
}

static Image readImage(const char* name) {
    FILE* f = fopen(name, "rb");
    if (f == NULL) fail("%s: %s", name, strerror(errno));
    const int c0 = fgetc(f), c1 = fgetc(f);
    rewind(f);
    Image im;
    if (c0 == 0xFF && c1 == 0xD8)
        im = readJpeg(f, name);
    else if (c0 == 'P' && c1 == '6')
        im = readPpm(f, name);
    else
        fail("%s: neither a JPEG nor a binary PPM file", name);
    fclose(f);
    return im;
}

/* Sample k of row y as 8 bits. */
static unsigned char sample8(const Image* im, int y, size_t k) {
    const unsigned char* row = im->pixels + (size_t)y * (size_t)im->step;
    if (im->format == KELVO_FORMAT_RGB8) return row[k];
    uint16_t s;
    memcpy(&s, row + 2 * k, 2);
    const unsigned v = s > 32768 ? 32768u : s;
    return (unsigned char)((v * 255u + 16384u) / 32768u);
}

static int endsWith(const char* s, const char* tail) {
    const size_t n = strlen(s), m = strlen(tail);
    if (n < m) return 0;
    for (size_t i = 0; i < m; ++i) {
        char a = s[n - m + i];
        if (a >= 'A' && a <= 'Z') a = (char)(a - 'A' + 'a');
        if (a != tail[i]) return 0;
    }
    return 1;
}

static void writeImage(const Image* im, const char* name, int quality) {
    const int jpeg = endsWith(name, ".jpg") || endsWith(name, ".jpeg");
    if (!jpeg && !endsWith(name, ".ppm")) fail("%s: use a .jpg, .jpeg or .ppm output file", name);
    FILE* f = fopen(name, "wb");
    if (f == NULL) fail("%s: %s", name, strerror(errno));
    const size_t samples = (size_t)im->width * 3;
    if (jpeg) {
        struct jpeg_compress_struct cinfo;
        struct jpeg_error_mgr jerr;
        cinfo.err = jpeg_std_error(&jerr);
        jpeg_create_compress(&cinfo);
        jpeg_stdio_dest(&cinfo, f);
        cinfo.image_width = (JDIMENSION)im->width;
        cinfo.image_height = (JDIMENSION)im->height;
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_RGB;
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, quality, TRUE);
        jpeg_start_compress(&cinfo, TRUE);
        unsigned char* row = malloc(samples);
        if (row == NULL) fail("out of memory");
        for (int y = 0; y < im->height; ++y) {
            for (size_t k = 0; k < samples; ++k) row[k] = sample8(im, y, k);
            JSAMPROW r = row;
            jpeg_write_scanlines(&cinfo, &r, 1);
        }
        free(row);
        jpeg_finish_compress(&cinfo);
        jpeg_destroy_compress(&cinfo);
    } else if (im->format == KELVO_FORMAT_RGB8) {
        fprintf(f, "P6\n%d %d\n255\n", im->width, im->height);
        for (int y = 0; y < im->height; ++y) fwrite(im->pixels + (size_t)y * (size_t)im->step, 1, samples, f);
    } else {
        fprintf(f, "P6\n%d %d\n65535\n", im->width, im->height);
        unsigned char* row = malloc(samples * 2);
        if (row == NULL) fail("out of memory");
        for (int y = 0; y < im->height; ++y) {
            const unsigned char* in = im->pixels + (size_t)y * (size_t)im->step;
            for (size_t k = 0; k < samples; ++k) {
                uint16_t s;
                memcpy(&s, in + 2 * k, 2);
                const unsigned v = s > 32768 ? 32768u : s;
                const unsigned o = (v * 65535u + 16384u) / 32768u;
                row[2 * k] = (unsigned char)(o >> 8);
                row[2 * k + 1] = (unsigned char)(o & 0xFF);
            }
            fwrite(row, 2, samples, f);
        }
        free(row);
    }
    if (fclose(f) != 0) fail("%s: write failed", name);
}

/* ---- callbacks ------------------------------------------------------------------ */

typedef struct Host {
    int quiet;
    int lastPercent;
    size_t inUse, peak; /* bytes handed to the library through alloc */
} Host;

static volatile sig_atomic_t interrupted = 0;

static void onInterrupt(int sig) {
    (void)sig;
    interrupted = 1;
}

/* Each block carries its size in front of it, so free knows what went back. */
static void* hostAlloc(size_t size, void* user) {
    Host* host = user;
    size_t* p = malloc(size + 16);
    if (p == NULL) return NULL; /* the library then uses its own heap */
    p[0] = size;
    host->inUse += size;
    if (host->inUse > host->peak) host->peak = host->inUse;
    return (unsigned char*)p + 16;
}

static void hostFree(void* block, void* user) {
    Host* host = user;
    size_t* p = (size_t*)((unsigned char*)block - 16);
    host->inUse -= p[0];
    free(p);
}

static int hostProgress(int done, int total, void* user) {
    Host* host = user;
    if (!host->quiet && total > 0) {
        const int percent = (int)((long long)done * 100 / total);
        if (percent != host->lastPercent) {
            const int width = 40, filled = percent * width / 100;
            char bar[41];
            for (int i = 0; i < width; ++i) bar[i] = i < filled ? '#' : '.';
            bar[width] = '\0';
            fprintf(stderr, "\r[%s] %3d%%", bar, percent);
            fflush(stderr);
            host->lastPercent = percent;
        }
    }
    return interrupted ? 0 : 1;
}

/* ---- main ------------------------------------------------------------------------ */

static double parseNumber(const char* flag, const char* text) {
    char* end = NULL;
    errno = 0;
    const double v = strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0') fail("%s: not a number: %s", flag, text);
    return v;
}

int main(int argc, char** argv) {
    const char* files[2] = {NULL, NULL};
    int nfiles = 0, quiet = 0;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) {
            usage(stdout);
            return 0;
        }
        if (strcmp(a, "--quiet") == 0) {
            quiet = 1;
            continue;
        }
        if (a[0] == '-' && a[1] == '-') {
            const char* eq = strchr(a, '=');
            const size_t len = eq ? (size_t)(eq - a) : strlen(a);
            int found = -1;
            for (int s = 0; s < S_COUNT; ++s)
                if (strlen(settings[s].flag) == len && strncmp(settings[s].flag, a, len) == 0) found = s;
            if (found < 0) fail("unknown option %s (see --help)", a);
            const char* text = eq ? eq + 1 : (i + 1 < argc ? argv[++i] : NULL);
            if (text == NULL) fail("%s needs a value", a);
            settings[found].value = parseNumber(settings[found].flag, text);
            continue;
        }
        if (nfiles == 2) fail("too many file names (see --help)");
        files[nfiles++] = a;
    }
    if (nfiles != 2) {
        usage(stderr);
        return 2;
    }

    Image src = readImage(files[0]);
    Image dst = newImage(src.width, src.height, src.format);
#define V(s) ((float)settings[s].value)
#define I(s) ((int)settings[s].value)

    NoiseInfo noise;
    memset(&noise, 0, sizeof noise);
    float denoise = V(S_DENOISE);
    const int measured = vkDenoiseEstNoise(src.pixels, src.format, src.step, src.width, src.height, &noise);
    if (measured != KELVO_OK) {
        if (!quiet) fprintf(stderr, "noise measurement not possible (%d): no denoising\n", measured);
        denoise = 0.0f;
    } else if (!quiet) {
        fprintf(stderr, "%s: %d x %d, %d-bit, noise level %.4f at mean level %.3f\n", files[0], src.width,
                src.height, src.format == KELVO_FORMAT_RGB16 ? 16 : 8, noise.v[1], noise.v[0]);
    }

    Host host = {quiet, -1, 0, 0};
    KelvoJob job;
    memset(&job, 0, sizeof job);
    job.format = src.format;
    job.src = src.pixels;
    job.srcStep = src.step;
    job.dst = dst.pixels;
    job.dstStep = dst.step;
    job.width = src.width;
    job.height = src.height;
    job.scale = I(S_SCALE);
    job.alloc = hostAlloc;
    job.free = hostFree;
    job.progress = hostProgress;
    job.user = &host;

    signal(SIGINT, onInterrupt);
    const int rc = vkKelvoRgb3(&job, I(S_DETAIL_MODE), V(S_LOCAL_CONTRAST), V(S_LOCAL_CONTRAST_SIZE),
                               V(S_MID_BOOST), V(S_TONE), V(S_HEADROOM), V(S_FLOOR), V(S_DETAIL_RANGE),
                               V(S_DETAIL_SIZE), V(S_DETAIL_EXPONENT), V(S_DETAIL_GAIN), V(S_SHARPEN),
                               V(S_SATURATION_CONTRAST), V(S_SATURATION_CONTRAST_SIZE), V(S_SATURATION),
                               V(S_SATURATION_EXPONENT), V(S_HUE_SHIFT), denoise, &noise, V(S_DETAIL_RESTORE),
                               V(S_JPEG_ARTEFACTS), I(S_NONLOCAL));
    signal(SIGINT, SIG_DFL);
    if (!quiet && host.lastPercent >= 0) fputc('\n', stderr);
    if (rc == KELVO_CANCELLED) {
        fprintf(stderr, "kelvo-enhance: cancelled, nothing written\n");
        return 130;
    }
    if (rc != KELVO_OK) fail("vkKelvoRgb3 failed with %d", rc);

    writeImage(&dst, files[1], I(S_QUALITY));
    if (!quiet)
        fprintf(stderr, "wrote %s (library work buffers from the host: %.1f MB at most)\n", files[1],
                (double)host.peak / (1024.0 * 1024.0));
    free(src.pixels);
    free(dst.pixels);
    return 0;
}
