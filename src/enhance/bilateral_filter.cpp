#include "enhance/bilateral_filter.h"

#include <algorithm>
#include <cstdint>
#include <utility>

using namespace kelvo::bgrid;

namespace {

// Range cell of guide samples for the splat: clamp to [rangeMin, rangeMax] (NaN counts
// as below the range), cz = trunc((g - rangeMin) x mult + rangePad + 1), clamped to the
// data cells.
struct SplatCell {
    float rangeMin;
    float rangeMax;
    float mult;
    float cellOffset;  // rangePad + 1
    float cellLo;      // lowest data cell, as a float
    float cellHi;      // highest data cell, as a float

    KIT_INLINE void operator()(const float* src, int n, int* cz) const {
        const float lo = rangeMin, hi = rangeMax, m = mult, co = cellOffset, cl = cellLo, ch = cellHi;
        for (int i = 0; i < n; ++i) {
            float g = src[i];
            g = g > hi ? hi : g;
            g = g >= lo ? g : lo;
            float t = g - lo;
            t = t * m;
            t = t + co;
            t = t >= cl ? t : cl;
            t = t <= ch ? t : ch;
            cz[i] = static_cast<int>(t);
        }
    }
};

// Splat of one row: every pixel adds its value to the value sum and 1 to the weight of
// cell (x / s + pad + 1, cz) of the row's slice.
struct SplatRow {
    float* valueSlice;
    float* weightSlice;
    int gz;
    int s;
    int pad;
    int width;
    const float* image;
    int imageStep;
    const float* guide;
    int guideStep;
    SplatCell cell;

    KIT_INLINE void operator()(int y) const {
        splatRow(cell, AddValueAndWeight{valueSlice, weightSlice}, kit::rowPtr(guide, guideStep, y),
                 kit::rowPtr(image, imageStep, y), width, s, pad, gz);
    }
};

}  // namespace

int CBilateralFilter::filter(GIMG<float>* image, GIMG<float>* guide, float temporalWeight) {
    if (image == nullptr || guide == nullptr) return kStsSize;
    if (image->width != guide->width || image->height != guide->height || image->width != width ||
        image->height != height)
        return kStsSize;
    if (valueGrid != nullptr) {
        buildGrid(image, guide);
        if (temporal) temporalBlend(valueGrid, previousGrid, cellCount(), temporalWeight, firstFrame != 0);
        interpGrid(image, guide);
    }
    firstFrame = 0;
    return kStsOk;
}

void CBilateralFilter::buildGrid(GIMG<float>* image, GIMG<float>* guide) {
    const Geometry g = geometry();
    const std::size_t slice = static_cast<std::size_t>(g.gx) * static_cast<std::size_t>(g.gz);
    const int s = spatialSampling;
    const SplatRow proto{nullptr,
                         nullptr,
                         g.gz,
                         s,
                         spatialPad,
                         width,
                         image->data,
                         image->step,
                         guide->data,
                         guide->step,
                         SplatCell{rangeMin, rangeMax, rangeMultiplier(), static_cast<float>(rangePad + 1),
                                   static_cast<float>(rangePad + 1), static_cast<float>(g.gz - rangePad - 2)}};
    float* const wg = weightGrid;
    float* const vg = valueGrid;
    const int gy = g.gy;
    const int h = height;

    // Fill (weights 1e-11, values 0) and splat, slice by slice: the rows of one slice
    // are splatted by one thread, in order. Then the slice's block edges are replicated.
    const std::size_t work =
        slice * static_cast<std::size_t>(gy) + static_cast<std::size_t>(width) * static_cast<std::size_t>(h);
    const bool team = gridWorthATeam(work);
    runTasksOnTeam(gy, team, [&](int cy) {
        float* const ws = wg + slice * static_cast<std::size_t>(cy);
        float* const vs = vg + slice * static_cast<std::size_t>(cy);
        for (std::size_t i = 0; i < slice; ++i) ws[i] = kWeightFloor;
        for (std::size_t i = 0; i < slice; ++i) vs[i] = 0.0f;
        const std::int64_t row0 = static_cast<std::int64_t>(cy - spatialPad - 1) * s;
        if (cy >= spatialPad + 1 && row0 < h) {
            const int row1 = static_cast<int>(std::min<std::int64_t>(h, row0 + s));
            SplatRow k = proto;
            k.valueSlice = vs;
            k.weightSlice = ws;
            kit::rowsOnPath(k, static_cast<int>(row0), row1);
        }
        // First step of the blur, while the slice is at hand.
        replicateSliceEdges(ws, g);
        replicateSliceEdges(vs, g);
    });

    // Blur the weights, then the values into the scratch grid, swapping it with the grid
    // blurred; each value slice is normalised as soon as it is final.
    float* const rings = blurRings();
    kelvo::bgrid::blurGrid(weightGrid, blurGrid, rings, blurBands(), g, [](int) {});
    std::swap(weightGrid, blurGrid);
    float* const out = blurGrid;
    const float* const weights = weightGrid;
    kelvo::bgrid::blurGrid(valueGrid, out, rings, blurBands(), g, [&](int cy) {
        float* const vs = out + slice * static_cast<std::size_t>(cy);
        const float* const ws = weights + slice * static_cast<std::size_t>(cy);
        for (std::size_t i = 0; i < slice; ++i) vs[i] = vs[i] / ws[i];
    });
    std::swap(valueGrid, blurGrid);
}

void CBilateralFilter::interpGrid(GIMG<float>* image, GIMG<float>* guide) {
    const ColumnTable cols = columns();
    const RangeMap rm{rangeMin, rangeMax, rangeMultiplier(), static_cast<float>(rangePad + 0.5), true};
    sliceGrid(valueGrid, geometry(), spatialSampling, spatialPad, cols, rm, guide->data, guide->step, image->data,
              image->step, width, height);
}
