#include "kit/kit_grid_blend.h"

#include <immintrin.h>

#include "kit/kit_engine.h"

namespace {

// One sample, from its cell offset p, range fraction fz and x fraction fx.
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

}  // namespace

void kitBlendGridCells_32f(const float* r0, const float* r1, int dz, float fy, const int* off, const float* fz,
                           const float* fx, float* out, int n) {
    if (kit::onAvx2Path())
        blendBlockAvx2(r0, r1, dz, fy, off, fz, fx, out, n);
    else
        blendBlock(r0, r1, dz, fy, off, fz, fx, out, n);
}
