// Conversions between the colour bytes (samples) 1, 2, 3 of ARGB pixel buffers
// and three Y, Cb, Cr planes (BT.601 video range).
//
// Buffers: four bytes A, R, G, B a pixel (8-bit) or four 16-bit samples in the
// same order holding 0..32767 (16-bit), rows `step` bytes apart; the A byte or
// sample is neither read nor written.
//
// getPlanesARGB reads the window of the destination planes' size whose top-left
// pixel is (x, y) of a srcW x srcH buffer (x and y may be negative); destination
// samples outside the buffer take the nearest sample inside it (margins
// replicated before the colour conversion). 8-bit: the kit's fixed-point RGB to
// YCbCr, rounded. 16-bit: float samples, `rgbToYCbCr` over the range 0..32767,
// back with rounding toward zero and saturation (a window that covers the
// destination in one pass, pixel by pixel with the same float operations:
// rgbToYCbCrPixel). Returns 0 with nothing written
// for a null buffer or a window that does not meet the buffer, else 1.
//
// putPlanesARGB writes the w x h region of the planes from (srcX, srcY) into the
// buffer region from (x, y), clipped to the buffer. With toRgb set the planes are
// converted to R, G, B first (8-bit: the kit's fixed-point conversion with
// saturation; 16-bit: float, `yCbCrToRgb` over 0..32767, back with rounding
// toward zero and saturation to the signed 16-bit range, in one pass pixel by
// pixel: yCbCrToRgbPixel); without it they are
// copied as they are. The 16-bit put with nonNegative writes R, G and B samples
// below 0 as 0 (alpha as it is), in the same pass where it converts. Returns 0
// with nothing written when (x, y) lies outside the buffer or the buffer is
// null, else 1.
//
// The work planes must hold the destination (get) or the written region (put);
// a work record that does not is reallocated (the 16-bit put and the 16-bit
// get of a covering window use none). Float scratch planes throw
// MemoryException when they cannot be allocated, before anything is written.
#pragma once

#include "image/plane.h"

int getPlanesARGB(const unsigned char* data, int step, int srcW, int srcH, int x, int y,
                  Plane<unsigned char>& d0, Plane<unsigned char>& d1, Plane<unsigned char>& d2,
                  Planes3<unsigned char>& work);
// The same into (from) the three planes of one record.
int getPlanesARGB(const unsigned char* data, int step, int srcW, int srcH, int x, int y, Planes3<unsigned char>& dst,
                  Planes3<unsigned char>& work);
int getPlanesARGB(const short* data, int step, int srcW, int srcH, int x, int y, Plane<short>& d0,
                  Plane<short>& d1, Plane<short>& d2, Planes3<short>& work);

int putPlanesARGB(const Plane<unsigned char>& p0, const Plane<unsigned char>& p1, const Plane<unsigned char>& p2,
                  int srcX, int srcY, unsigned char* pixels, int step, int bufW, int bufH, int x, int y, int w,
                  int h, int toRgb, Planes3<unsigned char>& work);
int putPlanesARGB(const Planes3<unsigned char>& src, int srcX, int srcY, unsigned char* pixels, int step, int bufW,
                  int bufH, int x, int y, int w, int h, int toRgb, Planes3<unsigned char>& work);
int putPlanesARGB(const Plane<short>& p0, const Plane<short>& p1, const Plane<short>& p2, int srcX, int srcY,
                  short* pixels, int step, int bufW, int bufH, int x, int y, int w, int h, int toRgb,
                  Planes3<short>& work, bool nonNegative = false);
