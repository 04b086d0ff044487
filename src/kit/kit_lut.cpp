// Look-up table engines. The interval search compares each sample with every
// inner level over a chunk of samples (packed compares on both code paths);
// the per-interval data is prepared once per call.
#include "kit/kit_lut.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "kit/kit_engine.h"

#include <immintrin.h>

namespace {

using kit::Split;

constexpr int kChunk = 64;

// Interval index of each sample of a chunk: the last i in [0, n - 2] with
// levels[i] <= the sample (0 when none; see the header). Every level is
// compared, so the loop runs across the chunk's samples in packed registers.
template <typename T>
KIT_INLINE void searchChunk(const T* __restrict x, int cnt, const T* levels, int n, int* __restrict k) {
    for (int s = 0; s < cnt; ++s) k[s] = 0;
    for (int i = 1; i < n - 1; ++i) {
        const T l = levels[i];
        for (int s = 0; s < cnt; ++s) k[s] = (l <= x[s]) ? i : k[s];
    }
}

// ---- cubic -----------------------------------------------------------------------

// Per interval k, the polynomial c0 + t (c1 + t (c2 + t c3)) in t = x - base.
struct CubicTable {
    std::vector<double> base, c0, c1, c2, c3;
};

// Power-basis coefficients (in t = x - at) of the polynomial through the m
// points (xs[q], ys[q]); xs strictly increasing.
void lagrange(const double* xs, const double* ys, int m, double at, double* c) {
    c[0] = c[1] = c[2] = c[3] = 0.0;
    for (int q = 0; q < m; ++q) {
        double poly[4] = {1.0, 0.0, 0.0, 0.0};
        int degree = 0;
        double denom = 1.0;
        for (int r = 0; r < m; ++r) {
            if (r == q) continue;
            const double a = xs[r] - at;
            // poly *= (t - a)
            for (int d = degree + 1; d >= 1; --d) poly[d] = poly[d - 1] - a * poly[d];
            poly[0] = -a * poly[0];
            ++degree;
            denom *= xs[q] - xs[r];
        }
        const double s = ys[q] / denom;
        for (int d = 0; d <= degree; ++d) c[d] += s * poly[d];
    }
}

void buildCubic(CubicTable& t, const float* values, const float* levels, int n) {
    const std::size_t intervals = n > 1 ? static_cast<std::size_t>(n - 1) : 1;
    for (auto* v : {&t.base, &t.c0, &t.c1, &t.c2, &t.c3}) v->assign(intervals, 0.0);
    const int m = n < 4 ? n : 4;
    for (int k = 0; k + 1 < n; ++k) {
        const double xk = levels[k];
        const double xk1 = levels[k + 1];
        // The search only lands on intervals with levels[k] <= x < levels[k+1].
        if (!(xk1 > xk)) continue;
        int j = k - 1;
        if (j > n - m) j = n - m;
        if (j < 0) j = 0;
        double xs[4];
        double ys[4];
        bool increasing = true;
        for (int q = 0; q < m; ++q) {
            xs[q] = levels[j + q];
            ys[q] = values[j + q];
            if (q > 0 && !(xs[q] > xs[q - 1])) increasing = false;
        }
        double c[4] = {0.0, 0.0, 0.0, 0.0};
        if (increasing && m > 2)
            lagrange(xs, ys, m, xk, c);
        else
            c[1] = (static_cast<double>(values[k + 1]) - values[k]) / (xk1 - xk);
        const std::size_t i = static_cast<std::size_t>(k);
        t.base[i] = xk;
        t.c0[i] = values[k];  // exact at the level itself
        t.c1[i] = c[1];
        t.c2[i] = c[2];
        t.c3[i] = c[3];
    }
}

struct CubicKernel {
    float* img;
    int step;
    int width;
    const float* levels;
    int n;
    const double* base;
    const double* c0;
    const double* c1;
    const double* c2;
    const double* c3;

    KIT_INLINE void operator()(int y) const {
        float* p = kit::rowPtr(img, step, y);
        const float first = levels[0];
        const float last = levels[n - 1];
        int k[kChunk];
        float r[kChunk];
        for (int x0 = 0; x0 < width; x0 += kChunk) {
            const int cnt = width - x0 < kChunk ? width - x0 : kChunk;
            float* __restrict v = p + x0;
            searchChunk(v, cnt, levels, n, k);
            // Every sample is evaluated, then kept or not, in two plain loops:
            // a select around the evaluation would stop packing.
            for (int s = 0; s < cnt; ++s) {
                const int i = k[s];
                const double t = static_cast<double>(v[s]) - base[i];
                r[s] = static_cast<float>(c0[i] + t * (c1[i] + t * (c2[i] + t * c3[i])));
            }
            for (int s = 0; s < cnt; ++s) {
                const float x = v[s];
                const bool inside = (x >= first) & (x < last);
                v[s] = inside ? r[s] : x;
            }
        }
    }
};

// ---- linear float ------------------------------------------------------------------

struct LinearKernel {
    const float* src;
    int srcStep;
    float* dst;
    int dstStep;
    int width;
    const float* values;
    const float* levels;
    int n;

    KIT_INLINE void operator()(int y) const {
        const float* s = kit::rowPtr(src, srcStep, y);
        float* d = kit::rowPtr(dst, dstStep, y);
        const float first = levels[0];
        const float last = levels[n - 1];
        int k[kChunk];
        int in[kChunk];
        float x[kChunk];
        float dl[kChunk];
        float r[kChunk];
        for (int x0 = 0; x0 < width; x0 += kChunk) {
            const int cnt = width - x0 < kChunk ? width - x0 : kChunk;
            for (int i = 0; i < cnt; ++i) x[i] = s[x0 + i];
            searchChunk(x, cnt, levels, n, k);
            // Inside the table the interval has positive length; outside it the
            // quotient is discarded, and its divisor is made 1 so that no
            // division by zero happens even then.
            for (int i = 0; i < cnt; ++i) dl[i] = levels[k[i] + 1] - levels[k[i]];
            for (int i = 0; i < cnt; ++i) {
                const float v = x[i];
                const bool inside = (v >= first) & (v < last);
                in[i] = inside ? 1 : 0;
                dl[i] = inside ? dl[i] : 1.0f;
            }
            for (int i = 0; i < cnt; ++i) {
                const int j = k[i];
                r[i] = values[j] + ((x[i] - levels[j]) * (values[j + 1] - values[j])) / dl[i];
            }
            for (int i = 0; i < cnt; ++i) d[x0 + i] = in[i] ? r[i] : x[i];
        }
    }
};

int linear32f(const float* src, int srcStep, float* dst, int dstStep, ImSize roi, const float* values,
              const float* levels, int n) {
    if (kit::anyNull(src, dst, values, levels)) return kitStsNullPtrErr;
    if (kit::checkSize(roi) != kitStsNoErr || n < 1) return kitStsSizeErr;
    if (n == 1) {
        // Every sample is below or at the only level: a copy.
        for (int y = 0; y < roi.height; ++y)
            if (kit::rowPtr(src, srcStep, y) != kit::rowPtr(dst, dstStep, y))
                std::memcpy(kit::rowPtr(dst, dstStep, y), kit::rowPtr(src, srcStep, y),
                            static_cast<std::size_t>(roi.width) * sizeof(float));
        return kitStsNoErr;
    }
    const LinearKernel k{src, srcStep, dst, dstStep, roi.width, values, levels, n};
    kit::runRows(k, roi.height, static_cast<std::size_t>(roi.width) * sizeof(float), Split::elementwise);
    return kitStsNoErr;
}

// ---- linear 16s ----------------------------------------------------------------------

struct Linear16sKernel {
    const kit16s* src;
    int srcStep;
    kit16s* dst;
    int dstStep;
    int width;
    const kit32s* values;
    const kit32s* levels;
    int n;

    KIT_INLINE void operator()(int y) const {
        const kit16s* s = kit::rowPtr(src, srcStep, y);
        kit16s* d = kit::rowPtr(dst, dstStep, y);
        const std::int64_t first = levels[0];
        const std::int64_t last = levels[n - 1];
        for (int i = 0; i < width; ++i) {
            const std::int64_t x = s[i];
            kit16s out = s[i];
            if (x >= first && x < last) {
                int k = 0;
                for (int j = 1; j < n - 1; ++j) k = levels[j] <= x ? j : k;
                const std::int64_t dl = static_cast<std::int64_t>(levels[k + 1]) - levels[k];  // > 0
                {
                    // floor(q + 1/2) of q = num / dl, exactly.
                    const __int128 num = static_cast<__int128>(x - levels[k]) *
                                         (static_cast<std::int64_t>(values[k + 1]) - values[k]);
                    const __int128 twice = 2 * num + dl;
                    const __int128 den = 2 * static_cast<__int128>(dl);
                    __int128 q = twice / den;
                    if (twice % den != 0 && twice < 0) --q;  // floor for negatives
                    const __int128 v = q + values[k];
                    out = static_cast<kit16s>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
                }
            }
            d[i] = out;
        }
    }
};

}  // namespace

int kitLutCubic_32f_C1I(kit32f* srcDst, int srcDstStep, ImSize roi, const kit32f* values, const kit32f* levels,
                        int nLevels) {
    if (kit::anyNull(srcDst, values, levels)) return kitStsNullPtrErr;
    if (kit::checkSize(roi) != kitStsNoErr || nLevels < 1) return kitStsSizeErr;
    CubicTable t;
    try {
        buildCubic(t, values, levels, nLevels);
    } catch (const std::bad_alloc&) {
        return kitStsMemAllocErr;
    }
    const CubicKernel k{srcDst,        srcDstStep,  roi.width,   levels,      nLevels,
                        t.base.data(), t.c0.data(), t.c1.data(), t.c2.data(), t.c3.data()};
    // The search and the double evaluation cost several times a plain pass.
    kit::runRows(k, roi.height, static_cast<std::size_t>(roi.width) * sizeof(float) * 4, Split::elementwise);
    return kitStsNoErr;
}

int kitLutLinear_32f_C1(const kit32f* src, int srcStep, kit32f* dst, int dstStep, ImSize roi, const kit32f* values,
                        const kit32f* levels, int nLevels) {
    return linear32f(src, srcStep, dst, dstStep, roi, values, levels, nLevels);
}

int kitLutLinear_32f_C1I(kit32f* srcDst, int srcDstStep, ImSize roi, const kit32f* values, const kit32f* levels,
                         int nLevels) {
    return linear32f(srcDst, srcDstStep, srcDst, srcDstStep, roi, values, levels, nLevels);
}

int kitLutLinear_16s_C1(const kit16s* src, int srcStep, kit16s* dst, int dstStep, ImSize roi, const kit32s* values,
                        const kit32s* levels, int nLevels) {
    if (kit::anyNull(src, dst, values, levels)) return kitStsNullPtrErr;
    if (kit::checkSize(roi) != kitStsNoErr || nLevels < 1) return kitStsSizeErr;
    const Linear16sKernel k{src, srcStep, dst, dstStep, roi.width, values, levels, nLevels};
    kit::runRows(k, roi.height, static_cast<std::size_t>(roi.width) * sizeof(kit16s) * 4, Split::elementwise);
    return kitStsNoErr;
}

// ---- byte tables ----------------------------------------------------------------------------

namespace {

void lookUpBytesPlain(const std::uint8_t* src, std::uint8_t* dst, int n, const kit::ByteTable& t) {
    for (int i = 0; i < n; ++i) dst[i] = t.bytes[src[i]];
}

// Run g of the table answers a sample s through a 16-entry shuffle at index
// s - 16 g (wrapping) plus 0x70, saturated: 0x70 .. 0x7F (entry s - 16 g) for
// the run's own samples, 0x80 or more (a shuffle gives 0) for every other one.
// The runs are disjoint, so OR-ing their answers gives the entry. The last
// block of a row of 32 or more ends flush with it and looks up again samples
// done before (the same bytes).
__attribute__((target("avx2"))) void lookUpBytesAvx2(const std::uint8_t* src, std::uint8_t* dst, int n,
                                                     const kit::ByteTable& t) {
    if (n < 32) {
        lookUpBytesPlain(src, dst, n, t);
        return;
    }
    const __m256i bias = _mm256_set1_epi8(0x70);
    for (int i = 0;; i += 32) {
        if (i > n - 32) i = n - 32;
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        __m256i r = _mm256_setzero_si256();
        for (std::uint32_t runs = t.nonzeroRuns; runs != 0; runs &= runs - 1) {
            const int g = __builtin_ctz(runs);
            const __m256i run =
                _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(t.bytes + 16 * g)));
            const __m256i start = _mm256_set1_epi8(static_cast<char>(16 * g));
            const __m256i index = _mm256_adds_epu8(_mm256_sub_epi8(s, start), bias);
            r = _mm256_or_si256(r, _mm256_shuffle_epi8(run, index));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), r);
        if (i == n - 32) break;
    }
}

void lookUpFloatsPlain(const std::uint16_t* index, float* dst, int n, const float* table) {
    for (int i = 0; i < n; ++i) dst[i] = table[index[i]];
}

__attribute__((target("avx2"))) void lookUpFloatsAvx2(const std::uint16_t* index, float* dst, int n, const float* table) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i at = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(index + i)));
        _mm256_storeu_ps(dst + i, _mm256_i32gather_ps(table, at, 4));
    }
    lookUpFloatsPlain(index + i, dst + i, n - i, table);
}

}  // namespace

void kit::makeByteTable(const int* values, ByteTable& t) {
    t.nonzeroRuns = 0;
    for (int i = 0; i < 256; ++i) {
        t.bytes[i] = static_cast<std::uint8_t>(values[i]);
        if (t.bytes[i] != 0) t.nonzeroRuns |= std::uint32_t{1} << (i / 16);
    }
}

void kit::lookUpBytes(const std::uint8_t* src, std::uint8_t* dst, int n, const ByteTable& t) {
    if (kit::onAvx2Path())
        lookUpBytesAvx2(src, dst, n, t);
    else
        lookUpBytesPlain(src, dst, n, t);
}

void kit::lookUpFloats(const std::uint16_t* index, float* dst, int n, const float* table) {
    if (kit::onAvx2Path())
        lookUpFloatsAvx2(index, dst, n, table);
    else
        lookUpFloatsPlain(index, dst, n, table);
}
