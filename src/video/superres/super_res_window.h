// The records one multi-frame 2x call takes: the window (frames and phase
// planes) and the settings, built once by the caller and passed down unchanged.
#pragma once

#include "kit/kit_types.h"

template <typename Frame>
struct SuperRes2XWindow {
    Frame* frames = nullptr;  // 2 refIndex + 1 frames in time order, the centre at refIndex
    int refIndex = 3;
    Frame* phases[4] = {};  // (0, 0), (1, 0), (0, 1), (1, 1)
    // The part of the phase planes the caller reads (plane coordinates); empty:
    // all of them. A caller that reads only the inside of a tile saves the
    // candidates and the filtering of the rest: the call then writes the
    // one-plane phases only within this part widened by 3 (super_res_core.h),
    // each sample as a call without it would.
    ImRect needed{0, 0, 0, 0};
};

struct SuperRes2XSettings {
    const float* noiseLevels = nullptr;  // one a phase
    float preSharpen = 1.0f;
    const float* baseWeights = nullptr;   // one a phase
    const int* slots = nullptr;           // {spatial, temporal}
    const float* temporalBias = nullptr;  // one a phase
    int showConfidence = 0;
    // Three-plane cores only: the chroma weight a phase, and with both sigma
    // arrays the weighted candidate generators (one sigma a phase).
    const float* chromaWeights = nullptr;
    const float* spatialSigma = nullptr;
    const float* temporalSigma = nullptr;
};
