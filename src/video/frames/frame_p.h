// Frames that hold planes: `CFrameP<T>` (T = unsigned char, or short holding
// 0..32767), the base of the source, deinterlaced and 2x frames.
//
// Planes 0, 1, 2 hold Y, Cb, Cr at the frame's full size; `planeCount` is 3 in
// every frame the pipelines build and the fourth record stays empty. The planes
// keep the result of the last computation even while the frame is uncached.
//
// convertARGB writes the frame into a host ARGB buffer (four bytes, or four
// 16-bit samples, A R G B a pixel; A never written):
//  - equal sizes: the planes are converted to R, G, B and stored directly;
//  - other sizes: the three planes are first resized on the thread team (one
//    plane per iteration), by super-sampling when both factors are below 0.49,
//    by Lanczos otherwise; the 16-bit form first sets negative samples of the
//    frame's own planes to 0 and limits the resized samples to 32767;
//  - grain != 0 adds Gaussian noise of that deviation (8-bit: grain modulo 256;
//    16-bit: its low 16 bits) to the colour samples, seeded by the frame's time,
//    so a frame always receives the same grain;
//  - the 16-bit form finally sets negative colour samples to 0.
// It returns KELVO_VIDEO_BAD_PLANES (nothing written) when the frame has fewer
// than three planes (or planes 0..2 are not three allocated planes of one
// size), else 0; a null buffer or a width or height <= 0 writes nothing. Temporary
// planes come from the kit's allocator (MemoryException when they cannot), all
// allocated before the host's buffer is written; a resize the kit cannot do
// (no memory for its tables, or tables beyond its limits) throws too
// (MemoryException, or the int kErrKitRefused), before the buffer is written.
#pragma once

#include "image/plane.h"
#include "kelvo/kelvo_video.h"
#include "video/frames/frame.h"

template <typename T>
class CFrameP : public Frame {
public:
    static constexpr int kMaxPlanes = 4;

    Plane<T> planes[kMaxPlanes];
    int planeCount = 3;

    CFrameP() = default;
    CFrameP(int tolerance, FrameList* inputs, DependTimes* depend) : Frame(tolerance, inputs, depend) {}

    // Plane record i when 0 <= i < planeCount, else null.
    Plane<T>* plane(int i) { return i >= 0 && i < planeCount && i < kMaxPlanes ? &planes[i] : nullptr; }
    const Plane<T>* plane(int i) const {
        return i >= 0 && i < planeCount && i < kMaxPlanes ? &planes[i] : nullptr;
    }

    // Allocates the three planes at width x height and fills them with video-range
    // black (8-bit Y 16, Cb = Cr 128; 16-bit 16/255 and 128/255 of 32767 rounded:
    // 2056, 16448), so a
    // frame never delivers uninitialised memory.
    void allocatePlanes(int width, int height);

    // Plane i (0..2) of allocatePlanes alone.
    void allocatePlane(int i, int width, int height);

    // Fills plane i (0..2), as it is allocated, with the video-range black above.
    void fillBlack(int i);

    // pixels: unsigned char* (8-bit) or short* (16-bit) host buffer; step in bytes.
    int convertARGB(void* pixels, int step, int width, int height, int toRgb, int grain);
};

// A frame and the size of its planes, for allocateFramePlanes.
template <typename T>
struct FramePlanesSize {
    CFrameP<T>* frame;
    int width;
    int height;
};

// Allocates the three planes of each frame at its size, their contents
// undefined: none of their memory is touched (fillPlanesBlackOnTeam fills them
// before they are read). MemoryException when memory runs out; planes already
// allocated stay with their frames.
template <typename T>
void allocateFramePlanes(const FramePlanesSize<T>* frames, int count);

// fillBlack on the three planes of each frame, on the thread team (one plane a
// task, in order, so the largest frames go first): a pipeline's first touch of
// its frames' memory, its largest, is then shared by the team.
template <typename T>
void fillPlanesBlackOnTeam(CFrameP<T>* const* frames, int count);

// The frames computed tile by tile from a window of input frames (the 2x and
// the deinterlaced frame): their stage's settings (the pipeline's, not owned) and
// the host's tile progress callback, asked once per tile (null counts as
// answering 0) with `userData`, which every request sets.
template <typename T, typename Settings>
class CFrameWindowP : public CFrameP<T> {
public:
    const Settings* params = nullptr;
    TileProgressFunc progress = nullptr;
    void* userData = nullptr;

    CFrameWindowP() = default;
    CFrameWindowP(int tolerance, FrameList* inputs, DependTimes* depend, const Settings* params,
                  TileProgressFunc progress, void* userData)
        : CFrameP<T>(tolerance, inputs, depend), params(params), progress(progress), userData(userData) {}
};

// Plane record i of input frame `frame` seen as a plane frame, or null when it
// has no such plane (or is not a plane frame of that sample type).
template <typename T>
Plane<T>* framePlane(Frame* frame, int i) {
    auto* p = dynamic_cast<CFrameP<T>*>(frame);
    return p != nullptr ? p->plane(i) : nullptr;
}

extern template class CFrameP<unsigned char>;
extern template class CFrameP<short>;
