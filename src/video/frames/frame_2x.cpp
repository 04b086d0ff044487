// Computation of the 2x output frame from its window of seven input frames:
//  1. luma by multi-frame 2x super-resolution, tile by tile on the thread team
//     (at least 4 x 4 tiles of about 128 x 128 input samples), the host's tile
//     progress callback asked once per tile;
//  2. optional post-sharpening of the whole 2x luma with the edge enhancer;
//  3. chroma from the centre frame (or the per-pixel median of three or five
//     frames around it) at the input size, doubled by rounded means of
//     neighbouring samples and interleaved into the 2x chroma planes.
// Work planes are owned by scope, so every way out (a stop answer,
// KELVO_VIDEO_BAD_CHROMA_MODE, an exception) releases them.
#include "video/frames/frame_2x.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "filters/edge_enhancer.h"
#include "image/plane_routines.h"
#include "image/sorted_insert.h"
#include "kit/kit_engine.h"
#include "kit/kit_parallel_policy.h"
#include "video/frames/depend_times.h"
#include "video/frames/frame_list.h"
#include "video/frames/frame_tile_loop.h"
#include "video/superres/tile_converters.h"
#include "video/superres/tile_drivers_2x.h"
#include "video/frames/tile_grid.h"

namespace {

// What differs between the 8-bit and the 16-bit frame.
template <typename T>
struct Frame2XTraits;

template <>
struct Frame2XTraits<unsigned char> {
    static constexpr unsigned char kLargest = 255;  // fills the median lists
    static constexpr float kNoiseScale = 1.0f;
    static constexpr float kToUnit = 0.003921569f;  // 1/255
    static constexpr float kFromUnit = 255.0f;
    static constexpr bool kTraceProgress = true;
    static int tile(const Plane<unsigned char>* const frames[], int x, int y, int w, int h,
                    Plane<unsigned char>* out, const float noise[4], float pre, const float base[4],
                    const int slots[2], const float temporal[4]) {
        return superRes2XTile_8u(frames, 7, x, y, w, h, out, noise, pre, base, slots, temporal);
    }
    static void toFloat(const unsigned char* s, int sStep, float* d, int dStep, ImSize size) {
        kitConvert_8u32f_C1(s, sStep, d, dStep, size);
    }
    static void fromFloat(const float* s, int sStep, unsigned char* d, int dStep, ImSize size) {
        kitConvert_32f8u_C1(s, sStep, d, dStep, size, 1);
    }
    static void mean(const unsigned char* a, int aStep, const unsigned char* b, int bStep, unsigned char* d,
                     int dStep, ImSize size) {
        kitAdd_8u_C1Sfs(a, aStep, b, bStep, d, dStep, size, 1);
    }
    static void copy(const unsigned char* s, int sStep, unsigned char* d, int dStep, ImSize size) {
        kitCopy_8u_C1(s, sStep, d, dStep, size);
    }
};

template <>
struct Frame2XTraits<short> {
    static constexpr short kLargest = 32767;
    static constexpr float kNoiseScale = 128.0f;
    static constexpr float kToUnit = 3.0518509e-05f;  // 1/32767
    static constexpr float kFromUnit = 32767.0f;
    static constexpr bool kTraceProgress = false;
    static int tile(const Plane<short>* const frames[], int x, int y, int w, int h, Plane<short>* out,
                    const float noise[4], float pre, const float base[4], const int slots[2],
                    const float temporal[4]) {
        return superRes2XTile_16s(frames, 7, x, y, w, h, out, noise, pre, base, slots, temporal);
    }
    static void toFloat(const short* s, int sStep, float* d, int dStep, ImSize size) {
        kitConvert_16s32f_C1(s, sStep, d, dStep, size);
    }
    static void fromFloat(const float* s, int sStep, short* d, int dStep, ImSize size) {
        kitConvert_32f16s_C1(s, sStep, d, dStep, size, 1);
    }
    static void mean(const short* a, int aStep, const short* b, int bStep, short* d, int dStep, ImSize size) {
        kitAdd_16s_C1Sfs(a, aStep, b, bStep, d, dStep, size, 1);
    }
    static void copy(const short* s, int sStep, short* d, int dStep, ImSize size) {
        kitCopy_16s_C1(s, sStep, d, dStep, size);
    }
};

template <typename T>
const T* rowAt(const Plane<T>& p, int x, int y) {
    return plane_detail::offsetBytes(p.data, static_cast<std::ptrdiff_t>(y) * p.step) + x;
}
template <typename T>
T* rowAt(Plane<T>& p, int x, int y) {
    return plane_detail::offsetBytes(p.data, static_cast<std::ptrdiff_t>(y) * p.step) + x;
}

// Post-sharpening of the whole 2x luma with the edge enhancer, through float
// planes scaled to 0..1. The conversion and the scaling on each side run band
// by band in one team region (one region each instead of two).
template <typename T>
void postSharpenLuma(Plane<T>& luma, float amount) {
    using Tr = Frame2XTraits<T>;
    const int w = luma.width, h = luma.height;
    Plane<float> a(w, h);
    Plane<float> b(w, h);
    const bool team = worthATeam(std::int64_t{2} * w * h);
    kit::forRowRanges(h, team, [&](int y0, int y1) {
        Tr::toFloat(luma.row(y0), luma.step, a.row(y0), a.step, {w, y1 - y0});
        kitMulC_32f_C1I(Tr::kToUnit, a.row(y0), a.step, {w, y1 - y0});
    });
    EnhEdge edge(1.25f, 1.25f, 0.0001f, 1.0, 1.0);
    edge.edgeGain = 3.0f * amount;
    edge.detailGain = amount;
    edge.process(a, b);
    kit::forRowRanges(h, team, [&](int y0, int y1) {
        kitMulC_32f_C1I(Tr::kFromUnit, b.row(y0), b.step, {w, y1 - y0});
        Tr::fromFloat(b.row(y0), b.step, luma.row(y0), luma.step, {w, y1 - y0});
    });
}

// Centre chroma of plane k by chroma mode into p00: the per-pixel median of the
// three (1) or five (2) frames around the centre frame. False for another mode
// (mode 0 reads the centre frame's plane itself, see computeFrame).
template <typename T>
bool centreChroma(FrameList& window, int k, int mode, Plane<T>& p00) {
    using Tr = Frame2XTraits<T>;
    if (mode != 1 && mode != 2) return false;
    const int n = mode == 1 ? 3 : 5;
    const int first = 3 - n / 2;
    Plane<T> lists[5];
    Plane<unsigned char> mask(p00.width, p00.height);
    for (int i = 0; i < n; ++i) {
        lists[i].reallocate(p00.width, p00.height);
        fillPlane(Tr::kLargest, lists[i]);
    }
    for (int j = first; j < first + n; ++j) {
        const Plane<T>* src = framePlane<T>(window[j], k);
        if (src != nullptr) insertSorted(*src, lists, n, mask);
    }
    copyImage(lists[n / 2], p00);
    return true;
}

// Doubles the centre chroma planes p00[k] by rounded means of neighbouring
// samples into the 2x planes out[k]: the column phase averages each sample with
// its right neighbour, the row phase with the one below (the last column / row
// repeated), the diagonal phase is the mean of those two. Both planes band by
// band in one team region (a band's row phase reads the row below it): a
// region per step and plane woke and parked the whole team ten times a frame.
template <typename T>
void doubleChroma(const Plane<T>* const p00[2], Plane<T>* const out[2]) {
    using Tr = Frame2XTraits<T>;
    Plane<T> p10[2], p01[2], p11[2];
    for (int k = 0; k < 2; ++k) {
        p10[k].reallocate(p00[k]->width, p00[k]->height);
        p01[k].reallocate(p00[k]->width, p00[k]->height);
        p11[k].reallocate(p00[k]->width, p00[k]->height);
    }
    const int rows = std::max(p00[0]->height, p00[1]->height);
    const std::int64_t work = std::int64_t{8} * (std::int64_t{p00[0]->width} * p00[0]->height +
                                                 std::int64_t{p00[1]->width} * p00[1]->height);
    kit::forRowRanges(rows, worthATeam(work), [&](int y0, int y1) {
        for (int k = 0; k < 2; ++k) {
            const Plane<T>& c = *p00[k];
            const int W = c.width, H = c.height;
            const int end = std::min(y1, H);
            if (end <= y0) continue;
            const int n = end - y0;
            if (W > 1)
                Tr::mean(rowAt(c, 0, y0), c.step, rowAt(c, 1, y0), c.step, rowAt(p10[k], 0, y0), p10[k].step,
                         {W - 1, n});
            Tr::copy(rowAt(c, W - 1, y0), c.step, rowAt(p10[k], W - 1, y0), p10[k].step, {1, n});
            const int below = std::min(end, H - 1) - y0;  // rows with a row below them
            if (below > 0)
                Tr::mean(rowAt(c, 0, y0), c.step, rowAt(c, 0, y0 + 1), c.step, rowAt(p01[k], 0, y0), p01[k].step,
                         {W, below});
            if (end == H) Tr::copy(rowAt(c, 0, H - 1), c.step, rowAt(p01[k], 0, H - 1), p01[k].step, {W, 1});
            Tr::mean(rowAt(p01[k], 0, y0), p01[k].step, rowAt(p10[k], 0, y0), p10[k].step, rowAt(p11[k], 0, y0),
                     p11[k].step, {W, n});
            putPhaseTile(c, p10[k], p01[k], p11[k], 0, y0, *out[k], 0, y0, W, n);
        }
    });
    for (int k = 0; k < 2; ++k) replicateBorder(*out[k], 0, 1, 0, 1);
}

}  // namespace

template <typename T>
int CFrame2XP<T>::computeFrame() {
    using Tr = Frame2XTraits<T>;
    if (this->depend == nullptr || this->inputs == nullptr || this->depend->count != 7 || this->inputs->count < 7)
        return KELVO_VIDEO_BAD_WINDOW_2X;
    FrameList& window = *this->inputs;
    const Plane<T>* first = framePlane<T>(window[0], 0);
    const int W = first != nullptr ? first->width : 0;
    const int H = first != nullptr ? first->height : 0;
    const TileGrid grid = TileGrid::for2X(W, H);

    const Params2X& p = *this->params;
    const float noise[4] = {p.noiseLevelCosited * Tr::kNoiseScale, p.noiseLevel * Tr::kNoiseScale,
                            p.noiseLevel * Tr::kNoiseScale, p.noiseLevel * Tr::kNoiseScale};
    const float baseWeights[4] = {0.003921569f, 0.003921569f, 0.003921569f, 0.003921569f};
    const int slots[2] = {p.candidateSlots, p.candidateSlots};
    float temporal[4] = {p.temporalBias, p.temporalBias, p.temporalBias, p.temporalBias};
    const float preSharpen = p.preSharpen;

    // A missing centre frame leaves this frame uncached with its planes as they
    // stand; another missing frame switches the temporal candidates off.
    if (!window.allCached(7)) {
        if (window[3]->time < 0) {
            this->time = kNothingCached;
            return 0;
        }
        std::fill(temporal, temporal + 4, 0.0f);
    }

    const Plane<T>* luma[7];
    for (int j = 0; j < 7; ++j) luma[j] = framePlane<T>(window[j], 0);
    Plane<T>* out = this->plane(0);

    auto tile = [&](int i) {
        const int x = grid.x(i), y = grid.y(i);
        if (x < W && y < H && out != nullptr)
            Tr::tile(luma, x, y, grid.tileW, grid.tileH, out, noise, preSharpen, baseWeights, slots, temporal);
    };
    const int stop =
        runFrameTiles(grid.count(), std::int64_t{W} * H, this->progress, this->userData, Tr::kTraceProgress, tile);
    if (stop != 0) return stop;
    if (out == nullptr) return 0;

    // The tiles leave the last row and column of the even-sized 2x luma unwritten.
    replicateBorder(*out, 0, 1, 0, 1);
    if (p.postSharpen > 1.05) postSharpenLuma(*out, p.postSharpen);

    if (withChroma == 0 || W == 0 || H == 0 || framePlane<T>(window[3], 2) == nullptr || this->plane(2) == nullptr)
        return 0;
    // Mode 0 doubles the centre frame's planes themselves when they have the
    // luma's size (else copies of them, as the medians are).
    Plane<T> centre[2];
    const Plane<T>* p00[2];
    for (int k = 0; k < 2; ++k) {
        const Plane<T>* own = framePlane<T>(window[3], k + 1);
        if (p.chromaMode == 0 && own->width == W && own->height == H) {
            p00[k] = own;
            continue;
        }
        if (p.chromaMode == 0) {
            copyImage(*own, centre[k]);
        } else {
            centre[k].reallocate(W, H);
            if (!centreChroma(window, k + 1, p.chromaMode, centre[k])) return KELVO_VIDEO_BAD_CHROMA_MODE;
        }
        p00[k] = &centre[k];
    }
    Plane<T>* const out2x[2] = {this->plane(1), this->plane(2)};
    doubleChroma(p00, out2x);
    return 0;
}

template class CFrame2XP<unsigned char>;
template class CFrame2XP<short>;
