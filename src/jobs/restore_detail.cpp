/*
 * Adds a scaled difference between two buffers back onto a third, one row at a time. restoreDetail
 * rejects unhandled formats and empty sizes, then picks the 8-bit or 16-bit form of the row
 * functor and passes it to kit::runRows, which calls it once for each row index. Each call reads
 * the source and intermediate rows and updates the destination row in place.
 */
#include "jobs/restore_detail.h"

#include <cstdint>

#include "kit/kit_engine.h"

namespace {

// Host and intermediate rows of 16-bit samples need not be 2-byte aligned.
typedef std::uint16_t __attribute__((aligned(1))) U16;

template <typename T>
struct RestoreRow {
    const unsigned char* src;
    std::ptrdiff_t srcStep;
    const unsigned char* inter;
    std::size_t interStride;
    unsigned char* dst;
    std::ptrdiff_t dstStep;
    std::size_t samples;
    double factor;
    double top;

    KIT_INLINE void operator()(int y) const {
        // Offsets are widened before multiplying, so y times a step cannot overflow int on tall or
        // wide images.
        const unsigned char* s = src + static_cast<std::ptrdiff_t>(y) * srcStep;
        const unsigned char* p = inter + static_cast<std::size_t>(y) * interStride;
        unsigned char* d = dst + static_cast<std::ptrdiff_t>(y) * dstStep;
        if constexpr (sizeof(T) == 1) {
            for (std::size_t k = 0; k < samples; ++k) d[k] = restore(s[k], p[k], d[k]);
        } else {
            const U16* s16 = reinterpret_cast<const U16*>(s);
            const U16* p16 = reinterpret_cast<const U16*>(p);
            U16* d16 = reinterpret_cast<U16*>(d);
            for (std::size_t k = 0; k < samples; ++k) d16[k] = restore(s16[k], p16[k], d16[k]);
        }
    }

    // Samples arrive as doubles, so the subtraction is exact and can go below zero without
    // wrapping. For example, factor 0.5, s 200, p 100 and d 250 give 300, which is clamped to 255.
    KIT_INLINE T restore(double s, double p, double d) const {
        double v = factor * (s - p) + d;
        v = v < 0.0 ? 0.0 : v;
        v = v > top ? top : v;
        // v == v is false only for NaN. The two clamps above let NaN through, because every
        // comparison with it is false.
        return v == v ? static_cast<T>(v) : T{0};
    }
};

}  // namespace

void restoreDetail(int format, const unsigned char* src, int srcStep, const unsigned char* intermediate,
                   std::size_t intermediateStride, unsigned char* dst, int dstStep, int width, int height,
                   float factor) {
    if ((format != 1 && format != 3) || width <= 0 || height <= 0) return;
    // Three samples per pixel.
    const std::size_t samples = 3 * static_cast<std::size_t>(width);
    if (format == 1) {
        const RestoreRow<std::uint8_t> k{src,     srcStep, intermediate, intermediateStride,         dst,
                                         dstStep, samples, factor,       255.0};
        // samples * 3 equals the bytes one row touches across the three buffers at one byte each;
        // the 16-bit call passes twice that.
        kit::runRows(k, height, samples * 3, kit::Split::elementwise);
    } else {
        const RestoreRow<std::uint16_t> k{src,     srcStep, intermediate, intermediateStride,           dst,
                                          dstStep, samples, factor,       32768.0};
        kit::runRows(k, height, samples * 6, kit::Split::elementwise);
    }
}
