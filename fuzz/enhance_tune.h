// Tune values and extras of the two enhancement exports, read from the fuzz
// input, and a progress callback that cancels at a chosen report.
#pragma once

#include <cstddef>

#include "fuzz_input.h"
#include "guarded_host.h"
#include "kelvo/kelvo.h"

namespace kelvo_fuzz {

struct EnhanceTune {
    int detailMode = 0;
    float v[16] = {};  // localContrast .. hueShift, in the exports' order
    float denoiseStrength = 0.0f;
    NoiseInfo noise{};
    bool withNoise = true;
    float detailRestore = 0.0f;
    float jpegStrength = 0.0f;
    int denoiseMode = 0;
};

inline EnhanceTune readTune(FuzzedDataProvider& in) {
    EnhanceTune t;
    t.detailMode = in.ConsumeIntegralInRange<int>(-1, 3);
    // Ranges around the useful ones, with raw floats mixed in.
    const float limits[16][2] = {{-1, 2}, {0, 120}, {-1, 2}, {-1, 5}, {-1, 2},  {-1, 2}, {0, 1}, {0, 64},
                                 {0, 3},  {0, 4},   {0, 4},  {-1, 2}, {0, 120}, {0, 3},  {0, 3}, {-1, 1}};
    for (int i = 0; i < 16; ++i) t.v[i] = tuneValue(in, limits[i][0], limits[i][1]);
    t.denoiseStrength = in.ConsumeBool() ? tuneValue(in, 0, 2) : 0.0f;
    for (float& n : t.noise.v) n = tuneValue(in, 0, 1);
    t.withNoise = in.ConsumeIntegralInRange<int>(0, 15) != 0;
    t.detailRestore = tuneValue(in, 0, 1.5f);
    t.jpegStrength = in.ConsumeBool() ? tuneValue(in, 0, 1.5f) : 0.0f;
    t.denoiseMode = in.ConsumeIntegralInRange<int>(0, 2);
    return t;
}

// The host behind the callbacks (`user`): its heap of guarded blocks, and a
// progress count that answers 0 at report number cancelAt (never when 0).
struct HostUser {
    HostHeap heap;
    int reports = 0;
    int cancelAt = 0;

    static void* alloc(std::size_t size, void* user) { return static_cast<HostUser*>(user)->heap.allocate(size); }
    static void free(void* block, void* user) { static_cast<HostUser*>(user)->heap.release(block); }
    static int progress(int, int, void* user) {
        auto* h = static_cast<HostUser*>(user);
        return ++h->reports == h->cancelAt ? 0 : 1;
    }
};

}  // namespace kelvo_fuzz
