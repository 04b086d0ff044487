// Write converters of the block drivers: three-plane results (one tile, or the
// four phase images of a 2x tile) into the drivers' output pixels.
//
// `convert` not 0: the planes (8-bit Y, Cb, Cr; 16-bit Y, U, V) are converted to
// R, G, B first (8-bit: the kit's fixed-point conversion with saturation; 16-bit:
// yuvToRgbPacked_16s, clamped to 0..32767). `convert` 0: their three samples are
// written as they are, in the places of R, G, B.
//
// ARGB outputs (four bytes a pixel, bytes 1, 2, 3 written, byte 0 never touched;
// rows `step` bytes apart) are clipped to their W x H frame:
//  - putTileARGB_8u writes the planes' w x h region from (srcX, srcY) into the
//    frame from (x, y), clipped at the right and bottom edges;
//  - putPhasesARGB_8u writes the phases' tile of w x h input positions into the
//    2x frame of W x H: output pixel (2(x + j) + px, 2(y + i) + py) = phase
//    (px, py) at (srcX + j, srcY + i), with the per-phase counts of phaseSpan
//    (tile_span.h), so a tile reaching the edge of an even-sized frame leaves its
//    last column and row.
// Both return 0 with nothing written when x < 0, y < 0 or the corner lies at or
// beyond the frame's width or height (for the phases, 2x and 2y), else 1.
//
// Packed outputs are not clipped by a frame: the caller keeps every written pixel
// inside its buffer. The units of the row distance differ by routine and are named
// in the parameters:
//  - putTileC3_8u (3-byte R, G, B) and the one-tile putTileRGB_16s (three 16-bit
//    samples) write rows 0 .. min(planes' height, rowLimit) - 1, the planes' width
//    of pixels each, rows rowStridePixels pixels apart;
//  - putPhasesC3_8u (rows rowStepBytes apart) and the phase putTileRGB_16s (rows
//    rowStepSamples apart) write phase (px, py)'s row i into output row 2i + py
//    while that is below rowLimit, every second pixel from pixel px, the phases'
//    full width (`width` is not read).
//
// `scratch` (8-bit) is reallocated when it is smaller than the planes it converts.
// MemoryException when a work buffer cannot be allocated; nothing is written then.
#pragma once

#include "image/plane.h"

int putTileARGB_8u(const Planes3<unsigned char>& src, int srcX, int srcY, unsigned char* data, int step, int W, int H,
                   int x, int y, int w, int h, int convert, Planes3<unsigned char>& scratch);

void putTileC3_8u(const Planes3<unsigned char>& src, unsigned char* data, int rowStridePixels, int rowLimit,
                  int convert, Planes3<unsigned char>& scratch);

void putTileRGB_16s(const Planes3<short>& src, short* data, int rowStridePixels, int rowLimit, int convert);

void putTileRGB_16s(const Planes3<short>& phase00, const Planes3<short>& phase10, const Planes3<short>& phase01,
                    const Planes3<short>& phase11, short* data, int rowStepSamples, int width, int rowLimit,
                    int convert);

int putPhasesARGB_8u(const Planes3<unsigned char>& phase00, const Planes3<unsigned char>& phase10,
                     const Planes3<unsigned char>& phase01, const Planes3<unsigned char>& phase11, int srcX, int srcY,
                     unsigned char* data, int step, int W, int H, int x, int y, int w, int h, int convert,
                     Planes3<unsigned char>& scratch);

void putPhasesC3_8u(const Planes3<unsigned char>& phase00, const Planes3<unsigned char>& phase10,
                    const Planes3<unsigned char>& phase01, const Planes3<unsigned char>& phase11, unsigned char* data,
                    int rowStepBytes, int width, int rowLimit, int convert, Planes3<unsigned char>& scratch);
