/*
 * Reads a tile of host pixels into three planes whose size sets the tile. Each reader first
 * gathers the tile's R, G, B samples: 8-bit ones into the `scratch` planes, 16-bit ones into a
 * packed buffer. It fills what the frame does not supply by repeating the nearest copied pixel, or
 * with zeros, and then converts the whole tile into `dst`. The ARGB reader clamps the tile corner
 * and leaves clipping and margins to getPlanesARGB, through borrowed plane records.
 */
#include "video/layouts/pixel_read_converters.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "image/argb_ycbcr.h"
#include "image/colour_convert.h"
#include "image/plane_routines.h"
#include "kit/kit.h"
#include "video/layouts/borrowed_planes.h"

namespace {

// Reallocates only when the size differs or no block is held, so a scratch reused for equal tiles
// keeps its buffer.
void ensureTile(Planes3<unsigned char>& scratch, int w, int h) {
    if (scratch.width != w || scratch.height != h || !scratch.holds()) scratch.reallocate(w, h);
}

void toYCbCr(const Planes3<unsigned char>& rgb, Planes3<unsigned char>& dst) {
    const kit8u* const from[3] = {rgb.plane0, rgb.plane1, rgb.plane2};
    kit8u* const to[3] = {dst.plane0, dst.plane1, dst.plane2};
    kitRgbToYCbCr_8u_P3(from, rgb.step, to, dst.step, dst.size());
}

}  // namespace

int getTileARGB_8u(const unsigned char* data, int step, int W, int H, int x, int y, Planes3<unsigned char>& dst,
                   Planes3<unsigned char>& scratch) {
    if (data == nullptr) return 0;
    const int tw = dst.width, th = dst.height;
    if (tw <= 0 || th <= 0) return 1;
    if (W <= 0 || H <= 0) {
        // Zero R, G, B planes go through the same conversion, so a frame without pixels gives
        // converted black, not zero planes.
        ensureTile(scratch, tw, th);
        for (int k = 0; k < 3; ++k) kitSet_8u_C1(0, scratch.plane(k), scratch.step, scratch.size());
        toYCbCr(scratch, dst);
        return 1;
    }
    // A tile wholly outside the frame reads its nearest frame column or row: moved
    // so that its last (or first) position lies on that column or row, the
    // replicated margin gives exactly that.
    x = std::clamp(x, 1 - tw, W - 1);
    y = std::clamp(y, 1 - th, H - 1);
    BorrowedPlanes<unsigned char> out(dst);
    return getPlanesARGB(data, step, W, H, x, y, out.p[0], out.p[1], out.p[2], scratch);
}

void getTileC3_8u(const unsigned char* data, int rowStepBytes, int /*width*/, int rowLimit,
                  Planes3<unsigned char>& dst, Planes3<unsigned char>& scratch) {
    const int tw = dst.width, th = dst.height;
    if (tw <= 0 || th <= 0) return;
    ensureTile(scratch, tw, th);
    // A negative limit counts as 0 rows and one above the tile height as the full height.
    const int rows = std::clamp(rowLimit, 0, th);
    if (data == nullptr || rows == 0) {
        for (int k = 0; k < 3; ++k) kitSet_8u_C1(0, scratch.plane(k), scratch.step, scratch.size());
    } else {
        // Offset k selects the channel inside each 3-byte pixel, so plane k receives sample k of
        // every pixel.
        for (int k = 0; k < 3; ++k)
            kitCopy_8u_C3C1(data + k, rowStepBytes, scratch.plane(k), scratch.step, ImSize{tw, rows});
        // Fills the th - rows rows below the copy from the last copied row; e.g. th = 8, rows = 5
        // fills rows 5..7 from row 4.
        replicateBorder(scratch, 0, th - rows, 0, 0);
    }
    toYCbCr(scratch, dst);
}

void getTileRGB_16s(const short* data, int rowStepSamples, int columnLimit, int rowLimit, Planes3<short>& dst) {
    const int tw = dst.width, th = dst.height;
    if (tw <= 0 || th <= 0) return;
    Plane<unsigned short> packed(tw, th, 3);
    const int rows = std::clamp(rowLimit, 0, th);
    const int cols = std::clamp(columnLimit, 0, tw);
    const bool copied = data != nullptr && rows > 0 && cols > 0;
    for (int i = 0; i < th; ++i) {
        unsigned short* d = packed.row(i);
        if (!copied) {
            std::memset(d, 0, sizeof(unsigned short) * 3 * static_cast<std::size_t>(tw));
            continue;
        }
        if (i >= rows) {
            // Rows past the limit copy the last copied row, which this loop has already written
            // into the packed buffer.
            std::memcpy(d, packed.row(rows - 1), sizeof(unsigned short) * 3 * static_cast<std::size_t>(tw));
            continue;
        }
        const short* s = data + static_cast<std::ptrdiff_t>(i) * rowStepSamples;
        // Negative samples become 0 before the unsigned conversion.
        for (int n = 0; n < 3 * cols; ++n) d[n] = static_cast<unsigned short>(s[n] < 0 ? 0 : s[n]);
        // Pixels past the column limit repeat pixel cols - 1; e.g. cols = 2, tw = 4: pixels 2 and
        // 3 take pixel 1's samples.
        for (int j = cols; j < tw; ++j)
            for (int k = 0; k < 3; ++k) d[3 * j + k] = d[3 * (cols - 1) + k];
    }
    rgbPackedToYuv_16u(packed, dst, ImRect{0, 0, tw, th});
}
