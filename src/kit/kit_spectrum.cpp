#include "kit/kit_spectrum.h"

#include <emmintrin.h>

#include <cstddef>

#include "kit/kit_engine.h"

namespace {

int checkVector(const void* a, const void* b, int len) {
    if (a == nullptr || b == nullptr) return kitStsNullPtrErr;
    return len <= 0 ? kitStsSizeErr : kitStsNoErr;
}

// One vector as one row, on the caller's thread.
template <typename Kernel>
int runVector(const Kernel& k) {
    kit::rowsOnPath(k, 0, 1);
    return kitStsNoErr;
}

// Soft gains clamp((|X| - threshold) x scale, floor, 1) of four complex values
// at src, and of one (re, im); a NaN gain stays NaN. Square roots through the
// SSE instruction (correctly rounded, the same on both paths).
KIT_INLINE __m128 softGain4(const float* src, __m128 t, __m128 k, __m128 lo, __m128 one) {
    const __m128 a = _mm_loadu_ps(src);
    const __m128 b = _mm_loadu_ps(src + 4);
    const __m128 re = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 im = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 m = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im)));
    // max(lo, v) is lo > v ? lo : v and min(one, v) is one < v ? one : v.
    return _mm_min_ps(one, _mm_max_ps(lo, _mm_mul_ps(_mm_sub_ps(m, t), k)));
}

KIT_INLINE float softGain1(float re, float im, float threshold, float scale, float floor) {
    const float m = _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(re * re + im * im)));
    float v = (m - threshold) * scale;
    v = v < floor ? floor : v;
    return v > 1.0f ? 1.0f : v;
}

struct GainSum {
    const float* g;
    std::ptrdiff_t n;
    double* out;

    KIT_INLINE void operator()(int) const {
        const float* const gain = g;
        const std::ptrdiff_t count = n;
        double lane[4] = {0.0, 0.0, 0.0, 0.0};
        std::ptrdiff_t i = 0;
        for (; i + 4 <= count; i += 4)
            for (int l = 0; l < 4; ++l) lane[l] += static_cast<double>(gain[i + l]);
        for (int l = 0; i < count; ++i, ++l) lane[l] += static_cast<double>(gain[i]);
        *out = (lane[0] + lane[1]) + (lane[2] + lane[3]);
    }
};

// The gain sums' four double lanes (element i into lane i mod 4): elements
// i .. i + 3 of a block of four, then a tail starting again at lane 0, the
// lanes added as (0 + 1) + (2 + 3), as GainSum adds them.
struct GainLanes {
    __m128d lo = _mm_setzero_pd(), hi = _mm_setzero_pd();

    KIT_INLINE void add(__m128 v) {
        lo = _mm_add_pd(lo, _mm_cvtps_pd(v));
        hi = _mm_add_pd(hi, _mm_cvtps_pd(_mm_movehl_ps(v, v)));
    }

    KIT_INLINE double total(const float* tail, std::ptrdiff_t n) const {
        double lane[4];
        _mm_storeu_pd(lane, lo);
        _mm_storeu_pd(lane + 2, hi);
        for (std::ptrdiff_t l = 0; l < n; ++l) lane[l] += static_cast<double>(tail[l]);
        return (lane[0] + lane[1]) + (lane[2] + lane[3]);
    }
};

struct SoftGainSum {
    const float* s;
    float* g;
    std::ptrdiff_t n;
    float threshold, scale, floor;
    double* out;

    KIT_INLINE void operator()(int) const {
        const float* const src = s;
        float* const gain = g;
        const std::ptrdiff_t count = n;
        const __m128 t = _mm_set1_ps(threshold), k = _mm_set1_ps(scale), lo = _mm_set1_ps(floor);
        const __m128 one = _mm_set1_ps(1.0f);
        GainLanes sum;
        std::ptrdiff_t i = 0;
        for (; i + 4 <= count; i += 4) {
            const __m128 v = softGain4(src + 2 * i, t, k, lo, one);
            _mm_storeu_ps(gain + i, v);
            sum.add(v);
        }
        const std::ptrdiff_t tail = i;
        for (; i < count; ++i) gain[i] = softGain1(src[2 * i], src[2 * i + 1], threshold, scale, floor);
        *out = sum.total(gain + tail, count - tail);
    }
};

// Plain loops the compiler vectorises on each path (eight lanes on the AVX2
// path, where the divisions dominate): the gains, their sum as GainSum takes
// it, then the gains scaled in place.
struct WienerGainSum {
    const float* s;
    float* g;
    std::ptrdiff_t n;
    float threshold2, floor, outScale;
    double* out;

    KIT_INLINE void operator()(int) const {
        const float* const src = s;
        float* const gain = g;
        const std::ptrdiff_t count = n;
        const float t2 = threshold2, lo = floor, k = outScale;
        for (std::ptrdiff_t i = 0; i < count; ++i) {
            const float re = src[2 * i], im = src[2 * i + 1];
            const float p = re * re + im * im;
            const float v = p / (p + t2);
            gain[i] = v < lo ? lo : v;
        }
        double lane[4] = {0.0, 0.0, 0.0, 0.0};
        std::ptrdiff_t i = 0;
        for (; i + 4 <= count; i += 4)
            for (int l = 0; l < 4; ++l) lane[l] += static_cast<double>(gain[i + l]);
        for (int l = 0; i < count; ++i, ++l) lane[l] += static_cast<double>(gain[i]);
        *out = (lane[0] + lane[1]) + (lane[2] + lane[3]);
        for (std::ptrdiff_t j = 0; j < count; ++j) gain[j] = gain[j] * k;
    }
};

}  // namespace

int kitGainSum_32f(const kit32f* gain, int len, double* sum) {
    if (const int st = checkVector(gain, sum, len)) return st;
    return runVector(GainSum{gain, len, sum});
}

int kitSoftGainSum_32fc(const kit32fc* src, kit32f* gain, int len, kit32f threshold, kit32f scale, kit32f floor,
                        double* sum) {
    if (sum == nullptr) return kitStsNullPtrErr;
    if (const int st = checkVector(src, gain, len)) return st;
    return runVector(SoftGainSum{&src->re, gain, len, threshold, scale, floor, sum});
}

int kitWienerGainSum_32fc(const kit32fc* src, kit32f* gain, int len, kit32f threshold2, kit32f floor,
                          kit32f outScale, double* sum) {
    if (sum == nullptr) return kitStsNullPtrErr;
    if (const int st = checkVector(src, gain, len)) return st;
    return runVector(WienerGainSum{&src->re, gain, len, threshold2, floor, outScale, sum});
}
