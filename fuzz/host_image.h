// The host image of a fuzzed call: its geometry read from the input and a
// guarded buffer holding exactly the bytes that geometry describes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz_input.h"
#include "guarded_host.h"

namespace kelvo_fuzz {

struct HostGeometry {
    int width = 0, height = 0;
    int step = 0;           // row step in bytes (may be short or negative: a bad call)
    std::size_t bytes = 0;  // bytes the call may address
};

// Rows of `rowBytes` (bytes per pixel x width); the step is usually a row plus a
// little padding, sometimes anything. When the geometry is refused by the call
// (short step, sizes not positive) the buffer is empty: any access is a fault.
inline HostGeometry readGeometry(FuzzedDataProvider& in, int bytesPerPixel, int maxSide) {
    HostGeometry g;
    g.width = in.ConsumeIntegralInRange<int>(-1, maxSide);
    g.height = in.ConsumeIntegralInRange<int>(-1, maxSide);
    const std::int64_t row = static_cast<std::int64_t>(g.width > 0 ? g.width : 0) * bytesPerPixel;
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0)
        g.step = in.ConsumeIntegralInRange<int>(-8, static_cast<int>(row) + 16);
    else
        g.step = static_cast<int>(row) + in.ConsumeIntegralInRange<int>(0, 9);
    if (g.width > 0 && g.height > 0 && g.step >= row)
        g.bytes =
            static_cast<std::size_t>(g.step) * static_cast<std::size_t>(g.height - 1) + static_cast<std::size_t>(row);
    return g;
}

}  // namespace kelvo_fuzz
