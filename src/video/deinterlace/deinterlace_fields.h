// Field routines of the deinterlace tile wrappers: cutting one field of a frame
// (with a replicated margin) into a field plane, and writing two fields back into
// alternate rows of a frame.
//
// A frame's even field is its rows 0, 2, 4, ..., its odd field rows 1, 3, 5, ....
// A field taken at row offset o (0, 1 or 2) holds the frame rows o, o + 2, ....
//
// extractField(frame, x0, y0, offset, field) for 8-bit and 16-bit samples: field
// sample (j, k) becomes frame sample (x0 + j, y0 + offset + 2k) wherever that
// lies in the W x H frame (frame.width x frame.height); the rest of the field
// replicates the nearest copied field column and row. Only frame rows of the field's parity are read, also when y0 is odd and
// negative: the top margin then spans ceil(-y0 / 2) field rows and copying starts
// at frame row offset + 1. A field none of whose rows lies in the frame (a frame
// of one or two rows read at offset 2) takes the frame's last row (first row, if
// the field lies wholly above the frame); a field wholly left or right of the
// frame takes the nearest frame column. The field's whole width x height is
// written; nothing outside the frame is read. A frame or field without samples
// writes nothing.
//
// interleaveFields(A, B, srcX, srcY, frame, tile, current): with the tile
// (x, y, w, h), n = h / 2 field rows and r = firstRow(current), A's rows from
// (srcX, srcY) go to frame rows y + r + 2k and B's rows to y + r + 1 + 2k
// (k < n), w columns from column x. Rows that would reach the frame's last two
// rows are cut: when y + 2n + r - 1 > H - 2 A keeps (H - y - r - 3) / 2 + 1
// rows, and B likewise when y + 2n + r > H - 2 (divisions truncate toward zero),
// so a tile at the bottom edge leaves its last one or two frame rows as they
// were. The frame's width is not read. The caller keeps the tile inside the frame (0 <= x, x + w <= W,
// 0 <= y < H) and the fields at least srcX + w wide and srcY + h / 2 high.
//
// Colour members (8-bit). Frames of 4-byte pixels hold R, G, B in bytes 1, 2, 3
// (byte 0 is neither read nor written); packed RGB frames hold 3 bytes a pixel,
// rows 3 x W bytes apart.
//
// extractFieldGrey_8u_AC4: as extractField on 8-bit samples, with the video-range grey of each
// pixel (argbToGrey_8u: 0.257 R + 0.504 G + 0.098 B truncated, + 16 saturated).
// extractFieldYCbCr_8u_AC4(..., field, scratch): the same placement with R, G, B
// into the scratch, margins replicated, then Y, Cb, Cr into the three-plane field
// (getPlanesARGB). The scratch is made the field's size when it is not.
// interleaveFieldsARGB_8u(A, B, srcX, srcY, frame, step, W, H, tile, current,
// convert, scratch): the rows and cuts of interleaveFields, written
// into bytes 1..3 of the pixels; with convert set the fields are converted from
// Y, Cb, Cr to R, G, B first, otherwise written as they are (putPlanesARGB).
//
// extractFieldC3_8u(frame, W, H, firstRow, field, scratch): one whole field of a
// packed RGB frame: field row i is frame row firstRow + 2i for the field rows the
// frame holds, later field rows repeat the last of them (a field with no row in
// the frame takes the frame's last row); columns beyond W repeat the last one.
// Then Y, Cb, Cr into the field. The scratch is made the field's size when it is
// smaller.
// interleaveFieldsC3_8u(A, B, frame, W, H, current, convert, scratch): with
// r = firstRow(current), A's rows to frame rows r + 2j and B's to r + 1 + 2j
// while they lie in the frame, as packed R, G, B (converted from Y, Cb, Cr when convert is set);
// rows no field row reaches keep their pixels.
//
// No allocation (except the scratch records named above), no state; calls on distinct destinations may run concurrently.
#pragma once

#include "image/plane.h"
#include "image/plane_view.h"
#include "video/deinterlace/field_order.h"

template <typename T>
void extractField(PlaneView<const T> frame, int x0, int y0, int offset, Plane<T>& field);

template <typename T>
void interleaveFields(const Plane<T>& A, const Plane<T>& B, int srcX, int srcY, PlaneView<T> frame, ImRect tile,
                      Field current);

void extractFieldGrey_8u_AC4(const unsigned char* frame, int frameStep, int W, int H, int x0, int y0, int offset,
                             Plane<unsigned char>& field);
void extractFieldYCbCr_8u_AC4(const unsigned char* frame, int frameStep, int W, int H, int x0, int y0, int offset,
                              Planes3<unsigned char>& field, Planes3<unsigned char>& scratch);
void interleaveFieldsARGB_8u(const Planes3<unsigned char>& A, const Planes3<unsigned char>& B, int srcX, int srcY,
                             unsigned char* frame, int frameStep, int W, int H, ImRect tile, Field current,
                             int convert, Planes3<unsigned char>& scratch);

void extractFieldC3_8u(const unsigned char* frame, int W, int H, int firstRow, Planes3<unsigned char>& field,
                       Planes3<unsigned char>& scratch);
void interleaveFieldsC3_8u(const Planes3<unsigned char>& A, const Planes3<unsigned char>& B, unsigned char* frame,
                           int W, int H, Field current, int convert, Planes3<unsigned char>& scratch);
