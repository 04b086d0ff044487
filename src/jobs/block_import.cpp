#include "jobs/block_import.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "jobs/pixel_formats.h"
#include "enhance/border_helpers.h"
#include "kit/kit.h"
#include "kit/kit_engine.h"

namespace {

// Inner part of a block and its margins past the host image (64-bit arithmetic).
struct BlockGeometry {
    int iw = 0, ih = 0;         // inner pixels (host pixels)
    int right = 0, bottom = 0;  // columns and rows past the image
    bool ok = false;            // origin inside the image and inner part not empty
};

BlockGeometry geometry(int bw, int bh, int width, int height, int x, int y) {
    BlockGeometry g;
    if (x < 0 || y < 0 || x >= width || y >= height || bw <= 0 || bh <= 0) return g;
    const std::int64_t right = std::max<std::int64_t>(0, static_cast<std::int64_t>(x) + bw - width);
    const std::int64_t bottom = std::max<std::int64_t>(0, static_cast<std::int64_t>(y) + bh - height);
    g.right = static_cast<int>(right);
    g.bottom = static_cast<int>(bottom);
    g.iw = static_cast<int>(bw - right);
    g.ih = static_cast<int>(bh - bottom);
    g.ok = g.iw > 0 && g.ih > 0;
    return g;
}

// 16-bit host samples need not be 2-byte aligned.
typedef std::uint16_t __attribute__((aligned(1))) U16;

// One block row of importBlockC3 in one pass over its 3 iw inner samples:
// float(v) x s, then + 0.49 s, each rounded to float, the same two single-
// precision operations as the kit's conversion, multiply and add passes. The
// margins are filled afterwards from the finished samples, which gives the same
// samples as filling first and scaling after.
template <bool Sixteen>
struct ImportRowC3 {
    const unsigned char* src;  // host pixel (x, y)
    int srcStep;
    float* dst;  // block row 0
    int dstStep;
    std::size_t samples;
    float scale;
    float offset;

    KIT_INLINE void operator()(int i) const {
        const unsigned char* __restrict row = src + static_cast<std::ptrdiff_t>(i) * srcStep;
        float* __restrict d = kit::rowPtr(dst, dstStep, i);
        const float sc = scale, off = offset;
        const std::size_t n = samples;
        if constexpr (Sixteen) {
            const U16* __restrict s = reinterpret_cast<const U16*>(row);
            for (std::size_t k = 0; k < n; ++k) {
                const float v = static_cast<float>(s[k]) * sc;
                d[k] = v + off;
            }
        } else {
            for (std::size_t k = 0; k < n; ++k) {
                const float v = static_cast<float>(row[k]) * sc;
                d[k] = v + off;
            }
        }
    }
};

}  // namespace

int importBlockC3(int format, const void* pixels, int step, int width, int height, int x, int y,
                  IMG3<float>* block) {
    if (format != 1 && format != 3) return 0;
    const BlockGeometry g = geometry(block->width, block->height, width, height, x, y);
    if (!g.ok) return 0;
    const float s = sampleScale(format);
    const float off = 0.49f * s;
    const unsigned char* origin = pixelAddress(format, pixels, step, x, y);
    const std::size_t samples = 3 * static_cast<std::size_t>(g.iw);
    const std::size_t rowBytes = samples * sizeof(float);
    if (format == 1)
        kit::runRows(ImportRowC3<false>{origin, step, block->roi, block->step, samples, s, off}, g.ih, rowBytes,
                     kit::Split::elementwise);
    else
        kit::runRows(ImportRowC3<true>{origin, step, block->roi, block->step, samples, s, off}, g.ih, rowBytes,
                     kit::Split::elementwise);
    fillBorderImg_32f_C3(block, 0, 0, g.right, g.bottom);
    block->status = kitStsNoErr;
    return 1;
}

int importBlockP3(int format, const void* pixels, int step, int width, int height, int x, int y,
                  GIMG<float>* planes[3]) {
    if (format != 1 && format != 3) return 0;
    const int bw = planes[0]->width, bh = planes[0]->height;
    const BlockGeometry g = geometry(bw, bh, width, height, x, y);
    if (!g.ok) return 0;
    convertHostSamples(format, pixelAddress(format, pixels, step, x, y), step, ImSize{g.iw, g.ih}, planes);
    for (int k = 0; k < 3; ++k) fillBorderImg_32f_C1(planes[k], 0, 0, g.right, g.bottom);
    const float s = sampleScale(format);
    for (int k = 0; k < 3; ++k) applyImportRule(planes[k], s);
    return 1;
}

int importBlockPlanes(int format, const void* pixels, int step, int width, int height, int x, int y,
                      GIMG<float>* planes[3]) {
    if (format != 1 && format != 3 && format != 5 && format != 6) return 0;
    const int bw = planes[0]->width, bh = planes[0]->height;
    const BlockGeometry g = geometry(bw, bh, width, height, x, y);
    if (!g.ok) return 0;
    convertHostSamples(format, pixelAddress(format, pixels, step, x, y), step, ImSize{g.iw, g.ih}, planes);
    const float s = sampleScale(format);
    for (int k = 0; k < 3; ++k) {
        planes[k]->status = kitMulC_32f_C1I(s, planes[k]->roi, planes[k]->step, planes[k]->roiSize());
        // Right and bottom margins from the last inner column and row; the corner
        // takes the last inner pixel, as in the other block imports.
        fillBorderImg_32f_C1(planes[k], 0, 0, g.right, g.bottom);
    }
    return 1;
}

int importGrayBlock(int format, const void* pixels, int step, int width, int height, int x, int y,
                    GIMG<float>* plane) {
    if (format != 7 && format != 8) return 0;
    const BlockGeometry g = geometry(plane->width, plane->height, width, height, x, y);
    if (!g.ok) return 0;
    const unsigned char* origin = pixelAddress(format, pixels, step, x, y);
    const ImSize inner{g.iw, g.ih};
    if (format == 7)
        kitConvert_8u32f_C1(origin, step, plane->roi, plane->step, inner);
    else
        kitConvert_16u32f_C1(reinterpret_cast<const kit16u*>(origin), step, plane->roi, plane->step, inner);
    plane->status = kitMulC_32f_C1I(sampleScale(format), plane->roi, plane->step, plane->roiSize());
    fillBorderImg_32f_C1(plane, 0, 0, g.right, g.bottom);
    return 1;
}
