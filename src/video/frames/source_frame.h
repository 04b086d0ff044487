// Source frames: `CFrameYUVfromARGB<T>`, the leaves of every pipeline. Their
// computeFrame pulls the host's ARGB frame for the frame's time through the frame
// source, converts it into the Y, Cb, Cr planes, and optionally smooths the two
// chroma planes with a median prefilter.
//
// computeFrame answers: KELVO_VIDEO_NO_SOURCE without a frame source (before
// anything is allocated); KELVO_VIDEO_NO_FRAME when the source has no frame at
// that time (KELVO_SOURCE_NO_FRAME), KELVO_VIDEO_SOURCE_ERROR for its answer
// KELVO_SOURCE_ERROR, KELVO_VIDEO_SOURCE_FAILED for any other non-zero answer,
// KELVO_VIDEO_BAD_KIND for a pixel kind other than 1 or 2 (the planes then keep
// their previous content); else KELVO_VIDEO_OK. The
// transfer buffer, of the planes' size, comes from the kit's allocator; it and
// every work plane are released on every way out (MemoryException when one
// cannot be allocated).
//
// medianPrefilter(i, type, interlaced) filters plane i in place, reading a copy:
// type 1 the 3 x 3 cross, 2 the 5 x 5 cross, 3 the 7 x 7 square (radius m = type),
// over the plane inset by m (samples within m of an edge keep their values).
// Interlaced, each field is filtered as an image of its own (rows of one parity,
// doubled steps), over (H - 1) / 2 - 2m field rows from field row m. Returns 0,
// or KELVO_VIDEO_BAD_PLANES for a plane index outside 0..planeCount-1 or a type
// outside 0..3.
#pragma once

#include "kelvo/kelvo_video.h"
#include "video/frames/frame_p.h"

template <typename T>
class CFrameYUVfromARGB : public CFrameP<T> {
public:
    FrameSourceFunc source = nullptr;
    void* userData = nullptr;
    int chromaMedian = 0;  // prefilter type of the chroma planes, 0 none
    int interlaced = 0;    // 1: the prefilter works on each field separately

    CFrameYUVfromARGB() = default;
    CFrameYUVfromARGB(int tolerance, FrameSourceFunc source, void* userData)
        : CFrameP<T>(tolerance, nullptr, nullptr), source(source), userData(userData) {}

    int computeFrame() override;
    int medianPrefilter(int i, int type, int interlaced);
};

extern template class CFrameYUVfromARGB<unsigned char>;
extern template class CFrameYUVfromARGB<short>;
