// The deinterlaced frame: `CFrameDIP<T>`, one full frame of the input size for
// one field time, computed from a window of five input frames (its `inputs`,
// arranged by its `DependTimesDI`, whose `parity` names the field) with the
// pipeline's deinterlace settings.
#pragma once

#include <cstdint>

#include "kelvo/kelvo_video.h"
#include "video/frames/frame_p.h"

template <typename T>
class CFrameDIP : public CFrameP<T> {
public:
    const ParamsDI* params = nullptr;    // the pipeline's settings, not owned
    TileProgressFunc progress = nullptr; // asked once per tile; null counts as answering 0
    void* userData = nullptr;            // passed to `progress`; set by every request

    CFrameDIP() = default;
    CFrameDIP(int tolerance, FrameList* inputs, DependTimes* depend, const ParamsDI* params,
              TileProgressFunc progress, void* userData)
        : CFrameP<T>(tolerance, inputs, depend), params(params), progress(progress), userData(userData) {}

    // Defined in frame_di.cpp.
    int computeFrame() override;
};

class DependTimesDI;

// The field a request time stands for: 1 for the first field of its frame, 0 for
// the second. The quarter points themselves count as the first field here,
// where the time model (which names the same window either way) stores 0 at
// period / 4; between them the time model's parity is taken.
int deinterlaceFieldParity(std::int32_t time, const DependTimesDI& depend);

extern template class CFrameDIP<unsigned char>;
extern template class CFrameDIP<short>;
