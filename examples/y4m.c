/*
 * YUV4MPEG2 reading and writing, and the BT.601 video-range conversion of the
 * example programs (see y4m.h).
 */
#include "y4m.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#define Y4M_MAGIC "YUV4MPEG2"
#define Y4M_LINE_MAX 4096

/* Reads one '\n'-terminated line (without the '\n'). Returns its length, -1
 * at end of stream before any byte, -2 when the stream ends inside it (what
 * was read is in line), -3 when it is longer than size - 1. */
static int readLine(FILE* in, char* line, size_t size) {
    size_t n = 0;
    for (;;) {
        int c = getc(in);
        if (c == EOF) {
            line[n] = '\0';
            return n == 0 ? -1 : -2;
        }
        if (c == '\n') break;
        if (n + 1 >= size) return -3;
        line[n++] = (char)c;
    }
    line[n] = '\0';
    return (int)n;
}

static void say(char* why, size_t whySize, const char* text) { snprintf(why, whySize, "%s", text); }

/* "num:den" with both parts non-negative: 1, with the parts in *num and *den;
 * 0 when malformed, -1 when a part is above Y4M_MAX_RATE_PART. */
static int parseRatio(const char* s, int* num, int* den) {
    char* end;
    errno = 0;
    long long a = strtoll(s, &end, 10);
    if (end == s || *end != ':' || a < 0) return 0;
    const int bigA = errno == ERANGE || a > Y4M_MAX_RATE_PART;
    const char* t = end + 1;
    errno = 0;
    long long b = strtoll(t, &end, 10);
    if (end == t || *end != '\0' || b < 0) return 0;
    if (bigA || errno == ERANGE || b > Y4M_MAX_RATE_PART) return -1;
    *num = (int)a;
    *den = (int)b;
    return 1;
}

static int parseSide(const char* s, int* side) {
    char* end;
    errno = 0;
    long v = strtol(s, &end, 10);
    if (end == s || *end != '\0' || errno != 0) return 0;
    if (v < 1 || v > Y4M_MAX_SIDE) return -1;
    *side = (int)v;
    return 1;
}

int y4mReadHeader(FILE* in, Y4mHeader* header, char* why, size_t whySize) {
    char line[Y4M_LINE_MAX];
    memset(header, 0, sizeof *header);
    header->interlace = '?';
    header->chroma = Y4M_420;
    snprintf(header->chromaTag, sizeof header->chromaTag, "420jpeg");

    int n = readLine(in, line, sizeof line);
    if (n < 0 || strncmp(line, Y4M_MAGIC, strlen(Y4M_MAGIC)) != 0 ||
        (line[strlen(Y4M_MAGIC)] != ' ' && line[strlen(Y4M_MAGIC)] != '\0')) {
        say(why, whySize, "not a YUV4MPEG2 stream");
        return 0;
    }
    int haveW = 0, haveH = 0, haveRate = 0;
    for (char* tok = strtok(line + strlen(Y4M_MAGIC), " "); tok; tok = strtok(NULL, " ")) {
        const char* v = tok + 1;
        switch (tok[0]) {
        case 'W':
        case 'H': {
            int side = 0;
            int r = parseSide(v, &side);
            if (r == 0) {
                snprintf(why, whySize, "malformed frame %s in the stream header", tok[0] == 'W' ? "width" : "height");
                return 0;
            }
            if (r < 0) {
                snprintf(why, whySize, "frame %s %s is out of range (1 to %d)", tok[0] == 'W' ? "width" : "height",
                         v, Y4M_MAX_SIDE);
                return 0;
            }
            if (tok[0] == 'W') header->width = side, haveW = 1;
            else header->height = side, haveH = 1;
            break;
        }
        case 'F':
        case 'A': {
            const int r = tok[0] == 'F' ? parseRatio(v, &header->rateNum, &header->rateDen)
                                        : parseRatio(v, &header->aspectNum, &header->aspectDen);
            const char* what = tok[0] == 'F' ? "frame rate" : "pixel aspect";
            if (r == 0) {
                snprintf(why, whySize, "malformed %s in the stream header", what);
                return 0;
            }
            if (r < 0) {
                snprintf(why, whySize, "%s %.40s in the stream header is out of range (each part 0 to %d)", what,
                         tok, Y4M_MAX_RATE_PART);
                return 0;
            }
            haveRate |= tok[0] == 'F';
            break;
        }
        case 'I':
            if (strlen(v) != 1 || !strchr("ptbm?", v[0])) {
                say(why, whySize, "malformed interlacing tag in the stream header");
                return 0;
            }
            header->interlace = v[0];
            break;
        case 'C':
            snprintf(header->chromaTag, sizeof header->chromaTag, "%.31s", v);
            if (strcmp(v, "420jpeg") == 0 || strcmp(v, "420paldv") == 0 || strcmp(v, "420mpeg2") == 0 ||
                strcmp(v, "420") == 0) {
                header->chroma = Y4M_420;
            } else if (strcmp(v, "444") == 0) {
                header->chroma = Y4M_444;
            } else {
                snprintf(why, whySize,
                         "unsupported colour format C%.31s (8-bit 4:2:0 and 4:4:4 only; ffmpeg converts with "
                         "-pix_fmt yuv420p)",
                         v);
                return 0;
            }
            break;
        case 'X':
            if (strncmp(v, "COLORRANGE=", 11) == 0)
                snprintf(header->colourRange, sizeof header->colourRange, "%.15s", v + 11);
            break;
        default: /* unknown tokens carry nothing the example needs */
            break;
        }
    }
    if (!haveW || !haveH) {
        say(why, whySize, "the stream header has no frame width or height");
        return 0;
    }
    if (!haveRate) {
        say(why, whySize, "the stream header gives no frame rate (F)");
        return 0;
    }
    if (header->rateNum == 0 || header->rateDen == 0) {
        snprintf(why, whySize, "frame rate F%d:%d in the stream header is not a rate", header->rateNum,
                 header->rateDen);
        return 0;
    }
    return 1;
}

static int chromaWidth(const Y4mHeader* h) { return h->chroma == Y4M_444 ? h->width : (h->width + 1) / 2; }
static int chromaHeight(const Y4mHeader* h) { return h->chroma == Y4M_444 ? h->height : (h->height + 1) / 2; }

size_t y4mFrameBytes(const Y4mHeader* h) {
    return (size_t)h->width * (size_t)h->height + 2 * (size_t)chromaWidth(h) * (size_t)chromaHeight(h);
}

int y4mReadFrame(FILE* in, const Y4mHeader* header, uint8_t* buf, char* why, size_t whySize) {
    char line[Y4M_LINE_MAX];
    int n = readLine(in, line, sizeof line);
    if (n == -1) return ferror(in) ? (say(why, whySize, strerror(errno)), Y4M_DAMAGED) : 0;
    /* The stream ends inside the line: a cut-off capture when what is there
     * is the start of a FRAME line. */
    if (n == -2 && !ferror(in) &&
        (strncmp(line, "FRAME", strlen(line)) == 0 || strncmp(line, "FRAME ", 6) == 0)) {
        say(why, whySize, "truncated frame (the stream ends in its FRAME line)");
        return Y4M_CUT_OFF;
    }
    if (n < 0 || strncmp(line, "FRAME", 5) != 0 || (line[5] != ' ' && line[5] != '\0')) {
        say(why, whySize, "damaged frame header (no FRAME marker)");
        return Y4M_DAMAGED;
    }
    size_t want = y4mFrameBytes(header);
    size_t got = fread(buf, 1, want, in);
    if (got != want) {
        if (ferror(in)) {
            snprintf(why, whySize, "read error: %s", strerror(errno));
            return Y4M_DAMAGED;
        }
        snprintf(why, whySize, "truncated frame (%zu of %zu bytes)", got, want);
        return Y4M_CUT_OFF;
    }
    return 1;
}

int y4mWriteHeader(FILE* out, const Y4mHeader* h) {
    int r = fprintf(out, "YUV4MPEG2 W%d H%d", h->width, h->height);
    if (r >= 0 && h->rateDen > 0) r = fprintf(out, " F%d:%d", h->rateNum, h->rateDen);
    if (r >= 0 && h->interlace != '?') r = fprintf(out, " I%c", h->interlace);
    if (r >= 0 && h->aspectDen > 0) r = fprintf(out, " A%d:%d", h->aspectNum, h->aspectDen);
    if (r >= 0) r = fprintf(out, " C%s", h->chroma == Y4M_444 ? "444" : h->chromaTag);
    if (r >= 0 && h->colourRange[0] != '\0') r = fprintf(out, " XCOLORRANGE=%s", h->colourRange);
    if (r >= 0) r = fputc('\n', out) == EOF ? -1 : 1;
    return r >= 0;
}

int y4mWriteFrame(FILE* out, const Y4mHeader* h, const uint8_t* buf) {
    if (fputs("FRAME\n", out) == EOF) return 0;
    size_t want = y4mFrameBytes(h);
    return fwrite(buf, 1, want, out) == want;
}

/* The conversions split their rows over the OpenMP team of the calling thread
 * (OMP_NUM_THREADS; one thread when called from inside a parallel region) once
 * a frame is large enough to pay for waking it. Every row is converted alone, so
 * the result does not depend on the team's size. */
int y4mWorthThreads(int width, int height) { return (int64_t)width * height >= 65536; }

/* The row loops below are compiled twice on x86-64, for AVX2 and for the
 * baseline, and the loader picks the one the processor runs: twice the lanes
 * where AVX2 is there. Single-precision products and sums in a fixed order and
 * no fused multiply-add in either, so both give the same bytes. */
#if defined(__x86_64__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define Y4M_ROW_LOOP __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef Y4M_ROW_LOOP
#define Y4M_ROW_LOOP
#endif

/* The library's colour conversion of its 16-bit pipelines: planes Y, Cb, Cr =
 * RGB_TO_YCC (R, G, B) + (range offsets), and back R, G, B = YCC_TO_RGB (planes
 * - offsets), in single precision over the sample range 0..32767. */
static const float RGB_TO_YCC[3][3] = {
    {0.257f, 0.504f, 0.098f}, {-0.148f, -0.291f, 0.439f}, {0.439f, -0.368f, -0.071f}};
static const float YCC_TO_RGB[3][3] = {{1.164f, 0.0f, 1.596f}, {1.164f, -0.392f, -0.813f}, {1.164f, 2.017f, 0.0f}};

/* Where a stream sample lands in the library's planes: plane = Y4M_STEP x sample
 * + PLANE_ZERO. The step and the zeros make the library's R, G, B of every one
 * of the 2^24 triples lie inside 0..32767 with a margin of more than 3000 (100
 * steps) on each side, for what the processing adds beyond the input's
 * colours; Cb = Cr = 128 is the library's own neutral chroma (16448). */
static const double PLANE_ZERO[3] = {12049.0, 12352.0, 12352.0};

static void invert3(const float m[3][3], double inv[3][3]) {
    double a[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) a[i][j] = m[i][j];
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            /* cofactor of a[j][i] */
            const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
            inv[i][j] = (a[r0][c0] * a[r1][c1] - a[r0][c1] * a[r1][c0]) / det;
        }
}

/* The transport's affine maps, each as four coefficients per output:
 * toRgb[k]: sample k of R, G, B from Y, Cb, Cr (plus 1/2 for the rounding);
 * toYcc[k]: Y, Cb or Cr in stream steps from R, G, B (plus 1/2). */
typedef struct Transport {
    float toRgb[3][4];
    float toYcc[3][4];
} Transport;

static void makeTransport(Transport* t) {
    /* The library's range offsets, computed as it computes them. */
    const float range = 32767.0f;
    const double offsets[3] = {range * 0.0627451f, range * 0.50196081f, range * 0.50196081f};
    double fwd[3][3], back[3][3];
    invert3(RGB_TO_YCC, fwd);  /* the R, G, B whose planes are the wanted ones */
    invert3(YCC_TO_RGB, back); /* the planes of the R, G, B the library delivers */
    for (int k = 0; k < 3; ++k) {
        double c = 0.5;
        for (int j = 0; j < 3; ++j) {
            t->toRgb[k][j] = (float)(fwd[k][j] * Y4M_STEP);
            c += fwd[k][j] * (PLANE_ZERO[j] - offsets[j]);
            t->toYcc[k][j] = (float)(back[k][j] / Y4M_STEP);
        }
        t->toRgb[k][3] = (float)c;
        t->toYcc[k][3] = (float)((offsets[k] - PLANE_ZERO[k]) / Y4M_STEP + 0.5);
    }
}

/* v (with the 1/2 of the rounding in it) as a sample 0..32767 / a byte. */
static inline uint16_t sampleOf(float v) { return (uint16_t)(v < 0.0f ? 0.0f : v > 32767.0f ? 32767.0f : v); }
static inline uint8_t byteOf(float v) { return (uint8_t)(v < 0.0f ? 0.0f : v > 255.0f ? 255.0f : v); }

/* One row of pixels from its luma and, per pixel, its Cb and Cr. */
Y4M_ROW_LOOP static void pixelRow(const Transport* t, const uint8_t* ys, const uint8_t* us, const uint8_t* vs, int W,
                                  uint16_t* row) {
    for (int x = 0; x < W; ++x) {
        const float y = ys[x], u = us[x], v = vs[x];
        uint16_t* p = row + 4 * (size_t)x;
        p[0] = 0;
        for (int k = 0; k < 3; ++k) {
            const float* m = t->toRgb[k];
            p[k + 1] = sampleOf(m[0] * y + m[1] * u + m[2] * v + m[3]);
        }
    }
}

/* A 4:2:0 chroma row doubled in width: each sample serves two columns. */
Y4M_ROW_LOOP static void doubleRow(const uint8_t* cs, int W, uint8_t* wide) {
    for (int x = 0; x < W; ++x) wide[x] = cs[x >> 1];
}

/* The 4:2:0 chroma row that serves luma row y. Frame rows: rows 2i and 2i + 1
 * share row i. Field rows: chroma row i belongs to field i mod 2 and serves the
 * two rows of that field around it, luma rows 4m + f and 4m + f + 2 for chroma
 * row 2m + f; where a field has fewer chroma rows than that (heights that are
 * not a multiple of 4) its last luma rows take its last chroma row, or with a
 * single chroma row, that row. */
static int chromaRowOf(int y, int chromaRows, int byField) {
    if (!byField) return y >> 1;
    int c = ((y >> 2) << 1) | (y & 1);
    if (c >= chromaRows) c -= 2;
    return c < 0 ? chromaRows - 1 : c;
}

void y4mToArgb16(const Y4mHeader* h, const uint8_t* frame, uint16_t* argb, int argbStep, int byField) {
    const int W = h->width, H = h->height, cw = chromaWidth(h), ch = chromaHeight(h);
    const int shift = h->chroma == Y4M_444 ? 0 : 1;
    const uint8_t* Y = frame;
    const uint8_t* U = frame + (size_t)W * H;
    const uint8_t* V = U + (size_t)cw * ch;
    Transport t;
    makeTransport(&t);
#pragma omp parallel if (y4mWorthThreads(W, H))
    {
        /* Per thread: a 4:2:0 row's chroma at every column. */
        uint8_t* wide = shift ? malloc(2 * (size_t)W) : NULL;
#pragma omp for schedule(static)
        for (int y = 0; y < H; ++y) {
            uint16_t* row = (uint16_t*)((uint8_t*)argb + (size_t)y * argbStep);
            const int cy = shift ? chromaRowOf(y, ch, byField) : y;
            const uint8_t* us = U + (size_t)cy * cw;
            const uint8_t* vs = V + (size_t)cy * cw;
            if (shift && wide) {
                doubleRow(us, W, wide);
                doubleRow(vs, W, wide + W);
                us = wide;
                vs = wide + W;
            } else if (shift) { /* no memory for the row: pixel by pixel */
                for (int x = 0; x < W; ++x)
                    pixelRow(&t, Y + (size_t)y * W + x, us + (x >> 1), vs + (x >> 1), 1, row + 4 * (size_t)x);
                continue;
            }
            pixelRow(&t, Y + (size_t)y * W, us, vs, W, row);
        }
        free(wide);
    }
}

/* One luma row from its pixels. */
Y4M_ROW_LOOP static void lumaRow(const Transport* t, const uint16_t* row, int W, uint8_t* ys) {
    const float* m = t->toYcc[0];
    for (int x = 0; x < W; ++x) {
        const uint16_t* p = row + 4 * (size_t)x;
        ys[x] = byteOf(m[0] * p[1] + m[1] * p[2] + m[2] * p[3] + m[3]);
    }
}

/* One row of chroma samples: Cb and Cr of the mean R, G, B of each block of
 * (1 + pair) columns on rows r0 and r1 (r1 null: r0 alone). The blocks are
 * whole: n samples from column 0. */
Y4M_ROW_LOOP static void chromaRow(const Transport* t, const uint16_t* r0, const uint16_t* r1, int n, int pair,
                                   uint8_t* us, uint8_t* vs) {
    const float scale = 1.0f / (float)((1 + pair) * (r1 ? 2 : 1));
    const float *mu = t->toYcc[1], *mv = t->toYcc[2];
    for (int c = 0; c < n; ++c) {
        int32_t s[3];
        for (int k = 0; k < 3; ++k) {
            const size_t x = (size_t)c << pair;
            int32_t v = r0[4 * x + k + 1];
            if (pair) v += r0[4 * x + 4 + k + 1];
            if (r1) v += r1[4 * x + k + 1] + (pair ? r1[4 * x + 4 + k + 1] : 0);
            s[k] = v;
        }
        const float R = (float)s[0] * scale, G = (float)s[1] * scale, B = (float)s[2] * scale;
        us[c] = byteOf(mu[0] * R + mu[1] * G + mu[2] * B + mu[3]);
        vs[c] = byteOf(mv[0] * R + mv[1] * G + mv[2] * B + mv[3]);
    }
}

void y4mFromArgb16(const Y4mHeader* h, const uint16_t* argb, int argbStep, uint8_t* frame, int keptField) {
    const int W = h->width, H = h->height, cw = chromaWidth(h), ch = chromaHeight(h);
    const int shift = h->chroma == Y4M_444 ? 0 : 1;
    uint8_t* Y = frame;
    uint8_t* U = frame + (size_t)W * H;
    uint8_t* V = U + (size_t)cw * ch;
    Transport t;
    makeTransport(&t);
#define Y4M_ROW(y) ((const uint16_t*)((const uint8_t*)argb + (size_t)(y) * argbStep))
#pragma omp parallel if (y4mWorthThreads(W, H))
    {
#pragma omp for schedule(static) nowait
        for (int y = 0; y < H; ++y) lumaRow(&t, Y4M_ROW(y), W, Y + (size_t)y * W);
#pragma omp for schedule(static)
        for (int cy = 0; cy < ch; ++cy) {
            /* The luma rows the chroma row served: rows 2cy and 2cy + 1 of a
               frame; of a field, the first of its two rows alone for the kept
               field (whose rows the library keeps, so one gives the chroma
               back as it came) and both for the other one (rebuilt). */
            int y0 = cy << shift, y1 = shift && y0 + 1 < H ? y0 + 1 : -1;
            if (shift && keptField >= 0) {
                y0 = ((cy >> 1) << 2) | (cy & 1);
                y1 = (cy & 1) != keptField && y0 + 2 < H ? y0 + 2 : -1;
            }
            const uint16_t* r0 = Y4M_ROW(y0);
            const uint16_t* r1 = y1 >= 0 ? Y4M_ROW(y1) : NULL;
            uint8_t* us = U + (size_t)cy * cw;
            uint8_t* vs = V + (size_t)cy * cw;
            const int whole = W >> shift; /* blocks with all their columns */
            chromaRow(&t, r0, r1, whole, shift, us, vs);
            if (whole < cw) /* the last column of an odd width */
                chromaRow(&t, r0 + 4 * (size_t)(W - 1), r1 ? r1 + 4 * (size_t)(W - 1) : NULL, 1, 0, us + whole,
                          vs + whole);
        }
    }
#undef Y4M_ROW
}
