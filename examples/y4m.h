/*
 * YUV4MPEG2 streams for the example programs: header parsing, frame reading
 * and writing, and the BT.601 video-range conversion between a stream frame
 * and the four-byte A, R, G, B pixels that the video library reads and writes.
 *
 * Supported: 8-bit 4:2:0 (any chroma siting label) and 4:4:4. Chroma of a
 * 4:2:0 frame is co-sited with every second luma sample for the conversion
 * (each chroma sample serves its 2 x 2 luma block), which is exact for the
 * round trip of flat areas and needs no filter of its own.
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

/* Stream frame -> A, R, G, B pixels (A set to 255), rows argbStep bytes apart. */
void y4mToArgb(const Y4mHeader* header, const uint8_t* frame, uint8_t* argb, int argbStep);

/* A, R, G, B pixels -> stream frame (4:2:0 chroma is the mean of each 2 x 2
 * block). */
void y4mFromArgb(const Y4mHeader* header, const uint8_t* argb, int argbStep, uint8_t* frame);

#ifdef __cplusplus
}
#endif

#endif
