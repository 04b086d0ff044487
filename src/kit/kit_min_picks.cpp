#include "kit/kit_min_picks.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "kit/kit_engine.h"

namespace {

// Four floats at a time through SSE (the same instructions, VEX-encoded, on
// the AVX2 path). _mm_min_ps(x, m) is x < m ? x : m: with m never NaN, a NaN x
// keeps m, so NaN never becomes a minimum.

constexpr float kInf = std::numeric_limits<float>::infinity();

KIT_INLINE float smallestLane(__m128 a) {
    a = _mm_min_ps(a, _mm_movehl_ps(a, a));
    a = _mm_min_ps(a, _mm_shuffle_ps(a, a, 1));
    return _mm_cvtss_f32(a);
}

// Four lanes whose smallest is the smallest number of n floats (n >= 4), +inf
// when there is none. Blocks of four, the last one overlapping the one before
// (a minimum does not mind seeing a sample twice).
KIT_INLINE __m128 smallestLanes(const float* p, int n) {
    __m128 m0 = _mm_set1_ps(kInf), m1 = m0;
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        m0 = _mm_min_ps(_mm_loadu_ps(p + x), m0);
        m1 = _mm_min_ps(_mm_loadu_ps(p + x + 4), m1);
    }
    if (x + 4 <= n) {
        m0 = _mm_min_ps(_mm_loadu_ps(p + x), m0);
        x += 4;
    }
    if (x < n) m1 = _mm_min_ps(_mm_loadu_ps(p + n - 4), m1);
    return _mm_min_ps(m0, m1);
}

// Smallest number of n floats, +inf when there is none (all NaN or +inf); its
// sign, for a zero, is either.
KIT_INLINE float smallest(const float* p, int n) {
    if (n < 4) {
        float m = kInf;
        for (int x = 0; x < n; ++x) m = p[x] < m ? p[x] : m;
        return m;
    }
    return smallestLane(smallestLanes(p, n));
}

// First index of m among n floats, -1 when absent. Blocks of four, the last
// one overlapping the one before (its samples before the overlap did not
// match).
KIT_INLINE int firstOf(const float* p, int n, float m) {
    if (n < 4) {
        for (int x = 0; x < n; ++x)
            if (p[x] == m) return x;
        return -1;
    }
    const __m128 value = _mm_set1_ps(m);
    int x = 0;
    for (; x + 4 <= n; x += 4)
        if (const int bits = _mm_movemask_ps(_mm_cmpeq_ps(_mm_loadu_ps(p + x), value)))
            return x + __builtin_ctz(static_cast<unsigned>(bits));
    if (x < n)
        if (const int bits = _mm_movemask_ps(_mm_cmpeq_ps(_mm_loadu_ps(p + n - 4), value)))
            return n - 4 + __builtin_ctz(static_cast<unsigned>(bits));
    return -1;
}

// Bit x set where p[x] == m, for 4 <= n <= 64 floats: blocks of four, the last
// one overlapping the one before, without a branch on the data (the position
// of a minimum is random, so a loop that stops at it mispredicts).
KIT_INLINE std::uint64_t matchBits(const float* p, int n, float m) {
    const __m128 value = _mm_set1_ps(m);
    std::uint64_t bits = 0;
    int x = 0;
    for (; x + 4 <= n; x += 4)
        bits |= static_cast<std::uint64_t>(_mm_movemask_ps(_mm_cmpeq_ps(_mm_loadu_ps(p + x), value))) << x;
    if (x < n)
        bits |= static_cast<std::uint64_t>(_mm_movemask_ps(_mm_cmpeq_ps(_mm_loadu_ps(p + n - 4), value))) << (n - 4);
    return bits;
}

// firstOf through matchBits where it fits.
KIT_INLINE int firstMatch(const float* p, int n, float m) {
    if (n < 4 || n > 64) return firstOf(p, n, m);
    const std::uint64_t bits = matchBits(p, n, m);
    return bits != 0 ? __builtin_ctzll(bits) : -1;
}

struct Picks {
    float* map;
    int step;
    int width, height;
    int boxX, boxY, firstX, firstY;
    float fill, limit;
    int maxPicks;
    int* xs;
    int* ys;
    float* values;
    int* count;
    float* rowMin;  // the smallest number of each row (NaN: none), padded with NaN to blocks of eight

    // Rows of the box around (u, v), filled; returns them as [first, end).
    KIT_INLINE void box(std::int64_t u, std::int64_t v, int* first, int* end) const {
        const std::int64_t v0 = std::max<std::int64_t>(0, v - boxY);
        const std::int64_t v1 = std::min<std::int64_t>(v + boxY, height - 1);
        const std::int64_t u0 = std::max<std::int64_t>(0, u - boxX);
        const std::int64_t u1 = std::min<std::int64_t>(u + boxX, width - 1);
        if (v1 < v0 || u1 < u0) {  // wholly outside the region (or an empty box)
            *first = *end = 0;
            return;
        }
        *first = static_cast<int>(v0);
        *end = static_cast<int>(v1) + 1;
        for (int y = *first; y < *end; ++y) {
            float* row = kit::rowPtr(map, step, y);
            for (std::int64_t x = u0; x <= u1; ++x) row[x] = fill;
        }
    }

    // The row minima of rows first .. end - 1 (NaN for a row whose smallest
    // is +inf but holds no +inf).
    KIT_INLINE void rowMinima(int first, int end) const {
        for (int y = first; y < end; ++y) {
            const float* row = kit::rowPtr(map, step, y);
            float m = smallest(row, width);
            if (m == kInf && firstOf(row, width, kInf) < 0) m = std::numeric_limits<float>::quiet_NaN();
            rowMin[y] = m;
        }
    }

    // On a copy of the record: its fields stay in registers (the float stores
    // into the map cannot change a local the compiler sees whole).
    KIT_INLINE void operator()(int) const {
        const Picks local = *this;
        local.run();
    }

    KIT_INLINE void run() const {
        int first, end;
        box(firstX, firstY, &first, &end);
        rowMinima(0, height);
        const int padded = kitMinPicksBufferLength(height);
        for (int y = height; y < padded; ++y) rowMin[y] = std::numeric_limits<float>::quiet_NaN();
        int n = 0;
        for (int i = 0; i < maxPicks; ++i) {
            __m128 m0 = _mm_set1_ps(kInf), m1 = m0;
            for (int y = 0; y < padded; y += 8) {
                m0 = _mm_min_ps(_mm_loadu_ps(rowMin + y), m0);
                m1 = _mm_min_ps(_mm_loadu_ps(rowMin + y + 4), m1);
            }
            float m = smallestLane(_mm_min_ps(m0, m1));
            const int v = firstMatch(rowMin, padded, m);  // -1: no row holds a number (the padding is NaN)
            int u = 0;
            if (v < 0) {
                m = *map;
            } else {
                const float* row = kit::rowPtr(map, step, v);
                u = firstMatch(row, width, m);
                m = row[u];  // the sample itself (a zero minimum may have the other sign)
            }
            xs[i] = u;
            ys[i] = v < 0 ? 0 : v;
            values[i] = m;
            box(u, v < 0 ? 0 : v, &first, &end);
            rowMinima(first, end);
            if (m > limit) break;
            ++n;
        }
        *count = n;
    }
};

}  // namespace

int kitMinPicks_32f_C1IR(kit32f* map, int mapStep, ImSize roi, int boxX, int boxY, int firstX, int firstY,
                         kit32f fill, kit32f limit, int maxPicks, int* xs, int* ys, kit32f* values, int* count,
                         kit32f* rowBuf) {
    if (map == nullptr || count == nullptr || rowBuf == nullptr) return kitStsNullPtrErr;
    if (maxPicks > 0 && (xs == nullptr || ys == nullptr || values == nullptr)) return kitStsNullPtrErr;
    if (const int st = kit::checkSize(roi)) return st;
    if (maxPicks < 0) return kitStsSizeErr;
    kit::rowsOnPath(Picks{map, mapStep, roi.width, roi.height, boxX, boxY, firstX, firstY, fill, limit, maxPicks, xs,
                          ys, values, count, rowBuf},
                    0, 1);
    return kitStsNoErr;
}
