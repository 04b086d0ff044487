// Float colour-space conversions on plane records.
//
//  - rgbToYCbCr / yCbCrToRgb: BT.601 video-range YCbCr <-> RGB, in place on three
//    float planes whose samples span [lo, hi] (only r = hi - lo enters: offsets
//    16/255 r for luma and 128/255 r for chroma). No clamping.
//  - rgbToYuv / yuvToRgb: analog YUV with BT.601 weights, between a packed float
//    RGB plane (Plane<float> with three samples a pixel) and three float planes, on
//    a rectangle addressed the same way in both. No clamping.
//  - 16-bit wrappers and in-place converters of 16-bit ARGB buffers built on them.
//
// All arithmetic is single-precision float, done plane-wide with the kit's
// arithmetic in a fixed order, so results are reproducible to the bit. Scratch
// records are released on every way out; a scratch allocation failure throws
// MemoryException before anything is written (except where a wrapper's final
// conversion reallocates its destination, which is then left empty).
#pragma once

#include "image/plane.h"
#include "kit/kit_types.h"

// BT.601 video-range YCbCr -> RGB in place (plane0..2: Y, Cb, Cr -> R, G, B).
// Returns 1.
int yCbCrToRgb(Planes3<float>& planes, float lo, float hi);

// RGB -> BT.601 video-range YCbCr in place (plane0..2: R, G, B -> Y, Cb, Cr).
// Returns 1.
int rgbToYCbCr(Planes3<float>& planes, float lo, float hi);

// The same two conversions for one pixel, the float operations of the plane
// forms in the same order (for row kernels that convert as they copy); the
// offsets of the range lo..hi from colourOffsets.
struct ColourOffsets {
    float luma, chroma;
};
inline ColourOffsets colourOffsets(float lo, float hi) {
    const float range = hi - lo;
    return {range * 0.0627451f, range * 0.50196081f};
}
// R, G, B -> Y, Cb, Cr: each the products summed in order, then its offset.
[[gnu::always_inline]] inline void rgbToYCbCrPixel(float r, float g, float b, ColourOffsets o, float& y, float& cb,
                                                   float& cr) {
    y = ((r * 0.257f + g * 0.504f) + b * 0.098f) + o.luma;
    cb = ((r * -0.148f + g * -0.291f) + b * 0.439f) + o.chroma;
    cr = ((r * 0.439f + g * -0.368f) + b * -0.071f) + o.chroma;
}
// Y, Cb, Cr -> R, G, B: the offsets taken off first, then the products summed
// in order.
[[gnu::always_inline]] inline void yCbCrToRgbPixel(float y, float cb, float cr, ColourOffsets o, float& r, float& g,
                                                   float& b) {
    const float yy = y + -o.luma, u = cb + -o.chroma, v = cr + -o.chroma;
    r = yy * 1.164f + v * 1.596f;
    g = (yy * 1.164f + v * -0.813f) + u * -0.392f;
    b = yy * 1.164f + u * 2.017f;
}

// In place on a buffer of four unsigned 16-bit samples a pixel (sample 0 alpha,
// never read or written; samples 1..3 the colour), row step in bytes: converts the
// colour samples with the range 0..32768, clamps at 32768, rounds to nearest with
// ties to even (negative values become 0). Return 1.
int yCbCrToRgbARGB_16u(unsigned short* buffer, int step, int width, int height);
int rgbToYCbCrARGB_16u(unsigned short* buffer, int step, int width, int height);

// The converter for samples that need no colour conversion: returns 1 and leaves
// the buffer unchanged (serves both directions).
int noColorConversion(unsigned short* buffer, int step, int width, int height);

// Packed float RGB -> Y, U, V planes on rect. Returns 0 with nothing written unless
// the rectangle (non-negative origin and size) lies inside both records, else 1.
int rgbToYuv(const Plane<float>& rgb, Planes3<float>& yuv, ImRect rect);

// Y, U, V planes -> packed float RGB on rect. Returns 0 with nothing written unless
// the rectangle lies inside both records, else 1.
int yuvToRgb(const Planes3<float>& yuv, Plane<float>& rgb, ImRect rect);

// Packed unsigned 16-bit RGB -> signed 16-bit Y, U, V planes (nearest, ties to even,
// saturated); yuv is reallocated to the source's size when it differs. Samples of
// yuv outside rect are written as 0. Returns 1.
int rgbPackedToYuv_16u(const Plane<unsigned short>& src, Planes3<short>& yuv, ImRect rect);

// In place on a buffer of three signed 16-bit samples a pixel (Y, U, V -> R, G, B),
// row step in bytes; results clamped to 0..32767 and rounded to nearest with ties
// to even. Returns 1.
int yuvToRgbBuffer_16s(short* buffer, int step, int width, int height);

// Signed 16-bit Y, U, V planes -> packed 16-bit RGB of the planes' size (rgb
// reallocated when its size differs), clamped to 0..32767 and rounded to nearest
// with ties to even.
// Pixels outside rect are written as 0. Return 1.
int yuvToRgbPacked_16s(const Planes3<short>& yuv, Plane<short>& rgb, ImRect rect);
int yuvToRgbPacked_16u(const Planes3<short>& yuv, Plane<unsigned short>& rgb, ImRect rect);
