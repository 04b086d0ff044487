#define _POSIX_C_SOURCE 200809L
/*
 * kelvo-video: runs one of libkelvo_video's pipelines over a YUV4MPEG2 stream.
 *
 *   kelvo-video --2x [options] IN OUT
 *   kelvo-video --deinterlace [options] IN OUT
 *   kelvo-video --deinterlace-2x [options] IN OUT
 *
 * IN and OUT are files or "-" (standard input / output), so the program sits
 * between two ffmpeg processes:
 *
 *   ffmpeg -i in.mp4 -f yuv4mpegpipe - | kelvo-video --2x - - | ffmpeg -i - out.mp4
 *
 * The library pulls input frames by time through the frame source callback;
 * input frame k has time FIRST_TIME + k x PERIOD, and a time before the first
 * frame or after the last is answered with that frame. The stream is read ahead only as far as
 * the pipeline asks, and a window of recent frames is kept, so pipes work.
 * Frames are handed over as A, R, G, B through BT.601 video-range matrices
 * and the output is written in the input's chroma format. The deinterlacing
 * modes deliver one frame per field, at twice the frame rate. Ctrl-C stops
 * the running frame through the tile progress callback: the output keeps
 * whole frames only.
 */
#include <errno.h>
#include <math.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include "kelvo/kelvo_video.h"
#include "y4m.h"

/* Input frame k has time k x PERIOD; an even period puts the second field of
 * frame k exactly at k x PERIOD + PERIOD / 2 and gives the 2x stage of the
 * deinterlace-2x pipeline a whole field period. */
#define PERIOD 4
/* Time of input frame 0. The widest window (deinterlace-2x) reaches three and
 * a half frames before the frame it serves; starting four frames in keeps
 * every time the library asks for positive, as a negative time counts as a
 * missing frame and would switch the motion-compensated candidates off. */
#define FIRST_TIME (4 * PERIOD)
/* Input frames kept for the library's requests: the widest window (the
 * deinterlace-2x pipeline) reaches four frames either side of the current one. */
#define RING 16

static const char* program = "kelvo-video";
static volatile sig_atomic_t stopRequested = 0;

static void onSignal(int sig) {
    (void)sig;
    stopRequested = 1;
}

static void fail(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    fprintf(stderr, "%s: ", program);
    vfprintf(stderr, fmt, ap);
    fputc('\n', stderr);
    va_end(ap);
}

/* ---- pipelines ------------------------------------------------------------------ */

typedef enum Pipeline { PIPE_2X, PIPE_DI, PIPE_DI2X } Pipeline;

typedef struct Mode {
    const char* flag;
    Pipeline pipeline;
    int scale;       /* output size / input size */
    int perField;    /* one output frame per field */
    const char* what;
} Mode;

static const Mode modes[] = {
    {"--2x", PIPE_2X, 2, 0, "2x super-resolution from seven frames"},
    {"--deinterlace", PIPE_DI, 1, 1, "deinterlacing, one frame per field"},
    {"--deinterlace-2x", PIPE_DI2X, 2, 1, "deinterlacing, then 2x super-resolution at field rate"},
};
#define MODE_COUNT (int)(sizeof modes / sizeof modes[0])

/* ---- settings ------------------------------------------------------------------- */

enum {
    S_NOISE, S_NOISE_COSITED, S_TEMPORAL_BIAS, S_PRE_SHARPEN, S_POST_SHARPEN, S_SLOTS, S_CHROMA_MEDIAN,
    S_CHROMA_MODE, S_GRAIN, S_DI_CANDIDATES, S_DI_NOISE, S_DI_BASE_WEIGHT, S_DI_TEMPORAL_BIAS, S_COUNT
};

typedef struct Setting {
    const char* flag;
    const char* help;
    double value; /* default, then the user's value */
    double lo, hi;
    int integer;
    int deinterlace; /* 1: a setting of the deinterlace stage */
} Setting;

/* Defaults are the library's own. */
static Setting settings[S_COUNT] = {
    {"--noise", "2x: noise level of the candidate weighting (8-bit units)", 4.0, 0.5, 255, 0, 0},
    {"--noise-cosited", "2x: noise level of the phase on the input grid", 0.0, 0, 255, 0, 0},
    {"--temporal-bias", "2x: spatial (0) to temporal (1) candidates", 0.65, 0, 1, 0, 0},
    {"--pre-sharpen", "2x: sharpening of each input frame (1 none)", 1.1, 0, 4, 0, 0},
    {"--post-sharpen", "2x: edge enhancement of the 2x luma (1 none)", 1.1, 0, 4, 0, 0},
    {"--slots", "2x: candidates kept per sample and kind", 3, 1, 6, 1, 0},
    {"--chroma-median", "2x: median prefilter of the input chroma (0 none, 1-3)", 1, 0, 3, 1, 0},
    {"--chroma-mode", "2x: how the 2x chroma is made (0, 1 or 2)", 0, 0, 2, 1, 0},
    {"--grain", "grain added to the delivered frames (standard deviation, 0 none)", 0, 0, 64, 1, 0},
    {"--di-candidates", "deinterlace: candidate count", 2, 1, 6, 1, 1},
    {"--di-noise", "deinterlace: noise level of the candidate weighting", 4.0, 0, 255, 0, 1},
    {"--di-base-weight", "deinterlace: base weight of the candidate blend", 0.03, 0, 1, 0, 1},
    {"--di-temporal-bias", "deinterlace: spatial (0) to temporal (1) candidates", 0.65, 0, 1, 0, 1},
};

static void usage(FILE* f) {
    fprintf(f, "usage: %s MODE [options] IN OUT\n\n", program);
    fprintf(f, "Reads a YUV4MPEG2 stream (8-bit 4:2:0 or 4:4:4) from IN and writes the result to OUT\n"
               "in the same chroma format; IN and OUT may be \"-\" for standard input and output:\n\n"
               "  ffmpeg -i in.mp4 -f yuv4mpegpipe - | %s --2x - - | ffmpeg -i - out.mp4\n\nModes:\n",
            program);
    for (int i = 0; i < MODE_COUNT; ++i) fprintf(f, "  %-22s %s\n", modes[i].flag, modes[i].what);
    fprintf(f, "\nOptions (range, default):\n");
    for (int i = 0; i < S_COUNT; ++i) {
        const Setting* s = &settings[i];
        if (s->integer)
            fprintf(f, "  %-20s %s (%d to %d, %d)\n", s->flag, s->help, (int)s->lo, (int)s->hi, (int)s->value);
        else
            fprintf(f, "  %-20s %s (%g to %g, %g)\n", s->flag, s->help, s->lo, s->hi, s->value);
    }
    fprintf(f, "  %-20s the even field (top) is the earlier one; default: the stream's tag\n", "--tff");
    fprintf(f, "  %-20s the odd field (bottom) is the earlier one\n", "--bff");
    fprintf(f, "  %-20s no progress line on standard error\n", "--quiet");
    fprintf(f, "  %-20s this text\n", "--help");
    fprintf(f, "\nCtrl-C stops after the last whole frame. Exit status: 0 done, 1 error, 2 bad\n"
               "arguments, 130 interrupted.\n");
}

static int parseSetting(Setting* s, const char* text) {
    char* end;
    errno = 0;
    double v = strtod(text, &end);
    if (end == text || *end != '\0' || errno == ERANGE || !isfinite(v) || v < s->lo || v > s->hi ||
        (s->integer && v != floor(v))) {
        if (s->integer) fail("%s takes a whole number from %d to %d, not \"%s\"", s->flag, (int)s->lo, (int)s->hi, text);
        else fail("%s takes a number from %g to %g, not \"%s\"", s->flag, s->lo, s->hi, text);
        return 0;
    }
    s->value = v;
    return 1;
}

/* ---- the input clip: frames read on demand, a ring of recent ones ------------------- */

typedef struct Clip {
    FILE* in;
    const char* name;
    Y4mHeader header;
    uint8_t* raw;         /* one stream frame */
    uint8_t* argb[RING];  /* converted frames */
    int index[RING];      /* the frame each ring entry holds, -1 none */
    int read;             /* frames read so far */
    int ended;            /* the stream has ended (cleanly or not) */
    int damaged;          /* it ended on a damaged frame */
    char why[256];
} Clip;

/* Makes frame k available; returns its ring entry or -1 when the stream has
 * no such frame (or it has left the ring). */
static int clipFrame(Clip* c, int k) {
    if (k < 0) return -1;
    while (c->read <= k && !c->ended) {
        int r = y4mReadFrame(c->in, &c->header, c->raw, c->why, sizeof c->why);
        if (r <= 0) {
            c->ended = 1;
            c->damaged = r < 0;
            break;
        }
        int slot = c->read % RING;
        y4mToArgb(&c->header, c->raw, c->argb[slot], 4 * c->header.width);
        c->index[slot] = c->read++;
    }
    int slot = k % RING;
    return c->index[slot] == k ? slot : -1;
}

/* The library's frame source: ARGB frame for a time. Times before the clip are
 * served the first frame and times after its end the last one, as a still
 * picture continuing the clip: the windows at the clip's ends then stay full
 * and the ends are deinterlaced and enlarged with motion-compensated
 * candidates like the rest. 9901 for a time between frames or when no frame
 * is left; 1 (a failure) when the stream turned out damaged. */
static int frameSource(void* user, int32_t time, void* buffer, int32_t step, int32_t width, int32_t height,
                       int32_t* kind) {
    Clip* c = (Clip*)user;
    if (time % PERIOD != 0) return 9901;
    int k = (int)(((int64_t)time - FIRST_TIME) / PERIOD);
    int slot = clipFrame(c, k < 0 ? 0 : k);
    if (slot < 0 && c->ended && !c->damaged && c->read > 0 && k >= c->read) slot = clipFrame(c, c->read - 1);
    if (slot < 0) return c->damaged ? 1 : 9901;
    if (width != c->header.width || height != c->header.height) return 1;
    for (int y = 0; y < height; ++y)
        memcpy((uint8_t*)buffer + (size_t)y * step, c->argb[slot] + (size_t)y * 4 * width, (size_t)4 * width);
    *kind = 1;
    return 0;
}

/* Asked once per tile: a non-zero answer stops the frame (Ctrl-C). */
static int tileProgress(void* user) {
    (void)user;
    return stopRequested ? 1 : 0;
}

/* Frames a regular input file holds (for the progress line), 0 when unknown. */
static long framesInFile(FILE* in, const Y4mHeader* h) {
    struct stat st;
    long here = ftell(in);
    if (fstat(fileno(in), &st) != 0 || !S_ISREG(st.st_mode) || here < 0) return 0;
    return (long)((st.st_size - here) / (long long)(y4mFrameBytes(h) + 6));
}

static double now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

static const char* statusText(int status) {
    switch (status) {
    case KELVO_VIDEO_SOURCE_517: return "the frame source failed (517)";
    case KELVO_VIDEO_SOURCE_FAILED: return "the frame source failed";
    case KELVO_VIDEO_NOT_IMPLEMENTED: return "this pipeline cannot compute frames in this build";
    case KELVO_VIDEO_FAILURE: return "the library failed (out of memory?)";
    default: return NULL;
    }
}

int main(int argc, char** argv) {
    const Mode* mode = NULL;
    int fieldOrder = -1; /* -1: from the stream, 0: even first, 1: odd first */
    int quiet = 0;
    const char* paths[2] = {NULL, NULL};
    int npaths = 0;

    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) {
            usage(stdout);
            return 0;
        }
        if (strcmp(a, "-") == 0 || strncmp(a, "--", 2) != 0) {
            if (npaths == 2) {
                fail("too many file arguments (\"%s\"); see --help", a);
                return 2;
            }
            paths[npaths++] = a;
            continue;
        }
        int known = 0;
        for (int m = 0; m < MODE_COUNT; ++m) {
            if (strcmp(a, modes[m].flag) == 0) {
                if (mode && mode != &modes[m]) {
                    fail("choose one mode (%s or %s)", mode->flag, a);
                    return 2;
                }
                mode = &modes[m];
                known = 1;
            }
        }
        if (strcmp(a, "--tff") == 0) fieldOrder = 0, known = 1;
        if (strcmp(a, "--bff") == 0) fieldOrder = 1, known = 1;
        if (strcmp(a, "--quiet") == 0) quiet = 1, known = 1;
        for (int s = 0; s < S_COUNT && !known; ++s) {
            if (strcmp(a, settings[s].flag) != 0) continue;
            if (i + 1 >= argc) {
                fail("%s needs a value", a);
                return 2;
            }
            if (!parseSetting(&settings[s], argv[++i])) return 2;
            known = 1;
        }
        if (!known) {
            fail("unknown option \"%s\"; see --help", a);
            return 2;
        }
    }
    if (!mode || npaths != 2) {
        fail(!mode ? "choose a mode: --2x, --deinterlace or --deinterlace-2x; see --help"
                   : "give an input and an output (files or -); see --help");
        return 2;
    }

    /* From here on Ctrl-C only asks the running frame to stop. */
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, NULL);
    sigaction(SIGTERM, &sa, NULL);
    signal(SIGPIPE, SIG_IGN); /* a closed output pipe shows up as a write error */

    Clip clip;
    memset(&clip, 0, sizeof clip);
    for (int i = 0; i < RING; ++i) clip.index[i] = -1;
    clip.name = strcmp(paths[0], "-") == 0 ? "standard input" : paths[0];
    const char* outName = strcmp(paths[1], "-") == 0 ? "standard output" : paths[1];

    struct stat st;
    if (strcmp(paths[0], "-") != 0 && stat(paths[0], &st) == 0 && S_ISDIR(st.st_mode)) {
        fail("%s: is a directory, not a YUV4MPEG2 stream", clip.name);
        return 1;
    }
    clip.in = strcmp(paths[0], "-") == 0 ? stdin : fopen(paths[0], "rb");
    if (!clip.in) {
        fail("%s: cannot open: %s", clip.name, strerror(errno));
        return 1;
    }
    char why[256];
    if (!y4mReadHeader(clip.in, &clip.header, why, sizeof why)) {
        fail("%s: %s", clip.name, why);
        return 1;
    }
    const Y4mHeader* ih = &clip.header;
    long total = framesInFile(clip.in, ih);

    Y4mHeader oh = *ih;
    oh.width = ih->width * mode->scale;
    oh.height = ih->height * mode->scale;
    if (mode->perField) {
        oh.interlace = 'p';
        if (oh.rateDen > 0) {
            if (oh.rateNum <= 1000000000 / 2) oh.rateNum *= 2;
            else oh.rateDen = oh.rateDen > 1 ? oh.rateDen / 2 : 1;
        }
    }
    int oddFirst = 1; /* the library's default */
    if (mode->perField) {
        if (fieldOrder >= 0) oddFirst = fieldOrder;
        else if (ih->interlace == 't') oddFirst = 0;
        else if (ih->interlace == 'b') oddFirst = 1;
        else if (!quiet)
            fprintf(stderr, "%s: %s %s: the odd (bottom) field is taken as the earlier one; --tff or --bff choose\n",
                    program, clip.name, ih->interlace == 'p' ? "is marked progressive" : "gives no field order");
    }

    FILE* out = strcmp(paths[1], "-") == 0 ? stdout : fopen(paths[1], "wb");
    if (!out) {
        fail("%s: cannot open for writing: %s", outName, strerror(errno));
        return 1;
    }

    size_t inBytes = y4mFrameBytes(ih), outBytes = y4mFrameBytes(&oh);
    size_t argbIn = (size_t)4 * ih->width * ih->height, argbOut = (size_t)4 * oh.width * oh.height;
    clip.raw = malloc(inBytes);
    uint8_t* outArgb = malloc(argbOut);
    uint8_t* outFrame = malloc(outBytes);
    int ok = clip.raw && outArgb && outFrame;
    for (int i = 0; i < RING && ok; ++i) ok = (clip.argb[i] = malloc(argbIn)) != NULL;
    if (!ok) {
        fail("not enough memory for %dx%d frames", ih->width, ih->height);
        return 1;
    }
    memset(outArgb, 255, argbOut);

    ObjHandle* handle = NULL;
#define SV(k) ((float)settings[k].value)
#define SI(k) ((int32_t)settings[k].value)
    switch (mode->pipeline) {
    case PIPE_2X:
        handle = vkRez2XInit(frameSource, tileProgress, &clip, PERIOD, 0, ih->width, ih->height, 1);
        if (handle)
            vkRez2XParam(handle, PERIOD, SV(S_NOISE), SV(S_NOISE_COSITED), SV(S_TEMPORAL_BIAS), SV(S_PRE_SHARPEN),
                         SV(S_POST_SHARPEN), SI(S_SLOTS), SI(S_CHROMA_MEDIAN), SI(S_CHROMA_MODE), SI(S_GRAIN));
        break;
    case PIPE_DI:
        handle = vkRezDIInit(frameSource, tileProgress, &clip, PERIOD, 0, ih->width, ih->height, 1);
        if (handle)
            vkRezDIParam(handle, oddFirst, SI(S_DI_CANDIDATES), SV(S_DI_NOISE), SV(S_DI_BASE_WEIGHT),
                         SV(S_DI_TEMPORAL_BIAS), PERIOD);
        break;
    case PIPE_DI2X:
        handle = vkRezDI2XInit(frameSource, tileProgress, &clip, PERIOD, 0, ih->width, ih->height, 1);
        if (handle)
            vkRezDI2XParam(handle, PERIOD, oddFirst, SI(S_DI_CANDIDATES), SV(S_DI_NOISE), SV(S_DI_BASE_WEIGHT),
                           SV(S_DI_TEMPORAL_BIAS), SV(S_NOISE), SV(S_NOISE_COSITED), SV(S_TEMPORAL_BIAS),
                           SV(S_PRE_SHARPEN), SV(S_POST_SHARPEN), SI(S_SLOTS), SI(S_CHROMA_MEDIAN), SI(S_CHROMA_MODE),
                           SI(S_GRAIN));
        break;
    }
#undef SV
#undef SI
    if (!handle) {
        fail("cannot create the pipeline for %dx%d frames", ih->width, ih->height);
        return 1;
    }

    int status = 0, written = 0, exitCode = 0;
    double start = now();
    if (!y4mWriteHeader(out, &oh)) status = -1;
    for (int k = 0; status == 0 && !stopRequested; ++k) {
        if (clipFrame(&clip, k) < 0) break; /* end of the input (or damage, reported below) */
        for (int f = 0; f <= mode->perField && status == 0; ++f) {
            int32_t t = FIRST_TIME + k * PERIOD + f * (PERIOD / 2);
            switch (mode->pipeline) {
            case PIPE_2X: status = vkRez2XProc(handle, &clip, t, outArgb, 4 * oh.width, oh.width, oh.height); break;
            case PIPE_DI: status = vkRezDIProc(handle, &clip, t, outArgb, 4 * oh.width, oh.width, oh.height); break;
            case PIPE_DI2X:
                status = vkRezDI2XProc(handle, &clip, t, outArgb, 4 * oh.width, oh.width, oh.height);
                break;
            }
            if (status != 0 || stopRequested) break;
            y4mFromArgb(&oh, outArgb, 4 * oh.width, outFrame);
            if (!y4mWriteFrame(out, &oh, outFrame) || fflush(out) != 0) {
                status = -1;
                break;
            }
            ++written;
            if (!quiet) {
                double s = now() - start;
                long shown = total * (mode->perField ? 2 : 1);
                if (shown > 0) fprintf(stderr, "\r%s: frame %d/%ld, %.1f fps ", program, written, shown, written / s);
                else fprintf(stderr, "\r%s: frame %d, %.1f fps ", program, written, written / s);
            }
        }
    }
    if (!quiet && written > 0) fputc('\n', stderr);

    if (stopRequested) {
        fprintf(stderr, "%s: interrupted; %d whole frames written\n", program, written);
        exitCode = 130;
    } else if (status == -1) {
        if (errno == EPIPE) exitCode = 0; /* the reader went away: stop quietly */
        else {
            fail("%s: write error: %s", outName, strerror(errno));
            exitCode = 1;
        }
    } else if (clip.damaged) {
        fail("%s: frame %d: %s", clip.name, clip.read + 1, clip.why);
        exitCode = 1;
    } else if (status != 0) {
        const char* text = statusText(status);
        if (text) fail("%s", text);
        else fail("the frame request failed with status %d", status);
        exitCode = 1;
    } else if (written == 0) {
        fail("%s: the stream holds no frame", clip.name);
        exitCode = 1;
    }

    ObjFree(handle);
    if (out != stdout && fclose(out) != 0 && exitCode == 0) {
        fail("%s: write error: %s", outName, strerror(errno));
        exitCode = 1;
    }
    if (clip.in != stdin) fclose(clip.in);
    for (int i = 0; i < RING; ++i) free(clip.argb[i]);
    free(clip.raw);
    free(outArgb);
    free(outFrame);
    return exitCode;
}
