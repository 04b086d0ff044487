#include "image/colour_convert.h"

#include <cstdint>

#include "image/plane_routines.h"
#include "kit/kit.h"

namespace {

// Range offsets as fractions of the sample range: 16/255 and 128/255.
constexpr float kOffsetY = 0.0627451f;
constexpr float kOffsetC = 0.50196081f;

using plane_detail::sampleAt;

bool rectInside(const ImRect& r, int width, int height) {
    return r.x >= 0 && r.y >= 0 && r.width >= 0 && r.height >= 0 &&
           static_cast<std::int64_t>(r.x) + r.width <= width && static_cast<std::int64_t>(r.y) + r.height <= height;
}

// Offsets of the Y, Cb and Cr planes for the sample range lo..hi.
struct RangeOffsets {
    float v[3];
    RangeOffsets(float lo, float hi) {
        const float range = hi - lo;
        v[0] = range * kOffsetY;
        v[1] = v[2] = range * kOffsetC;
    }
};

// One output plane of a 3 x 3 colour matrix: `terms` products of an input plane
// and its coefficient, summed in this order.
struct MatrixRow {
    int terms;
    int input[3];
    float coef[3];
};

// In place over the whole planes: p = M (p - inOffset) + outOffset, a null offset
// leaving that step out. The offsets go through the kit's AddC on each plane; each
// output is summed in its own scratch plane (the next one holding the product to
// add), so every row reads the unchanged inputs.
void applyMatrix(Planes3<float>& p, const MatrixRow (&m)[3], const float* inOffset, const float* outOffset) {
    Planes4 s(p.width, p.height);
    const ImSize size = p.size();
    const int ps = p.step;
    const int ss = s.step;
    float* const scratch[4] = {s.plane0, s.plane1, s.plane2, s.plane3};
    if (inOffset != nullptr)
        for (int k = 0; k < 3; ++k) kitAddC_32f_C1I(-inOffset[k], p.plane(k), ps, size);
    for (int k = 0; k < 3; ++k) {
        float* const sum = scratch[k];
        float* const term = scratch[k + 1];
        kitMulC_32f_C1(p.plane(m[k].input[0]), ps, m[k].coef[0], sum, ss, size);
        for (int t = 1; t < m[k].terms; ++t) {
            kitMulC_32f_C1(p.plane(m[k].input[t]), ps, m[k].coef[t], term, ss, size);
            kitAdd_32f_C1I(term, ss, sum, ss, size);
        }
        if (outOffset != nullptr) kitAddC_32f_C1I(outOffset[k], sum, ss, size);
    }
    for (int k = 0; k < 3; ++k) kitCopy_32f_C1(scratch[k], ss, p.plane(k), ps, size);
}

// The 16-bit ARGB converters: colour samples 1..3 through three float planes and
// back, clamped at 32768, rounded to nearest (ties to even); sample 0 untouched.
int convertArgb16u(unsigned short* buffer, int step, int width, int height,
                   int (*convert)(Planes3<float>&, float, float)) {
    Planes3<float> planes(width, height);
    Plane<unsigned short> scratch(width, height);
    const ImSize size{width, height};
    for (int k = 1; k <= 3; ++k) {
        kitCopy_16u_C4C1(buffer + k, step, scratch.data, scratch.step, size);
        kitConvert_16u32f_C1(scratch.data, scratch.step, planes.plane(k - 1), planes.step, size);
    }
    convert(planes, 0.0f, 32768.0f);
    for (int k = 1; k <= 3; ++k) {
        kitThresholdGT_32f_C1I(planes.plane(k - 1), planes.step, size, 32768.0f);
        kitConvert_32f16u_C1(planes.plane(k - 1), planes.step, scratch.data, scratch.step, size, kitRndNear);
        kitCopy_16u_C1C4(scratch.data, scratch.step, buffer + k, step, size);
    }
    return 1;
}

// Packed float plane of the given size with every sample 0.
Plane<float> zeroPacked(int width, int height) {
    Plane<float> packed(width, height, 3);
    kitSet_32f_C1(0.0f, packed.data, packed.step, ImSize{3 * width, height});
    return packed;
}

// R, G, B of the video engine's 16-bit samples hold 0..32767: a colour beyond
// them (a strong chroma on black or white) is clamped, never written negative.
void clampToSampleRange(Plane<float>& packed) {
    const float lows[3] = {0.0f, 0.0f, 0.0f};
    const float limits[3] = {32767.0f, 32767.0f, 32767.0f};
    kitThresholdLT_32f_C3I(packed.data, packed.step, packed.size(), lows);
    kitThresholdGT_32f_C3I(packed.data, packed.step, packed.size(), limits);
}

// The Y, U, V planes of yuv (whole size) to packed 16-bit RGB: float planes, the
// rectangle converted, every channel clamped to 0..32767, then the final conversion.
template <typename D>
int yuvToRgbPacked(const Planes3<short>& yuv, Plane<D>& rgb, ImRect rect) {
    Planes3<float> planes;
    convertImage(yuv, planes);
    Plane<float> packed = zeroPacked(yuv.width, yuv.height);
    yuvToRgb(planes, packed, rect);
    clampToSampleRange(packed);
    convertImage(packed, rgb, packed3);
    return 1;
}

}  // namespace

int yCbCrToRgb(Planes3<float>& p, float lo, float hi) {
    // R = 1.164 Y' + 1.596 Cr'; G = 1.164 Y' - 0.813 Cr' - 0.392 Cb'; B = 1.164 Y' + 2.017 Cb'
    static constexpr MatrixRow kToRgb[3] = {
        {2, {0, 2, 0}, {1.164f, 1.596f, 0.0f}},
        {3, {0, 2, 1}, {1.164f, -0.813f, -0.392f}},
        {2, {0, 1, 0}, {1.164f, 2.017f, 0.0f}},
    };
    const RangeOffsets offsets(lo, hi);
    applyMatrix(p, kToRgb, offsets.v, nullptr);
    return 1;
}

int rgbToYCbCr(Planes3<float>& p, float lo, float hi) {
    // Y = 0.257 R + 0.504 G + 0.098 B; Cb = -0.148 R - 0.291 G + 0.439 B;
    // Cr = 0.439 R - 0.368 G - 0.071 B; then the range offsets.
    static constexpr MatrixRow kToYCbCr[3] = {
        {3, {0, 1, 2}, {0.257f, 0.504f, 0.098f}},
        {3, {0, 1, 2}, {-0.148f, -0.291f, 0.439f}},
        {3, {0, 1, 2}, {0.439f, -0.368f, -0.071f}},
    };
    const RangeOffsets offsets(lo, hi);
    applyMatrix(p, kToYCbCr, nullptr, offsets.v);
    return 1;
}

int yCbCrToRgbARGB_16u(unsigned short* buffer, int step, int width, int height) {
    return convertArgb16u(buffer, step, width, height, yCbCrToRgb);
}

int rgbToYCbCrARGB_16u(unsigned short* buffer, int step, int width, int height) {
    return convertArgb16u(buffer, step, width, height, rgbToYCbCr);
}

int noColorConversion(unsigned short*, int, int, int) { return 1; }

int rgbToYuv(const Plane<float>& rgb, Planes3<float>& yuv, ImRect rect) {
    if (!rectInside(rect, rgb.width, rgb.height) || !rectInside(rect, yuv.width, yuv.height)) return 0;
    if (rect.width == 0 || rect.height == 0) return 1;  // nothing to convert
    Plane<float> t(rect.width, rect.height);
    const ImSize size{rect.width, rect.height};
    const float* src = sampleAt(rgb.data, rgb.step, 3 * rect.x, rect.y);
    float* const y = sampleAt(yuv.plane0, yuv.step, rect.x, rect.y);
    float* const u = sampleAt(yuv.plane1, yuv.step, rect.x, rect.y);
    float* const v = sampleAt(yuv.plane2, yuv.step, rect.x, rect.y);
    const int ys = yuv.step;

    kitCopy_32f_C3C1(src, rgb.step, t.data, t.step, size);  // R
    kitMulC_32f_C1(t.data, t.step, 0.299f, y, ys, size);
    kitMulC_32f_C1(t.data, t.step, -0.147f, u, ys, size);
    kitMulC_32f_C1(t.data, t.step, 0.615f, v, ys, size);

    kitCopy_32f_C3C1(src + 1, rgb.step, t.data, t.step, size);  // G: 0.587, -0.289, -0.515
    kitMulC_32f_C1I(0.587f, t.data, t.step, size);
    kitAdd_32f_C1I(t.data, t.step, y, ys, size);
    kitMulC_32f_C1I(-0.49233389f, t.data, t.step, size);
    kitAdd_32f_C1I(t.data, t.step, u, ys, size);
    kitMulC_32f_C1I(1.7820069f, t.data, t.step, size);
    kitAdd_32f_C1I(t.data, t.step, v, ys, size);

    kitCopy_32f_C3C1(src + 2, rgb.step, t.data, t.step, size);  // B: 0.114, 0.436, -0.100
    kitMulC_32f_C1I(0.114f, t.data, t.step, size);
    kitAdd_32f_C1I(t.data, t.step, y, ys, size);
    kitMulC_32f_C1I(3.8245614f, t.data, t.step, size);
    kitAdd_32f_C1I(t.data, t.step, u, ys, size);
    kitMulC_32f_C1I(-0.22935781f, t.data, t.step, size);
    kitAdd_32f_C1I(t.data, t.step, v, ys, size);
    return 1;
}

int yuvToRgb(const Planes3<float>& yuv, Plane<float>& rgb, ImRect rect) {
    if (!rectInside(rect, rgb.width, rgb.height) || !rectInside(rect, yuv.width, yuv.height)) return 0;
    if (rect.width == 0 || rect.height == 0) return 1;  // nothing to convert
    Plane<float> t(rect.width, rect.height);
    const ImSize size{rect.width, rect.height};
    float* const dst = sampleAt(rgb.data, rgb.step, 3 * rect.x, rect.y);
    const float* const y = sampleAt(yuv.plane0, yuv.step, rect.x, rect.y);
    const float* const u = sampleAt(yuv.plane1, yuv.step, rect.x, rect.y);
    const float* const v = sampleAt(yuv.plane2, yuv.step, rect.x, rect.y);
    const int ys = yuv.step;

    // R = Y + 1.14 V
    kitMulC_32f_C1(v, ys, 1.14f, t.data, t.step, size);
    kitAdd_32f_C1I(y, ys, t.data, t.step, size);
    kitCopy_32f_C1C3(t.data, t.step, dst, rgb.step, size);
    // B = Y + 2.032 U
    kitMulC_32f_C1(u, ys, 2.032f, t.data, t.step, size);
    kitAdd_32f_C1I(y, ys, t.data, t.step, size);
    kitCopy_32f_C1C3(t.data, t.step, dst + 2, rgb.step, size);
    // G = Y - 0.394 (U + 1.4746193 V) = Y - 0.394 U - 0.581 V
    kitMulC_32f_C1(v, ys, 1.4746193f, t.data, t.step, size);
    kitAdd_32f_C1I(u, ys, t.data, t.step, size);
    kitMulC_32f_C1I(-0.394f, t.data, t.step, size);
    kitAdd_32f_C1I(y, ys, t.data, t.step, size);
    kitCopy_32f_C1C3(t.data, t.step, dst + 1, rgb.step, size);
    return 1;
}

int rgbPackedToYuv_16u(const Plane<unsigned short>& src, Planes3<short>& yuv, ImRect rect) {
    Planes3<float> planes(src.width, src.height);
    fillPlanes3(0.0f, planes);
    Plane<float> packed(src.width, src.height, 3);
    convertImage(src, packed, packed3);
    rgbToYuv(packed, planes, rect);
    convertImage(planes, yuv);
    return 1;
}

int yuvToRgbBuffer_16s(short* buffer, int step, int width, int height) {
    Planes3<float> planes(width, height);
    Plane<float> packed(width, height, 3);
    const ImSize size{width, height};
    kitConvert_16s32f_C3(buffer, step, packed.data, packed.step, size);
    for (int k = 0; k < 3; ++k) kitCopy_32f_C3C1(packed.data + k, packed.step, planes.plane(k), planes.step, size);
    yuvToRgb(planes, packed, ImRect{0, 0, width, height});
    clampToSampleRange(packed);
    kitConvert_32f16s_C3(packed.data, packed.step, buffer, step, size, kitRndNear);
    return 1;
}

int yuvToRgbPacked_16s(const Planes3<short>& yuv, Plane<short>& rgb, ImRect rect) {
    return yuvToRgbPacked(yuv, rgb, rect);
}

int yuvToRgbPacked_16u(const Planes3<short>& yuv, Plane<unsigned short>& rgb, ImRect rect) {
    return yuvToRgbPacked(yuv, rgb, rect);
}
