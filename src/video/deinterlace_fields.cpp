#include "video/deinterlace_fields.h"

#include <algorithm>
#include <cstddef>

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

template <typename T>
const T* at(const T* base, int step, i64 x, i64 y) {
    return plane_detail::offsetBytes(base, static_cast<std::ptrdiff_t>(y) * step) + x;
}
template <typename T>
T* at(T* base, int step, i64 x, i64 y) {
    return plane_detail::offsetBytes(base, static_cast<std::ptrdiff_t>(y) * step) + x;
}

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

template <typename T>
void extractField(const T* frame, int frameStep, int W, int H, int x0, int y0, int offset, Plane<T>& field) {
    const i64 fw = field.width, fh = field.height;
    if (frame == nullptr || field.data == nullptr || W <= 0 || H <= 0 || fw <= 0 || fh <= 0) return;
    const Span cols = columnSpan(x0, fw, W);
    const Span rows = rowSpan(y0, offset, fh, H);
    copyRows(at(frame, frameStep, cols.src, rows.src), 2 * frameStep,
             at(field.data, field.step, cols.first, rows.first), field.step,
             ImSize{static_cast<int>(cols.count), static_cast<int>(rows.count)});
    replicateBorder(field, static_cast<int>(rows.first), static_cast<int>(fh - rows.first - rows.count),
                    static_cast<int>(cols.first), static_cast<int>(fw - cols.first - cols.count));
}

// Field rows written for a tile of n rows a field, cut above the frame's last two
// rows (`extra` 1 for A's test, 0 for B's: B's rows lie one frame row lower).
int cutRows(int n, int extra, int H, int y, int parity) {
    if (y + 2 * n + parity - extra > H - 2) n = (H - y - parity - 3) / 2 + 1;
    return n;
}

template <typename T>
void interleaveFields(const Plane<T>& A, const Plane<T>& B, int srcX, int srcY, T* frame, int frameStep, int H, int x,
                      int y, int w, int h, int parity) {
    const int n = cutRows(h / 2, 1, H, y, parity);
    if (n > 0 && w > 0)
        copyRows(at(A.data, A.step, srcX, srcY), A.step, at(frame, frameStep, x, y + parity), 2 * frameStep,
                 ImSize{w, n});
    const int nB = cutRows(n, 0, H, y, parity);
    if (nB > 0 && w > 0)
        copyRows(at(B.data, B.step, srcX, srcY), B.step, at(frame, frameStep, x, y + parity + 1), 2 * frameStep,
                 ImSize{w, nB});
}

}  // namespace

void extractField_16s(const short* frame, int frameStep, int W, int H, int x0, int y0, int offset,
                      Plane<short>& field) {
    extractField(frame, frameStep, W, H, x0, y0, offset, field);
}

void extractField_8u(const unsigned char* frame, int frameStep, int W, int H, int x0, int y0, int offset,
                     Plane<unsigned char>& field) {
    extractField(frame, frameStep, W, H, x0, y0, offset, field);
}

void interleaveFields_16s(const Plane<short>& A, const Plane<short>& B, int srcX, int srcY, short* frame, int frameStep,
                          int /*W*/, int H, int x, int y, int w, int h, int parity) {
    interleaveFields(A, B, srcX, srcY, frame, frameStep, H, x, y, w, h, parity);
}

void interleaveFields_8u(const Plane<unsigned char>& A, const Plane<unsigned char>& B, int srcX, int srcY,
                         unsigned char* frame, int frameStep, int /*W*/, int H, int x, int y, int w, int h,
                         int parity) {
    interleaveFields(A, B, srcX, srcY, frame, frameStep, H, x, y, w, h, parity);
}
