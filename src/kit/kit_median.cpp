// Median engines.
//
// Cross and line medians run fixed selection networks of min/max operations
// across the row, which the compiler turns into packed instructions on both code
// paths. Square medians of any size run a sorting network (Batcher's odd-even
// merge sort, pruned to the comparators the middle output depends on) over
// blocks of pixels laid out lane by lane in a per-thread work buffer.
#include "kit/kit_median.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "kit/kit_engine.h"
#include "kit/kit_median_rows.h"
#include "kit/kit_row_blocks.h"
#include "kit/kit_scratch_rows.h"

namespace {

using kit::Split;
using namespace kit::median_rows;

// ---- argument checks -------------------------------------------------------------

template <typename T>
int checkFilter(const T* src, const T* dst, ImSize roi) {
    if (kit::anyNull(src, dst)) return kitStsNullPtrErr;
    if (kit::checkSize(roi) != kitStsNoErr) return kitStsSizeErr;
    return kitStsNoErr;
}

// ---- cross and line medians ------------------------------------------------------

template <typename T, Shape S>
struct CrossKernel {
    const T* src;
    int srcStep;
    T* dst;
    int dstStep;
    int width;

    KIT_INLINE void operator()(int y) const {
        T* const d = kit::rowPtr(dst, dstStep, y);
        const T* const r = kit::rowPtr(src, srcStep, y);
        // the rows above and below that the shape reads (the centre row for the others)
        const bool two = S == Shape::cross55, one = S != Shape::row3;
        const T* const u2 = two ? kit::rowPtr(src, srcStep, y - 2) : r;
        const T* const u = one ? kit::rowPtr(src, srcStep, y - 1) : r;
        const T* const b = one ? kit::rowPtr(src, srcStep, y + 1) : r;
        const T* const b2 = two ? kit::rowPtr(src, srcStep, y + 2) : r;
        medianRow<T, S>(u2, u, r, b, b2, d, width);
    }
};

template <typename T, Shape S>
int runCross(const T* src, int srcStep, T* dst, int dstStep, ImSize roi) {
    if (const int st = checkFilter(src, dst, roi)) return st;
    const CrossKernel<T, S> k{src, srcStep, dst, dstStep, roi.width};
    kit::runRows(k, roi.height, static_cast<std::size_t>(roi.width) * sizeof(T), Split::elementwise);
    return kitStsNoErr;
}

template <typename T>
int crossMedian(const T* src, int srcStep, T* dst, int dstStep, ImSize roi, int mask) {
    if (mask == 33) return runCross<T, Shape::cross33>(src, srcStep, dst, dstStep, roi);
    if (mask == 55) return runCross<T, Shape::cross55>(src, srcStep, dst, dstStep, roi);
    if (kit::anyNull(src, dst)) return kitStsNullPtrErr;
    if (kit::checkSize(roi) != kitStsNoErr) return kitStsSizeErr;
    return kitStsBadArgErr;
}

// ---- square medians: pruned sorting networks ----------------------------------------

struct Comparator {
    std::uint16_t lo;
    std::uint16_t hi;
};

// Batcher's odd-even merge sort for n inputs (valid for any n), keeping only
// the comparators that the output of rank `rank` depends on.
std::vector<Comparator> buildMedianNetwork(int n, int rank) {
    std::vector<Comparator> all;
    for (int p = 1; p < n; p <<= 1) {
        for (int k = p; k >= 1; k >>= 1) {
            for (int j = k % p; j + k < n; j += 2 * k) {
                for (int i = 0; i < k && i + j + k < n; ++i) {
                    if ((i + j) / (2 * p) == (i + j + k) / (2 * p))
                        all.push_back({static_cast<std::uint16_t>(i + j), static_cast<std::uint16_t>(i + j + k)});
                }
            }
        }
    }
    std::vector<char> needed(static_cast<std::size_t>(n), 0);
    needed[static_cast<std::size_t>(rank)] = 1;
    std::vector<Comparator> kept;
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        if (needed[it->lo] || needed[it->hi]) {
            kept.push_back(*it);
            needed[it->lo] = needed[it->hi] = 1;
        }
    }
    std::reverse(kept.begin(), kept.end());
    return kept;
}

constexpr int kLanes = 32;  // pixels per network pass

template <typename T>
struct SquareKernel {
    const T* src;  // at the top-left sample of the mask of pixel (0, 0)
    int srcStep;
    T* dst;
    int dstStep;
    int width;
    int maskW;
    int maskH;
    const Comparator* net;
    int netSize;
    int rank;
    unsigned char* scratch;  // maskW * maskH * kLanes samples

    KIT_INLINE void operator()(int y) const {
        T* const lanes = reinterpret_cast<T*>(scratch);
        T* d = kit::rowPtr(dst, dstStep, y);
        for (int x0 = 0; x0 < width; x0 += kLanes) {
            const int cnt = width - x0 < kLanes ? width - x0 : kLanes;
            int wire = 0;
            for (int j = 0; j < maskH; ++j) {
                const T* s = kit::rowPtr(src, srcStep, y + j) + x0;
                for (int i = 0; i < maskW; ++i, ++wire) {
                    T* w = lanes + static_cast<std::size_t>(wire) * kLanes;
                    std::memcpy(w, s + i, static_cast<std::size_t>(cnt) * sizeof(T));
                    if (cnt < kLanes) std::memset(w + cnt, 0, static_cast<std::size_t>(kLanes - cnt) * sizeof(T));
                }
            }
            for (int c = 0; c < netSize; ++c) {
                T* __restrict a = lanes + static_cast<std::size_t>(net[c].lo) * kLanes;
                T* __restrict b = lanes + static_cast<std::size_t>(net[c].hi) * kLanes;
                for (int l = 0; l < kLanes; ++l) {
                    const T va = a[l];
                    const T vb = b[l];
                    a[l] = mn(va, vb);
                    b[l] = mx(va, vb);
                }
            }
            std::memcpy(d + x0, lanes + static_cast<std::size_t>(rank) * kLanes,
                        static_cast<std::size_t>(cnt) * sizeof(T));
        }
    }
};

template <typename T>
int squareMedian(const T* src, int srcStep, T* dst, int dstStep, ImSize roi, ImSize mask, ImPoint anchor) {
    if (kit::anyNull(src, dst)) return kitStsNullPtrErr;
    if (kit::checkSize(roi) != kitStsNoErr || kit::checkSize(mask) != kitStsNoErr) return kitStsSizeErr;
    const std::int64_t n = static_cast<std::int64_t>(mask.width) * mask.height;
    if (n > 65535) return kitStsSizeErr;
    if (anchor.x < 0 || anchor.x >= mask.width || anchor.y < 0 || anchor.y >= mask.height) return kitStsBadArgErr;
    const int count = static_cast<int>(n);
    const int rank = (count - 1) / 2;
    // The network is small (a few hundred comparators for 7 x 7) and takes
    // microseconds to build, so each call builds its own.
    std::vector<Comparator> net;
    try {
        net = buildMedianNetwork(count, rank);
    } catch (const std::bad_alloc&) {
        return kitStsMemAllocErr;
    }
    const T* origin = kit::rowPtr(src, srcStep, -anchor.y) - anchor.x;
    const SquareKernel<T> k{origin,     srcStep,    dst,  dstStep,
                            roi.width,  mask.width, mask.height, net.data(),
                            static_cast<int>(net.size()), rank, nullptr};
    const std::size_t scratch = static_cast<std::size_t>(count) * kLanes * sizeof(T);
    // A row costs far more than an element-wise pass over it: weigh it so that
    // planes of a few hundred kilopixels already share the work.
    const std::size_t rowWeight = static_cast<std::size_t>(roi.width) * sizeof(T) * 16;
    return kit::runRowsScratch(k, roi.height, rowWeight, scratch, Split::elementwise);
}

template <typename T, Shape S>
int lineMedian(const T* src, int srcStep, T* dst, int dstStep, ImSize roi, int mask, int expected) {
    if (kit::anyNull(src, dst)) return kitStsNullPtrErr;
    if (kit::checkSize(roi) != kitStsNoErr) return kitStsSizeErr;
    if (mask != expected) return kitStsBadArgErr;
    return runCross<T, S>(src, srcStep, dst, dstStep, roi);
}

}  // namespace

int kitMedianCross_8u_C1(const kit8u* src, int srcStep, kit8u* dst, int dstStep, ImSize roi, int mask) {
    return crossMedian(src, srcStep, dst, dstStep, roi, mask);
}

int kitMedianCross_16s_C1(const kit16s* src, int srcStep, kit16s* dst, int dstStep, ImSize roi, int mask) {
    return crossMedian(src, srcStep, dst, dstStep, roi, mask);
}

int kitMedian_8u_C1(const kit8u* src, int srcStep, kit8u* dst, int dstStep, ImSize roi, ImSize maskSize,
                    ImPoint anchor) {
    return squareMedian(src, srcStep, dst, dstStep, roi, maskSize, anchor);
}

int kitMedian_16s_C1(const kit16s* src, int srcStep, kit16s* dst, int dstStep, ImSize roi, ImSize maskSize,
                     ImPoint anchor) {
    return squareMedian(src, srcStep, dst, dstStep, roi, maskSize, anchor);
}

int kitMedianColumn_8u_C1(const kit8u* src, int srcStep, kit8u* dst, int dstStep, ImSize roi, int mask) {
    return lineMedian<kit8u, Shape::column3>(src, srcStep, dst, dstStep, roi, mask, 13);
}

int kitMedianRow_8u_C1(const kit8u* src, int srcStep, kit8u* dst, int dstStep, ImSize roi, int mask) {
    return lineMedian<kit8u, Shape::row3>(src, srcStep, dst, dstStep, roi, mask, 31);
}
