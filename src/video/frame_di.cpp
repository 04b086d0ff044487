// Computation of the deinterlaced frame from its window of five input frames:
// the field that the frame's time stands for is kept, the rows of the other
// field are rebuilt in the luma tile by tile (at least 2 x 2 tiles of about
// 128 x 128 samples) through the deinterlace tile wrappers, with the host's tile
// progress callback asked once per tile, and the chroma of the missing rows is
// the rounded mean of the centre frame's rows around them.
#include "video/frame_di.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "image/plane_routines.h"
#include "video/deinterlace_tiles.h"
#include "video/depend_times.h"
#include "video/frame_list.h"
#include "video/frame_tile_loop.h"
#include "video/tile_grid.h"

namespace {

template <typename T>
struct FrameDITraits;

template <>
struct FrameDITraits<unsigned char> {
    static constexpr float kNoiseScale = 1.0f;
    static constexpr bool kTraceProgress = true;
    static void tile(const Plane<unsigned char>* const* frames, Plane<unsigned char>* out, int x, int y, int w, int h,
                     int currentEven, int evenFirst, float noise, float baseWeight, int candidates, float bias) {
        deinterlaceTile_8u(frames, 5, out, x, y, w, h, currentEven, evenFirst, noise, baseWeight, candidates, bias);
    }
    static void mean(const unsigned char* a, const unsigned char* b, int step, unsigned char* d, ImSize size) {
        kitAdd_8u_C1Sfs(a, step, b, step, d, step, size, 1);
    }
};

template <>
struct FrameDITraits<short> {
    static constexpr float kNoiseScale = 128.0f;
    static constexpr bool kTraceProgress = false;
    static void tile(const Plane<short>* const* frames, Plane<short>* out, int x, int y, int w, int h,
                     int currentEven, int evenFirst, float noise, float baseWeight, int candidates, float bias) {
        deinterlaceTile_16s(frames, 5, out, x, y, w, h, currentEven, evenFirst, noise, baseWeight, candidates, bias);
    }
    static void mean(const short* a, const short* b, int step, short* d, ImSize size) {
        kitAdd_16s_C1Sfs(a, step, b, step, d, step, size, 1);
    }
};

// Rebuilds the rows of the other field of one chroma plane (a copy of the
// centre frame's) as the rounded mean of the rows above and below: rows 1, 3,
// ... when the current field is even, rows 2, 4, ... otherwise, n rows in all.
template <typename T>
void rebuildChromaRows(Plane<T>& plane, int width, int n, bool currentEven) {
    if (n <= 0) return;
    const int first = currentEven ? 0 : 1;  // the row above the first rebuilt row
    T* above = plane_detail::offsetBytes(plane.data, static_cast<std::ptrdiff_t>(first) * plane.step);
    T* rebuilt = plane_detail::offsetBytes(above, plane.step);
    T* below = plane_detail::offsetBytes(rebuilt, plane.step);
    // Rows two apart: a doubled step walks one field.
    FrameDITraits<T>::mean(above, below, 2 * plane.step, rebuilt, {width, n});
}

}  // namespace

int deinterlaceFieldParity(std::int32_t time, const DependTimesDI& depend) {
    // In 64 bits: three quarters of a period near INT_MAX does not fit an int.
    const std::int64_t p = depend.period;
    if (p <= 0) return depend.parity;
    const std::int64_t r = time % p;
    return (r <= p / 4 || r >= (3 * p) / 4) ? 1 : depend.parity;
}

template <typename T>
int CFrameDIP<T>::computeFrame() {
    using Tr = FrameDITraits<T>;
    auto* depend = dynamic_cast<DependTimesDI*>(this->depend);
    if (depend == nullptr || this->inputs == nullptr || depend->count != 5 || this->inputs->count < 5)
        return video_status::kBadWindowDI;
    const int parity = deinterlaceFieldParity(this->time, *depend);

    Plane<T>* out = this->plane(0);
    const int W = out != nullptr ? std::abs(out->width) : 0;
    const int H = out != nullptr ? std::abs(out->height) : 0;
    const TileGrid grid = TileGrid::forDeinterlace(W, H);

    const ParamsDI& p = *params;
    const int currentEven = parity == 1 ? (p.oddFieldFirst == 0 ? 1 : 0) : p.oddFieldFirst;
    const int evenFirst = p.oddFieldFirst == 0 ? 1 : 0;
    float temporalBias = p.temporalBias;

    FrameList& window = *this->inputs;
    for (int j = 0; j < 5; ++j) {
        if (window[j]->time >= 0) continue;
        if (window[2]->time < 0) {
            this->time = kNothingCached;
            return 0;
        }
        temporalBias = 0.0f;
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
    const int stop = runFrameTiles(grid.count(), std::int64_t{W} * H, progress, userData, Tr::kTraceProgress, [&](int i) {
        const int x = grid.x(i), y = grid.y(i);
        if (x < W && y < H)
            Tr::tile(luma, out, x, y, grid.tileW, grid.tileH, currentEven, evenFirst, params->noiseLevel * Tr::kNoiseScale,
                     params->baseWeight, params->candidates, temporalBias);
    });

    // The chroma is rebuilt whether or not the tiles were stopped.
    if (this->plane(2) != nullptr && framePlane<T>(window[2], 2) != nullptr) {
        copyImage(*framePlane<T>(window[2], 1), *this->plane(1));
        copyImage(*framePlane<T>(window[2], 2), *this->plane(2));
        // One plane after the other: each kit call splits its rows over the
        // whole team when the plane is worth it (a task a plane kept six of
        // eight threads idle).
        const int n = H / 2 - 2;
        for (int k = 1; k <= 2; ++k) rebuildChromaRows(*this->plane(k), W, n, currentEven != 0);
    }
    return stop;
}

template class CFrameDIP<unsigned char>;
template class CFrameDIP<short>;
