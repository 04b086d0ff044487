// The block walker: cuts a host image of pixel format 1 or 3 into overlapping
// blocks, hands each block to the caller as a float image (samples nominally
// 0..1), and writes each processed block back into a destination host image of
// the same size and format, blending the overlaps so that no seam shows.
//
// The walker keeps one strip: a buffer as wide as the image and one block high in
// the destination's sample type (from the host's callbacks, see GuardedBuffer).
// Blocks of one row of blocks are written into the strip left to right, blending
// shared columns in float against the strip's samples; when the last block of the
// row is in, the strip is flushed into the destination, blending shared rows in
// double precision against the destination's samples and truncating. The new
// block's weight rises from 0 to 1 across an overlap (see overlapRamp), so a walk
// whose blocks are left unchanged gives back its source byte for byte.
//
// Use: init, then alternate nextBlock / setBlock until nextBlock returns null,
// then release. The walker writes only the 3 x width samples of each destination
// row (never the row padding) and reads only the pixels of the source; sizes and
// offsets are computed in 64 bits. One thread uses a walker at a time; its row
// loops run on the thread team.
#pragma once

#include <cstddef>
#include <vector>

#include "jobs/guarded_buffer.h"
#include "image/img.h"

// Block size, step and count along one axis of `length` pixels for a nominal
// block size and an overlap fraction (ceil4(v): the smallest multiple of 4 not
// below v; products and quotients with 1.5, 0.5, 0.85 and c = 1 - overlap in
// double precision, truncated toward zero; other divisions integer divisions):
//  1. length < trunc(1.5 nominal): tile = step = ceil4(length), count 1;
//  2. length < trunc(2 nominal c 1.5): tile = ceil4(trunc(0.5 length / c)),
//     step = ceil4(length / 2), count 2;
//  3. otherwise tile = ceil4(nominal); n = max(2, trunc((length - tile) / (tile c)
//     + 0.85) + 1); d = (length - tile) / (n - 1); step = d + 1;
//     r = length - tile - (n - 1)(d + 1); if r > 0, step = r / n + d + 2;
//     if step >= tile, step = trunc(tile c); count n.
// For overlap fractions outside 0..1 the step is kept at least 1.
// Returns the count of blocks a walk places along the axis: 1 when the tile
// reaches the length, else 1 + ceil((length - tile) / step) (origins 0, step,
// 2 step, ..., the last moved back to end at the edge). This is the count above
// except where the step fell back to trunc(tile c), which needs more blocks.
// *tile and *step receive the block size and step.
int computeTiling(int length, int nominal, float overlap, int* tile, int* step);

// Weights of the new block across an overlap of n columns or rows (the old data
// has 1 - w[k]): n = 1 {0.5}; n = 2 {0.33333, 0.66667}; n = 3 {0.25, 0.5, 0.75};
// n >= 4: the generalized Blackman window (alpha -0.05) applied to n ones, minus its
// first element, negatives set to 0, running sums (in double, stored as float),
// divided by the last: w[0] = 0, w[n-1] = 1, non-decreasing. Empty for n <= 0.
std::vector<float> overlapRamp(int n);

class BlockProcC3P3 {
public:
    // planar: hold three one-channel block planes (nextBlockP3) instead of one
    // three-channel block (nextBlock).
    explicit BlockProcC3P3(bool planarMode = false);

    // Frees everything still held; never throws (use release() to hear of guards).
    ~BlockProcC3P3();

    BlockProcC3P3(const BlockProcC3P3&) = delete;
    BlockProcC3P3& operator=(const BlockProcC3P3&) = delete;

    // Sets up a walk from src to dst (same size and format) with blocks from
    // computeTiling(width, blockWidth, overlap) and computeTiling(height,
    // blockHeight, overlap). Releases what an earlier init allocated (reporting its
    // guard failures), makes the block image (or planes) and the strip through the
    // host callbacks: integer error 100 when either is missing. Returns true;
    // allocation failures surface as exceptions.
    bool init(int format, const void* srcPixels, int srcRowStep, void* dstPixels, int dstRowStep, int imageWidth,
              int imageHeight, int blockWidth, int blockHeight, float overlap, AllocFunc alloc, FreeFunc free,
              void* user);

    // The next block, loaded from the source (edge pixels replicated where the
    // block reaches past the image), or null when the walk is over (at once for a
    // format other than 1 and 3, or in planar mode). Called again before setBlock,
    // it loads the same block again.
    IMG3<float>* nextBlock();

    // Planar twin of nextBlock: the three planes, or null (always null in
    // interleaved mode).
    GIMG<float>* const* nextBlockP3();

    // The stepping of nextBlock alone: 1 while a block remains, 0 at the end.
    int advance();

    // Writes the block handed out by the last nextBlock (processed in place) into
    // the strip, and flushes the strip into the destination after the last block
    // of a row. Returns 1 when written, 0 when nothing was written (no block
    // handed out, a format other than 1 and 3, or a step larger than the tile).
    // Samples are scaled by 256 (format 1) or 32768 (format 3) on their way into
    // the strip; the block itself is only read.
    int setBlock();

    // Gives back the block image, the strip and the planes (each one even when an
    // earlier one's guard check fails), then throws the first failure: 103 for an
    // image guard, 104 for the strip's guard byte. A second call does nothing.
    void release();

    // ---- state (read by callers: blocksX, blocksY for progress) ----------------
    bool planar = false;
    int format = 0;
    int width = 0, height = 0;          // image size in pixels
    int tileWidth = 0, tileHeight = 0;  // block size
    const unsigned char* src = nullptr;
    unsigned char* dst = nullptr;
    int srcStep = 0, dstStep = 0;  // bytes per row
    int stepX = 0, stepY = 0;      // distance between block origins
    int blocksX = 0, blocksY = 0;  // block counts
    int x = 0, y = 0;              // origin of the current block
    int doneX = 0;                 // column up to which the strip holds the current row of blocks
    int doneY = 0;                 // row up to which the destination has been written
    IMG3<float>* block = nullptr;
    GIMG<float>* planes[3] = {nullptr, nullptr, nullptr};
    GuardedBuffer* strip = nullptr;
    std::size_t stripStep = 0;  // bytes per strip row

private:
    bool handedOut_ = false;  // a block was handed out and not yet set

    bool moveToNext();
    void setRowsInterleaved(int n, int bw, int bh, float s, const std::vector<float>& ramp);
    void setRowsPlanar(int n, int bw, int bh, float s, const std::vector<float>& ramp);
    void flush(int e, int bh);
    void freeAll() noexcept;
};
