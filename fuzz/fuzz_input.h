// Reading call arguments from a fuzz input: sizes kept small enough for many
// calls a second, tune values anywhere (NaN, infinities, extremes included).
#pragma once

#include <fuzzer/FuzzedDataProvider.h>
#include <omp.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace kelvo_fuzz {

// A float from 32 raw bits one time in four (NaN, infinity, denormals, huge),
// else a value in [lo, hi].
inline float tuneValue(FuzzedDataProvider& in, float lo, float hi) {
    if (in.ConsumeIntegralInRange<int>(0, 3) == 0) {
        const std::uint32_t bits = in.ConsumeIntegral<std::uint32_t>();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    return in.ConsumeFloatingPointInRange<float>(lo, hi);
}

// Two team threads: enough to run the parallel paths, cheap enough for many runs.
inline void setUpTeam() {
    setenv("OMP_NUM_THREADS", "2", 0);
    omp_set_num_threads(atoi(getenv("OMP_NUM_THREADS")) > 0 ? atoi(getenv("OMP_NUM_THREADS")) : 2);
}

// Bytes of one host pixel in the formats the enhancement and noise exports take
// (any other format is sized as three bytes).
inline int pixelBytes(int format) {
    switch (format) {
        case 3: return 6;
        case 5: return 4;
        case 6: return 8;
        default: return 3;
    }
}

}  // namespace kelvo_fuzz
