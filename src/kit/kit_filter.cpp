// Linear filters.
//
// Three row engines, all run through kit::runRows (element-wise split, so the
// AVX2 and baseline instantiations of the same loops give the same bits):
//  - Float1DFixed: float row/column filters with a tap count known at compile
//    time (odd 3..17, the sizes the library uses). Every output sample keeps
//    its accumulator in a register; the loop over output samples vectorises.
//  - Conv2D: everything else (any kernel size, 1-D filters as 1 x n or n x 1
//    kernels, 2-D filters, integer and float). A row is cut into chunks; each tap
//    adds its products over a whole chunk into an accumulator array, which keeps
//    the per-sample order of the taps (so it agrees bit for bit with
//    Float1DFixed) while the inner loop vectorises across samples.
//  - Separable: integer 3 x 3 Gaussian and box means, column sums then row sums;
//    the box means run their column sums down groups of rows.
#include "kit/kit_filter.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "kit/kit_box_rows.h"
#include "kit/kit_engine.h"
#include "kit/kit_row_blocks.h"

namespace {

using kit::rowPtr;
using kit::box_rows::DivRoundConst;
using kit::box_rows::roundQuotient;
namespace box_rows = kit::box_rows;

constexpr int kChunk = 256;  // output samples per chunk of the chunked engines

// ---- result rules ------------------------------------------------------------------

// Float result as is.
struct KeepFloat {
    KIT_INLINE float operator()(float acc) const { return acc; }
};

// Float result times a constant.
struct ScaleFloat {
    float factor;
    KIT_INLINE float operator()(float acc) const { return acc * factor; }
};

// Float result divided by a constant.
struct DivideFloat {
    float divisor;
    KIT_INLINE float operator()(float acc) const { return acc / divisor; }
};

// Float result rounded to nearest (ties to even) and saturated to 8 bits.
struct RoundFloatTo8u {
    KIT_INLINE kit8u operator()(float acc) const { return kit::saturateFloat<kit8u>(acc, kitRndNear); }
};

// A 32-bit result saturated to D, in 32-bit lanes (vectorises where the
// 64-bit form does not).
template <typename D>
KIT_INLINE D saturate32(std::int32_t x) {
    constexpr std::int32_t lo = std::numeric_limits<D>::min(), hi = std::numeric_limits<D>::max();
    return static_cast<D>(x < lo ? lo : (x > hi ? hi : x));
}

// Exact integer sum divided by d > 0, ties to even, saturated to D. The
// quotient estimate comes from a double product, whose error is far below 1;
// requires |s| + 2d < 2^31 (checked by the caller through the kernel bound).
template <typename D>
struct DivRound32 {
    std::int32_t d;
    double inv;
    KIT_INLINE D operator()(std::int32_t s) const {
        const auto q = static_cast<std::int32_t>(static_cast<double>(s) * inv);
        return saturate32<D>(roundQuotient<std::int32_t>(s, d, q));
    }
};

// The same in 32-bit integer lanes where the sums are small enough: the
// estimate floor(s m / 2^shift), m = 2^shift / d rounded, is within one of
// floor(s / d) when |s| < 2^(shift + 1) (its error is at most |s| / 2^(shift+1)),
// and s m stays below 2^31 when |s| m does for the largest |s|.
template <typename D>
struct DivRoundMul32 {
    std::int32_t d;
    std::int32_t m;
    int shift;
    KIT_INLINE D operator()(std::int32_t s) const {
        return saturate32<D>(roundQuotient<std::int32_t>(s, d, (s * m) >> shift));
    }

    // The record for sums of magnitude at most bound, or none (m = 0) when no
    // shift suits it.
    static DivRoundMul32 forBound(std::int64_t bound, std::int32_t d) {
        for (int shift = 30; shift >= 0; --shift) {
            const std::int64_t m = ((std::int64_t{1} << shift) + d / 2) / d;
            if (m > 0 && bound * m <= std::numeric_limits<std::int32_t>::max() &&
                bound < (std::int64_t{1} << (shift + 1)))
                return DivRoundMul32{d, static_cast<std::int32_t>(m), shift};
        }
        return DivRoundMul32{d, 0, 0};
    }
};

// The same for a divisor 2^shift: s = q 2^shift + r, and adding 2^(shift-1) - 1
// and q's lowest bit carries into q exactly when r > 2^(shift-1), or r equals it
// and q is odd; a shift of 0 adds nothing.
template <typename D>
struct DivRoundPow2 {
    int shift;
    std::int32_t bias;     // 2^(shift-1) - 1, or 0 for shift 0
    std::int32_t oddMask;  // 1, or 0 for shift 0

    explicit DivRoundPow2(int s)
        : shift(s), bias(s > 0 ? (std::int32_t{1} << (s - 1)) - 1 : 0), oddMask(s > 0 ? 1 : 0) {}

    KIT_INLINE D operator()(std::int32_t s) const {
        return saturate32<D>((s + bias + ((s >> shift) & oddMask)) >> shift);
    }
};

// The same for 64-bit sums (kernels whose sums could exceed 32 bits).
template <typename D>
struct DivRound64 {
    std::int64_t d;
    KIT_INLINE D operator()(std::int64_t s) const {
        return kit::saturateInt<D>(roundQuotient<std::int64_t>(s, d, s / d));
    }
};

// ---- float 1-D with a fixed tap count -------------------------------------------------------

template <int N, bool Column>
struct Float1DFixed {
    const float* src;
    int srcStep;
    float* dst;
    int dstStep;
    int width;
    int anchor;
    float k[N];

    KIT_INLINE void operator()(int y) const {
        float kk[N];
        for (int t = 0; t < N; ++t) kk[t] = k[t];
        float* __restrict d = rowPtr(dst, dstStep, y);
        const int w = width;
        if constexpr (Column) {
            const float* r[N];
            for (int t = 0; t < N; ++t) r[t] = rowPtr(src, srcStep, y + anchor - t);
#pragma GCC ivdep
            for (int x = 0; x < w; ++x) {
                float acc = kk[0] * r[0][x];
                for (int t = 1; t < N; ++t) acc = acc + kk[t] * r[t][x];
                d[x] = acc;
            }
        } else {
            const float* s = rowPtr(src, srcStep, y) + anchor;
#pragma GCC ivdep
            for (int x = 0; x < w; ++x) {
                float acc = kk[0] * s[x];
                for (int t = 1; t < N; ++t) acc = acc + kk[t] * s[x - t];
                d[x] = acc;
            }
        }
    }
};

template <int N, bool Column>
void runFloat1DFixed(const float* src, int srcStep, float* dst, int dstStep, ImSize roi, const float* kernel,
                     int anchor) {
    Float1DFixed<N, Column> row{src, srcStep, dst, dstStep, roi.width, anchor, {}};
    for (int t = 0; t < N; ++t) row.k[t] = kernel[t];
    kit::runRows(row, roi.height, static_cast<std::size_t>(roi.width) * sizeof(float), kit::Split::elementwise);
}

// ---- chunked 2-D engine ----------------------------------------------------------------------

// dst(x, y) = finish(sum_j sum_i K[j][i] src(x + ax - i, y + ay - j)), taps in
// kernel order, the first product assigned. SkipZero leaves out zero taps
// (integer sums only: exact, so the order and the omission change nothing).
template <typename S, typename K, typename A, typename D, typename Finish, bool SkipZero>
struct Conv2D {
    const S* src;
    int srcStep;
    D* dst;
    int dstStep;
    int width;
    const K* kernel;
    int kw;
    int kh;
    int ax;
    int ay;
    Finish finish;

    KIT_INLINE void operator()(int y) const {
        D* __restrict d = rowPtr(dst, dstStep, y);
        A acc[kChunk];
        for (int x0 = 0; x0 < width; x0 += kChunk) {
            const int n = width - x0 < kChunk ? width - x0 : kChunk;
            bool first = true;
            for (int j = 0; j < kh; ++j) {
                const S* srow = rowPtr(src, srcStep, y + ay - j) + x0 + ax;
                for (int i = 0; i < kw; ++i) {
                    const A kv = static_cast<A>(kernel[static_cast<std::ptrdiff_t>(j) * kw + i]);
                    if (SkipZero && kv == A{0}) continue;
                    const S* __restrict s = srow - i;
                    if (first) {
                        for (int t = 0; t < n; ++t) acc[t] = kv * static_cast<A>(s[t]);
                        first = false;
                    } else {
                        for (int t = 0; t < n; ++t) acc[t] = acc[t] + kv * static_cast<A>(s[t]);
                    }
                }
            }
            if (first)  // every tap was zero
                for (int t = 0; t < n; ++t) acc[t] = A{0};
            for (int t = 0; t < n; ++t) d[x0 + t] = finish(acc[t]);
        }
    }
};

// The same sums for an integer kernel symmetric about both of its centre lines
// (K[j][i] = K[kh-1-j][i] = K[j][kw-1-i]), folded: per chunk, the source rows of
// each pair of mirrored kernel rows are added first (and the middle row taken
// alone), then each pair of mirrored columns of that sum is added and weighted
// once. An exact integer sum does not depend on the order of its terms, and no
// partial sum exceeds the bound of the whole (the caller's check), so the
// result is the chunked engine's with about a quarter of its products. It
// takes the arguments of the chunked engine's 32-bit integer form.
constexpr int kMaxFoldedTaps = 16;  // kernel side, per axis

template <typename S, typename D, typename Finish>
struct SymmetricConv2D : Conv2D<S, kit32s, std::int32_t, D, Finish, true> {
    KIT_INLINE void operator()(int y) const {
        const S* const src = this->src;
        const int srcStep = this->srcStep, width = this->width, kw = this->kw, kh = this->kh, ax = this->ax,
                  ay = this->ay;
        const kit32s* const kernel = this->kernel;
        const Finish& finish = this->finish;
        D* __restrict d = rowPtr(this->dst, this->dstStep, y);
        std::int32_t acc[kChunk];
        std::int32_t fold[kChunk + kMaxFoldedTaps];
        for (int x0 = 0; x0 < width; x0 += kChunk) {
            const int n = width - x0 < kChunk ? width - x0 : kChunk;
            const int span = n + kw - 1;  // fold[u] is column x0 + ax - (kw - 1) + u
            for (int t = 0; t < n; ++t) acc[t] = 0;
            for (int j = 0; j < (kh + 1) / 2; ++j) {
                const int jm = kh - 1 - j;
                const S* __restrict top = rowPtr(src, srcStep, y + ay - j) + x0 + ax - (kw - 1);
                if (jm == j) {
                    for (int u = 0; u < span; ++u) fold[u] = static_cast<std::int32_t>(top[u]);
                } else {
                    const S* __restrict bottom = rowPtr(src, srcStep, y + ay - jm) + x0 + ax - (kw - 1);
                    for (int u = 0; u < span; ++u)
                        fold[u] = static_cast<std::int32_t>(top[u]) + static_cast<std::int32_t>(bottom[u]);
                }
                // tap i reads fold[t + kw - 1 - i], its mirror kw - 1 - i reads fold[t + i]
                for (int i = 0; i < (kw + 1) / 2; ++i) {
                    const std::int32_t kv = kernel[static_cast<std::ptrdiff_t>(j) * kw + i];
                    if (kv == 0) continue;
                    const std::int32_t* __restrict a = fold + (kw - 1 - i);
                    const std::int32_t* __restrict b = fold + i;
                    if (2 * i == kw - 1)
                        for (int t = 0; t < n; ++t) acc[t] = acc[t] + kv * a[t];
                    else
                        for (int t = 0; t < n; ++t) acc[t] = acc[t] + kv * (a[t] + b[t]);
                }
            }
            for (int t = 0; t < n; ++t) d[x0 + t] = finish(acc[t]);
        }
    }
};

// Whether an integer kernel of at most kMaxFoldedTaps a side is symmetric
// about both centre lines.
bool symmetricKernel(const kit32s* kernel, ImSize ksize) {
    const int kw = ksize.width, kh = ksize.height;
    if (kw > kMaxFoldedTaps || kh > kMaxFoldedTaps) return false;
    for (int j = 0; j < kh; ++j)
        for (int i = 0; i < kw; ++i) {
            const kit32s v = kernel[j * kw + i];
            if (v != kernel[(kh - 1 - j) * kw + i] || v != kernel[j * kw + (kw - 1 - i)]) return false;
        }
    return true;
}

template <typename A, typename S, typename K, typename D, typename Finish, bool SkipZero = false>
void runConv2D(const S* src, int srcStep, D* dst, int dstStep, ImSize roi, const K* kernel, ImSize ksize,
               ImPoint anchor, Finish finish) {
    const Conv2D<S, K, A, D, Finish, SkipZero> row{src,         srcStep,      dst,      dstStep,  roi.width, kernel,
                                                   ksize.width, ksize.height, anchor.x, anchor.y, finish};
    kit::runRows(row, roi.height, static_cast<std::size_t>(roi.width) * sizeof(D), kit::Split::elementwise);
}

// ---- separable integer 3 x 3 Gaussian and box means ---------------------------------------------

// Rows a call of the separable engine filters: the box means carry their
// column sums from row to row within such a group.
constexpr int kSeparableGroup = 16;

// Radius R; Gauss: taps 1 2 1 (R = 1), else all ones. Call g filters rows
// kSeparableGroup g onwards, chunk by chunk: column sums of the 2R + 1 rows
// around y over the chunk widened by R on both sides, then row sums. The box
// means sum the columns in full on the group's first row only and then run
// them on: each further row adds the row entering the window and subtracts the
// one leaving it.
template <typename T, int R, bool Gauss, int Divisor>
struct Separable {
    using Sum = box_rows::SumOf<T>;
    const T* src;
    int srcStep;
    T* dst;
    int dstStep;
    int width;
    int height;

    // Box means of 16-bit samples run on column pairs (kit_box_rows.h).
    static constexpr bool kPairs = std::is_same_v<T, kit16s> && !Gauss;

    KIT_INLINE void operator()(int g) const {
        if constexpr (kPairs)
            walkPairs(g);
        else
            walk(g);
    }

    KIT_INLINE void walk(int g) const {
        const int y0 = g * kSeparableGroup;
        const int y1 = height - y0 < kSeparableGroup ? height : y0 + kSeparableGroup;
        Sum sums[2][kChunk + 2 * R];
        for (int x0 = 0; x0 < width; x0 += kChunk) {
            const int n = width - x0 < kChunk ? width - x0 : kChunk;
            const int m = n + 2 * R;
            const std::ptrdiff_t base = static_cast<std::ptrdiff_t>(x0) - R;
            auto fullSums = [&](int y, Sum* col) KIT_INLINE_LAMBDA {
                const T* rows[2 * R + 1];
                for (int j = 0; j < 2 * R + 1; ++j) rows[j] = rowPtr(src, srcStep, y + R - j) + base;
                box_rows::columnSums<T, R, Gauss>(rows, col, m);
            };
            // The sums of row y + 1 are made before the means of row y, whose
            // sums were stored while the row above was finished.
            Sum* col = sums[0];
            Sum* next = sums[1];
            fullSums(y0, col);
            for (int y = y0; y < y1; ++y) {
                if (y + 1 < y1) {
                    if (Gauss)
                        fullSums(y + 1, next);
                    else
                        box_rows::nextColumnSums<T>(col, next, rowPtr(src, srcStep, y + 1 + R) + base,
                                                    rowPtr(src, srcStep, y - R) + base, m);
                }
                box_rows::finishRow<T, R, Gauss, Divisor>(col, rowPtr(dst, dstStep, y) + x0, n);
                Sum* const done = col;
                col = next;
                next = done;
            }
        }
    }

    // The same walk with the column sums of the chunk's columns split into even
    // and odd ones.
    KIT_INLINE void walkPairs(int g) const {
        const int y0 = g * kSeparableGroup;
        const int y1 = height - y0 < kSeparableGroup ? height : y0 + kSeparableGroup;
        constexpr int kWords = (kChunk + 2 * R + 1) / 2;  // column pairs of a chunk, and an odd end
        alignas(32) std::int32_t even[2][kWords];
        alignas(32) std::int32_t odd[2][kWords];
        for (int x0 = 0; x0 < width; x0 += kChunk) {
            const int n = width - x0 < kChunk ? width - x0 : kChunk;
            const int m = n + 2 * R;
            const std::ptrdiff_t base = static_cast<std::ptrdiff_t>(x0) - R;
            const T* rows[2 * R + 1];
            for (int j = 0; j < 2 * R + 1; ++j) rows[j] = rowPtr(src, srcStep, y0 + R - j) + base;
            box_rows::pairColumnSums<R>(rows, even[0], odd[0], m);
            int at = 0;  // the sums of row y
            for (int y = y0; y < y1; ++y) {
                if (y + 1 < y1)
                    box_rows::nextPairColumnSums(even[at], odd[at], even[at ^ 1], odd[at ^ 1],
                                                 rowPtr(src, srcStep, y + 1 + R) + base,
                                                 rowPtr(src, srcStep, y - R) + base, m);
                box_rows::finishPairRow<R, Divisor>(even[at], odd[at], rowPtr(dst, dstStep, y) + x0, n);
                at ^= 1;
            }
        }
    }
};

template <typename T, int R, bool Gauss, int Divisor>
void runSeparable(const T* src, int srcStep, T* dst, int dstStep, ImSize roi) {
    const Separable<T, R, Gauss, Divisor> rows{src, srcStep, dst, dstStep, roi.width, roi.height};
    const int groups = (roi.height + kSeparableGroup - 1) / kSeparableGroup;
    kit::runRows(rows, groups, static_cast<std::size_t>(roi.width) * sizeof(T) * kSeparableGroup,
                 kit::Split::elementwise);
}

// The box mean of a region inset by R, and the region's outer R rings copied
// from the source, by groups of the inset region's rows: the group's means (the
// separable engine over the inset region), then the R samples at both ends of
// each of its rows; the first group copies the R rows above, the last the R
// rows below. Rows of the region are addressed from the inset region's origin
// (row y of the region: row y - R of the inset one, R samples to the left).
template <typename T, int R, int Divisor>
struct BoxKeepingBorder {
    Separable<T, R, false, Divisor> inside;

    KIT_INLINE const T* srcRow(int y) const { return rowPtr(inside.src, inside.srcStep, y - R) - R; }
    KIT_INLINE T* dstRow(int y) const { return rowPtr(inside.dst, inside.dstStep, y - R) - R; }
    KIT_INLINE void copyRow(int y) const {
        std::memcpy(dstRow(y), srcRow(y), static_cast<std::size_t>(inside.width + 2 * R) * sizeof(T));
    }

    KIT_INLINE void operator()(int g) const {
        inside(g);
        const int last = inside.width + R;  // the first sample of the right-hand ring
        const int y0 = g * kSeparableGroup;
        const int y1 = inside.height - y0 < kSeparableGroup ? inside.height : y0 + kSeparableGroup;
        for (int y = y0 + R; y < y1 + R; ++y) {
            const T* s = srcRow(y);
            T* d = dstRow(y);
            for (int i = 0; i < R; ++i) {
                d[i] = s[i];
                d[last + i] = s[last + i];
            }
        }
        if (g == 0)
            for (int y = 0; y < R; ++y) copyRow(y);
        if (y1 == inside.height)
            for (int y = inside.height + R; y < inside.height + 2 * R; ++y) copyRow(y);
    }
};

// A region without an inside is copied whole.
template <typename T, int R, int Divisor>
void runBoxKeepingBorder(const T* src, int srcStep, T* dst, int dstStep, ImSize roi) {
    if (roi.width <= 2 * R || roi.height <= 2 * R) {
        for (int y = 0; y < roi.height; ++y)
            std::memcpy(rowPtr(dst, dstStep, y), rowPtr(src, srcStep, y),
                        static_cast<std::size_t>(roi.width) * sizeof(T));
        return;
    }
    const BoxKeepingBorder<T, R, Divisor> rows{{rowPtr(src, srcStep, R) + R, srcStep, rowPtr(dst, dstStep, R) + R,
                                                dstStep, roi.width - 2 * R, roi.height - 2 * R}};
    const int groups = (rows.inside.height + kSeparableGroup - 1) / kSeparableGroup;
    kit::runRows(rows, groups, static_cast<std::size_t>(roi.width) * sizeof(T) * kSeparableGroup,
                 kit::Split::elementwise);
}

// ---- argument checks -------------------------------------------------------------------------

int check1D(ImSize roi, const void* src, const void* dst, const void* kernel, int kernelSize, int anchor) {
    if (const int st = kit::checkImage(roi, src, dst, kernel)) return st;
    if (kernelSize < 1) return kitStsSizeErr;
    if (anchor < 0 || anchor >= kernelSize) return kitStsBadArgErr;
    return kitStsNoErr;
}

int check2D(ImSize roi, const void* src, const void* dst, const void* kernel, ImSize ksize, ImPoint anchor) {
    if (const int st = kit::checkImage(roi, src, dst, kernel)) return st;
    if (ksize.width < 1 || ksize.height < 1) return kitStsSizeErr;
    if (anchor.x < 0 || anchor.x >= ksize.width || anchor.y < 0 || anchor.y >= ksize.height) return kitStsBadArgErr;
    return kitStsNoErr;
}

// 1-D kernel as a 2-D one: n x 1 along rows, 1 x n along columns.
ImSize kernelShape(bool column, int n) { return column ? ImSize{1, n} : ImSize{n, 1}; }
ImPoint anchorShape(bool column, int anchor) { return column ? ImPoint{0, anchor} : ImPoint{anchor, 0}; }

// ---- float 1-D ---------------------------------------------------------------------------------

// Runs the fixed-tap engine when n is one of the tap counts N; false otherwise.
template <bool Column, int... N>
bool float1DFixed(int n, const float* src, int srcStep, float* dst, int dstStep, ImSize roi, const float* kernel,
                  int anchor) {
    return ((n == N && (runFloat1DFixed<N, Column>(src, srcStep, dst, dstStep, roi, kernel, anchor), true)) || ...);
}

template <bool Column>
int float1D(const float* src, int srcStep, float* dst, int dstStep, ImSize roi, const float* kernel, int n,
            int anchor) {
    if (const int st = check1D(roi, src, dst, kernel, n, anchor)) return st;
    if (!float1DFixed<Column, 3, 5, 7, 9, 11, 13, 15, 17>(n, src, srcStep, dst, dstStep, roi, kernel, anchor))
        runConv2D<float>(src, srcStep, dst, dstStep, roi, kernel, kernelShape(Column, n), anchorShape(Column, anchor),
                         KeepFloat{});
    return kitStsNoErr;
}

// ---- integer kernels ------------------------------------------------------------------------------

// Largest |sum| a kernel can produce on samples of type S, plus twice the
// divisor: the 32-bit rounding step stays below 2^31 when this does.
template <typename S>
std::int64_t sumBound(const kit32s* kernel, std::int64_t taps, int divisor) {
    constexpr std::int64_t maxAbs = std::is_same_v<S, kit8u> ? 255 : 32768;
    std::int64_t total = 0;
    for (std::int64_t t = 0; t < taps; ++t) total += std::llabs(static_cast<long long>(kernel[t]));
    return total * maxAbs + 2 * static_cast<std::int64_t>(divisor);
}

template <typename T>
int integer2D(const T* src, int srcStep, T* dst, int dstStep, ImSize roi, const kit32s* kernel, ImSize ksize,
              ImPoint anchor, int divisor) {
    if (const int st = check2D(roi, src, dst, kernel, ksize, anchor)) return st;
    if (divisor <= 0) return kitStsBadArgErr;
    const std::int64_t taps = static_cast<std::int64_t>(ksize.width) * ksize.height;
    auto symmetric = [&](auto finish) {
        const SymmetricConv2D<T, T, decltype(finish)> row{
            {src, srcStep, dst, dstStep, roi.width, kernel, ksize.width, ksize.height, anchor.x, anchor.y, finish}};
        kit::runRows(row, roi.height, static_cast<std::size_t>(roi.width) * sizeof(T), kit::Split::elementwise);
    };
    const std::int64_t bound = sumBound<T>(kernel, taps, divisor);
    if (bound <= std::numeric_limits<std::int32_t>::max() && symmetricKernel(kernel, ksize)) {
        // The baseline path has no 32-bit lane product; there the double
        // estimate is the quicker one (the same quotients either way).
        const auto multiply = DivRoundMul32<T>::forBound(bound, divisor);
        if ((divisor & (divisor - 1)) == 0)
            symmetric(DivRoundPow2<T>{std::countr_zero(static_cast<unsigned>(divisor))});
        else if (multiply.m != 0 && kit::onAvx2Path())
            symmetric(multiply);
        else
            symmetric(DivRound32<T>{divisor, 1.0 / divisor});
    } else if (bound <= std::numeric_limits<std::int32_t>::max())
        runConv2D<std::int32_t, T, kit32s, T, DivRound32<T>, true>(src, srcStep, dst, dstStep, roi, kernel, ksize,
                                                                   anchor, DivRound32<T>{divisor, 1.0 / divisor});
    else
        runConv2D<std::int64_t, T, kit32s, T, DivRound64<T>, true>(src, srcStep, dst, dstStep, roi, kernel, ksize,
                                                                   anchor, DivRound64<T>{divisor});
    return kitStsNoErr;
}

template <bool Column, typename T>
int integer1D(const T* src, int srcStep, T* dst, int dstStep, ImSize roi, const kit32s* kernel, int n, int anchor,
              int divisor) {
    if (const int st = check1D(roi, src, dst, kernel, n, anchor)) return st;
    return integer2D(src, srcStep, dst, dstStep, roi, kernel, kernelShape(Column, n), anchorShape(Column, anchor),
                     divisor);
}

template <bool Column>
int float8u1D(const kit8u* src, int srcStep, kit8u* dst, int dstStep, ImSize roi, const float* kernel, int n,
              int anchor) {
    if (const int st = check1D(roi, src, dst, kernel, n, anchor)) return st;
    runConv2D<float>(src, srcStep, dst, dstStep, roi, kernel, kernelShape(Column, n), anchorShape(Column, anchor),
                     RoundFloatTo8u{});
    return kitStsNoErr;
}

// ---- fixed masks --------------------------------------------------------------------------------------

constexpr kit32s kGauss5x5[25] = {2,  7,  12, 7,  2,  7,  31, 52, 31, 7,  12, 52, 127,
                                  52, 12, 7,  31, 52, 31, 7,  2,  7,  12, 7,  2};
constexpr float kGauss3x3f[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
constexpr float kGauss5x5f[25] = {2,  7,  12, 7,  2,  7,  31, 52, 31, 7,  12, 52, 127,
                                  52, 12, 7,  31, 52, 31, 7,  2,  7,  12, 7,  2};
constexpr int kGauss5x5Divisor = 571;

template <typename T>
int gaussInteger(const T* src, int srcStep, T* dst, int dstStep, ImSize roi, int mask) {
    if (const int st = kit::checkImage(roi, src, dst)) return st;
    if (mask == kitMask3x3) {
        runSeparable<T, 1, true, 16>(src, srcStep, dst, dstStep, roi);
    } else if (mask == kitMask5x5) {
        runConv2D<std::int32_t, T, kit32s, T, DivRoundConst<T, kGauss5x5Divisor>, true>(
            src, srcStep, dst, dstStep, roi, kGauss5x5, ImSize{5, 5}, ImPoint{2, 2}, {});
    } else {
        return kitStsBadArgErr;
    }
    return kitStsNoErr;
}

template <typename T>
int boxInteger(const T* src, int srcStep, T* dst, int dstStep, ImSize roi, int mask) {
    if (const int st = kit::checkImage(roi, src, dst)) return st;
    if (mask == kitMask3x3)
        runSeparable<T, 1, false, 9>(src, srcStep, dst, dstStep, roi);
    else if (mask == kitMask5x5)
        runSeparable<T, 2, false, 25>(src, srcStep, dst, dstStep, roi);
    else
        return kitStsBadArgErr;
    return kitStsNoErr;
}

template <typename T>
int boxKeepingBorder(const T* src, int srcStep, T* dst, int dstStep, ImSize roi, int mask) {
    if (const int st = kit::checkImage(roi, src, dst)) return st;
    if (mask == kitMask3x3)
        runBoxKeepingBorder<T, 1, 9>(src, srcStep, dst, dstStep, roi);
    else if (mask == kitMask5x5)
        runBoxKeepingBorder<T, 2, 25>(src, srcStep, dst, dstStep, roi);
    else
        return kitStsBadArgErr;
    return kitStsNoErr;
}

}  // namespace

int kitFilterRow_32f_C1(const kit32f* src, int srcStep, kit32f* dst, int dstStep, ImSize roi, const kit32f* kernel,
                        int kernelSize, int anchor) {
    return float1D<false>(src, srcStep, dst, dstStep, roi, kernel, kernelSize, anchor);
}

int kitFilterColumn_32f_C1(const kit32f* src, int srcStep, kit32f* dst, int dstStep, ImSize roi, const kit32f* kernel,
                           int kernelSize, int anchor) {
    return float1D<true>(src, srcStep, dst, dstStep, roi, kernel, kernelSize, anchor);
}

int kitFilterRow_8u_C1(const kit8u* src, int srcStep, kit8u* dst, int dstStep, ImSize roi, const kit32s* kernel,
                       int kernelSize, int anchor, int divisor) {
    return integer1D<false>(src, srcStep, dst, dstStep, roi, kernel, kernelSize, anchor, divisor);
}

int kitFilterColumn_8u_C1(const kit8u* src, int srcStep, kit8u* dst, int dstStep, ImSize roi, const kit32s* kernel,
                          int kernelSize, int anchor, int divisor) {
    return integer1D<true>(src, srcStep, dst, dstStep, roi, kernel, kernelSize, anchor, divisor);
}

int kitFilterRow_16s_C1(const kit16s* src, int srcStep, kit16s* dst, int dstStep, ImSize roi, const kit32s* kernel,
                        int kernelSize, int anchor, int divisor) {
    return integer1D<false>(src, srcStep, dst, dstStep, roi, kernel, kernelSize, anchor, divisor);
}

int kitFilterColumn_16s_C1(const kit16s* src, int srcStep, kit16s* dst, int dstStep, ImSize roi, const kit32s* kernel,
                           int kernelSize, int anchor, int divisor) {
    return integer1D<true>(src, srcStep, dst, dstStep, roi, kernel, kernelSize, anchor, divisor);
}

int kitFilterRow_8u32f_C1(const kit8u* src, int srcStep, kit8u* dst, int dstStep, ImSize roi, const kit32f* kernel,
                          int kernelSize, int anchor) {
    return float8u1D<false>(src, srcStep, dst, dstStep, roi, kernel, kernelSize, anchor);
}

int kitFilterColumn_8u32f_C1(const kit8u* src, int srcStep, kit8u* dst, int dstStep, ImSize roi, const kit32f* kernel,
                             int kernelSize, int anchor) {
    return float8u1D<true>(src, srcStep, dst, dstStep, roi, kernel, kernelSize, anchor);
}

int kitFilter_8u_C1(const kit8u* src, int srcStep, kit8u* dst, int dstStep, ImSize roi, const kit32s* kernel,
                    ImSize kernelSize, ImPoint anchor, int divisor) {
    return integer2D(src, srcStep, dst, dstStep, roi, kernel, kernelSize, anchor, divisor);
}

int kitFilter_16s_C1(const kit16s* src, int srcStep, kit16s* dst, int dstStep, ImSize roi, const kit32s* kernel,
                     ImSize kernelSize, ImPoint anchor, int divisor) {
    return integer2D(src, srcStep, dst, dstStep, roi, kernel, kernelSize, anchor, divisor);
}

int kitFilter_32f_C1(const kit32f* src, int srcStep, kit32f* dst, int dstStep, ImSize roi, const kit32f* kernel,
                     ImSize kernelSize, ImPoint anchor) {
    if (const int st = check2D(roi, src, dst, kernel, kernelSize, anchor)) return st;
    runConv2D<float>(src, srcStep, dst, dstStep, roi, kernel, kernelSize, anchor, KeepFloat{});
    return kitStsNoErr;
}

int kitFilterGauss_8u_C1(const kit8u* src, int srcStep, kit8u* dst, int dstStep, ImSize roi, int mask) {
    return gaussInteger(src, srcStep, dst, dstStep, roi, mask);
}

int kitFilterGauss_16s_C1(const kit16s* src, int srcStep, kit16s* dst, int dstStep, ImSize roi, int mask) {
    return gaussInteger(src, srcStep, dst, dstStep, roi, mask);
}

int kitFilterGauss_32f_C1(const kit32f* src, int srcStep, kit32f* dst, int dstStep, ImSize roi, int mask) {
    if (const int st = kit::checkImage(roi, src, dst)) return st;
    if (mask == kitMask3x3)
        runConv2D<float>(src, srcStep, dst, dstStep, roi, kGauss3x3f, ImSize{3, 3}, ImPoint{1, 1}, ScaleFloat{0.0625f});
    else if (mask == kitMask5x5)
        runConv2D<float>(src, srcStep, dst, dstStep, roi, kGauss5x5f, ImSize{5, 5}, ImPoint{2, 2},
                         DivideFloat{static_cast<float>(kGauss5x5Divisor)});
    else
        return kitStsBadArgErr;
    return kitStsNoErr;
}

int kitFilterBox_8u_C1(const kit8u* src, int srcStep, kit8u* dst, int dstStep, ImSize roi, int mask) {
    return boxInteger(src, srcStep, dst, dstStep, roi, mask);
}

int kitFilterBox_16s_C1(const kit16s* src, int srcStep, kit16s* dst, int dstStep, ImSize roi, int mask) {
    return boxInteger(src, srcStep, dst, dstStep, roi, mask);
}

int kitFilterBoxKeepBorder_8u_C1(const kit8u* src, int srcStep, kit8u* dst, int dstStep, ImSize roi, int mask) {
    return boxKeepingBorder(src, srcStep, dst, dstStep, roi, mask);
}

int kitFilterBoxKeepBorder_16s_C1(const kit16s* src, int srcStep, kit16s* dst, int dstStep, ImSize roi, int mask) {
    return boxKeepingBorder(src, srcStep, dst, dstStep, roi, mask);
}
