#include "kit/kit_shift_corr.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "kit/kit_engine.h"
#include "kit/kit_lanes.h"

namespace {

using kit::Lanes;
using kit::load;
using kit::store;

// The most vectors of horizontal displacements one call covers.
constexpr int kMaxDxVectors = 32;
// The widest patch (its pairwise sums are unrolled up to 32 columns).
constexpr int kMaxPatchWidth = 63;
// The most columns whose pair sums width-8 patches at step 3 keep at once.
constexpr int kMaxPairColumns = 160;
// Floats per row of the unrolled geometry's source copy (its widest span).
constexpr int kCopyRow = 200;

// Width of the largest power of two <= n, as its exponent.
int topLevel(int n) {
    int t = 0;
    while ((2 << t) <= n) ++t;
    return t;
}

// Columns of the source the column sums cover: from the first reference's to
// the last reference's last column.
int columnsOf(const KitShiftGeometry& g) { return (g.refCount - 1) * g.refStep + g.patch.width; }

// Horizontal displacements as vectors of eight (the last one overlapping the one
// before when the count is not a multiple of eight), or one by one when there
// are fewer than eight.
bool dxVectors(const KitShiftGeometry& g) { return g.dxCount >= 8; }
int dxSlots(const KitShiftGeometry& g) { return dxVectors(g) ? (g.dxCount + 7) / 8 : g.dxCount; }
// Floats of one column's sums over the displacements.
int dxFloats(const KitShiftGeometry& g) { return dxVectors(g) ? (g.dxCount + 7) / 8 * 8 : g.dxCount; }

// The sum of W values a stride apart from p, pairwise: (p0 + p1), then pairs
// of those, and so on (W a power of two), into s.
template <int W, typename T>
KIT_INLINE void pairSum(T& s, const float* p, int stride) {
    if constexpr (W == 1) {
        load(s, p);
    } else {
        T r;
        pairSum<W / 2>(s, p, stride);
        pairSum<W / 2>(r, p + static_cast<std::ptrdiff_t>(W / 2) * stride, stride);
        s = s + r;
    }
}

// The same for W = 2^level.
template <typename T>
KIT_INLINE void pairSumOf(T& s, int level, const float* p, int stride) {
    switch (level) {
        case 0: pairSum<1>(s, p, stride); break;
        case 1: pairSum<2>(s, p, stride); break;
        case 2: pairSum<4>(s, p, stride); break;
        case 3: pairSum<8>(s, p, stride); break;
        case 4: pairSum<16>(s, p, stride); break;
        default: pairSum<32>(s, p, stride); break;
    }
}

// One vertical displacement per "row" of the runner. The column sums of every
// source column over the horizontal displacements (lanes along dx) go into the
// work rows, one per reference row; each reference's patch sums are then
// pairwise sums of its columns' rows, stored as a row of its map.
struct ShiftCorrRows {
    const float* src[3];
    int srcStep;
    int planes;
    KitShiftGeometry g;
    float* dst[2];
    int mapStep, mapStride;
    float* work;
    int dyUnion;   // first vertical displacement of either row
    int columns;   // source columns the column sums cover
    int slots;     // vectors (or single values) of displacements
    int slotAt[kMaxDxVectors];  // first displacement of each slot (from dxFirst)
    int stride;    // floats of one column's sums
    int top;       // largest pairwise level of the patch width
    int terms;     // lower levels added after it: levelOf[t] from column offsetOf[t]
    int levelOf[8], offsetOf[8];
    int fixed;     // row gap of the unrolled geometry (3 or 4), else 0
    // The unrolled geometry's copy of the source: per plane copyFloats floats,
    // rows kCopyRow apart, from source row copyRow0 and column copyCol0.
    float* copy;
    int copyRow0, copyCol0;
    std::ptrdiff_t copyFloats;

    // Sums of K slots from slot m of source column x: row 0 over source rows
    // [0, ph), row 1 over [gap, gap + ph), as the header orders them; where the
    // rows overlap their run is summed once and serves both.
    template <typename T, int K, bool Row0, bool Row1, int Planes>
    KIT_INLINE void columnSums(int x, int m, int dy, float* v0, float* v1) const {
        const int ph = g.patch.height, gap = g.rowGap;
        T acc0[K], acc1[K];
        auto product = [&](int j, T* p) __attribute__((always_inline)) {
            for (int q = 0; q < Planes; ++q) {
                const float a = kit::rowPtr(src[q], srcStep, j)[x];
                const float* b = kit::rowPtr(src[q], srcStep, j + dy) + x + g.dxFirst;
                for (int k = 0; k < K; ++k) {
                    T y;
                    load(y, b + slotAt[m + k]);
                    const T t = a * y;
                    p[k] = q == 0 ? t : p[k] + t;
                }
            }
        };
        // The run of rows [j0, j1) from its first product.
        auto run = [&](int j0, int j1, T* s) __attribute__((always_inline)) {
            product(j0, s);
            for (int j = j0 + 1; j < j1; ++j) {
                T p[K];
                product(j, p);
                for (int k = 0; k < K; ++k) s[k] = s[k] + p[k];
            }
        };
        if (g.rowCount == 2 && gap < ph) {
            // Rows [gap, ph) serve both reference rows: their run is shared.
            T shared[K];
            run(gap, ph, shared);
            if constexpr (Row0) {
                run(0, gap, acc0);
                for (int k = 0; k < K; ++k) acc0[k] = acc0[k] + shared[k];
            }
            if constexpr (Row1) {
                run(ph, ph + gap, acc1);
                for (int k = 0; k < K; ++k) acc1[k] = shared[k] + acc1[k];
            }
        } else {
            if constexpr (Row0) run(0, ph, acc0);
            if constexpr (Row1) run(gap, gap + ph, acc1);
        }
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(x) * stride;
        for (int k = 0; k < K; ++k) {
            if (Row0) store(v0 + at + slotAt[m + k], acc0[k]);
            if (Row1) store(v1 + at + slotAt[m + k], acc1[k]);
        }
    }

    // Every column's sums, in blocks of up to four slots.
    template <typename T, bool Row0, bool Row1, int Planes>
    KIT_INLINE void allColumnSums(int dy, float* v0, float* v1) const {
        for (int x = 0; x < columns; ++x) {
            int m = 0;
            for (; m + 4 <= slots; m += 4) columnSums<T, 4, Row0, Row1, Planes>(x, m, dy, v0, v1);
            switch (slots - m) {
                case 1: columnSums<T, 1, Row0, Row1, Planes>(x, m, dy, v0, v1); break;
                case 2: columnSums<T, 2, Row0, Row1, Planes>(x, m, dy, v0, v1); break;
                case 3: columnSums<T, 3, Row0, Row1, Planes>(x, m, dy, v0, v1); break;
                default: break;
            }
        }
    }

    // The search's usual geometry with every loop fixed: patch height 8, two
    // reference rows Gap apart, four vectors of displacements (25 to 32). The
    // same sums in the same order as columnSums. The source rows the call
    // reads are copied once into `copy` (rows kCopyRow floats apart, from
    // source row copyRow0 and column copyCol0), so every read of a column is
    // a fixed offset from one pointer per plane.
    template <int Gap, int Planes, bool Row0, bool Row1>
    KIT_INLINE void fixedColumnSums(int dy, float* v0, float* v1) const {
        constexpr int PH = 8;
        const float* ra[Planes];
        const float* rb[Planes];
        for (int q = 0; q < Planes; ++q) {
            const float* c = copy + static_cast<std::ptrdiff_t>(q) * copyFloats;
            ra[q] = c + static_cast<std::ptrdiff_t>(-copyRow0) * kCopyRow - copyCol0;
            rb[q] = c + static_cast<std::ptrdiff_t>(dy - copyRow0) * kCopyRow + g.dxFirst - copyCol0;
        }
        const int last = slotAt[3];
        for (int x = 0; x < columns; ++x) {
            // The products of row j, the planes' added in plane order.
            auto product = [&](int j, Lanes* p) __attribute__((always_inline)) {
#pragma GCC unroll 4
                for (int k = 0; k < 4; ++k) {
                    Lanes y;
                    load(y, rb[0] + j * kCopyRow + x + (k < 3 ? 8 * k : last));
                    p[k] = ra[0][j * kCopyRow + x] * y;
#pragma GCC unroll 4
                    for (int q = 1; q < Planes; ++q) {
                        Lanes z;
                        load(z, rb[q] + j * kCopyRow + x + (k < 3 ? 8 * k : last));
                        p[k] = p[k] + ra[q][j * kCopyRow + x] * z;
                    }
                }
            };
            // The run of rows [j0, j1) from its first product.
            auto run = [&](int j0, int j1, Lanes* s) __attribute__((always_inline)) {
                product(j0, s);
#pragma GCC unroll 8
                for (int j = j0 + 1; j < j1; ++j) {
                    Lanes p[4];
                    product(j, p);
#pragma GCC unroll 4
                    for (int k = 0; k < 4; ++k) s[k] = s[k] + p[k];
                }
            };
            const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(x) * stride;
            auto put = [&](float* v, const Lanes* s) __attribute__((always_inline)) {
                store(v + at, s[0]);
                store(v + at + 8, s[1]);
                store(v + at + 16, s[2]);
                store(v + at + last, s[3]);
            };
            Lanes shared[4], own[4];
            run(Gap, PH, shared);
            if (Row0) {
                run(0, Gap, own);
#pragma GCC unroll 4
                for (int k = 0; k < 4; ++k) own[k] = own[k] + shared[k];
                put(v0, own);
            }
            if (Row1) {
                run(PH, PH + Gap, own);
#pragma GCC unroll 4
                for (int k = 0; k < 4; ++k) own[k] = shared[k] + own[k];
                put(v1, own);
            }
        }
    }

    template <int Gap, bool Row0, bool Row1>
    KIT_INLINE void fixedColumnSums(int dy, float* v0, float* v1) const {
        switch (planes) {
            case 1: fixedColumnSums<Gap, 1, Row0, Row1>(dy, v0, v1); break;
            case 2: fixedColumnSums<Gap, 2, Row0, Row1>(dy, v0, v1); break;
            default: fixedColumnSums<Gap, 3, Row0, Row1>(dy, v0, v1); break;
        }
    }

    template <typename T, bool Row0, bool Row1>
    KIT_INLINE void allColumnSums(int dy, float* v0, float* v1) const {
        if constexpr (std::is_same_v<T, Lanes>) {
            if (fixed == 3) return fixedColumnSums<3, Row0, Row1>(dy, v0, v1);
            if (fixed == 4) return fixedColumnSums<4, Row0, Row1>(dy, v0, v1);
        }
        switch (planes) {
            case 1: allColumnSums<T, Row0, Row1, 1>(dy, v0, v1); break;
            case 2: allColumnSums<T, Row0, Row1, 2>(dy, v0, v1); break;
            default: allColumnSums<T, Row0, Row1, 3>(dy, v0, v1); break;
        }
    }

    // Each reference's patch sums from one row's column sums into map row dyi.
    template <typename T>
    KIT_INLINE void patchSums(const float* v, int a, int dyi) const {
        float* mapRow = kit::rowPtr(dst[a], mapStep, dyi);
        if (g.patch.width == 8 && g.refStep == 4) {
            // Width 8, step 4: reference k's sum is Q(4k) + Q(4k + 4), with
            // Q(c) the pairwise sum of columns c .. c + 3, which it shares
            // with its neighbour (the same levels the pairwise sums take).
            auto quad = [&](T& out, int c, int m) __attribute__((always_inline)) {
                const float* col = v + static_cast<std::ptrdiff_t>(c) * stride + slotAt[m];
                T v0, v1, v2, v3;
                load(v0, col);
                load(v1, col + stride);
                load(v2, col + 2 * stride);
                load(v3, col + 3 * stride);
                out = (v0 + v1) + (v2 + v3);
            };
            for (int m = 0; m < slots; ++m) {
                T q, next;
                quad(q, 0, m);
                for (int k = 0; k < g.refCount; ++k) {
                    quad(next, 4 * k + 4, m);
                    store(mapRow + static_cast<std::ptrdiff_t>(k) * mapStride + slotAt[m], q + next);
                    q = next;
                }
            }
            return;
        }
        if (g.patch.width == 8 && g.refStep == 3 && columns <= kMaxPairColumns) {
            // Width 8, step 3: every column's pair sum L1 is taken once (the
            // references use them all), then reference k's sum is
            // (L1(3k) + L1(3k + 2)) + (L1(3k + 4) + L1(3k + 6)).
            T pairs[kMaxPairColumns];
            for (int m = 0; m < slots; ++m) {
                const float* col = v + slotAt[m];
                T left, right;
                load(left, col);
                for (int c = 0; c + 1 < columns; ++c) {
                    load(right, col + static_cast<std::ptrdiff_t>(c + 1) * stride);
                    pairs[c] = left + right;
                    left = right;
                }
                for (int k = 0; k < g.refCount; ++k) {
                    const T* l1 = pairs + 3 * k;
                    store(mapRow + static_cast<std::ptrdiff_t>(k) * mapStride + slotAt[m],
                          (l1[0] + l1[2]) + (l1[4] + l1[6]));
                }
            }
            return;
        }
        for (int k = 0; k < g.refCount; ++k) {
            const float* col = v + static_cast<std::ptrdiff_t>(k) * g.refStep * stride;
            float* out = mapRow + static_cast<std::ptrdiff_t>(k) * mapStride;
            for (int m = 0; m < slots; ++m) {
                T c, r;
                pairSumOf(c, top, col + slotAt[m], stride);
                for (int t = 0; t < terms; ++t) {
                    pairSumOf(r, levelOf[t], col + static_cast<std::ptrdiff_t>(offsetOf[t]) * stride + slotAt[m],
                              stride);
                    c = c + r;
                }
                store(out + slotAt[m], c);
            }
        }
    }

    template <typename T>
    KIT_INLINE void displacementRow(int t) const {
        const int dy = dyUnion + t;
        const int dyi0 = dy - g.dyFirst[0];
        const int dyi1 = g.rowCount == 2 ? dy - g.dyFirst[1] : -1;
        const bool row0 = dyi0 >= 0 && dyi0 < g.dyCount;
        const bool row1 = dyi1 >= 0 && dyi1 < g.dyCount;
        float* v0 = work;
        float* v1 = work + static_cast<std::ptrdiff_t>(columns) * stride;
        if (row0 && row1)
            allColumnSums<T, true, true>(dy, v0, v1);
        else if (row0)
            allColumnSums<T, true, false>(dy, v0, v1);
        else if (row1)
            allColumnSums<T, false, true>(dy, v0, v1);
        if (row0) patchSums<T>(v0, 0, dyi0);
        if (row1) patchSums<T>(v1, 1, dyi1);
    }

    KIT_INLINE void operator()(int t) const {
        if (dxVectors(g))
            displacementRow<Lanes>(t);
        else
            displacementRow<float>(t);
    }
};

// The source rectangle the unrolled geometry copies (every pixel the call
// reads lies in it): rows [row0, row1), columns [col0, col1); empty (row1 = 0)
// for another geometry or a wider span than kCopyRow.
struct CopyRegion {
    int row0 = 0, row1 = 0, col0 = 0, col1 = 0;
};

CopyRegion copyRegionOf(const KitShiftGeometry& g) {
    CopyRegion r;
    if (!(g.patch.height == 8 && g.rowCount == 2 && (g.rowGap == 3 || g.rowGap == 4) && dxVectors(g) &&
          dxSlots(g) == 4))
        return r;
    // Row a reads rows a rowGap + [0, patch.height) displaced by its dy.
    const int rows = g.rowGap + g.patch.height;
    const int lo = std::min(g.dyFirst[0], g.rowGap + g.dyFirst[1]);
    const int hi = std::max(g.dyFirst[0], g.rowGap + g.dyFirst[1]) + g.dyCount - 1 + g.patch.height;
    const int columns = columnsOf(g);
    r.col0 = std::min(0, g.dxFirst);
    r.col1 = std::max(columns, columns + g.dxFirst + g.dxCount - 1);
    if (r.col1 - r.col0 > kCopyRow) return CopyRegion{};
    r.row0 = std::min(0, lo);
    r.row1 = std::max(rows, hi);
    return r;
}

bool validGeometry(const KitShiftGeometry& g) {
    if (g.patch.width <= 0 || g.patch.height <= 0 || g.refCount <= 0 || g.refStep <= 0) return false;
    if (g.patch.width > kMaxPatchWidth || dxSlots(g) > kMaxDxVectors) return false;
    if (g.rowCount < 1 || g.rowCount > 2 || (g.rowCount == 2 && g.rowGap < 1)) return false;
    return g.dxCount > 0 && g.dyCount > 0;
}

}  // namespace

int kitShiftCorrWorkFloats(const KitShiftGeometry& g) {
    if (!validGeometry(g)) return 0;
    const CopyRegion r = copyRegionOf(g);
    return 2 * columnsOf(g) * dxFloats(g) + 3 * (r.row1 - r.row0) * kCopyRow;
}

int kitShiftCorr_32f_C1R(const kit32f* const* src, int srcStep, int planes, const KitShiftGeometry& g,
                         kit32f* const* dst, int mapStep, int mapStride, kit32f* work) {
    if (src == nullptr || dst == nullptr || work == nullptr) return kitStsNullPtrErr;
    if (planes < 1 || planes > 3) return kitStsSizeErr;
    for (int q = 0; q < planes; ++q)
        if (src[q] == nullptr) return kitStsNullPtrErr;
    if (!validGeometry(g)) return kitStsSizeErr;
    for (int a = 0; a < g.rowCount; ++a)
        if (dst[a] == nullptr) return kitStsNullPtrErr;
    ShiftCorrRows k{};
    for (int q = 0; q < planes; ++q) k.src[q] = src[q];
    k.srcStep = srcStep;
    k.planes = planes;
    k.g = g;
    k.dst[0] = dst[0];
    k.dst[1] = g.rowCount > 1 ? dst[1] : nullptr;
    k.mapStep = mapStep;
    k.mapStride = mapStride;
    k.work = work;
    k.columns = columnsOf(g);
    k.slots = dxSlots(g);
    for (int m = 0; m < k.slots; ++m) k.slotAt[m] = dxVectors(g) ? std::min(8 * m, g.dxCount - 8) : m;
    k.stride = dxFloats(g);
    const CopyRegion r = copyRegionOf(g);
    k.fixed = r.row1 > r.row0 ? g.rowGap : 0;
    if (k.fixed != 0) {
        k.copy = work + 2 * k.columns * k.stride;
        k.copyRow0 = r.row0;
        k.copyCol0 = r.col0;
        k.copyFloats = static_cast<std::ptrdiff_t>(r.row1 - r.row0) * kCopyRow;
        const std::size_t rowBytes = static_cast<std::size_t>(r.col1 - r.col0) * sizeof(float);
        for (int q = 0; q < planes; ++q)
            for (int y = r.row0; y < r.row1; ++y)
                std::memcpy(k.copy + q * k.copyFloats + static_cast<std::ptrdiff_t>(y - r.row0) * kCopyRow,
                            kit::rowPtr(src[q], srcStep, y) + r.col0, rowBytes);
    }
    // The patch width as its largest power of two, then the lower set bits
    // from high to low, each from the column after those summed so far.
    k.top = topLevel(g.patch.width);
    for (int b = k.top - 1, off = 1 << k.top; b >= 0; --b) {
        if (((g.patch.width >> b) & 1) == 0) continue;
        k.levelOf[k.terms] = b;
        k.offsetOf[k.terms++] = off;
        off += 1 << b;
    }
    // Vertical displacements of either row, from the lowest.
    int first = g.dyFirst[0], end = g.dyFirst[0] + g.dyCount;
    if (g.rowCount == 2) {
        first = std::min(first, g.dyFirst[1]);
        end = std::max(end, g.dyFirst[1] + g.dyCount);
    }
    k.dyUnion = first;
    kit::rowsOnPath(k, 0, end - first);
    return kitStsNoErr;
}
