/*
 * kelvo-enhance: enhances a photograph with libkelvo.
 *
 * Reads a JPEG or a binary PPM (8 or 16 bits a sample), measures its noise with
 * vkDenoiseEstNoise and chooses the denoise strength from it, enhances the image
 * with vkKelvoRgb3 (the host's own allocation, free and progress callbacks; a
 * progress bar on stderr, Ctrl-C cancels through the progress callback) and
 * writes a JPEG or a PPM, chosen by the output file's extension. A JPEG output
 * of a JPEG input keeps its EXIF and XMP blocks, its ICC profile and, for a
 * greyscale input, its single component (jpeg_metadata.h).
 *
 *   kelvo-enhance [options] input.{jpg,ppm} output.{jpg,ppm}
 *   kelvo-enhance --help
 *
 * Every failure ends with one line on stderr naming the file and the cause and
 * a non-zero exit status (1 for files and processing, 2 for the command line,
 * 130 after Ctrl-C). The output is written to a temporary file beside it and
 * renamed over it only when complete, so a failed run leaves no output file.
 */
#define _GNU_SOURCE /* ssize_t */

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <math.h>
#include <signal.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h> /* after stdio.h: it uses FILE and size_t */
#include <omp.h>

#include "kelvo/kelvo.h"
#include "denoise_choice.h"
#include "jpeg_metadata.h"
#include "jpeg_quality.h"
#include "kelvo_enhance_defaults.h"
#include "option_value.h"
#include "program_start.h"
#include "replace_file.h"

/* ---- settings ------------------------------------------------------------------ */

typedef struct Setting {
    const char* flag;
    const char* help;
    double value;    /* default, then the user's value */
    double min, max; /* accepted range, both ends included */
    int integer;     /* taken as a whole number */
    int given;       /* set on the command line */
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

/* Flags, defaults (kelvo_enhance_defaults.h) and ranges. The ranges keep every
 * setting where it does what its name says; the library itself takes any value. */
static Setting settings[S_COUNT] = {
    {"--local-contrast", "local contrast strength (0 off, 1 strong)", KE_LOCAL_CONTRAST, 0, 1, 0, 0},
    {"--local-contrast-size", "local contrast cell size in pixels", KE_LOCAL_CONTRAST_SIZE, 6, 1024, 0, 0},
    {"--mid-boost", "extra local contrast in the mid-tones (< 0 less)", KE_MID_BOOST, -1, 2, 0, 0},
    {"--tone", "tone curve: > 0 lifts the shadows, < 0 deepens them", KE_TONE, -2, 2, 0, 0},
    {"--headroom", "local contrast: output range left free at the top", KE_HEADROOM, 0, 0.5, 0, 0},
    {"--floor", "local contrast: lowest output level", KE_FLOOR, 0, 0.5, 0, 0},
    {"--detail-range", "detail layer: edge threshold of the base (0 off)", KE_DETAIL_RANGE, 0, 1, 0, 0},
    {"--detail-size", "detail layer: base cell size in pixels", KE_DETAIL_SIZE, 6, 256, 0, 0},
    {"--detail-exponent", "detail layer: exponent of the detail magnitude", KE_DETAIL_EXPONENT, 0.25, 4, 0, 0},
    {"--detail-gain", "detail layer: gain on the detail (1 unchanged)", KE_DETAIL_GAIN, 0, 4, 0, 0},
    {"--detail-mode", "1: always split base and detail before local contrast", KE_DETAIL_MODE, 0, 1, 1, 0},
    {"--sharpen", "unsharp mask gain (1 off, < 1 softens)", KE_SHARPEN, 0, 4, 0, 0},
    {"--saturation-contrast", "local contrast of the saturation (0 off)", KE_SATURATION_CONTRAST, 0, 1, 0, 0},
    {"--saturation-contrast-size", "saturation local contrast cell size in pixels", KE_SATURATION_CONTRAST_SIZE, 6,
     1024, 0, 0},
    {"--saturation", "saturation gain (1 unchanged, 0 grey)", KE_SATURATION, 0, 3, 0, 0},
    {"--saturation-exponent", "saturation curve exponent (< 1 lifts weak colours)", KE_SATURATION_EXPONENT, 0.25, 4,
     0, 0},
    {"--hue-shift", "hue shift in turns", KE_HUE_SHIFT, -1, 1, 0, 0},
    {"--denoise", "denoise strength (0 off; default: chosen from the noise)", -1, 0, 2, 0, 0},
    {"--nonlocal", "1: non-local denoising, 0: bilateral smoothing", 1, 0, 1, 1, 0},
    {"--detail-restore", "fraction of the removed detail added back (auto: less on noisy photos)", KE_DETAIL_RESTORE, 0,
     1, 0, 0},
    {"--jpeg-artefacts", "JPEG-artefact removal strength (0 off; default: from a JPEG's quality)", KE_JPEG_ARTEFACTS,
     0, 1, 0, 0},
    {"--scale", "divide the spatial sizes by this (for reduced previews)", KE_SCALE, 1, 16, 1, 0},
    {"--quality", "quality of a JPEG output file", KE_QUALITY, 1, 100, 1, 0},
};

/* Memory limit of a run unless --max-memory gives another, in MiB. */
#define DEFAULT_MAX_MEMORY_MIB 4096
static double maxMemoryMiB = DEFAULT_MAX_MEMORY_MIB;

static void usage(FILE* out) {
    fprintf(out,
            "usage: kelvo-enhance [options] input output\n"
            "\n"
            "Enhances a photograph. input: JPEG or binary PPM (P6, 8 or 16 bits), or - for\n"
            "standard input; output: a .jpg/.jpeg or .ppm file, replaced only when complete,\n"
            "or - for standard output (in the input's format). Ctrl-C cancels. Options take\n"
            "a value: --flag v or --flag=v, numbers in decimal.\n"
            "\n"
            "options:\n");
    for (int i = 0; i < S_COUNT; ++i) {
        const Setting* s = &settings[i];
        char def[32];
        if ((s->value < 0 && (i == S_DENOISE || i == S_NONLOCAL)) || i == S_JPEG_ARTEFACTS)
            snprintf(def, sizeof def, "auto");
        else
            snprintf(def, sizeof def, "%g", s->value);
        fprintf(out, "  %-27s %s [%g to %g%s, default %s]\n", s->flag, s->help, s->min, s->max,
                s->integer ? " whole" : "", def);
    }
    fprintf(out, "  %-27s refuse images whose run on its threads needs more (default %d)\n", "--max-memory MIB",
            DEFAULT_MAX_MEMORY_MIB);
    fprintf(out, "  %-27s %s\n", "--quiet", "no progress bar or report");
    fprintf(out, "  %-27s %s\n", "--version", "the program's version");
    fprintf(out, "  %-27s %s\n", "--help", "this text");
    fprintf(out,
            "\n"
            "The noise figures are the library's measurement of the luma noise in 8-bit\n"
            "steps. Gaussian noise of standard deviation s in the luma (the same in R, G and\n"
            "B) measures about %.2f s, and the report gives that s; noise of s added to\n"
            "each of R, G and B on its own is luma noise of 0.67 s.\n"
            "\n"
            "Without --denoise, denoising follows the noise measured at full and at half\n"
            "size: off on clean photos (below 1.5, luma sigma 2.3) and where the measurement\n"
            "is mostly fine texture (it stays at half size, where noise halves) unless the\n"
            "colour differences R - G, B - G and R - B, in which texture cancels, carry clear\n"
            "noise; non-local on noisy ones, where --detail-restore then falls from its value\n"
            "at noise 3 to 0 at noise 7. The denoiser is tuned to the noise part of the\n"
            "measurement (the part that halves at half size, or that the colour differences\n"
            "show), not to the texture, also with --denoise, which denoises non-local too\n"
            "unless --nonlocal 0. Without --jpeg-artefacts, a JPEG input's quality is\n"
            "estimated from its quantisation tables, and below quality %d the artefacts are\n"
            "removed at a strength that fits it (0.6 at quality 50, 1 at 15 and below). A\n"
            "JPEG output of a JPEG input keeps its first EXIF block, its XMP (with the\n"
            "extension it names), ICC profile, first comment, density and colour sampling,\n"
            "and greyscale stays greyscale; other markers are left out.\n",
            MEASURE_PER_SIGMA, JPEG_CLEAN_QUALITY);
}

/* ---- failures -------------------------------------------------------------------- */

/* The output, whose temporary file is removed on every way out but success. */
static ReplaceFile output;
static volatile sig_atomic_t interrupted = 0;
static int barOpen = 0; /* the progress bar's line is not finished */

static void endBar(void) {
    if (barOpen) fputc('\n', stderr);
    barOpen = 0;
}

static _Noreturn void failWith(int status, const char* fmt, va_list ap) {
    replaceFileDiscard(&output);
    endBar();
    fputs("kelvo-enhance: ", stderr);
    vfprintf(stderr, fmt, ap);
    fputc('\n', stderr);
    exit(status);
}

/* File and processing failures: exit status 1. */
static _Noreturn void fail(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    failWith(1, fmt, ap);
}

/* Command-line mistakes: exit status 2. */
static _Noreturn void failUsage(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    failWith(2, fmt, ap);
}

static void stopIfInterrupted(void) {
    if (interrupted) {
        replaceFileDiscard(&output);
        endBar();
        fputs("kelvo-enhance: interrupted, nothing written\n", stderr);
        exit(130);
    }
}

/* Ctrl-C (or SIGTERM) sets a flag that the reading, processing and writing loops
 * check; a second one ends the program at once, removing the temporary file. */
static void onInterrupt(int sig) {
    (void)sig;
    if (interrupted) {
        replaceFileRemoveTemp(&output);
        _exit(130);
    }
    interrupted = 1;
}

/* ---- images ------------------------------------------------------------------------ */

typedef struct Image {
    int width, height;
    int format; /* KELVO_FORMAT_RGB8 or KELVO_FORMAT_RGB16 (samples 0..32768) */
    int step;   /* bytes per row */
    unsigned char* pixels;
    int jpegQuality; /* estimated quality of a JPEG source, 0 for another source */
    int jpegExact;   /* its luminance table is that quality's table exactly */
    int grey;        /* a greyscale JPEG source (its samples are equal in all three) */
    int jpeg;        /* read from a JPEG file */
    int sampling[3][2]; /* a colour JPEG source's sampling factors (h, v) per component, 0 otherwise */
} Image;

/* Largest image accepted: 2^28 pixels (a 16-bit one takes 1.5 GB, twice). */
#define MAX_PIXELS (1L << 28)

static void checkSize(const char* name, long width, long height) {
    if (width < 1 || height < 1) fail("%s: empty image (%ld x %ld)", name, width, height);
    if (width > INT_MAX / 8 || height > INT_MAX / 8 || width * height > MAX_PIXELS)
        fail("%s: image of %ld x %ld pixels is too large (at most %ld pixels)", name, width, height, MAX_PIXELS);
}

/* The memory a run needs at its peak, measured (peak resident size) on photos
 * of 1 to 67 megapixels, clean and noisy, 8-bit JPEG and 16-bit PPM, on 1 to
 * 32 threads, each figure rounded up with a margin: what grows neither with the
 * image nor with the threads (the libraries' code, the main thread), in MiB; */
#define FIXED_MEMORY_MIB 24
/* what each thread of the team adds (its stack and its work strips; 1.9 MiB
 * measured), in MiB; */
#define THREAD_MIB 3
/* and what grows with the image: the file read into memory, the image read and
 * the one written and what of the library's work memory grows with the image
 * (per pixel: 9 bytes at 8 bits, 14 at 16), and the work blocks of the library,
 * which grow with a small image (24 and 28 bytes a pixel) up to a size of their
 * own (112 and 128 MiB). */
static const struct {
    int imageBytes, blockBytes, blockMiB;
} PIXEL_MEMORY[2] = {{9, 24, 112}, {14, 28, 128}};

/* The memory a run on an image of that size needs at its peak, in MiB, with the
 * file read into memory and `threads` threads. */
static double memoryNeededMiB(long width, long height, int wide, size_t fileBytes, int threads) {
    const double MiB = 1024.0 * 1024.0, pixels = (double)width * (double)height;
    const double blocks = pixels * PIXEL_MEMORY[wide].blockBytes / MiB;
    return (pixels * PIXEL_MEMORY[wide].imageBytes + (double)fileBytes) / MiB +
           (blocks < PIXEL_MEMORY[wide].blockMiB ? blocks : PIXEL_MEMORY[wide].blockMiB) +
           (double)THREAD_MIB * threads + FIXED_MEMORY_MIB;
}

/* Refuses an image whose run would need more memory than the limit, from its
 * header, before its pixels are decoded. */
static void checkMemory(const char* name, long width, long height, int wide, size_t fileBytes) {
    const int threads = omp_get_max_threads();
    const double needed = memoryNeededMiB(width, height, wide, fileBytes, threads);
    if (needed > maxMemoryMiB)
        fail("%s: a %ld x %ld image needs about %.0f MiB on %d thread%s, more than the limit of %.0f MiB "
             "(--max-memory sets it, OMP_NUM_THREADS the threads)",
             name, width, height, ceil(needed), threads, threads == 1 ? "" : "s", maxMemoryMiB);
}

static Image newImage(const char* name, int width, int height, int format) {
    Image im;
    im.width = width;
    im.height = height;
    im.format = format;
    im.step = width * (format == KELVO_FORMAT_RGB16 ? 6 : 3);
    im.jpegQuality = 0;
    im.jpegExact = 0;
    im.grey = 0;
    im.jpeg = 0;
    memset(im.sampling, 0, sizeof im.sampling);
    im.pixels = malloc((size_t)im.step * (size_t)height);
    if (im.pixels == NULL) fail("%s: not enough memory for a %d x %d image", name, width, height);
    return im;
}

/* The whole file in memory: its size then bounds what a header may claim. */
typedef struct Bytes {
    unsigned char* data;
    size_t size;
} Bytes;

/* The whole file, or standard input for "-"; `name` as messages show it. */
static Bytes readFile(const char* path, const char* name) {
    /* A FIFO blocks here until its writer comes. */
    const int fd = strcmp(path, "-") == 0 ? STDIN_FILENO : open(path, O_RDONLY);
    if (fd < 0) {
        stopIfInterrupted();
        fail("%s: %s", name, strerror(errno));
    }
    struct stat st;
    if (fstat(fd, &st) != 0) fail("%s: %s", name, strerror(errno));
    if (S_ISDIR(st.st_mode)) fail("%s: is a directory, not an image file", name);
    if (S_ISREG(st.st_mode) && (double)st.st_size / (1024.0 * 1024.0) + FIXED_MEMORY_MIB > maxMemoryMiB)
        fail("%s: a file of %.0f MiB is beyond the memory limit of %.0f MiB (--max-memory sets it)", name,
             ceil((double)st.st_size / (1024.0 * 1024.0)), maxMemoryMiB);
    size_t capacity = S_ISREG(st.st_mode) && st.st_size > 0 ? (size_t)st.st_size + 1 : (size_t)1 << 20;
    Bytes b = {malloc(capacity), 0};
    if (b.data == NULL) fail("%s: not enough memory to read it", name);
    for (;;) {
        stopIfInterrupted();
        if (b.size == capacity) {
            if ((double)capacity / (1024.0 * 1024.0) + FIXED_MEMORY_MIB > maxMemoryMiB)
                fail("%s: the file is beyond the memory limit of %.0f MiB (--max-memory sets it)", name,
                     maxMemoryMiB);
            capacity *= 2;
            unsigned char* grown = realloc(b.data, capacity);
            if (grown == NULL) fail("%s: not enough memory to read it", name);
            b.data = grown;
        }
        const size_t chunk = capacity - b.size < ((size_t)1 << 20) ? capacity - b.size : (size_t)1 << 20;
        const ssize_t n = read(fd, b.data + b.size, chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("%s: read failed: %s", name, strerror(errno));
        }
        if (n == 0) break;
        b.size += (size_t)n;
    }
    close(fd);
    stopIfInterrupted();
    if (b.size == 0) fail("%s: empty file", name);
    return b;
}

/* JPEG errors end the program with the file's name and libjpeg's message;
 * warnings (corrupt or truncated data) are errors too: the decoder would
 * otherwise fill the damaged part with grey. */
typedef struct JpegErrors {
    struct jpeg_error_mgr mgr;
    const char* name;
    int writing;
} JpegErrors;

static void jpegFail(j_common_ptr cinfo) {
    const int err = errno;
    JpegErrors* e = (JpegErrors*)cinfo->err;
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    if (e->writing) fail("%s: write failed: %s", e->name, err != 0 ? strerror(err) : text);
    fail("%s: %s", e->name, text);
}

static void jpegMessage(j_common_ptr cinfo, int level) {
    if (level < 0) {
        JpegErrors* e = (JpegErrors*)cinfo->err;
        char text[JMSG_LENGTH_MAX];
        (*cinfo->err->format_message)(cinfo, text);
        fail("%s: corrupt or truncated JPEG data (%s)", e->name, text);
    }
}

static Image readJpeg(const Bytes* file, const char* name, JpegMetadata* meta) {
    struct jpeg_decompress_struct cinfo;
    JpegErrors errors;
    cinfo.err = jpeg_std_error(&errors.mgr);
    errors.mgr.error_exit = jpegFail;
    errors.mgr.emit_message = jpegMessage;
    errors.name = name;
    errors.writing = 0;
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file->data, (unsigned long)file->size);
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK)
        fail("%s: CMYK JPEG files are not supported (only colour and greyscale)", name);
    checkSize(name, (long)cinfo.image_width, (long)cinfo.image_height);
    checkMemory(name, (long)cinfo.image_width, (long)cinfo.image_height, 0, file->size);
    if (!jpegMetadataRead(file->data, file->size, meta)) fail("%s: not enough memory for its metadata", name);
    jpegMetadataReadDensity(&cinfo, meta);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 3) fail("%s: unsupported JPEG colour space", name);
    Image im = newImage(name, (int)cinfo.output_width, (int)cinfo.output_height, KELVO_FORMAT_RGB8);
    im.jpeg = 1;
    im.grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    if (cinfo.num_components == 3)
        for (int c = 0; c < 3; ++c) {
            im.sampling[c][0] = cinfo.comp_info[c].h_samp_factor;
            im.sampling[c][1] = cinfo.comp_info[c].v_samp_factor;
        }
    /* The decoder checks the table number of the components in its scans only;
       the first component need not be in one. */
    const int table = cinfo.comp_info[0].quant_tbl_no;
    const JQUANT_TBL* luminance = table >= 0 && table < NUM_QUANT_TBLS ? cinfo.quant_tbl_ptrs[table] : NULL;
    if (luminance != NULL) im.jpegQuality = estimateJpegQuality(luminance->quantval, &im.jpegExact);
    while (cinfo.output_scanline < cinfo.output_height) {
        stopIfInterrupted();
        JSAMPROW row = im.pixels + (size_t)cinfo.output_scanline * (size_t)im.step;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return im;
}

/* Next header number of a PPM, skipping white space and comments. */
static long ppmNumber(const Bytes* file, size_t* at, const char* name) {
    size_t i = *at;
    for (;;) {
        if (i < file->size && file->data[i] == '#') {
            while (i < file->size && file->data[i] != '\n') ++i;
        } else if (i < file->size && (file->data[i] == ' ' || file->data[i] == '\t' || file->data[i] == '\n' ||
                                      file->data[i] == '\r')) {
            ++i;
        } else {
            break;
        }
    }
    long v = 0;
    int digits = 0;
    while (i < file->size && file->data[i] >= '0' && file->data[i] <= '9') {
        v = v * 10 + (file->data[i] - '0');
        if (v > 1000000000L) fail("%s: PPM header value too large", name);
        ++i;
        ++digits;
    }
    if (digits == 0) fail("%s: bad PPM header (%s)", name, i < file->size ? "not a number" : "file ends in it");
    *at = i;
    return v;
}

static Image readPpm(const Bytes* file, const char* name) {
    size_t at = 2;
    const long w = ppmNumber(file, &at, name), h = ppmNumber(file, &at, name), maxval = ppmNumber(file, &at, name);
    if (maxval < 1 || maxval > 65535) fail("%s: bad PPM header (maximum value %ld, not 1..65535)", name, maxval);
    checkSize(name, w, h);
    checkMemory(name, w, h, maxval > 255, file->size);
    if (at >= file->size) fail("%s: PPM data missing", name);
    ++at; /* the single white-space character after the maximum value */
    const int wide = maxval > 255;
    const size_t samples = (size_t)w * 3, need = samples * (size_t)h * (wide ? 2 : 1);
    if (file->size - at < need)
        fail("%s: PPM data ends early (%ld x %ld pixels need %zu bytes, the file holds %zu)", name, w, h, need,
             file->size - at);
    Image im = newImage(name, (int)w, (int)h, wide ? KELVO_FORMAT_RGB16 : KELVO_FORMAT_RGB8);
    const unsigned char* in = file->data + at;
    const unsigned m = (unsigned)maxval;
    for (long y = 0; y < h; ++y) {
        stopIfInterrupted();
        unsigned char* out = im.pixels + (size_t)y * (size_t)im.step;
        for (size_t k = 0; k < samples; ++k) {
            const unsigned v = wide ? ((unsigned)in[2 * k] << 8) | in[2 * k + 1] : in[k];
            if (v > m) fail("%s: PPM sample %u above the header's maximum value %u", name, v, m);
            if (wide) {
                /* 0..maxval -> 0..32768, the library's 16-bit range */
                const uint16_t s = (uint16_t)((v * 32768u + m / 2) / m);
                memcpy(out + 2 * k, &s, 2);
            } else {
                out[k] = (unsigned char)((v * 255u + m / 2) / m);
            }
        }
        in += samples * (wide ? 2 : 1);
    }
    return im;
}

/* Reads the image; the metadata of a JPEG into *meta (emptied for a PPM). */
static Image readImage(const char* path, const char* name, JpegMetadata* meta) {
    Bytes file = readFile(path, name);
    Image im;
    memset(meta, 0, sizeof *meta);
    if (file.size >= 2 && file.data[0] == 0xFF && file.data[1] == 0xD8)
        im = readJpeg(&file, name, meta);
    else if (file.size >= 2 && file.data[0] == 'P' && file.data[1] == '6')
        im = readPpm(&file, name);
    else
        fail("%s: not an image kelvo-enhance reads (JPEG or binary PPM P6)", name);
    free(file.data);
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

/* ---- output file ------------------------------------------------------------------- */

typedef struct Output {
    const char* name; /* as given, or "standard output" */
    FILE* file;
    int jpeg;
    int standard; /* standard output ("-"): the input's format */
} Output;

/* Checks the output location before any work and opens the temporary file
 * beside the output (see replace_file.h). Standard output is written as it is. */
static void openOutput(Output* out, const char* name) {
    out->standard = strcmp(name, "-") == 0;
    out->name = out->standard ? "standard output" : name;
    out->jpeg = endsWith(name, ".jpg") || endsWith(name, ".jpeg");
    if (out->standard) {
        output.name = out->name;
        output.file = stdout;
        output.direct = 1;
        out->file = stdout;
        return;
    }
    if (!out->jpeg && !endsWith(name, ".ppm")) failUsage("%s: use a .jpg, .jpeg or .ppm output file, or -", name);
    char why[PATH_MAX + 64];
    if (!replaceFileOpen(&output, name, why, sizeof why)) fail("%s: %s", name, why);
    out->file = output.file;
}

static void writeFailed(const Output* out) {
    stopIfInterrupted();
    fail("%s: write failed: %s", out->name, strerror(errno));
}

static void writeRows(const Output* out, const void* data, size_t size) {
    if (fwrite(data, 1, size, out->file) != size) writeFailed(out);
}

/* Writes the image; a JPEG output with `meta` and, when `grey`, as one
 * component (the encoder takes the luma of the equal samples), otherwise with
 * the colour sampling of `sampling` where it gives one (a JPEG source's: 4:4:4
 * stays 4:4:4), the encoder's 4:2:0 where not. */
static void writeImage(Output* out, const Image* im, int quality, const JpegMetadata* meta, int grey,
                       const int sampling[3][2]) {
    FILE* f = out->file;
    const size_t samples = (size_t)im->width * 3;
    unsigned char* row = malloc(samples * 2);
    if (row == NULL) fail("%s: not enough memory", out->name);
    if (out->jpeg) {
        struct jpeg_compress_struct cinfo;
        JpegErrors errors;
        cinfo.err = jpeg_std_error(&errors.mgr);
        errors.mgr.error_exit = jpegFail;
        errors.name = out->name;
        errors.writing = 1;
        jpeg_create_compress(&cinfo);
        jpeg_stdio_dest(&cinfo, f);
        cinfo.image_width = (JDIMENSION)im->width;
        cinfo.image_height = (JDIMENSION)im->height;
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_RGB;
        jpeg_set_defaults(&cinfo);
        if (grey) jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
        else if (sampling[0][0] > 0)
            for (int c = 0; c < 3; ++c) {
                cinfo.comp_info[c].h_samp_factor = sampling[c][0];
                cinfo.comp_info[c].v_samp_factor = sampling[c][1];
            }
        jpeg_set_quality(&cinfo, quality, TRUE);
        jpegMetadataSetDensity(&cinfo, meta);
        jpeg_start_compress(&cinfo, TRUE);
        errno = 0;
        jpegMetadataWrite(&cinfo, meta);
        for (int y = 0; y < im->height; ++y) {
            stopIfInterrupted();
            for (size_t k = 0; k < samples; ++k) row[k] = sample8(im, y, k);
            JSAMPROW r = row;
            errno = 0;
            jpeg_write_scanlines(&cinfo, &r, 1);
        }
        errno = 0;
        jpeg_finish_compress(&cinfo);
        jpeg_destroy_compress(&cinfo);
    } else if (im->format == KELVO_FORMAT_RGB8) {
        if (fprintf(f, "P6\n%d %d\n255\n", im->width, im->height) < 0) writeFailed(out);
        for (int y = 0; y < im->height; ++y) {
            stopIfInterrupted();
            writeRows(out, im->pixels + (size_t)y * (size_t)im->step, samples);
        }
    } else {
        if (fprintf(f, "P6\n%d %d\n65535\n", im->width, im->height) < 0) writeFailed(out);
        for (int y = 0; y < im->height; ++y) {
            stopIfInterrupted();
            const unsigned char* in = im->pixels + (size_t)y * (size_t)im->step;
            for (size_t k = 0; k < samples; ++k) {
                uint16_t s;
                memcpy(&s, in + 2 * k, 2);
                const unsigned v = s > 32768 ? 32768u : s;
                const unsigned o = (v * 65535u + 16384u) / 32768u;
                row[2 * k] = (unsigned char)(o >> 8);
                row[2 * k + 1] = (unsigned char)(o & 0xFF);
            }
            writeRows(out, row, samples * 2);
        }
    }
    free(row);
    stopIfInterrupted();
    char why[256];
    if (!replaceFileCommit(&output, why, sizeof why)) {
        stopIfInterrupted();
        fail("%s: %s", out->name, why);
    }
    out->file = NULL;
}

/* ---- callbacks ------------------------------------------------------------------ */

typedef struct Host {
    int quiet;
    int lastPercent;
    size_t inUse, peak; /* bytes handed to the library through alloc */
} Host;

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
            barOpen = 1;
        }
    }
    return interrupted ? 0 : 1;
}

static const char* resultText(int rc) {
    switch (rc) {
    case KELVO_ERR_BAD_JOB: return "the library refused the job";
    case KELVO_ERR_CALLBACKS: return "allocation callbacks missing";
    case KELVO_ERR_FAILURE: return "not enough memory (or another failure inside the library)";
    default: return "failure inside the library";
    }
}

/* ---- main ------------------------------------------------------------------------ */

static double parseNumber(const Setting* s, const char* text) {
    double v = 0.0;
    if (!parseDecimal(text, &v))
        failUsage("%s: '%s' is not a decimal number (range %g to %g)", s->flag, text, s->min, s->max);
    if (v < s->min || v > s->max) failUsage("%s: %s is out of range %g to %g", s->flag, text, s->min, s->max);
    if (s->integer && v != floor(v))
        failUsage("%s: %s is not a whole number (range %g to %g)", s->flag, text, s->min, s->max);
    return v;
}

int main(int argc, char** argv) {
    /* Passive waiting; Ctrl-C sets a flag; a closed pipe fails the write. */
    startProgram(argv, onInterrupt);
    signal(SIGXFSZ, SIG_IGN); /* likewise a file-size limit, instead of killing */

    const char* files[2] = {NULL, NULL};
    int nfiles = 0, quiet = 0;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) {
            usage(stdout);
            return 0;
        }
        if (strcmp(a, "--version") == 0) {
            printf("kelvo-enhance %s\n", KELVO_VERSION);
            return 0;
        }
        if (strcmp(a, "--quiet") == 0) {
            quiet = 1;
            continue;
        }
        if ((optionIs(a, "--quiet") || optionIs(a, "--help") || optionIs(a, "--version")) && optionHasValue(a))
            failUsage("%.*s takes no value (see --help)", (int)optionNameLength(a), a);
        if (optionIs(a, "--max-memory")) {
            const char* text = optionValue(argc, argv, &i);
            if (text == NULL) failUsage("--max-memory needs a value (see --help)");
            const Setting limit = {"--max-memory", "", DEFAULT_MAX_MEMORY_MIB, 1, 1e9, 1, 0};
            maxMemoryMiB = parseNumber(&limit, text);
            continue;
        }
        if (a[0] == '-' && a[1] != '\0') {
            int found = -1;
            for (int s = 0; s < S_COUNT; ++s)
                if (optionIs(a, settings[s].flag)) found = s;
            if (found < 0) failUsage("unknown option %s (see --help)", a);
            const char* text = optionValue(argc, argv, &i);
            if (text == NULL) failUsage("%s needs a value (see --help)", a);
            settings[found].value = parseNumber(&settings[found], text);
            settings[found].given = 1;
            continue;
        }
        if (nfiles == 2) failUsage("too many file names (see --help)");
        files[nfiles++] = a;
    }
    if (nfiles != 2) {
        fputs("usage: kelvo-enhance [options] input output\n"
              "Try 'kelvo-enhance --help' for the options.\n",
              stderr);
        return 2;
    }

    Output out;
    openOutput(&out, files[1]);
    const char* const inName = strcmp(files[0], "-") == 0 ? "standard input" : files[0];
    JpegMetadata meta;
    Image src = readImage(files[0], inName, &meta);
    if (out.standard) out.jpeg = src.jpeg;
    Image dst = newImage(inName, src.width, src.height, src.format);
#define V(s) ((float)settings[s].value)
#define I(s) ((int)settings[s].value)

    /* Noise measured at two scales and the denoise choice. */
    const NoiseMeasure measure = measureNoiseTwoScales(src.pixels, src.format, src.step, src.width, src.height, !src.grey);
    NoiseInfo noise = noiseRecordToRemove(&measure);
    Denoise denoise = chooseDenoise(&measure, settings[S_DETAIL_RESTORE].value);
    const int automatic = !settings[S_DENOISE].given;
    if (!automatic) denoise.strength = V(S_DENOISE);
    /* --denoise alone denoises as the automatic choice does: non-local. */
    if (!automatic || settings[S_NONLOCAL].given) denoise.nonlocal = I(S_NONLOCAL);
    if (!automatic || settings[S_DETAIL_RESTORE].given) denoise.detailRestore = V(S_DETAIL_RESTORE);
    if (!measure.measured) denoise.strength = 0.0f; /* no noise record to hand over */

    /* JPEG-artefact removal at the strength the file's quality asks for. */
    double jpegStrength = settings[S_JPEG_ARTEFACTS].value;
    if (!settings[S_JPEG_ARTEFACTS].given && src.jpegQuality > 0) jpegStrength = jpegArtefactStrength(src.jpegQuality);

    if (!quiet) {
        fprintf(stderr, "%s: %d x %d, %d-bit, ", inName, src.width, src.height,
                src.format == KELVO_FORMAT_RGB16 ? 16 : 8);
        if (!measure.measured)
            fprintf(stderr, "too small to measure its noise\n");
        else if (isnan(measure.half))
            fprintf(stderr, "noise %.2f (8-bit steps) at mean level %.3f: as Gaussian luma noise of sigma %.1f measures\n",
                    measure.full, noise.v[0], gaussianSigmaOf(measure.full));
        else
            fprintf(stderr,
                    "noise %.2f (8-bit steps) at mean level %.3f, %.2f at half size: as Gaussian luma noise of sigma "
                    "%.1f measures\n",
                    measure.full, noise.v[0], measure.half, gaussianSigmaOf(measure.full));
        const int fromColour = noiseFromColour(&measure);
        if (measure.measured && !isnan(measure.colour))
            fprintf(stderr, "colour differences: noise %.2f (8-bit steps), so the measurement is %s\n", measure.colour,
                    fromColour ? "noise on texture" : "texture");
        if (denoise.strength > 0.001f)
            fprintf(stderr, "denoise: %s, strength %.2f for noise %.2f, detail restore %.2f (%s)\n",
                    denoise.nonlocal ? "non-local" : "bilateral", denoise.strength, noiseToRemove(&measure),
                    denoise.detailRestore,
                    !automatic   ? "--denoise"
                    : fromColour ? "chosen from the noise of the colour differences; --denoise overrides"
                                 : "chosen from the noise; --denoise overrides");
        else if (automatic)
            fprintf(stderr, "denoise: off (chosen from the noise: %s; --denoise overrides)\n", denoise.why);
        else
            fprintf(stderr, "denoise: off (--denoise)\n");
        if (src.jpegQuality > 0)
            fprintf(stderr, "JPEG quality %s%d (from its quantisation tables): ", src.jpegExact ? "" : "about ",
                    src.jpegQuality);
        if (src.jpegQuality > 0 || jpegStrength > 0.0) {
            const char* why = settings[S_JPEG_ARTEFACTS].given ? "--jpeg-artefacts"
                                                               : "chosen from the quality; --jpeg-artefacts overrides";
            if (jpegStrength > 0.02)
                fprintf(stderr, "JPEG-artefact removal at strength %.2f (%s%s)\n", jpegStrength, why,
                        I(S_SCALE) != 1 ? "; skipped at --scale above 1" : "");
            else
                fprintf(stderr, "JPEG-artefact removal off (%s)\n", why);
        }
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

    stopIfInterrupted();
    const int rc = vkKelvoRgb3(&job, I(S_DETAIL_MODE), V(S_LOCAL_CONTRAST), V(S_LOCAL_CONTRAST_SIZE),
                               V(S_MID_BOOST), V(S_TONE), V(S_HEADROOM), V(S_FLOOR), V(S_DETAIL_RANGE),
                               V(S_DETAIL_SIZE), V(S_DETAIL_EXPONENT), V(S_DETAIL_GAIN), V(S_SHARPEN),
                               V(S_SATURATION_CONTRAST), V(S_SATURATION_CONTRAST_SIZE), V(S_SATURATION),
                               V(S_SATURATION_EXPONENT), V(S_HUE_SHIFT), denoise.strength, &noise,
                               denoise.detailRestore, (float)jpegStrength, denoise.nonlocal);
    endBar();
    if (rc == KELVO_CANCELLED) stopIfInterrupted();
    if (rc != KELVO_OK) fail("%s: %s (vkKelvoRgb3 result %d)", inName, resultText(rc), rc);

    if (!quiet && meta.iccDropped)
        fprintf(stderr, "note: the ICC profile of %s is damaged (its pieces do not fit together) and is left out\n",
                inName);
    if (!quiet && !out.jpeg && jpegMetadataPresent(&meta))
        fprintf(stderr, "note: a PPM file holds no EXIF block or ICC profile: those of %s are left out\n", inName);
    writeImage(&out, &dst, I(S_QUALITY), &meta, src.grey, src.sampling);
    jpegMetadataFree(&meta);
    if (!quiet)
        fprintf(stderr, "wrote %s (library work buffers from the host: %.1f MB at most)\n", out.name,
                (double)host.peak / (1024.0 * 1024.0));
    free(src.pixels);
    free(dst.pixels);
    return 0;
}
