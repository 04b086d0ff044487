// One copy engine for every copy and channel move: a row kernel over a source
// and a destination layout that moves `Moved` consecutive samples of each pixel.
#include "kit/kit_copy.h"

#include <cstddef>
#include <cstring>

#include "kit/kit_engine.h"
#include "kit/kit_unaligned.h"

namespace {

using kit::rowU;
using kit::Unaligned;
using std::ptrdiff_t;

// Interleaved pixels of Ch samples, one row step.
template <typename T, int Ch>
struct Packed {
    using Elem = T;
    // CopyKernel reads channels and planar at compile time to decide whether a row can move as one
    // block.
    static constexpr int channels = Ch;
    static constexpr bool planar = false;
    // T is const-qualified for sources, so the same layout type describes both ends of a copy.
    T* base;
    int step;

    struct Row {
        Unaligned<T>* p;
        // Sample c of pixel x sits at x * Ch + c: with Ch 3, pixel 2 sample 1 is element 7.
        KIT_INLINE Unaligned<T>& at(ptrdiff_t x, int c) const { return p[x * Ch + c]; }
    };
    KIT_INLINE Row row(int y) const { return Row{rowU(base, step, y)}; }
};

// N planes with one row step; sample c of a pixel lives in plane c.
template <typename T, int N>
struct Planar {
    using Elem = T;
    static constexpr int channels = N;
    static constexpr bool planar = true;
    // One base pointer per plane. All planes share step, so they must have the same row pitch.
    T* base[N];
    int step;

    struct Row {
        Unaligned<T>* p[N];
        KIT_INLINE Unaligned<T>& at(ptrdiff_t x, int c) const { return p[c][x]; }
    };
    // Builds the N row pointers for row y on every call; the kernel calls it once per row.
    KIT_INLINE Row row(int y) const {
        Row r;
        for (int c = 0; c < N; ++c) r.p[c] = rowU(base[c], step, y);
        return r;
    }
};

// Moves samples 0..Moved-1 of each pixel. With a C1 source and a C3 destination (Moved 1), only
// sample 0 of each destination pixel is written, and samples 1 and 2 keep their values. With C3 to
// C1, only sample 0 of each source pixel is read.
template <typename Src, typename Dst, int Moved>
struct CopyKernel {
    using T = typename Dst::Elem;
    // Whole rows of the same layout move as one block.
    static constexpr bool wholeRows =
        !Src::planar && !Dst::planar && Src::channels == Moved && Dst::channels == Moved;

    Src src;
    Dst dst;
    ptrdiff_t width;

    KIT_INLINE void operator()(int y) const {
        const auto s = src.row(y);
        const auto d = dst.row(y);
        const ptrdiff_t w = width;
        if constexpr (wholeRows) {
            // memmove gives a defined result even when the source and destination rows overlap in
            // memory, as in a copy with equal pointers.
            std::memmove(&d.at(0, 0), &s.at(0, 0), static_cast<std::size_t>(w) * Moved * sizeof(T));
        } else {
            // Per-sample path for channel moves and planar layouts; each destination element is
            // written separately through the unaligned wrapper.
            for (ptrdiff_t x = 0; x < w; ++x)
                for (int c = 0; c < Moved; ++c) d.at(x, c) = s.at(x, c);
        }
    }
};

template <int Moved, typename Src, typename Dst>
int runCopy(Src src, Dst dst, ImSize roi) {
    using T = typename Dst::Elem;
    // width is converted from int to ptrdiff_t, so index products such as x * Ch are not formed in
    // int.
    const CopyKernel<Src, Dst, Moved> k{src, dst, roi.width};
    // Counts destination bytes per row with Moved samples per pixel: copying 16s C1 to C3 with
    // width 10 counts 20 bytes, not 60.
    kit::runRows(k, roi.height, static_cast<std::size_t>(roi.width) * Moved * sizeof(T), kit::Split::elementwise);
    return kitStsNoErr;
}

// Copy between two interleaved layouts: SrcCh / DstCh samples a pixel, Moved of them moved.
template <typename T, int SrcCh, int DstCh, int Moved>
int copyPacked(const T* src, int srcStep, T* dst, int dstStep, ImSize roi) {
    if (const int st = kit::checkImage(roi, src, dst)) return st;
    return runCopy<Moved>(Packed<const T, SrcCh>{src, srcStep}, Packed<T, DstCh>{dst, dstStep}, roi);
}

// ---- border replication ---------------------------------------------------------------

template <typename T, int Ch>
struct ReplicateBorderKernel {
    // Each destination row y is built from source row y - top, clamped to 0..srcHeight-1. As a
    // result, rows above and below the source repeat its first and last rows.
    const T* src;
    int srcStep;
    int srcWidth;
    int srcHeight;
    T* dst;
    int dstStep;
    int dstWidth;
    int top;
    int left;

    KIT_INLINE void operator()(int y) const {
        // With top 2 and srcHeight 4, y 0 and 1 read source row 0, y 2..5 read rows 0..3, and y 6
        // onward read row 3.
        int sy = y - top;
        sy = sy < 0 ? 0 : (sy >= srcHeight ? srcHeight - 1 : sy);
        const Unaligned<const T>* s = rowU(src, srcStep, sy);
        Unaligned<T>* d = rowU(dst, dstStep, y);
        const ptrdiff_t l = left;
        const ptrdiff_t sw = srcWidth;
        const ptrdiff_t dw = dstWidth;
        // The left border repeats the first source pixel, all Ch samples of it.
        for (ptrdiff_t x = 0; x < l; ++x)
            for (int c = 0; c < Ch; ++c) d[x * Ch + c] = s[c];
        // memcpy copies the source row into place, so the source and destination rows must not
        // overlap.
        std::memcpy(d + l * Ch, s, static_cast<std::size_t>(sw) * Ch * sizeof(T));
        const Unaligned<const T>* last = s + (sw - 1) * Ch;
        // The right border fills columns from left + srcWidth up to dstWidth with the last source
        // pixel: left 1, srcWidth 3 and dstWidth 6 fill columns 4 and 5.
        for (ptrdiff_t x = l + sw; x < dw; ++x)
            for (int c = 0; c < Ch; ++c) d[x * Ch + c] = last[c];
    }
};

template <typename T, int Ch>
int replicateBorder(const T* src, int srcStep, ImSize srcRoi, T* dst, int dstStep, ImSize dstRoi, int top,
                    int left) {
    // Checked by hand rather than through checkImage because there are two regions; the border
    // checks come after both sizes.
    if (kit::anyNull(src, dst)) return kitStsNullPtrErr;
    if (kit::checkSize(srcRoi) || kit::checkSize(dstRoi)) return kitStsSizeErr;
    // The source must fit in the destination at (left, top). The sums are formed in long long so a
    // large top or left cannot overflow int. The right and bottom borders get whatever width and
    // height remain.
    if (top < 0 || left < 0 || static_cast<long long>(top) + srcRoi.height > dstRoi.height ||
        static_cast<long long>(left) + srcRoi.width > dstRoi.width)
        return kitStsSizeErr;
    const ReplicateBorderKernel<T, Ch> k{src, srcStep, srcRoi.width, srcRoi.height, dst, dstStep,
                                         dstRoi.width, top, left};
    // Runs over every destination row, border rows included, with the destination row length in
    // bytes.
    kit::runRows(k, dstRoi.height, static_cast<std::size_t>(dstRoi.width) * Ch * sizeof(T),
                 kit::Split::elementwise);
    return kitStsNoErr;
}

// ---- fills ------------------------------------------------------------------------------------

template <typename T>
struct SetKernel {
    T value;
    T* dst;
    int dstStep;
    ptrdiff_t width;

    KIT_INLINE void operator()(int y) const {
        Unaligned<T>* d = rowU(dst, dstStep, y);
        const T v = value;
        const ptrdiff_t w = width;
        for (ptrdiff_t x = 0; x < w; ++x) d[x] = v;
    }
};

template <typename T>
int setC1(T value, T* dst, int dstStep, ImSize roi) {
    // Same status order as the copies: null destination first, then an empty or negative region.
    if (const int st = kit::checkImage(roi, dst)) return st;
    const SetKernel<T> k{value, dst, dstStep, roi.width};
    kit::runRows(k, roi.height, static_cast<std::size_t>(roi.width) * sizeof(T), kit::Split::elementwise);
    return kitStsNoErr;
}

}  // namespace

// ---- plain copies ---------------------------------------------------------------------------------

int kitCopy_8u_C1(const kit8u* src, int srcStep, kit8u* dst, int dstStep, ImSize roi) {
    return copyPacked<kit8u, 1, 1, 1>(src, srcStep, dst, dstStep, roi);
}
int kitCopy_16s_C1(const kit16s* src, int srcStep, kit16s* dst, int dstStep, ImSize roi) {
    return copyPacked<kit16s, 1, 1, 1>(src, srcStep, dst, dstStep, roi);
}
int kitCopy_16u_C1(const kit16u* src, int srcStep, kit16u* dst, int dstStep, ImSize roi) {
    return copyPacked<kit16u, 1, 1, 1>(src, srcStep, dst, dstStep, roi);
}
int kitCopy_32f_C1(const kit32f* src, int srcStep, kit32f* dst, int dstStep, ImSize roi) {
    return copyPacked<kit32f, 1, 1, 1>(src, srcStep, dst, dstStep, roi);
}
int kitCopy_32f_C3(const kit32f* src, int srcStep, kit32f* dst, int dstStep, ImSize roi) {
    return copyPacked<kit32f, 3, 3, 3>(src, srcStep, dst, dstStep, roi);
}
int kitCopy_8u_C4(const kit8u* src, int srcStep, kit8u* dst, int dstStep, ImSize roi) {
    return copyPacked<kit8u, 4, 4, 4>(src, srcStep, dst, dstStep, roi);
}

// ---- channel moves ----------------------------------------------------------------------------------

int kitCopy_8u_C1C3(const kit8u* src, int srcStep, kit8u* dst, int dstStep, ImSize roi) {
    return copyPacked<kit8u, 1, 3, 1>(src, srcStep, dst, dstStep, roi);
}
int kitCopy_8u_C1C4(const kit8u* src, int srcStep, kit8u* dst, int dstStep, ImSize roi) {
    return copyPacked<kit8u, 1, 4, 1>(src, srcStep, dst, dstStep, roi);
}
int kitCopy_16s_C1C3(const kit16s* src, int srcStep, kit16s* dst, int dstStep, ImSize roi) {
    return copyPacked<kit16s, 1, 3, 1>(src, srcStep, dst, dstStep, roi);
}
int kitCopy_16s_C1C4(const kit16s* src, int srcStep, kit16s* dst, int dstStep, ImSize roi) {
    return copyPacked<kit16s, 1, 4, 1>(src, srcStep, dst, dstStep, roi);
}
int kitCopy_16u_C1C3(const kit16u* src, int srcStep, kit16u* dst, int dstStep, ImSize roi) {
    return copyPacked<kit16u, 1, 3, 1>(src, srcStep, dst, dstStep, roi);
}
int kitCopy_16u_C1C4(const kit16u* src, int srcStep, kit16u* dst, int dstStep, ImSize roi) {
    return copyPacked<kit16u, 1, 4, 1>(src, srcStep, dst, dstStep, roi);
}
int kitCopy_32f_C1C3(const kit32f* src, int srcStep, kit32f* dst, int dstStep, ImSize roi) {
    return copyPacked<kit32f, 1, 3, 1>(src, srcStep, dst, dstStep, roi);
}

int kitCopy_8u_C3C1(const kit8u* src, int srcStep, kit8u* dst, int dstStep, ImSize roi) {
    return copyPacked<kit8u, 3, 1, 1>(src, srcStep, dst, dstStep, roi);
}
int kitCopy_8u_C4C1(const kit8u* src, int srcStep, kit8u* dst, int dstStep, ImSize roi) {
    return copyPacked<kit8u, 4, 1, 1>(src, srcStep, dst, dstStep, roi);
}
int kitCopy_16s_C3C1(const kit16s* src, int srcStep, kit16s* dst, int dstStep, ImSize roi) {
    return copyPacked<kit16s, 3, 1, 1>(src, srcStep, dst, dstStep, roi);
}
int kitCopy_16s_C4C1(const kit16s* src, int srcStep, kit16s* dst, int dstStep, ImSize roi) {
    return copyPacked<kit16s, 4, 1, 1>(src, srcStep, dst, dstStep, roi);
}
int kitCopy_16u_C3C1(const kit16u* src, int srcStep, kit16u* dst, int dstStep, ImSize roi) {
    return copyPacked<kit16u, 3, 1, 1>(src, srcStep, dst, dstStep, roi);
}
int kitCopy_16u_C4C1(const kit16u* src, int srcStep, kit16u* dst, int dstStep, ImSize roi) {
    return copyPacked<kit16u, 4, 1, 1>(src, srcStep, dst, dstStep, roi);
}
int kitCopy_32f_C3C1(const kit32f* src, int srcStep, kit32f* dst, int dstStep, ImSize roi) {
    return copyPacked<kit32f, 3, 1, 1>(src, srcStep, dst, dstStep, roi);
}

int kitCopy_16s_P3C3(const kit16s* const src[3], int srcStep, kit16s* dst, int dstStep, ImSize roi) {
    // The array of plane pointers is tested first, because src[0..2] cannot be read from a null
    // array; then each plane and dst are checked.
    if (src == nullptr) return kitStsNullPtrErr;
    if (const int st = kit::checkImage(roi, src[0], src[1], src[2], dst)) return st;
    // All three samples move (Moved 3), sample c read from plane c; the source planes share
    // srcStep.
    return runCopy<3>(Planar<const kit16s, 3>{{src[0], src[1], src[2]}, srcStep}, Packed<kit16s, 3>{dst, dstStep},
                      roi);
}

// ---- border-replicating copies ---------------------------------------------------------------------

int kitCopyReplicateBorder_8u_C3(const kit8u* src, int srcStep, ImSize srcRoi, kit8u* dst, int dstStep,
                                 ImSize dstRoi, int topBorderHeight, int leftBorderWidth) {
    return replicateBorder<kit8u, 3>(src, srcStep, srcRoi, dst, dstStep, dstRoi, topBorderHeight, leftBorderWidth);
}

int kitCopyReplicateBorder_32s_C1(const kit32s* src, int srcStep, ImSize srcRoi, kit32s* dst, int dstStep,
                                  ImSize dstRoi, int topBorderHeight, int leftBorderWidth) {
    return replicateBorder<kit32s, 1>(src, srcStep, srcRoi, dst, dstStep, dstRoi, topBorderHeight,
                                      leftBorderWidth);
}

// ---- fills -------------------------------------------------------------------------------------------

int kitSet_8u_C1(kit8u value, kit8u* dst, int dstStep, ImSize roi) { return setC1(value, dst, dstStep, roi); }
int kitSet_16s_C1(kit16s value, kit16s* dst, int dstStep, ImSize roi) { return setC1(value, dst, dstStep, roi); }
int kitSet_32f_C1(kit32f value, kit32f* dst, int dstStep, ImSize roi) { return setC1(value, dst, dstStep, roi); }

// ---- vectors: one row of `len` elements ----------------------------------------------------------------

int kitCopy_32f(const kit32f* src, kit32f* dst, int len) {
    // A vector is one row of len elements, and step 0 works because only row 0 is addressed. A len
    // of 0 or less gives the region size error.
    return kitCopy_32f_C1(src, 0, dst, 0, ImSize{len, 1});
}

// Zeroing is a fill with 0.0f over a single-row region, with the same checks.
int kitZero_32f(kit32f* dst, int len) { return setC1(0.0f, dst, 0, ImSize{len, 1}); }
