// Statistics: serial row walkers (kit::runRows with Split::serial) that carry
// their running state through a pointer, so the per-row loops run on the code
// path chosen at load while the rows are visited in order on one thread.
#include "kit/kit_stats.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>

#include "kit/kit_engine.h"
#include "kit/kit_row_blocks.h"

#include <immintrin.h>

namespace {

using kit::rowPtr;

template <typename Kernel>
void runSerial(const Kernel& k, int height) {
    kit::runRows(k, height, 0, kit::Split::serial);
}

// ---- float maximum ---------------------------------------------------------------
//
// Eight running maxima, lane l taking the samples whose column is l modulo 8
// (the tail of a row continues at lane 0). A fixed lane layout written in plain
// C++, so both code paths compute the same thing; the lanes are combined in
// lane order at the end. A maximum is exact, so only NaN needs a rule: the
// comparison below is false for NaN, which therefore never replaces a lane.

constexpr int kLanes = 8;

struct FloatLanes {
    float v[kLanes];
};

KIT_INLINE float larger(float sample, float current) { return sample > current ? sample : current; }

struct MaxRow {
    const float* src;
    int step;
    int width;
    FloatLanes* lanes;

    KIT_INLINE void operator()(int y) const {
        const float* s = rowPtr(src, step, y);
        FloatLanes l = *lanes;
        int x = 0;
        for (; x + kLanes <= width; x += kLanes)
            for (int i = 0; i < kLanes; ++i) l.v[i] = larger(s[x + i], l.v[i]);
        for (int i = 0; x < width; ++x, ++i) l.v[i] = larger(s[x], l.v[i]);
        *lanes = l;
    }
};

float maximum(const float* src, int step, ImSize roi) {
    FloatLanes lanes;
    std::fill(lanes.v, lanes.v + kLanes, -std::numeric_limits<float>::infinity());
    runSerial(MaxRow{src, step, roi.width, &lanes}, roi.height);
    float m = lanes.v[0];
    for (int i = 1; i < kLanes; ++i) m = larger(lanes.v[i], m);
    return m;
}

// Whether some sample equals m (-0 == +0).
bool holds(const float* src, int step, ImSize roi, float m) {
    for (int y = 0; y < roi.height; ++y) {
        const float* s = rowPtr(src, step, y);
        for (int x = 0; x < roi.width; ++x)
            if (s[x] == m) return true;
    }
    return false;
}

// ---- integer sums -------------------------------------------------------------

struct Min16sRow {
    const kit16s* src;
    int step;
    int width;
    kit16s* result;

    KIT_INLINE void operator()(int y) const {
        const kit16s* s = rowPtr(src, step, y);
        kit16s m = *result;
        for (int x = 0; x < width; ++x) m = s[x] < m ? s[x] : m;
        *result = m;
    }
};

struct MinMax16sRow {
    const kit16s* src;
    int step;
    int width;
    kit16s* lo;
    kit16s* hi;

    KIT_INLINE void operator()(int y) const {
        const kit16s* s = rowPtr(src, step, y);
        kit16s l = *lo, h = *hi;
        for (int x = 0; x < width; ++x) {
            l = s[x] < l ? s[x] : l;
            h = s[x] > h ? s[x] : h;
        }
        *lo = l;
        *hi = h;
    }
};

struct Sum16sRow {
    const kit16s* src;
    int step;
    int width;
    std::int64_t* sum;

    KIT_INLINE void operator()(int y) const {
        const kit16s* s = rowPtr(src, step, y);
        std::int64_t acc = 0;
        for (int x = 0; x < width; ++x) acc += s[x];
        *sum += acc;
    }
};

struct Sum8uC3Row {
    const kit8u* src;
    int step;
    int width;
    std::int64_t* sum;  // three channel sums

    KIT_INLINE void operator()(int y) const {
        const kit8u* s = rowPtr(src, step, y);
        std::int64_t a = 0, b = 0, c = 0;
        for (int x = 0; x < width; ++x) {
            a += s[3 * x];
            b += s[3 * x + 1];
            c += s[3 * x + 2];
        }
        sum[0] += a;
        sum[1] += b;
        sum[2] += c;
    }
};

// Row sums of |a - b|: 8-bit differences add up in 32 bits over chunks that
// cannot overflow (2^24 x 255 < 2^32), 16-bit ones in 64 bits (one chunk a row)
// from 32-bit block sums (a block of kRowBlock differences below 2^16 fits).
// A 16-bit difference is the larger sample minus the smaller in an unsigned
// word, so that a vector holds as many differences as samples.
// A chunk runs in row blocks (the motion searches sum rows of a hundred-odd
// samples); in the block flush with the chunk's end, b is read as a where the
// sample was done before, which adds 0 there.
template <typename T>
struct SadRow {
    using Acc = std::conditional_t<sizeof(T) == 1, std::uint32_t, std::int64_t>;
    static constexpr int kChunk = sizeof(T) == 1 ? 1 << 24 : std::numeric_limits<int>::max();
    const T* a;
    int aStep;
    const T* b;
    int bStep;
    int width;
    std::int64_t* sum;

    KIT_INLINE void operator()(int y) const {
        const T* pa = rowPtr(a, aStep, y);
        const T* pb = rowPtr(b, bStep, y);
        std::int64_t total = 0;
        using Bits = std::make_unsigned_t<T>;
        for (int x0 = 0; x0 < width; x0 += kChunk) {
            const int n = width - x0 < kChunk ? width - x0 : kChunk;
            const T* ca = pa + x0;
            const T* cb = pb + x0;
            Acc acc = 0;
            kit::forRowBlocks<Bits>(n, [&](int t0, auto k, auto ramp) KIT_INLINE_LAMBDA {
                std::uint32_t part = 0;
                for (int t = 0; t < k; ++t) {
                    const T va = ca[t0 + t];
                    T vb = cb[t0 + t];
                    if constexpr (kit::kHasRamp<decltype(ramp)>)
                        vb = static_cast<T>(kit::selectBits(ramp[t], static_cast<Bits>(vb), static_cast<Bits>(va)));
                    if constexpr (sizeof(T) == 1) {
                        const int d = static_cast<int>(va) - static_cast<int>(vb);
                        part += static_cast<std::uint32_t>(d < 0 ? -d : d);
                    } else {
                        const T hi = va > vb ? va : vb, lo = va > vb ? vb : va;
                        part += static_cast<Bits>(static_cast<Bits>(hi) - static_cast<Bits>(lo));
                    }
                }
                acc += part;
            });
            total += static_cast<std::int64_t>(acc);
        }
        *sum += total;
    }
};

// The 8-bit sums on the AVX2 path: per row, 32 samples at a time into four
// 64-bit lanes (byte sums of absolute differences), the block flush with the
// row's end taking b = a where it overlaps the previous one; the lanes are
// added up once per call. Rows narrower than 32 samples go through SadRow.
// Exact integers, so the same sum as SadRow.
__attribute__((target("avx2"))) std::int64_t sadRowsAvx2(const kit8u* a, int aStep, const kit8u* b, int bStep,
                                                          ImSize roi) {
    const int w = roi.width;
    const int rest = w % 32;
    const __m256i ramp = _mm256_loadu_si256(
        reinterpret_cast<const __m256i*>(kit::LaneRamp<kit8u>::after(rest == 0 ? 0 : 32 - rest)));
    __m256i lanes = _mm256_setzero_si256();
    for (int y = 0; y < roi.height; ++y) {
        const kit8u* pa = rowPtr(a, aStep, y);
        const kit8u* pb = rowPtr(b, bStep, y);
        int x = 0;
        for (; x + 32 <= w; x += 32) {
            const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pa + x));
            const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pb + x));
            lanes = _mm256_add_epi64(lanes, _mm256_sad_epu8(va, vb));
        }
        if (rest != 0) {
            const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pa + w - 32));
            const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pb + w - 32));
            lanes = _mm256_add_epi64(lanes, _mm256_sad_epu8(va, _mm256_blendv_epi8(va, vb, ramp)));
        }
    }
    alignas(32) std::int64_t part[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(part), lanes);
    return part[0] + part[1] + part[2] + part[3];
}

// The 16-bit sums on the AVX2 path: per row, 16 samples at a time, each
// difference the larger sample minus the smaller in an unsigned word (exact,
// 0 .. 65535), moved to a signed word by flipping its top bit (d - 32768) so
// that one multiply-add by ones sums neighbouring pairs into 32-bit lanes.
// Each pair adds at most 2^16 in magnitude to a lane, so the lanes go into a
// 64-bit total (with the 32768 taken off every difference added back) before
// they could take 32768 pairs. The block flush with the row's end takes b = a
// where it overlaps the previous one (a difference of 0). Rows narrower than
// 16 samples go through SadRow. Exact integers, so the same sum as SadRow.
__attribute__((target("avx2"), always_inline)) inline __m256i sadPairs16(__m256i va, __m256i vb, __m256i top,
                                                                         __m256i ones) {
    const __m256i d = _mm256_sub_epi16(_mm256_max_epi16(va, vb), _mm256_min_epi16(va, vb));
    return _mm256_madd_epi16(_mm256_xor_si256(d, top), ones);
}

__attribute__((target("avx2"))) std::int64_t lanesSum(__m256i lanes) {
    const __m256i lo = _mm256_cvtepi32_epi64(_mm256_castsi256_si128(lanes));
    const __m256i hi = _mm256_cvtepi32_epi64(_mm256_extracti128_si256(lanes, 1));
    alignas(32) std::int64_t part[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(part), _mm256_add_epi64(lo, hi));
    return part[0] + part[1] + part[2] + part[3];
}

__attribute__((target("avx2"))) std::int64_t sadRows16Avx2(const kit16s* a, int aStep, const kit16s* b, int bStep,
                                                            ImSize roi) {
    const int w = roi.width;
    const int rest = w % 16;
    const __m256i ramp = _mm256_loadu_si256(
        reinterpret_cast<const __m256i*>(kit::LaneRamp<std::uint16_t>::after(rest == 0 ? 0 : 16 - rest)));
    const __m256i top = _mm256_set1_epi16(static_cast<short>(0x8000));
    const __m256i ones = _mm256_set1_epi16(1);
    const int blocks = w / 16 + (rest != 0 ? 1 : 0);  // per row, at most 32767 (the caller's bound)
    const int rowsPerSum = 32767 / blocks;
    std::int64_t total = static_cast<std::int64_t>(blocks) * 16 * 32768 * roi.height;
    __m256i lanes = _mm256_setzero_si256();
    for (int y = 0, held = 0; y < roi.height; ++y) {
        const kit16s* pa = rowPtr(a, aStep, y);
        const kit16s* pb = rowPtr(b, bStep, y);
        int x = 0;
        for (; x + 16 <= w; x += 16) {
            const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pa + x));
            const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pb + x));
            lanes = _mm256_add_epi32(lanes, sadPairs16(va, vb, top, ones));
        }
        if (rest != 0) {
            const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pa + w - 16));
            const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pb + w - 16));
            lanes = _mm256_add_epi32(lanes, sadPairs16(va, _mm256_blendv_epi8(va, vb, ramp), top, ones));
        }
        if (++held == rowsPerSum) {
            total += lanesSum(lanes);
            lanes = _mm256_setzero_si256();
            held = 0;
        }
    }
    return total + lanesSum(lanes);
}

// The same sums on the baseline path, 8 samples at a time (SSE2, which every
// x86-64 processor has); the ramp's selection by masks.
KIT_INLINE __m128i sadPairs16Sse2(__m128i va, __m128i vb, __m128i top, __m128i ones) {
    const __m128i d = _mm_sub_epi16(_mm_max_epi16(va, vb), _mm_min_epi16(va, vb));
    return _mm_madd_epi16(_mm_xor_si128(d, top), ones);
}

std::int64_t lanesSumSse2(__m128i lanes) {
    alignas(16) std::int32_t part[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(part), lanes);
    return std::int64_t{part[0]} + part[1] + part[2] + part[3];
}

std::int64_t sadRows16Sse2(const kit16s* a, int aStep, const kit16s* b, int bStep, ImSize roi) {
    const int w = roi.width;
    const int rest = w % 8;
    const __m128i ramp = _mm_loadu_si128(
        reinterpret_cast<const __m128i*>(kit::LaneRamp<std::uint16_t>::after(rest == 0 ? 0 : 8 - rest)));
    const __m128i top = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i ones = _mm_set1_epi16(1);
    const int blocks = w / 8 + (rest != 0 ? 1 : 0);  // per row, at most 32767 (the caller's bound)
    const int rowsPerSum = 32767 / blocks;
    std::int64_t total = static_cast<std::int64_t>(blocks) * 8 * 32768 * roi.height;
    __m128i lanes = _mm_setzero_si128();
    for (int y = 0, held = 0; y < roi.height; ++y) {
        const kit16s* pa = rowPtr(a, aStep, y);
        const kit16s* pb = rowPtr(b, bStep, y);
        int x = 0;
        for (; x + 8 <= w; x += 8) {
            const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pa + x));
            const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb + x));
            lanes = _mm_add_epi32(lanes, sadPairs16Sse2(va, vb, top, ones));
        }
        if (rest != 0) {
            const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pa + w - 8));
            const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb + w - 8));
            const __m128i mixed = _mm_or_si128(_mm_and_si128(ramp, vb), _mm_andnot_si128(ramp, va));
            lanes = _mm_add_epi32(lanes, sadPairs16Sse2(va, mixed, top, ones));
        }
        if (++held == rowsPerSum) {
            total += lanesSumSse2(lanes);
            lanes = _mm_setzero_si128();
            held = 0;
        }
    }
    return total + lanesSumSse2(lanes);
}

// Extremes of 16-bit samples on the vector paths: per row, a vector at a time
// into running lanes of minima and maxima, the vector flush with the row's end
// overlapping the previous one (a sample seen twice changes no extreme); the
// lanes are folded once per call. Rows narrower than a vector go through
// MinMax16sRow. Extremes are exact, so the same result as MinMax16sRow.
__attribute__((target("avx2"))) void minMax16Avx2(const kit16s* src, int step, ImSize roi, kit16s* lo, kit16s* hi) {
    const int w = roi.width;
    __m256i l = _mm256_set1_epi16(std::numeric_limits<kit16s>::max());
    __m256i h = _mm256_set1_epi16(std::numeric_limits<kit16s>::min());
    for (int y = 0; y < roi.height; ++y) {
        const kit16s* s = rowPtr(src, step, y);
        for (int x = 0;; x += 16) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + (x + 16 <= w ? x : w - 16)));
            l = _mm256_min_epi16(l, v);
            h = _mm256_max_epi16(h, v);
            if (x + 16 >= w) break;
        }
    }
    alignas(32) kit16s ls[16], hs[16];
    _mm256_store_si256(reinterpret_cast<__m256i*>(ls), l);
    _mm256_store_si256(reinterpret_cast<__m256i*>(hs), h);
    *lo = *std::min_element(ls, ls + 16);
    *hi = *std::max_element(hs, hs + 16);
}

void minMax16Sse2(const kit16s* src, int step, ImSize roi, kit16s* lo, kit16s* hi) {
    const int w = roi.width;
    __m128i l = _mm_set1_epi16(std::numeric_limits<kit16s>::max());
    __m128i h = _mm_set1_epi16(std::numeric_limits<kit16s>::min());
    for (int y = 0; y < roi.height; ++y) {
        const kit16s* s = rowPtr(src, step, y);
        for (int x = 0;; x += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + (x + 8 <= w ? x : w - 8)));
            l = _mm_min_epi16(l, v);
            h = _mm_max_epi16(h, v);
            if (x + 8 >= w) break;
        }
    }
    alignas(16) kit16s ls[8], hs[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(ls), l);
    _mm_store_si128(reinterpret_cast<__m128i*>(hs), h);
    *lo = *std::min_element(ls, ls + 8);
    *hi = *std::max_element(hs, hs + 8);
}

// The sums of pairs of narrow 16-bit images (every difference fits a signed
// word, the caller's knowledge): a difference's absolute value is at most
// 32767 (on the AVX2 path the absolute value of the wrapped difference, on the
// baseline path, which has no word absolute value, the larger sample minus the
// smaller), so one multiply-add by ones sums neighbouring pairs into 32-bit
// lanes without the sign flip of the full-range sums. A lane takes at most
// 65534 a vector, so the lanes go into the 64-bit total before they could take
// more than kNarrowVectors vectors. The block flush with a row's end keeps only
// the differences of the samples not done before. Two neighbouring pairs with
// the same first image (the search's current block against the blocks before
// and after it) go through one pass over its rows. Exact integers, so the same
// sum as SadRow.
constexpr int kNarrowVectors = 32768;

__attribute__((target("avx2"), always_inline)) inline __m256i load16(const kit16s* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("avx2"), always_inline)) inline __m256i narrowAbs16(__m256i va, __m256i vb) {
    return _mm256_abs_epi16(_mm256_sub_epi16(va, vb));
}

// Row sums of a pair (pc null) or of two pairs sharing pa, added to lanes.
template <bool Two>
__attribute__((target("avx2"), always_inline)) inline __m256i narrowRowAvx2(const kit16s* pa, const kit16s* pb,
                                                                          const kit16s* pc, int w, __m256i ramp,
                                                                          __m256i ones, __m256i lanes) {
    int x = 0;
    for (; x + 32 <= w; x += 32) {
        const __m256i v0 = load16(pa + x), v1 = load16(pa + x + 16);
        __m256i s = _mm256_add_epi32(_mm256_madd_epi16(narrowAbs16(v0, load16(pb + x)), ones),
                                     _mm256_madd_epi16(narrowAbs16(v1, load16(pb + x + 16)), ones));
        if constexpr (Two)
            s = _mm256_add_epi32(s, _mm256_add_epi32(_mm256_madd_epi16(narrowAbs16(v0, load16(pc + x)), ones),
                                                     _mm256_madd_epi16(narrowAbs16(v1, load16(pc + x + 16)), ones)));
        lanes = _mm256_add_epi32(lanes, s);
    }
    if (x + 16 <= w) {
        const __m256i v0 = load16(pa + x);
        lanes = _mm256_add_epi32(lanes, _mm256_madd_epi16(narrowAbs16(v0, load16(pb + x)), ones));
        if constexpr (Two) lanes = _mm256_add_epi32(lanes, _mm256_madd_epi16(narrowAbs16(v0, load16(pc + x)), ones));
        x += 16;
    }
    if (x < w) {
        const __m256i v0 = load16(pa + w - 16);
        __m256i d = narrowAbs16(v0, load16(pb + w - 16));
        lanes = _mm256_add_epi32(lanes, _mm256_madd_epi16(_mm256_and_si256(d, ramp), ones));
        if constexpr (Two) {
            d = narrowAbs16(v0, load16(pc + w - 16));
            lanes = _mm256_add_epi32(lanes, _mm256_madd_epi16(_mm256_and_si256(d, ramp), ones));
        }
    }
    return lanes;
}

__attribute__((target("avx2"))) std::int64_t sadNarrowAvx2(const kit16s* const a[], const int aStep[],
                                                            const kit16s* const b[], const int bStep[], int count,
                                                            ImSize roi) {
    const int w = roi.width;
    const int rest = w % 16;
    const __m256i ramp = load16(reinterpret_cast<const kit16s*>(
        kit::LaneRamp<std::uint16_t>::after(rest == 0 ? 0 : 16 - rest)));
    const __m256i ones = _mm256_set1_epi16(1);
    const int vectors = w / 16 + (rest != 0 ? 1 : 0);  // per row, at most kNarrowVectors / 2 (the caller's bound)
    std::int64_t total = 0;
    __m256i lanes = _mm256_setzero_si256();
    int held = 0;
    for (int i = 0; i < count;) {
        const bool two = i + 1 < count && a[i] == a[i + 1] && aStep[i] == aStep[i + 1];
        const int perRow = two ? 2 * vectors : vectors;
        for (int y = 0; y < roi.height; ++y) {
            if (held + perRow > kNarrowVectors) {
                total += lanesSum(lanes);
                lanes = _mm256_setzero_si256();
                held = 0;
            }
            const kit16s* pa = rowPtr(a[i], aStep[i], y);
            const kit16s* pb = rowPtr(b[i], bStep[i], y);
            lanes = two ? narrowRowAvx2<true>(pa, pb, rowPtr(b[i + 1], bStep[i + 1], y), w, ramp, ones, lanes)
                        : narrowRowAvx2<false>(pa, pb, nullptr, w, ramp, ones, lanes);
            held += perRow;
        }
        i += two ? 2 : 1;
    }
    return total + lanesSum(lanes);
}

KIT_INLINE __m128i narrowPairsSse2(__m128i va, __m128i vb, __m128i ones) {
    return _mm_madd_epi16(_mm_sub_epi16(_mm_max_epi16(va, vb), _mm_min_epi16(va, vb)), ones);
}

KIT_INLINE __m128i load8(const kit16s* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

template <bool Two>
KIT_INLINE __m128i narrowRowSse2(const kit16s* pa, const kit16s* pb, const kit16s* pc, int w, __m128i ramp,
                                 __m128i ones, __m128i lanes) {
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        const __m128i v0 = load8(pa + x);
        __m128i s = narrowPairsSse2(v0, load8(pb + x), ones);
        if constexpr (Two) s = _mm_add_epi32(s, narrowPairsSse2(v0, load8(pc + x), ones));
        lanes = _mm_add_epi32(lanes, s);
    }
    if (x < w) {
        const __m128i v0 = load8(pa + w - 8);
        __m128i vb = load8(pb + w - 8);
        __m128i d = _mm_sub_epi16(_mm_max_epi16(v0, vb), _mm_min_epi16(v0, vb));
        lanes = _mm_add_epi32(lanes, _mm_madd_epi16(_mm_and_si128(d, ramp), ones));
        if constexpr (Two) {
            vb = load8(pc + w - 8);
            d = _mm_sub_epi16(_mm_max_epi16(v0, vb), _mm_min_epi16(v0, vb));
            lanes = _mm_add_epi32(lanes, _mm_madd_epi16(_mm_and_si128(d, ramp), ones));
        }
    }
    return lanes;
}

std::int64_t sadNarrowSse2(const kit16s* const a[], const int aStep[], const kit16s* const b[], const int bStep[],
                           int count, ImSize roi) {
    const int w = roi.width;
    const int rest = w % 8;
    const __m128i ramp = load8(reinterpret_cast<const kit16s*>(
        kit::LaneRamp<std::uint16_t>::after(rest == 0 ? 0 : 8 - rest)));
    const __m128i ones = _mm_set1_epi16(1);
    const int vectors = w / 8 + (rest != 0 ? 1 : 0);  // per row, at most kNarrowVectors / 2 (the caller's bound)
    std::int64_t total = 0;
    __m128i lanes = _mm_setzero_si128();
    int held = 0;
    for (int i = 0; i < count;) {
        const bool two = i + 1 < count && a[i] == a[i + 1] && aStep[i] == aStep[i + 1];
        const int perRow = two ? 2 * vectors : vectors;
        for (int y = 0; y < roi.height; ++y) {
            if (held + perRow > kNarrowVectors) {
                total += lanesSumSse2(lanes);
                lanes = _mm_setzero_si128();
                held = 0;
            }
            const kit16s* pa = rowPtr(a[i], aStep[i], y);
            const kit16s* pb = rowPtr(b[i], bStep[i], y);
            lanes = two ? narrowRowSse2<true>(pa, pb, rowPtr(b[i + 1], bStep[i + 1], y), w, ramp, ones, lanes)
                        : narrowRowSse2<false>(pa, pb, nullptr, w, ramp, ones, lanes);
            held += perRow;
        }
        i += two ? 2 : 1;
    }
    return total + lanesSumSse2(lanes);
}

template <typename T>
int sumAbsDiff(const T* src1, int src1Step, const T* src2, int src2Step, ImSize roi, double* sad) {
    if (const int st = kit::checkImage(roi, src1, src2, sad)) return st;
    if constexpr (std::is_same_v<T, kit8u>) {
        if (roi.width >= 32 && kit::onAvx2Path()) {
            *sad = static_cast<double>(sadRowsAvx2(src1, src1Step, src2, src2Step, roi));
            return kitStsNoErr;
        }
    } else {
        if (roi.width >= 16 && roi.width <= 16 * 32767 && kit::onAvx2Path()) {
            *sad = static_cast<double>(sadRows16Avx2(src1, src1Step, src2, src2Step, roi));
            return kitStsNoErr;
        }
        if (roi.width >= 8 && roi.width <= 8 * 32767 && !kit::onAvx2Path()) {
            *sad = static_cast<double>(sadRows16Sse2(src1, src1Step, src2, src2Step, roi));
            return kitStsNoErr;
        }
    }
    std::int64_t sum = 0;
    runSerial(SadRow<T>{src1, src1Step, src2, src2Step, roi.width, &sum}, roi.height);
    *sad = static_cast<double>(sum);
    return kitStsNoErr;
}

// ---- float sums ------------------------------------------------------------------

// One double accumulator, samples added in row-major order.
struct Sum32fRow {
    const float* src;
    int step;
    int width;
    double* sum;

    KIT_INLINE void operator()(int y) const {
        const float* s = rowPtr(src, step, y);
        double acc = *sum;
        for (int x = 0; x < width; ++x) acc += static_cast<double>(s[x]);
        *sum = acc;
    }
};

double sum32f(const float* src, int step, ImSize roi) {
    double sum = 0.0;
    runSerial(Sum32fRow{src, step, roi.width, &sum}, roi.height);
    return sum;
}

double sampleCount(ImSize roi) { return static_cast<double>(roi.width) * static_cast<double>(roi.height); }

// ---- histogram ---------------------------------------------------------------------

// Regions at least this large count through a table of all 65536 sample
// values; smaller ones search the levels per sample. Both give the same bins.
constexpr std::int64_t kHistTableMinSamples = 16384;

struct HistTableRow {
    const kit16s* src;
    int step;
    int width;
    const std::int16_t* binOf;  // indexed by sample + 32768; -1: no bin
    kit32s* hist;

    KIT_INLINE void operator()(int y) const {
        const kit16s* s = rowPtr(src, step, y);
        for (int x = 0; x < width; ++x) {
            const int k = binOf[s[x] + 32768];
            if (k >= 0) ++hist[k];
        }
    }
};

}  // namespace

int kitMax_32f_C1(const kit32f* src, int srcStep, ImSize roi, kit32f* max) {
    if (const int st = kit::checkImage(roi, src, max)) return st;
    float m = maximum(src, srcStep, roi);
    // Every sample -Inf or NaN: NaN only when no sample is -Inf.
    if (m == -std::numeric_limits<float>::infinity() && !holds(src, srcStep, roi, m))
        m = std::numeric_limits<float>::quiet_NaN();
    *max = m;
    return kitStsNoErr;
}

int kitMin_16s_C1(const kit16s* src, int srcStep, ImSize roi, kit16s* min) {
    if (const int st = kit::checkImage(roi, src, min)) return st;
    kit16s m = std::numeric_limits<kit16s>::max();
    runSerial(Min16sRow{src, srcStep, roi.width, &m}, roi.height);
    *min = m;
    return kitStsNoErr;
}

int kitMinMax_16s_C1(const kit16s* src, int srcStep, ImSize roi, kit16s* min, kit16s* max) {
    if (const int st = kit::checkImage(roi, src, min, max)) return st;
    kit16s lo = std::numeric_limits<kit16s>::max(), hi = std::numeric_limits<kit16s>::min();
    if (roi.width >= 16 && kit::onAvx2Path())
        minMax16Avx2(src, srcStep, roi, &lo, &hi);
    else if (roi.width >= 8 && !kit::onAvx2Path())
        minMax16Sse2(src, srcStep, roi, &lo, &hi);
    else
        runSerial(MinMax16sRow{src, srcStep, roi.width, &lo, &hi}, roi.height);
    *min = lo;
    *max = hi;
    return kitStsNoErr;
}

int kitMean_8u_C3(const kit8u* src, int srcStep, ImSize roi, double mean[3]) {
    if (const int st = kit::checkImage(roi, src, mean)) return st;
    std::int64_t sum[3] = {0, 0, 0};
    runSerial(Sum8uC3Row{src, srcStep, roi.width, sum}, roi.height);
    const double n = sampleCount(roi);
    for (int c = 0; c < 3; ++c) mean[c] = static_cast<double>(sum[c]) / n;
    return kitStsNoErr;
}

int kitMean_16s_C1(const kit16s* src, int srcStep, ImSize roi, double* mean) {
    if (const int st = kit::checkImage(roi, src, mean)) return st;
    std::int64_t sum = 0;
    runSerial(Sum16sRow{src, srcStep, roi.width, &sum}, roi.height);
    *mean = static_cast<double>(sum) / sampleCount(roi);
    return kitStsNoErr;
}

int kitMean_32f_C1(const kit32f* src, int srcStep, ImSize roi, double* mean) {
    if (const int st = kit::checkImage(roi, src, mean)) return st;
    *mean = sum32f(src, srcStep, roi) / sampleCount(roi);
    return kitStsNoErr;
}

int kitSumAbsDiff_8u_C1(const kit8u* src1, int src1Step, const kit8u* src2, int src2Step, ImSize roi, double* sad) {
    return sumAbsDiff(src1, src1Step, src2, src2Step, roi, sad);
}

int kitSumAbsDiff_16s_C1(const kit16s* src1, int src1Step, const kit16s* src2, int src2Step, ImSize roi, double* sad) {
    return sumAbsDiff(src1, src1Step, src2, src2Step, roi, sad);
}

int kitSumAbsDiffNarrow_16s_C1(const kit16s* const a[], const int aStep[], const kit16s* const b[],
                               const int bStep[], int count, ImSize roi, double* sad) {
    if (const int st = kit::checkImage(roi, a, aStep, b, bStep, sad)) return st;
    if (count < 0) return kitStsBadArgErr;
    for (int i = 0; i < count; ++i)
        if (a[i] == nullptr || b[i] == nullptr) return kitStsNullPtrErr;
    const bool avx2 = kit::onAvx2Path();
    const int lanes = avx2 ? 16 : 8;
    if (roi.width >= lanes && roi.width / lanes < kNarrowVectors / 2) {
        const std::int64_t sum = avx2 ? sadNarrowAvx2(a, aStep, b, bStep, count, roi)
                                      : sadNarrowSse2(a, aStep, b, bStep, count, roi);
        *sad = static_cast<double>(sum);
        return kitStsNoErr;
    }
    std::int64_t sum = 0;
    for (int i = 0; i < count; ++i)
        runSerial(SadRow<kit16s>{a[i], aStep[i], b[i], bStep[i], roi.width, &sum}, roi.height);
    *sad = static_cast<double>(sum);
    return kitStsNoErr;
}

int kitHistogramRange_16s_C1(const kit16s* src, int srcStep, ImSize roi, kit32s* hist, const kit32s* levels,
                             int nLevels) {
    if (const int st = kit::checkImage(roi, src, hist, levels)) return st;
    if (nLevels < 2) return kitStsSizeErr;
    for (int k = 1; k < nLevels; ++k)
        if (levels[k] < levels[k - 1]) return kitStsBadArgErr;
    const int bins = nLevels - 1;
    const std::int64_t samples = static_cast<std::int64_t>(roi.width) * roi.height;

    if (samples >= kHistTableMinSamples && bins <= std::numeric_limits<std::int16_t>::max()) {
        std::unique_ptr<std::int16_t[]> binOf(new (std::nothrow) std::int16_t[65536]);
        if (!binOf) return kitStsMemAllocErr;
        std::fill(binOf.get(), binOf.get() + 65536, std::int16_t{-1});
        for (int k = 0; k < bins; ++k) {
            const std::int64_t lo = std::max<std::int64_t>(levels[k], -32768);
            const std::int64_t hi = std::min<std::int64_t>(levels[k + 1], 32768);
            for (std::int64_t v = lo; v < hi; ++v)
                binOf[static_cast<std::size_t>(v + 32768)] = static_cast<std::int16_t>(k);
        }
        std::fill(hist, hist + bins, 0);
        runSerial(HistTableRow{src, srcStep, roi.width, binOf.get(), hist}, roi.height);
        return kitStsNoErr;
    }

    std::fill(hist, hist + bins, 0);
    const kit32s* end = levels + nLevels;
    for (int y = 0; y < roi.height; ++y) {
        const kit16s* s = rowPtr(src, srcStep, y);
        for (int x = 0; x < roi.width; ++x) {
            // First level above x; the bin is the one before it.
            const std::ptrdiff_t k = std::upper_bound(levels, end, static_cast<kit32s>(s[x])) - levels - 1;
            if (k >= 0 && k < bins) ++hist[k];
        }
    }
    return kitStsNoErr;
}
