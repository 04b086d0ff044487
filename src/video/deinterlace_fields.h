// Field routines of the deinterlace tile wrappers: cutting one field of a frame
// (with a replicated margin) into a field plane, and writing two fields back into
// alternate rows of a frame.
//
// A frame's even field is its rows 0, 2, 4, ..., its odd field rows 1, 3, 5, ....
// A field taken at row offset o (0, 1 or 2) holds the frame rows o, o + 2, ....
//
// extractField_*(frame, step, W, H, x0, y0, offset, field): field sample (j, k)
// becomes frame sample (x0 + j, y0 + offset + 2k) wherever that lies in the
// W x H frame; the rest of the field replicates the nearest copied field column
// and row. Only frame rows of the field's parity are read, also when y0 is odd and
// negative: the top margin then spans ceil(-y0 / 2) field rows and copying starts
// at frame row offset + 1. A field none of whose rows lies in the frame (a frame
// of one or two rows read at offset 2) takes the frame's last row (first row, if
// the field lies wholly above the frame); a field wholly left or right of the
// frame takes the nearest frame column. The field's whole width x height is
// written; nothing outside the frame is read. A frame or field without samples
// writes nothing.
//
// interleaveFields_*(A, B, srcX, srcY, frame, step, W, H, x, y, w, h, parity):
// with n = h / 2 field rows, A's rows from (srcX, srcY) go to frame rows
// y + parity + 2k and B's rows to y + parity + 1 + 2k (k < n), w columns from
// column x. Rows that would reach the frame's last two rows are cut:
// when y + 2n + parity - 1 > H - 2 A keeps (H - y - parity - 3) / 2 + 1 rows, and
// B likewise when y + 2n + parity > H - 2 (divisions truncate toward zero), so a
// tile at the bottom edge leaves its last one or two frame rows as they were. W is
// not read. The caller keeps the tile inside the frame (0 <= x, x + w <= W,
// 0 <= y < H) and the fields at least srcX + w wide and srcY + h / 2 high.
//
// No allocation, no state; calls on distinct destinations may run concurrently.
#pragma once

#include "image/plane.h"

void extractField_16s(const short* frame, int frameStep, int W, int H, int x0, int y0, int offset, Plane<short>& field);
void extractField_8u(const unsigned char* frame, int frameStep, int W, int H, int x0, int y0, int offset,
                     Plane<unsigned char>& field);

void interleaveFields_16s(const Plane<short>& A, const Plane<short>& B, int srcX, int srcY, short* frame, int frameStep,
                          int W, int H, int x, int y, int w, int h, int parity);
void interleaveFields_8u(const Plane<unsigned char>& A, const Plane<unsigned char>& B, int srcX, int srcY,
                         unsigned char* frame, int frameStep, int W, int H, int x, int y, int w, int h, int parity);
