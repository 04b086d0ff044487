// The 2x output frame: `CFrame2XP<T>`, whose planes are twice the input width and
// height, computed from a window of seven input frames (its `inputs`, arranged by
// its `DependTimes2X`) with the pipeline's 2x settings.
#pragma once

#include <cstdint>

#include "kelvo/kelvo_video.h"
#include "video/frames/frame_p.h"

template <typename T>
class CFrame2XP : public CFrameP<T> {
public:
    std::uint8_t withChroma = 1;         // 1: the chroma planes are computed as well
    const Params2X* params = nullptr;    // the pipeline's settings, not owned
    TileProgressFunc progress = nullptr; // asked once per tile; null counts as answering 0
    void* userData = nullptr;            // passed to `progress`; set by every request

    CFrame2XP() = default;
    CFrame2XP(int tolerance, FrameList* inputs, DependTimes* depend, const Params2X* params,
              TileProgressFunc progress, void* userData)
        : CFrameP<T>(tolerance, inputs, depend), params(params), progress(progress), userData(userData) {}

    // Defined in frame_2x.cpp.
    int computeFrame() override;
};

extern template class CFrame2XP<unsigned char>;
extern template class CFrame2XP<short>;
