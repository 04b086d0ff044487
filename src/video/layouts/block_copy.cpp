/*
 * Copies pixels between interleaved four-sample images and packed three-sample blocks. One
 * template writes (putBlock) and one reads (getBlock). The exported functions choose the sample
 * type, the first image channel touched, and a per-sample mapping passed as a function template
 * argument. getBlock first copies the block's overlap with the image. It then replicates that
 * overlap's edge pixels along each row, and finally copies whole rows upward and downward, so the
 * copy has to come first.
 */
#include "video/layouts/block_copy.h"

#include <cstddef>
#include <cstring>

#include "video/superres/tile_span.h"

namespace {

using std::ptrdiff_t;

// Identity mapping, used where samples cross unchanged.
template <typename T>
T keep(T v) {
    return v;
}
// Negative block samples become 0 on write: -5 gives 0, 300 stays 300.
short notNegative(short v) { return v < 0 ? 0 : v; }
// Unsigned samples of 32768 and above read as signed values are negative.
short atMost32767(short v) { return v < 0 ? 32767 : v; }

// No clipping or bounds checks: both w x h regions must lie inside their buffers. A w or h of 0 or
// less writes nothing and still returns 1.
template <typename T, int First, T (*Map)(T)>
int putBlock(T* image, int imageStep, int x, int y, int w, int h, const T* block, int blockStep, int blockX,
             int blockY) {
    for (int i = 0; i < h; ++i) {
        const T* s = block + static_cast<ptrdiff_t>(blockY + i) * blockStep + 3 * static_cast<ptrdiff_t>(blockX);
        // First shifts the three written samples within each four-sample pixel. With First = 1,
        // channel 0 stays untouched; with First = 0, channel 3 does.
        T* d = image + static_cast<ptrdiff_t>(y + i) * imageStep + 4 * static_cast<ptrdiff_t>(x) + First;
        for (int j = 0; j < w; ++j)
            for (int k = 0; k < 3; ++k) d[4 * j + k] = Map(s[3 * j + k]);
    }
    return 1;
}

template <typename T, int First, T (*Map)(T)>
int getBlock(T* block, int blockStep, int w, int h, const T* image, int imageStep, int W, int H, int x, int y) {
    // An empty block has nothing to fill.
    if (w <= 0 || h <= 0) return 1;
    // Byte length of w packed pixels, used by memset and memcpy. blockStep, in samples, only
    // locates rows.
    const std::size_t rowBytes = sizeof(T) * 3 * static_cast<std::size_t>(w);
    // An image without pixels zeroes every block row.
    if (W <= 0 || H <= 0) {
        for (int i = 0; i < h; ++i) std::memset(block + static_cast<ptrdiff_t>(i) * blockStep, 0, rowBytes);
        return 1;
    }
    // cols and rows describe the overlap: count block positions starting at before map to image
    // pixels starting at src0.
    const TileSpan cols = borderedSpan(x, w, W), rows = borderedSpan(y, h, H);
    for (int i = 0; i < rows.count; ++i) {
        T* d = block + static_cast<ptrdiff_t>(rows.before + i) * blockStep;
        const T* s = image + static_cast<ptrdiff_t>(rows.src0 + i) * imageStep + 4 * static_cast<ptrdiff_t>(cols.src0) +
                     First;
        for (int j = 0; j < cols.count; ++j)
            for (int k = 0; k < 3; ++k) d[3 * (cols.before + j) + k] = Map(s[4 * j + k]);
        // The left margin repeats the first copied pixel of the row.
        for (int j = 0; j < cols.before; ++j)
            for (int k = 0; k < 3; ++k) d[3 * j + k] = d[3 * cols.before + k];
        // Index of the last copied pixel. For w = 8, before = 2 and count = 4, last = 5, so
        // columns 6 and 7 repeat column 5.
        const int last = cols.before + cols.count - 1;
        for (int j = last + 1; j < w; ++j)
            for (int k = 0; k < 3; ++k) d[3 * j + k] = d[3 * last + k];
    }
    // Rows before and after the overlap copy the first and last overlapping rows. These rows are
    // already full width, because column replication ran on them above.
    const T* first = block + static_cast<ptrdiff_t>(rows.before) * blockStep;
    const T* lastRow = block + static_cast<ptrdiff_t>(rows.before + rows.count - 1) * blockStep;
    for (int i = 0; i < rows.before; ++i) std::memcpy(block + static_cast<ptrdiff_t>(i) * blockStep, first, rowBytes);
    for (int i = rows.before + rows.count; i < h; ++i)
        std::memcpy(block + static_cast<ptrdiff_t>(i) * blockStep, lastRow, rowBytes);
    return 1;
}

}  // namespace

int putBlock_16s(short* image, int imageStep, int x, int y, int w, int h, const short* block, int blockStep,
                 int blockX, int blockY) {
    return putBlock<short, 1, notNegative>(image, imageStep, x, y, w, h, block, blockStep, blockX, blockY);
}

int putBlockNoClamp_16s(short* image, int imageStep, int x, int y, int w, int h, const short* block, int blockStep,
                        int blockX, int blockY) {
    return putBlock<short, 1, keep<short>>(image, imageStep, x, y, w, h, block, blockStep, blockX, blockY);
}

// An image sample stored as 40000 reads as -25536 and enters the block as 32767.
int getBlock_16s(short* block, int blockStep, int w, int h, const short* image, int imageStep, int W, int H, int x,
                 int y) {
    return getBlock<short, 1, atMost32767>(block, blockStep, w, h, image, imageStep, W, H, x, y);
}

int getBlockNoClamp_16s(short* block, int blockStep, int w, int h, const short* image, int imageStep, int W, int H,
                        int x, int y) {
    return getBlock<short, 1, keep<short>>(block, blockStep, w, h, image, imageStep, W, H, x, y);
}

int putBlock_8u(unsigned char* image, int imageStep, int x, int y, int w, int h, const unsigned char* block,
                int blockStep, int blockX, int blockY) {
    return putBlock<unsigned char, 1, keep<unsigned char>>(image, imageStep, x, y, w, h, block, blockStep, blockX,
                                                           blockY);
}

int putBlockLow_8u(unsigned char* image, int imageStep, int x, int y, int w, int h, const unsigned char* block,
                   int blockStep, int blockX, int blockY) {
    return putBlock<unsigned char, 0, keep<unsigned char>>(image, imageStep, x, y, w, h, block, blockStep, blockX,
                                                           blockY);
}

int getBlock_8u(unsigned char* block, int blockStep, int w, int h, const unsigned char* image, int imageStep, int W,
                int H, int x, int y) {
    return getBlock<unsigned char, 1, keep<unsigned char>>(block, blockStep, w, h, image, imageStep, W, H, x, y);
}

int getBlockLow_8u(unsigned char* block, int blockStep, int w, int h, const unsigned char* image, int imageStep,
                   int W, int H, int x, int y) {
    return getBlock<unsigned char, 0, keep<unsigned char>>(block, blockStep, w, h, image, imageStep, W, H, x, y);
}
