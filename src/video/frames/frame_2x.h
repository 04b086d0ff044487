// The 2x output frame: `CFrame2XP<T>`, whose planes are twice the input width and
// height, computed from a window of seven input frames (its `inputs`, arranged by
// its `DependTimes2X`) with the pipeline's 2x settings.
#pragma once

#include <cstdint>

#include "kelvo/kelvo_video.h"
#include "video/frames/frame_p.h"

template <typename T>
class CFrame2XP : public CFrameWindowP<T, Params2X> {
public:
    using CFrameWindowP<T, Params2X>::CFrameWindowP;

    std::uint8_t withChroma = 1;  // 1: the chroma planes are computed as well

    // Defined in frame_2x.cpp.
    int computeFrame() override;
};

extern template class CFrame2XP<unsigned char>;
extern template class CFrame2XP<short>;
