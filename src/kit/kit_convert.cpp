// One conversion engine: a row kernel over width x channels contiguous samples
// with the per-sample rule chosen at compile time.
#include "kit/kit_convert.h"

#include <cstddef>
#include <cstdint>
#include <limits>

#include "kit/kit_engine.h"
#include "kit/kit_round.h"
#include "kit/kit_unaligned.h"

namespace {

using std::ptrdiff_t;

// The rule is a template argument of ConvertKernel, so each entry point compiles to one loop with
// no branching on the rule. convertFloat picks between the two float rules at run time.
enum class Rule {
    exact,         // integer -> float, or integer -> wider integer
    saturate,      // integer -> narrower integer
    truncSat,      // float -> integer toward zero, saturated
    nearEvenSat,   // float -> integer to nearest even, saturated
};

template <typename S, typename D, Rule R>
struct ConvertKernel {
    const S* src;
    int srcStep;
    D* dst;
    int dstStep;
    // Width times channels, since packed channels lie contiguously: width 5 in C3 gives 15
    // samples.
    ptrdiff_t count;  // samples a row

    KIT_INLINE void operator()(int y) const {
        // Rows are reached through unaligned wrappers because pointers and steps need not be
        // multiples of the sample size.
        const kit::Unaligned<const S>* s = kit::rowU(src, srcStep, y);
        kit::Unaligned<D>* d = kit::rowU(dst, dstStep, y);
        const ptrdiff_t n = count;
        if constexpr (R == Rule::exact) {
            // Exact, because every 8u, 16u and 16s value fits in float's 24-bit significand, and
            // 8u fits in 16s.
            for (ptrdiff_t x = 0; x < n; ++x) d[x] = static_cast<D>(s[x]);
        } else if constexpr (R == Rule::saturate) {
            // The bounds are widened to int32 so the comparisons happen in int32. For 16s to 8u,
            // -5 gives 0, 300 gives 255 and 100 stays 100.
            constexpr std::int32_t lo = std::numeric_limits<D>::min();
            constexpr std::int32_t hi = std::numeric_limits<D>::max();
            for (ptrdiff_t x = 0; x < n; ++x) {
                std::int32_t v = s[x];
                v = v < lo ? lo : v;
                v = v > hi ? hi : v;
                d[x] = static_cast<D>(v);
            }
        } else if constexpr (R == Rule::truncSat) {
            // The conversion limits for D are obtained once per row, outside the sample loop.
            // Rounding and saturation, including NaN and infinities, are left to kit::FloatToInt.
            const auto cv = kit::FloatToInt<D>::limits();
            for (ptrdiff_t x = 0; x < n; ++x) d[x] = cv.truncate(s[x]);
        } else {
            const auto cv = kit::FloatToInt<D>::limits();
            for (ptrdiff_t x = 0; x < n; ++x) d[x] = cv.nearestEven(s[x]);
        }
    }
};

template <typename S, typename D, int Ch, Rule R>
void runConvert(const S* src, int srcStep, D* dst, int dstStep, ImSize roi) {
    // The cast comes before the multiply, so width times channels is formed in ptrdiff_t rather
    // than int.
    const ConvertKernel<S, D, R> k{src, srcStep, dst, dstStep, static_cast<ptrdiff_t>(roi.width) * Ch};
    // The third argument is the destination bytes per row: width 100 in C3 to 8u gives 300. Each
    // row call writes only its own destination row.
    kit::runRows(k, roi.height, static_cast<std::size_t>(roi.width) * Ch * sizeof(D), kit::Split::elementwise);
}

template <typename S, typename D, int Ch, Rule R>
int convert(const S* src, int srcStep, D* dst, int dstStep, ImSize roi) {
    if (const int st = kit::checkImage(roi, src, dst)) return st;
    runConvert<S, D, Ch, R>(src, srcStep, dst, dstStep, roi);
    return kitStsNoErr;
}

template <typename D, int Ch>
int convertFloat(const kit32f* src, int srcStep, D* dst, int dstStep, ImSize roi, int roundMode) {
    if (const int st = kit::checkImage(roi, src, dst)) return st;
    // The image is checked first, so a null pointer with a bad mode reports kitStsNullPtrErr. An
    // unknown mode returns before any row is touched.
    switch (roundMode) {
        case kitRndZero:
            runConvert<kit32f, D, Ch, Rule::truncSat>(src, srcStep, dst, dstStep, roi);
            return kitStsNoErr;
        case kitRndNear:
            runConvert<kit32f, D, Ch, Rule::nearEvenSat>(src, srcStep, dst, dstStep, roi);
            return kitStsNoErr;
        default:
            return kitStsBadArgErr;
    }
}

}  // namespace

// All integer-to-float entries use Rule::exact. The C3 forms differ only in Ch, which multiplies
// the row length.
int kitConvert_8u32f_C1(const kit8u* src, int srcStep, kit32f* dst, int dstStep, ImSize roi) {
    return convert<kit8u, kit32f, 1, Rule::exact>(src, srcStep, dst, dstStep, roi);
}
int kitConvert_8u32f_C3(const kit8u* src, int srcStep, kit32f* dst, int dstStep, ImSize roi) {
    return convert<kit8u, kit32f, 3, Rule::exact>(src, srcStep, dst, dstStep, roi);
}
int kitConvert_16u32f_C1(const kit16u* src, int srcStep, kit32f* dst, int dstStep, ImSize roi) {
    return convert<kit16u, kit32f, 1, Rule::exact>(src, srcStep, dst, dstStep, roi);
}
int kitConvert_16u32f_C3(const kit16u* src, int srcStep, kit32f* dst, int dstStep, ImSize roi) {
    return convert<kit16u, kit32f, 3, Rule::exact>(src, srcStep, dst, dstStep, roi);
}
int kitConvert_16s32f_C1(const kit16s* src, int srcStep, kit32f* dst, int dstStep, ImSize roi) {
    return convert<kit16s, kit32f, 1, Rule::exact>(src, srcStep, dst, dstStep, roi);
}
int kitConvert_16s32f_C3(const kit16s* src, int srcStep, kit32f* dst, int dstStep, ImSize roi) {
    return convert<kit16s, kit32f, 3, Rule::exact>(src, srcStep, dst, dstStep, roi);
}

// 8u to 16s needs no saturation, since 0..255 lies inside the 16s range.
int kitConvert_8u16s_C1(const kit8u* src, int srcStep, kit16s* dst, int dstStep, ImSize roi) {
    return convert<kit8u, kit16s, 1, Rule::exact>(src, srcStep, dst, dstStep, roi);
}
// Negative values become 0 and values above 255 become 255.
int kitConvert_16s8u_C1(const kit16s* src, int srcStep, kit8u* dst, int dstStep, ImSize roi) {
    return convert<kit16s, kit8u, 1, Rule::saturate>(src, srcStep, dst, dstStep, roi);
}

int kitConvert_32f8u_C1(const kit32f* src, int srcStep, kit8u* dst, int dstStep, ImSize roi, int roundMode) {
    return convertFloat<kit8u, 1>(src, srcStep, dst, dstStep, roi, roundMode);
}
// Float sources with three channels reuse the same kernel; Ch only scales the number of samples
// per row.
int kitConvert_32f8u_C3(const kit32f* src, int srcStep, kit8u* dst, int dstStep, ImSize roi, int roundMode) {
    return convertFloat<kit8u, 3>(src, srcStep, dst, dstStep, roi, roundMode);
}
int kitConvert_32f16s_C1(const kit32f* src, int srcStep, kit16s* dst, int dstStep, ImSize roi, int roundMode) {
    return convertFloat<kit16s, 1>(src, srcStep, dst, dstStep, roi, roundMode);
}
int kitConvert_32f16s_C3(const kit32f* src, int srcStep, kit16s* dst, int dstStep, ImSize roi, int roundMode) {
    return convertFloat<kit16s, 3>(src, srcStep, dst, dstStep, roi, roundMode);
}
int kitConvert_32f16u_C1(const kit32f* src, int srcStep, kit16u* dst, int dstStep, ImSize roi, int roundMode) {
    return convertFloat<kit16u, 1>(src, srcStep, dst, dstStep, roi, roundMode);
}
int kitConvert_32f16u_C3(const kit32f* src, int srcStep, kit16u* dst, int dstStep, ImSize roi, int roundMode) {
    return convertFloat<kit16u, 3>(src, srcStep, dst, dstStep, roi, roundMode);
}
