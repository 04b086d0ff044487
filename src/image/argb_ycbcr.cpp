#include "image/argb_ycbcr.h"

#include <algorithm>
#include <cstdint>

#include "image/colour_convert.h"
#include "image/plane_routines.h"
#include "kit/kit.h"
#include "kit/kit_engine.h"
#include "kit/kit_parallel_policy.h"

namespace {

// The part of a destination of dw x dh placed at (x, y) of a srcW x srcH buffer
// that lies inside the buffer: it starts at buffer pixel (sx, sy), is cw x ch,
// and sits at (left, top) of the destination with `right` and `bottom` margin
// columns and rows beyond it.
struct Window {
    int sx, sy, cw, ch, left, right, top, bottom;
};

// One axis of the window; false when nothing of the buffer lies in it.
bool clipAxis(std::int64_t srcLen, std::int64_t pos, std::int64_t dstLen, int& start, int& copied, int& before,
              int& after) {
    std::int64_t lead = 0;
    std::int64_t usable = dstLen;
    if (pos < 0) {
        lead = -pos;
        pos = 0;
        usable = dstLen - lead;
    }
    std::int64_t len = usable;
    std::int64_t trail = 0;
    if (srcLen < pos + usable) {
        len = srcLen - pos;
        trail = dstLen - len - lead;
    }
    if (len <= 0) return false;
    start = static_cast<int>(pos);
    copied = static_cast<int>(len);
    before = static_cast<int>(lead);
    after = static_cast<int>(trail);
    return true;
}

bool clipWindow(int srcW, int srcH, int x, int y, int dw, int dh, Window& w) {
    return clipAxis(srcW, x, dw, w.sx, w.cw, w.left, w.right) && clipAxis(srcH, y, dh, w.sy, w.ch, w.top, w.bottom);
}

template <typename T>
bool sameSizeWithStorage(const Plane<T>& a, const Plane<T>& b) {
    return a.width == b.width && a.height == b.height && a.step == b.step && b.holds();
}

template <typename T>
void ensureWork(Planes3<T>& work, int w, int h) {
    if (work.width < w || work.height < h || !work.holds()) work.reallocate(w, h);
}

template <typename T>
T* pixelAt(T* base, int step, int x, int y) {
    return plane_detail::offsetBytes(base, static_cast<std::ptrdiff_t>(y) * step) + 4 * static_cast<std::ptrdiff_t>(x);
}

template <typename T>
const T* sampleAt(const Plane<T>& p, int x, int y) {
    return p.row(y) + x;
}

}  // namespace

namespace {

int getPlanes8u(const unsigned char* data, int step, int srcW, int srcH, int x, int y, kit8u* const dst[3],
                int dstStep, int dw, int dh, Planes3<unsigned char>& work) {
    Window win{};
    if (data == nullptr || !clipWindow(srcW, srcH, x, y, dw, dh, win)) return 0;
    if (work.width != dw || work.height != dh || !work.holds()) work.reallocate(dw, dh);
    const unsigned char* src = pixelAt(data, step, win.sx, win.sy);
    if (win.left == 0 && win.right == 0 && win.top == 0 && win.bottom == 0) {
        // The window covers the destination: the three channel copies and the
        // conversion run band by band in one team region instead of four (each
        // region wakes and parks the whole team), on bands still in cache.
        kit::forRowRanges(dh, worthATeam(std::int64_t{4} * dw * dh), [&](int y0, int y1) {
            const ImSize band{dw, y1 - y0};
            for (int k = 0; k < 3; ++k)
                kitCopy_8u_C4C1(pixelAt(data, step, win.sx, win.sy + y0) + k + 1, step, work.row(k, y0), work.step,
                                band);
            const kit8u* const rgb[3] = {work.row(0, y0), work.row(1, y0), work.row(2, y0)};
            kit8u* const out[3] = {dst[0] + static_cast<std::ptrdiff_t>(y0) * dstStep,
                                   dst[1] + static_cast<std::ptrdiff_t>(y0) * dstStep,
                                   dst[2] + static_cast<std::ptrdiff_t>(y0) * dstStep};
            kitRgbToYCbCr_8u_P3(rgb, work.step, out, dstStep, band);
        });
        return 1;
    }
    const ImSize copied{win.cw, win.ch};
    for (int k = 0; k < 3; ++k)
        kitCopy_8u_C4C1(src + k + 1, step, work.row(k, win.top) + win.left, work.step, copied);
    replicateBorder(work, win.top, win.bottom, win.left, win.right);
    const kit8u* const rgb[3] = {work.plane0, work.plane1, work.plane2};
    kitRgbToYCbCr_8u_P3(rgb, work.step, dst, dstStep, ImSize{dw, dh});
    return 1;
}

}  // namespace

int getPlanesARGB(const unsigned char* data, int step, int srcW, int srcH, int x, int y, Plane<unsigned char>& d0,
                  Plane<unsigned char>& d1, Plane<unsigned char>& d2, Planes3<unsigned char>& work) {
    if (!d0.holds() || !sameSizeWithStorage(d0, d1) || !sameSizeWithStorage(d0, d2)) return 0;
    kit8u* const ycc[3] = {d0.data, d1.data, d2.data};
    return getPlanes8u(data, step, srcW, srcH, x, y, ycc, d0.step, d0.width, d0.height, work);
}

int getPlanesARGB(const unsigned char* data, int step, int srcW, int srcH, int x, int y, Planes3<unsigned char>& dst,
                  Planes3<unsigned char>& work) {
    if (!dst.holds()) return 0;
    kit8u* const ycc[3] = {dst.plane0, dst.plane1, dst.plane2};
    return getPlanes8u(data, step, srcW, srcH, x, y, ycc, dst.step, dst.width, dst.height, work);
}

namespace {

// The 16-bit conversions row by row as they copy, in one pass: a pixel's
// colour samples as floats (signed), the colour matrix of the plane forms
// (rgbToYCbCrPixel, yCbCrToRgbPixel: the same operations in the same order),
// each result truncated and saturated as kitConvert_32f16s_C1 with kitRndZero
// does it. The same samples as the copies, the float planes and the plane-wide
// conversion, without the float planes.
//
// The matrices' results of 16-bit samples are finite and below 2^18 in
// magnitude, so the truncation toward zero is the integer conversion and the
// saturation an integer clamp (steps that run in vector lanes).
KIT_INLINE short truncToShort(float v) {
    const int i = static_cast<int>(v);
    return static_cast<short>(i < -32768 ? -32768 : (i > 32767 ? 32767 : i));
}

struct ArgbToYcc16Rows {
    const short* src;  // the window's first pixel
    int srcStep;
    short* dst[3];
    int dstStep[3];
    int width;
    ColourOffsets offsets;
    KIT_INLINE void operator()(int y) const {
        const short* __restrict s = kit::rowPtr(src, srcStep, y);
        short* __restrict d0 = kit::rowPtr(dst[0], dstStep[0], y);
        short* __restrict d1 = kit::rowPtr(dst[1], dstStep[1], y);
        short* __restrict d2 = kit::rowPtr(dst[2], dstStep[2], y);
        for (int x = 0; x < width; ++x) {
            float yy, cb, cr;
            rgbToYCbCrPixel(static_cast<float>(s[4 * x + 1]), static_cast<float>(s[4 * x + 2]),
                            static_cast<float>(s[4 * x + 3]), offsets, yy, cb, cr);
            d0[x] = truncToShort(yy);
            d1[x] = truncToShort(cb);
            d2[x] = truncToShort(cr);
        }
    }
};

// (NonNegative: R, G and B below 0 written as 0.)
template <bool NonNegative>
struct YccToArgb16Rows {
    const short* src[3];
    int srcStep[3];
    short* dst;  // the region's first pixel
    int dstStep;
    int width;
    ColourOffsets offsets;
    KIT_INLINE static short put(short v) { return NonNegative && v < 0 ? short{0} : v; }
    KIT_INLINE void operator()(int y) const {
        const short* __restrict s0 = kit::rowPtr(src[0], srcStep[0], y);
        const short* __restrict s1 = kit::rowPtr(src[1], srcStep[1], y);
        const short* __restrict s2 = kit::rowPtr(src[2], srcStep[2], y);
        short* __restrict d = kit::rowPtr(dst, dstStep, y);
        // chunks of the row's R, G, B made in vector lanes, then put between
        // the alpha samples
        constexpr int kChunk = 256;
        short rgb[3][kChunk];
        for (int x0 = 0; x0 < width; x0 += kChunk) {
            const int n = width - x0 < kChunk ? width - x0 : kChunk;
            for (int t = 0; t < n; ++t) {
                float r, g, b;
                yCbCrToRgbPixel(static_cast<float>(s0[x0 + t]), static_cast<float>(s1[x0 + t]),
                                static_cast<float>(s2[x0 + t]), offsets, r, g, b);
                rgb[0][t] = put(truncToShort(r));
                rgb[1][t] = put(truncToShort(g));
                rgb[2][t] = put(truncToShort(b));
            }
            short* __restrict p = d + 4 * static_cast<std::ptrdiff_t>(x0);
            for (int t = 0; t < n; ++t) {
                p[4 * t + 1] = rgb[0][t];
                p[4 * t + 2] = rgb[1][t];
                p[4 * t + 3] = rgb[2][t];
            }
        }
    }
};

// Runs rows over [0, height) in bands on the team when the work is worth it.
template <typename Rows>
void convertRows(const Rows& rows, int width, int height) {
    kit::forRowRanges(height, worthATeam(std::int64_t{6} * width * height),
                      [&](int y0, int y1) { kit::rowsOnPath(rows, y0, y1); });
}

}  // namespace

int getPlanesARGB(const short* data, int step, int srcW, int srcH, int x, int y, Plane<short>& d0, Plane<short>& d1,
                  Plane<short>& d2, Planes3<short>& work) {
    Window win{};
    if (data == nullptr || !d0.holds() || !sameSizeWithStorage(d0, d1) || !sameSizeWithStorage(d0, d2) ||
        !clipWindow(srcW, srcH, x, y, d0.width, d0.height, win))
        return 0;
    const int dw = d0.width, dh = d0.height;
    if (win.left == 0 && win.right == 0 && win.top == 0 && win.bottom == 0) {
        // the window covers the destination: in one pass
        convertRows(ArgbToYcc16Rows{pixelAt(data, step, win.sx, win.sy),
                                    step,
                                    {d0.data, d1.data, d2.data},
                                    {d0.step, d1.step, d2.step},
                                    dw,
                                    colourOffsets(0.0f, 32767.0f)},
                    dw, dh);
        return 1;
    }
    if (work.width != dw || work.height != dh || !work.holds()) work.reallocate(dw, dh);
    Planes3<float> colour(dw, dh);
    const short* src = pixelAt(data, step, win.sx, win.sy);
    const ImSize copied{win.cw, win.ch};
    for (int k = 0; k < 3; ++k) {
        kitCopy_16u_C4C1(reinterpret_cast<const kit16u*>(src + k + 1), step,
                         reinterpret_cast<kit16u*>(work.plane(k)), work.step, copied);
        kitConvert_16s32f_C1(work.plane(k), work.step, colour.row(k, win.top) + win.left, colour.step, copied);
    }
    replicateBorder(colour, win.top, win.bottom, win.left, win.right);
    rgbToYCbCr(colour, 0.0f, 32767.0f);
    Plane<short>* const dst[3] = {&d0, &d1, &d2};
    for (int k = 0; k < 3; ++k)
        kitConvert_32f16s_C1(colour.plane(k), colour.step, dst[k]->data, dst[k]->step, ImSize{dw, dh}, kitRndZero);
    return 1;
}

namespace {

// The conversion reads the three planes with the first one's step (the planes of
// one record share it); the plain copy honours each plane's own.
int putPlanes8u(const unsigned char* const src[3], const int srcStep[3], unsigned char* pixels, int step, int bufW, int bufH,
                int x, int y, int w, int h, int toRgb, Planes3<unsigned char>& work) {
    if (pixels == nullptr || x < 0 || y < 0 || x >= bufW || y >= bufH) return 0;
    w = std::min(w, bufW - x);
    h = std::min(h, bufH - y);
    if (w <= 0 || h <= 0) return 1;
    if (!toRgb) {
        unsigned char* dst = pixelAt(pixels, step, x, y);
        for (int k = 0; k < 3; ++k) kitCopy_8u_C1C4(src[k], srcStep[k], dst + k + 1, step, ImSize{w, h});
        return 1;
    }
    ensureWork(work, w, h);
    // The conversion and the three channel copies band by band in one team
    // region instead of four (see getPlanes8u).
    kit::forRowRanges(h, worthATeam(std::int64_t{4} * w * h), [&](int y0, int y1) {
        const ImSize band{w, y1 - y0};
        const unsigned char* in[3];
        for (int k = 0; k < 3; ++k) in[k] = src[k] + static_cast<std::ptrdiff_t>(y0) * srcStep[0];
        kit8u* const rgb[3] = {work.row(0, y0), work.row(1, y0), work.row(2, y0)};
        kitYCbCrToRgb_8u_P3(in, srcStep[0], rgb, work.step, band);
        unsigned char* dst = pixelAt(pixels, step, x, y + y0);
        for (int k = 0; k < 3; ++k) kitCopy_8u_C1C4(rgb[k], work.step, dst + k + 1, step, band);
    });
    return 1;
}

}  // namespace

int putPlanesARGB(const Plane<unsigned char>& p0, const Plane<unsigned char>& p1, const Plane<unsigned char>& p2,
                  int srcX, int srcY, unsigned char* pixels, int step, int bufW, int bufH, int x, int y, int w,
                  int h, int toRgb, Planes3<unsigned char>& work) {
    const unsigned char* const from[3] = {sampleAt(p0, srcX, srcY), sampleAt(p1, srcX, srcY),
                                          sampleAt(p2, srcX, srcY)};
    const int steps[3] = {p0.step, p1.step, p2.step};
    return putPlanes8u(from, steps, pixels, step, bufW, bufH, x, y, w, h, toRgb, work);
}

int putPlanesARGB(const Planes3<unsigned char>& src, int srcX, int srcY, unsigned char* pixels, int step, int bufW,
                  int bufH, int x, int y, int w, int h, int toRgb, Planes3<unsigned char>& work) {
    const unsigned char* const from[3] = {src.row(0, srcY) + srcX, src.row(1, srcY) + srcX, src.row(2, srcY) + srcX};
    const int steps[3] = {src.step, src.step, src.step};
    return putPlanes8u(from, steps, pixels, step, bufW, bufH, x, y, w, h, toRgb, work);
}

int putPlanesARGB(const Plane<short>& p0, const Plane<short>& p1, const Plane<short>& p2, int srcX, int srcY,
                  short* pixels, int step, int bufW, int bufH, int x, int y, int w, int h, int toRgb,
                  Planes3<short>&, bool nonNegative) {
    if (pixels == nullptr || x < 0 || y < 0 || x >= bufW || y >= bufH) return 0;
    w = std::min(w, bufW - x);
    h = std::min(h, bufH - y);
    if (w <= 0 || h <= 0) return 1;
    const ImSize size{w, h};
    const short* from[3] = {sampleAt(p0, srcX, srcY), sampleAt(p1, srcX, srcY), sampleAt(p2, srcX, srcY)};
    int fromStep[3] = {p0.step, p1.step, p2.step};
    if (toRgb) {
        // in one pass
        auto convert = [&](auto rows) {
            rows.src[0] = from[0], rows.src[1] = from[1], rows.src[2] = from[2];
            rows.srcStep[0] = fromStep[0], rows.srcStep[1] = fromStep[1], rows.srcStep[2] = fromStep[2];
            rows.dst = pixelAt(pixels, step, x, y);
            rows.dstStep = step;
            rows.width = w;
            rows.offsets = colourOffsets(0.0f, 32767.0f);
            convertRows(rows, w, h);
        };
        if (nonNegative)
            convert(YccToArgb16Rows<true>{});
        else
            convert(YccToArgb16Rows<false>{});
        return 1;
    }
    short* dst = pixelAt(pixels, step, x, y);
    for (int k = 0; k < 3; ++k)
        kitCopy_16u_C1C4(reinterpret_cast<const kit16u*>(from[k]), fromStep[k], reinterpret_cast<kit16u*>(dst + k + 1),
                         step, size);
    if (nonNegative) {
        const kit16s zero[3] = {0, 0, 0};
        kitThresholdLT_16s_AC4I(dst + 1, step, size, zero);
    }
    return 1;
}
