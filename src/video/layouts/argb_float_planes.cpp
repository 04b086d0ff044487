/*
 * Moves pixels between interleaved four-sample frames and three float planes by way of a
 * caller-owned integer scratch plane. Bytes and Words supply the 8-bit and 16-bit kit calls, so
 * putFloat and getFloat run the same steps for both widths. putFloat converts each float plane
 * into the scratch, then scatters it into one pixel channel. getFloat gathers one channel into the
 * scratch, replicates its edges, and widens the whole scratch to float. Any call may reallocate
 * the scratch, so concurrent calls need separate scratch planes.
 */
#include "video/layouts/argb_float_planes.h"

#include <algorithm>
#include <cstddef>

#include "image/plane_routines.h"
#include "kit/kit.h"
#include "video/superres/tile_span.h"

namespace {

// Address of pixel (x, y) in a four-sample frame: the row offset is y * step in bytes, and x
// advances four samples of T. For 16-bit samples, x = 2, y = 1 and step 64 give base + 64 bytes +
// 8 samples.
template <typename T>
T* pixelAt(T* base, int step, int x, int y) {
    return plane_detail::offsetBytes(base, static_cast<std::ptrdiff_t>(y) * step) + 4 * static_cast<std::ptrdiff_t>(x);
}

// Address of sample x in row y of a one-sample plane, taken from the plane's own row() so its
// stride is honoured.
template <typename T>
T* sampleAt(const Plane<T>& p, int x, int y) {
    return p.row(y) + x;
}

// Integer kinds of one frame layout: the scratch record, its samples as the kit
// sees them, and the kit's copies and conversions.
struct Bytes {
    using Sample = kit8u;
    using Scratch = Plane<unsigned char>;
    static Sample* at(const Scratch& s, int x, int y) { return sampleAt(s, x, y); }
    static void toFloat(const Sample* s, int ss, float* d, int ds, ImSize r) { kitConvert_8u32f_C1(s, ss, d, ds, r); }
    static void fromFloat(const float* s, int ss, Sample* d, int ds, ImSize r) {
        kitConvert_32f8u_C1(s, ss, d, ds, r, kitRndNear);
    }
    static void fromPixels(const Sample* s, int ss, Sample* d, int ds, ImSize r) { kitCopy_8u_C4C1(s, ss, d, ds, r); }
    static void toPixels(const Sample* s, int ss, Sample* d, int ds, ImSize r) { kitCopy_8u_C1C4(s, ss, d, ds, r); }
};

struct Words {
    using Sample = kit16u;
    using Scratch = Plane<short>;
    // The Plane<short> storage is reinterpreted as unsigned 16-bit, so scratch samples span
    // 0..65535 in the same bits.
    static Sample* at(const Scratch& s, int x, int y) { return reinterpret_cast<Sample*>(sampleAt(s, x, y)); }
    static void toFloat(const Sample* s, int ss, float* d, int ds, ImSize r) { kitConvert_16u32f_C1(s, ss, d, ds, r); }
    static void fromFloat(const float* s, int ss, Sample* d, int ds, ImSize r) {
        kitConvert_32f16u_C1(s, ss, d, ds, r, kitRndNear);
    }
    static void fromPixels(const Sample* s, int ss, Sample* d, int ds, ImSize r) { kitCopy_16u_C4C1(s, ss, d, ds, r); }
    static void toPixels(const Sample* s, int ss, Sample* d, int ds, ImSize r) { kitCopy_16u_C1C4(s, ss, d, ds, r); }
};

template <typename K>
int putFloat(const Planes3<float>& planes, int srcX, int srcY, typename K::Sample* data, int step, int W, int H, int x,
             int y, int w, int h, typename K::Scratch& scratch, bool clamp) {
    // Nothing is written for a null frame or a start outside it; only the right and bottom edges
    // clip.
    if (data == nullptr || x < 0 || y < 0 || x >= W || y >= H) return 0;
    // Clipping example: W = 100, x = 90 and w = 32 give w = 10.
    w = std::min(w, W - x);
    h = std::min(h, H - y);
    if (w <= 0 || h <= 0) return 1;
    // The scratch stores converted samples at the same (srcX, srcY) as the planes, so it must
    // reach srcX + w and srcY + h. When it grows, it is sized to at least the planes.
    if (scratch.width < srcX + w || scratch.height < srcY + h || !scratch.holds())
        scratch.reallocate(std::max(planes.width, srcX + w), std::max(planes.height, srcY + h));
    const ImSize size{w, h};
    typename K::Sample* dst = pixelAt(data, step, x, y);
    for (int k = 0; k < 3; ++k) {
        float* p = planes.row(k, srcY) + srcX;
        // The clamp edits the caller's planes in place, setting values above 32768.0 to 32768.0.
        // This is why the 16-bit entry takes non-const planes.
        if (clamp) kitThresholdGT_32f_C1I(p, planes.step, size, 32768.0f);
        // Float to integer first, into the scratch region, then that region is spread into channel
        // k + 1 of the frame region at dst.
        K::fromFloat(p, planes.step, K::at(scratch, srcX, srcY), scratch.step, size);
        K::toPixels(K::at(scratch, srcX, srcY), scratch.step, dst + k + 1, step, size);
    }
    return 1;
}

template <typename K>
int getFloat(const typename K::Sample* data, int step, int W, int H, int x, int y, Planes3<float>& planes,
             typename K::Scratch& scratch) {
    if (data == nullptr) return 0;
    const int tw = planes.width, th = planes.height;
    if (tw <= 0 || th <= 0) return 1;
    // The scratch must match the tile exactly, because the bordered copy fills all of it and is
    // widened from (0, 0) below.
    if (scratch.width != tw || scratch.height != th || !scratch.holds()) scratch.reallocate(tw, th);
    for (int k = 0; k < 3; ++k) {
        // A frame without pixels leaves the scratch unused and writes zeros to each plane.
        if (W <= 0 || H <= 0) {
            kitSet_32f_C1(0.0f, planes.plane(k), planes.step, planes.size());
            continue;
        }
        // Per axis, borderedSpan gives the part of the tile that overlaps the frame: count
        // positions starting at tile offset before, read from frame position src0. Only that block
        // is copied, at (cols.before, rows.before) in the scratch.
        const TileSpan cols = borderedSpan(x, tw, W), rows = borderedSpan(y, th, H);
        K::fromPixels(pixelAt(data, step, cols.src0, rows.src0) + k + 1, step, K::at(scratch, cols.before, rows.before),
                      scratch.step, ImSize{cols.count, rows.count});
        // Fills the margins around the copied block from its edges, so every tile sample holds its
        // nearest frame pixel.
        replicateBorder(scratch, rows.before, rows.after, cols.before, cols.after);
        K::toFloat(K::at(scratch, 0, 0), scratch.step, planes.plane(k), planes.step, planes.size());
    }
    return 1;
}

}  // namespace

// Only this 16-bit entry clamps; the 8-bit entry relies on saturation in the conversion alone.
int putPlanesARGBFloat_16u(Planes3<float>& planes, int srcX, int srcY, unsigned short* data, int step, int W, int H,
                           int x, int y, int w, int h, Plane<short>& scratch) {
    return putFloat<Words>(planes, srcX, srcY, data, step, W, H, x, y, w, h, scratch, true);
}

int putPlanesARGBFloat_8u(const Planes3<float>& planes, int srcX, int srcY, unsigned char* data, int step, int W,
                          int H, int x, int y, int w, int h, Plane<unsigned char>& scratch) {
    return putFloat<Bytes>(planes, srcX, srcY, data, step, W, H, x, y, w, h, scratch, false);
}

int getPlanesARGBFloat_16u(const unsigned short* data, int step, int W, int H, int x, int y, Planes3<float>& planes,
                           Plane<short>& scratch) {
    return getFloat<Words>(data, step, W, H, x, y, planes, scratch);
}

int getPlanesARGBFloat_8u(const unsigned char* data, int step, int W, int H, int x, int y, Planes3<float>& planes,
                          Plane<unsigned char>& scratch) {
    return getFloat<Bytes>(data, step, W, H, x, y, planes, scratch);
}
