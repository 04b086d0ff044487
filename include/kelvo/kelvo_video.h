/*
 * kelvo video - pull-based frame pipelines of the kelvo library.
 *
 * Public C interface of libkelvo_video.so, valid C (C99 and later) and C++.
 * libkelvo_video.so exports these fifteen functions and the seven functions of
 * kelvo.h (included below); it carries its own copy of the whole library, so a
 * host loads either libkelvo.so or libkelvo_video.so, never both.
 *
 * A pipeline is created by an Init function and released by ObjFree. The host
 * asks for an output frame by time with the pipeline's Proc function; the
 * pipeline pulls the input frames it needs through the host's frame source,
 * keeps every frame it computes in a cache keyed by time, and writes the result
 * into the host's ARGB buffer, resized when that buffer's size differs from the
 * output frame's. No exception crosses this interface.
 *
 * Threads: calls on different handles may run at the same time on different
 * host threads (one pipeline per stream) and do not wait for each other; each
 * pipeline has its own frames and cache. Calls on one handle must come one at
 * a time, and a handle must not be released while another thread uses it.
 * The OpenMP rules of kelvo.h hold here too.
 *
 * Callbacks: a pipeline's frame source and tile progress callback are called on
 * the thread that called Proc, one at a time, outside any parallel region of
 * the library and under no lock of the library (no other call or handle waits
 * for them). Inside them the host may use OpenMP (parallel regions,
 * worksharing loops, barriers, its own critical sections), call the library
 * on any other handle (Proc of another pipeline included) or the still-image
 * functions, and fork(): a child that returns from the callback finishes the
 * Proc call, on its calling thread alone (kelvo.h). They must not call the
 * functions of their own handle (Proc, Param, ClearCache, ObjFree), which is
 * in the middle of a call.
 *
 * Process life: as kelvo.h says, the library stays loaded once loaded
 * (dlclose() leaves it mapped) and a forked child may call it. In the child,
 * the handles of the parent that no thread was using at the fork stay valid.
 *
 * ARGB buffers (host buffers of Proc and the buffer the frame source fills):
 * width x height pixels, rows `step` bytes apart. 8-bit pipelines: four bytes
 * A, R, G, B a pixel in memory order. 16-bit pipelines: four 16-bit samples in
 * the same order, R, G, B holding 0..32767. A is never read, and Proc leaves it
 * as the host wrote it. Rows run top to bottom: a negative step (bottom-up
 * buffer) or one shorter than a row is refused (KELVO_VIDEO_BAD_BUFFER). A null
 * buffer of Proc computes and caches the frame and writes nothing; its step is
 * not checked (0 will do).
 */
#ifndef KELVO_KELVO_VIDEO_H
#define KELVO_KELVO_VIDEO_H

#include <stdint.h>

#include "kelvo/kelvo.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Handle type ids: pipeline kind and sample type. */
enum {
    KELVO_REZDI_8U = 63857,   /* deinterlacing, 8-bit samples */
    KELVO_REZDI_16S = 63858,  /* deinterlacing, 16-bit samples */
    KELVO_REZ2X_8U = 63957,   /* 2x super-resolution, 8-bit samples */
    KELVO_REZ2X_16S = 63958,  /* 2x super-resolution, 16-bit samples */
    KELVO_REZDI2X_8U = 64057, /* deinterlacing, then 2x at field rate, 8-bit */
    KELVO_REZDI2X_16S = 64058 /* deinterlacing, then 2x at field rate, 16-bit */
};

/* sampleType of the Init functions. */
enum {
    KELVO_VIDEO_8U = 1,  /* 8-bit samples */
    KELVO_VIDEO_16S = 2  /* 16-bit samples holding 0..32767 */
};

/* Marks a name kept only for older hosts; compilers that can, warn on its use. */
#if defined(__GNUC__) || defined(__clang__)
#define KELVO_VIDEO_DEPRECATED(note) __attribute__((deprecated(note)))
#else
#define KELVO_VIDEO_DEPRECATED(note)
#endif

/* Results of the Proc and Param functions (0 is success); a non-zero answer of
 * the tile progress callback is returned unchanged. */
enum {
    KELVO_VIDEO_OK = 0,
    KELVO_VIDEO_NO_FRAME = 2048,        /* internal: the source had no frame at that time */
    KELVO_VIDEO_SOURCE_ERROR = 2049,    /* the frame source answered KELVO_SOURCE_ERROR */
    KELVO_VIDEO_NOT_IMPLEMENTED = 2051, /* computation not available (also a period <= 0) */
    KELVO_VIDEO_NO_SOURCE = 2052,       /* no frame source */
    KELVO_VIDEO_BAD_PLANES = 2055,      /* too few planes, plane index or filter type out of range */
    KELVO_VIDEO_BAD_HANDLE = 2057,      /* invalid handle */
    KELVO_VIDEO_SOURCE_FAILED = 2058,   /* the frame source answered another non-zero value */
    KELVO_VIDEO_BAD_KIND = 2059,        /* the frame source set a kind other than 1 or 2 */
    KELVO_VIDEO_BAD_WINDOW_2X = 2060,   /* the 2x window is not 7 frames */
    KELVO_VIDEO_BAD_CHROMA_MODE = 2061, /* chromaMode other than 0, 1 or 2 */
    KELVO_VIDEO_BAD_WINDOW_DI = 2062,   /* the deinterlace window is not 5 frames */
    KELVO_VIDEO_BAD_BUFFER = 2063,      /* Proc: the buffer's row step is negative or shorter than a row */
    KELVO_VIDEO_FAILURE = -1000,        /* internal failure, e.g. exhausted memory */

    /* Deprecated: the former name of KELVO_VIDEO_SOURCE_ERROR (same value);
     * kept so that hosts written against it still compile. */
    KELVO_VIDEO_SOURCE_517 KELVO_VIDEO_DEPRECATED("use KELVO_VIDEO_SOURCE_ERROR") = KELVO_VIDEO_SOURCE_ERROR
};

/* Answers of the frame source; any other non-zero answer is a failure that Proc
 * reports as KELVO_VIDEO_SOURCE_FAILED. */
enum {
    KELVO_SOURCE_OK = 0,          /* frame delivered */
    KELVO_SOURCE_NO_FRAME = 9901, /* no frame at that time (the frame counts as missing) */
    KELVO_SOURCE_ERROR = 517      /* the source failed, reported apart as KELVO_VIDEO_SOURCE_ERROR */
};

/* The record an Init function returns; the host never changes it. */
typedef struct ObjHandle {
    int32_t typeId; /* one of the type ids above */
    void* impl;     /* the pipeline */
} ObjHandle;

/* Fills the library-owned ARGB buffer with the host's frame for `time` (width x
 * height pixels, rows `step` bytes apart), sets *kind to 1 or 2, and answers
 * KELVO_SOURCE_OK, KELVO_SOURCE_NO_FRAME, KELVO_SOURCE_ERROR, or another
 * non-zero value for a failure.
 *
 * Clip ends: an output frame whose window lacks a frame (answered with
 * KELVO_SOURCE_NO_FRAME, or asked for at a negative time: every negative time
 * counts as missing) is computed without motion-compensated candidates, from
 * its own field or frame alone. So answer times before the clip's first frame
 * with that frame and times after its last frame with the last one, and give
 * the first frame a time at least 3 periods (Rez2X), 2 periods (RezDI) or
 * 4 periods (RezDI2X) after 0, so that no window reaches a negative time.
 * Deinterlacing then loses quality only in the clip's first and last field
 * (which see a still picture on one side) instead of its first and last four. */
typedef int (*FrameSourceFunc)(void* user, int32_t time, void* buffer, int32_t step, int32_t width,
                               int32_t height, int32_t* kind);

/* Asked once per tile while a frame is computed, before the tile is computed,
 * on the thread that called Proc (see Callbacks above); 0 lets the work go on,
 * any other value stops it and becomes the result of the Proc call. NULL
 * counts as always answering 0. Where the tiles run on a thread team they run
 * in waves of up to 16 tiles a thread, and a wave's tiles are asked for, one
 * call each, just before the wave starts: a stopping answer takes effect
 * within one wave. */
typedef int (*TileProgressFunc)(void* user);

/* Settings of the 2x stage (fields in this order; defaults in brackets). */
typedef struct Params2X {
    float noiseLevel;        /* [4.0] noise level of the candidate weighting, 8-bit units; at least 0.5 */
    float noiseLevelCosited; /* [0.0] noise level of the phase on the input grid */
    float temporalBias;      /* [0.65] balance of spatial and temporal candidates, 0..1 */
    float preSharpen;        /* [1.1] sharpening of each input frame before the 2x step */
    float postSharpen;       /* [1.1] edge enhancement of the 2x luma */
    int32_t candidateSlots;  /* [3] spatial and temporal candidates kept per sample */
    int32_t chromaMedian;    /* [1] median prefilter of the input chroma (0 none, 1, 2, 3), the
                                value to pass to Param. A pipeline whose Param was never called
                                prefilters nothing (as with 0), while the other fields hold their
                                defaults from Init. Param sets it like the others; when the
                                first call passes 1, frames already computed and cached keep
                                their unfiltered chroma until they leave the cache (1 counts as
                                no change), so call Param before the first Proc. */
    int32_t chromaMode;      /* [0] how the 2x chroma is made (0, 1 or 2) */
    int32_t grain;           /* [0] standard deviation of the grain added to the output (0 none) */
} Params2X;

/* Settings of the deinterlace stage (fields in this order; defaults in brackets). */
typedef struct ParamsDI {
    int32_t oddFieldFirst; /* [1] the odd field (rows 1, 3, ...) is the earlier one */
    int32_t candidates;    /* [2] candidate count of the deinterlacer */
    float noiseLevel;      /* [4.0] noise level of the candidate weighting */
    float baseWeight;      /* [0.03] base weight of the candidate blend */
    float temporalBias;    /* [0.65] balance of spatial and temporal candidates */
} ParamsDI;

/* Init: a new pipeline for input frames of width x height pixels, asking the
 * source for frames `period` time units apart; a request within `tolerance` of a
 * cached time is served from the cache. sampleType KELVO_VIDEO_8U or
 * KELVO_VIDEO_16S. NULL for another sampleType, a width or height <= 0, a size
 * too large, or no memory. Rez2X delivers 2 width x 2 height frames, RezDI
 * width x height frames one per field, RezDI2X 2 width x 2 height frames one per
 * field. The 2x frames are co-sited with the input: output pixel (2x, 2y) lies
 * on input pixel (x, y), half an output pixel up and left of the output of a
 * centre-aligned scaler (whose pixel (2x, 2y) lies at x - 1/4, y - 1/4). */
KELVO_API ObjHandle* vkRez2XInit(FrameSourceFunc source, TileProgressFunc progress, void* userData,
                                 int32_t period, int32_t tolerance, int32_t width, int32_t height,
                                 int32_t sampleType);
KELVO_API ObjHandle* vkRezDIInit(FrameSourceFunc source, TileProgressFunc progress, void* userData,
                                 int32_t period, int32_t tolerance, int32_t width, int32_t height,
                                 int32_t sampleType);
KELVO_API ObjHandle* vkRezDI2XInit(FrameSourceFunc source, TileProgressFunc progress, void* userData,
                                   int32_t period, int32_t tolerance, int32_t width, int32_t height,
                                   int32_t sampleType);

/* Proc: computes the output frame for `time` and writes it into the host's ARGB
 * buffer (colour bytes or samples only). Returns 0 only with the whole frame
 * written; otherwise a status above (KELVO_VIDEO_FAILURE when memory or the
 * resize to the buffer's size fails) or the progress callback's stopping
 * answer, with the buffer untouched. The frame source and progress callbacks
 * receive `userData`. */
KELVO_API int32_t vkRez2XProc(ObjHandle* handle, void* userData, int32_t time, void* pixels, int32_t step,
                              int32_t width, int32_t height);
KELVO_API int32_t vkRezDIProc(ObjHandle* handle, void* userData, int32_t time, void* pixels, int32_t step,
                              int32_t width, int32_t height);
KELVO_API int32_t vkRezDI2XProc(ObjHandle* handle, void* userData, int32_t time, void* pixels,
                                int32_t step, int32_t width, int32_t height);

/* Param: a period > 0 replaces the pipeline's period (RezDI2X: the field
 * period becomes period / 2); the settings are stored and the cached frames
 * they make stale are dropped. Returns 0, or KELVO_VIDEO_BAD_HANDLE. */
KELVO_API int32_t vkRez2XParam(ObjHandle* handle, int32_t period, float noiseLevel, float noiseLevelCosited,
                               float temporalBias, float preSharpen, float postSharpen,
                               int32_t candidateSlots, int32_t chromaMedian, int32_t chromaMode,
                               int32_t grain);
KELVO_API int32_t vkRezDIParam(ObjHandle* handle, int32_t oddFieldFirst, int32_t candidates, float noiseLevel,
                               float baseWeight, float temporalBias, int32_t period);
KELVO_API int32_t vkRezDI2XParam(ObjHandle* handle, int32_t period, int32_t oddFieldFirst, int32_t candidates,
                                 float noiseLevelDI, float baseWeight, float temporalBiasDI,
                                 float noiseLevel, float noiseLevelCosited, float temporalBias,
                                 float preSharpen, float postSharpen, int32_t candidateSlots,
                                 int32_t chromaMedian, int32_t chromaMode, int32_t grain);

/* ClearCache: drops every cached frame of the pipeline (no effect on an
 * invalid handle). */
KELVO_API void vkRez2XClearCache(ObjHandle* handle);
KELVO_API void vkRezDIClearCache(ObjHandle* handle);
KELVO_API void vkRezDI2XClearCache(ObjHandle* handle);

/* Releases a pipeline and its handle: 1 when released, 0 for an invalid handle. */
KELVO_API int32_t ObjFree(ObjHandle* handle);
/* 1 when the handle is valid and its type id is typeId, else 0. */
KELVO_API int32_t ObjIsValid(ObjHandle* handle, int32_t typeId);
/* The handle's type id, or 0 for an invalid handle. */
KELVO_API int32_t ObjGetId(ObjHandle* handle);

#ifdef __cplusplus
}
#endif

#endif /* KELVO_KELVO_VIDEO_H */
