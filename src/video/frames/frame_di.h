// The deinterlaced frame: `CFrameDIP<T>`, one full frame of the input size for
// one field time, computed from a window of five input frames (its `inputs`,
// arranged by its `DependTimesDI`, whose `turn` names the field) with the
// pipeline's deinterlace settings.
#pragma once

#include <cstdint>

#include "kelvo/kelvo_video.h"
#include "video/deinterlace/deinterlace_core.h"
#include "video/deinterlace/field_order.h"
#include "video/frames/frame_p.h"

// The deinterlace stage's settings as the frames use them: the stream's field
// order and the core's settings (noise level in 8-bit units; the 16-bit frames
// scale it), made once from the interface's record (settingsOf).
struct SettingsDI {
    FieldOrder order;
    DeinterlaceSettings core;
};
SettingsDI settingsOf(const ParamsDI& p);

template <typename T>
class CFrameDIP : public CFrameWindowP<T, SettingsDI> {
public:
    using CFrameWindowP<T, SettingsDI>::CFrameWindowP;

    // Defined in frame_di.cpp.
    int computeFrame() override;
};

class DependTimesDI;

// The field turn a request time stands for. The quarter points themselves count
// as the first field here, where the time model (which names the same window
// either way) stores the second at period / 4; between them the time model's
// turn is taken.
FieldTurn deinterlaceFieldTurn(std::int32_t time, const DependTimesDI& depend);

extern template class CFrameDIP<unsigned char>;
extern template class CFrameDIP<short>;
