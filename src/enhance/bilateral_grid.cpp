#include "enhance/bilateral_grid.h"

#include <algorithm>
#include <new>

#include "enhance/border_helpers.h"

namespace kelvo::bgrid {

namespace {

// Largest element count handed to one kit vector call.
constexpr std::size_t kVectorChunk = std::size_t{1} << 30;

template <typename F>
void chunked(std::size_t n, const F& f) {
    for (std::size_t off = 0; off < n; off += kVectorChunk) f(off, static_cast<int>(std::min(kVectorChunk, n - off)));
}

// Clamps z into [0, hi]; NaN gives 0. Written as selects so that the loop vectorises.
KIT_INLINE float clampCoord(float z, float hi) {
    z = z >= 0.0f ? z : 0.0f;
    return z <= hi ? z : hi;
}

// One output row of the slice.
template <bool ClampSample>
struct SliceRow {
    const float* grid;
    std::size_t slice;
    int gz;
    float s;
    float pad;
    const int* colOffset;
    const float* colFrac;
    float rangeMin;
    float rangeMax;
    float mult;
    float zOffset;
    float zMax;
    const float* src;
    int srcStep;
    float* dst;
    int dstStep;
    int width;
    int lastRow;  // gy - 2: the highest Y0

    KIT_INLINE void operator()(int y) const {
        const float yf = static_cast<float>(y) / s + pad + 0.5f;
        const int y0 = std::min(static_cast<int>(yf), lastRow);  // never above gy - 3 but for float rounding
        const float fy = yf - static_cast<float>(y0);
        const float* const r0 = grid + slice * static_cast<std::size_t>(y0);
        const float* const r1 = r0 + slice;
        const float* const in = kit::rowPtr(src, srcStep, y);
        float* const out = kit::rowPtr(dst, dstStep, y);
        const float lo = rangeMin, hi = rangeMax, m = mult, zo = zOffset, zm = zMax;

        alignas(32) int off[kRowBlock];
        alignas(32) float fzs[kRowBlock];
        for (int xb = 0; xb < width; xb += kRowBlock) {
            const int n = std::min(kRowBlock, width - xb);
            const float* const inb = in + xb;
            const int* const cob = colOffset + xb;
            // Range coordinate of every pixel of the block, before anything is written
            // (the output may be the guide itself).
            for (int i = 0; i < n; ++i) {
                float v = inb[i];
                if constexpr (ClampSample) {
                    v = v > hi ? hi : v;
                    v = v >= lo ? v : lo;  // NaN counts as below the range
                }
                float z = v - lo;
                z = z * m;
                z = z + zo;
                z = clampCoord(z, zm);
                const int z0 = static_cast<int>(z);
                fzs[i] = z - static_cast<float>(z0);
                off[i] = cob[i] + z0;
            }
            kitBlendGridCells_32f(r0, r1, gz, fy, off, fzs, colFrac + xb, out + xb, n);
        }
    }
};

template <bool ClampSample>
void sliceRows(const float* grid, const Geometry& g, int s, int pad, const ColumnTable& cols, const RangeMap& rm,
               const float* src, int srcStep, float* dst, int dstStep, int width, int height) {
    const SliceRow<ClampSample> k{grid,
                                  static_cast<std::size_t>(g.gx) * static_cast<std::size_t>(g.gz),
                                  g.gz,
                                  static_cast<float>(s),
                                  static_cast<float>(pad),
                                  cols.offset,
                                  cols.frac,
                                  rm.rangeMin,
                                  rm.rangeMax,
                                  rm.mult,
                                  rm.zOffset,
                                  static_cast<float>(g.gz - 2),
                                  src,
                                  srcStep,
                                  dst,
                                  dstStep,
                                  width,
                                  g.gy - 2};
    const bool team = gridWorthATeam(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    kit::forRowRanges(height, team, [&k](int y0, int y1) { kit::rowsOnPath(k, y0, y1); });
}

}  // namespace

// Grids come from the kit's allocator, which keeps released large blocks for the
// next block or call instead of mapping and first-touching them anew.
float* allocGrid(std::size_t n) {
    if (n >= (std::size_t{1} << 40)) throw std::bad_alloc();
    float* p = kitMalloc_32f_L(static_cast<long long>(n) + 1);
    if (p == nullptr) throw std::bad_alloc();
    std::memcpy(p + n, &kGuardWord, sizeof kGuardWord);
    return p;
}

void freeGrid(float* grid) noexcept { kitFree(grid); }

namespace {

// Whole-grid vector operations through the kit, in pieces of at most 2^30 floats.
void copyGrid(const float* src, float* dst, std::size_t n) {
    chunked(n, [&](std::size_t off, int len) { kitCopy_32f(src + off, dst + off, len); });
}

void mulGrid(float value, float* srcDst, std::size_t n) {
    chunked(n, [&](std::size_t off, int len) { kitMulC_32f_I(value, srcDst + off, len); });
}

void addGrid(const float* src, float* srcDst, std::size_t n) {
    chunked(n, [&](std::size_t off, int len) { kitAdd_32f_I(src + off, srcDst + off, len); });
}

}  // namespace

void temporalBlend(float* current, float* previous, std::size_t n, float weight, bool firstFrame) {
    if (!firstFrame) {
        float f = weight >= 0.0f ? weight : 0.0f;  // NaN gives 0
        f = f <= 1.0f ? f : 1.0f;
        mulGrid(f, previous, n);
        mulGrid(1.0f - f, current, n);
        addGrid(previous, current, n);
    }
    copyGrid(current, previous, n);
}

void replicateSliceEdges(float* slice, const Geometry& g) {
    fillBorder_32f_C1(slice + g.gz + 1, g.gz * static_cast<int>(sizeof(float)), g.gz - 2, g.gx - 2, 1, 1, 1, 1);
}

namespace {

// Slice whose blurred block stands for slice k in the y combination (step 2).
int blurSource(int k, int gy) {
    if (k == 1) return 2;
    if (k == gy - 2) return gy - 3 == 1 ? 2 : gy - 3;
    return k;
}

// One row of the 3 x 3 Gaussian (1 2 1)^2 / 16 of a block (rows `stride` floats apart),
// evaluated exactly as the kit's kitFilterGauss_32f_C1 with mask 33 evaluates it: taps
// in kernel order, from row r + 1 down to row r - 1 and from column i + 1 down to
// column i - 1, each product rounded and added, then x 1/16 (the weights 1, 2, 4 make
// every product exact, so a product by 1 is the sample itself).
struct GaussRow {
    const float* src;
    float* dst;
    std::size_t stride;
    int width;

    KIT_INLINE void operator()(int r) const {
        const float* const a = src + stride * static_cast<std::size_t>(r + 1);
        const float* const b = a - stride;
        const float* const c = b - stride;
        float* const d = dst + stride * static_cast<std::size_t>(r);
        const int n = width;
        for (int i = 0; i < n; ++i) {
            float acc = a[i + 1];
            acc = acc + 2.0f * a[i];
            acc = acc + a[i - 1];
            acc = acc + 2.0f * b[i + 1];
            acc = acc + 4.0f * b[i];
            acc = acc + 2.0f * b[i - 1];
            acc = acc + c[i + 1];
            acc = acc + 2.0f * c[i];
            acc = acc + c[i - 1];
            d[i] = acc * 0.0625f;
        }
    }
};

// dst block (cx = 1 .. gx - 2, cz = 1 .. gz - 2) = 2 x b0 + bm + bp, in that order.
void combineSlices(float* dst, const float* bm, const float* b0, const float* bp, const Geometry& g) {
    const std::size_t gz = static_cast<std::size_t>(g.gz);
    const int n = g.gz - 2;
    for (int cx = 1; cx <= g.gx - 2; ++cx) {
        const std::size_t o = gz * static_cast<std::size_t>(cx) + 1;
        float* d = dst + o;
        const float* m = bm + o;
        const float* c = b0 + o;
        const float* p = bp + o;
        for (int i = 0; i < n; ++i) {
            float v = 2.0f * c[i];
            v = v + m[i];
            d[i] = v + p[i];
        }
    }
}

// The cells of a slice outside its block: columns cx = 0 and gx - 1, and the first and
// last cell of every other column.
void copyOutsideBlock(const float* src, float* dst, const Geometry& g) {
    const std::size_t gz = static_cast<std::size_t>(g.gz);
    const std::size_t last = gz * static_cast<std::size_t>(g.gx - 1);
    std::memcpy(dst, src, gz * sizeof(float));
    std::memcpy(dst + last, src + last, gz * sizeof(float));
    for (int cx = 1; cx <= g.gx - 2; ++cx) {
        const std::size_t o = gz * static_cast<std::size_t>(cx);
        dst[o] = src[o];
        dst[o + gz - 1] = src[o + gz - 1];
    }
}

}  // namespace

void blurStep(const float* in, float* out, float* ring, const Geometry& g, int c0, int cy) {
    const std::size_t gz = static_cast<std::size_t>(g.gz);
    const std::size_t slice = static_cast<std::size_t>(g.gx) * gz;
    const int gy = g.gy;
    // Ring slot of the blurred block B(k): k mod 3.
    auto slot = [&](int k) { return ring + slice * static_cast<std::size_t>(k % 3); };
    auto blurInto = [&](int k) {
        const GaussRow row{in + slice * static_cast<std::size_t>(blurSource(k, gy)) + gz + 1, slot(k) + gz + 1, gz,
                           g.gz - 2};
        kit::rowsOnPath(row, 0, g.gx - 2);
    };
    // The ring holds B(cy - 1), B(cy), B(cy + 1) when slice cy is combined.
    if (cy == c0) {
        if (cy >= 1) blurInto(cy - 1);
        blurInto(cy);
    }
    if (cy + 1 <= gy - 1) blurInto(cy + 1);

    const float* const src = in + slice * static_cast<std::size_t>(cy);
    float* const dst = out + slice * static_cast<std::size_t>(cy);
    if (cy >= 1 && cy <= gy - 2) {
        copyOutsideBlock(src, dst, g);
        combineSlices(dst, slot(cy - 1), slot(cy), slot(cy + 1), g);
    } else {
        std::memcpy(dst, src, slice * sizeof(float));
    }
}

void fillColumnTable(int width, int s, int pad, const Geometry& g, int* offset, float* frac) {
    const float sf = static_cast<float>(s);
    const float pf = static_cast<float>(pad);
    for (int x = 0; x < width; ++x) {
        const float xf = static_cast<float>(x) / sf + pf + 0.5f;
        const int x0 = std::min(static_cast<int>(xf), g.gx - 2);
        offset[x] = x0 * g.gz;
        frac[x] = xf - static_cast<float>(x0);
    }
}

void sliceGrid(const float* grid, const Geometry& g, int s, int pad, const ColumnTable& cols, const RangeMap& rm,
               const float* src, int srcStep, float* dst, int dstStep, int width, int height) {
    if (width <= 0 || height <= 0) return;
    if (rm.clampSample)
        sliceRows<true>(grid, g, s, pad, cols, rm, src, srcStep, dst, dstStep, width, height);
    else
        sliceRows<false>(grid, g, s, pad, cols, rm, src, srcStep, dst, dstStep, width, height);
}

}  // namespace kelvo::bgrid
