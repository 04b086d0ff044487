// Arithmetic family: one element-wise engine (kit_pointwise.h) driven by small
// operation functors; the named operations below are one-line instances.
#include "kit/kit_arith.h"

#include <xmmintrin.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>

#include "kit/kit_engine.h"
#include "kit/kit_pointwise.h"

namespace {

using kit::pw::Src;

// ---- integer arithmetic: exact 32-bit result, scale, saturate ------------------------

struct Plus {
    // Each integer operation returns the exact 32-bit result of promoted 8u or 16s operands, which
    // never overflows int32, so all rounding and clamping is left to the scale and saturate steps.
    KIT_INLINE std::int32_t operator()(std::int32_t a, std::int32_t b) const { return a + b; }
};
struct Minus {  // first - second
    KIT_INLINE std::int32_t operator()(std::int32_t a, std::int32_t b) const { return a - b; }
};
// The reversed order lets a two-source subtraction write src2 - src1 through an engine that passes
// src1 first; kitSub_16s_C1Sfs is built on it.
struct MinusRev {  // second - first
    KIT_INLINE std::int32_t operator()(std::int32_t a, std::int32_t b) const { return b - a; }
};
struct Times {
    KIT_INLINE std::int32_t operator()(std::int32_t a, std::int32_t b) const { return a * b; }
};

// Scale policies: x / 2^sf rounded to nearest, ties to even, on exact integers
// with |x| <= 2^30.
struct ScaleNone {
    // With sf = 0 the exact result goes straight to saturation.
    KIT_INLINE std::int32_t operator()(std::int32_t x) const { return x; }
};
// 1 <= sf <= 30: floor((x + 2^(sf-1) - 1 + q_odd) / 2^sf), q = floor(x / 2^sf).
// The remainder r = x - q 2^sf rounds up exactly when r > half, or r == half and
// q is odd. No overflow: |x| + 2^29 < 2^31.
struct ScaleDown {
    // Shift count, from 1 to 30; withScale builds this form only in that range.
    int sf;
    // Holds 2^(sf-1) - 1, worked out once by withScale rather than per sample; for sf = 3 it is 3.
    std::int32_t biasLess1;
    // Example with sf = 2 and biasLess1 = 1: x = 6 has q = 1, which is odd, so (6 + 1 + 1) >> 2 =
    // 2 (1.5 rounds to 2). x = 10 has q = 2, which is even, so (10 + 1 + 0) >> 2 = 2 (2.5 rounds
    // to 2). The right shift of a negative value is arithmetic, so x = -6 gives (-5) >> 2 = -2.
    KIT_INLINE std::int32_t operator()(std::int32_t x) const { return (x + biasLess1 + ((x >> sf) & 1)) >> sf; }
};
// The same with a compile-time sf, for the factors the callers use (1 halves
// sums into rounded means, 2 divides by 4, 5 and 6 apply multipliers in 1/32
// and 1/64): a constant shift lets the compiler keep 8-bit data in 16-bit lanes.
template <int SF>
struct ScaleShift {
    static_assert(SF >= 1 && SF <= 30);
    KIT_INLINE std::int32_t operator()(std::int32_t x) const {
        // With SF = 1: x = 5 gives (5 + 0 + 0) >> 1 = 2 (2.5 rounds to the even 2), and x = 7
        // gives (7 + 0 + 1) >> 1 = 4 (3.5 rounds to 4).
        return (x + ((std::int32_t{1} << (SF - 1)) - 1) + ((x >> SF) & 1)) >> SF;
    }
};
// sf >= 31: |x| / 2^sf <= 1/2, which rounds (ties to even) to 0.
struct ScaleVanish {
    // The argument is ignored; every exact result in range rounds to zero here.
    KIT_INLINE std::int32_t operator()(std::int32_t) const { return 0; }
};
// sf < 0: x * 2^s, s = min(-sf, 15). Clamping x to [-32769, 32768] first keeps
// the product in range and changes no saturated 8u/16s result; 2^15 already
// saturates any non-zero value.
struct ScaleUp {
    // Holds 2^s with s in 1..15, so the product of a clamped x is at most 32769 * 32768, which
    // fits in int32.
    std::int32_t mul;
    KIT_INLINE std::int32_t operator()(std::int32_t x) const {
        // The clamp bounds sit just outside the 16s range, so a clamped value still saturates to
        // the same end after the multiply.
        x = x < -32769 ? -32769 : x;
        x = x > 32768 ? 32768 : x;
        return x * mul;
    }
};

// Calls run once with the scale functor chosen for sf; run is a generic lambda, so each scale type
// gets its own instantiation of the element engine.
template <typename Run>
void withScale(int sf, Run&& run) {
    switch (sf) {
        // The common factors get compile-time shift types; sf = 3, for example, falls through to
        // the run-time ScaleDown.
        case 0: run(ScaleNone{}); return;
        case 1: run(ScaleShift<1>{}); return;
        case 2: run(ScaleShift<2>{}); return;
        case 5: run(ScaleShift<5>{}); return;
        case 6: run(ScaleShift<6>{}); return;
        default: break;
    }
    // Only 1..30 reach ScaleDown, which keeps |x| + 2^29 inside int32 as the ScaleDown note
    // requires.
    if (sf > 0 && sf <= 30) {
        run(ScaleDown{sf, (std::int32_t{1} << (sf - 1)) - 1});
    } else if (sf > 30) {
        run(ScaleVanish{});
    } else {
        // Negative sf becomes a left shift capped at 15: sf = -3 gives mul = 8, and sf = -20 gives
        // mul = 2^15, which already saturates any non-zero result.
        const int s = sf < -15 ? 15 : -sf;
        run(ScaleUp{std::int32_t{1} << s});
    }
}

// Clamps to the element type's own limits: for 8u, -5 becomes 0 and 300 becomes 255; for 16s,
// 40000 becomes 32767.
template <typename T>
KIT_INLINE T saturate(std::int32_t x) {
    constexpr std::int32_t lo = std::numeric_limits<T>::min();
    constexpr std::int32_t hi = std::numeric_limits<T>::max();
    x = x < lo ? lo : x;
    x = x > hi ? hi : x;
    return static_cast<T>(x);
}

// op(a, b) = saturate(scale(f(a, b))); also the per-channel-constant form.
template <typename T, typename F, typename Scale>
struct IntBinary {
    F f;
    Scale scale;
    // The order is fixed: the exact operation, then rounding by the scale, then saturation, so
    // rounding always sees the unclamped value.
    KIT_INLINE T operator()(T a, T b) const { return saturate<T>(scale(f(a, b))); }
};

// 16-bit forms that stay in 16-bit lanes (eight or sixteen samples a vector
// instead of four or eight), exact as the generic ones:
//  - saturated sum and difference: wrap-around result, overflow when both
//    operands' signs differ from the result's (sum) or the operands' signs
//    differ and the result's differs from the minuend's (difference); the
//    saturated value is 32767 or -32768 by the sign of the first operand.
//  - rounded mean: floor((a + b) / 2) = (a & b) + ((a ^ b) >> 1) without
//    overflow; a + b is odd when (a ^ b) & 1, and the half then goes to the
//    even neighbour: + 1 when the floor is odd.
KIT_INLINE kit16s addSat16(kit16s a, kit16s b) {
    // The add is done on unsigned 16-bit values and cast back, giving the wrapped result without
    // signed overflow; 30000 + 10000 wraps to -25536.
    const auto r = static_cast<kit16s>(static_cast<kit16u>(a) + static_cast<kit16u>(b));
    // The sign bit is set only when both operands differ in sign from the result; the arithmetic
    // shift spreads it to an all-ones mask. In the example both differ, so the mask is -1.
    const auto overflow = static_cast<kit16s>(((a ^ r) & (b ^ r)) >> 15);  // 0 or -1
    // Gives 32767 for a non-negative a and -32768 for a negative one, since -1 ^ 0x7fff is -32768.
    const auto limit = static_cast<kit16s>((a >> 15) ^ 0x7fff);
    return static_cast<kit16s>((overflow & limit) | (~overflow & r));
}
KIT_INLINE kit16s subSat16(kit16s a, kit16s b) {  // a - b
    const auto r = static_cast<kit16s>(static_cast<kit16u>(a) - static_cast<kit16u>(b));
    // A difference overflows only when the operands' signs differ and the result's sign differs
    // from a's.
    const auto overflow = static_cast<kit16s>(((a ^ b) & (a ^ r)) >> 15);
    const auto limit = static_cast<kit16s>((a >> 15) ^ 0x7fff);
    return static_cast<kit16s>((overflow & limit) | (~overflow & r));
}
KIT_INLINE kit16s meanEven16(kit16s a, kit16s b) {
    // Example: a = 3 and b = 4 give (0) + (7 >> 1) = 3; a = -1 and b = 0 give 0 + (-1 >> 1) = -1.
    const int q = (a & b) + ((a ^ b) >> 1);
    // The +1 applies only when the sum is odd and the floor is odd: 3 becomes 4 for 3.5, and -1
    // becomes 0 for -0.5, both ties going to even as ScaleShift<1> would give.
    return static_cast<kit16s>(q + ((a ^ b) & q & 1));
}

// These specializations replace the generic form only for 16s with no scale, or with a halving
// sum; every other type and scale pair uses the 32-bit path.
template <>
struct IntBinary<kit16s, Plus, ScaleNone> {
    Plus f;
    ScaleNone scale;
    KIT_INLINE kit16s operator()(kit16s a, kit16s b) const { return addSat16(a, b); }
};
template <>
struct IntBinary<kit16s, Minus, ScaleNone> {
    Minus f;
    ScaleNone scale;
    KIT_INLINE kit16s operator()(kit16s a, kit16s b) const { return subSat16(a, b); }
};
template <>
struct IntBinary<kit16s, MinusRev, ScaleNone> {
    MinusRev f;
    ScaleNone scale;
    KIT_INLINE kit16s operator()(kit16s a, kit16s b) const { return subSat16(b, a); }
};
template <>
struct IntBinary<kit16s, Plus, ScaleShift<1>> {
    Plus f;
    ScaleShift<1> scale;
    KIT_INLINE kit16s operator()(kit16s a, kit16s b) const { return meanEven16(a, b); }
};

// op(a) = saturate(scale(f(a, c))); c kept in the element type so that a
// product is seen as a widening 16 x 16 -> 32 bit multiply.
template <typename T, typename F, typename Scale>
struct IntConst {
    F f;
    Scale scale;
    // The constant is stored per functor and applied as the second operand, so SubC computes
    // sample - value.
    T c;
    KIT_INLINE T operator()(T a) const { return saturate<T>(scale(f(a, c))); }
};

struct AbsDiff8u {
    // Subtracting the smaller from the larger keeps the unsigned difference from wrapping.
    KIT_INLINE kit8u operator()(kit8u a, kit8u b) const { return static_cast<kit8u>(a > b ? a - b : b - a); }
};
struct AbsSat16s {
    KIT_INLINE kit16s operator()(kit16s a) const {
        // The value is widened to 32 bits before negating, so -32768 becomes 32768 and is then
        // clamped to 32767.
        const std::int32_t v = a < 0 ? -static_cast<std::int32_t>(a) : a;
        return static_cast<kit16s>(v > 32767 ? 32767 : v);
    }
};

// dst = f(src1, src2), scaled
template <typename T, typename F>
int intTwoSources(const T* src1, int src1Step, const T* src2, int src2Step, T* dst, int dstStep, ImSize roi,
                  int sf) {
    // Any nonzero status from checkImage is returned before anything is written.
    if (const int st = kit::checkImage(roi, src1, src2, dst)) return st;
    withScale(sf, [&](auto scale) {
        // The false form writes dst from two separate sources; the scale is chosen once, not per
        // sample.
        kit::pw::image<false>(IntBinary<T, F, decltype(scale)>{F{}, scale}, roi, 1, dst, dstStep,
                              Src<T>{src1, src1Step}, Src<T>{src2, src2Step});
    });
    return kitStsNoErr;
}

// srcDst = f(srcDst, src), scaled
template <typename T, typename F>
int intInPlace(const T* src, int srcStep, T* srcDst, int srcDstStep, ImSize roi, int sf) {
    if (const int st = kit::checkImage(roi, src, srcDst)) return st;
    withScale(sf, [&](auto scale) {
        // The true form reads each destination sample as the functor's first operand, which gives
        // srcDst = f(srcDst, src) and the operand order of in-place Sub.
        kit::pw::image<true>(IntBinary<T, F, decltype(scale)>{F{}, scale}, roi, 1, srcDst, srcDstStep,
                             Src<T>{src, srcStep});
    });
    return kitStsNoErr;
}

// srcDst = f(srcDst, value), scaled
template <typename T, typename F>
int intConst(T value, T* srcDst, int srcDstStep, ImSize roi, int sf) {
    if (const int st = kit::checkImage(roi, srcDst)) return st;
    withScale(sf, [&](auto scale) {
        kit::pw::image<true>(IntConst<T, F, decltype(scale)>{F{}, scale, value}, roi, 1, srcDst, srcDstStep);
    });
    return kitStsNoErr;
}

// srcDst[c] = f(srcDst[c], value[c]), scaled, three dense channels
template <typename T, typename F>
int intConstC3(const T value[3], T* srcDst, int srcDstStep, ImSize roi, int sf) {
    if (const int st = kit::checkImage(roi, value, srcDst)) return st;
    // The three constants are copied into an array, and the engine applies them to the dense
    // channels in turn, one constant per channel.
    const std::array<T, 3> c{value[0], value[1], value[2]};
    withScale(sf, [&](auto scale) {
        kit::pw::imagePattern<true, 3>(IntBinary<T, F, decltype(scale)>{F{}, scale}, c, roi, srcDst, srcDstStep);
    });
    return kitStsNoErr;
}

// ---- float arithmetic: one IEEE operation per sample -------------------------------------

struct FAdd {
    KIT_INLINE float operator()(float a, float b) const { return a + b; }
};
struct FSub {  // first - second
    KIT_INLINE float operator()(float a, float b) const { return a - b; }
};
struct FSubRev {  // second - first
    KIT_INLINE float operator()(float a, float b) const { return b - a; }
};
struct FMul {
    KIT_INLINE float operator()(float a, float b) const { return a * b; }
};
struct FAddC {
    float c;
    KIT_INLINE float operator()(float a) const { return a + c; }
};
struct FSubC {
    float c;
    KIT_INLINE float operator()(float a) const { return a - c; }
};
struct FMulC {
    float c;
    KIT_INLINE float operator()(float a) const { return a * c; }
};
struct FAbs {
    KIT_INLINE float operator()(float a) const { return std::fabs(a); }
};
struct FAddProduct {
    KIT_INLINE float operator()(float acc, float a, float b) const { return acc + a * b; }
};
struct FAddProduct8u {
    KIT_INLINE float operator()(float acc, kit8u a, kit8u b) const {
        return acc + static_cast<float>(a) * static_cast<float>(b);
    }
};

template <typename F>
int floatTwoSources(const kit32f* src1, int src1Step, const kit32f* src2, int src2Step, kit32f* dst, int dstStep,
                    ImSize roi) {
    if (const int st = kit::checkImage(roi, src1, src2, dst)) return st;
    // Float forms have no scale or saturation; each sample gets one IEEE operation.
    kit::pw::image<false>(F{}, roi, 1, dst, dstStep, Src<kit32f>{src1, src1Step}, Src<kit32f>{src2, src2Step});
    return kitStsNoErr;
}

template <typename F, int Channels>
int floatInPlace(const kit32f* src, int srcStep, kit32f* srcDst, int srcDstStep, ImSize roi) {
    if (const int st = kit::checkImage(roi, src, srcDst)) return st;
    // Channels tells the engine how many samples make up a pixel; the same operation applies to
    // every sample.
    kit::pw::image<true>(F{}, roi, Channels, srcDst, srcDstStep, Src<kit32f>{src, srcStep});
    return kitStsNoErr;
}

template <typename F>
int floatConstInPlace(kit32f value, kit32f* srcDst, int srcDstStep, ImSize roi) {
    if (const int st = kit::checkImage(roi, srcDst)) return st;
    // The constant rides inside the functor, built here from value.
    kit::pw::image<true>(F{value}, roi, 1, srcDst, srcDstStep);
    return kitStsNoErr;
}

template <typename F>
int floatConst(const kit32f* src, int srcStep, kit32f value, kit32f* dst, int dstStep, ImSize roi) {
    if (const int st = kit::checkImage(roi, src, dst)) return st;
    kit::pw::image<false>(F{value}, roi, 1, dst, dstStep, Src<kit32f>{src, srcStep});
    return kitStsNoErr;
}

// F(sample, value[channel]) over three dense channels, in place
template <typename F>
int floatConstC3InPlace(const kit32f value[3], kit32f* srcDst, int srcDstStep, ImSize roi) {
    if (const int st = kit::checkImage(roi, value, srcDst)) return st;
    // FAdd and FMul take the per-channel constant as their second operand, so the two-operand
    // functors serve the C3 constant forms.
    kit::pw::imagePattern<true, 3>(F{}, std::array<kit32f, 3>{value[0], value[1], value[2]}, roi, srcDst,
                                   srcDstStep);
    return kitStsNoErr;
}

template <typename F>
int floatVectorConst(kit32f value, kit32f* srcDst, int len) {
    // A null pointer is reported before a bad length, matching the error order of the image forms.
    if (kit::anyNull(srcDst)) return kitStsNullPtrErr;
    if (len <= 0) return kitStsSizeErr;
    kit::pw::vec<true>(F{value}, len, srcDst);
    return kitStsNoErr;
}

// ---- division, reporting a zero divisor ---------------------------------------------

// srcDst = srcDst / src over `count` samples a row; sets *zero when a divisor
// is +/-0 (the quotient is written regardless).
struct DivRows {
    kit32f* dst;
    int dstStep;
    const kit32f* src;
    int srcStep;
    std::ptrdiff_t count;
    // Shared by all rows, which may run on different threads; each row stores into it at most
    // once.
    std::atomic<int>* zero;

    KIT_INLINE void operator()(int y) const {
        kit32f* const d = kit::rowPtr(dst, dstStep, y);
        const kit32f* const s = kit::rowPtr(src, srcStep, y);
        const std::ptrdiff_t n = count;
        // Zero divisors are gathered in a plain local so the loop carries no atomic access per
        // sample.
        int z = 0;
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            const float q = s[i];
            // The IEEE quotient is written even for a zero divisor, giving +/-Inf or NaN.
            d[i] = d[i] / q;
            // Both +0 and -0 compare equal to 0.0f, so either one sets the flag; a NaN divisor
            // does not.
            z |= static_cast<int>(q == 0.0f);
        }
        // A relaxed store is enough here because the flag is read only after runRows has returned.
        if (z) zero->store(1, std::memory_order_relaxed);
    }
};

// ---- complex vectors ---------------------------------------------------------------------

// dst[i] = a[i] * b[i] (complex), over the floats of `count` complex values a
// row.
struct ComplexMulRows {
    float* dst;
    const float* a;
    const float* b;
    // The vector is cut into rows of the same element count for every operand, so a single byte
    // step serves all three.
    int step;  // bytes between rows of the cut vector, every operand
    std::ptrdiff_t count;

    KIT_INLINE void operator()(int y) const {
        float* const d = kit::rowPtr(dst, step, y);
        const float* const x = kit::rowPtr(a, step, y);
        const float* const s = kit::rowPtr(b, step, y);
        const std::ptrdiff_t n = count;
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            // Both factors are read before d is written, so the result may go into either source.
            const float ar = x[2 * i], ai = x[2 * i + 1];
            const float br = s[2 * i], bi = s[2 * i + 1];
            d[2 * i] = ar * br - ai * bi;
            d[2 * i + 1] = ar * bi + ai * br;
        }
    }
};

// srcDst[i] *= gain[i] (real), both parts.
struct ComplexGainRows {
    float* dst;
    const float* gain;
    int dstStep;
    int gainStep;
    std::ptrdiff_t count;

    KIT_INLINE void operator()(int y) const {
        float* const d = kit::rowPtr(dst, dstStep, y);
        const float* const g = kit::rowPtr(gain, gainStep, y);
        const std::ptrdiff_t n = count;
        std::ptrdiff_t i = 0;
        // unpacklo(k, k) gives g0 g0 g1 g1 and unpackhi gives g2 g2 g3 g3, matching the four (re,
        // im) pairs that follow in memory.
        for (; i + 4 <= n; i += 4) {  // four gains, each doubled onto its (re, im) pair
            const __m128 k = _mm_loadu_ps(g + i);
            _mm_storeu_ps(d + 2 * i, _mm_mul_ps(_mm_loadu_ps(d + 2 * i), _mm_unpacklo_ps(k, k)));
            _mm_storeu_ps(d + 2 * i + 4, _mm_mul_ps(_mm_loadu_ps(d + 2 * i + 4), _mm_unpackhi_ps(k, k)));
        }
        // The tail handles the last n mod 4 values one at a time with the same rounding.
        for (; i < n; ++i) {
            const float k = g[i];
            d[2 * i] = d[2 * i] * k;
            d[2 * i + 1] = d[2 * i + 1] * k;
        }
    }
};

// dst[i] = sqrt(re^2 + im^2). The square root is the correctly rounded IEEE one
// (SSE sqrtps/sqrtss, the same instruction on both paths).
struct MagnitudeRows {
    const float* src;
    float* dst;
    int srcStep;
    int dstStep;
    std::ptrdiff_t count;

    KIT_INLINE void operator()(int y) const {
        const float* const s = kit::rowPtr(src, srcStep, y);
        float* const d = kit::rowPtr(dst, dstStep, y);
        const std::ptrdiff_t n = count;
        std::ptrdiff_t i = 0;
        for (; i + 4 <= n; i += 4) {
            const __m128 a = _mm_loadu_ps(s + 2 * i);      // r0 i0 r1 i1
            const __m128 b = _mm_loadu_ps(s + 2 * i + 4);  // r2 i2 r3 i3
            // Lanes 0 and 2 of each load are the real parts, giving r0 r1 r2 r3; the next shuffle
            // picks lanes 1 and 3 for the imaginary parts.
            const __m128 re = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 im = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
            _mm_storeu_ps(d + i, _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im))));
        }
        for (; i < n; ++i) {
            const float re = s[2 * i], im = s[2 * i + 1];
            // sqrt_ss is used instead of std::sqrt so the tail rounds exactly as the vector lanes
            // do.
            d[i] = _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(re * re + im * im)));
        }
    }
};

// Shared check for the vector forms: null operands first, then a length of zero or less.
int checkVector(const void* a, const void* b, int len) {
    if (a == nullptr || b == nullptr) return kitStsNullPtrErr;
    return len <= 0 ? kitStsSizeErr : kitStsNoErr;
}

}  // namespace

// ---- integer, saturating, with scale factor ------------------------------------------------

#define KIT_INT_TWO_SOURCES(NAME, T, F)                                                               \
    int NAME(const T* src1, int src1Step, const T* src2, int src2Step, T* dst, int dstStep, ImSize roi, \
             int scaleFactor) {                                                                       \
        return intTwoSources<T, F>(src1, src1Step, src2, src2Step, dst, dstStep, roi, scaleFactor);   \
    }
#define KIT_INT_IN_PLACE(NAME, T, F)                                                                     \
    int NAME(const T* src, int srcStep, T* srcDst, int srcDstStep, ImSize roi, int scaleFactor) {        \
        return intInPlace<T, F>(src, srcStep, srcDst, srcDstStep, roi, scaleFactor);                     \
    }
#define KIT_INT_CONST(NAME, T, F)                                                  \
    int NAME(T value, T* srcDst, int srcDstStep, ImSize roi, int scaleFactor) {    \
        return intConst<T, F>(value, srcDst, srcDstStep, roi, scaleFactor);        \
    }

// dst = src2 - src1 for kitSub_16s_C1Sfs comes from MinusRev; the in-place Sub forms use Minus,
// giving srcDst - src.
KIT_INT_TWO_SOURCES(kitAdd_8u_C1Sfs, kit8u, Plus)
KIT_INT_TWO_SOURCES(kitAdd_16s_C1Sfs, kit16s, Plus)
KIT_INT_TWO_SOURCES(kitSub_16s_C1Sfs, kit16s, MinusRev)
KIT_INT_IN_PLACE(kitAdd_8u_C1ISfs, kit8u, Plus)
KIT_INT_IN_PLACE(kitAdd_16s_C1ISfs, kit16s, Plus)
KIT_INT_IN_PLACE(kitSub_8u_C1ISfs, kit8u, Minus)
KIT_INT_IN_PLACE(kitSub_16s_C1ISfs, kit16s, Minus)
KIT_INT_CONST(kitAddC_8u_C1ISfs, kit8u, Plus)
KIT_INT_CONST(kitAddC_16s_C1ISfs, kit16s, Plus)
KIT_INT_CONST(kitSubC_8u_C1ISfs, kit8u, Minus)
KIT_INT_CONST(kitSubC_16s_C1ISfs, kit16s, Minus)
KIT_INT_CONST(kitMulC_8u_C1ISfs, kit8u, Times)
KIT_INT_CONST(kitMulC_16s_C1ISfs, kit16s, Times)

#undef KIT_INT_TWO_SOURCES
#undef KIT_INT_IN_PLACE
#undef KIT_INT_CONST

int kitMulC_8u_C3ISfs(const kit8u value[3], kit8u* srcDst, int srcDstStep, ImSize roi, int scaleFactor) {
    // The 8u product can reach 65025 before scaling, which is exact in 32 bits and then rounded
    // and clamped per channel.
    return intConstC3<kit8u, Times>(value, srcDst, srcDstStep, roi, scaleFactor);
}

int kitAbsDiff_8u_C1(const kit8u* src1, int src1Step, const kit8u* src2, int src2Step, kit8u* dst, int dstStep,
                     ImSize roi) {
    if (const int st = kit::checkImage(roi, src1, src2, dst)) return st;
    // No scale factor here; the absolute difference of two bytes always fits in a byte.
    kit::pw::image<false>(AbsDiff8u{}, roi, 1, dst, dstStep, Src<kit8u>{src1, src1Step}, Src<kit8u>{src2, src2Step});
    return kitStsNoErr;
}

int kitAbs_16s_C1I(kit16s* srcDst, int srcDstStep, ImSize roi) {
    if (const int st = kit::checkImage(roi, srcDst)) return st;
    kit::pw::image<true>(AbsSat16s{}, roi, 1, srcDst, srcDstStep);
    return kitStsNoErr;
}

// ---- float images --------------------------------------------------------------------------

int kitAdd_32f_C1(const kit32f* src1, int src1Step, const kit32f* src2, int src2Step, kit32f* dst, int dstStep,
                  ImSize roi) {
    return floatTwoSources<FAdd>(src1, src1Step, src2, src2Step, dst, dstStep, roi);
}
int kitSub_32f_C1(const kit32f* src1, int src1Step, const kit32f* src2, int src2Step, kit32f* dst, int dstStep,
                  ImSize roi) {
    // FSubRev gives src2 - src1, matching the integer two-source Sub.
    return floatTwoSources<FSubRev>(src1, src1Step, src2, src2Step, dst, dstStep, roi);
}

int kitAdd_32f_C1I(const kit32f* src, int srcStep, kit32f* srcDst, int srcDstStep, ImSize roi) {
    return floatInPlace<FAdd, 1>(src, srcStep, srcDst, srcDstStep, roi);
}
int kitAdd_32f_C3I(const kit32f* src, int srcStep, kit32f* srcDst, int srcDstStep, ImSize roi) {
    // The same FAdd with three samples per pixel; the two images add sample by sample.
    return floatInPlace<FAdd, 3>(src, srcStep, srcDst, srcDstStep, roi);
}
int kitSub_32f_C1I(const kit32f* src, int srcStep, kit32f* srcDst, int srcDstStep, ImSize roi) {
    return floatInPlace<FSub, 1>(src, srcStep, srcDst, srcDstStep, roi);
}
int kitMul_32f_C1I(const kit32f* src, int srcStep, kit32f* srcDst, int srcDstStep, ImSize roi) {
    return floatInPlace<FMul, 1>(src, srcStep, srcDst, srcDstStep, roi);
}

int kitDiv_32f_C1I(const kit32f* src, int srcStep, kit32f* srcDst, int srcDstStep, ImSize roi) {
    if (const int st = kit::checkImage(roi, src, srcDst)) return st;
    // A local flag shared with every row functor through a pointer.
    std::atomic<int> zero{0};
    const DivRows k{srcDst, srcDstStep, src, srcStep, roi.width, &zero};
    // The row count and the bytes per row are passed to runRows together with the element-wise
    // split hint.
    kit::runRows(k, roi.height, static_cast<std::size_t>(roi.width) * sizeof(kit32f), kit::Split::elementwise);
    // kitStsDivByZero is a warning: all quotients have been written by the time it is returned.
    return zero.load(std::memory_order_relaxed) ? kitStsDivByZero : kitStsNoErr;
}

int kitAddC_32f_C1I(kit32f value, kit32f* srcDst, int srcDstStep, ImSize roi) {
    return floatConstInPlace<FAddC>(value, srcDst, srcDstStep, roi);
}
int kitSubC_32f_C1I(kit32f value, kit32f* srcDst, int srcDstStep, ImSize roi) {
    return floatConstInPlace<FSubC>(value, srcDst, srcDstStep, roi);
}
int kitMulC_32f_C1I(kit32f value, kit32f* srcDst, int srcDstStep, ImSize roi) {
    return floatConstInPlace<FMulC>(value, srcDst, srcDstStep, roi);
}
int kitSubC_32f_C1(const kit32f* src, int srcStep, kit32f value, kit32f* dst, int dstStep, ImSize roi) {
    return floatConst<FSubC>(src, srcStep, value, dst, dstStep, roi);
}
int kitMulC_32f_C1(const kit32f* src, int srcStep, kit32f value, kit32f* dst, int dstStep, ImSize roi) {
    return floatConst<FMulC>(src, srcStep, value, dst, dstStep, roi);
}

int kitAddC_32f_C3I(const kit32f value[3], kit32f* srcDst, int srcDstStep, ImSize roi) {
    return floatConstC3InPlace<FAdd>(value, srcDst, srcDstStep, roi);
}
int kitMulC_32f_C3I(const kit32f value[3], kit32f* srcDst, int srcDstStep, ImSize roi) {
    return floatConstC3InPlace<FMul>(value, srcDst, srcDstStep, roi);
}
int kitMulC_32f_C3(const kit32f* src, int srcStep, const kit32f value[3], kit32f* dst, int dstStep, ImSize roi) {
    if (const int st = kit::checkImage(roi, src, value, dst)) return st;
    // The source's channels are multiplied by value[0], value[1] and value[2] in turn, and the
    // results go to a separate destination.
    kit::pw::imagePattern<false, 3>(FMul{}, std::array<kit32f, 3>{value[0], value[1], value[2]}, roi, dst, dstStep,
                                    Src<kit32f>{src, srcStep});
    return kitStsNoErr;
}

int kitAbs_32f_C1(const kit32f* src, int srcStep, kit32f* dst, int dstStep, ImSize roi) {
    if (const int st = kit::checkImage(roi, src, dst)) return st;
    kit::pw::image<false>(FAbs{}, roi, 1, dst, dstStep, Src<kit32f>{src, srcStep});
    return kitStsNoErr;
}
int kitAbs_32f_C1I(kit32f* srcDst, int srcDstStep, ImSize roi) {
    if (const int st = kit::checkImage(roi, srcDst)) return st;
    kit::pw::image<true>(FAbs{}, roi, 1, srcDst, srcDstStep);
    return kitStsNoErr;
}

// ---- multiply-accumulate ---------------------------------------------------------------

int kitAddProduct_32f_C1I(const kit32f* src1, int src1Step, const kit32f* src2, int src2Step, kit32f* srcDst,
                          int srcDstStep, ImSize roi) {
    if (const int st = kit::checkImage(roi, src1, src2, srcDst)) return st;
    // With three operands, the destination is the accumulator and both sources are the factors;
    // the product is rounded before the add.
    kit::pw::image<true>(FAddProduct{}, roi, 1, srcDst, srcDstStep, Src<kit32f>{src1, src1Step},
                         Src<kit32f>{src2, src2Step});
    return kitStsNoErr;
}
int kitAddProduct_8u32f_C1I(const kit8u* src1, int src1Step, const kit8u* src2, int src2Step, kit32f* srcDst,
                            int srcDstStep, ImSize roi) {
    if (const int st = kit::checkImage(roi, src1, src2, srcDst)) return st;
    // Bytes convert exactly to float, and their product of at most 65025 is exact too, so only the
    // add rounds.
    kit::pw::image<true>(FAddProduct8u{}, roi, 1, srcDst, srcDstStep, Src<kit8u>{src1, src1Step},
                         Src<kit8u>{src2, src2Step});
    return kitStsNoErr;
}

// ---- float vectors and complex vectors -------------------------------------------------------

int kitAdd_32f_I(const kit32f* src, kit32f* srcDst, int len) {
    if (const int st = checkVector(src, srcDst, len)) return st;
    // The vector form of the in-place engine takes a length instead of a region and step.
    kit::pw::vec<true>(FAdd{}, len, srcDst, src);
    return kitStsNoErr;
}

int kitMulC_32f_I(kit32f value, kit32f* srcDst, int len) { return floatVectorConst<FMulC>(value, srcDst, len); }

int kitMul_32fc(const kit32fc* a, const kit32fc* b, kit32fc* dst, int len) {
    // b is checked on its own because checkVector takes two pointers; a, dst and len follow.
    if (b == nullptr) return kitStsNullPtrErr;
    if (const int st = checkVector(a, dst, len)) return st;
    // Each row holds kVectorRow complex values, so its byte length is the step between cut rows.
    constexpr int kRowBytes = static_cast<int>(sizeof(kit32fc)) * kit::pw::kVectorRow;
    kit::pw::vectorRows<kit32fc>(len, [&](std::ptrdiff_t off, std::ptrdiff_t count) {
        // The factory is called for each piece with its first index and count, and returns a row
        // functor aimed at that piece's first float.
        return ComplexMulRows{&dst[off].re, &a[off].re, &b[off].re, kRowBytes, count};
    });
    return kitStsNoErr;
}

int kitMul_32f32fc_I(const kit32f* src, kit32fc* srcDst, int len) {
    if (const int st = checkVector(src, srcDst, len)) return st;
    constexpr int kDstRow = static_cast<int>(sizeof(kit32fc)) * kit::pw::kVectorRow;
    // Gains are single floats, so their row step is half the complex row step over the same
    // element count.
    constexpr int kGainRow = static_cast<int>(sizeof(kit32f)) * kit::pw::kVectorRow;
    kit::pw::vectorRows<kit32fc>(len, [&](std::ptrdiff_t off, std::ptrdiff_t count) {
        return ComplexGainRows{&srcDst[off].re, src + off, kDstRow, kGainRow, count};
    });
    return kitStsNoErr;
}

int kitMagnitude_32fc(const kit32fc* src, kit32f* dst, int len) {
    if (const int st = checkVector(src, dst, len)) return st;
    constexpr int kSrcRow = static_cast<int>(sizeof(kit32fc)) * kit::pw::kVectorRow;
    constexpr int kDstRow = static_cast<int>(sizeof(kit32f)) * kit::pw::kVectorRow;
    // Rows are cut by the float output type, so the source step is twice the destination step.
    kit::pw::vectorRows<kit32f>(len, [&](std::ptrdiff_t off, std::ptrdiff_t count) {
        return MagnitudeRows{&src[off].re, dst + off, kSrcRow, kDstRow, count};
    });
    return kitStsNoErr;
}
