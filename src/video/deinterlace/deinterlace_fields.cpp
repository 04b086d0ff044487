#include "video/deinterlace/deinterlace_fields.h"

#include <algorithm>
#include <cstddef>

#include "image/argb_convert.h"
#include "image/argb_ycbcr.h"
#include "image/plane_routines.h"
#include "kit/kit.h"

namespace {

using i64 = long long;

int copyRows(const kit8u* src, int srcStep, kit8u* dst, int dstStep, ImSize roi) {
    return kitCopy_8u_C1(src, srcStep, dst, dstStep, roi);
}
int copyRows(const kit16s* src, int srcStep, kit16s* dst, int dstStep, ImSize roi) {
    return kitCopy_16s_C1(src, srcStep, dst, dstStep, roi);
}

using plane_detail::sampleAt;

// Floor of a / 2 for any sign of a.
i64 floorHalf(i64 a) { return a >= 0 ? a / 2 : -((-a + 1) / 2); }

// Where the field's samples come from: `count` columns (rows) copied from frame
// column (row) `src` into field column (row) `first`; the rest is margin.
struct Span {
    i64 first;  // first copied field column / row
    i64 count;  // copied columns / rows, >= 1
    i64 src;    // frame column / row of the first copied one
};

// Columns: field column j shows frame column x0 + j.
Span columnSpan(i64 x0, i64 fw, i64 W) {
    i64 left = 0, xs = x0;
    if (x0 < 0) {
        left = -x0;
        xs = 0;
    }
    const i64 available = fw - left;
    if (available <= 0) return {fw - 1, 1, 0};  // the field lies left of the frame
    if (xs >= W) return {0, 1, W - 1};          // the field lies right of the frame
    return {left, std::min(available, W - xs), xs};
}

// Rows: field row k shows frame row y0 + offset + 2k. For a negative y0 the top
// margin covers every field row above the frame, ceil(-y0 / 2) of them, and the
// first copied row keeps the field's parity (frame row offset + 1 for an odd y0).
Span rowSpan(i64 y0, int offset, i64 fh, i64 H) {
    i64 top = 0, ys = y0;
    if (y0 < 0) {
        top = (-y0 + 1) / 2;
        ys = y0 + 2 * top;  // 0 or 1
    }
    const i64 first = ys + offset;  // frame row of field row `top`
    const i64 available = fh - top;
    if (available <= 0) return {fh - 1, 1, std::min(first, H - 1)};   // the field lies above the frame
    const i64 left = std::max<i64>(0, floorHalf(H - 1 - first) + 1);  // field rows left in the frame
    if (left == 0) return {top, 1, H - 1};                            // no field row in the frame
    return {top, std::min(available, left), first};
}

// Where a field of fw x fh at (x0, y0, offset) takes its samples from. Every
// extraction (one-plane, grey or colour) places its field by this.
struct Placement {
    Span cols, rows;
    ImSize copied() const { return ImSize{static_cast<int>(cols.count), static_cast<int>(rows.count)}; }
    int left() const { return static_cast<int>(cols.first); }
    int top() const { return static_cast<int>(rows.first); }
};

bool place(int W, int H, int x0, int y0, int offset, int fw, int fh, Placement* p) {
    if (W <= 0 || H <= 0 || fw <= 0 || fh <= 0) return false;
    p->cols = columnSpan(x0, fw, W);
    p->rows = rowSpan(y0, offset, fh, H);
    return true;
}

template <typename F>
void replicateMargins(F& field, const Placement& p) {
    const i64 fw = field.width, fh = field.height;
    replicateBorder(field, p.top(), static_cast<int>(fh - p.rows.first - p.rows.count), p.left(),
                    static_cast<int>(fw - p.cols.first - p.cols.count));
}

// Places a one-plane field of a frame: copy(source, source step, field sample,
// copied size) fills the copied block (field rows two frame rows apart), then
// the margins are replicated. Nothing happens without samples on either side.
template <typename S, typename T, typename Copy>
void extractPlaced(const S* frame, int frameStep, int W, int H, int x0, int y0, int offset, Plane<T>& field,
                   Copy copy) {
    Placement p;
    if (frame == nullptr || field.data == nullptr || !place(W, H, x0, y0, offset, field.width, field.height, &p))
        return;
    copy(p, 2 * frameStep, sampleAt(field.data, field.step, p.cols.first, p.rows.first), p.copied());
    replicateMargins(field, p);
}

// First byte of pixel (x, y) of a 4-byte-pixel frame.
const unsigned char* pixelAt(const unsigned char* frame, int step, i64 x, i64 y) {
    return plane_detail::offsetBytes(frame, static_cast<std::ptrdiff_t>(y) * step) + 4 * x;
}
unsigned char* pixelAt(unsigned char* frame, int step, i64 x, i64 y) {
    return plane_detail::offsetBytes(frame, static_cast<std::ptrdiff_t>(y) * step) + 4 * x;
}

// Packed 3-byte RGB rows of a frame W pixels wide.
const unsigned char* rgbRow(const unsigned char* frame, int W, i64 y) { return frame + 3 * W * y; }
unsigned char* rgbRow(unsigned char* frame, int W, i64 y) { return frame + 3 * W * y; }

// Field rows written for a tile of n rows a field, cut above the frame's last two
// rows (`extra` 1 for A's test, 0 for B's: B's rows lie one frame row lower).
int cutRows(int n, int extra, int H, int y, int parity) {
    if (y + 2 * n + parity - extra > H - 2) n = (H - y - parity - 3) / 2 + 1;
    return n;
}

}  // namespace

template <typename T>
void extractField(PlaneView<const T> frame, int x0, int y0, int offset, Plane<T>& field) {
    extractPlaced(frame.data, frame.step, frame.width, frame.height, x0, y0, offset, field,
                  [&](const Placement& p, int srcStep, T* dst, ImSize size) {
                      copyRows(sampleAt(frame.data, frame.step, p.cols.src, p.rows.src), srcStep, dst, field.step,
                               size);
                  });
}

template <typename T>
void interleaveFields(const Plane<T>& A, const Plane<T>& B, int srcX, int srcY, PlaneView<T> frame, ImRect tile,
                      Field current) {
    const int r = firstRow(current), H = frame.height;
    const int x = tile.x, y = tile.y, w = tile.width;
    const int n = cutRows(tile.height / 2, 1, H, y, r);
    if (n > 0 && w > 0)
        copyRows(sampleAt(A.data, A.step, srcX, srcY), A.step, frame.at(x, y + r), 2 * frame.step, ImSize{w, n});
    const int nB = cutRows(n, 0, H, y, r);
    if (nB > 0 && w > 0)
        copyRows(sampleAt(B.data, B.step, srcX, srcY), B.step, frame.at(x, y + r + 1), 2 * frame.step,
                 ImSize{w, nB});
}

template void extractField(PlaneView<const unsigned char>, int, int, int, Plane<unsigned char>&);
template void extractField(PlaneView<const short>, int, int, int, Plane<short>&);
template void interleaveFields(const Plane<unsigned char>&, const Plane<unsigned char>&, int, int,
                               PlaneView<unsigned char>, ImRect, Field);
template void interleaveFields(const Plane<short>&, const Plane<short>&, int, int, PlaneView<short>, ImRect, Field);

void extractFieldGrey_8u_AC4(const unsigned char* frame, int frameStep, int W, int H, int x0, int y0, int offset,
                             Plane<unsigned char>& field) {
    extractPlaced(frame, frameStep, W, H, x0, y0, offset, field,
                  [&](const Placement& p, int srcStep, unsigned char* dst, ImSize size) {
                      argbToGrey_8u(pixelAt(frame, frameStep, p.cols.src, p.rows.src), srcStep, dst, field.step,
                                    size);
                  });
}

void extractFieldYCbCr_8u_AC4(const unsigned char* frame, int frameStep, int W, int H, int x0, int y0, int offset,
                              Planes3<unsigned char>& field, Planes3<unsigned char>& scratch) {
    Placement p;
    if (frame == nullptr || field.plane0 == nullptr || !place(W, H, x0, y0, offset, field.width, field.height, &p))
        return;
    // The copied block seen as a buffer of its own (field rows two frame rows
    // apart), placed at (left, top) of the field: the conversion replicates the
    // same margins as the one-plane extraction.
    getPlanesARGB(pixelAt(frame, frameStep, p.cols.src, p.rows.src), 2 * frameStep, p.copied().width,
                  p.copied().height, -p.left(), -p.top(), field, scratch);
}

void interleaveFieldsARGB_8u(const Planes3<unsigned char>& A, const Planes3<unsigned char>& B, int srcX, int srcY,
                             unsigned char* frame, int frameStep, int W, int H, ImRect tile, Field current,
                             int convert, Planes3<unsigned char>& scratch) {
    const int x = tile.x, y = tile.y, w = tile.width, parity = firstRow(current);
    if (frame == nullptr || w <= 0) return;
    const int n = cutRows(tile.height / 2, 1, H, y, parity);
    const int nB = cutRows(n, 0, H, y, parity);
    // Each field's rows as a buffer of their own, two frame rows apart.
    if (n > 0)
        putPlanesARGB(A, srcX, srcY, pixelAt(frame, frameStep, 0, y + parity), 2 * frameStep, W, n, x, 0, w, n,
                      convert, scratch);
    if (nB > 0)
        putPlanesARGB(B, srcX, srcY, pixelAt(frame, frameStep, 0, y + parity + 1), 2 * frameStep, W, nB, x, 0, w, nB,
                      convert, scratch);
}

void extractFieldC3_8u(const unsigned char* frame, int W, int H, int firstRow, Planes3<unsigned char>& field,
                       Planes3<unsigned char>& scratch) {
    const int fw = field.width, fh = field.height;
    if (frame == nullptr || field.plane0 == nullptr || W <= 0 || H <= 0 || fw <= 0 || fh <= 0) return;
    if (scratch.width < fw || scratch.height < fh || !scratch.holds()) scratch.reallocate(fw, fh);
    const int cw = std::min(fw, W);
    // Field rows inside the frame; a field none of whose rows lies in it takes
    // the frame's last row.
    int rows = 0;
    while (rows < fh && static_cast<i64>(firstRow) + 2 * static_cast<i64>(rows) < H) ++rows;
    const bool none = rows == 0;
    const unsigned char* src = none ? rgbRow(frame, W, H - 1) : rgbRow(frame, W, firstRow);
    if (none) rows = 1;
    const int srcStep = 2 * 3 * W;
    for (int k = 0; k < 3; ++k) kitCopy_8u_C3C1(src + k, srcStep, scratch.plane(k), scratch.step, ImSize{cw, rows});
    replicateBorder(scratch, 0, scratch.height - rows, 0, scratch.width - cw);
    const kit8u* const rgb[3] = {scratch.plane0, scratch.plane1, scratch.plane2};
    kit8u* const ycc[3] = {field.plane0, field.plane1, field.plane2};
    kitRgbToYCbCr_8u_P3(rgb, scratch.step, ycc, field.step, ImSize{fw, fh});
}

void interleaveFieldsC3_8u(const Planes3<unsigned char>& A, const Planes3<unsigned char>& B, unsigned char* frame,
                           int W, int H, Field current, int convert, Planes3<unsigned char>& scratch) {
    if (frame == nullptr || W <= 0 || H <= 0) return;
    const int first = firstRow(current);
    const Planes3<unsigned char>* fields[2] = {&A, &B};
    for (int f = 0; f < 2; ++f) {
        const Planes3<unsigned char>& src = *fields[f];
        const i64 row0 = static_cast<i64>(first) + f;
        if (src.plane0 == nullptr || row0 >= H) continue;
        const int w = std::min(src.width, W);
        const int n = static_cast<int>(std::min<i64>(src.height, (H - row0 + 1) / 2));
        const kit8u* from[3] = {src.plane0, src.plane1, src.plane2};
        int fromStep = src.step;
        if (convert != 0) {
            if (scratch.width < w || scratch.height < n || !scratch.holds()) scratch.reallocate(w, n);
            kit8u* const rgb[3] = {scratch.plane0, scratch.plane1, scratch.plane2};
            kitYCbCrToRgb_8u_P3(from, src.step, rgb, scratch.step, ImSize{w, n});
            for (int k = 0; k < 3; ++k) from[k] = scratch.plane(k);
            fromStep = scratch.step;
        }
        unsigned char* dst = rgbRow(frame, W, row0);
        for (int k = 0; k < 3; ++k) kitCopy_8u_C1C3(from[k], fromStep, dst + k, 2 * 3 * W, ImSize{w, n});
    }
}
