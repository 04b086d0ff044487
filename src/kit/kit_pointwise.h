// Element-wise row engine of the kit: one template that runs "destination
// sample = op(sources...)" over an image region or a 1-D vector, on the code
// path chosen at load and, for large regions, across the thread team
// (kit::runRows with Split::elementwise).
//
// Forms, chosen by template arguments:
//  - out of place:      d[i] = op(s0[i], s1[i], ...)
//  - in place (ReadDst): d[i] = op(d[i], s0[i], ...)
//  - per-channel constants (Period = channel count of a dense C3 row):
//                        d[i] = op([d[i],] s0[i], ..., c[i % Period])
//  - AC4: samples 0..2 of every 4-sample pixel, the 4th never read nor written.
//
// The row loops are plain counted loops over local copies of the pointers and
// the operation, so the compiler vectorises them on both paths (baseline and
// AVX2 instantiations of the same loop). Operations are small functors with an
// always-inline call operator; they must be pure functions of their arguments,
// which makes the result independent of the path and of the thread split.
// Exact aliasing (a source equal to the destination with the same step) is
// allowed in every form; partial overlaps are not.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>

#include "kit/kit_engine.h"
#include "kit/kit_unaligned.h"

namespace kit::pw {

// A source image: first sample of the region and row step in bytes.
template <typename S>
struct Src {
    const S* ptr;
    int step;
};

// Sample i of a source row, read as an alignment-1 element.
template <typename S>
KIT_INLINE S at(const S* row, std::ptrdiff_t i) {
    return reinterpret_cast<const Unaligned<S>*>(row)[i];
}

template <bool ReadDst, int Period, typename P, typename Op, typename D, typename... S>
struct Rows {
    Op op;
    D* dst;
    int dstStep;
    std::tuple<const S*...> src;
    std::array<int, sizeof...(S)> srcStep;
    std::ptrdiff_t count;  // samples per row
    std::array<P, Period == 0 ? 1 : Period> param;

    KIT_INLINE void operator()(int y) const { row(y, std::index_sequence_for<S...>{}); }

private:
    template <std::size_t... I>
    KIT_INLINE void row(int y, std::index_sequence<I...>) const {
        const Op o = op;
        const std::ptrdiff_t n = count;
        // Rows are read and written through alignment-1 elements: 16-bit host
        // rows may start at odd byte offsets.
        Unaligned<D>* const d = rowU(dst, dstStep, y);
        const std::tuple<const S*...> s{rowPtr(std::get<I>(src), srcStep[I], y)...};
        if constexpr (Period == 0) {
            for (std::ptrdiff_t i = 0; i < n; ++i) {
                if constexpr (ReadDst)
                    d[i] = o(d[i], at(std::get<I>(s), i)...);
                else
                    d[i] = o(at(std::get<I>(s), i)...);
            }
        } else {
            // A block of Period x 32 samples starts at channel 0 and holds whole
            // vectors on both paths; the loop over it has constant bounds.
            constexpr int kBlock = Period * 32;
            P pat[kBlock];
            for (int k = 0; k < kBlock; ++k) pat[k] = param[static_cast<std::size_t>(k % Period)];
            std::ptrdiff_t i = 0;
            for (; i + kBlock <= n; i += kBlock) {
                Unaligned<D>* const db = d + i;
                for (int k = 0; k < kBlock; ++k) {
                    if constexpr (ReadDst)
                        db[k] = o(db[k], at(std::get<I>(s), i + k)..., pat[k]);
                    else
                        db[k] = o(at(std::get<I>(s), i + k)..., pat[k]);
                }
            }
            for (int k = 0; i < n; ++i, ++k) {
                if constexpr (ReadDst)
                    d[i] = o(d[i], at(std::get<I>(s), i)..., pat[k]);
                else
                    d[i] = o(at(std::get<I>(s), i)..., pat[k]);
            }
        }
    }
};

// In place over samples 0..2 of each 4-sample pixel; sample 3 is never touched.
template <typename Op, typename T, typename P>
struct RowsAC4 {
    Op op;
    T* dst;
    int dstStep;
    std::ptrdiff_t width;
    std::array<P, 3> param;

    KIT_INLINE void operator()(int y) const {
        const Op o = op;
        const std::ptrdiff_t w = width;
        const P p0 = param[0], p1 = param[1], p2 = param[2];
        Unaligned<T>* const d = rowU(dst, dstStep, y);
        for (std::ptrdiff_t x = 0; x < w; ++x) {
            Unaligned<T>* const px = d + 4 * x;
            px[0] = o(px[0], p0);
            px[1] = o(px[1], p1);
            px[2] = o(px[2], p2);
        }
    }
};

// ---- runners -------------------------------------------------------------------

// Over an image region of roi.width x channels samples a row.
template <bool ReadDst, typename Op, typename D, typename... S>
KIT_INLINE void image(const Op& op, ImSize roi, int channels, D* dst, int dstStep, Src<S>... src) {
    using K = Rows<ReadDst, 0, char, Op, D, S...>;
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(roi.width) * channels;
    const K k{op, dst, dstStep, {src.ptr...}, {src.step...}, n, {}};
    runRows(k, roi.height, static_cast<std::size_t>(n) * sizeof(D), Split::elementwise);
}

// Over a dense Period-channel region with one constant per channel.
template <bool ReadDst, int Period, typename P, typename Op, typename D, typename... S>
KIT_INLINE void imagePattern(const Op& op, const std::array<P, Period>& c, ImSize roi, D* dst, int dstStep,
                             Src<S>... src) {
    using K = Rows<ReadDst, Period, P, Op, D, S...>;
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(roi.width) * Period;
    const K k{op, dst, dstStep, {src.ptr...}, {src.step...}, n, c};
    runRows(k, roi.height, static_cast<std::size_t>(n) * sizeof(D), Split::elementwise);
}

// AC4 in place with one constant per processed channel.
template <typename Op, typename T, typename P>
KIT_INLINE void imageAC4(const Op& op, const std::array<P, 3>& c, ImSize roi, T* dst, int dstStep) {
    const RowsAC4<Op, T, P> k{op, dst, dstStep, roi.width, c};
    runRows(k, roi.height, static_cast<std::size_t>(roi.width) * 4 * sizeof(T), Split::elementwise);
}

// Vectors are cut into rows of kVectorRow elements so that long ones can be
// split across the team like images; the remainder is one short row.
inline constexpr int kVectorRow = 8192;

// Runs `make(offset, count, rowElements)`'s kernel over [0, len): first the
// full rows (row step = kVectorRow elements), then the remainder.
template <typename D, typename Make>
KIT_INLINE void vectorRows(int len, Make&& make) {
    const int full = len / kVectorRow;
    const int rest = len % kVectorRow;
    if (full > 0) {
        const auto k = make(std::ptrdiff_t{0}, std::ptrdiff_t{kVectorRow});
        runRows(k, full, sizeof(D) * kVectorRow, Split::elementwise);
    }
    if (rest > 0) {
        const auto k = make(static_cast<std::ptrdiff_t>(full) * kVectorRow, std::ptrdiff_t{rest});
        runRows(k, 1, sizeof(D) * static_cast<std::size_t>(rest), Split::elementwise);
    }
}

// Over a vector of len elements.
template <bool ReadDst, typename Op, typename D, typename... S>
KIT_INLINE void vec(const Op& op, int len, D* dst, const S*... src) {
    using K = Rows<ReadDst, 0, char, Op, D, S...>;
    vectorRows<D>(len, [&](std::ptrdiff_t off, std::ptrdiff_t count) {
        return K{op,
                 dst + off,
                 static_cast<int>(sizeof(D) * kVectorRow),
                 {(src + off)...},
                 {static_cast<int>(sizeof(S) * kVectorRow)...},
                 count,
                 {}};
    });
}

}  // namespace kit::pw
