/*
 * kelvo - image and video enhancement library.
 *
 * Public C interface. Valid C (C99 and later) and C++. Every function returns
 * an int result; no exception or long jump ever crosses this boundary.
 *
 * Process life: once loaded, the library stays in the process until it ends
 * (it is linked with -z nodelete): dlclose() leaves it mapped, so threads it
 * runs and per-thread records of host threads that used it outlive an unload
 * safely, and a later dlopen() finds it as it was. A child made by fork() may
 * call it (also when other threads were inside it at the time); if the parent
 * had more than one thread at the fork, the child runs its work on the
 * calling thread alone: the OpenMP runtime keeps the threads of earlier teams
 * (the host's as well as the library's), they do not exist in the child, and
 * a team started there would wait for them for ever. The library watches
 * fork() from the moment it is loaded, so a process that ran OpenMP teams and
 * then forked must have loaded it before the fork for the child to use it
 * (the child's own OpenMP teams would wait for ever just the same).
 *
 * Threads and OpenMP: the library shares the process's OpenMP runtime with the
 * host and runs its parallel work on teams of omp_get_max_threads() threads of
 * the calling thread (the host's omp_set_num_threads and OMP_NUM_THREADS rule
 * them). Called from inside a parallel region of the host, it starts no team
 * beside the host's: the call's work runs on the calling thread (nested
 * regions, if the host allows nesting, as OpenMP nests them). Calls may come
 * from several host threads
 * at once. The library takes no lock that the host can hold: an unnamed
 * `omp critical` of the host's around a call is safe.
 *
 * Callbacks (AllocFunc, FreeFunc, ProgressFunc) are called on the thread that
 * made the call, one at a time, between stretches of the library's parallel
 * work: never inside a parallel region of the library (omp_in_parallel() is
 * false there unless the host called from a region of its own) and never
 * under a lock of the library. Inside a callback the host may use OpenMP (its
 * own parallel regions, worksharing loops, barriers, critical sections), call
 * any function of the library (another enhancement call included), and fork():
 * a child that returns from the callback finishes the call, on its calling
 * thread alone as above. A callback must not unload the library.
 */
#ifndef KELVO_KELVO_H
#define KELVO_KELVO_H

#include <stddef.h>

#if defined(__GNUC__)
#define KELVO_API __attribute__((visibility("default")))
#else
#define KELVO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Pixel formats of host buffers. */
enum {
    KELVO_FORMAT_RGB8 = 1,   /* three 8-bit samples a pixel */
    KELVO_FORMAT_RGB16 = 3,  /* three 16-bit samples a pixel */
    KELVO_FORMAT_XRGB8 = 5,  /* four bytes a pixel, byte 0 ignored and left unchanged */
    KELVO_FORMAT_XRGB16 = 6, /* four 16-bit samples a pixel, sample 0 ignored */
    KELVO_FORMAT_GRAY8 = 7,  /* one 8-bit sample a pixel */
    KELVO_FORMAT_GRAY16 = 8  /* one 16-bit sample a pixel */
};

/* Results of the exported functions. An internal integer error e is
 * reported as e - 1000; any other internal failure as KELVO_ERR_FAILURE. */
enum {
    KELVO_OK = 1,                  /* done */
    KELVO_CANCELLED = 0,           /* the progress callback asked to stop */
    KELVO_ERR_NO_MEMORY = -1,      /* no memory for the blend planes (vkKelvoRgb) */
    KELVO_ERR_FORMAT = -2,         /* pixel format not handled (vkDenoiseEstNoise, vkKelvoRgb) */
    KELVO_ERR_BAD_JOB = -3,        /* bad arguments, nothing done */
    KELVO_ERR_JPEG_BUFFER = -599,  /* compressed JPEG buffer not obtained */
    KELVO_ERR_THREAD_BUFFER = -889,/* per-thread transform buffer not obtained */
    KELVO_ERR_KIT_BUFFER = -892,   /* image-primitive buffer not obtained */
    KELVO_ERR_FFT_BUFFER = -893,   /* transform buffer not obtained */
    KELVO_ERR_FFT_PLAN = -894,     /* transform plan not made */
    KELVO_ERR_BUFFER_GUARD = -896, /* byte-buffer or grid guard overwritten */
    KELVO_ERR_IMAGE_GUARD = -897,  /* image or work-record guard overwritten */
    KELVO_ERR_CALLBACKS = -900,    /* allocation or free callback missing */
    KELVO_ERR_FAILURE = -1000      /* any other failure, e.g. exhausted memory */
};

/* Trace mask bits for vkSetupLib / setDebugTrace. */
enum {
    KELVO_TRACE_LOG = 1,  /* append text records to <dir>/vktrace_log.txt */
    KELVO_TRACE_DUMP = 2  /* write debug images into <dir> */
};

/* Host callbacks. `user` is the pointer the host handed to the call. */
typedef void* (*AllocFunc)(size_t size, void* user); /* block of at least size bytes, or NULL */
typedef void (*FreeFunc)(void* block, void* user);   /* release a block AllocFunc returned */
typedef int (*ProgressFunc)(int done, int total, void* user); /* return 0 to cancel */

/* Noise record written by vkDenoiseEstNoise and read back by the
 * enhancement functions: two triples (mean level, noise level, shape
 * factor), for the full-size image and for its half-size level. */
typedef struct NoiseInfo {
    float v[6];
} NoiseInfo;

/* Job record of vkKelvoRgb3 (fields in this order). */
typedef struct KelvoJob {
    int format;               /* KELVO_FORMAT_RGB8 or KELVO_FORMAT_RGB16 are processed */
    const unsigned char* src; /* first source row */
    int srcStep;              /* bytes per source row */
    unsigned char* dst;       /* first destination row */
    int dstStep;              /* bytes per destination row */
    int width;                /* pixels per row */
    int height;               /* rows */
    int scale;                /* at least 1: spatial settings are divided by it */
    AllocFunc alloc;          /* required */
    FreeFunc free;            /* required */
    ProgressFunc progress;    /* may be NULL */
    void* user;               /* passed unchanged to every callback */
} KelvoJob;

KELVO_API int vkKelvoRgb3(const KelvoJob* job, int detailMode, float localContrast,
                          float localContrastSize, float localContrastMidBoost, float toneAmount,
                          float localContrastHeadroom, float localContrastFloor,
                          float detailRangeSampling, float detailSize, float detailExponent,
                          float detailGain, float sharpen, float saturationContrast,
                          float saturationContrastSize, float saturationGain,
                          float saturationExponent, float hueShift, float denoiseStrength,
                          const NoiseInfo* noiseInfo, float detailRestore, float jpegStrength,
                          int denoiseMode);

KELVO_API int vkKelvoRgb(void* pixels, int format, int step, int width, int height, int scale,
                         AllocFunc alloc, FreeFunc free, ProgressFunc progress, void* user,
                         float localContrast, float localContrastSize, float localContrastMidBoost,
                         float toneAmount, float localContrastHeadroom, float localContrastFloor,
                         float detailRangeSampling, float detailSize, float detailExponent,
                         float detailGain, float sharpen, float saturationContrast,
                         float saturationContrastSize, float saturationGain,
                         float saturationExponent, float hueShift, float denoiseStrength,
                         const NoiseInfo* noiseInfo, float detailRestore, float jpegStrength,
                         int denoiseMode);

KELVO_API int vkDenoiseEstNoise(void* pixels, int format, int step, int width, int height,
                                NoiseInfo* out);

KELVO_API int vkDeJpeg(int sixteenBit, void* pixels, int pixelStep, int rowStep, int width,
                       int height, unsigned char quality, int jpegMode, int shiftStep,
                       int reserved);

KELVO_API int vkYUVEdgeRGB(int sixteenBit, void* pixels, int rowStep, int width, int height,
                           double detailGain, double softness, double sigmaX, double sigmaY,
                           double edgeGain, double chromaSigmaX, double chromaSigmaY,
                           int chromaShiftX, int chromaShiftY, double guideRadiusX,
                           double guideRadiusY, double guideThreshold, int reserved);

/* Trace configuration: a negative level is ignored (result 0). */
KELVO_API int vkSetupLib(int level, const char* dir);
/* Trace configuration for any level (a negative level sets every bit). */
KELVO_API int setDebugTrace(int level, const char* dir);

#ifdef __cplusplus
}
#endif

#endif /* KELVO_KELVO_H */
