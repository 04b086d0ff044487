#include "video/candidates/phase_filters.h"

#include <algorithm>

#include "kit/kit.h"
#include "video/candidates/candidate_steps.h"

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

constexpr kit32s kPhase11[6 * 6] = {
    0, 2,   5,   5,   2,   0,  //
    2, -12, -42, -42, -12, 2,  //
    5, -42, 339, 339, -42, 5,  //
    5, -42, 339, 339, -42, 5,  //
    2, -12, -42, -42, -12, 2,  //
    0, 2,   5,   5,   2,   0,  //
};

struct PhaseKernel {
    const kit32s* taps;
    ImSize size;  // columns, rows
    int divisor;
};

constexpr PhaseKernel kKernels[2][2] = {
    // [py][px]
    {{kPhase00, {7, 7}, 1024}, {kPhase10, {6, 7}, 1024}},
    {{kPhase01, {7, 6}, 1024}, {kPhase11, {6, 6}, 1028}},
};

// Anchor (3, 3) for every kernel: a 7-tap axis reads offsets -3 .. +3, a 6-tap
// axis -2 .. +3.
constexpr ImPoint kAnchor{3, 3};
constexpr int kMargin = 3;

constexpr bool validPhase(int px, int py) { return (px == 0 || px == 1) && (py == 0 || py == 1); }

using cand_steps::Dst;
using cand_steps::shifted;
using cand_steps::Src;

// The block at `at` (plane coordinates, at least kMargin inside the plane).
void filterPlane(Src<kit8u> src, Dst<kit8u> dst, ImPoint at, ImSize block, const PhaseKernel& k) {
    kitFilter_8u_C1(shifted(src, at.x, at.y).data, src.step, shifted(dst, at.x, at.y).data, dst.step, block, k.taps,
                    k.size, kAnchor, k.divisor);
}

void filterPlane(Src<kit16s> src, Dst<kit16s> dst, ImPoint at, ImSize block, const PhaseKernel& k) {
    kitFilter_16s_C1(shifted(src, at.x, at.y).data, src.step, shifted(dst, at.x, at.y).data, dst.step, block, k.taps,
                     k.size, kAnchor, k.divisor);
}

// The written block of a width x height source: the part of `part` at least
// kMargin inside it (an empty width or height when there is none).
ImRect writtenBlock(int width, int height, const ImRect& part) {
    const int x0 = std::max(kMargin, part.x), y0 = std::max(kMargin, part.y);
    const int x1 = std::min(width - kMargin, part.x + part.width);
    const int y1 = std::min(height - kMargin, part.y + part.height);
    return ImRect{x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

// Every plane of the record through the phase's kernel.
template <typename Record>
int phaseFilter(const Record& src, Record& dst, int px, int py) {
    return phaseFilterPart(src, dst, px, py, ImRect{0, 0, src.width, src.height});
}

template <typename Record>
int phaseFilterPart(const Record& src, Record& dst, int px, int py, const ImRect& part) {
    if (!validPhase(px, py)) return 0;
    const ImRect b = writtenBlock(src.width, src.height, part);
    const ImSize block{b.width, b.height};
    if (cand_steps::emptyBlock(block) || !cand_steps::hasStorage(src)) return 1;
    if (dst.width < src.width || dst.height < src.height || !dst.holds()) dst.reallocate(src.width, src.height);
    for (int k = 0; k < cand_steps::planeCount(src); ++k)
        filterPlane(cand_steps::planeIn(src, k), cand_steps::planeOut(dst, k), ImPoint{b.x, b.y}, block,
                    kKernels[py][px]);
    return 1;
}

template int phaseFilter(const Plane<unsigned char>&, Plane<unsigned char>&, int, int);
template int phaseFilter(const Plane<short>&, Plane<short>&, int, int);
template int phaseFilter(const Planes3<unsigned char>&, Planes3<unsigned char>&, int, int);
template int phaseFilter(const Planes3<short>&, Planes3<short>&, int, int);
template int phaseFilterPart(const Plane<unsigned char>&, Plane<unsigned char>&, int, int, const ImRect&);
template int phaseFilterPart(const Plane<short>&, Plane<short>&, int, int, const ImRect&);
