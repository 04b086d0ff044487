/*
 * YUV4MPEG2 streams for the example programs: header parsing, frame reading
 * and writing, and the transport of stream frames to and from the A, R, G, B
 * pixels of the video library's 16-bit pipelines.
 *
 * Supported: 8-bit 4:2:0 (any chroma siting label) and 4:4:4. Chroma of a
 * 4:2:0 frame is co-sited with every second luma sample for the conversion
 * (each chroma sample serves its 2 x 2 luma block and is given back as the
 * mean of the block), which needs no filter of its own; an interlaced frame's
 * chroma rows serve the luma rows of their own field (see y4mToArgb16).
 */
#ifndef KELVO_EXAMPLES_Y4M_H
#define KELVO_EXAMPLES_Y4M_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Largest frame side the example accepts: larger headers are refused before
 * anything is allocated (a corrupt header must not ask for gigabytes). */
#define Y4M_MAX_SIDE 16384

/* Largest part of a frame rate or pixel aspect read or written: the largest
 * int, as other readers of the format parse them. */
#define Y4M_MAX_RATE_PART 2147483647

typedef enum Y4mChroma { Y4M_420 = 0, Y4M_444 = 1 } Y4mChroma;

typedef struct Y4mHeader {
    int width;
    int height;
    int rateNum, rateDen;     /* frame rate (both above 0) */
    int aspectNum, aspectDen; /* pixel aspect, 0:0 when unknown */
    char interlace;           /* 'p', 't' (top field first), 'b', 'm' or '?' (not given) */
    Y4mChroma chroma;
    char chromaTag[32];       /* the C token as written ("420jpeg", "444", ...) */
    char colourRange[16];     /* the value of an XCOLORRANGE= token ("FULL", "LIMITED"), "" when none */
} Y4mHeader;

/* Reads and checks the stream header. On failure returns 0 and writes a
 * one-line reason (without the file name) into why. */
int y4mReadHeader(FILE* in, Y4mHeader* header, char* why, size_t whySize);

/* Bytes of one frame's samples (without the FRAME line). */
size_t y4mFrameBytes(const Y4mHeader* header);

/* What y4mReadFrame found besides a frame (1) or the clean end (0). */
enum {
    Y4M_DAMAGED = -1, /* no FRAME marker, or a read error */
    Y4M_CUT_OFF = -2  /* the stream ends inside the frame (a cut-off capture) */
};

/* Reads one frame into buf (y4mFrameBytes bytes). Returns 1 on a frame, 0 at
 * the clean end of the stream, Y4M_DAMAGED or Y4M_CUT_OFF (reason in why). */
int y4mReadFrame(FILE* in, const Y4mHeader* header, uint8_t* buf, char* why, size_t whySize);

/* Writes the header / one frame. Return 1 on success, 0 on a write error
 * (errno set). */
int y4mWriteHeader(FILE* out, const Y4mHeader* header);
int y4mWriteFrame(FILE* out, const Y4mHeader* header, const uint8_t* buf);

/* Whether a width x height frame is worth splitting over the OpenMP team
 * (the conversions below and the host's frame copies do so). */
int y4mWorthThreads(int width, int height);

/* The transport. The library turns the R, G, B it is given into its own Y, Cb
 * and Cr planes and back (BT.601 video-range matrices); its 16-bit pipelines do
 * so in floating point over 0..32767, where every 8-bit Y, Cb, Cr triple, in
 * video range or not, has R, G, B inside the range: sample v of a stream plane
 * is carried as Y4M_STEP x v (plus an offset) in the library's plane, and comes
 * back as v whatever the range tag says. Samples the library does not change
 * come back bit-identical (every one of the 2^24 triples is checked), and the
 * settings in 8-bit units are Y4M_STEP / 128 of themselves in the 16-bit
 * pipelines' units (which are 128 per 8-bit step). */
#define Y4M_STEP 32

/* Stream frame -> A, R, G, B samples (A set to 0), rows argbStep bytes apart.
 * 4:2:0 chroma serves the rows of a frame (byField 0: chroma row i serves luma
 * rows 2i and 2i + 1) or of an interlaced frame's fields (byField 1: chroma row
 * i belongs to field i mod 2 and serves that field's two luma rows around it,
 * 4m + f and 4m + f + 2 for row i = 2m + f), so that a field's pixels carry its
 * own colour alone. */
void y4mToArgb16(const Y4mHeader* header, const uint8_t* frame, uint16_t* argb, int argbStep, int byField);

/* A, R, G, B samples -> stream frame, each sample rounded to the nearest step
 * and limited to 0..255. keptField -1: a frame; each 4:2:0 chroma sample is the
 * mean of its 2 x 2 block. keptField 0 or 1: a deinterlaced frame that kept
 * that field of a frame converted by field; its 4:2:0 chroma goes back by
 * field: a chroma row of the kept field from the first of the two luma rows it
 * served (so it comes back as it was), a row of the other field from the mean
 * of both. 4:4:4 chroma is each pixel's own. */
void y4mFromArgb16(const Y4mHeader* header, const uint16_t* argb, int argbStep, uint8_t* frame, int keptField);

#ifdef __cplusplus
}
#endif

#endif
