// Element-wise routines on plane records: filling, border replication, border
// copying, copying and conversion between element types and layouts.
//
// The bulk work goes through the kit's row operations; their statuses are returned
// and not acted on. No routine checks its counts: the caller keeps margins and
// bands non-negative, the inner rectangle of replicateBorder / replicateMargins
// non-empty (top + bottom < height, left + right < width), cols <= width and
// rows <= height for copyBorder, and copyBorder's destination at least as large
// as its source.
//
// copyImage and convertImage reallocate the destination when its width or height
// differs from the source's (or when it holds no block wide enough for the
// destination layout); the old contents are then lost, and a failed allocation
// throws MemoryException and leaves the destination empty. A source of zero area
// leaves the destination without storage.
//
// Packed planes: members that read or write a packed three-sample plane (three
// interleaved samples a pixel, `width` in pixels) take the tag `packed3` as their
// last argument, since a Plane<float> or Plane<short> record looks the same in
// either layout.
#pragma once

#include "image/plane.h"

// Tag selecting the members of convertImage that use packed three-sample planes.
struct Packed3 {};
inline constexpr Packed3 packed3{};

// ---- fill ----------------------------------------------------------------------

// Sets every sample of the width x height area; returns the kit's status.
int fillPlane(float value, Plane<float>& plane);
int fillPlane(unsigned char value, Plane<unsigned char>& plane);
int fillPlane(short value, Plane<short>& plane);

// Sets plane0, plane1, plane2 in that order; returns the status of the last.
int fillPlanes3(float value, Planes3<float>& planes);

// ---- borders -------------------------------------------------------------------

// In place: rows 0..top-1 become copies of row top, rows height-bottom..height-1
// copies of row height-bottom-1; then in every row columns 0..left-1 take the
// sample at column left and columns width-right..width-1 the one at width-right-1.
// Every margin sample ends up equal to the nearest sample of the inner rectangle.
void replicateBorder(Plane<unsigned char>& plane, int top, int bottom, int left, int right);
void replicateBorder(Plane<short>& plane, int top, int bottom, int left, int right);
void replicateBorder(Plane<float>& plane, int top, int bottom, int left, int right);
void replicateBorder(Planes3<unsigned char>& planes, int top, int bottom, int left, int right);
void replicateBorder(Planes3<short>& planes, int top, int bottom, int left, int right);
void replicateBorder(Planes3<float>& planes, int top, int bottom, int left, int right);

// Same result as replicateBorder (note the argument order), by kit copies: first
// the left and right margin columns over the inner rows, one column at a time,
// then the top and bottom margin rows over the full width.
void replicateMargins(Plane<float>& plane, int left, int right, int top, int bottom);

// Copies the outer band of src into the same places of dst: rows 0..rows-1, rows
// h-rows..h-1, columns 0..cols-1, columns w-cols..w-1 (w, h: src's size). dst is
// not reallocated. Returns the status of the last copy.
int copyBorder(const Plane<float>& src, Plane<float>& dst, int cols, int rows);
int copyBorder(const Plane<short>& src, Plane<short>& dst, int cols, int rows);
int copyBorder(const Plane<unsigned char>& src, Plane<unsigned char>& dst, int cols, int rows);

// ---- copy ----------------------------------------------------------------------

// Copies src into dst (reallocating dst as described above); for Planes3 plane k
// goes to plane k. Returns the status of the last kit copy.
int copyImage(const Plane<float>& src, Plane<float>& dst);
int copyImage(const Plane<short>& src, Plane<short>& dst);
int copyImage(const Plane<unsigned char>& src, Plane<unsigned char>& dst);
int copyImage(const Planes3<float>& src, Planes3<float>& dst);
int copyImage(const Planes3<short>& src, Planes3<short>& dst);
int copyImage(const Planes3<unsigned char>& src, Planes3<unsigned char>& dst);

// ---- convert -------------------------------------------------------------------
//
// Float to integer: nearest with ties to even, saturated to the destination type.
// Integer to float: exact. Returns the status of the last kit conversion.

// packed float -> packed unsigned 16-bit (0..65535)
int convertImage(const Plane<float>& src, Plane<unsigned short>& dst, Packed3);
// packed float -> packed signed 16-bit (-32768..32767)
int convertImage(const Plane<float>& src, Plane<short>& dst, Packed3);
// three float planes -> three signed 16-bit planes
int convertImage(const Planes3<float>& src, Planes3<short>& dst);
// float plane -> signed 16-bit plane
int convertImage(const Plane<float>& src, Plane<short>& dst);
// packed unsigned 16-bit -> packed float
int convertImage(const Plane<unsigned short>& src, Plane<float>& dst, Packed3);
// three signed 16-bit planes -> three float planes
int convertImage(const Planes3<short>& src, Planes3<float>& dst);
// signed 16-bit plane -> float plane
int convertImage(const Plane<short>& src, Plane<float>& dst);
// three signed 16-bit planes -> packed signed 16-bit (plane k becomes sample k)
int convertImage(const Planes3<short>& src, Plane<short>& dst, Packed3);
// unsigned 8-bit plane -> float plane
int convertImage(const Plane<unsigned char>& src, Plane<float>& dst);
