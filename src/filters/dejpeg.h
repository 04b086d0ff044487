// JPEG-artefact removal by averaging re-compressions of shifted copies.
//
// vq_deJpeg compresses and decompresses the image many times, each time placed at
// another offset (dx, dy) against the codec's 8 x 8 block grid, and averages the
// decoded copies: the block edges of the copies fall in different places and
// average out, while detail the copies share survives. It works in place on a
// host buffer of three samples a pixel (samples 0, 1, 2 of every pixel; any
// further sample of a pixel and the bytes between rows are never touched).
//
// Arguments: sixteenBit (0: 8-bit samples; else unsigned 16-bit samples, entering
// the codec as min(v >> 7, 255) and coming back as averages x 128, at most
// 32640), pixels, pixelStep and rowStep in samples, width, height, quality (the
// codec's quality factor), jpegMode (bits 0-3: 0 no chroma subsampling, 1 4:2:2,
// other 4:2:0; bits 4-7 all zero: YCbCr coding, else the samples coded as they
// are), shiftStep s (shifts -4, -4 + s, ... below 4 on each axis; s below 1 acts
// as 1, so at most 64 shifts), reserved (not read). Returns N, the number of
// copies averaged; a width or height of 0 writes nothing and returns N. Arguments
// are not checked (the export checks the host's).
//
// Every copy is made from an 8-bit copy of the image, placed at column dx + 4,
// row dy + 4 of a (width + 8) x (height + 8) image whose margins repeat the
// nearest edge pixel, round-tripped through the codec with a compressed buffer
// of (padded row step) x (height + 8) + 128 bytes; the window where the image was
// placed is added into a sum. A round trip that fails for lack of codec memory
// throws MemoryException; any other failed round trip is not detected: its
// window (the shifted copy as it then is) is averaged in all the same. The sum is
// multiplied by 1/N (8-bit) or 128/N (16-bit), single precision, and written back
// truncated toward zero and clamped to 0..255 or 0..32767.
//
// Failures: a work image the kit cannot allocate, or memory the codec cannot
// get, throws MemoryException; a compressed buffer the heap cannot supply throws
// the integer 401. Either is rethrown on the calling thread unchanged, with all
// work memory released.
//
// How the copies are made: each shift is round-tripped in bands of 128 image
// rows, each band as the MCU rows of the padded image around it (two more rows
// on each side in 4:2:0, whose chroma filling reaches the next MCU row); the
// codec treats those rows as it does within the whole padded image, so the
// band's decoded rows are the whole image's. A band goes through the round trip
// without entropy coding (jpeg_direct_round_trip.h), which gives the codec's
// pixels and counts the entropy-coded bits of the MCU rows the band owns, from
// the image's components computed once for all shifts; a band it does not
// take goes through the codec. Whether the whole image's stream would have
// fitted its buffer is bounded from the bands' bit counts (or, for bands the
// codec made, their stream lengths); a shift where that cannot be shown is
// round-tripped whole through the codec as described above and replaces its
// band results (images beyond the codec's size limit always are). Band work
// memory (a region image, the direct round trip's planes, a codec buffer when
// needed) is per task and comes from the kit's allocator, which reuses it.
//
// Threads: tasks (one band, one row of shifts) run on the OpenMP thread team;
// a task adds each shift's band rows into the sum under the band's lock. Every
// term is an integer 0..255 and N <= 64, so the sums are exact integers (kept in
// 16 bits): the result does not depend on the thread count or on the order in
// which tasks finish.
#pragma once

#include <cstddef>

#include "image/error_codes.h"
#include "image/plane.h"

inline constexpr int kMaxDeJpegShifts = 64;

struct DeJpegShift {
    int dy;
    int dx;
};

// The shift list for a shift step (outer dy, inner dx); returns N (1..64).
int deJpegShiftList(int shiftStep, DeJpegShift out[kMaxDeJpegShifts]);

// Bytes of the compressed-data buffer for a padded image (row step in bytes,
// padded height), and the size the codec is told: the buffer's size, or INT_MAX
// when the buffer is larger (a stream longer than that fails the round trip).
std::size_t deJpegBufferBytes(int paddedStep, int paddedHeight);
int deJpegCodecBufferSize(std::size_t bufferBytes);

// Samples 0..2 of every host pixel into the packed 8-bit copy (width x height,
// three bytes a pixel): 8-bit samples as they are, 16-bit samples v as
// min(v >> 7, 255).
void deJpegImportBytes(int sixteenBit, const void* pixels, int pixelStep, int rowStep, int width, int height,
                       Plane<unsigned char>& bytes);

// The averaged floats (three a pixel) back into samples 0..2 of every host pixel:
// below 0 gives 0, above 255 (8-bit) or 32767 (16-bit) gives that maximum,
// anything else is truncated toward zero.
void deJpegExportSamples(int sixteenBit, const Plane<float>& average, void* pixels, int pixelStep, int rowStep,
                         int width, int height);

int vq_deJpeg(int sixteenBit, void* pixels, int pixelStep, int rowStep, int width, int height, unsigned char quality,
              int jpegMode, int shiftStep, int reserved);
