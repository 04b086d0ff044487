/*
 * Computes one phase image of a 2x enlargement by convolving with a fixed kernel chosen by (px,
 * py). The kernel has 7 taps on an axis with phase 0 and 6 on an axis with phase 1. phaseFilterOne
 * serves single planes and phaseFilterThree three-plane records. Both check the phase, return
 * early for sources with no interior, grow dst when it is too small, and filter only the block
 * inset by kMargin, so dst's outer ring is never written.
 */
#include "video/superres/phase_filters.h"

#include <cstddef>

#include "kit/kit.h"

namespace {

// Rows top to bottom, weights left to right. Every kernel is symmetric in both
// directions, so the kit's convolution (offset anchor - k) and a plain weighted
// window over x - c .. x - c + n - 1 read the same samples with the same weights.
constexpr kit32s kPhase00[7 * 7] = {
    0, 0,   1,   2,   1,   0,   0,  //
    0, 2,   -6,  -23, -6,  2,   0,  //
    1, -6,  -18, 122, -18, -6,  1,  //
    2, -23, 122, 724, 122, -23, 2,  //
    1, -6,  -18, 122, -18, -6,  1,  //
    0, 2,   -6,  -23, -6,  2,   0,  //
    0, 0,   1,   2,   1,   0,   0,  //
};

// Six columns and seven rows, with phase 1 horizontal and 0 vertical. Its weights sum to 1024, so
// a flat area passes unchanged.
constexpr kit32s kPhase10[7 * 6] = {
    0, 0,   2,   2,   0,   0,  //
    1, 1,   -18, -18, 1,   1,  //
    4, -32, 67,  67,  -32, 4,  //
    5, -43, 500, 500, -43, 5,  //
    4, -32, 67,  67,  -32, 4,  //
    1, 1,   -18, -18, 1,   1,  //
    0, 0,   2,   2,   0,   0,  //
};

constexpr kit32s kPhase01[6 * 7] = {
    0, 1,   4,   5,   4,   1,   0,  //
    0, 1,   -32, -43, -32, 1,   0,  //
    2, -18, 67,  500, 67,  -18, 2,  //
    2, -18, 67,  500, 67,  -18, 2,  //
    0, 1,   -32, -43, -32, 1,   0,  //
    0, 1,   4,   5,   4,   1,   0,  //
};

// Its weights sum to 1028 rather than 1024, which is why kKernels gives it divisor 1028 for unit
// gain.
constexpr kit32s kPhase11[6 * 6] = {
    0, 2,   5,   5,   2,   0,  //
    2, -12, -42, -42, -12, 2,  //
    5, -42, 339, 339, -42, 5,  //
    5, -42, 339, 339, -42, 5,  //
    2, -12, -42, -42, -12, 2,  //
    0, 2,   5,   5,   2,   0,  //
};

// One phase's kernel: weights in row order, the kernel's size, and the divisor the weighted sum is
// divided by.
struct PhaseKernel {
    const kit32s* taps;
    ImSize size;  // columns, rows
    int divisor;
};

// Indexed [py][px]. Each divisor equals its kernel's weight sum; kPhase00, for example, sums to
// 1024.
constexpr PhaseKernel kKernels[2][2] = {
    // [py][px]
    {{kPhase00, {7, 7}, 1024}, {kPhase10, {6, 7}, 1024}},
    {{kPhase01, {7, 6}, 1024}, {kPhase11, {6, 6}, 1028}},
};

// Anchor (3, 3) for every kernel: a 7-tap axis reads offsets -3 .. +3, a 6-tap
// axis -2 .. +3.
constexpr ImPoint kAnchor{3, 3};
// The reach of a 7-tap axis about the anchor. Filtering only the inset block keeps every read
// inside the source; a 20 x 10 source yields a 14 x 4 block written at (3, 3).
constexpr int kMargin = 3;

constexpr bool validPhase(int px, int py) { return (px == 0 || px == 1) && (py == 0 || py == 1); }

using plane_detail::sampleAt;

// The overloads pick the kit filter by sample type. Both offset source and destination by kMargin,
// so the output is aligned with the source.
void filterPlane(const kit8u* src, int srcStep, kit8u* dst, int dstStep, ImSize block, const PhaseKernel& k) {
    kitFilter_8u_C1(sampleAt(src, srcStep, kMargin, kMargin), srcStep, sampleAt(dst, dstStep, kMargin, kMargin),
                    dstStep, block, k.taps, k.size, kAnchor, k.divisor);
}

void filterPlane(const kit16s* src, int srcStep, kit16s* dst, int dstStep, ImSize block, const PhaseKernel& k) {
    kitFilter_16s_C1(sampleAt(src, srcStep, kMargin, kMargin), srcStep, sampleAt(dst, dstStep, kMargin, kMargin),
                     dstStep, block, k.taps, k.size, kAnchor, k.divisor);
}

// The written block of a source, or an empty size when there is none.
ImSize innerBlock(int width, int height) { return ImSize{width - 2 * kMargin, height - 2 * kMargin}; }

bool hasBlock(ImSize b) { return b.width > 0 && b.height > 0; }

template <typename T>
int phaseFilterOne(const Plane<T>& src, Plane<T>& dst, int px, int py) {
    if (!validPhase(px, py)) return 0;
    const ImSize block = innerBlock(src.width, src.height);
    // A source of 6 or fewer columns or rows, or one without data, returns 1 and leaves dst as it
    // was.
    if (!hasBlock(block) || src.data == nullptr) return 1;
    // dst is reallocated only when it is smaller than the source or holds nothing. A larger dst is
    // kept and written through its own step.
    if (dst.width < src.width || dst.height < src.height || !dst.holds()) dst.reallocate(src.width, src.height);
    filterPlane(src.data, src.step, dst.data, dst.step, block, kKernels[py][px]);
    return 1;
}

template <typename T>
int phaseFilterThree(const Planes3<T>& src, Planes3<T>& dst, int px, int py) {
    if (!validPhase(px, py)) return 0;
    const ImSize block = innerBlock(src.width, src.height);
    if (!hasBlock(block) || src.plane0 == nullptr) return 1;
    if (dst.width < src.width || dst.height < src.height || !dst.holds()) dst.reallocate(src.width, src.height);
    for (int k = 0; k < 3; ++k) filterPlane(src.plane(k), src.step, dst.plane(k), dst.step, block, kKernels[py][px]);
    return 1;
}

}  // namespace

int phaseFilter_8u(const Plane<unsigned char>& src, Plane<unsigned char>& dst, int px, int py) {
    return phaseFilterOne(src, dst, px, py);
}

int phaseFilter_16s(const Plane<short>& src, Plane<short>& dst, int px, int py) {
    return phaseFilterOne(src, dst, px, py);
}

int phaseFilter_8u_P3(const Planes3<unsigned char>& src, Planes3<unsigned char>& dst, int px, int py) {
    return phaseFilterThree(src, dst, px, py);
}

int phaseFilter_16s_P3(const Planes3<short>& src, Planes3<short>& dst, int px, int py) {
    return phaseFilterThree(src, dst, px, py);
}
