/*
 * Copies and replicates edge samples of single- and three-channel planes. The templated
 * replicateInside does the work for every in-buffer fill: it copies whole rows into the top and
 * bottom margins first, then fills the left and right margins of each row, so corners take the
 * inner rectangle's corner sample. fillBorderImg_8u_C1 instead writes outside the region of
 * interest, relying on rowAt accepting negative rows. The copy and extension functions hand
 * rectangles to kitCopy_32f_C1 and kitCopy_16u_C1, and extendImage_32f_C1 adds edge replication
 * after the copy.
 */
#include "enhance/border_helpers.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "kit/kit.h"

namespace {

// Byte address of row y of a buffer (64-bit offsets).
template <typename T>
T* rowAt(T* base, int step, std::ptrdiff_t y) {
    // The step is widened to ptrdiff_t before the multiply, so large step × y products do not
    // overflow int; a negative y reaches rows above base.
    return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(base) + static_cast<std::ptrdiff_t>(step) * y);
}

// Replication inside a buffer of `width` x `height` elements of PixelBytes bytes
// each; margins as in fillBorder_32f_C1.
template <std::size_t PixelBytes>
void replicateInside(void* data, int step, int width, int height, int top, int bottom, int left, int right) {
    if (data == nullptr || width <= 0 || height <= 0) return;
    auto* base = static_cast<unsigned char*>(data);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * PixelBytes;
    // Whole rows first (margin columns included).
    if (top > 0) {
        // Top margin rows take row `top`, the first inner row: top 2 copies row 2 into rows 0 and
        // 1, margin columns included, which the column pass then overwrites.
        const unsigned char* from = rowAt(base, step, top);
        for (int y = 0; y < top; ++y) std::memcpy(rowAt(base, step, y), from, rowBytes);
    }
    if (bottom > 0) {
        // The last inner row: height 10, bottom 2 gives srcRow 7, copied into rows 8 and 9.
        const int srcRow = height - bottom - 1;
        const unsigned char* from = rowAt(base, step, srcRow);
        for (int y = height - bottom; y < height; ++y) std::memcpy(rowAt(base, step, y), from, rowBytes);
    }
    // Then the left and right margins of every row.
    if (left <= 0 && right <= 0) return;
    const std::size_t leftPix = static_cast<std::size_t>(std::max(left, 0));
    // The last inner column: width 10, right 3 gives column 6, copied into columns 7 to 9.
    const std::size_t rightCol = static_cast<std::size_t>(width - std::max(right, 0) - 1);
    // Margin rows are included; they already hold a copy of an inner row, so their edge columns
    // take that row's corner sample.
    for (int y = 0; y < height; ++y) {
        unsigned char* row = rowAt(base, step, y);
        if (left > 0) {
            const unsigned char* px = row + leftPix * PixelBytes;
            for (std::size_t x = 0; x < leftPix; ++x) std::memcpy(row + x * PixelBytes, px, PixelBytes);
        }
        if (right > 0) {
            const unsigned char* px = row + rightCol * PixelBytes;
            for (std::size_t x = rightCol + 1; x < static_cast<std::size_t>(width); ++x)
                std::memcpy(row + x * PixelBytes, px, PixelBytes);
        }
    }
}

}  // namespace

void copyBorder_32f_C1(const GIMG<float>* src, GIMG<float>* dst, int top, int bottom, int left, int right) {
    const int w = src->width, h = src->height;
    if (top > 0) kitCopy_32f_C1(src->data, src->step, dst->data, dst->step, ImSize{w, top});
    if (bottom > 0)
        kitCopy_32f_C1(src->pixel(0, h - bottom), src->step, dst->pixel(0, h - bottom), dst->step,
                       ImSize{w, bottom});
    if (left > 0) kitCopy_32f_C1(src->data, src->step, dst->data, dst->step, ImSize{left, h});
    if (right > 0)
        kitCopy_32f_C1(src->pixel(w - right, 0), src->step, dst->pixel(w - right, 0), dst->step, ImSize{right, h});
}

// The same count is taken from both ends: rows 2 on height 8 copies rows 0, 1, 6 and 7.
void copyBorder_16u_C1(const GIMG<unsigned short>* src, GIMG<unsigned short>* dst, int cols, int rows) {
    const int w = src->width, h = src->height;
    if (rows > 0) {
        kitCopy_16u_C1(src->data, src->step, dst->data, dst->step, ImSize{w, rows});
        kitCopy_16u_C1(src->pixel(0, h - rows), src->step, dst->pixel(0, h - rows), dst->step, ImSize{w, rows});
    }
    if (cols > 0) {
        kitCopy_16u_C1(src->data, src->step, dst->data, dst->step, ImSize{cols, h});
        kitCopy_16u_C1(src->pixel(w - cols, 0), src->step, dst->pixel(w - cols, 0), dst->step, ImSize{cols, h});
    }
}

void fillBorder_32f_C1(float* data, int step, int width, int height, int top, int bottom, int left, int right) {
    replicateInside<sizeof(float)>(data, step, width, height, top, bottom, left, right);
}

void fillBorder_8u_C1(unsigned char* data, int step, int width, int height, int top, int bottom, int left,
                      int right) {
    replicateInside<1>(data, step, width, height, top, bottom, left, right);
}

void fillBorder_8u_C3(unsigned char* data, int step, int width, int height, int top, int bottom, int left,
                      int right) {
    replicateInside<3>(data, step, width, height, top, bottom, left, right);
}

void fillBorderImg_32f_C1(GIMG<float>* image, int left, int top, int right, int bottom) {
    replicateInside<sizeof(float)>(image->roi, image->step, image->roiWidth, image->roiHeight, top, bottom, left,
                                   right);
}

void fillBorderImg_32f_C3(IMG3<float>* image, int left, int top, int right, int bottom) {
    replicateInside<3 * sizeof(float)>(image->roi, image->step, image->roiWidth, image->roiHeight, top, bottom,
                                       left, right);
}

void fillBorderImg_8u_C1(GIMG<unsigned char>* image, int left, int top, int right, int bottom) {
    const int w = image->roiWidth, h = image->roiHeight, step = image->step;
    if (w <= 0 || h <= 0) return;
    unsigned char* origin = image->roi;
    const std::size_t rowBytes = static_cast<std::size_t>(w);
    // Rows −1 to −top each take the w bytes of region row 0 only; their margin columns are set in
    // the loop below.
    for (int y = 1; y <= top; ++y) std::memcpy(rowAt(origin, step, -y), origin, rowBytes);
    const unsigned char* last = rowAt(origin, step, h - 1);
    for (int y = h; y < h + std::max(bottom, 0); ++y) std::memcpy(rowAt(origin, step, y), last, rowBytes);
    if (left <= 0 && right <= 0) return;
    // The margin rows are covered too, so the corners take row[0] or row[w−1] of rows already
    // copied from the region's first or last row.
    for (int y = -std::max(top, 0); y < h + std::max(bottom, 0); ++y) {
        unsigned char* row = rowAt(origin, step, y);
        if (left > 0) std::memset(row - left, row[0], static_cast<std::size_t>(left));
        if (right > 0) std::memset(row + w, row[w - 1], static_cast<std::size_t>(right));
    }
}

int extendImage_32f_C1(const GIMG<float>* src, GIMG<float>* dst) {
    const int sw = src->width, sh = src->height, dw = dst->width, dh = dst->height;
    // Only the overlap of both sizes is copied; the function returns 1 even when that overlap is
    // empty.
    const int cw = std::min(sw, dw), ch = std::min(sh, dh);
    if (cw <= 0 || ch <= 0) return 1;
    kitCopy_32f_C1(src->data, src->step, dst->data, dst->step, ImSize{cw, ch});
    // Columns first over the copied rows, then whole rows: the same result as
    // rows then columns, without reading samples not yet written.
    if (dw > sw) {
        for (int y = 0; y < ch; ++y) {
            float* row = dst->pixel(0, y);
            // This runs only when dst is wider, in which case cw equals sw, so column sw−1 was
            // copied.
            std::fill(row + sw, row + dw, row[sw - 1]);
        }
    }
    if (dh > sh) {
        // dh > sh means ch equals sh, so row sh−1 exists and already has its extended columns;
        // copying dw floats carries them into the corners.
        const float* last = dst->pixel(0, sh - 1);
        const std::size_t rowBytes = static_cast<std::size_t>(dw) * sizeof(float);
        for (int y = sh; y < dh; ++y) std::memcpy(dst->pixel(0, y), last, rowBytes);
    }
    return 1;
}
