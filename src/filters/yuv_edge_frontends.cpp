/*
 * Front-ends that carry host pixel buffers of several sample types through CYuvEdge and back. Each
 * entry point packs its twelve arguments into a Settings value, returns early on a zero width or
 * height, reads the pixels into float planes scaled toward the unit range, runs a freshly
 * configured CYuvEdge on them with runEdgePath, and writes the inner area back with a conversion
 * that truncates or rounds and clamps for its sample type. The RGB path converts packed RGB to Y,
 * U, V and back; the others take the host's three samples as Y, U, V directly. The bordered
 * front-ends give the planes a replicated margin that the filters read but that is never written
 * back. Row loops go through forRows, which splits large images across the thread team.
 */
#include "filters/yuv_edge_frontends.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "filters/edge_enhancer.h"
#include "filters/yuv_edge.h"
#include "image/colour_convert.h"
#include "image/plane_routines.h"
#include "kit/kit.h"
#include "kit/kit_engine.h"

namespace {

// Width of the replicated margin around the image in the bordered front-ends and in enhEdgeARGB;
// it gives the filters neighbours to read beyond the image edge.
constexpr int kMargin = 8;  // repeated margin of the bordered front-ends

// The twelve settings shared by every front-end, in argument order.
struct Settings {
    // Fields follow the front-ends' argument order, so the brace initialisers below fill them by
    // position; reordering a field here moves a setting without any compile error.
    double detailGain, softness, sigmaX, sigmaY, edgeGain, chromaSigmaX, chromaSigmaY;
    int chromaShiftX, chromaShiftY;
    double guideRadiusX, guideRadiusY, guideThreshold;

    // Overwrites every setting of e; doubles are stored as floats, the softness
    // without the enhancer's lower bound.
    void applyTo(CYuvEdge& e) const {
        // Each float cast rounds the double to nearest, so a setting close to one of CYuvEdge's
        // thresholds can land on either side of it, as yuv_edge.h describes.
        e.luma.detailGain = static_cast<float>(detailGain);
        e.luma.softness = static_cast<float>(softness);
        e.luma.sigmaX = static_cast<float>(sigmaX);
        e.luma.sigmaY = static_cast<float>(sigmaY);
        e.luma.edgeGain = static_cast<float>(edgeGain);
        e.chromaSigmaX = static_cast<float>(chromaSigmaX);
        e.chromaSigmaY = static_cast<float>(chromaSigmaY);
        // Shifts are copied unclamped; processYUV clamps them to -7..7 on the object it runs on.
        e.chromaShiftX = chromaShiftX;
        e.chromaShiftY = chromaShiftY;
        e.guide.radiusX = static_cast<float>(guideRadiusX);
        e.guide.radiusY = static_cast<float>(guideRadiusY);
        e.guide.threshold = static_cast<float>(guideThreshold);
    }
};

int runEdgePath(const Settings& s, Plane<float>& Y, Plane<float>& U, Plane<float>& V) {
    // The object lives only for this call: it starts from the constructor's state, applyTo
    // overwrites the twelve settings, and nothing carries over to the next front-end call.
    CYuvEdge e;
    s.applyTo(e);
    return e.processYUV(Y, U, V);
}

// Runs f(y) for every row; rows are independent. Large images are split across
// the thread team when no parallel region is active.
template <typename F>
void forRows(int height, std::size_t bytesPerRow, const F& f) {
    // A single row is never split. The size test counts the whole image, e.g. 1000 x 500 pixels at
    // 12 bytes each gives 6,000,000 bytes to rowsWorthATeam.
    const bool split = height > 1 && kit::rowsWorthATeam(bytesPerRow * static_cast<std::size_t>(height));
    // Each range runs its rows in order; ranges may run at the same time, so f must write only to
    // its own row.
    kit::forRowRanges(height, split, [&f](int y0, int y1) {
        for (int y = y0; y < y1; ++y) f(y);
    });
}

template <typename T>
T* hostRow(void* base, std::ptrdiff_t rowStepBytes, int y) {
    // The offset is formed in ptrdiff_t, so rowStep x y does not overflow int on tall images.
    return reinterpret_cast<T*>(static_cast<unsigned char*>(base) + rowStepBytes * static_cast<std::ptrdiff_t>(y));
}

// Truncated toward zero and clamped to lo..hi; NaN gives 0.
int truncClamp(double v, int lo, int hi) {
    // v == v is false only for NaN.
    if (!(v == v)) return 0;
    // The comparisons keep out-of-range values, infinities included, away from the int conversion;
    // with 0..255, -0.7 gives 0, 300.2 gives 255 and 254.9 truncates to 254.
    if (v <= lo) return lo;
    if (v >= hi) return hi;
    return static_cast<int>(v);
}

// Three float planes with a margin of m on every side around a w x h image.
struct YuvPlanes {
    Plane<float> y, u, v;
    int m;
    YuvPlanes(int w, int h, int margin)
        : y(w + 2 * margin, h + 2 * margin), u(w + 2 * margin, h + 2 * margin), v(w + 2 * margin, h + 2 * margin),
          m(margin) {}
    // Any k other than 0 or 1 selects v.
    Plane<float>& plane(int k) { return k == 0 ? y : (k == 1 ? u : v); }
    // row and the returned pointer address the image area, m samples in from each plane edge.
    float* inner(int k, int row) { return plane(k).row(row + m) + m; }
    void replicate() {
        if (m == 0) return;
        // Fills each margin from the inner area, so it must run only once the inner area is
        // complete.
        for (int k = 0; k < 3; ++k) replicateMargins(plane(k), m, m, m, m);
    }
};

// Reads samples first..first+2 of each pixel (pixelStep samples apart) into the
// inner areas of p, as v x scale in float.
template <typename T>
void readTile(void* pixels, std::ptrdiff_t rowStepBytes, std::ptrdiff_t pixelStep, int first, int w, int h,
              float scale, YuvPlanes& p) {
    // The 12 bytes per pixel passed as the work estimate are the three floats written per pixel.
    forRows(h, static_cast<std::size_t>(w) * 12, [&](int y) {
        const T* row = hostRow<T>(pixels, rowStepBytes, y);
        float* dst[3] = {p.inner(0, y), p.inner(1, y), p.inner(2, y)};
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k) dst[k][x] = static_cast<float>(row[x * pixelStep + first + k]) * scale;
    });
    // Runs after forRows returns, so every inner row is filled before the margins copy from it.
    p.replicate();
}

// Writes the inner areas of p back into samples first..first+2 with put(value).
template <typename T, typename Put>
void writeTile(void* pixels, std::ptrdiff_t rowStepBytes, std::ptrdiff_t pixelStep, int first, int w, int h,
               YuvPlanes& p, const Put& put) {
    // Only the w x h inner area is written; whatever the filters left in the margins is dropped.
    forRows(h, static_cast<std::size_t>(w) * 12, [&](int y) {
        T* row = hostRow<T>(pixels, rowStepBytes, y);
        const float* src[3] = {p.inner(0, y), p.inner(1, y), p.inner(2, y)};
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k) row[x * pixelStep + first + k] = put(src[k][x]);
    });
}

void copyPlanes3ToPlanes(const Planes3<float>& from, YuvPlanes& to) {
    // Sizes come from the source; the margin-free YuvPlanes of the RGB path have exactly that
    // size.
    for (int k = 0; k < 3; ++k) kitCopy_32f_C1(from.plane(k), from.step, to.plane(k).data, to.plane(k).step, from.size());
}

void copyPlanesToPlanes3(YuvPlanes& from, Planes3<float>& to) {
    for (int k = 0; k < 3; ++k) kitCopy_32f_C1(from.plane(k).data, from.plane(k).step, to.plane(k), to.step, to.size());
}

// The RGB path for one sample type T (unsigned 8-bit or unsigned 16-bit).
template <typename T>
int yuvEdgeRgbOf(void* pixels, std::ptrdiff_t rowStepSamples, int w, int h, float inScale, float outScale, int maxOut,
                 const Settings& s) {
    // rowStepSamples counts samples of T; hostRow needs the step in bytes.
    const std::ptrdiff_t rowBytes = rowStepSamples * static_cast<std::ptrdiff_t>(sizeof(T));
    const ImRect all{0, 0, w, h};
    // 1. Host samples -> packed float RGB.
    Plane<float> rgb(w, h, 3);
    forRows(h, static_cast<std::size_t>(w) * 12, [&](int y) {
        const T* row = hostRow<T>(pixels, rowBytes, y);
        float* dst = rgb.row(y);
        for (std::ptrdiff_t i = 0; i < 3 * static_cast<std::ptrdiff_t>(w); ++i)
            dst[i] = static_cast<float>(row[i]) * inScale;
    });
    // 2. -> Y, U, V. The packed plane and the three planes are kept for the way
    //    back: fresh blocks of this size cost a page fault per page on first use.
    Planes3<float> yuv(w, h);
    rgbToYuv(rgb, yuv, all);
    // Margin 0 makes each plane exactly w x h, so the copies to and from yuv cover whole planes.
    YuvPlanes p(w, h, 0);
    copyPlanes3ToPlanes(yuv, p);
    // 3.
    runEdgePath(s, p.y, p.u, p.v);
    // 4. -> packed float RGB.
    copyPlanesToPlanes3(p, yuv);
    // yuvToRgb writes into the same packed plane that step 1 filled.
    yuvToRgb(yuv, rgb, all);
    // 5. Truncated and clamped write-back.
    forRows(h, static_cast<std::size_t>(w) * 12, [&](int y) {
        T* row = hostRow<T>(pixels, rowBytes, y);
        const float* src = rgb.row(y);
        for (std::ptrdiff_t i = 0; i < 3 * static_cast<std::ptrdiff_t>(w); ++i)
            row[i] = static_cast<T>(truncClamp(static_cast<double>(src[i] * outScale), 0, maxOut));
    });
    return 1;
}

}  // namespace

int yuvEdgeRGB(int sixteenBit, void* pixels, int rowStep, int width, int height, double detailGain, double softness,
               double sigmaX, double sigmaY, double edgeGain, double chromaSigmaX, double chromaSigmaY,
               int chromaShiftX, int chromaShiftY, double guideRadiusX, double guideRadiusY, double guideThreshold,
               int /*reserved*/) {
    const Settings s{detailGain,   softness,     sigmaX,       sigmaY,       edgeGain,     chromaSigmaX,
                     chromaSigmaY, chromaShiftX, chromaShiftY, guideRadiusX, guideRadiusY, guideThreshold};
    // Zero sizes return before any allocation; the reserved argument is never read.
    if (width == 0 || height == 0) return 1;
    // Any non-zero sixteenBit selects unsigned 16-bit samples, scaled by 1/32768 and written back
    // in 0..32767.
    if (sixteenBit == 0) return yuvEdgeRgbOf<std::uint8_t>(pixels, rowStep, width, height, 1.0f / 256, 256.0f, 255, s);
    return yuvEdgeRgbOf<std::uint16_t>(pixels, rowStep, width, height, 1.0f / 32768, 32768.0f, 32767, s);
}

int yuvEdge_16s_C3(short* pixels, int rowStepBytes, int width, int height, double detailGain, double softness,
                   double sigmaX, double sigmaY, double edgeGain, double chromaSigmaX, double chromaSigmaY,
                   int chromaShiftX, int chromaShiftY, double guideRadiusX, double guideRadiusY,
                   double guideThreshold, int /*reserved*/) {
    const Settings s{detailGain,   softness,     sigmaX,       sigmaY,       edgeGain,     chromaSigmaX,
                     chromaSigmaY, chromaShiftX, chromaShiftY, guideRadiusX, guideRadiusY, guideThreshold};
    if (width == 0 || height == 0) return 1;
    YuvPlanes p(width, height, 0);
    // Both scales are powers of two, so a sample the filters leave unchanged comes back as itself:
    // 1000 -> 0.0152587890625 -> 1000.
    readTile<short>(pixels, rowStepBytes, 3, 0, width, height, 1.0f / 65536, p);
    runEdgePath(s, p.y, p.u, p.v);
    writeTile<short>(pixels, rowStepBytes, 3, 0, width, height, p, [](float f) {
        // The range is -32767..32767, so -32768 is never written; e.g. -40000.3 gives -32767 and
        // -12.9 truncates to -12.
        return static_cast<short>(truncClamp(static_cast<double>(f * 65536.0f), -32767, 32767));
    });
    return 1;
}

int yuvEdge_8u_C3(unsigned char* pixels, int pixelStepBytes, int rowStepBytes, int width, int height,
                  double detailGain, double softness, double sigmaX, double sigmaY, double edgeGain,
                  double chromaSigmaX, double chromaSigmaY, int chromaShiftX, int chromaShiftY, double guideRadiusX,
                  double guideRadiusY, double guideThreshold, int /*reserved*/) {
    const Settings s{detailGain,   softness,     sigmaX,       sigmaY,       edgeGain,     chromaSigmaX,
                     chromaSigmaY, chromaShiftX, chromaShiftY, guideRadiusX, guideRadiusY, guideThreshold};
    if (width == 0 || height == 0) return 1;
    // The scale 1/255.1 maps 255 to about 0.9996, just below 1.0.
    constexpr float kIn = static_cast<float>(1.0 / 255.1);
    constexpr float kOut = static_cast<float>(255.1);
    YuvPlanes p(width, height, 0);
    // pixelStepBytes serves as the step in samples because each sample is one byte.
    readTile<unsigned char>(pixels, rowStepBytes, pixelStepBytes, 0, width, height, kIn, p);
    runEdgePath(s, p.y, p.u, p.v);
    writeTile<unsigned char>(pixels, rowStepBytes, pixelStepBytes, 0, width, height, p, [](float f) {
        // The product of two floats is exact in double.
        return static_cast<unsigned char>(truncClamp(static_cast<double>(f) * static_cast<double>(kOut), 0, 255));
    });
    return 1;
}

int yuvEdgeBorder_32s_C3(int* pixels, int rowStepBytes, int width, int height, double detailGain, double softness,
                         double sigmaX, double sigmaY, double edgeGain, double chromaSigmaX, double chromaSigmaY,
                         int chromaShiftX, int chromaShiftY, double guideRadiusX, double guideRadiusY,
                         double guideThreshold) {
    const Settings s{detailGain,   softness,     sigmaX,       sigmaY,       edgeGain,     chromaSigmaX,
                     chromaSigmaY, chromaShiftX, chromaShiftY, guideRadiusX, guideRadiusY, guideThreshold};
    if (width == 0 || height == 0) return 1;
    // The 8-sample margin is filled by replication after the read, so the filters see repeated
    // edge samples around the image.
    YuvPlanes p(width, height, kMargin);
    // Magnitudes above 2^24 are rounded as the int samples enter float, whose significand holds 24
    // bits.
    readTile<int>(pixels, rowStepBytes, 3, 0, width, height, 1.0f / 65536, p);
    runEdgePath(s, p.y, p.u, p.v);
    writeTile<int>(pixels, rowStepBytes, 3, 0, width, height, p, [](float f) {
        // A product that overflows float to infinity still ends at INT32_MIN or INT32_MAX through
        // the comparisons in truncClamp.
        return truncClamp(static_cast<double>(f * 65536.0f), INT32_MIN, INT32_MAX);
    });
    return 1;
}

int yuvEdgeARGB(int type, void* pixels, int rowStepBytes, int width, int height, double detailGain, double softness,
                double sigmaX, double sigmaY, double edgeGain, double chromaSigmaX, double chromaSigmaY,
                int chromaShiftX, int chromaShiftY, double guideRadiusX, double guideRadiusY,
                double guideThreshold) {
    // Types other than 0 (8-bit) and 1 (16-bit) return 0 before anything is read.
    if (type != 0 && type != 1) return 0;
    const Settings s{detailGain,   softness,     sigmaX,       sigmaY,       edgeGain,     chromaSigmaX,
                     chromaSigmaY, chromaShiftX, chromaShiftY, guideRadiusX, guideRadiusY, guideThreshold};
    if (width == 0 || height == 0) return 1;
    YuvPlanes p(width, height, kMargin);
    if (type == 0) {
        const float in = 1.0f / 255.0f, out = 1.0f / in;
        // Pixel step 4 and first sample 1: samples 1..3 of each pixel are processed and sample 0
        // is left as it was.
        readTile<std::uint8_t>(pixels, rowStepBytes, 4, 1, width, height, in, p);
        runEdgePath(s, p.y, p.u, p.v);
        writeTile<std::uint8_t>(pixels, rowStepBytes, 4, 1, width, height, p,
                                [out](float f) { return kit::saturateFloat<std::uint8_t>(f * out, kitRndNear); });
    } else {
        const float in = 1.0f / 32768.0f, out = 1.0f / in;
        readTile<std::uint16_t>(pixels, rowStepBytes, 4, 1, width, height, in, p);
        runEdgePath(s, p.y, p.u, p.v);
        writeTile<std::uint16_t>(pixels, rowStepBytes, 4, 1, width, height, p, [out](float f) {
            float v = f * out;
            // Caps the result at 32768, the value that 1.0 maps to, before the unsigned 16-bit
            // saturation; e.g. 1.3 gives 42598.4 and is written as 32768.
            if (v > 32768.0f) v = 32768.0f;
            return kit::saturateFloat<std::uint16_t>(v, kitRndNear);
        });
    }
    return 1;
}

int enhEdgeARGB(int type, void* pixels, int channels, int rowStepBytes, int width, int height, double detailGain,
                double softness, double sigmaX, double sigmaY, double edgeGain) {
    // Both checks come before any allocation; channels is the pixel step in samples.
    if ((type != 0 && type != 1) || (channels != 1 && channels != 3 && channels != 4)) return 0;
    if (width == 0 || height == 0) return 1;
    const std::ptrdiff_t ch = channels;
    // One plane holds sample 0 of each pixel; the pixel's other samples are never touched.
    Plane<float> plane(width + 2 * kMargin, height + 2 * kMargin);
    const float in = type == 0 ? 1.0f / 255.0f : 1.0f / 32768.0f;
    const float out = type == 0 ? 255.0f : 32768.0f;
    // 4 bytes per pixel: one float written per pixel.
    forRows(height, static_cast<std::size_t>(width) * 4, [&](int y) {
        float* dst = plane.row(y + kMargin) + kMargin;
        if (type == 0) {
            const std::uint8_t* row = hostRow<std::uint8_t>(pixels, rowStepBytes, y);
            for (int x = 0; x < width; ++x) dst[x] = static_cast<float>(row[x * ch]) * in;
        } else {
            const std::uint16_t* row = hostRow<std::uint16_t>(pixels, rowStepBytes, y);
            for (int x = 0; x < width; ++x) dst[x] = static_cast<float>(row[x * ch]) * in;
        }
    });
    // Runs after all rows are read, so the margins copy complete edge rows.
    replicateMargins(plane, kMargin, kMargin, kMargin, kMargin);

    // Only the luma enhancer runs, with the caller's sigmas and softness; no chroma step applies
    // to this single plane.
    EnhEdge e(static_cast<float>(sigmaX), static_cast<float>(sigmaY), static_cast<float>(softness), 1.0, 1.0);
    e.detailGain = static_cast<float>(detailGain);
    e.edgeGain = static_cast<float>(edgeGain);
    // Source and destination are the same plane, as in processYUV's luma step.
    e.process(plane, plane);

    forRows(height, static_cast<std::size_t>(width) * 4, [&](int y) {
        const float* src = plane.row(y + kMargin) + kMargin;
        if (type == 0) {
            std::uint8_t* row = hostRow<std::uint8_t>(pixels, rowStepBytes, y);
            for (int x = 0; x < width; ++x) row[x * ch] = kit::saturateFloat<std::uint8_t>(src[x] * out, kitRndNear);
        } else {
            std::uint16_t* row = hostRow<std::uint16_t>(pixels, rowStepBytes, y);
            for (int x = 0; x < width; ++x) {
                float v = src[x] * out;
                // The same 32768 cap as the 16-bit ARGB path.
                if (v > 32768.0f) v = 32768.0f;
                row[x * ch] = kit::saturateFloat<std::uint16_t>(v, kitRndNear);
            }
        }
    });
    return 1;
}
