// Colour conversions. The float conversions work on chunks of a row: the
// interleaved samples are split into three short arrays, converted with
// branch-free per-sample code (both alternatives computed, then selected) that
// the compiler vectorises on both code paths, and interleaved back. A chunk is
// read completely before it is written, so the source may be the destination.
#include "kit/kit_color.h"

#include <bit>
#include <cstddef>
#include <cstdint>

#include "kit/kit_engine.h"

namespace {

using kit::rowPtr;

// Pixels per chunk. The last chunk of a row is shorter: a width of 150 runs as 64, 64 and 22. It
// also bounds the stack arrays of each row functor, six of 64 floats in HlsRow.
constexpr int kChunk = 64;  // pixels per chunk of the float conversions

// ---- RGB <-> HLS -------------------------------------------------------------------

// c ? a : b as a bit mask select. The conversions compute every alternative
// and every comparison unconditionally and pick with this, so their loops hold
// no conditionally executed floating-point operation and vectorise.
KIT_INLINE double sel(bool c, double a, double b) {
    // 0 - 1 wraps to all ones, so m is all ones for true and zero for false. The and/or then takes
    // every bit of a or of b, so an unused alternative that is NaN or infinite never leaks into
    // the result.
    const std::uint64_t m = 0u - static_cast<std::uint64_t>(c);
    return std::bit_cast<double>((std::bit_cast<std::uint64_t>(a) & m) | (std::bit_cast<std::uint64_t>(b) & ~m));
}

// The float form of sel, with a 32-bit mask.
KIT_INLINE float self(bool c, float a, float b) {
    const std::uint32_t m = 0u - static_cast<std::uint32_t>(c);
    return std::bit_cast<float>((std::bit_cast<std::uint32_t>(a) & m) | (std::bit_cast<std::uint32_t>(b) & ~m));
}

// Both directions compute in double and round once to float when they store:
// a float RGB -> HLS -> RGB round trip then comes back within an ulp or so, which
// keeps 16-bit host samples (imported with a margin of 0.01 / 32768) on their level.
KIT_INLINE void rgbToHlsChunk(const float* r, const float* g, const float* b, float* h, float* l, float* s, int n) {
    for (int i = 0; i < n; ++i) {
        const double R = r[i], G = g[i], B = b[i];
        double mx = sel(R > G, R, G);
        mx = sel(B > mx, B, mx);
        double mn = sel(R < G, R, G);
        mn = sel(B < mn, B, mn);
        // For grey input d is 0, so num / d and sometimes S become NaN or infinite. Black gives
        // sum = 0 and S = 0 / 0. These values are computed anyway and replaced through grey below,
        // so the loop needs no branch.
        const double d = mx - mn;
        const double sum = mx + mn;
        const double L = sum * 0.5;
        const double S = d / sel(L <= 0.5, sum, 2.0 - sum);
        // The sector of the maximum sets the hue in sixths: from 0 for R, 2 for G and 4 for B. On
        // ties isR wins, then isG. Example: R = 1, G = 0.5, B = 0 gives d = 1, num = 0.5, off = 0,
        // h0 = 1/12.
        const bool isR = mx == R;
        const bool isG = mx == G;
        const double num = sel(isR, G - B, sel(isG, B - R, R - G));
        const double off = sel(isR, 0.0, sel(isG, 2.0, 4.0));
        const double h0 = (off + num / d) / 6.0;
        // h0 is negative only when R is the maximum and B > G, and then it wraps by one turn.
        // Example: R = 1, G = 0, B = 0.5 gives h0 = -1/12, stored as 11/12.
        const float H = static_cast<float>(sel(h0 < 0.0, h0 + 1.0, h0));
        // A spread of at most 2^-23 counts as grey, with hue and saturation 0. A tiny negative h0
        // plus 1 can round to 1.0f, which is reset to 0 so that H stays in [0, 1).
        const bool grey = d <= 0x1p-23;
        h[i] = self(grey || H >= 1.0f, 0.0f, H);
        l[i] = static_cast<float>(L);
        s[i] = self(grey, 0.0f, static_cast<float>(S));
    }
}

// t is the hue in sixths, shifted by the channel. One step of 6 brings any t in [-6, 12) into [0,
// 6). On [0, 1) the channel rises from m1 to m2, it holds m2 until 3, falls until 4 and holds m1
// after that. Example: t = 3.5 gives the midpoint m1 + dm / 2.
KIT_INLINE double hlsChannel(double t, double m1, double m2) {
    t = sel(t >= 6.0, t - 6.0, t);
    t = sel(t < 0.0, t + 6.0, t);
    const double dm = m2 - m1;
    const double rise = m1 + dm * t;
    const double fall = m1 + dm * (4.0 - t);
    const bool below1 = t < 1.0, below3 = t < 3.0, below4 = t < 4.0;
    return sel(below1, rise, sel(below3, m2, sel(below4, fall, m1)));
}

KIT_INLINE void hlsToRgbChunk(const float* h, const float* l, const float* s, float* r, float* g, float* b, int n) {
    for (int i = 0; i < n; ++i) {
        const double H = h[i], L = l[i], S = s[i];
        // m2 is the largest channel and m1 = 2L - m2 the smallest, so their mean is L. Example: L
        // = 0.5, S = 1 gives m2 = 1, m1 = 0.
        const double m2 = sel(L <= 0.5, L * (1.0 + S), (L + S) - L * S);
        const double m1 = 2.0 * L - m2;
        const double h6 = H * 6.0;
        // Red is taken 2 sixths ahead of the hue and blue 2 behind. Example: H = 1/12 gives h6 =
        // 0.5. Red's t is 2.5, so R = 1. Green's t is 0.5, so G = 0.5. Blue's t is -1.5, wrapped
        // to 4.5, so B = 0. This is the forward example's (1, 0.5, 0) again.
        const double R = hlsChannel(h6 + 2.0, m1, m2);
        const double G = hlsChannel(h6, m1, m2);
        const double B = hlsChannel(h6 - 2.0, m1, m2);
        // S = 0, which rgbToHlsChunk stores for grey, gives L on all three channels.
        const bool grey = S == 0.0;
        r[i] = static_cast<float>(sel(grey, L, R));
        g[i] = static_cast<float>(sel(grey, L, G));
        b[i] = static_cast<float>(sel(grey, L, B));
    }
}

// Row functor for runRows: y is a row index within the region, and each call converts that whole
// row.
template <bool ToHls>
struct HlsRow {
    const float* src;
    int srcStep;
    float* dst;
    int dstStep;
    int width;

    KIT_INLINE void operator()(int y) const {
        const float* s = rowPtr(src, srcStep, y);
        float* d = rowPtr(dst, dstStep, y);
        // The interleaved samples are split into planes so that the chunk functions see plain
        // per-lane arrays. The outputs go to separate arrays, so a chunk's outputs never land on
        // its inputs.
        float a[kChunk], b[kChunk], c[kChunk], oa[kChunk], ob[kChunk], oc[kChunk];
        for (int x0 = 0; x0 < width; x0 += kChunk) {
            const int n = width - x0 < kChunk ? width - x0 : kChunk;
            // Widened before multiplying, so the offset is formed in pointer width.
            const float* sp = s + 3 * static_cast<std::ptrdiff_t>(x0);
            for (int i = 0; i < n; ++i) {
                a[i] = sp[3 * i];
                b[i] = sp[3 * i + 1];
                c[i] = sp[3 * i + 2];
            }
            if constexpr (ToHls)
                rgbToHlsChunk(a, b, c, oa, ob, oc, n);
            else
                hlsToRgbChunk(a, b, c, oa, ob, oc, n);
            float* dp = d + 3 * static_cast<std::ptrdiff_t>(x0);
            for (int i = 0; i < n; ++i) {
                dp[3 * i] = oa[i];
                dp[3 * i + 1] = ob[i];
                dp[3 * i + 2] = oc[i];
            }
        }
    }
};

template <bool ToHls>
int hls(const float* src, int srcStep, float* dst, int dstStep, ImSize roi) {
    // A nonzero status from checkImage is returned as it is, and the image is left untouched.
    if (const int st = kit::checkImage(roi, src, dst)) return st;
    kit::runRows(HlsRow<ToHls>{src, srcStep, dst, dstStep, roi.width}, roi.height,
                 static_cast<std::size_t>(roi.width) * 3 * sizeof(float), kit::Split::elementwise);
    return kitStsNoErr;
}

// ---- colour twist ------------------------------------------------------------------

struct TwistRow {
    float* p0;
    float* p1;
    float* p2;
    int step;
    int width;
    // A copy of the 3 x 4 twist. Row i gives output channel i, and column 3 is added as a
    // constant.
    float m[3][4];

    KIT_INLINE void operator()(int y) const {
        float* a = rowPtr(p0, step, y);
        float* b = rowPtr(p1, step, y);
        float* c = rowPtr(p2, step, y);
        const float m00 = m[0][0], m01 = m[0][1], m02 = m[0][2], m03 = m[0][3];
        const float m10 = m[1][0], m11 = m[1][1], m12 = m[1][2], m13 = m[1][3];
        const float m20 = m[2][0], m21 = m[2][1], m22 = m[2][2], m23 = m[2][3];
        float u[kChunk], v[kChunk], w[kChunk];
        for (int x0 = 0; x0 < width; x0 += kChunk) {
            const int n = width - x0 < kChunk ? width - x0 : kChunk;
            float* pa = a + x0;
            float* pb = b + x0;
            float* pc = c + x0;
            for (int i = 0; i < n; ++i) {
                const float s0 = pa[i], s1 = pb[i], s2 = pc[i];
                // Each output is a row of m applied to (s0, s1, s2, 1).
                u[i] = ((m00 * s0 + m01 * s1) + m02 * s2) + m03;
                v[i] = ((m10 * s0 + m11 * s1) + m12 * s2) + m13;
                w[i] = ((m20 * s0 + m21 * s1) + m22 * s2) + m23;
            }
            // The stores come only after all three outputs of the chunk exist. So every pa[i],
            // pb[i] and pc[i] is read before any of them is overwritten in place.
            for (int i = 0; i < n; ++i) pa[i] = u[i];
            for (int i = 0; i < n; ++i) pb[i] = v[i];
            for (int i = 0; i < n; ++i) pc[i] = w[i];
        }
    }
};

// ---- 8-bit YCbCr ---------------------------------------------------------------------

KIT_INLINE std::uint8_t clamp8(std::int32_t v) {
    // Saturates to 0 .. 255.
    v = v < 0 ? 0 : v;
    return static_cast<std::uint8_t>(v > 255 ? 255 : v);
}

KIT_INLINE void rgbToYCbCr(std::int32_t r, std::int32_t g, std::int32_t b, std::uint8_t& y, std::uint8_t& cb,
                           std::uint8_t& cr) {
    // Fixed point with 16 fraction bits: (16 << 16) adds 16 to the result, and 32768 rounds to
    // nearest before the shift. A negative sum shifts arithmetically and is then clamped. Example:
    // black, r = g = b = 0, gives (1048576 + 32768) >> 16 = 16.
    y = clamp8((16843 * r + 33030 * g + 6423 * b + (16 << 16) + 32768) >> 16);
    cb = clamp8((-9699 * r - 19071 * g + 28770 * b + (128 << 16) + 32768) >> 16);
    cr = clamp8((28770 * r - 24117 * g - 4653 * b + (128 << 16) + 32768) >> 16);
}

KIT_INLINE void yCbCrToRgb(std::int32_t y, std::int32_t cb, std::int32_t cr, std::uint8_t& r, std::uint8_t& g,
                           std::uint8_t& b) {
    // yy holds the rounding term once for all three channels. Example: y = 16, cb = cr = 128 gives
    // 32768 >> 16 = 0 on every channel.
    const std::int32_t yy = 76284 * (y - 16) + 32768;
    const std::int32_t u = cb - 128, v = cr - 128;
    r = clamp8((yy + 104595 * v) >> 16);
    g = clamp8((yy - 25690 * u - 53281 * v) >> 16);
    b = clamp8((yy + 132186 * u) >> 16);
}

// The direction is chosen at compile time. a, b, c are the three input samples in order, and x, y,
// z receive the outputs.
template <bool ToYCbCr>
KIT_INLINE void convert8(std::int32_t a, std::int32_t b, std::int32_t c, std::uint8_t& x, std::uint8_t& y,
                         std::uint8_t& z) {
    if constexpr (ToYCbCr)
        rgbToYCbCr(a, b, c, x, y, z);
    else
        yCbCrToRgb(a, b, c, x, y, z);
}

// Packed pixels of PixelSize bytes, samples 0..2 converted.
template <bool ToYCbCr, int PixelSize>
struct Packed8Row {
    const std::uint8_t* src;
    int srcStep;
    std::uint8_t* dst;
    int dstStep;
    int width;

    KIT_INLINE void operator()(int y) const {
        const std::uint8_t* s = rowPtr(src, srcStep, y);
        std::uint8_t* d = rowPtr(dst, dstStep, y);
        for (int x = 0; x < width; ++x) {
            // PixelSize bytes per pixel, 3 or 4 in the entries below. With 4, the fourth byte is
            // neither read nor written, so dst keeps its own.
            const std::uint8_t* sp = s + static_cast<std::ptrdiff_t>(PixelSize) * x;
            std::uint8_t* dp = d + static_cast<std::ptrdiff_t>(PixelSize) * x;
            std::uint8_t o0, o1, o2;
            convert8<ToYCbCr>(sp[0], sp[1], sp[2], o0, o1, o2);
            dp[0] = o0;
            dp[1] = o1;
            dp[2] = o2;
        }
    }
};

template <bool ToYCbCr>
struct Planar8Row {
    const std::uint8_t* s0;
    const std::uint8_t* s1;
    const std::uint8_t* s2;
    int srcStep;
    std::uint8_t* d0;
    std::uint8_t* d1;
    std::uint8_t* d2;
    int dstStep;
    int width;

    KIT_INLINE void operator()(int y) const {
        const std::uint8_t* a = rowPtr(s0, srcStep, y);
        const std::uint8_t* b = rowPtr(s1, srcStep, y);
        const std::uint8_t* c = rowPtr(s2, srcStep, y);
        std::uint8_t* p = rowPtr(d0, dstStep, y);
        std::uint8_t* q = rowPtr(d1, dstStep, y);
        std::uint8_t* r = rowPtr(d2, dstStep, y);
        std::uint8_t u[kChunk], v[kChunk], w[kChunk];
        for (int x0 = 0; x0 < width; x0 += kChunk) {
            const int n = width - x0 < kChunk ? width - x0 : kChunk;
            // Converts the chunk into u, v, w first, then stores each plane in its own loop.
            for (int i = 0; i < n; ++i) convert8<ToYCbCr>(a[x0 + i], b[x0 + i], c[x0 + i], u[i], v[i], w[i]);
            for (int i = 0; i < n; ++i) p[x0 + i] = u[i];
            for (int i = 0; i < n; ++i) q[x0 + i] = v[i];
            for (int i = 0; i < n; ++i) r[x0 + i] = w[i];
        }
    }
};

template <bool ToYCbCr, int PixelSize>
int packed8(const kit8u* src, int srcStep, kit8u* dst, int dstStep, ImSize roi) {
    if (const int st = kit::checkImage(roi, src, dst)) return st;
    kit::runRows(Packed8Row<ToYCbCr, PixelSize>{src, srcStep, dst, dstStep, roi.width}, roi.height,
                 static_cast<std::size_t>(roi.width) * PixelSize, kit::Split::elementwise);
    return kitStsNoErr;
}

template <bool ToYCbCr>
int planar8(const kit8u* const src[3], int srcStep, kit8u* const dst[3], int dstStep, ImSize roi) {
    // The pointer arrays are checked before they are indexed. checkImage then checks all six
    // planes.
    if (src == nullptr || dst == nullptr) return kitStsNullPtrErr;
    if (const int st = kit::checkImage(roi, src[0], src[1], src[2], dst[0], dst[1], dst[2])) return st;
    kit::runRows(Planar8Row<ToYCbCr>{src[0], src[1], src[2], srcStep, dst[0], dst[1], dst[2], dstStep, roi.width},
                 roi.height, static_cast<std::size_t>(roi.width) * 3, kit::Split::elementwise);
    return kitStsNoErr;
}

// ---- grey --------------------------------------------------------------------------

struct GrayRow {
    const std::uint8_t* src;
    int srcStep;
    std::uint8_t* dst;
    int dstStep;
    int width;
    // Channel weights scaled by 4096, as grayWeight gives them.
    std::int32_t w0, w1, w2;

    KIT_INLINE void operator()(int y) const {
        const std::uint8_t* s = rowPtr(src, srcStep, y);
        std::uint8_t* d = rowPtr(dst, dstStep, y);
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = s + 4 * static_cast<std::ptrdiff_t>(x);
            // The fourth byte of each pixel is ignored. >> 12 removes the scale by truncating
            // toward minus infinity, with no rounding term. Example: weights 1024 on (200, 200,
            // 200) give 614400 >> 12 = 150.
            d[x] = clamp8((w0 * p[0] + w1 * p[1] + w2 * p[2]) >> 12);
        }
    }
};

// round-half-even(c * 4096), limited to +/-2^20 so the weighted sum fits 32 bits.
std::int32_t grayWeight(float c) {
    // With each weight at most 2^20, three products with 255 sum to at most 3 * 255 * 2^20, about
    // 8.0e8. This stays below 2^31.
    constexpr float limit = 1048576.0f;
    float v = kit::roundHalfEven(c * 4096.0f);
    v = v > limit ? limit : v;
    v = v < -limit ? -limit : v;
    // Only NaN fails v == v, and it becomes weight 0.
    v = v == v ? v : 0.0f;
    return static_cast<std::int32_t>(v);
}

}  // namespace

int kitRgbToHls_32f_C3(const kit32f* src, int srcStep, kit32f* dst, int dstStep, ImSize roi) {
    return hls<true>(src, srcStep, dst, dstStep, roi);
}

int kitHlsToRgb_32f_C3(const kit32f* src, int srcStep, kit32f* dst, int dstStep, ImSize roi) {
    return hls<false>(src, srcStep, dst, dstStep, roi);
}

// The pointer array is checked before its three planes are read.
int kitColorTwist_32f_P3I(kit32f* const srcDst[3], int srcDstStep, ImSize roi, const kit32f twist[3][4]) {
    if (srcDst == nullptr) return kitStsNullPtrErr;
    if (const int st = kit::checkImage(roi, srcDst[0], srcDst[1], srcDst[2], twist)) return st;
    // m starts zeroed by {} and is then filled from twist, so the functor holds its own copy of
    // the matrix.
    TwistRow row{srcDst[0], srcDst[1], srcDst[2], srcDstStep, roi.width, {}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) row.m[i][j] = twist[i][j];
    kit::runRows(row, roi.height, static_cast<std::size_t>(roi.width) * 3 * sizeof(float), kit::Split::elementwise);
    return kitStsNoErr;
}

int kitRgbToYCbCr_8u_P3(const kit8u* const src[3], int srcStep, kit8u* const dst[3], int dstStep, ImSize roi) {
    return planar8<true>(src, srcStep, dst, dstStep, roi);
}

int kitYCbCrToRgb_8u_P3(const kit8u* const src[3], int srcStep, kit8u* const dst[3], int dstStep, ImSize roi) {
    return planar8<false>(src, srcStep, dst, dstStep, roi);
}

int kitRgbToYCbCr_8u_AC4(const kit8u* src, int srcStep, kit8u* dst, int dstStep, ImSize roi) {
    return packed8<true, 4>(src, srcStep, dst, dstStep, roi);
}

int kitYCbCrToRgb_8u_AC4(const kit8u* src, int srcStep, kit8u* dst, int dstStep, ImSize roi) {
    return packed8<false, 4>(src, srcStep, dst, dstStep, roi);
}

int kitYCbCrToRgb_8u_C3(const kit8u* src, int srcStep, kit8u* dst, int dstStep, ImSize roi) {
    return packed8<false, 3>(src, srcStep, dst, dstStep, roi);
}

int kitColorToGray_8u_AC4(const kit8u* src, int srcStep, kit8u* dst, int dstStep, ImSize roi, const kit32f coeffs[3]) {
    if (const int st = kit::checkImage(roi, src, dst, coeffs)) return st;
    // The weights are converted once per call, not once per row.
    GrayRow row{
        src, srcStep, dst, dstStep, roi.width, grayWeight(coeffs[0]), grayWeight(coeffs[1]), grayWeight(coeffs[2])};
    kit::runRows(row, roi.height, static_cast<std::size_t>(roi.width), kit::Split::elementwise);
    return kitStsNoErr;
}
