/*
 * Writes three-plane results back into host pixel layouts. For 8-bit writers, colourSource either
 * returns the planes unchanged or converts the needed region into scratch at the same coordinates,
 * and writePacked then interleaves the three planes with a given row and pixel stride. The 16-bit
 * writers first build a packed three-sample copy with packed16. The phase writers place each of
 * the four half-size phases on every second row and column of the output: phase index k gives
 * column offset k & 1 and row offset k >> 1.
 */
#include "video/layouts/pixel_write_converters.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "image/argb_ycbcr.h"
#include "image/colour_convert.h"
#include "image/plane_routines.h"
#include "kit/kit.h"
#include "video/layouts/borrowed_planes.h"
#include "video/superres/tile_span.h"

namespace {

// Makes scratch hold at least w x h.
void ensureCovers(Planes3<unsigned char>& scratch, int w, int h) {
    // Only grows: a scratch already larger than w x h is kept as it is.
    if (scratch.width < w || scratch.height < h || !scratch.holds()) scratch.reallocate(w, h);
}

// The planes to write from: src itself, or its region of w x h at (x, y)
// converted to R, G, B at the same place of scratch.
const Planes3<unsigned char>& colourSource(const Planes3<unsigned char>& src, int x, int y, int w, int h,
                                           int convert, Planes3<unsigned char>& scratch) {
    // Without conversion, or for an empty region, src itself is written and scratch is neither
    // touched nor allocated.
    if (!convert || w <= 0 || h <= 0) return src;
    // The converted pixels keep their coordinates, so scratch must reach x + w by y + h, and the
    // caller reads scratch with the same (x, y) it would use for src.
    ensureCovers(scratch, x + w, y + h);
    const kit8u* const from[3] = {src.row(0, y) + x, src.row(1, y) + x, src.row(2, y) + x};
    kit8u* const to[3] = {scratch.row(0, y) + x, scratch.row(1, y) + x, scratch.row(2, y) + x};
    kitYCbCrToRgb_8u_P3(from, src.step, to, scratch.step, ImSize{w, h});
    return scratch;
}

// Writes the w x h pixels of `from` at (sx, sy) into packed pixels of S samples:
// pixel j of row i lands at out + i * rowStep + j * pixelStep (both in samples).
template <typename T, typename P>
void writePacked(const P& from, int sx, int sy, int w, int h, T* out, std::ptrdiff_t rowStep,
                 std::ptrdiff_t pixelStep) {
    for (int i = 0; i < h; ++i) {
        T* d = out + i * rowStep;
        const T* s[3] = {from.row(0, sy + i) + sx, from.row(1, sy + i) + sx, from.row(2, sy + i) + sx};
        for (int j = 0; j < w; ++j)
            for (int k = 0; k < 3; ++k) d[j * pixelStep + k] = s[k][j];
    }
}

// Rows of phase row parity py below rowLimit, of a phase of height ph.
int phaseRows(int ph, int py, int rowLimit) {
    // The first output row of this parity already lies at or past the limit.
    if (rowLimit <= py) return 0;
    // Example: ph = 4, rowLimit = 7: py = 0 gives min(4, 4) = 4 rows (0, 2, 4, 6); py = 1 gives
    // min(4, 3) = 3 rows (1, 3, 5).
    return std::min(ph, (rowLimit - py + 1) / 2);
}

// Packed three-sample 16-bit rows of `planes`, converted to R, G, B or interleaved.
Plane<short> packed16(const Planes3<short>& planes, int convert) {
    Plane<short> packed;
    // convert not 0 produces R, G, B samples; otherwise convertImage with packed3 interleaves the
    // Y, U, V samples unchanged.
    if (convert)
        yuvToRgbPacked_16s(planes, packed, ImRect{0, 0, planes.width, planes.height});
    else
        convertImage(planes, packed, packed3);
    return packed;
}

}  // namespace

int putTileARGB_8u(const Planes3<unsigned char>& src, int srcX, int srcY, unsigned char* data, int step, int W, int H,
                   int x, int y, int w, int h, int convert, Planes3<unsigned char>& scratch) {
    // The records only address src's planes and release them when the call returns or throws.
    BorrowedPlanes<unsigned char> in(src);
    return putPlanesARGB(in.p[0], in.p[1], in.p[2], srcX, srcY, data, step, W, H, x, y, w, h, convert, scratch);
}

void putTileC3_8u(const Planes3<unsigned char>& src, unsigned char* data, int rowStridePixels, int rowLimit,
                  int convert, Planes3<unsigned char>& scratch) {
    // The row limit cuts rows only; each written row always takes the planes' full width.
    const int rows = std::min(src.height, rowLimit);
    if (rows <= 0 || src.width <= 0) return;
    // The whole planes are converted even when fewer rows are written.
    const Planes3<unsigned char>& from = colourSource(src, 0, 0, src.width, src.height, convert, scratch);
    // The pixel stride becomes 3 bytes a pixel in the row step.
    writePacked(from, 0, 0, src.width, rows, data, 3 * static_cast<std::ptrdiff_t>(rowStridePixels), 3);
}

void putTileRGB_16s(const Planes3<short>& src, short* data, int rowStridePixels, int rowLimit, int convert) {
    const int rows = std::min(src.height, rowLimit);
    if (rows <= 0 || src.width <= 0) return;
    const Plane<short> packed = packed16(src, convert);
    // Byte count of one packed row: three 16-bit samples for each pixel.
    const std::size_t bytes = sizeof(short) * 3 * static_cast<std::size_t>(src.width);
    for (int i = 0; i < rows; ++i)
        std::copy_n(reinterpret_cast<const unsigned char*>(packed.row(i)), bytes,
                    reinterpret_cast<unsigned char*>(data + 3 * static_cast<std::ptrdiff_t>(i) * rowStridePixels));
}

void putTileRGB_16s(const Planes3<short>& phase00, const Planes3<short>& phase10, const Planes3<short>& phase01,
                    const Planes3<short>& phase11, short* data, int rowStepSamples, int /*width*/, int rowLimit,
                    int convert) {
    const Planes3<short>* const phases[4] = {&phase00, &phase10, &phase01, &phase11};
    for (int k = 0; k < 4; ++k) {
        const int px = k & 1, py = k >> 1;
        const Planes3<short>& phase = *phases[k];
        const int rows = phaseRows(phase.height, py, rowLimit);
        if (rows <= 0 || phase.width <= 0) continue;
        const Plane<short> packed = packed16(phase, convert);
        for (int i = 0; i < rows; ++i) {
            const short* s = packed.row(i);
            // Phase row i goes to output row 2i + py, starting px pixels (3 px samples) in; phase
            // pixel j lands at output pixel 2j + px, sample offset 6j.
            short* d = data + static_cast<std::ptrdiff_t>(2 * i + py) * rowStepSamples + 3 * px;
            for (int j = 0; j < phase.width; ++j)
                for (int c = 0; c < 3; ++c) d[6 * j + c] = s[3 * j + c];
        }
    }
}

int putPhasesARGB_8u(const Planes3<unsigned char>& phase00, const Planes3<unsigned char>& phase10,
                     const Planes3<unsigned char>& phase01, const Planes3<unsigned char>& phase11, int srcX, int srcY,
                     unsigned char* data, int step, int W, int H, int x, int y, int w, int h, int convert,
                     Planes3<unsigned char>& scratch) {
    // The doubled corner is computed in 64 bits so a large x or y cannot overflow before the frame
    // comparison.
    if (data == nullptr || x < 0 || y < 0 || 2 * static_cast<std::int64_t>(x) >= W ||
        2 * static_cast<std::int64_t>(y) >= H)
        return 0;
    const Planes3<unsigned char>* const phases[4] = {&phase00, &phase10, &phase01, &phase11};
    int cols[2], rows[2];
    for (int p = 0; p < 2; ++p) {
        // The counts are kept per parity because odd and even output columns (and rows) can reach
        // the frame edge with different counts.
        cols[p] = phaseSpan(x, w, W, p);
        rows[p] = phaseSpan(y, h, H, p);
    }
    for (int k = 0; k < 4; ++k) {
        const int px = k & 1, py = k >> 1;
        const int nc = cols[px], nr = rows[py];
        if (nc <= 0 || nr <= 0) continue;
        // Each phase converts only its nc x nr region into scratch, overwriting the previous
        // phase's conversion, which has already been written out.
        const Planes3<unsigned char>& from = colourSource(*phases[k], srcX, srcY, nc, nr, convert, scratch);
        // The + 1 skips byte 0 of the four-byte pixel, so samples land in bytes 1, 2, 3.
        unsigned char* out = data + static_cast<std::ptrdiff_t>(2 * y + py) * step + 4 * (2 * x + px) + 1;
        // Rows two frame rows apart and pixels 8 bytes apart leave the other phases' pixels
        // untouched.
        writePacked(from, srcX, srcY, nc, nr, out, 2 * static_cast<std::ptrdiff_t>(step), 8);
    }
    return 1;
}

void putPhasesC3_8u(const Planes3<unsigned char>& phase00, const Planes3<unsigned char>& phase10,
                    const Planes3<unsigned char>& phase01, const Planes3<unsigned char>& phase11, unsigned char* data,
                    int rowStepBytes, int /*width*/, int rowLimit, int convert, Planes3<unsigned char>& scratch) {
    const Planes3<unsigned char>* const phases[4] = {&phase00, &phase10, &phase01, &phase11};
    for (int k = 0; k < 4; ++k) {
        const int px = k & 1, py = k >> 1;
        const Planes3<unsigned char>& phase = *phases[k];
        const int rows = phaseRows(phase.height, py, rowLimit);
        if (rows <= 0 || phase.width <= 0) continue;
        // The whole phase is converted even when phaseRows writes fewer of its rows.
        const Planes3<unsigned char>& from = colourSource(phase, 0, 0, phase.width, phase.height, convert, scratch);
        // Phase (px, py) starts py rows and 3 px bytes into the output; rows 2 rowStepBytes apart,
        // pixels 6 bytes apart.
        writePacked(from, 0, 0, phase.width, rows, data + static_cast<std::ptrdiff_t>(py) * rowStepBytes + 3 * px,
                    2 * static_cast<std::ptrdiff_t>(rowStepBytes), 6);
    }
}
