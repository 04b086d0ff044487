#include "enhance/bilateral_grid.h"

#include <immintrin.h>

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

// Trilinear blend of one pixel of an output row, from its cell offset p (X0 x gz + Z0),
// range fraction fz and column fraction fx; r0 and r1 are the slices Y0 and Y0 + 1,
// fy the row fraction. One formula, evaluated in this order:
//   A(a, b) = (1 - fz) V(a, b, Z0) + fz V(a, b, Z0 + 1)
//   out = (1 - fy) [(1 - fx) A00 + fx A10] + fy [(1 - fx) A01 + fx A11]
KIT_INLINE float blendOne(const float* r0, const float* r1, int p, int dz, float fz, float fx, float fy) {
    const float gzf = 1.0f - fz;
    const float gx = 1.0f - fx;
    const float gy = 1.0f - fy;
    const float a00 = gzf * r0[p] + fz * r0[p + 1];
    const float a10 = gzf * r0[p + dz] + fz * r0[p + dz + 1];
    const float a01 = gzf * r1[p] + fz * r1[p + 1];
    const float a11 = gzf * r1[p + dz] + fz * r1[p + dz + 1];
    return gy * (gx * a00 + fx * a10) + fy * (gx * a01 + fx * a11);
}

// Two neighbouring cells (Z0, Z0 + 1) of pixels a and b: [a0 a1 b0 b1].
KIT_INLINE __m128 cellPairs(const float* base, int pa, int pb) {
    __m128 v = _mm_setzero_ps();
    v = _mm_loadl_pi(v, reinterpret_cast<const __m64*>(base + pa));
    return _mm_loadh_pi(v, reinterpret_cast<const __m64*>(base + pb));
}

// V(Z0) and V(Z0 + 1) of four pixels at offset d from their cells.
KIT_INLINE void corner(const float* base, const int* p, int d, __m128& z0, __m128& z1) {
    const __m128 a = cellPairs(base, p[0] + d, p[1] + d);
    const __m128 b = cellPairs(base, p[2] + d, p[3] + d);
    z0 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    z1 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
}

// Four pixels at a time (baseline code path): each pair (Z0, Z0 + 1) comes with one
// 64-bit load, and the arithmetic is the formula of blendOne, lane by lane, in the same
// order (so the bits are those of blendOne).
KIT_INLINE void blendBlock(const float* r0, const float* r1, int dz, float fy, const int* off, const float* fzs,
                           const float* fxs, float* out, int n) {
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 vfy = _mm_set1_ps(fy);
    const __m128 vgy = _mm_set1_ps(1.0f - fy);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128 v00a, v00b, v10a, v10b, v01a, v01b, v11a, v11b;
        corner(r0, off + i, 0, v00a, v00b);
        corner(r0, off + i, dz, v10a, v10b);
        corner(r1, off + i, 0, v01a, v01b);
        corner(r1, off + i, dz, v11a, v11b);
        const __m128 fz = _mm_loadu_ps(fzs + i);
        const __m128 fx = _mm_loadu_ps(fxs + i);
        const __m128 gzf = _mm_sub_ps(one, fz);
        const __m128 gx = _mm_sub_ps(one, fx);
        const __m128 a00 = _mm_add_ps(_mm_mul_ps(gzf, v00a), _mm_mul_ps(fz, v00b));
        const __m128 a10 = _mm_add_ps(_mm_mul_ps(gzf, v10a), _mm_mul_ps(fz, v10b));
        const __m128 a01 = _mm_add_ps(_mm_mul_ps(gzf, v01a), _mm_mul_ps(fz, v01b));
        const __m128 a11 = _mm_add_ps(_mm_mul_ps(gzf, v11a), _mm_mul_ps(fz, v11b));
        const __m128 top = _mm_add_ps(_mm_mul_ps(gx, a00), _mm_mul_ps(fx, a10));
        const __m128 bottom = _mm_add_ps(_mm_mul_ps(gx, a01), _mm_mul_ps(fx, a11));
        _mm_storeu_ps(out + i, _mm_add_ps(_mm_mul_ps(vgy, top), _mm_mul_ps(vfy, bottom)));
    }
    for (; i < n; ++i) out[i] = blendOne(r0, r1, off[i], dz, fzs[i], fxs[i], fy);
}

// The same eight pixels at a time with 256-bit arithmetic (AVX2 code path): the pairs
// of pixels 0..3 go into the low and those of 4..7 into the high 128-bit lane, so the
// same shuffles sort them into V(Z0) and V(Z0 + 1) per pixel. Same loads, same
// operations per lane, same bits.
__attribute__((target("avx2"))) inline __m256 corner8(const float* base, const int* p, int d, __m256& z1) {
    const __m128 a = cellPairs(base, p[0] + d, p[1] + d);
    const __m128 b = cellPairs(base, p[2] + d, p[3] + d);
    const __m128 c = cellPairs(base, p[4] + d, p[5] + d);
    const __m128 e = cellPairs(base, p[6] + d, p[7] + d);
    const __m256 lo = _mm256_insertf128_ps(_mm256_castps128_ps256(a), c, 1);
    const __m256 hi = _mm256_insertf128_ps(_mm256_castps128_ps256(b), e, 1);
    z1 = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
    return _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
}

__attribute__((target("avx2"))) void blendBlockAvx2(const float* r0, const float* r1, int dz, float fy,
                                                     const int* off, const float* fzs, const float* fxs, float* out,
                                                     int n) {
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 vfy = _mm256_set1_ps(fy);
    const __m256 vgy = _mm256_set1_ps(1.0f - fy);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256 v00b, v10b, v01b, v11b;
        const __m256 v00a = corner8(r0, off + i, 0, v00b);
        const __m256 v10a = corner8(r0, off + i, dz, v10b);
        const __m256 v01a = corner8(r1, off + i, 0, v01b);
        const __m256 v11a = corner8(r1, off + i, dz, v11b);
        const __m256 fz = _mm256_loadu_ps(fzs + i);
        const __m256 fx = _mm256_loadu_ps(fxs + i);
        const __m256 gzf = _mm256_sub_ps(one, fz);
        const __m256 gx = _mm256_sub_ps(one, fx);
        const __m256 a00 = _mm256_add_ps(_mm256_mul_ps(gzf, v00a), _mm256_mul_ps(fz, v00b));
        const __m256 a10 = _mm256_add_ps(_mm256_mul_ps(gzf, v10a), _mm256_mul_ps(fz, v10b));
        const __m256 a01 = _mm256_add_ps(_mm256_mul_ps(gzf, v01a), _mm256_mul_ps(fz, v01b));
        const __m256 a11 = _mm256_add_ps(_mm256_mul_ps(gzf, v11a), _mm256_mul_ps(fz, v11b));
        const __m256 top = _mm256_add_ps(_mm256_mul_ps(gx, a00), _mm256_mul_ps(fx, a10));
        const __m256 bottom = _mm256_add_ps(_mm256_mul_ps(gx, a01), _mm256_mul_ps(fx, a11));
        _mm256_storeu_ps(out + i, _mm256_add_ps(_mm256_mul_ps(vgy, top), _mm256_mul_ps(vfy, bottom)));
    }
    blendBlock(r0, r1, dz, fy, off + i, fzs + i, fxs + i, out + i, n - i);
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
    bool avx2;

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
            if (avx2)
                blendBlockAvx2(r0, r1, gz, fy, off, fzs, colFrac + xb, out + xb, n);
            else
                blendBlock(r0, r1, gz, fy, off, fzs, colFrac + xb, out + xb, n);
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
                                  g.gy - 2,
                                  kitCpuLevel() == kitCpuAvx2};
    const bool team = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) >= kParallelMinWork;
#pragma omp parallel for schedule(dynamic, 1) if (team)
    for (int y = 0; y < height; ++y) kit::rowsOnPath(k, y, y + 1);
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
