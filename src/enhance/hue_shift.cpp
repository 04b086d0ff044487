/*
 * Adds shift to channel 0 of every pixel in a three-channel float region and wraps the sum into
 * [0, 1), handing the rows to the kit's row runner.
 */
#include "enhance/hue_shift.h"

#include <cmath>

#include "kit/kit_engine.h"

namespace {

struct HueShiftRows {
    float* base;
    int step;
    int width;
    float shift;
    KIT_INLINE void operator()(int y) const {
        float* row = kit::rowPtr(base, step, y);
        for (int x = 0; x < width; ++x) {
            float h = row[3 * x] + shift;
            // For example, 0.9 + 0.3 gives 0.2, and 0.1 - 0.35 gives 0.75.
            h -= std::floor(h);
            row[3 * x] = h < 1.0f ? h : 0.0f;  // also NaN -> 0
        }
    }
};

}  // namespace

int shiftHue_32f_C3I(kit32f* hls, int step, ImSize roi, float shift) {
    if (const int st = kit::checkImage(roi, hls); st != kitStsNoErr) return st;
    const HueShiftRows k{hls, step, roi.width, shift};
    kit::runRows(k, roi.height, static_cast<std::size_t>(roi.width) * 3 * sizeof(float), kit::Split::elementwise);
    return kitStsNoErr;
}
