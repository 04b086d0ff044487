// Row pieces of the kit's cross and line medians (kitMedianCross_*, and the
// 3-tap column and row medians): the selection networks and the row loop of
// one output row from the rows above and below it. The kit's whole-plane
// medians are built from them, and so are generators that filter a plane row
// by row as they make it, so both give the same bits. Everything here is
// inlined into the caller's row kernel, so it is compiled for the caller's
// code path.
#pragma once

#include "kit/kit_engine.h"
#include "kit/kit_row_blocks.h"

namespace kit::median_rows {

template <typename T>
KIT_INLINE T mn(T a, T b) {
    return b < a ? b : a;
}
template <typename T>
KIT_INLINE T mx(T a, T b) {
    return b > a ? b : a;
}
template <typename T>
KIT_INLINE void sort2(T& a, T& b) {
    const T lo = mn(a, b);
    const T hi = mx(a, b);
    a = lo;
    b = hi;
}

template <typename T>
KIT_INLINE T median3(T a, T b, T c) {
    return mx(mn(a, b), mn(mx(a, b), c));
}

// Median of five: drop the smallest and the largest of the first four (neither
// can be the third smallest of five), then the median of the two left and e.
template <typename T>
KIT_INLINE T median5(T a, T b, T c, T d, T e) {
    sort2(a, b);
    sort2(c, d);
    return median3(mx(a, c), mn(b, d), e);
}

// Median of nine: a 19-exchange selection network.
template <typename T>
KIT_INLINE T median9(T p0, T p1, T p2, T p3, T p4, T p5, T p6, T p7, T p8) {
    sort2(p1, p2);
    sort2(p4, p5);
    sort2(p7, p8);
    sort2(p0, p1);
    sort2(p3, p4);
    sort2(p6, p7);
    sort2(p1, p2);
    sort2(p4, p5);
    sort2(p7, p8);
    p3 = mx(p0, p3);
    p5 = mn(p5, p8);
    sort2(p4, p7);
    p6 = mx(p3, p6);
    p4 = mx(p1, p4);
    p2 = mn(p2, p5);
    p4 = mn(p4, p7);
    sort2(p4, p2);
    p4 = mx(p6, p4);
    return mn(p4, p2);
}

enum class Shape { cross33, cross55, column3, row3 };

// A row goes in the kit's row blocks (kit_row_blocks.h), so a tile-wide row has
// no scalar remainder; every output is a function of the source rows alone, so
// the block flush with the row's end writes the samples it shares with the
// block before it again, unchanged.
template <typename T, Shape S>
KIT_INLINE void crossRow(const T* __restrict u2, const T* __restrict u, const T* __restrict r,
                         const T* __restrict b, const T* __restrict b2, T* __restrict d, int n) {
    for (int x = 0; x < n; ++x) {
        if constexpr (S == Shape::cross33)
            d[x] = median5(u[x], r[x - 1], r[x], r[x + 1], b[x]);
        else if constexpr (S == Shape::cross55)
            d[x] = median9(u2[x], u[x], r[x - 2], r[x - 1], r[x], r[x + 1], r[x + 2], b[x], b2[x]);
        else if constexpr (S == Shape::column3)
            d[x] = median3(u[x], r[x], b[x]);
        else
            d[x] = median3(r[x - 1], r[x], r[x + 1]);
    }
}

// Output row d[0, width) of shape S from the centre row r and the rows above
// (u: one up, u2: two up) and below (b, b2); a row the shape does not read may
// be any valid pointer (the centre row).
template <typename T, Shape S>
KIT_INLINE void medianRow(const T* u2, const T* u, const T* r, const T* b, const T* b2, T* d, int width) {
    kit::forRowBlocksHalfEnd<T>(width, [&](int x, auto n, auto) KIT_INLINE_LAMBDA {
        crossRow<T, S>(u2 + x, u + x, r + x, b + x, b2 + x, d + x, n);
    });
}

}  // namespace kit::median_rows
