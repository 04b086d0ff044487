// Computation of the deinterlaced frame from its window of five input frames:
// the field that the frame's time stands for is kept, the rows of the other
// field are rebuilt in the luma tile by tile (at least 2 x 2 tiles of about
// 128 x 128 samples) through the deinterlace tile wrappers, with the host's tile
// progress callback asked once per tile, and the chroma of the missing rows is
// the rounded mean of the centre frame's rows around them.
#include "video/frames/frame_di.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "image/plane_routines.h"
#include "kit/kit_engine.h"
#include "kit/kit_parallel_policy.h"
#include "video/deinterlace/deinterlace_tiles.h"
#include "video/frames/depend_times.h"
#include "video/frames/frame_list.h"
#include "video/frames/frame_tile_loop.h"
#include "video/frames/tile_grid.h"

namespace {

template <typename T>
struct FrameDITraits;

template <>
struct FrameDITraits<unsigned char> {
    static constexpr float kNoiseScale = 1.0f;
    static constexpr bool kTraceProgress = true;
    static void mean(const unsigned char* a, int abStep, const unsigned char* b, unsigned char* d, int dStep,
                     ImSize size) {
        kitAdd_8u_C1Sfs(a, abStep, b, abStep, d, dStep, size, 1);
    }
    static void copy(const unsigned char* s, int sStep, unsigned char* d, int dStep, ImSize size) {
        kitCopy_8u_C1(s, sStep, d, dStep, size);
    }
};

template <>
struct FrameDITraits<short> {
    static constexpr float kNoiseScale = 128.0f;
    static constexpr bool kTraceProgress = false;
    static void mean(const short* a, int abStep, const short* b, short* d, int dStep, ImSize size) {
        kitAdd_16s_C1Sfs(a, abStep, b, abStep, d, dStep, size, 1);
    }
    static void copy(const short* s, int sStep, short* d, int dStep, ImSize size) {
        kitCopy_16s_C1(s, sStep, d, dStep, size);
    }
};

// The chroma planes of the output: copies of the centre frame's (`to` sized
// like `from` first, by prepareChroma), with the rows of the other field
// rebuilt as the rounded mean of the rows above and below: rows 1, 3, ... when
// the current field is even, rows 2, 4, ... otherwise, n rows in all, `width`
// samples each. The rows kept from the centre frame are its own rows, so the
// means read them there, and bands of rows are independent: chromaBand makes
// rows [y0, y1) of both planes.
template <typename T>
void prepareChroma(const Plane<T>* const from[2], Plane<T>* const to[2]) {
    for (int k = 0; k < 2; ++k)
        if (to[k]->width != from[k]->width || to[k]->height != from[k]->height || !to[k]->holds())
            to[k]->reallocate(from[k]->width, from[k]->height);
}

template <typename T>
void chromaBand(const Plane<T>* const from[2], Plane<T>* const to[2], int width, int n, Field current, int y0,
                int y1) {
    using Tr = FrameDITraits<T>;
    const int first = firstRow(current);  // the row above the first rebuilt row
    for (int k = 0; k < 2; ++k) {
        const Plane<T>& src = *from[k];
        Plane<T>& dst = *to[k];
        const int copied = std::min(y1, src.height) - y0;
        if (copied > 0 && src.width > 0) Tr::copy(src.row(y0), src.step, dst.row(y0), dst.step, {src.width, copied});
        // Rebuilt rows first + 1 + 2i, i in [0, n), that lie in [y0, y1).
        const int i0 = std::max(0, (y0 - first) / 2);
        const int i1 = std::min(n, std::max(0, (y1 - first) / 2));
        if (i1 <= i0) continue;
        Tr::mean(src.row(first + 2 * i0), 2 * src.step, src.row(first + 2 * i0 + 2), dst.row(first + 2 * i0 + 1),
                 2 * dst.step, {width, i1 - i0});
    }
}

}  // namespace

SettingsDI settingsOf(const ParamsDI& p) {
    return SettingsDI{fieldOrderOf(p.oddFieldFirst),
                      DeinterlaceSettings{p.noiseLevel, p.baseWeight, p.candidates, p.temporalBias}};
}

FieldTurn deinterlaceFieldTurn(std::int32_t time, const DependTimesDI& depend) {
    // In 64 bits: three quarters of a period near INT_MAX does not fit an int.
    const std::int64_t p = depend.period;
    if (p <= 0) return depend.turn;
    const std::int64_t r = time % p;
    return (r <= p / 4 || r >= (3 * p) / 4) ? FieldTurn::first : depend.turn;
}

template <typename T>
int CFrameDIP<T>::computeFrame() {
    using Tr = FrameDITraits<T>;
    auto* depend = dynamic_cast<DependTimesDI*>(this->depend);
    if (depend == nullptr || this->inputs == nullptr || depend->count != 5 || this->inputs->count < 5)
        return KELVO_VIDEO_BAD_WINDOW_DI;
    const SettingsDI& settings = *this->params;
    const FieldPick pick{settings.order.at(deinterlaceFieldTurn(this->time, *depend)), settings.order};

    Plane<T>* out = this->plane(0);
    const int W = out != nullptr ? std::abs(out->width) : 0;
    const int H = out != nullptr ? std::abs(out->height) : 0;
    const TileGrid grid = TileGrid::forDeinterlace(W, H);

    DeinterlaceSettings core = settings.core;
    core.noiseLevel *= Tr::kNoiseScale;

    FrameList& window = *this->inputs;
    for (int j = 0; j < 5; ++j) {
        if (window[j]->time >= 0) continue;
        if (window[2]->time < 0) {
            this->time = kNothingCached;
            return 0;
        }
        core.temporalBias = 0.0f;
        break;
    }

    const Plane<T>* centre = framePlane<T>(window[2], 0);
    if (out == nullptr || centre == nullptr) return 0;
    const Plane<T>* luma[5];
    for (int j = 0; j < 5; ++j) {
        const Plane<T>* f = framePlane<T>(window[j], 0);
        luma[j] = f != nullptr && f->data != nullptr && f->width == W && f->height == H ? f : centre;
    }

    // Where the tiles write nothing (the outer rows and columns, the last row)
    // the output keeps the centre frame's samples. A frame narrower or lower than
    // two samples is all border.
    copyBorder(*centre, *out, std::min(2, W), std::min(2, H));
    auto tile = [&](int i) {
        const int x = grid.x(i), y = grid.y(i);
        if (x < W && y < H) deinterlaceTile(luma, *out, ImRect{x, y, grid.tileW, grid.tileH}, pick, core);
    };
    // The chroma, rebuilt whether or not the tiles were stopped, in bands of
    // rows that run as tasks after the tiles in the tiles' team loop.
    const bool chroma = this->plane(2) != nullptr && framePlane<T>(window[2], 2) != nullptr;
    const Plane<T>* const from[2] = {chroma ? framePlane<T>(window[2], 1) : nullptr, framePlane<T>(window[2], 2)};
    Plane<T>* const to[2] = {this->plane(1), this->plane(2)};
    int rows = 0, bands = 0;
    if (chroma) {
        prepareChroma(from, to);
        rows = std::max(from[0]->height, from[1]->height);
        bands = std::min(rows, 2 * teamThreads());
    }
    const int n = H / 2 - 2;
    const int stop = runFrameTiles(grid.count(), std::int64_t{W} * H, this->progress, this->userData,
                                   Tr::kTraceProgress, tile, bands, [&](int b) {
                                       const int y0 = static_cast<int>(std::int64_t{rows} * b / bands);
                                       const int y1 = static_cast<int>(std::int64_t{rows} * (b + 1) / bands);
                                       chromaBand(from, to, W, n, pick.current, y0, y1);
                                   });
    return stop;
}

template class CFrameDIP<unsigned char>;
template class CFrameDIP<short>;
