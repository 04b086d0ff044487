// Float-to-integer rounding and saturation for element loops.
//
// The helpers are branch-free and made only of operations that vectorise on
// every code path (compare, min/max, bitwise select, truncating conversion,
// add), so a loop calling them compiles to packed instructions on the baseline
// path and to 256-bit ones on the AVX2 path. Every step is exact, which keeps
// the results independent of the rounding mode the calling thread has set:
//  - the float-to-int conversion truncates (cvttps2dq ignores the mode);
//  - the truncated value converts back exactly (it is the integer part of a
//    float, so it is itself a float);
//  - x - trunc(x) is exact (both have the same sign and leading bits);
//  - t +/- 1 is exact whenever it is taken (x then has a fraction, so |t| < 2^23);
//  - comparisons, min/max and bitwise operations are exact.
// Flush-to-zero and denormals-are-zero cannot change a result either: a
// denormal input rounds to 0 whether it is read as itself or as 0.
//
// Use in a row kernel: take the limits once per row, outside the element loop,
//     const auto cv = kit::FloatToInt<kit8u>::limits();
//     for (...) d[x] = cv.nearestEven(s[x]);
#pragma once

#include <bit>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "kit/kit_engine.h"

namespace kit {

// Hides a value from constant propagation. Applied to clamp limits before an
// element loop: with the limits as known constants the compiler threads them
// through the loop body, which leaves branches in the loop and stops it from
// vectorising; as opaque values they stay single min/max instructions. Never
// call it inside an element loop.
KIT_INLINE float opaque(float v) {
    asm("" : "+x"(v));
    return v;
}
// The same for an integer (one held in a general register).
template <typename I>
    requires std::is_integral_v<I>
KIT_INLINE I opaque(I v) {
    asm("" : "+r"(v));
    return v;
}

// Nearest integer of x with ties to even, as a float, for |x| < 2^31 (not NaN).
KIT_INLINE float roundEvenIntegral(float x) {
    const std::int32_t ti = static_cast<std::int32_t>(x);  // toward zero
    const float t = static_cast<float>(ti);                // exact
    const std::uint32_t f = std::bit_cast<std::uint32_t>(x - t);  // exact; |f| < 1, sign of x
    const float g = std::bit_cast<float>(f & 0x7fffffffu);         // |x - t|
    // Step away from zero when g > 1/2, or g == 1/2 and t is odd: compare g
    // with 1/2 for even t and with the float just below 1/2 (0x3effffff) for odd t.
    const float threshold = std::bit_cast<float>(0x3f000000u - (static_cast<std::uint32_t>(ti) & 1u));
    const std::uint32_t step = 0u - static_cast<std::uint32_t>(g > threshold);
    // +/-1.0 where stepping, +/-0.0 elsewhere, with the sign of x.
    const float adj = std::bit_cast<float>((step & 0x3f800000u) | (f & 0x80000000u));
    return t + adj;
}

// Conversions of floats to the integer type D (at most 16 bits, so its limits
// and every value in between are exact floats): NaN -> 0, values outside D's
// range (+/-Inf included) -> the nearest limit. Clamping to the integer limits
// before rounding gives the same result as rounding and then saturating.
template <typename D>
struct FloatToInt {
    static_assert(std::is_integral_v<D> && sizeof(D) <= 2, "D must be an integer type of at most 16 bits");

    float lo;
    float hi;

    KIT_INLINE static FloatToInt limits() {
        return {opaque(static_cast<float>(std::numeric_limits<D>::min())),
                opaque(static_cast<float>(std::numeric_limits<D>::max()))};
    }

    // x clamped to [lo, hi], NaN -> 0.
    KIT_INLINE float clamp(float x) const {
        if constexpr (std::is_signed_v<D>) {
            // max(x, lo) would turn NaN into lo: zero it first (mask select).
            const std::uint32_t m = 0u - static_cast<std::uint32_t>(x == x);
            x = std::bit_cast<float>(std::bit_cast<std::uint32_t>(x) & m);
        }
        x = x > lo ? x : lo;  // maxps: NaN -> lo, which is 0 for unsigned D
        x = x < hi ? x : hi;  // minps
        return x;
    }

    // Toward zero.
    KIT_INLINE D truncate(float x) const { return static_cast<D>(static_cast<std::int32_t>(clamp(x))); }

    // To nearest, ties to even.
    KIT_INLINE D nearestEven(float x) const {
        const float a = clamp(x);
        if constexpr (std::is_signed_v<D>) {
            return static_cast<D>(static_cast<std::int32_t>(roundEvenIntegral(a)));
        } else {
            // a >= 0: the same rule without the sign handling.
            const std::int32_t ti = static_cast<std::int32_t>(a);
            const float t = static_cast<float>(ti);
            const float threshold = std::bit_cast<float>(0x3f000000u - (static_cast<std::uint32_t>(ti) & 1u));
            const std::uint32_t step = 0u - static_cast<std::uint32_t>(a - t > threshold);
            return static_cast<D>(static_cast<std::int32_t>(t + std::bit_cast<float>(step & 0x3f800000u)));
        }
    }
};

}  // namespace kit
