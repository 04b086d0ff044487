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

/* "num:den" with both parts non-negative; 0 when malformed. */
static int parseRatio(const char* s, int* num, int* den) {
    char* end;
    long a = strtol(s, &end, 10);
    if (end == s || *end != ':' || a < 0 || a > 1000000000L) return 0;
    const char* t = end + 1;
    long b = strtol(t, &end, 10);
    if (end == t || *end != '\0' || b < 0 || b > 1000000000L) return 0;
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
            if (!parseRatio(v, &header->rateNum, &header->rateDen)) {
                say(why, whySize, "malformed frame rate in the stream header");
                return 0;
            }
            haveRate = 1;
            break;
        case 'A':
            if (!parseRatio(v, &header->aspectNum, &header->aspectDen)) {
                say(why, whySize, "malformed pixel aspect in the stream header");
                return 0;
            }
            break;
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

static uint8_t clampByte(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 255.0) return 255;
    return (uint8_t)(v + 0.5);
}

/* The conversions split their rows over the OpenMP team of the calling thread
 * (OMP_NUM_THREADS; one thread when called from inside a parallel region) once
 * a frame is large enough to pay for waking it. Every row is converted alone, so
 * the result does not depend on the team's size. */
int y4mWorthThreads(int width, int height) { return (int64_t)width * height >= 65536; }

/* The conversions below take every product of a coefficient and a sample from a
 * table filled once with the same double products, and add them in the same
 * order as the plain formulas: the results are the formulas' to the bit, at a
 * table look-up a term. R depends on Y and V only and B on Y and U only, so
 * those two come from byte tables of all (Y, V) and (Y, U) pairs. */
static struct {
    int ready;
    double yy[256];                /* 1.164 (Y - 16) */
    double gv[256], gu[256];       /* 0.813 (V - 128), 0.392 (U - 128) */
    uint8_t r[65536], b[65536];    /* [Y << 8 | V] and [Y << 8 | U] */
    double kr[256], kg[256], kb[256];          /* luma products of R, G, B */
    double ubr[256], ubg[256], ubb[256];       /* Cb products */
    double vcr[256], vcg[256], vcb[256];       /* Cr products */
} tables;

static void fillTables(void) {
    if (tables.ready) return;
    for (int v = 0; v < 256; ++v) {
        const double c = v - 128.0;
        tables.yy[v] = 1.164 * (v - 16.0);
        tables.gv[v] = 0.813 * c;
        tables.gu[v] = 0.392 * c;
        tables.kr[v] = 0.257 * v;
        tables.kg[v] = 0.504 * v;
        tables.kb[v] = 0.098 * v;
        tables.ubr[v] = -0.148 * v;
        tables.ubg[v] = 0.291 * v;
        tables.ubb[v] = 0.439 * v;
        tables.vcr[v] = 0.439 * v;
        tables.vcg[v] = 0.368 * v;
        tables.vcb[v] = 0.071 * v;
    }
    for (int y = 0; y < 256; ++y) {
        for (int c = 0; c < 256; ++c) {
            tables.r[y << 8 | c] = clampByte(tables.yy[y] + 1.596 * (c - 128.0));
            tables.b[y << 8 | c] = clampByte(tables.yy[y] + 2.017 * (c - 128.0));
        }
    }
    tables.ready = 1;
}

/* The same conversions in whole numbers. Every formula above is a sum of
 * products of coefficients in thousandths and whole samples: exactly n / 1000
 * for a whole n, which the doubles above hold to within 1e-12. Rounded to the
 * nearest byte, n / 1000 + 1/2 is floor((n + 500) / 1000) unless n / 1000 lies
 * exactly halfway between two bytes, where the double rounding error decides:
 * such "ties" are taken from the double formulas. Away from them the whole
 * number form gives the formulas' bytes and, with no table look-ups, runs in
 * the compiler's vector lanes. */

/* The row loops below are compiled twice on x86-64, for AVX2 and for the
 * baseline, and the loader picks the one the processor runs: twice the lanes
 * where AVX2 is there. Whole-number arithmetic (and the one single-precision
 * product, the same in either instruction set), so both give the same bytes. */
#if defined(__x86_64__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define Y4M_ROW_LOOP __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef Y4M_ROW_LOOP
#define Y4M_ROW_LOOP
#endif

/* floor(t / 1000) for 0 <= t < 2^20: t and the quotient are exact in single
 * precision, and the added 1/2000 keeps the product's rounding error (below
 * 1/10000 over that range) from crossing a whole number. */
static inline int32_t thousandthsFloor(int32_t t) { return (int32_t)((float)t * 0.001f + 0.0005f); }

/* The byte of (t - 500) / 1000 rounded half up and clamped to 0..255, and
 * whether t / 1000 is whole (a tie of the double formula). t is first limited
 * to 1..299999, which changes no byte and flags no tie where the clamp decides
 * (t <= 0: the formulas give 0 for -1/2 and below; t >= 256000: 255). */
static inline uint32_t byteOfThousandths(int32_t t, uint8_t* tie) {
    t = t < 1 ? 1 : t > 299999 ? 299999 : t;
    const int32_t q = thousandthsFloor(t);
    *tie |= (uint8_t)(t == q * 1000);
    return (uint32_t)(q > 255 ? 255 : q);
}

/* One row of A, R, G, B pixels (stored as one little-endian word each) from its
 * luma and the chroma terms of its samples, in thousandths: cr = 1596 (V - 128),
 * cg = 813 (V - 128) + 392 (U - 128), cb = 2017 (U - 128). tie[x] is set where
 * the pixel must come from the double formulas. */
Y4M_ROW_LOOP static void argbRow(const uint8_t* ys, const int32_t* cr, const int32_t* cg, const int32_t* cb, int W, uint8_t* row,
                    uint8_t* tie) {
    for (int x = 0; x < W; ++x) {
        const int32_t yv = 1164 * (ys[x] - 16) + 500;
        uint8_t t = 0;
        const uint32_t r = byteOfThousandths(yv + cr[x], &t);
        const uint32_t g = byteOfThousandths(yv - cg[x], &t);
        const uint32_t b = byteOfThousandths(yv + cb[x], &t);
        const uint32_t px = 255u | r << 8 | g << 16 | b << 24;
        memcpy(row + 4 * (size_t)x, &px, 4);
        tie[x] = t;
    }
}

/* The chroma terms of argbRow at every luma column of a row, from the row's
 * chroma samples (shift 1: each one serves two columns). Written per chroma
 * sample, so that the loops run in vector lanes. */
static inline void chromaTermsAt(const uint8_t* us, const uint8_t* vs, int c, int32_t* r, int32_t* g, int32_t* b) {
    const int32_t u = us[c] - 128, v = vs[c] - 128;
    *r = 1596 * v;
    *g = 813 * v + 392 * u;
    *b = 2017 * u;
}

Y4M_ROW_LOOP static void chromaTerms(const uint8_t* us, const uint8_t* vs, int W, int shift, int32_t* cr, int32_t* cg,
                        int32_t* cb) {
    if (!shift) {
        for (int x = 0; x < W; ++x) chromaTermsAt(us, vs, x, cr + x, cg + x, cb + x);
        return;
    }
    const int pairs = W / 2;
    for (int c = 0; c < pairs; ++c) {
        int32_t r, g, b;
        chromaTermsAt(us, vs, c, &r, &g, &b);
        cr[2 * c] = cr[2 * c + 1] = r;
        cg[2 * c] = cg[2 * c + 1] = g;
        cb[2 * c] = cb[2 * c + 1] = b;
    }
    if (W & 1) chromaTermsAt(us, vs, pairs, cr + W - 1, cg + W - 1, cb + W - 1);
}

/* The first x in [from, W) with tie[x] set, or W: eight flags a step where
 * they are all clear (ties are rare). */
static inline int nextTie(const uint8_t* tie, int from, int W) {
    int x = from;
    for (; x + 8 <= W; x += 8) {
        uint64_t word;
        memcpy(&word, tie + x, 8);
        if (word) break;
    }
    while (x < W && !tie[x]) ++x;
    return x;
}

/* The double formulas of one pixel (through the tables). */
static void argbPixel(int yv, int u, int v, uint8_t* p) {
    p[0] = 255;
    p[1] = tables.r[yv << 8 | v];
    p[2] = clampByte(tables.yy[yv] - tables.gv[v] - tables.gu[u]);
    p[3] = tables.b[yv << 8 | u];
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define Y4M_WORD_ROWS 1
#else
#define Y4M_WORD_ROWS 0
#endif

void y4mToArgb(const Y4mHeader* h, const uint8_t* frame, uint8_t* argb, int argbStep) {
    const int W = h->width, H = h->height, cw = chromaWidth(h);
    const int shift = h->chroma == Y4M_444 ? 0 : 1;
    const uint8_t* Y = frame;
    const uint8_t* U = frame + (size_t)W * H;
    const uint8_t* V = U + (size_t)cw * chromaHeight(h);
    fillTables();
#pragma omp parallel if (y4mWorthThreads(W, H))
    {
        /* Per thread: the row's chroma terms at every luma column, and its ties. */
        int32_t* terms = Y4M_WORD_ROWS ? malloc((size_t)W * 3 * sizeof *terms) : NULL;
        uint8_t* tie = terms ? malloc((size_t)W) : NULL;
#pragma omp for schedule(static)
        for (int y = 0; y < H; ++y) {
            uint8_t* row = argb + (size_t)y * argbStep;
            const uint8_t* ys = Y + (size_t)y * W;
            const uint8_t* us = U + (size_t)(y >> shift) * cw;
            const uint8_t* vs = V + (size_t)(y >> shift) * cw;
            if (!tie) { /* no memory for the row buffers, or a big-endian host */
                for (int x = 0; x < W; ++x) argbPixel(ys[x], us[x >> shift], vs[x >> shift], row + 4 * (size_t)x);
                continue;
            }
            int32_t *cr = terms, *cg = terms + W, *cb = terms + 2 * W;
            chromaTerms(us, vs, W, shift, cr, cg, cb);
            argbRow(ys, cr, cg, cb, W, row, tie);
            for (int x = nextTie(tie, 0, W); x < W; x = nextTie(tie, x + 1, W))
                argbPixel(ys[x], us[x >> shift], vs[x >> shift], row + 4 * (size_t)x);
        }
        free(tie);
        free(terms);
    }
}

/* floor(t / 4000) for 0 <= t < 2^20, as thousandthsFloor: a quotient that is
 * not whole lies at least 1/4000 from a whole number, the added 1/8000 keeps
 * the product's error (below 1/20000) from crossing it. */
static inline int32_t quarterThousandthsFloor(int32_t t) { return (int32_t)((float)t * 0.00025f + 0.000125f); }

static inline uint32_t pixelWord(const uint8_t* p) {
    uint32_t w;
    memcpy(&w, p, 4);
    return w;
}

/* One luma row in thousandths: Y = (257 R + 504 G + 98 B) / 1000 + 16, at most
 * 235.5; tie[x] is set where the pixel must come from the double formula. */
Y4M_ROW_LOOP static void lumaRow(const uint8_t* row, int W, uint8_t* ys, uint8_t* tie) {
    for (int x = 0; x < W; ++x) {
        const uint32_t w = pixelWord(row + 4 * (size_t)x);
        const int32_t r = (int32_t)(w >> 8 & 255), g = (int32_t)(w >> 16 & 255), b = (int32_t)(w >> 24);
        const int32_t t = 257 * r + 504 * g + 98 * b + 16500;
        const int32_t q = thousandthsFloor(t);
        ys[x] = (uint8_t)q;
        tie[x] = (uint8_t)(t == q * 1000);
    }
}

/* Per column of one row, or the sum of two rows' (r1 not null): the Cb and Cr
 * terms in thousandths, -148 R - 291 G + 439 B and 439 R - 368 G - 71 B. */
Y4M_ROW_LOOP static void chromaColumns(const uint8_t* r0, const uint8_t* r1, int W, int32_t* cb, int32_t* cr) {
    for (int x = 0; x < W; ++x) {
        const uint32_t w = pixelWord(r0 + 4 * (size_t)x);
        const int32_t r = (int32_t)(w >> 8 & 255), g = (int32_t)(w >> 16 & 255), b = (int32_t)(w >> 24);
        cb[x] = -148 * r - 291 * g + 439 * b;
        cr[x] = 439 * r - 368 * g - 71 * b;
    }
    if (!r1) return;
    for (int x = 0; x < W; ++x) {
        const uint32_t w = pixelWord(r1 + 4 * (size_t)x);
        const int32_t r = (int32_t)(w >> 8 & 255), g = (int32_t)(w >> 16 & 255), b = (int32_t)(w >> 24);
        cb[x] += -148 * r - 291 * g + 439 * b;
        cr[x] += 439 * r - 368 * g - 71 * b;
    }
}

/* Chroma bytes of n whole blocks from their columns' sums (two columns a block
 * when `pairs`): Cb = S / (1000 m) + 128 for the block's m pixels (1 or 4). */
Y4M_ROW_LOOP static void chromaRow(const int32_t* cb, const int32_t* cr, int n, int pairs, uint8_t* us, uint8_t* vs,
                      uint8_t* tie) {
    if (pairs) {
        for (int c = 0; c < n; ++c) {
            const int32_t tb = cb[2 * c] + cb[2 * c + 1] + 514000, tr = cr[2 * c] + cr[2 * c + 1] + 514000;
            const int32_t qb = quarterThousandthsFloor(tb), qr = quarterThousandthsFloor(tr);
            us[c] = (uint8_t)qb;
            vs[c] = (uint8_t)qr;
            tie[c] = (uint8_t)((tb == qb * 4000) | (tr == qr * 4000));
        }
    } else {
        for (int c = 0; c < n; ++c) {
            const int32_t tb = cb[c] + 128500, tr = cr[c] + 128500;
            const int32_t qb = thousandthsFloor(tb), qr = thousandthsFloor(tr);
            us[c] = (uint8_t)qb;
            vs[c] = (uint8_t)qr;
            tie[c] = (uint8_t)((tb == qb * 1000) | (tr == qr * 1000));
        }
    }
}

/* The double formulas of one luma sample and of one chroma sample pair. */
static uint8_t lumaPixel(const uint8_t* p) {
    return clampByte(tables.kr[p[1]] + tables.kg[p[2]] + tables.kb[p[3]] + 16.0);
}

static void chromaPixel(const uint8_t* argb, int argbStep, int W, int H, int shift, int cx, int cy, uint8_t* u,
                        uint8_t* v) {
    double cb = 0.0, cr = 0.0;
    int n = 0;
    for (int dy = 0; dy <= shift; ++dy) {
        for (int dx = 0; dx <= shift; ++dx) {
            int x = (cx << shift) + dx, y = (cy << shift) + dy;
            if (x >= W || y >= H) continue;
            const uint8_t* p = argb + (size_t)y * argbStep + 4 * (size_t)x;
            cb += tables.ubr[p[1]] - tables.ubg[p[2]] + tables.ubb[p[3]];
            cr += tables.vcr[p[1]] - tables.vcg[p[2]] - tables.vcb[p[3]];
            ++n;
        }
    }
    *u = clampByte(cb / n + 128.0);
    *v = clampByte(cr / n + 128.0);
}

void y4mFromArgb(const Y4mHeader* h, const uint8_t* argb, int argbStep, uint8_t* frame) {
    const int W = h->width, H = h->height, cw = chromaWidth(h), ch = chromaHeight(h);
    const int shift = h->chroma == Y4M_444 ? 0 : 1;
    uint8_t* Y = frame;
    uint8_t* U = frame + (size_t)W * H;
    uint8_t* V = U + (size_t)cw * ch;
    /* Chroma samples over whole blocks (all of them in 4:4:4; in 4:2:0 all but
     * the last column and row of an odd width and height). */
    const int fullW = W >> shift, fullH = H >> shift;
    fillTables();
#pragma omp parallel if (y4mWorthThreads(W, H))
    {
        /* Per thread: column sums of the chroma terms, and the ties. */
        int32_t* terms = Y4M_WORD_ROWS ? malloc((size_t)W * 2 * sizeof *terms) : NULL;
        uint8_t* tie = terms ? malloc((size_t)W) : NULL;
#pragma omp for schedule(static)
        for (int y = 0; y < H; ++y) {
            const uint8_t* row = argb + (size_t)y * argbStep;
            uint8_t* ys = Y + (size_t)y * W;
            if (!tie) {
                for (int x = 0; x < W; ++x) ys[x] = lumaPixel(row + 4 * (size_t)x);
                continue;
            }
            lumaRow(row, W, ys, tie);
            for (int x = nextTie(tie, 0, W); x < W; x = nextTie(tie, x + 1, W)) ys[x] = lumaPixel(row + 4 * (size_t)x);
        }
#pragma omp for schedule(static)
        for (int cy = 0; cy < ch; ++cy) {
            uint8_t* us = U + (size_t)cy * cw;
            uint8_t* vs = V + (size_t)cy * cw;
            int done = 0; /* samples of the row made from whole numbers */
            if (tie && cy < fullH) {
                const uint8_t* r0 = argb + (size_t)(cy << shift) * argbStep;
                chromaColumns(r0, shift ? r0 + argbStep : NULL, W, terms, terms + W);
                chromaRow(terms, terms + W, fullW, shift, us, vs, tie);
                for (int cx = nextTie(tie, 0, fullW); cx < fullW; cx = nextTie(tie, cx + 1, fullW))
                    chromaPixel(argb, argbStep, W, H, shift, cx, cy, us + cx, vs + cx);
                done = fullW;
            }
            for (int cx = done; cx < cw; ++cx) chromaPixel(argb, argbStep, W, H, shift, cx, cy, us + cx, vs + cx);
        }
        free(tie);
        free(terms);
    }
}
