// Pyramid reduce and expand of float planes.
//
// Each destination row is made from a vertically filtered strip of source
// columns that lives on the stack, a chunk of columns at a time, so rows are
// independent (split across the thread team outside parallel regions) and the
// caller's buffer is not needed.
#include "kit/kit_pyramid.h"

#include <cstddef>
#include <cstdint>

#include "kit/kit_engine.h"

namespace {

using kit::Split;

// Destination samples per stack strip: a reduce strip holds 2 * 128 + 3 vertical sums and an
// expand strip 128 + 2, so the stack use stays fixed for any width.
constexpr int kChunk = 128;  // destination samples per strip

// Mirror without repeating the edge sample (period 2(n - 1)).
KIT_INLINE int mirror(int i, int n) {
    // With one sample the period would be 0 and the modulo below would divide by zero, so every
    // index maps to 0.
    if (n == 1) return 0;
    const int period = 2 * (n - 1);
    i %= period;
    if (i < 0) i += period;
    // Example n = 5, period 8: i = -2 gives 6, then 8 - 6 = 2; i = 5 gives 8 - 5 = 3, which is x[W
    // - 2].
    return i < n ? i : period - i;
}

// Edge repeat used by expand: -1 gives 0 and n gives n - 1.
KIT_INLINE int clampIndex(int i, int n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); }

// The planes of one level change and the source's size.
struct LevelPlanes {
    const float* src;
    int srcStep;
    float* dst;
    int dstStep;
    int width;  // source
    int height;
};

struct DownKernel : LevelPlanes {
    // ceil(width / 2); the strip loop runs over this, not over the source width.
    int dstWidth;

    // Same tap order as the interior loop below, so mirrored border columns round exactly like
    // interior ones.
    KIT_INLINE static float column(const float* const* r, int c) {
        float a = r[0][c];
        a = a + 4.0f * r[1][c];
        a = a + 6.0f * r[2][c];
        a = a + 4.0f * r[3][c];
        return a + r[4][c];
    }

    KIT_INLINE void operator()(int y) const {
        const float* r[5];
        // Source rows 2y - 2 .. 2y + 2, mirrored; for y = 0 and height 5 they are rows 2, 1, 0, 1,
        // 2.
        for (int k = 0; k < 5; ++k) r[k] = kit::rowPtr(src, srcStep, mirror(2 * y + k - 2, height));
        const float* __restrict r0 = r[0];
        const float* __restrict r1 = r[1];
        const float* __restrict r2 = r[2];
        const float* __restrict r3 = r[3];
        const float* __restrict r4 = r[4];
        float* __restrict d = kit::rowPtr(dst, dstStep, y);
        float v[2 * kChunk + 4];
        for (int x0 = 0; x0 < dstWidth; x0 += kChunk) {
            const int cnt = dstWidth - x0 < kChunk ? dstWidth - x0 : kChunk;
            // Destination x is centred on source 2x and needs columns 2x - 2 .. 2x + 2, so cnt
            // outputs need 2 * cnt + 3 columns; for cnt = 128 that is 259.
            const int c0 = 2 * x0 - 2;  // first source column of the strip
            const int n = 2 * cnt + 3;
            // Columns inside [lo, hi) are read directly; those before lo and from hi on go through
            // mirror in the two loops after.
            const int lo = c0 > 0 ? c0 : 0;
            const int hi = c0 + n < width ? c0 + n : width;
            for (int c = lo; c < hi; ++c) {
                float a = r0[c];
                a = a + 4.0f * r1[c];
                a = a + 6.0f * r2[c];
                a = a + 4.0f * r3[c];
                v[c - c0] = a + r4[c];
            }
            for (int c = c0; c < lo; ++c) v[c - c0] = column(r, mirror(c, width));
            for (int c = hi > c0 ? hi : c0; c < c0 + n; ++c) v[c - c0] = column(r, mirror(c, width));
            for (int i = 0; i < cnt; ++i) {
                const float* p = v + 2 * i;
                float a = p[0];
                a = a + 4.0f * p[1];
                a = a + 6.0f * p[2];
                a = a + 4.0f * p[3];
                a = a + p[4];
                // One multiplication after both passes, so the result does not depend on how rows
                // are split among threads.
                d[x0 + i] = a * (1.0f / 256.0f);
            }
        }
    }
};

struct UpKernel : LevelPlanes {
    KIT_INLINE void operator()(int y) const {
        // Output row 2j takes rows j - 1, j, j + 1 with weights 1, 6, 1; row 2j + 1 takes rows j
        // and j + 1 with weights 4, 4. For y = 0 the clamped rows are 0, 0, 1.
        const int j = y >> 1;
        const bool even = (y & 1) == 0;
        const float* __restrict ra = kit::rowPtr(src, srcStep, clampIndex(even ? j - 1 : j, height));
        const float* __restrict rb = kit::rowPtr(src, srcStep, clampIndex(even ? j : j + 1, height));
        const float* __restrict rc = kit::rowPtr(src, srcStep, clampIndex(j + 1, height));
        float* __restrict d = kit::rowPtr(dst, dstStep, y);
        float v[kChunk + 2];
        // i0 counts source columns; each chunk writes 2 * cnt destination samples starting at 2 *
        // i0.
        for (int i0 = 0; i0 < width; i0 += kChunk) {
            const int cnt = width - i0 < kChunk ? width - i0 : kChunk;
            // v[k] belongs to source column i0 - 1 + k, k = 0 .. cnt + 1.
            if (even) {
                for (int k = 0; k < cnt + 2; ++k) {
                    const int c = clampIndex(i0 - 1 + k, width);
                    v[k] = (ra[c] + 6.0f * rb[c]) + rc[c];
                }
            } else {
                for (int k = 0; k < cnt + 2; ++k) {
                    const int c = clampIndex(i0 - 1 + k, width);
                    v[k] = 4.0f * ra[c] + 4.0f * rb[c];
                }
            }
            float* __restrict o = d + 2 * i0;
            for (int i = 0; i < cnt; ++i) {
                // v[i] is source column i0 + i - 1, so e is (s[c-1] + 6 s[c] + s[c+1]) and f is (4
                // s[c] + 4 s[c+1]) for c = i0 + i.
                const float e = (v[i] + 6.0f * v[i + 1]) + v[i + 2];
                const float f = 4.0f * v[i + 1] + 4.0f * v[i + 2];
                // 1/64 is the expand gain 4 times 1/256.
                o[2 * i] = e * (1.0f / 64.0f);
                o[2 * i + 1] = f * (1.0f / 64.0f);
            }
        }
    }
};

int bufSize(int roiWidth, int dataType, int channels, int* size) {
    if (size == nullptr) return kitStsNullPtrErr;
    if (roiWidth <= 0) return kitStsSizeErr;
    if (dataType != kitDataType32f || channels != 1) return kitStsBadArgErr;
    *size = 64;
    return kitStsNoErr;
}

// Row steps are not checked here.
int checkLevels(const float* src, ImSize srcRoi, const float* dst, const kit8u* buffer) {
    if (kit::anyNull(src, dst, buffer)) return kitStsNullPtrErr;
    if (kit::checkSize(srcRoi) != kitStsNoErr) return kitStsSizeErr;
    return kitStsNoErr;
}

}  // namespace

int kitPyramidDownGetBufSize(int roiWidth, int dataType, int channels, int* size) {
    return bufSize(roiWidth, dataType, channels, size);
}

int kitPyramidUpGetBufSize(int roiWidth, int dataType, int channels, int* size) {
    return bufSize(roiWidth, dataType, channels, size);
}

int kitPyramidDown_32f_C1(const kit32f* src, int srcStep, ImSize srcRoi, kit32f* dst, int dstStep, kit8u* buffer) {
    if (const int st = checkLevels(src, srcRoi, dst, buffer)) return st;
    // Ceiling of half: width 5 gives 2 + 1 = 3.
    const int dw = srcRoi.width / 2 + (srcRoi.width & 1);
    const int dh = srcRoi.height / 2 + (srcRoi.height & 1);
    const DownKernel k{{src, srcStep, dst, dstStep, srcRoi.width, srcRoi.height}, dw};
    // A destination sample costs 15 multiply-adds from 5 source rows.
    kit::runRows(k, dh, static_cast<std::size_t>(dw) * sizeof(float) * 8, Split::elementwise);
    return kitStsNoErr;
}

int kitPyramidUp_32f_C1(const kit32f* src, int srcStep, ImSize srcRoi, kit32f* dst, int dstStep, kit8u* buffer) {
    if (const int st = checkLevels(src, srcRoi, dst, buffer)) return st;
    // Keeps 2 * height within int for the row count; 2^29 doubled is 2^30.
    if (srcRoi.width > (1 << 29) || srcRoi.height > (1 << 29)) return kitStsSizeErr;
    // 64-bit so the doubled width cannot overflow before the byte count is formed.
    const std::int64_t dw = 2 * static_cast<std::int64_t>(srcRoi.width);
    const UpKernel k{{src, srcStep, dst, dstStep, srcRoi.width, srcRoi.height}};
    kit::runRows(k, 2 * srcRoi.height, static_cast<std::size_t>(dw) * sizeof(float) * 2, Split::elementwise);
    return kitStsNoErr;
}
