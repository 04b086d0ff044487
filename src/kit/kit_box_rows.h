// Row pieces of the kit's separable integer 3 x 3 Gaussian and box means
// (kitFilterBox_*, kitFilterGauss_* 3 x 3): the column sums of a window of
// rows, their running update by one row, and the row sums with the rounded
// division. The kit's whole-plane filters are built from them, and so are
// generators that smooth a plane row by row as they make it (keeping only the
// window's rows), so both give the same bits. Everything here is inlined into
// the caller's row kernel, so it is compiled for the caller's code path.
#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "kit/kit_engine.h"
#include "kit/kit_row_blocks.h"

namespace kit::box_rows {

// q = floor(s / d) and r = s - q d (0 <= r < d) from an estimate q within one
// of the floor; then the quotient rounded to nearest, ties to even: up when
// 2r > d, or 2r = d and q is odd, that is when 2r + (q & 1) > d. Written with
// lane masks, so that a loop over samples vectorises.
template <typename I>
KIT_INLINE I roundQuotient(I s, I d, I q) {
    I r = s - q * d;
    const I below = r < 0 ? I{-1} : I{0};
    q += below;
    r += below & d;
    const I above = r >= d ? I{-1} : I{0};
    q -= above;
    r -= above & d;
    return q + (2 * r + (q & 1) > d ? I{1} : I{0});
}

// Division by a divisor known at compile time (fixed Gaussians, box means).
template <typename D, int Divisor>
struct DivRoundConst {
    KIT_INLINE D operator()(std::int32_t s) const {
        return kit::saturateInt<D>(roundQuotient<std::int32_t>(s, Divisor, s / Divisor));
    }
};

// 8-bit sums of at most 25 samples fit 16 bits: the 8-bit filters sum in 16-bit
// lanes (twice as many a vector), the 16-bit ones in 32 bits. Every sum is exact,
// so the lane width and the order of the additions change no result.
template <typename T>
using SumOf = std::conditional_t<std::is_same_v<T, kit8u>, std::uint16_t, std::int32_t>;

// Rounded quotient of a non-negative 16-bit sum s <= 65535 - Divisor / 2 by a
// divisor known at compile time, as DivRoundConst gives it for 8-bit results
// whose sums never exceed 255 * Divisor. An odd divisor leaves no exact halves:
// the quotient is floor((s + Divisor / 2) / Divisor), taken as a product and a
// shift that is exact over that range; a power of two rounds ties to even.
template <int Divisor>
struct DivRound16u {
    static constexpr std::uint32_t kShift = 20;
    static constexpr std::uint32_t kFactor = (std::uint32_t{1} << kShift) / Divisor + 1;
    static_assert(Divisor % 2 == 1 || (Divisor & (Divisor - 1)) == 0, "odd divisors or powers of two");
    // The product's error stays below 1 / Divisor up to the largest sum.
    static_assert(Divisor % 2 == 0 || (std::uint64_t{kFactor} * Divisor - (std::uint64_t{1} << kShift)) *
                                               (255 * Divisor + Divisor / 2) <
                                           (std::uint64_t{1} << kShift),
                  "exact quotients over the sums of 8-bit samples");

    KIT_INLINE kit8u operator()(std::uint16_t s) const { return static_cast<kit8u>(wide(s)); }

    // The same quotient (0 .. 255) in the 16-bit lane of its sum, for a next
    // step that works in 16-bit lanes before the one narrowing to 8 bits.
    KIT_INLINE std::uint16_t wide(std::uint16_t s) const {
        if constexpr (Divisor % 2 == 1 && kFactor <= 0xFFFF) {
            // The same product and shift, as the high half of a 16 x 16-bit
            // product (then the rest of the shift): the lanes stay 16 bits wide.
            const auto a = static_cast<std::uint16_t>(s + Divisor / 2);
            const auto hi = static_cast<std::uint16_t>((static_cast<std::uint32_t>(a) * kFactor) >> 16);
            return static_cast<std::uint16_t>(hi >> (kShift - 16));
        } else if constexpr (Divisor % 2 == 1) {
            return static_cast<std::uint16_t>((static_cast<std::uint32_t>(s + Divisor / 2) * kFactor) >> kShift);
        } else {
            // s = q Divisor + r: adding Divisor / 2 - 1 and q's lowest bit carries
            // into q exactly when r > Divisor / 2, or r = Divisor / 2 and q is odd.
            constexpr int shift = __builtin_ctz(Divisor);
            const auto odd = static_cast<std::uint16_t>((s >> shift) & 1);
            return static_cast<std::uint16_t>(static_cast<std::uint16_t>(s + (Divisor / 2 - 1) + odd) >> shift);
        }
    }
};

// The rounded quotient of a window's sum of Divisor 16-bit samples (the taps
// add up to the divisor: every caller's windows) by an odd divisor, as
// DivRoundConst gives it, in
// single precision, so that a vector holds as many lanes as of the 32-bit sums
// and needs no 32 x 32-bit products. An odd divisor leaves no exact halves:
// the quotient is floor((s + Divisor / 2) / Divisor). t = s + Divisor / 2 +
// 32768 Divisor is a non-negative integer below 2^22, exact in a float, as is
// t + 1/2; (t + 1/2) / Divisor lies at least 1 / (2 Divisor) >= 1/50 from every
// integer, and its product with the rounded reciprocal strays less than
// 2^-23 of at most 2^17 (below 1/64) from it, so the truncated product is
// floor(t / Divisor) = the quotient + 32768. t + 1/2 is formed as the float of
// s (exact: |s| <= 32768 Divisor < 2^20) plus the constant 32768 Divisor +
// Divisor / 2 + 1/2: both operands and their sum are multiples of 1/2 below
// 2^21, which a float holds exactly (its step there is at most 1/8), so the
// sum is the same value as before, one vector step sooner. The mean of
// samples of D lies in D's range, so the quotient needs no saturation: the
// narrowing is a plain truncation, which takes far fewer vector steps than a
// clamped one.
template <typename D, int Divisor>
struct DivRoundOddFloat {
    static_assert(Divisor % 2 == 1 && Divisor <= 25, "odd divisors up to 25");
    static constexpr float kOffset = static_cast<float>(32768 * Divisor + Divisor / 2) + 0.5f;
    static_assert(static_cast<double>(kOffset) == 32768.0 * Divisor + Divisor / 2 + 0.5, "an exact constant");
    KIT_INLINE D operator()(std::int32_t s) const {
        constexpr float kInverse = 1.0f / static_cast<float>(Divisor);
        const float t = static_cast<float>(s) + kOffset;
        return static_cast<D>(static_cast<std::int32_t>(t * kInverse) - 32768);
    }
};

// The same quotient + 32768 (0 .. 65535) from the integer t = s + kOffset
// (kOffset = 32768 Divisor + Divisor / 2), so that a caller adds the offset
// once to what a pair of sums shares: t lies in [0, 65536 Divisor) and
// floor(t / Divisor) is the quotient + 32768 (an odd divisor leaves no
// halves). The float of t is exact (t < 2^21); its product with kInverseUp,
// the float just above 1 / Divisor, truncates to q = floor(t / Divisor) in
// every rounding mode: the exact product is at least t / Divisor >= q, so it
// rounds to no less than q (a float); and t / Divisor <= q + (Divisor - 1) /
// Divisor, which the product exceeds by less than t times the inverse's excess,
// and rounding adds at most one float step (2^-8 below 65536), which stays
// short of q + 1 (asserted below).
template <int Divisor>
struct OffsetQuotient {
    static_assert(Divisor % 2 == 1 && Divisor <= 25, "odd divisors up to 25");
    static constexpr std::int32_t kOffset = 32768 * Divisor + Divisor / 2;
    static constexpr float kInverseUp = [] {
        constexpr float nearest = 1.0f / static_cast<float>(Divisor);
        return static_cast<double>(nearest) > 1.0 / Divisor
                   ? nearest
                   : std::bit_cast<float>(std::bit_cast<std::uint32_t>(nearest) + 1u);
    }();
    static_assert(static_cast<double>(kInverseUp) > 1.0 / Divisor &&
                      (65536.0 * Divisor) * (static_cast<double>(kInverseUp) - 1.0 / Divisor) +
                              (Divisor - 1.0) / Divisor + 1.0 / 256 <
                          1.0,
                  "exact quotients over every sum of 16-bit samples");
    KIT_INLINE std::int32_t operator()(std::int32_t t) const {
        return static_cast<std::int32_t>(static_cast<float>(t) * kInverseUp);
    }
};

// The rounded quotient, ties to even, of a window's sum of Divisor 16-bit
// samples (the taps add up to the divisor) by a power-of-two divisor, as
// DivRoundConst gives it: with s = q Divisor + r (q = floor(s / Divisor), an
// arithmetic shift, 0 <= r < Divisor), adding Divisor / 2 - 1 and q's lowest
// bit carries into q exactly when r > Divisor / 2, or r = Divisor / 2 and q is
// odd. The mean lies in D's range (no saturation).
template <typename D, int Divisor>
struct DivRoundPow2Signed {
    static_assert(Divisor >= 2 && (Divisor & (Divisor - 1)) == 0, "powers of two");
    static constexpr int kShift = __builtin_ctz(Divisor);
    KIT_INLINE D operator()(std::int32_t s) const {
        const std::int32_t odd = (s >> kShift) & 1;
        return static_cast<D>((s + (Divisor / 2 - 1) + odd) >> kShift);
    }
};

// The rounded division of a window's sum into a sample of type T.
template <typename T, int Divisor>
using SeparableFinish = std::conditional_t<
    std::is_same_v<T, kit8u>, DivRound16u<Divisor>,
    std::conditional_t<sizeof(T) == 2 && std::is_integral_v<T> && Divisor % 2 == 1 && Divisor <= 25,
                       DivRoundOddFloat<T, Divisor>,
                       std::conditional_t<sizeof(T) == 2 && std::is_integral_v<T> && (Divisor & (Divisor - 1)) == 0,
                                          DivRoundPow2Signed<T, Divisor>, DivRoundConst<T, Divisor>>>>;

// Radius R; Gauss: taps 1 2 1 (R = 1), else all ones.
template <typename T, int R, bool Gauss>
struct Taps {
    using Sum = SumOf<T>;
    static constexpr int kTaps = 2 * R + 1;
    static constexpr Sum tap(int i) { return Gauss && i == R ? 2 : 1; }
};

// col[t] = sum over j of tap(j) rows[j][t], t in [0, m): the column sums of the
// 2R + 1 rows of a window (rows[j]: the row R - j below the centre).
template <typename T, int R, bool Gauss>
KIT_INLINE void columnSums(const T* const* rows, SumOf<T>* col, int m) {
    using K = Taps<T, R, Gauss>;
    using Sum = SumOf<T>;
    for (int t = 0; t < m; ++t) {
        Sum s = 0;
        for (int j = 0; j < K::kTaps; ++j) s = static_cast<Sum>(s + K::tap(j) * static_cast<Sum>(rows[j][t]));
        col[t] = s;
    }
}

// next[t] = col[t] + in[t] - leaving[t] over [0, m) (in: the row entering the
// window, leaving: the row leaving it): the box's column sums one row down.
// Wrapping arithmetic is exact here: every sum fits. Out of place (next
// overlaps neither col nor the rows), so that the sums of the row below are
// made while those of this row, stored a row earlier, are read for its means
// (reading sums just stored, at offsets that straddle the stores, waits for
// the stores to reach the cache).
template <typename T>
KIT_INLINE void nextColumnSums(const SumOf<T>* __restrict col, SumOf<T>* __restrict next, const T* __restrict in,
                               const T* __restrict leaving, int m) {
    using Sum = SumOf<T>;
    kit::forRowBlocks<Sum>(m, [&](int t0, auto k, auto) KIT_INLINE_LAMBDA {
        for (int t = t0; t < t0 + k; ++t)
            next[t] = static_cast<Sum>(col[t] + static_cast<Sum>(in[t]) - static_cast<Sum>(leaving[t]));
    });
}

// The mean as it is.
struct SameMean {
    template <typename T>
    KIT_INLINE T operator()(T v) const {
        return v;
    }
};

// A post step that also takes an 8-bit mean in the 16-bit lane of its sum:
// post.wide(m) gives the step's result (at most 255) in that lane, so that the
// mean is narrowed once, after the step, instead of narrowed for the step and
// widened again inside it.
template <typename Post>
concept WideMeanPost = requires(const Post& post, std::uint16_t m) {
    { post.wide(m) } -> std::same_as<std::uint16_t>;
};

// d[t] = post(the rounded mean of the window whose column sums are
// col[t .. t + 2R]), t in [0, n); post maps a sample to a sample (a caller's
// next step on the mean, done while the mean is in a register; on 8-bit
// samples in the sum's 16-bit lane where it is a WideMeanPost). Out of place
// (d overlaps neither the sums nor their rows): the last row block may write
// samples done again.
template <typename T, int R, bool Gauss, int Divisor, typename Post = SameMean>
KIT_INLINE void finishRow(const SumOf<T>* col, T* __restrict d, int n, const Post& post = {}) {
    using K = Taps<T, R, Gauss>;
    using Sum = SumOf<T>;
    const SeparableFinish<T, Divisor> finish{};
    kit::forRowBlocksHalfEnd<T>(n, [&](int t0, auto k, auto) KIT_INLINE_LAMBDA {
        for (int t = t0; t < t0 + k; ++t) {
            Sum s = 0;
            for (int i = 0; i < K::kTaps; ++i) s = static_cast<Sum>(s + K::tap(i) * col[t + 2 * R - i]);
            if constexpr (std::is_same_v<T, kit8u> && WideMeanPost<Post>)
                d[t] = static_cast<T>(post.wide(finish.wide(s)));
            else
                d[t] = post(finish(s));
        }
    });
}

// ---- box means of 16-bit samples by column pairs ---------------------------------------------------
//
// The box means of 16-bit samples keep their 32-bit column sums in two arrays,
// one for the even columns (even[k] = the sum of column 2k) and one for the odd
// ones (odd[k]: column 2k + 1), and make their means two at a time: the means
// at 2k and 2k + 1 share the 2R columns 2k + 1 .. 2k + 2R (R odd and R even
// ones) and add one column each (even[k], odd[k + R]), which takes 2R + 1
// additions for the pair instead of 4R. A pair of 16-bit samples is one 32-bit
// word, its first sample in the low half (x86-64 is little-endian): the column
// sums read a word of each row and split it, and the two means of a pair go
// into the halves of one word, with no narrowing step. The sums are exact for
// every 16-bit sample.

static_assert(std::endian::native == std::endian::little, "a sample pair's first sample is its word's low half");

// The word holding the samples p[0] (low half) and p[1] (high half).
KIT_INLINE std::uint32_t samplePair(const kit16s* p) {
    std::uint32_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}
KIT_INLINE std::int32_t firstOfPair(std::uint32_t w) { return static_cast<std::int32_t>(w << 16) >> 16; }
KIT_INLINE std::int32_t secondOfPair(std::uint32_t w) { return static_cast<std::int32_t>(w) >> 16; }

// The column sums of the 2R + 1 rows of a window (rows[j]: the row R - j below
// the centre) over columns [0, m), split into even[0 .. (m + 1) / 2) and
// odd[0 .. m / 2). An odd m ends with an even column of its own, read alone
// (the rows are not read past column m - 1).
template <int R>
KIT_INLINE void pairColumnSums(const kit16s* const* rows, std::int32_t* __restrict even, std::int32_t* __restrict odd,
                               int m) {
    kit::forRowBlocksHalfEnd<std::int32_t>(m / 2, [&](int k0, auto count, auto) KIT_INLINE_LAMBDA {
        for (int k = k0; k < k0 + count; ++k) {
            std::int32_t e = 0, o = 0;
            for (int j = 0; j < 2 * R + 1; ++j) {
                const std::uint32_t w = samplePair(rows[j] + 2 * k);
                e += firstOfPair(w);
                o += secondOfPair(w);
            }
            even[k] = e;
            odd[k] = o;
        }
    });
    if (m % 2 != 0) {
        std::int32_t e = 0;
        for (int j = 0; j < 2 * R + 1; ++j) e += rows[j][m - 1];
        even[m / 2] = e;
    }
}

// The pair column sums one row down (in: the row entering the window, leaving:
// the row leaving it), over columns [0, m), out of place.
KIT_INLINE void nextPairColumnSums(const std::int32_t* __restrict even, const std::int32_t* __restrict odd,
                                   std::int32_t* __restrict nextEven, std::int32_t* __restrict nextOdd,
                                   const kit16s* __restrict in, const kit16s* __restrict leaving, int m) {
    kit::forRowBlocksHalfEnd<std::int32_t>(m / 2, [&](int k0, auto count, auto) KIT_INLINE_LAMBDA {
        for (int k = k0; k < k0 + count; ++k) {
            const std::uint32_t a = samplePair(in + 2 * k), b = samplePair(leaving + 2 * k);
            nextEven[k] = even[k] + firstOfPair(a) - firstOfPair(b);
            nextOdd[k] = odd[k] + secondOfPair(a) - secondOfPair(b);
        }
    });
    if (m % 2 != 0) nextEven[m / 2] = even[m / 2] + in[m - 1] - leaving[m - 1];
}

// d[t] = the rounded mean of the box whose column sums are those of columns
// t .. t + 2R (as pair column sums), t in [0, n), by the odd divisor (2R + 1)^2,
// as DivRoundConst gives it. Out of place. The quotients come + 32768
// (0 .. 65535, OffsetQuotient, its offset added to the pair's shared part):
// the pair's word is the two side by side with 32768 taken off both halves at
// once.
template <int R, int Divisor>
KIT_INLINE void finishPairRow(const std::int32_t* __restrict even, const std::int32_t* __restrict odd,
                              kit16s* __restrict d, int n) {
    static_assert(Divisor == (2 * R + 1) * (2 * R + 1), "box means");
    using Quotient = OffsetQuotient<Divisor>;
    const Quotient quotient{};
    kit::forRowBlocksHalfEnd<std::int32_t>(n / 2, [&](int k0, auto count, auto) KIT_INLINE_LAMBDA {
        for (int k = k0; k < k0 + count; ++k) {
            std::int32_t shared = Quotient::kOffset;
            for (int i = 0; i < R; ++i) shared += odd[k + i] + even[k + 1 + i];
            const auto first = static_cast<std::uint32_t>(quotient(shared + even[k]));
            const auto second = static_cast<std::uint32_t>(quotient(shared + odd[k + R]));
            const std::uint32_t w = (first | (second << 16)) ^ 0x80008000u;
            std::memcpy(d + 2 * k, &w, sizeof w);
        }
    });
    if (n % 2 != 0) {
        const int k = n / 2;
        std::int32_t t = Quotient::kOffset + even[k + R];
        for (int i = 0; i < R; ++i) t += even[k + i] + odd[k + i];
        d[n - 1] = static_cast<kit16s>(quotient(t) - 32768);
    }
}

}  // namespace kit::box_rows
