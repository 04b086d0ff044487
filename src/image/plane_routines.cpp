/*
 * Carries out the routines declared in plane_routines.h by passing each row-wise operation to the
 * kit's one-channel calls, with the overload picked by element type. Copy and conversion first run
 * the destination through prepare, which reallocates only when size or layout differs, so a
 * matching destination keeps its block. Fill and border routines work on the record as it stands.
 * Three-plane records are handled plane by plane with the one step each record holds, and only the
 * last kit status is kept. Border replication uses memcpy and per-sample loops, while margin
 * replication and border copying use kit copies.
 */
#include "image/plane_routines.h"

#include <cstring>

namespace {

using plane_detail::offsetBytes;
using plane_detail::sampleAt;

// The kit's plain one-channel copy for each element type.
int kitCopyC1(const float* s, int ss, float* d, int ds, ImSize r) { return kitCopy_32f_C1(s, ss, d, ds, r); }
int kitCopyC1(const short* s, int ss, short* d, int ds, ImSize r) { return kitCopy_16s_C1(s, ss, d, ds, r); }
int kitCopyC1(const unsigned char* s, int ss, unsigned char* d, int ds, ImSize r) {
    return kitCopy_8u_C1(s, ss, d, ds, r);
}

// Makes dst a w x h record whose rows hold samplesPerPixel samples a pixel, keeping
// its block when it already is one.
template <typename T>
void prepare(Plane<T>& dst, int w, int h, int samplesPerPixel) {
    // When size and layout already match, dst keeps its block and its old samples until they are
    // overwritten; any mismatch, such as a 640x480 destination for a 640x481 source, discards them
    // through reallocate.
    if (dst.width != w || dst.height != h || !dst.holds(samplesPerPixel)) dst.reallocate(w, h, samplesPerPixel);
}

template <typename T>
void prepare(Planes3<T>& dst, int w, int h) {
    // The same keep-or-reallocate rule for a three-plane record.
    if (dst.width != w || dst.height != h || !dst.holds()) dst.reallocate(w, h);
}

template <typename T>
int copyPlane(const Plane<T>& src, Plane<T>& dst) {
    prepare(dst, src.width, src.height, 1);
    // The copy area is the source's size, which after prepare is also dst's, so the kit writes
    // only inside the destination's rows.
    return kitCopyC1(src.data, src.step, dst.data, dst.step, src.size());
}

template <typename T>
int copyPlanes3(const Planes3<T>& src, Planes3<T>& dst) {
    prepare(dst, src.width, src.height);
    int status = 0;
    // One step per record serves all three planes, so src.step and dst.step apply to every k; a
    // failing status from plane 0 or 1 is overwritten by the later ones.
    for (int k = 0; k < 3; ++k) status = kitCopyC1(src.plane(k), src.step, dst.plane(k), dst.step, src.size());
    return status;
}

// One plane of replicateBorder, on raw (pointer, step, width, height).
template <typename T>
void replicatePlane(T* base, int step, int width, int height, int top, int bottom, int left, int right) {
    // Whole rows, margins included, are copied, so the byte count covers the full width.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * sizeof(T);
    // Steps are in bytes; y is widened before the multiply so a large y times step cannot overflow
    // int.
    auto row = [&](int y) { return offsetBytes(base, static_cast<std::ptrdiff_t>(y) * step); };
    // The top margin copies row top; the bottom margin then copies row height-bottom-1, so with
    // height 10 and bottom 2, rows 8 and 9 take row 7.
    for (int y = 0; y < top; ++y) std::memcpy(row(y), row(top), rowBytes);
    const int lastInner = height - bottom - 1;
    for (int y = height - bottom; y < height; ++y) std::memcpy(row(y), row(lastInner), rowBytes);
    // Columns are filled after the rows and over every row, new margin rows included, so the
    // corners take the inner rectangle's corner sample.
    if (left > 0 || right > 0) {
        const int rightInner = width - right - 1;
        for (int y = 0; y < height; ++y) {
            T* r = row(y);
            // Both edge samples are read before this row's margins are written; with width 10 and
            // right 3, rightInner is 6 and columns 7..9 take column 6.
            const T l = r[left];
            for (int x = 0; x < left; ++x) r[x] = l;
            const T rv = r[rightInner];
            for (int x = width - right; x < width; ++x) r[x] = rv;
        }
    }
}

template <typename T>
void replicatePlanes3(Planes3<T>& p, int top, int bottom, int left, int right) {
    for (int k = 0; k < 3; ++k) replicatePlane(p.plane(k), p.step, p.width, p.height, top, bottom, left, right);
}

template <typename T>
int copyBorderPlane(const Plane<T>& src, Plane<T>& dst, int cols, int rows) {
    const int w = src.width;
    const int h = src.height;
    // Top and bottom bands span the full width, and left and right bands span the full height, so
    // the four corners are copied twice with the same samples; each record is addressed with its
    // own step at the source's coordinates.
    kitCopyC1(src.data, src.step, dst.data, dst.step, ImSize{w, rows});
    // The bottom band starts at row h-rows, so with h 100 and rows 3 it covers rows 97..99.
    kitCopyC1(sampleAt(src.data, src.step, 0, h - rows), src.step, sampleAt(dst.data, dst.step, 0, h - rows), dst.step,
              ImSize{w, rows});
    kitCopyC1(src.data, src.step, dst.data, dst.step, ImSize{cols, h});
    return kitCopyC1(sampleAt(src.data, src.step, w - cols, 0), src.step, sampleAt(dst.data, dst.step, w - cols, 0),
                     dst.step, ImSize{cols, h});
}

}  // namespace

// ---- fill ----------------------------------------------------------------------

int fillPlane(float value, Plane<float>& plane) {
    return kitSet_32f_C1(value, plane.data, plane.step, plane.size());
}

int fillPlane(unsigned char value, Plane<unsigned char>& plane) {
    return kitSet_8u_C1(value, plane.data, plane.step, plane.size());
}

int fillPlane(short value, Plane<short>& plane) {
    return kitSet_16s_C1(value, plane.data, plane.step, plane.size());
}

int fillPlanes3(float value, Planes3<float>& planes) {
    int status = 0;
    for (int k = 0; k < 3; ++k) status = kitSet_32f_C1(value, planes.plane(k), planes.step, planes.size());
    return status;
}

// ---- borders -------------------------------------------------------------------

void replicateBorder(Plane<unsigned char>& p, int top, int bottom, int left, int right) {
    replicatePlane(p.data, p.step, p.width, p.height, top, bottom, left, right);
}
void replicateBorder(Plane<short>& p, int top, int bottom, int left, int right) {
    replicatePlane(p.data, p.step, p.width, p.height, top, bottom, left, right);
}
void replicateBorder(Plane<float>& p, int top, int bottom, int left, int right) {
    replicatePlane(p.data, p.step, p.width, p.height, top, bottom, left, right);
}
void replicateBorder(Planes3<unsigned char>& p, int top, int bottom, int left, int right) {
    replicatePlanes3(p, top, bottom, left, right);
}
void replicateBorder(Planes3<short>& p, int top, int bottom, int left, int right) {
    replicatePlanes3(p, top, bottom, left, right);
}
void replicateBorder(Planes3<float>& p, int top, int bottom, int left, int right) {
    replicatePlanes3(p, top, bottom, left, right);
}

void replicateMargins(Plane<float>& p, int left, int right, int top, int bottom) {
    const int w = p.width;
    const int h = p.height;
    // The column pass covers only these inner rows and leaves the top and bottom margins to the
    // row pass.
    const int innerRows = h - top - bottom;
    auto at = [&p](int x, int y) { return p.row(y) + x; };
    const ImSize column{1, innerRows};
    // Each margin column is a 1 x innerRows kit copy starting at row top, taken from column left
    // or column w-right-1.
    for (int x = 0; x < left; ++x) kitCopy_32f_C1(at(left, top), p.step, at(x, top), p.step, column);
    for (int x = w - right; x < w; ++x) kitCopy_32f_C1(at(w - right - 1, top), p.step, at(x, top), p.step, column);
    const ImSize fullRow{w, 1};
    // Rows are copied after the columns, so row top already carries its extended margins and the
    // full-width copy fills the corners; with the passes reversed, the corner samples would stay
    // stale.
    for (int y = 0; y < top; ++y) kitCopy_32f_C1(at(0, top), p.step, at(0, y), p.step, fullRow);
    // The bottom rows take row h-bottom-1, so with h 8 and bottom 2, rows 6 and 7 take row 5.
    for (int y = h - bottom; y < h; ++y) kitCopy_32f_C1(at(0, h - bottom - 1), p.step, at(0, y), p.step, fullRow);
}

int copyBorder(const Plane<float>& src, Plane<float>& dst, int cols, int rows) {
    return copyBorderPlane(src, dst, cols, rows);
}
int copyBorder(const Plane<short>& src, Plane<short>& dst, int cols, int rows) {
    return copyBorderPlane(src, dst, cols, rows);
}
int copyBorder(const Plane<unsigned char>& src, Plane<unsigned char>& dst, int cols, int rows) {
    return copyBorderPlane(src, dst, cols, rows);
}

// ---- copy ----------------------------------------------------------------------

int copyImage(const Plane<float>& src, Plane<float>& dst) { return copyPlane(src, dst); }
int copyImage(const Plane<short>& src, Plane<short>& dst) { return copyPlane(src, dst); }
int copyImage(const Plane<unsigned char>& src, Plane<unsigned char>& dst) { return copyPlane(src, dst); }
int copyImage(const Planes3<float>& src, Planes3<float>& dst) { return copyPlanes3(src, dst); }
int copyImage(const Planes3<short>& src, Planes3<short>& dst) { return copyPlanes3(src, dst); }
int copyImage(const Planes3<unsigned char>& src, Planes3<unsigned char>& dst) { return copyPlanes3(src, dst); }

// ---- convert -------------------------------------------------------------------

int convertImage(const Plane<float>& src, Plane<unsigned short>& dst, Packed3) {
    // With three samples a pixel, each destination row holds 3 x width samples; the size given to
    // the kit is in pixels, and kitRndNear selects nearest rounding.
    prepare(dst, src.width, src.height, 3);
    return kitConvert_32f16u_C3(src.data, src.step, dst.data, dst.step, src.size(), kitRndNear);
}

int convertImage(const Plane<float>& src, Plane<short>& dst, Packed3) {
    prepare(dst, src.width, src.height, 3);
    return kitConvert_32f16s_C3(src.data, src.step, dst.data, dst.step, src.size(), kitRndNear);
}

int convertImage(const Planes3<float>& src, Planes3<short>& dst) {
    prepare(dst, src.width, src.height);
    int status = 0;
    for (int k = 0; k < 3; ++k)
        status = kitConvert_32f16s_C1(src.plane(k), src.step, dst.plane(k), dst.step, src.size(), kitRndNear);
    return status;
}

int convertImage(const Plane<float>& src, Plane<short>& dst) {
    prepare(dst, src.width, src.height, 1);
    return kitConvert_32f16s_C1(src.data, src.step, dst.data, dst.step, src.size(), kitRndNear);
}

int convertImage(const Plane<unsigned short>& src, Plane<float>& dst, Packed3) {
    prepare(dst, src.width, src.height, 3);
    return kitConvert_16u32f_C3(src.data, src.step, dst.data, dst.step, src.size());
}

int convertImage(const Planes3<short>& src, Planes3<float>& dst) {
    prepare(dst, src.width, src.height);
    int status = 0;
    for (int k = 0; k < 3; ++k)
        status = kitConvert_16s32f_C1(src.plane(k), src.step, dst.plane(k), dst.step, src.size());
    return status;
}

int convertImage(const Plane<short>& src, Plane<float>& dst) {
    prepare(dst, src.width, src.height, 1);
    return kitConvert_16s32f_C1(src.data, src.step, dst.data, dst.step, src.size());
}

int convertImage(const Planes3<short>& src, Plane<short>& dst, Packed3) {
    prepare(dst, src.width, src.height, 3);
    // The kit takes the three plane pointers as one array, all read with src.step, and interleaves
    // them into dst's packed rows.
    const short* const planes[3] = {src.plane0, src.plane1, src.plane2};
    return kitCopy_16s_P3C3(planes, src.step, dst.data, dst.step, src.size());
}

int convertImage(const Plane<unsigned char>& src, Plane<float>& dst) {
    prepare(dst, src.width, src.height, 1);
    return kitConvert_8u32f_C1(src.data, src.step, dst.data, dst.step, src.size());
}
