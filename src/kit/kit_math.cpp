// Math functions: element-wise operations of the row engine (kit_pointwise.h).
// Exp and Ln are written out in plain float arithmetic with selects in place of
// branches, so their loops vectorise like the others and give the same bits on
// both paths.
#include "kit/kit_math.h"

#include <bit>
#include <cstdint>
#include <limits>

#include "kit/kit_engine.h"
#include "kit/kit_pointwise.h"

namespace {

// c ? a : b by bit masks: keeps the element loops free of branches (a plain
// conditional on floats may be turned into control flow, which blocks
// vectorisation under IEEE trapping rules).
KIT_INLINE float select(bool c, float a, float b) {
    const std::uint32_t m = 0u - static_cast<std::uint32_t>(c);
    return std::bit_cast<float>((std::bit_cast<std::uint32_t>(a) & m) | (std::bit_cast<std::uint32_t>(b) & ~m));
}

// e^x: x = n ln2 + r with |r| <= ln2 / 2 (ln 2 = C1 + C2, C1 with few bits so
// n C1 is exact), e^r by a degree-7 polynomial, then two exact power-of-two
// factors 2^n1 2^n2 (n = n1 + n2) so that subnormal results round once.
struct Exp {
    KIT_INLINE float operator()(float x) const {
        constexpr float kLog2e = 1.44269504088896341f;
        constexpr float kC1 = 0.693359375f;
        constexpr float kC2 = -2.12194440e-4f;
        // Clamped so that n stays in [-150, 128]: beyond, the result has
        // already overflowed to +Inf or underflowed to 0. NaN is parked at 0.
        float xc = x > 89.0f ? 89.0f : x;
        xc = xc < -104.0f ? -104.0f : xc;
        xc = select(x == x, xc, 0.0f);
        // n = floor(t + 1/2) (|t| < 151, so t + 256.5 is positive and the
        // truncating conversion floors it).
        const float t = xc * kLog2e;
        const std::int32_t n = static_cast<std::int32_t>(t + 256.5f) - 256;
        const float fn = static_cast<float>(n);
        float r = xc - fn * kC1;
        r = r - fn * kC2;
        const float z = r * r;
        float p = 1.9875691500e-4f;
        p = p * r + 1.3981999507e-3f;
        p = p * r + 8.3334519073e-3f;
        p = p * r + 4.1665795894e-2f;
        p = p * r + 1.6666665459e-1f;
        p = p * r + 5.0000001201e-1f;
        const float e = (p * z + r) + 1.0f;
        const std::int32_t n1 = n >> 1;
        const std::int32_t n2 = n - n1;
        const float s1 = std::bit_cast<float>((n1 + 127) << 23);
        const float s2 = std::bit_cast<float>((n2 + 127) << 23);
        const float res = (e * s1) * s2;
        return select(x == x, res, x);
    }
};

// ln x: x = m 2^e with m in [sqrt(1/2), sqrt(2)), f = m - 1, ln(1 + f) by
// f - f^2/2 + f^3 P(f), then + e ln 2 in two parts. Subnormals are scaled by
// 2^23 first.
struct Ln {
    KIT_INLINE float operator()(float x) const {
        constexpr float kMinNormal = std::numeric_limits<float>::min();
        constexpr float kInf = std::numeric_limits<float>::infinity();
        constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
        const bool tiny = x < kMinNormal;
        const float xs = x * select(tiny, 8388608.0f, 1.0f);
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(xs);
        const bool low = (bits & 0x007fffffu) < 0x003504f3u;  // mantissa below sqrt(1/2) in [1/2, 1)
        const std::int32_t e = static_cast<std::int32_t>((bits >> 23) & 0xffu) - 126 -
                               (tiny ? 23 : 0) - (low ? 1 : 0);
        // m in [sqrt(1/2), sqrt(2)): the mantissa with exponent -1, or 0 when low.
        const float m = std::bit_cast<float>((bits & 0x007fffffu) | (low ? 0x3f800000u : 0x3f000000u));
        const float f = m - 1.0f;
        const float z = f * f;
        float p = 7.0376836292e-2f;
        p = p * f - 1.1514610310e-1f;
        p = p * f + 1.1676998740e-1f;
        p = p * f - 1.2420140846e-1f;
        p = p * f + 1.4249322787e-1f;
        p = p * f - 1.6668057665e-1f;
        p = p * f + 2.0000714765e-1f;
        p = p * f - 2.4999993993e-1f;
        p = p * f + 3.3333331174e-1f;
        const float fe = static_cast<float>(e);
        float y = (p * f) * z;
        y = y + -2.12194440e-4f * fe;
        y = y + -0.5f * z;
        float res = f + y;
        res = res + 0.693359375f * fe;
        res = select(x > 0.0f, res, select(x == 0.0f, -kInf, kNaN));
        res = select(x == kInf, kInf, res);
        return select(x == x, res, x);
    }
};

template <typename Op>
int inPlaceImage(kit32f* srcDst, int srcDstStep, ImSize roi) {
    if (const int st = kit::checkImage(roi, srcDst)) return st;
    kit::pw::image<true>(Op{}, roi, 1, srcDst, srcDstStep);
    return kitStsNoErr;
}

}  // namespace

int kitExp_32f_C1I(kit32f* srcDst, int srcDstStep, ImSize roi) { return inPlaceImage<Exp>(srcDst, srcDstStep, roi); }

int kitLn_32f_C1I(kit32f* srcDst, int srcDstStep, ImSize roi) { return inPlaceImage<Ln>(srcDst, srcDstStep, roi); }
