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
    static void mean(const unsigned char* a, const unsigned char* b, int step, unsigned char* d, ImSize size) {
        kitAdd_8u_C1Sfs(a, step, b, step, d, step, size, 1);
    }
};

template <>
struct FrameDITraits<short> {
    static constexpr float kNoiseScale = 128.0f;
    static constexpr bool kTraceProgress = false;
    static void mean(const short* a, const short* b, int step, short* d, ImSize size) {
        kitAdd_16s_C1Sfs(a, step, b, step, d, step, size, 1);
    }
};

// Rebuilds the rows of the other field of one chroma plane (a copy of the
// centre frame's) as the rounded mean of the rows above and below: rows 1, 3,
// ... when the current field is even, rows 2, 4, ... otherwise, n rows in all.
template <typename T>
void rebuildChromaRows(Plane<T>& plane, int width, int n, Field current) {
    if (n <= 0) return;
    const int first = firstRow(current);  // the row above the first rebuilt row
    // Rows two apart: a doubled step walks one field. The rows are split over
    // the team here: a field of a plane is half the rows the kit's own rule
    // weighs.
    kit::forRowRanges(n, worthATeam(std::int64_t{width} * n), [&](int r0, int r1) {
        T* above = plane_detail::offsetBytes(plane.data, static_cast<std::ptrdiff_t>(first + 2 * r0) * plane.step);
        T* rebuilt = plane_detail::offsetBytes(above, plane.step);
        T* below = plane_detail::offsetBytes(rebuilt, plane.step);
        FrameDITraits<T>::mean(above, below, 2 * plane.step, rebuilt, {width, r1 - r0});
    });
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
        return video_status::kBadWindowDI;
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
    const int stop =
        runFrameTiles(grid.count(), std::int64_t{W} * H, this->progress, this->userData, Tr::kTraceProgress, tile);

    // The chroma is rebuilt whether or not the tiles were stopped.
    if (this->plane(2) != nullptr && framePlane<T>(window[2], 2) != nullptr) {
        copyImage(*framePlane<T>(window[2], 1), *this->plane(1));
        copyImage(*framePlane<T>(window[2], 2), *this->plane(2));
        // One plane after the other: each kit call splits its rows over the
        // whole team when the plane is worth it (a task a plane kept six of
        // eight threads idle).
        const int n = H / 2 - 2;
        for (int k = 1; k <= 2; ++k) rebuildChromaRows(*this->plane(k), W, n, pick.current);
    }
    return stop;
}

template class CFrameDIP<unsigned char>;
template class CFrameDIP<short>;
