#include "enhance/bilateral_local_hist_eq.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

using namespace kelvo::bgrid;

namespace {

// Bin of plane samples for the histogram: b = trunc((v - rangeMin) x mult + rangePad + 1),
// 0 for everything below bin 0 and for NaN, at most nz - 1.
struct HistBin {
    float rangeMin;
    float mult;
    float binOffset;  // rangePad + 1
    float binHi;      // nz - 1, as a float

    KIT_INLINE void operator()(const float* src, int n, int* bin) const {
        const float lo = rangeMin, m = mult, bo = binOffset, bh = binHi;
        for (int i = 0; i < n; ++i) {
            float t = src[i] - lo;
            t = t * m;
            t = t + bo;
            t = t >= 0.0f ? t : 0.0f;
            t = t <= bh ? t : bh;
            bin[i] = static_cast<int>(t);
        }
    }
};

// Histogram of one row: every pixel adds 1 to its bin in column x / s + pad + 1.
struct HistRow {
    float* histSlice;
    int gz;
    int s;
    int pad;
    int width;
    const float* plane;
    int planeStep;
    HistBin bin;

    KIT_INLINE void operator()(int y) const {
        const float* const row = kit::rowPtr(plane, planeStep, y);
        splatRow(bin, AddCount{histSlice}, row, row, width, s, pad, gz);
    }
};

// Clip and redistribute one column: bins above the threshold T are cut to T and the
// excess is spread evenly over all bins.
inline void clipColumn(float* h, int nz, float clipLimit, float clipScale) {
    float top = h[0];
    float sum = 0.0f;
    for (int z = 0; z < nz; ++z) {
        top = h[z] > top ? h[z] : top;
        sum += h[z];
    }
    const float mean = sum / static_cast<float>(nz);
    const float base = clipScale * mean;
    float t;
    if (static_cast<double>(clipLimit) > 0.8 && top > base) {
        const double b8 = 0.8 * static_cast<double>(base);
        t = static_cast<float>(b8 + (static_cast<double>(top) - b8) * (static_cast<double>(clipLimit) - 0.8) / 0.2);
    } else {
        t = clipLimit * base;
    }
    float excess = 0.0f;
    for (int z = 0; z < nz; ++z) {
        const float d = h[z] - t;
        excess += d > 0.0f ? d : 0.0f;
    }
    const float share = excess / static_cast<float>(nz);
    for (int z = 0; z < nz; ++z) h[z] = (h[z] < t ? h[z] : t) + share;
}

// Blend one column toward flat: h = p h + (1 - p) S / nd, S = the column's total.
inline void flattenColumn(float* h, int nz, int dataBins, float p) {
    float sum = 0.0f;
    for (int z = 0; z < nz; ++z) sum += h[z];
    const float share = (1.0f - p) * sum / static_cast<float>(dataBins);
    for (int z = 0; z < nz; ++z) h[z] = p * h[z] + share;
}

// Turns one blurred column into its map: weighted cumulative sum over the data bins,
// scaled to outputFloor ... outputFloor + outputGain x (1 - outputFloor).
inline void mapColumn(float* h, int nz, int pz, const float* w, float outFloor, float outGain) {
    for (int z = 0; z <= pz; ++z) h[z] = w[z] * 1.0e-12f;
    float sum = 1.0e-12f;
    for (int z = pz + 1; z <= nz - pz - 2; ++z) {
        sum = sum + w[z] * h[z];
        h[z] = sum;
    }
    for (int z = nz - pz - 1; z < nz; ++z) h[z] = w[z] * sum;
    const float span = 1.0f - outFloor;
    for (int z = 0; z < nz; ++z) h[z] = outFloor + h[z] * outGain * span / sum;
}

}  // namespace

int CBilateralLocalHistEq::setup(int w, int h, float rmin, float rmax, int s, float r, float floor, float gain,
                                 float boost, float position, int temp) {
    const int st = setupGrids(w, h, rmin, rmax, s, r, temp);
    if (st != kStsOk) return st;
    outputFloor = floor;
    outputGain = gain;
    midBoost = boost;
    midPosition = position;
    return kStsOk;
}

double CBilateralLocalHistEq::binWeight(int z) const {
    const double nz = static_cast<double>(gridZ);
    const double pos = static_cast<double>(midPosition);
    const double c = pos * nz;
    const double d = static_cast<double>(z) - c;
    const double scale = d > 0.0 ? (1.0 - pos) * nz : c;
    const double t = d / (static_cast<double>(midWidth) * scale + 1.0e-6);
    const double g = std::exp(-t * t);
    const double boost = static_cast<double>(midBoost);
    return boost > 0.0 ? 1.0 + boost * g : 1.0 - (1.0 - g) * boost;
}

int CBilateralLocalHistEq::equalize(GIMG<float>* plane, float amount, float temporalWeight, float clip) {
    if (plane == nullptr) return kStsSize;
    if (plane->width != width || plane->height != height) return kStsSize;
    clipLimit = clip;
    if (histGrid != nullptr) {
        buildGrid(plane, amount);
        if (temporal) temporalBlend(histGrid, previousGrid, cellCount(), temporalWeight, firstFrame != 0);
        interpGrid(plane);
    }
    firstFrame = 0;
    return kStsOk;
}

void CBilateralLocalHistEq::buildGrid(GIMG<float>* plane, float amount) {
    const Geometry g = geometry();
    const int nz = g.gz;
    const int pz = rangePad;
    const std::size_t gzs = static_cast<std::size_t>(nz);
    const std::size_t slice = static_cast<std::size_t>(g.gx) * gzs;
    const int s = spatialSampling;
    const int gx = g.gx;
    const int gy = g.gy;
    const int h = height;

    float p = amount >= 0.0f ? amount : 0.0f;  // NaN acts as 0
    p = p <= 1.0f ? p : 1.0f;
    const bool flatten = static_cast<double>(p) < 0.99;
    const int dataBins = nz - 2 * pz - 2;
    const float clip = clipLimit;
    const float cScale = clipScale;

    const HistRow proto{nullptr,
                        nz,
                        s,
                        spatialPad,
                        width,
                        plane->data,
                        plane->step,
                        HistBin{rangeMin, rangeMultiplier(), static_cast<float>(pz + 1), static_cast<float>(nz - 1)}};
    float* const hg = histGrid;

    // Per slice: fill 0.25, histogram of its rows (one thread, rows in order), then clip
    // and flatten every column of the slice, and replicate its block edges.
    const std::size_t work =
        slice * static_cast<std::size_t>(gy) + static_cast<std::size_t>(width) * static_cast<std::size_t>(h);
    const bool team = gridWorthATeam(work);
    runTasksOnTeam(gy, team, [&](int cy) {
        float* const hs = hg + slice * static_cast<std::size_t>(cy);
        for (std::size_t i = 0; i < slice; ++i) hs[i] = kHistFloor;
        const std::int64_t row0 = static_cast<std::int64_t>(cy - spatialPad - 1) * s;
        if (cy >= spatialPad + 1 && row0 < h) {
            const int row1 = static_cast<int>(std::min<std::int64_t>(h, row0 + s));
            HistRow k = proto;
            k.histSlice = hs;
            kit::rowsOnPath(k, static_cast<int>(row0), row1);
        }
        for (int cx = 0; cx < gx; ++cx) clipColumn(hs + gzs * static_cast<std::size_t>(cx), nz, clip, cScale);
        if (flatten)
            for (int cx = 0; cx < gx; ++cx) flattenColumn(hs + gzs * static_cast<std::size_t>(cx), nz, dataBins, p);
        replicateSliceEdges(hs, g);  // first step of the blur, while the slice is at hand
    });

    // Bin weights in single precision.
    float w[kMaxRangeCells];
    {
        const float nzf = static_cast<float>(nz);
        const float c = midPosition * nzf;
        for (int z = 0; z < nz; ++z) {
            const float d = static_cast<float>(z) - c;
            const float scale = d > 0.0f ? (1.0f - midPosition) * nzf : c;
            const float t = d / (midWidth * scale + 1.0e-6f);
            const float e = std::exp(-t * t);
            w[z] = midBoost > 0.0f ? 1.0f + midBoost * e : 1.0f - (1.0f - e) * midBoost;
        }
    }

    // Blur into the scratch grid (then swapped with the histograms), and turn every
    // column of slices pad .. gy - pad - 1, columns pad .. gx - pad - 1, into its map as
    // soon as its slice is final.
    const float oFloor = outputFloor;
    const float oGain = outputGain;
    const float* const wp = w;
    float* const out = blurGrid;
    kelvo::bgrid::blurGrid(hg, out, blurRings(), blurBands(), g, [&](int cy) {
        if (cy < spatialPad || cy > gy - spatialPad - 1) return;
        float* const hs = out + slice * static_cast<std::size_t>(cy);
        for (int cx = spatialPad; cx <= gx - spatialPad - 1; ++cx)
            mapColumn(hs + gzs * static_cast<std::size_t>(cx), nz, pz, wp, oFloor, oGain);
    });
    std::swap(histGrid, blurGrid);
}

void CBilateralLocalHistEq::interpGrid(GIMG<float>* plane) {
    const ColumnTable cols = columns();
    const RangeMap rm{rangeMin, rangeMax, rangeMultiplier(), static_cast<float>(rangePad), false};
    sliceGrid(histGrid, geometry(), spatialSampling, spatialPad, cols, rm, plane->data, plane->step, plane->data,
              plane->step, width, height);
}
