/*
 * Runs in-place median filters over single-sample 8-bit and 16-bit planes. The plane is first
 * copied to a scratch plane, and the kit's median reads that copy and writes the plane's inner
 * area. That leaves a border of medianMargin(type) samples unchanged. MedianOps picks the kit
 * calls for each sample type. medianLines_8u_C1I instead runs a column median into scratch and
 * then a row median back into the plane.
 */
#include "filters/median_filters.h"

#include "image/kit_status.h"
#include "image/plane_routines.h"
#include "kit/kit.h"

namespace {

// Declared without a definition, so only the two specialised sample types compile.
template <typename T>
struct MedianOps;

template <>
struct MedianOps<unsigned char> {
    static void cross(const kit8u* s, int ss, kit8u* d, int ds, ImSize roi) {
        kitMedianCross_8u_C1(s, ss, d, ds, roi, kitMask3x3);
    }
    static void square(const kit8u* s, int ss, kit8u* d, int ds, ImSize roi, int side) {
        // The anchor side / 2 centres the window: side 5 gives anchor (2, 2).
        requireKitMemory(kitMedian_8u_C1(s, ss, d, ds, roi, ImSize{side, side}, ImPoint{side / 2, side / 2}));
    }
    static void copy(const kit8u* s, int ss, kit8u* d, int ds, ImSize roi) { kitCopy_8u_C1(s, ss, d, ds, roi); }
};

template <>
struct MedianOps<short> {
    static void cross(const kit16s* s, int ss, kit16s* d, int ds, ImSize roi) {
        kitMedianCross_16s_C1(s, ss, d, ds, roi, kitMask3x3);
    }
    static void square(const kit16s* s, int ss, kit16s* d, int ds, ImSize roi, int side) {
        requireKitMemory(kitMedian_16s_C1(s, ss, d, ds, roi, ImSize{side, side}, ImPoint{side / 2, side / 2}));
    }
    static void copy(const kit16s* s, int ss, kit16s* d, int ds, ImSize roi) { kitCopy_16s_C1(s, ss, d, ds, roi); }
};

using plane_detail::sampleAt;

// The median of `type` of the copy (scratch) over the inner area of the plane.
template <typename T>
void medianInner(const T* copy, int copyStep, T* plane, int planeStep, int w, int h, int type) {
    const int m = medianMargin(type);
    // An unknown type (margin 0), or a plane with no inner area, leaves the plane as it was; for
    // example, m 2 with w 4.
    if (m == 0 || w <= 2 * m || h <= 2 * m) return;
    const T* s = sampleAt(copy, copyStep, m, m);
    T* d = sampleAt(plane, planeStep, m, m);
    const ImSize inner{w - 2 * m, h - 2 * m};
    // Type 1 is the 3x3 cross; types 2, 3 and 4 are squares of side 3, 5 and 7.
    if (type == 1)
        MedianOps<T>::cross(s, copyStep, d, planeStep, inner);
    else
        MedianOps<T>::square(s, copyStep, d, planeStep, inner, 2 * m + 1);
}

template <typename T>
int medianWithScratch(Plane<T>& plane, int type, Plane<T>& scratch) {
    // Reading from the copy keeps medians already written into the plane out of later windows.
    copyImage(plane, scratch);
    medianInner<T>(scratch.data, scratch.step, plane.data, plane.step, plane.width, plane.height, type);
    return 1;
}

}  // namespace

// The margin is half the window side, so the window's reach stays inside the plane.
int medianMargin(int type) {
    switch (type) {
        case 1:
        case 2:
            return 1;
        case 3:
            return 2;
        case 4:
            return 3;
        default:
            return 0;
    }
}

int medianFilter_8u_C1I(Plane<unsigned char>& plane, int type, Plane<unsigned char>& scratch) {
    return medianWithScratch(plane, type, scratch);
}

int medianFilter_16s_C1I(Plane<short>& plane, int type, Plane<short>& scratch) {
    return medianWithScratch(plane, type, scratch);
}

int medianFilterOwn_16s_C1I(Plane<short>& plane, int type) {
    Plane<short> scratch(plane.width, plane.height);
    return medianWithScratch(plane, type, scratch);
}

int medianFilterOwn_16s_P3I(Planes3<short>& planes, int type) {
    const int w = planes.width, h = planes.height;
    Plane<short> scratch(w, h);
    // One scratch plane serves all three planes; each plane is copied into it just before its own
    // median.
    for (int c = 0; c < 3; ++c) {
        short* p = planes.plane(c);
        MedianOps<short>::copy(p, planes.step, scratch.data, scratch.step, ImSize{w, h});
        medianInner<short>(scratch.data, scratch.step, p, planes.step, w, h, type);
    }
    return 1;
}

int medianLines_8u_C1I(Plane<unsigned char>& plane, Plane<unsigned char>& scratch) {
    const int w = plane.width, h = plane.height;
    if (scratch.width < w || scratch.height < h || !scratch.holds()) scratch.reallocate(w, h);
    copyBorder(plane, scratch, 1, 1);
    // With two or fewer rows or columns there is no inner area, and the call still returns 1.
    if (w <= 2 || h <= 2) return 1;
    const ImSize inner{w - 2, h - 2};
    // The vertical pass (13) goes from the plane into scratch, and the horizontal pass (31) goes
    // from scratch back into the plane.
    kitMedianColumn_8u_C1(sampleAt(plane.data, plane.step, 1, 1), plane.step,
                          sampleAt(scratch.data, scratch.step, 1, 1), scratch.step, inner, 13);
    kitMedianRow_8u_C1(sampleAt(scratch.data, scratch.step, 1, 1), scratch.step, sampleAt(plane.data, plane.step, 1, 1),
                       plane.step, inner, 31);
    return 1;
}
