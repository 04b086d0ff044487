// Plain reference versions of the two bilateral grid classes for the tests: one
// step after another as the algorithms are written, whole-plane steps through the
// kit's operations on work images, serial splat and slice, no fusion, no threads.
// The production classes fuse these steps and run them in parallel; the tests
// demand identical bits.
//
// The reference includes the safety clamps of the production classes (range cell
// of the filter's splat clamped to the data cells, range coordinate of both slices
// clamped to [0, gridZ - 2]); inputs must not contain NaN (the kit's thresholds let
// NaN through, the production code maps it to the bottom of the range).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "image/img.h"
#include "kit/kit.h"

namespace kelvo_test::bilateral_ref {

// Cells are laid out with the range index cz fastest, then cx, then cy. One spatial cell's column
// of gz range cells is contiguous, and one cy slice is a plane of gx rows of gz floats.
struct Grid {
    int gx = 0, gy = 0, gz = 0;
    std::vector<float> cells;
    // The flat index is (cy * gx + cx) * gz + cz. For gx 9 and gz 8, cell (2, 1, 3) sits at (9 +
    // 2) * 8 + 3 = 91.
    float& at(int cx, int cy, int cz) {
        return cells[(static_cast<std::size_t>(cy) * gx + cx) * gz + cz];
    }
};

// Size / s rounded up, plus two spare cells on each side. Size 37 with s 8 gives 5 + 4 = 9 cells;
// s must be positive.
inline int spatialCells(int size, int s) {
    int q = size / s;
    if (s * q < size) ++q;
    return q + 4;
}

// Span / r rounded up, where the round-up is decided by multiplying back in float, plus four spare
// cells. Span 1 with r 0.3 gives 3, then 0.9 < 1 makes it 4, and 8 in all.
inline int rangeCells(float span, float r) {
    const float q = span / r;
    int k = static_cast<int>(q);
    if (static_cast<float>(k) * r < span) ++k;
    return k + 4;
}

// Work image holding a copy of a dense plane.
inline void load(GIMG<float>& img, const std::vector<float>& px) {
    // The source must hold width × height floats in row order. Each row goes to where pixel(0, y)
    // points, so any padding at the end of an image row is left as it was.
    for (int y = 0; y < img.height; ++y)
        std::memcpy(img.pixel(0, y), px.data() + static_cast<std::size_t>(y) * img.width,
                    sizeof(float) * static_cast<std::size_t>(img.width));
}

inline float& px(GIMG<float>& img, int x, int y) { return *img.pixel(x, y); }
inline unsigned char& px(GIMG<unsigned char>& img, int x, int y) { return *img.pixel(x, y); }

// Margins of 1 inside a block: rows first, then columns.
inline void fillBorder1(float* p, int stepBytes, int w, int h) {
    // The step arrives in bytes and becomes a float stride here. Because rows are copied before
    // columns, each corner takes the diagonal inner sample: p[0] ends up with what was at row 1,
    // column 1. Both w and h must be at least 2.
    const int st = stepBytes / 4;
    std::memcpy(p, p + st, sizeof(float) * w);
    std::memcpy(p + (h - 1) * st, p + (h - 2) * st, sizeof(float) * w);
    for (int r = 0; r < h; ++r) {
        p[r * st] = p[r * st + 1];
        p[r * st + w - 1] = p[r * st + w - 2];
    }
}

// The separable grid blur, step by step with the kit.
inline void blur(Grid& g, std::vector<float>& scratch) {
    const int gx = g.gx, gy = g.gy, gz = g.gz;
    const std::size_t slice = static_cast<std::size_t>(gx) * gz;
    const int step = gz * 4;
    // Each cy slice is treated as an image with rows along cx and columns along cz. The block
    // starts one row and one column in (offset gz + 1), covering cx 1..gx-2 and cz 1..gz-2.
    const ImSize block{gz - 2, gx - 2};
    for (int cy = 0; cy < gy; ++cy) {
        float* b = g.cells.data() + slice * cy + gz + 1;
        // The block's outer ring is overwritten with its inner neighbours. Then the 2-D filter
        // runs across cx and cz, writing the same block position in scratch.
        fillBorder1(b, step, block.width, block.height);
        kitFilterGauss_32f_C1(b, step, scratch.data() + slice * cy + gz + 1, step, block, 33);
    }
    const ImSize whole{gz, gx};
    // These copies replace scratch slices 1 and gy - 2 with slices 2 and gy - 3. They, and the
    // pass along cy that follows, need every slice filtered first, because that pass reads
    // neighbouring slices.
    kitCopy_32f_C1(scratch.data() + slice * 2, step, scratch.data() + slice, step, whole);
    kitCopy_32f_C1(scratch.data() + slice * (gy - 3), step, scratch.data() + slice * (gy - 2), step, whole);
    // The weights along cy are 1, 2, 1 with no division by 4; in filter the value / weight ratio
    // cancels that factor. Cells with cx 0 or gx - 1, cz 0 or gz - 1, and slices 0 and gy - 1 of g
    // are not rewritten here.
    for (int cy = 1; cy <= gy - 2; ++cy) {
        float* d = g.cells.data() + slice * cy + gz + 1;
        kitMulC_32f_C1(scratch.data() + slice * cy + gz + 1, step, 2.0f, d, step, block);
        kitAdd_32f_C1I(scratch.data() + slice * (cy - 1) + gz + 1, step, d, step, block);
        kitAdd_32f_C1I(scratch.data() + slice * (cy + 1) + gz + 1, step, d, step, block);
    }
}

// Range coordinate Z of every sample: (v' - rangeMin) x mult + offset, v' = v clamped
// to the range when `clamp`; Z clamped to [0, gz - 2]; then Z0 and fz.
inline void rangeCoords(const std::vector<float>& src, int w, int h, float rmin, float rmax, float mult, float offset,
                        bool clamp, int gz, GIMG<unsigned char>& z0, GIMG<float>& fz) {
    const ImSize roi{w, h};
    GIMG<float> a(w, h), b(w, h);
    load(a, src);
    if (clamp) {
        // With clamp, the sample is first limited to [rmin, rmax].
        kitThresholdGT_32f_C1I(a.data, a.step, roi, rmax);
        kitThresholdLT_32f_C1I(a.data, a.step, roi, rmin);
    }
    // Z = (v - rmin) × mult + offset. It is then held in [0, gz - 2], so that Z0 + 1 in slice
    // stays a valid cell.
    kitSubC_32f_C1(a.data, a.step, rmin, b.data, b.step, roi);
    kitMulC_32f_C1I(mult, b.data, b.step, roi);
    kitAddC_32f_C1I(offset, b.data, b.step, roi);
    kitThresholdLT_32f_C1I(b.data, b.step, roi, 0.0f);
    kitThresholdGT_32f_C1I(b.data, b.step, roi, static_cast<float>(gz - 2));
    // Converting Z to bytes and back, then subtracting, leaves fz = Z - Z0, the fraction slice
    // blends by along the range. The byte image holds cells only up to 255, so gz - 2 must stay
    // within that.
    kitConvert_32f8u_C1(b.data, b.step, z0.data, z0.step, roi, 0);
    kitConvert_8u32f_C1(z0.data, z0.step, a.data, a.step, roi);
    kitSub_32f_C1I(a.data, a.step, b.data, b.step, roi);
    kitCopy_32f_C1(b.data, b.step, fz.data, fz.step, roi);
}

// Trilinear read-back of every pixel.
inline std::vector<float> slice(Grid& g, int w, int h, int s, GIMG<unsigned char>& z0, GIMG<float>& fzImg) {
    std::vector<float> out(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        // Pixel to grid coordinate is y / s + 1.5, and X works the same way. With s 8, y 0 gives
        // 1.5 (Y0 1, fy 0.5) and y 12 gives 3.0 (Y0 3, fy 0).
        const float Y = static_cast<float>(y) / static_cast<float>(s) + 1.0f + 0.5f;
        const int Y0 = static_cast<int>(Y);
        const float fy = Y - static_cast<float>(Y0);
        for (int x = 0; x < w; ++x) {
            const float X = static_cast<float>(x) / static_cast<float>(s) + 1.0f + 0.5f;
            const int X0 = static_cast<int>(X);
            const float fx = X - static_cast<float>(X0);
            const int Z0 = px(z0, x, y);
            const float fz = px(fzImg, x, y);
            // A blends range cells Z0 and Z0 + 1 of column (a, b) by fz; the four results are then
            // blended bilinearly by fx and fy.
            auto A = [&](int a, int b) { return (1.0f - fz) * g.at(a, b, Z0) + fz * g.at(a, b, Z0 + 1); };
            out[static_cast<std::size_t>(y) * w + x] =
                (1.0f - fy) * ((1.0f - fx) * A(X0, Y0) + fx * A(X0 + 1, Y0)) +
                fy * ((1.0f - fx) * A(X0, Y0 + 1) + fx * A(X0 + 1, Y0 + 1));
        }
    }
    return out;
}

// The bilateral grid filter of `image` guided by `guide`.
inline std::vector<float> filter(const std::vector<float>& image, const std::vector<float>& guide, int w, int h,
                                 float rmin, float rmax, int s, float r) {
    const float span = rmax - rmin;
    // With rmin 0, rmax 1 and r 0.1, mult is 10. A guide value 0.37 then reaches 0.37 × 10 + 2 =
    // 5.7 before the byte conversion below.
    const float mult = span / r;
    Grid weight, value;
    weight.gx = value.gx = spatialCells(w, s);
    weight.gy = value.gy = spatialCells(h, s);
    weight.gz = value.gz = rangeCells(span, r);
    const int gx = weight.gx, gy = weight.gy, gz = weight.gz;
    const std::size_t n = static_cast<std::size_t>(gx) * gy * gz;
    std::vector<float> scratch(n, 0.0f);
    // Weights start at 1e-11, not 0, so the division after the blur has a nonzero divisor in cells
    // no pixel reached.
    weight.cells.assign(n, 1.0e-11f);
    value.cells.assign(n, 0.0f);

    // Range cell of every pixel.
    const ImSize roi{w, h};
    GIMG<float> a(w, h), b(w, h);
    GIMG<unsigned char> cell(w, h);
    load(b, guide);
    // The guide is limited to the range, scaled, and offset by 2 past the two spare cells at the
    // bottom of the range.
    kitThresholdGT_32f_C1I(b.data, b.step, roi, rmax);
    kitThresholdLT_32f_C1I(b.data, b.step, roi, rmin);
    kitSubC_32f_C1(b.data, b.step, rmin, a.data, a.step, roi);
    kitMulC_32f_C1I(mult, a.data, a.step, roi);
    kitAddC_32f_C1I(2.0f, a.data, a.step, roi);
    kitConvert_32f8u_C1(a.data, a.step, cell.data, cell.step, roi, 0);

    // Splat, one pixel after another.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int cz = px(cell, x, y);
            // The range cell is held within [2, gz - 3], the cells between the spare pairs. The
            // spatial cell is x / s + 2: with s 8, pixels 0..7 share cell 2 and x 13 goes to cell
            // 3.
            cz = cz < 2 ? 2 : (cz > gz - 3 ? gz - 3 : cz);
            const int cx = x / s + 2, cy = y / s + 2;
            value.at(cx, cy, cz) += image[static_cast<std::size_t>(y) * w + x];
            weight.at(cx, cy, cz) += 1.0f;
        }

    blur(weight, scratch);
    blur(value, scratch);
    // Each cell becomes its blurred sum over its blurred count, the local mean that slice reads
    // back.
    for (std::size_t i = 0; i < n; ++i) value.cells[i] = value.cells[i] / weight.cells[i];

    GIMG<unsigned char> z0(w, h);
    GIMG<float> fz(w, h);
    // The guide is read a second time, clamped, with offset 1.5 for the read-back.
    rangeCoords(guide, w, h, rmin, rmax, mult, 1.5f, true, gz, z0, fz);
    return slice(value, w, h, s, z0, fz);
}

// Defaults of the equaliser. rmin, rmax, s and r size the grid as in filter; floor, gain and the
// mid settings shape the map; amount and clipLimit shape the histogram.
struct EqSettings {
    float rmin = 0.0f, rmax = 1.0f;
    int s = 8;
    float r = 0.01f;
    float floor = 0.05f, gain = 0.95f, midBoost = 0.0f, midPosition = 0.5f;
    float amount = 1.0f, clipLimit = 1.0f;
};

// Bilateral local histogram equalisation of `plane`.
inline std::vector<float> equalize(const std::vector<float>& plane, int w, int h, const EqSettings& e) {
    const float span = e.rmax - e.rmin;
    const float mult = span / e.r;
    const int s = e.s;
    Grid hist;
    hist.gx = spatialCells(w, s);
    hist.gy = spatialCells(h, s);
    hist.gz = rangeCells(span, e.r);
    const int gx = hist.gx, gy = hist.gy, nz = hist.gz, pz = 1;
    const std::size_t n = static_cast<std::size_t>(gx) * gy * nz;
    // Every bin starts at 0.25, so no column is empty before clipping.
    hist.cells.assign(n, 0.25f);
    std::vector<float> scratch(n, 0.0f);

    // Amount is limited to [0, 1] as p, the share of the clipped histogram kept against the flat
    // level.
    float p = e.amount < 0.0f ? 0.0f : (e.amount > 1.0f ? 1.0f : e.amount);

    // Bin of every pixel.
    const ImSize roi{w, h};
    GIMG<float> a(w, h), src(w, h);
    GIMG<unsigned char> bin(w, h);
    load(src, plane);
    kitSubC_32f_C1(src.data, src.step, e.rmin, a.data, a.step, roi);
    kitMulC_32f_C1I(mult, a.data, a.step, roi);
    kitAddC_32f_C1I(static_cast<float>(pz + 1), a.data, a.step, roi);
    // The bin is (v - rmin) × mult + 2, where 2 = pz + 1 steps past the pad. Bins above nz - 1 are
    // then set to nz - 1, keeping the index inside the column.
    kitConvert_32f8u_C1(a.data, a.step, bin.data, bin.step, roi, 0);
    kitThresholdGT_8u_C1I(bin.data, bin.step, roi, static_cast<unsigned char>(nz - 1));

    // Each pixel adds 1 to its bin in spatial cell x / s + 2, y / s + 2, the same spatial mapping
    // as filter's splat.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) hist.at(x / s + 2, y / s + 2, px(bin, x, y)) += 1.0f;

    // Clip and redistribute.
    for (int cy = 0; cy < gy; ++cy)
        for (int cx = 0; cx < gx; ++cx) {
            float* col = &hist.at(cx, cy, 0);
            float M = col[0], sum = 0.0f;
            for (int z = 0; z < nz; ++z) {
                if (col[z] > M) M = col[z];
                sum += col[z];
            }
            const float m = sum / static_cast<float>(nz);
            // The clip level T is measured against base = 12 × the column mean. When clipLimit is
            // above 0.8 and the peak M exceeds base, T runs linearly from 0.8 base at clipLimit
            // 0.8 up to M at 1. Mean 1, M 20 and clipLimit 0.9 give 9.6 + 10.4 × 0.5 = 14.8.
            const float base = 12.0f * m;
            float T;
            if (e.clipLimit > 0.8 && M > base)
                T = static_cast<float>(0.8 * base + (M - 0.8 * base) * (e.clipLimit - 0.8) / 0.2);
            else
                T = e.clipLimit * base;
            // The excess above T is spread evenly over all nz bins, so each column's sum is
            // unchanged by the clip.
            float E = 0.0f;
            for (int z = 0; z < nz; ++z) E += std::fmax(0.0f, col[z] - T);
            for (int z = 0; z < nz; ++z) col[z] = std::fmin(col[z], T) + E / static_cast<float>(nz);
        }
    // Toward flat.
    if (p < 0.99)
        for (int cy = 0; cy < gy; ++cy)
            for (int cx = 0; cx < gx; ++cx) {
                float* col = &hist.at(cx, cy, 0);
                float S = 0.0f;
                for (int z = 0; z < nz; ++z) S += col[z];
                // nd is nz - 4, the bins left without the pads and spare cells. Every bin is moved
                // toward S / nd, and at p 0 all of them equal S / nd; p of 0.99 or more skips this
                // step.
                const int nd = nz - 2 * pz - 2;
                for (int z = 0; z < nz; ++z) col[z] = p * col[z] + (1.0f - p) * S / static_cast<float>(nd);
            }

    blur(hist, scratch);

    // Map.
    auto weightOf = [&](int z) {
        // A Gaussian bump around c = midPosition × nz. Its width is 0.3 of c below c and 0.3 of (1
        // - midPosition) × nz above it; 1e-6 keeps t defined when either is 0. A positive midBoost
        // lifts weights near c, up to 1 + midBoost. A negative one lifts them away from c, toward
        // 1 - midBoost. Zero gives 1 throughout.
        const float c = e.midPosition * static_cast<float>(nz);
        const float d = static_cast<float>(z) - c;
        const float scale = d > 0.0f ? (1.0f - e.midPosition) * static_cast<float>(nz) : c;
        const float t = d / (0.3f * scale + 1.0e-6f);
        const float g = std::exp(-t * t);
        return e.midBoost > 0.0f ? 1.0f + e.midBoost * g : 1.0f - (1.0f - g) * e.midBoost;
    };
    // Only interior columns are mapped. For w 37 and s 8, pixel 36 sits at X 6.0, so slice reads
    // cells 6 and 7 = gx - 2 but never gx - 1.
    for (int cy = 1; cy <= gy - 2; ++cy)
        for (int cx = 1; cx <= gx - 2; ++cx) {
            float* col = &hist.at(cx, cy, 0);
            for (int z = 0; z <= pz; ++z) col[z] = weightOf(z) * 1.0e-12f;
            float S = 1.0e-12f;
            // In-place weighted running sum over the data bins: each bin becomes the weighted
            // count of all bins up to it. S starts at 1e-12, so the normalisation below never
            // divides by zero.
            for (int z = pz + 1; z <= nz - pz - 2; ++z) {
                S = S + weightOf(z) * col[z];
                col[z] = S;
            }
            for (int z = nz - pz - 1; z < nz; ++z) col[z] = weightOf(z) * S;
            // Floor + gain × (1 - floor) × running sum / S. With floor 0.05 and gain 0.95, the
            // last data bin maps to 0.05 + 0.9025 = 0.9525.
            for (int z = 0; z < nz; ++z) col[z] = e.floor + col[z] * e.gain * (1.0f - e.floor) / S;
        }

    GIMG<unsigned char> z0(w, h);
    GIMG<float> fz(w, h);
    // Unlike filter, samples are not clamped to the range before scaling; Z is still held within
    // [0, nz - 2].
    rangeCoords(plane, w, h, e.rmin, e.rmax, mult, static_cast<float>(pz), false, nz, z0, fz);
    return slice(hist, w, h, s, z0, fz);
}

}  // namespace kelvo_test::bilateral_ref
