#define _POSIX_C_SOURCE 200809L
/*
 * kelvo-video: runs one of libkelvo_video's pipelines over a YUV4MPEG2 stream.
 *
 *   kelvo-video --2x [options] IN OUT
 *   kelvo-video --deinterlace [options] IN OUT
 *   kelvo-video --deinterlace-2x [options] IN OUT
 *
 * IN and OUT are files or "-" (standard input / output), so the program sits
 * between two ffmpeg processes; OUT is YUV4MPEG2 whatever its name, so a file
 * OUT must be named .y4m:
 *
 *   ffmpeg -i in.mp4 -pix_fmt yuv420p -f yuv4mpegpipe - | kelvo-video --2x - - | ffmpeg -i - out.mp4
 *
 * The library pulls input frames by time through the frame source callback;
 * input frame k has time FIRST_TIME + (k - base) x PERIOD, and a time before the
 * first frame or after the last is answered with that frame. The library's
 * times are 32-bit: every REBASE_FRAMES input frames the base moves up to the
 * current frame and the pipeline's cache, keyed by the old times, is dropped,
 * so streams of any length run (the window is pulled again from the ring).
 * The stream is read ahead only as far as the pipeline asks, and a window of
 * recent frames is kept, so pipes work. Frame sizes whose run would need more
 * memory than --max-memory allows are refused from the header, and the first
 * frame is read before the pipeline is made.
 * Frames are handed over as the 16-bit pipelines' A, R, G, B samples, which
 * carry every 8-bit Y'CbCr triple (sub-black, super-white and full-range
 * samples too) and give back unchanged what the library does not change
 * (y4m.h), and the output is written in the input's chroma format, with the
 * input's aspect, colour range and chroma siting tags. The deinterlacing modes
 * deliver one progressive frame per field, at twice the frame rate; they hand
 * 4:2:0 chroma over by field (row i of the chroma belongs to field i mod 2),
 * so that each field is deinterlaced with its own colour.
 *
 * A file output is written to a temporary file beside it and renamed over it
 * at the end, so a failed run leaves no file (and an existing one unchanged).
 * A stream cut off inside its last frame ends the clip there (the frame is
 * dropped with a note); a damaged one is a failure. Ctrl-C stops the running
 * frame through the tile progress callback: the output keeps whole frames only.
 */
#include <errno.h>
#include <math.h>
#include <omp.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>

#include "frame_buffers.h"
#include "kelvo/kelvo_video.h"
#include "option_value.h"
#include "program_start.h"
#include "replace_file.h"
#include "y4m.h"

/* Input frame k has time FIRST_TIME + k x PERIOD; an even period puts the
 * second field of frame k exactly half a period later and gives the 2x stage of the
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
/* Input frames between two moves of the time base: the times of a window stay
 * below FIRST_TIME + (REBASE_FRAMES + 5) x PERIOD, far inside int32. A build
 * for the tests sets a few frames, so that a short clip crosses several moves. */
#ifndef REBASE_FRAMES
#define REBASE_FRAMES (1 << 28)
#endif
/* Memory limit of a run unless --max-memory gives another, in MiB. */
#define DEFAULT_MAX_MEMORY_MIB 4096
/* Memory of a run that grows neither with the frame size nor with the threads
 * (the libraries' code, the main thread), in MiB: above the whole peak of a
 * 320x240 clip on one thread (21 to 45 MiB by mode). */
#define FIXED_MEMORY_MIB 64
/* Memory each thread of the team holds whatever the tiles (its stack, its
 * share of the conversions), in MiB. */
#define THREAD_BASE_MIB 2.5

/* Bytes of one A, R, G, B pixel of the 16-bit pipelines. */
#define ARGB_BYTES 8

/* Exit statuses. */
enum { EXIT_DONE = 0, EXIT_ERROR = 1, EXIT_USAGE = 2, EXIT_INTERRUPTED = 130, EXIT_CLOSED_OUTPUT = 141 };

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
    /* Bytes the 16-bit pipeline holds per input pixel at its peak (its frames'
     * planes and the work memory of a frame computation): how the peak
     * resident size of this program on one thread grows with the frame size
     * (4:2:0 and 4:4:4 clips of 1280x720 and 1920x1080, its own frame buffers
     * taken out), rounded up with a margin. */
    int libraryBytesPerPixel;
    /* Bytes each thread of the team holds at the peak per sample of a tile
     * (the work planes of the tiles it computes, which its pool keeps for the
     * next ones), on top of THREAD_BASE_MIB: how the peak grew from 1 to 64
     * threads on those clips and on 320x240 (6.4, 3.7 and 11.7 MiB a thread by
     * mode at 1920x1080, 1.7, 1.9 and 4.0 at 320x240), rounded up with a
     * margin. */
    int threadBytesPerTileSample;
} Mode;

static const Mode modes[] = {
    {"--2x", PIPE_2X, 2, 0, "2x super-resolution from seven frames", 272, 300},
    {"--deinterlace", PIPE_DI, 1, 1, "deinterlacing, one frame per field", 96, 120},
    {"--deinterlace-2x", PIPE_DI2X, 2, 1, "deinterlacing, then 2x super-resolution at field rate", 360, 640},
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
    int deinterlace; /* 1: a setting of the deinterlace stage, 0: of the 2x stage */
    int given;       /* set on the command line */
} Setting;

/* Defaults are the library's own. */
static Setting settings[S_COUNT] = {
    {"--noise", "2x: noise level of the candidate weighting (8-bit units)", 4.0, 0.5, 255, 0, 0, 0},
    {"--noise-cosited", "2x: noise level of the phase on the input grid", 0.0, 0, 255, 0, 0, 0},
    {"--temporal-bias", "2x: spatial (0) to temporal (1) candidates", 0.65, 0, 1, 0, 0, 0},
    {"--pre-sharpen", "2x: sharpening of each input frame (1 none)", 1.1, 0, 4, 0, 0, 0},
    {"--post-sharpen", "2x: edge enhancement of the 2x luma (1 none)", 1.1, 0, 4, 0, 0, 0},
    {"--slots", "2x: candidates kept per sample and kind", 3, 1, 6, 1, 0, 0},
    {"--chroma-median", "2x: median prefilter of the input chroma (0 none, 1-3)", 1, 0, 3, 1, 0, 0},
    {"--chroma-mode", "2x: how the 2x chroma is made (0, 1 or 2)", 0, 0, 2, 1, 0, 0},
    {"--grain", "2x: grain added to the delivered frames (standard deviation, 0 none)", 0, 0, 64, 1, 0, 0},
    {"--di-candidates", "deinterlace: candidate count", 2, 1, 6, 1, 1, 0},
    {"--di-noise", "deinterlace: noise level of the candidate weighting", 4.0, 0, 255, 0, 1, 0},
    {"--di-base-weight", "deinterlace: base weight of the candidate blend", 0.03, 0, 1, 0, 1, 0},
    {"--di-temporal-bias", "deinterlace: spatial (0) to temporal (1) candidates", 0.65, 0, 1, 0, 1, 0},
};

static void usage(FILE* f) {
    fprintf(f, "usage: %s MODE [options] IN OUT\n\n", program);
    fprintf(f, "Reads a YUV4MPEG2 stream (8-bit 4:2:0 or 4:4:4) from IN and writes the result to OUT\n"
               "in the same chroma format; IN and OUT may be \"-\" for standard input and output:\n\n"
               "  ffmpeg -i in.mp4 -pix_fmt yuv420p -f yuv4mpegpipe - | %s --2x - - | ffmpeg -i - out.mp4\n\n"
               "OUT is a YUV4MPEG2 stream: a .y4m file, - or a pipe.\n\nModes:\n",
            program);
    for (int i = 0; i < MODE_COUNT; ++i) fprintf(f, "  %-22s %s\n", modes[i].flag, modes[i].what);
    fprintf(f, "\nOptions (range, default), as --flag v or --flag=v, numbers in decimal; 2x options go\n"
               "with --2x and --deinterlace-2x, deinterlace options with --deinterlace and\n"
               "--deinterlace-2x:\n");
    for (int i = 0; i < S_COUNT; ++i) {
        const Setting* s = &settings[i];
        if (s->integer)
            fprintf(f, "  %-20s %s (%d to %d, %d)\n", s->flag, s->help, (int)s->lo, (int)s->hi, (int)s->value);
        else
            fprintf(f, "  %-20s %s (%g to %g, %g)\n", s->flag, s->help, s->lo, s->hi, s->value);
    }
    fprintf(f, "  %-20s deinterlace: the top field is the earlier one; default: the stream's tag\n", "--tff");
    fprintf(f, "  %-20s deinterlace: the bottom field is the earlier one (also without a tag)\n", "--bff");
    fprintf(f, "  %-20s stop after N output frames (a closed output is then no error)\n", "--frames N");
    fprintf(f, "  %-20s refuse frame sizes whose run on its threads needs more (default %d)\n", "--max-memory MIB",
            DEFAULT_MAX_MEMORY_MIB);
    fprintf(f, "  %-20s no progress line or notes on standard error\n", "--quiet");
    fprintf(f, "  %-20s this text\n", "--help");
    fprintf(f, "  %-20s the program's version\n", "--version");
    fprintf(f, "\nDeinterlacing takes 4:2:0 chroma row i as a row of field i mod 2, as luma rows are.\n");
    fprintf(f, "A file OUT is replaced only when the run succeeds. A stream cut off inside its\n"
               "last frame ends there (the frame is dropped). Ctrl-C stops after the last whole\n"
               "frame. Exit status: 0 done, 1 error (also a frame size beyond --max-memory),\n"
               "2 bad arguments, 130 interrupted, 141 the output was closed before the end.\n");
}

static int parseSetting(Setting* s, const char* text) {
    double v = 0.0;
    if (!parseDecimal(text, &v) || v < s->lo || v > s->hi || (s->integer && v != floor(v))) {
        if (s->integer) fail("%s takes a whole number from %d to %d, not \"%s\"", s->flag, (int)s->lo, (int)s->hi, text);
        else fail("%s takes a number from %g to %g, not \"%s\"", s->flag, s->lo, s->hi, text);
        return 0;
    }
    s->value = v;
    return 1;
}

/* ---- the command line -------------------------------------------------------------- */

typedef struct Options {
    const Mode* mode;
    int fieldOrder; /* -1: from the stream, 0: top field first, 1: bottom field first */
    int tff, bff;   /* --tff / --bff given */
    int quiet;
    long maxFrames; /* --frames, 0: all */
    double maxMemoryMiB; /* --max-memory */
    const char* paths[2];
    int npaths;
} Options;

/* One flag or file name at argv[*i] (a value flag takes the next one too,
 * unless it carries its value as --flag=value).
 * Returns -1 to go on, or the exit status. */
static int parseArgument(Options* o, int argc, char** argv, int* i) {
    const char* a = argv[*i];
    if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) {
        usage(stdout);
        return EXIT_DONE;
    }
    if (strcmp(a, "--version") == 0) {
        printf("%s %s\n", program, KELVO_VERSION);
        return EXIT_DONE;
    }
    if (strcmp(a, "-") == 0 || strncmp(a, "--", 2) != 0) {
        if (o->npaths == 2) {
            fail("too many file arguments (\"%s\"); see --help", a);
            return EXIT_USAGE;
        }
        o->paths[o->npaths++] = a;
        return -1;
    }
    for (int m = 0; m < MODE_COUNT; ++m) {
        if (strcmp(a, modes[m].flag) != 0) continue;
        if (o->mode && o->mode != &modes[m]) {
            fail("choose one mode (%s or %s)", o->mode->flag, a);
            return EXIT_USAGE;
        }
        o->mode = &modes[m];
        return -1;
    }
    if (strcmp(a, "--tff") == 0) return o->tff = 1, o->fieldOrder = 0, -1;
    if (strcmp(a, "--bff") == 0) return o->bff = 1, o->fieldOrder = 1, -1;
    if (strcmp(a, "--quiet") == 0) return o->quiet = 1, -1;
    static const char* const bare[] = {"--help", "--version", "--tff", "--bff", "--quiet", "--2x", "--deinterlace",
                                       "--deinterlace-2x"};
    for (size_t k = 0; k < sizeof bare / sizeof bare[0]; ++k)
        if (optionIs(a, bare[k])) {
            fail("%s takes no value; see --help", bare[k]);
            return EXIT_USAGE;
        }
    const int frames = optionIs(a, "--frames"), memory = optionIs(a, "--max-memory");
    Setting framesSetting = {"--frames", "", 0, 1, 1e9, 1, 0, 0};
    Setting memorySetting = {"--max-memory", "", DEFAULT_MAX_MEMORY_MIB, 1, 1e9, 1, 0, 0};
    Setting* s = frames ? &framesSetting : memory ? &memorySetting : NULL;
    for (int k = 0; k < S_COUNT && !s; ++k)
        if (optionIs(a, settings[k].flag)) s = &settings[k];
    if (!s) {
        fail("unknown option \"%s\"; see --help", a);
        return EXIT_USAGE;
    }
    const char* value = optionValue(argc, argv, i);
    if (!value) {
        fail("%s needs a value", a);
        return EXIT_USAGE;
    }
    if (!parseSetting(s, value)) return EXIT_USAGE;
    s->given = 1;
    if (frames) o->maxFrames = (long)s->value;
    if (memory) o->maxMemoryMiB = s->value;
    return -1;
}

/* Flags that contradict each other or the mode. Returns -1 or EXIT_USAGE. */
static int checkContradictions(const Options* o) {
    if (o->tff && o->bff) {
        fail("--tff and --bff contradict each other: give one");
        return EXIT_USAGE;
    }
    const int deinterlaces = o->mode->pipeline != PIPE_2X, scales = o->mode->scale == 2;
    if ((o->tff || o->bff) && !deinterlaces) {
        fail("%s sets the field order of deinterlacing, which %s does not do (--deinterlace-2x does)",
             o->tff ? "--tff" : "--bff", o->mode->flag);
        return EXIT_USAGE;
    }
    for (int k = 0; k < S_COUNT; ++k) {
        const Setting* s = &settings[k];
        if (s->given && (s->deinterlace ? !deinterlaces : !scales)) {
            fail("%s is a setting of the %s stage, which %s does not run", s->flag,
                 s->deinterlace ? "deinterlace" : "2x", o->mode->flag);
            return EXIT_USAGE;
        }
    }
    return -1;
}

/* The output is written as YUV4MPEG2 whatever its name: a file must be named
 * .y4m (so that no "out.mp4" holds a stream nothing but a Y4M reader opens);
 * standard output ("-") and an existing device or pipe are written as they are. */
static int isStreamOutput(const char* path) {
    const size_t n = strlen(path);
    if (strcmp(path, "-") == 0 || (n > 4 && strcasecmp(path + n - 4, ".y4m") == 0)) return 1;
    struct stat st;
    return stat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

/* Returns -1 to go on, or the exit status. */
static int parseArguments(int argc, char** argv, Options* o) {
    memset(o, 0, sizeof *o);
    o->fieldOrder = -1;
    o->maxMemoryMiB = DEFAULT_MAX_MEMORY_MIB;
    if (argc < 3 && (argc < 2 || (strcmp(argv[1], "--help") != 0 && strcmp(argv[1], "-h") != 0 &&
                                  strcmp(argv[1], "--version") != 0))) {
        fprintf(stderr, "usage: %s --2x|--deinterlace|--deinterlace-2x [options] IN OUT\n"
                        "Try '%s --help' for the options.\n",
                program, program);
        return EXIT_USAGE;
    }
    for (int i = 1; i < argc; ++i) {
        const int r = parseArgument(o, argc, argv, &i);
        if (r >= 0) return r;
    }
    if (!o->mode || o->npaths != 2) {
        fail(!o->mode ? "choose a mode: --2x, --deinterlace or --deinterlace-2x; see --help"
                      : "give an input and an output (files or -); see --help");
        return EXIT_USAGE;
    }
    const int contradiction = checkContradictions(o);
    if (contradiction >= 0) return contradiction;
    if (!isStreamOutput(o->paths[1])) {
        fail("%s: the output is a YUV4MPEG2 stream: name it .y4m, or give - and pipe it to an encoder "
             "(| ffmpeg -i - out.mp4)",
             o->paths[1]);
        return EXIT_USAGE;
    }
    return -1;
}

/* ---- the input clip: frames read on demand, a ring of recent ones ------------------- */

typedef struct Clip {
    FILE* in;
    const char* name;
    Y4mHeader header;
    uint8_t* ring;        /* one buffer for the ring's frames */
    uint8_t* raw[RING];   /* stream frames, converted when the library asks for them */
    int64_t index[RING];  /* the frame each ring entry holds, -1 none */
    int64_t read;         /* frames read so far */
    int64_t base;         /* the input frame at time FIRST_TIME */
    int ended;            /* the stream has ended (cleanly or not) */
    int damaged;          /* it ended on a damaged frame */
    int cutOff;           /* it ended inside a frame: the clip ends before it */
    int chromaByField;    /* 4:2:0 chroma rows go to their own field's rows (deinterlacing) */
    long fileFrames;      /* frames a regular file holds after its header (progress), 0 unknown */
    char why[256];
} Clip;

/* Makes frame k available; returns its ring entry or -1 when the stream has
 * no such frame (or it has left the ring). */
static int clipFrame(Clip* c, int64_t k) {
    if (k < 0) return -1;
    while (c->read <= k && !c->ended) {
        int slot = (int)(c->read % RING);
        c->index[slot] = -1; /* a failed read leaves a part of a frame there */
        /* The team first-touches each half of the ring before the first frame
           read into it, rather than the read, one page at a time; the first
           frame is read alone first, so that a stream without one touches no
           more than that frame's memory. */
        if (c->read == 1 || c->read == RING / 2)
            frameBufferTouch(c->raw[slot], (size_t)(RING / 2 - (c->read == 1)) * y4mFrameBytes(&c->header));
        int r = y4mReadFrame(c->in, &c->header, c->raw[slot], c->why, sizeof c->why);
        if (r <= 0) {
            c->ended = 1;
            c->damaged = r == Y4M_DAMAGED;
            c->cutOff = r == Y4M_CUT_OFF;
            break;
        }
        c->index[slot] = c->read++;
    }
    int slot = (int)(k % RING);
    return c->index[slot] == k ? slot : -1;
}

/* The library's frame source: ARGB frame for a time. Times before the clip are
 * served the first frame and times after its end the last one, as a still
 * picture continuing the clip: the windows at the clip's ends then stay full
 * and the ends are deinterlaced and enlarged with motion-compensated
 * candidates like the rest. KELVO_SOURCE_NO_FRAME for a time between frames or
 * when no frame is left; 1 (a failure) when the stream turned out damaged. */
static int frameSource(void* user, int32_t time, void* buffer, int32_t step, int32_t width, int32_t height,
                       int32_t* kind) {
    Clip* c = (Clip*)user;
    if (time % PERIOD != 0) return KELVO_SOURCE_NO_FRAME;
    int64_t k = c->base + ((int64_t)time - FIRST_TIME) / PERIOD;
    int slot = clipFrame(c, k < 0 ? 0 : k);
    if (slot < 0 && c->ended && !c->damaged && c->read > 0 && k >= c->read) slot = clipFrame(c, c->read - 1);
    if (slot < 0) return c->damaged ? 1 : KELVO_SOURCE_NO_FRAME;
    if (width != c->header.width || height != c->header.height) return 1;
    /* Each frame is asked for once (the clip's first and last frames once for
       every time before and after the clip): converted straight into the
       library's buffer. */
    y4mToArgb16(&c->header, c->raw[slot], (uint16_t*)buffer, step, c->chromaByField);
    *kind = 1;
    return 0;
}

/* Asked once per tile: a non-zero answer stops the frame (Ctrl-C). */
static int tileProgress(void* user) {
    (void)user;
    return stopRequested ? 1 : 0;
}

/* Frames a regular input file holds from where it is read now (for the
 * progress line), 0 when unknown. Each frame takes its samples and a FRAME
 * line of at least six bytes, so this is never below the frames there (above
 * them only where FRAME lines carry parameters). */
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
    case KELVO_VIDEO_SOURCE_ERROR: return "the frame source failed (517)";
    case KELVO_VIDEO_SOURCE_FAILED: return "the frame source failed";
    case KELVO_VIDEO_NOT_IMPLEMENTED: return "this pipeline cannot compute frames in this build";
    case KELVO_VIDEO_FAILURE: return "the library failed (out of memory?)";
    case KELVO_VIDEO_BAD_BUFFER: return "the output buffer was refused";
    default: return NULL;
    }
}

/* Opens the input and reads its header. Returns -1 to go on, or the exit status. */
static int openInput(Clip* c, const char* path) {
    memset(c, 0, sizeof *c);
    for (int i = 0; i < RING; ++i) c->index[i] = -1;
    const int isStdin = strcmp(path, "-") == 0;
    c->name = isStdin ? "standard input" : path;
    struct stat st;
    if (!isStdin && stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
        fail("%s: is a directory, not a YUV4MPEG2 stream", c->name);
        return EXIT_ERROR;
    }
    c->in = isStdin ? stdin : fopen(path, "rb");
    if (!c->in) {
        fail("%s: cannot open: %s", c->name, strerror(errno));
        return EXIT_ERROR;
    }
    char why[256];
    if (!y4mReadHeader(c->in, &c->header, why, sizeof why)) {
        fail("%s: %s", c->name, why);
        return EXIT_ERROR;
    }
    c->fileFrames = framesInFile(c->in, &c->header); /* from the first frame on */
    return -1;
}

static int64_t greatestCommonDivisor(int64_t a, int64_t b) {
    while (b != 0) {
        const int64_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

/* The output stream's header: the input's, at the output size; one progressive
 * frame per field at twice the rate when deinterlacing. The pixel aspect, the
 * colour range and the chroma siting hold for the output too. The doubled rate
 * is exact and in lowest terms; returns 0 when its numerator is beyond what a
 * stream header carries (Y4M_MAX_RATE_PART, the most the header reader takes),
 * so that every rate written can be read back. */
static int outputHeader(const Y4mHeader* ih, const Mode* mode, Y4mHeader* oh) {
    *oh = *ih;
    oh->width = ih->width * mode->scale;
    oh->height = ih->height * mode->scale;
    if (mode->perField) {
        oh->interlace = 'p';
        const int64_t num = 2 * (int64_t)ih->rateNum, den = ih->rateDen;
        const int64_t g = greatestCommonDivisor(num, den);
        if (num / g > Y4M_MAX_RATE_PART) return 0;
        oh->rateNum = (int)(num / g);
        oh->rateDen = (int)(den / g);
    }
    return 1;
}

/* The field taken as the earlier one when deinterlacing: 1 the bottom (odd)
 * one, as the library does by default, 0 the top one. */
static int oddFieldFirst(const Options* o, const Clip* c) {
    if (!o->mode->perField) return 1;
    if (o->fieldOrder >= 0) return o->fieldOrder;
    if (c->header.interlace == 't') return 0;
    if (c->header.interlace == 'b') return 1;
    if (!o->quiet)
        fprintf(stderr, "%s: %s %s: the bottom field is taken as the earlier one; --tff or --bff choose%s\n", program,
                c->name, c->header.interlace == 'p' ? "is marked progressive" : "gives no field order",
                c->header.interlace == 'p' ? " (progressive frames need no deinterlacing: --2x scales them)" : "");
    return 1;
}

/* --2x enlarges each frame whole: the two fields of an interlaced frame, a
 * field period apart, make combing on motion that the enlargement turns into
 * zig-zags. A stream tagged interlaced gets a warning (not with --quiet). */
static void warnInterlacedScaling(const Options* o, const Clip* c) {
    if (o->quiet || o->mode->pipeline != PIPE_2X || (c->header.interlace != 't' && c->header.interlace != 'b'))
        return;
    fprintf(stderr,
            "%s: warning: %s is tagged interlaced (I%c): --2x enlarges its combing into zig-zags; "
            "--deinterlace-2x deinterlaces first\n",
            program, c->name, c->header.interlace);
}

/* The 16-bit pipelines count noise levels and grain in units of 128 of their
 * samples; a stream step is Y4M_STEP samples, so a level of n stream steps is
 * given to them as n x Y4M_STEP / 128. */
#define LEVEL_SCALE ((double)Y4M_STEP / 128.0)

/* The grain the library is given: a unit is a standard deviation of 128
 * samples, 128 / Y4M_STEP stream steps; the unit count nearest to --grain (at
 * least one when there is grain). */
static int32_t pipelineGrain(void) {
    const int g = (int)settings[S_GRAIN].value;
    const int units = (int)((g * Y4M_STEP + 64) / 128);
    return g > 0 && units == 0 ? 1 : units;
}

/* Notes on settings that the 16-bit transport cannot take as given: the grain's
 * steps, and the 2x noise level's floor (the library raises a level below
 * 0.5 units to 0.5, that is 0.5 / LEVEL_SCALE stream steps). */
static void noteSettings(const Mode* mode, int quiet) {
    if (quiet || mode->scale != 2) return;
    const int step = 128 / Y4M_STEP, grain = pipelineGrain() * step;
    if (settings[S_GRAIN].given && grain != (int)settings[S_GRAIN].value)
        fprintf(stderr, "%s: note: --grain %d is applied as %d (grain comes in steps of %d)\n", program,
                (int)settings[S_GRAIN].value, grain, step);
    const double floor = 0.5 / LEVEL_SCALE;
    if (settings[S_NOISE].given && settings[S_NOISE].value < floor)
        fprintf(stderr, "%s: note: --noise %g is applied as %g (the least level the 2x stage takes)\n", program,
                settings[S_NOISE].value, floor);
}

static ObjHandle* makePipeline(const Mode* mode, Clip* clip, int oddFirst) {
    const Y4mHeader* ih = &clip->header;
    ObjHandle* handle = NULL;
#define SV(k) ((float)settings[k].value)
#define SL(k) ((float)(settings[k].value * LEVEL_SCALE))
#define SI(k) ((int32_t)settings[k].value)
    switch (mode->pipeline) {
    case PIPE_2X:
        handle = vkRez2XInit(frameSource, tileProgress, clip, PERIOD, 0, ih->width, ih->height, KELVO_VIDEO_16S);
        if (handle)
            vkRez2XParam(handle, PERIOD, SL(S_NOISE), SL(S_NOISE_COSITED), SV(S_TEMPORAL_BIAS), SV(S_PRE_SHARPEN),
                         SV(S_POST_SHARPEN), SI(S_SLOTS), SI(S_CHROMA_MEDIAN), SI(S_CHROMA_MODE), pipelineGrain());
        break;
    case PIPE_DI:
        handle = vkRezDIInit(frameSource, tileProgress, clip, PERIOD, 0, ih->width, ih->height, KELVO_VIDEO_16S);
        if (handle)
            vkRezDIParam(handle, oddFirst, SI(S_DI_CANDIDATES), SL(S_DI_NOISE), SV(S_DI_BASE_WEIGHT),
                         SV(S_DI_TEMPORAL_BIAS), PERIOD);
        break;
    case PIPE_DI2X:
        handle = vkRezDI2XInit(frameSource, tileProgress, clip, PERIOD, 0, ih->width, ih->height, KELVO_VIDEO_16S);
        if (handle)
            vkRezDI2XParam(handle, PERIOD, oddFirst, SI(S_DI_CANDIDATES), SL(S_DI_NOISE), SV(S_DI_BASE_WEIGHT),
                           SV(S_DI_TEMPORAL_BIAS), SL(S_NOISE), SL(S_NOISE_COSITED), SV(S_TEMPORAL_BIAS),
                           SV(S_PRE_SHARPEN), SV(S_POST_SHARPEN), SI(S_SLOTS), SI(S_CHROMA_MEDIAN), SI(S_CHROMA_MODE),
                           pipelineGrain());
        break;
    }
#undef SV
#undef SL
#undef SI
    return handle;
}

/* Drops every frame the pipeline holds (their times are about to mean other frames). */
static void clearCache(const Mode* mode, ObjHandle* handle) {
    switch (mode->pipeline) {
    case PIPE_2X: vkRez2XClearCache(handle); break;
    case PIPE_DI: vkRezDIClearCache(handle); break;
    case PIPE_DI2X: vkRezDI2XClearCache(handle); break;
    }
}

static int requestFrame(const Mode* mode, ObjHandle* handle, Clip* clip, int32_t t, uint8_t* argb,
                        const Y4mHeader* oh) {
    switch (mode->pipeline) {
    case PIPE_2X: return vkRez2XProc(handle, clip, t, argb, ARGB_BYTES * oh->width, oh->width, oh->height);
    case PIPE_DI: return vkRezDIProc(handle, clip, t, argb, ARGB_BYTES * oh->width, oh->width, oh->height);
    case PIPE_DI2X: return vkRezDI2XProc(handle, clip, t, argb, ARGB_BYTES * oh->width, oh->width, oh->height);
    }
    return KELVO_VIDEO_FAILURE;
}

/* ---- the run ------------------------------------------------------------------------- */

/* Where the output goes: a file through a temporary file, or standard output. */
typedef struct Output {
    const char* name;
    ReplaceFile file;
    FILE* out;
    int headerWritten;
    int error; /* errno of a failed write */
} Output;

static int openOutput(Output* o, const char* path) {
    char why[PATH_MAX + 64];
    if (strcmp(path, "-") == 0) {
        o->name = "standard output";
        o->out = stdout;
        o->file.direct = 1;
        o->file.exists = 0;
        return 1;
    }
    o->name = path;
    if (!replaceFileOpen(&o->file, path, why, sizeof why)) {
        fail("%s: cannot open for writing: %s", path, why);
        return 0;
    }
    o->out = o->file.file;
    return 1;
}

/* The samples of one tile of the pipeline: the library cuts an input frame into
 * tiles of about 128 x 128 samples, at least 4 x 4 of them for the 2x stage and
 * 2 x 2 for deinterlacing (the width rounded up to an even number, the height
 * to an even number, or to a multiple of 4 when deinterlacing). */
static double tileSamples(const Mode* mode, int width, int height) {
    const int least = mode->pipeline == PIPE_DI ? 2 : 4, heightMultiple = mode->pipeline == PIPE_DI ? 4 : 2;
    const int cols = width / 128 > least ? width / 128 : least, rows = height / 128 > least ? height / 128 : least;
    const int w = width < width / cols + 2 ? width : width / cols + 2;
    const int h = height < height / rows + 2 ? height : height / rows + 2;
    return (double)((w + 1) / 2 * 2) * (double)((h + heightMultiple - 1) / heightMultiple * heightMultiple);
}

/* Memory the program and the pipeline hold at their peak with frames of the
 * input's size on `threads` threads, in MiB: the program's frame buffers (the
 * ring of input frames, the output frame as A, R, G, B and as a stream frame),
 * the pipeline's share per input pixel, each thread's share (which grows with
 * the tiles) and what grows with neither. */
static double memoryNeededMiB(const Mode* mode, const Y4mHeader* ih, const Y4mHeader* oh, int threads) {
    const double MiB = 1024.0 * 1024.0;
    const double own =
        RING * (double)y4mFrameBytes(ih) + (double)ARGB_BYTES * oh->width * oh->height + (double)y4mFrameBytes(oh);
    const double pipeline = (double)mode->libraryBytesPerPixel * ih->width * ih->height;
    const double thread =
        THREAD_BASE_MIB + mode->threadBytesPerTileSample * tileSamples(mode, ih->width, ih->height) / MiB;
    return (own + pipeline) / MiB + thread * threads + FIXED_MEMORY_MIB;
}

/* Frame buffers of one run. */
typedef struct Buffers {
    uint8_t* outArgb;  /* the library's output frame */
    uint8_t* outFrame; /* the same as a stream frame */
} Buffers;

static int allocateBuffers(Clip* clip, const Y4mHeader* oh, Buffers* b) {
    const size_t frameBytes = y4mFrameBytes(&clip->header);
    size_t argbOut = (size_t)ARGB_BYTES * oh->width * oh->height;
    b->outArgb = frameBufferAlloc(argbOut);
    b->outFrame = frameBufferAlloc(y4mFrameBytes(oh));
    clip->ring = frameBufferAlloc(RING * frameBytes);
    int ok = b->outArgb && b->outFrame && clip->ring;
    for (int i = 0; i < RING && ok; ++i) clip->raw[i] = clip->ring + i * frameBytes;
    /* outArgb is not cleared: a successful request writes every pixel of it, and
       only bytes 1 to 3 of a frame the library delivered are ever read. */
    return ok;
}

typedef struct Progress {
    int quiet;
    long total; /* output frames expected, 0 unknown */
    double start;
} Progress;

static void showProgress(const Progress* p, long long written) {
    if (p->quiet) return;
    double s = now() - p->start;
    /* A total that turns out short (a file still growing while it is read)
       is left out rather than passed. */
    if (p->total >= written) fprintf(stderr, "\r%s: frame %lld/%ld, %.1f fps ", program, written, p->total, written / s);
    else fprintf(stderr, "\r%s: frame %lld, %.1f fps ", program, written, written / s);
}

/* What ended the frame loop. */
typedef enum Stop { STOP_END, STOP_LIBRARY, STOP_WRITE } Stop;

/* Asks the pipeline for every output frame in turn and writes it (the header
 * before the first one). Ends at the end of the clip, after --frames, on
 * Ctrl-C, a library failure (its status in *status) or a write error.
 * oddFirst: the odd field is the earlier one (deinterlacing). */
static Stop runFrames(const Options* o, ObjHandle* handle, Clip* clip, const Y4mHeader* oh, Output* out,
                      Buffers* b, int oddFirst, long long* written, int* status) {
    const Mode* mode = o->mode;
    Progress progress = {o->quiet, clip->fileFrames * (mode->perField ? 2 : 1), now()};
    if (o->maxFrames > 0 && (progress.total == 0 || progress.total > o->maxFrames)) progress.total = o->maxFrames;
    for (int64_t k = 0; !stopRequested; ++k) {
        if (clipFrame(clip, k) < 0) return STOP_END; /* end of the input (or damage, reported later) */
        if (k - clip->base >= REBASE_FRAMES) {
            clip->base = k;
            clearCache(mode, handle);
        }
        for (int f = 0; f <= mode->perField; ++f) {
            if (o->maxFrames > 0 && *written >= o->maxFrames) return STOP_END;
            const int64_t t = FIRST_TIME + (k - clip->base) * PERIOD + f * (PERIOD / 2);
            *status = requestFrame(mode, handle, clip, (int32_t)t, b->outArgb, oh);
            if (*status != 0) return STOP_LIBRARY;
            if (stopRequested) return STOP_END;
            /* A deinterlaced frame keeps the field of its time: rows of the
               earlier field (odd rows when oddFirst) for f = 0; its 4:2:0
               chroma goes back by field, the kept field's rows as they came. */
            const int kept = mode->pipeline == PIPE_DI ? (f == 0 ? oddFirst : !oddFirst) : -1;
            y4mFromArgb16(oh, (const uint16_t*)b->outArgb, ARGB_BYTES * oh->width, b->outFrame, kept);
            if ((!out->headerWritten && !y4mWriteHeader(out->out, oh)) || !y4mWriteFrame(out->out, oh, b->outFrame) ||
                fflush(out->out) != 0) {
                out->error = errno;
                return STOP_WRITE;
            }
            out->headerWritten = 1;
            ++*written;
            showProgress(&progress, *written);
        }
    }
    return STOP_END;
}

/* Reports how the run ended and returns the exit status. */
static int reportEnd(const Options* o, Stop stop, int status, long long written, const Clip* clip,
                     const Output* out) {
    if (!o->quiet && written > 0) fputc('\n', stderr);
    if (stopRequested) {
        fprintf(stderr, "%s: interrupted; %lld whole frames written\n", program, written);
        return EXIT_INTERRUPTED;
    }
    if (stop == STOP_WRITE) {
        if (out->error != EPIPE) {
            fail("%s: write error: %s", out->name, strerror(out->error));
            return EXIT_ERROR;
        }
        if (o->maxFrames > 0) return EXIT_DONE; /* the reader took what it wanted */
        fail("%s: closed by the reader after %lld whole frames; stopped", out->name, written);
        return EXIT_CLOSED_OUTPUT;
    }
    if (clip->damaged) {
        fail("%s: frame %lld: %s", clip->name, (long long)clip->read + 1, clip->why);
        return EXIT_ERROR;
    }
    if (stop == STOP_LIBRARY) {
        const char* text = statusText(status);
        if (text) fail("%s", text);
        else fail("the frame request failed with status %d", status);
        return EXIT_ERROR;
    }
    if (written == 0) {
        fail("%s: the stream holds no %sframe", clip->name, clip->cutOff ? "complete " : "");
        return EXIT_ERROR;
    }
    if (clip->cutOff)
        fail("%s: frame %lld: %s: dropped; the clip ends with frame %lld", clip->name, (long long)clip->read + 1,
             clip->why, (long long)clip->read);
    return EXIT_DONE;
}

int main(int argc, char** argv) {
    startProgram(argv, onSignal); /* Ctrl-C and SIGTERM only ask the running frame to stop */
    Options options;
    int exitCode = parseArguments(argc, argv, &options);
    if (exitCode >= 0) return exitCode;

    Clip clip;
    if ((exitCode = openInput(&clip, options.paths[0])) >= 0) return exitCode;
    Y4mHeader oh;
    if (!outputHeader(&clip.header, options.mode, &oh)) {
        fail("%s: twice the frame rate F%d:%d is beyond what a stream header carries (each part at most %d)",
             clip.name, clip.header.rateNum, clip.header.rateDen, Y4M_MAX_RATE_PART);
        if (clip.in != stdin) fclose(clip.in);
        return EXIT_ERROR;
    }
    /* Refused before anything is allocated or created, the output included. */
    /* The team the library and the conversions run on: the OpenMP runtime's
       (OMP_NUM_THREADS, or the processors the process may use). */
    const int threads = omp_get_max_threads();
    const double needed = memoryNeededMiB(options.mode, &clip.header, &oh, threads);
    if (needed > options.maxMemoryMiB) {
        fail("%s: %dx%d frames need about %.0f MiB with %s on %d thread%s, more than the limit of %.0f MiB "
             "(--max-memory sets it, OMP_NUM_THREADS the threads)",
             clip.name, clip.header.width, clip.header.height, ceil(needed), options.mode->flag, threads,
             threads == 1 ? "" : "s", options.maxMemoryMiB);
        if (clip.in != stdin) fclose(clip.in);
        return EXIT_ERROR;
    }
    const int oddFirst = oddFieldFirst(&options, &clip);
    /* Deinterlacing takes every frame as two fields, and a 4:2:0 frame's chroma
       row i as a row of field i mod 2. */
    clip.chromaByField = options.mode->perField;
    warnInterlacedScaling(&options, &clip);
    noteSettings(options.mode, options.quiet);

    Output out;
    memset(&out, 0, sizeof out);
    if (!openOutput(&out, options.paths[1])) return EXIT_ERROR;
    Buffers buffers = {NULL, NULL};
    ObjHandle* handle = NULL;
    long long written = 0;
    int status = 0;
    if (!allocateBuffers(&clip, &oh, &buffers)) {
        fail("not enough memory for %dx%d frames", clip.header.width, clip.header.height);
        exitCode = EXIT_ERROR;
    } else if (clipFrame(&clip, 0) < 0) {
        /* No first frame (an empty, cut-off or damaged stream): no pipeline is made. */
        exitCode = reportEnd(&options, STOP_END, 0, 0, &clip, &out);
    } else if (!(handle = makePipeline(options.mode, &clip, oddFirst))) {
        fail("cannot create the pipeline for %dx%d frames", clip.header.width, clip.header.height);
        exitCode = EXIT_ERROR;
    } else {
        const Stop stop = runFrames(&options, handle, &clip, &oh, &out, &buffers, oddFirst, &written, &status);
        exitCode = reportEnd(&options, stop, status, written, &clip, &out);
    }

    /* The file is kept when the run succeeded or was interrupted after whole frames. */
    char why[256];
    if (out.out != stdout) {
        const int keep = exitCode == EXIT_DONE || (exitCode == EXIT_INTERRUPTED && written > 0);
        if (keep && !replaceFileCommit(&out.file, why, sizeof why)) {
            fail("%s: %s", out.name, why);
            exitCode = EXIT_ERROR;
        }
        replaceFileDiscard(&out.file);
    }
    ObjFree(handle);
    if (clip.in != stdin) fclose(clip.in);
    frameBufferFree(clip.ring);
    frameBufferFree(buffers.outArgb);
    frameBufferFree(buffers.outFrame);
    return exitCode;
}
