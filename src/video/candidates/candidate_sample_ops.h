// One sample of the kit's saturating operations that the candidate steps use
// (candidate_steps.h gives their rules): the same result, sample for sample,
// as the kit's whole-plane calls, in plain integer arithmetic that vectorises
// inside one fused row loop. 8-bit samples stay in 8 bits (16 for the factor
// product), so a vector holds as many as the kit's. For the fused row kernels
// of the steps and of the generators that make a candidate row by row.
#pragma once

#include <algorithm>
#include <limits>

#include "kit/kit_engine.h"
#include "kit/kit_round.h"
#include "kit/kit_unaligned.h"
#include "video/candidates/candidate_steps.h"

namespace cand_steps::ops {

// Scale factor of the factor step (1/64 units).
inline constexpr int kFactorShift = 6;

using U16 = unsigned short;

// |a - b|; the 16-bit difference saturates first, so it never exceeds 32767.
// The 16-bit one is formed in 16-bit words (the larger minus the smaller,
// exact as an unsigned word), so that a vector holds as many samples as the
// kit's; the same for the mean, the saturated sum and the factor step below.
template <typename T>
KIT_INLINE T absDiffOf(T a, T b) {
    if constexpr (sizeof(T) == 1) {
        return static_cast<T>((a > b ? a : b) - (a > b ? b : a));
    } else {
        const T hi = a > b ? a : b, lo = a > b ? b : a;
        const auto d = static_cast<U16>(static_cast<U16>(hi) - static_cast<U16>(lo));
        return static_cast<T>(std::min<U16>(d, 32767));  // an unsigned minimum: one vector step
    }
}
// absDiffOf of two samples known to differ by at most 32767 (all the samples a
// kernel reads lie within 32768 consecutive values): without the cap, which
// never takes effect there.
template <typename T>
KIT_INLINE T absDiffWithin(T a, T b) {
    if constexpr (sizeof(T) == 1) {
        return absDiffOf(a, b);
    } else {
        const T hi = a > b ? a : b, lo = a > b ? b : a;
        return static_cast<T>(static_cast<U16>(static_cast<U16>(hi) - static_cast<U16>(lo)));
    }
}
// 1 where the sum of two 8-bit samples is odd. |c - a| + |c - b| is odd
// exactly where a + b is (8-bit differences never saturate), so kernels that
// take both means compute it once.
KIT_INLINE unsigned char sumParity(unsigned char a, unsigned char b) {
    return static_cast<unsigned char>((a ^ b) & 1);
}
// The 8-bit mean of a and b, ties to even, given odd = sumParity(a, b): the
// rounded-up half (a + b + 1) >> 1, which the compiler takes as the vector
// average instruction; where the sum is odd the two halves are that one and
// the one below it, and the even one of the two is the rounded-up half with
// its lowest bit cleared (one and-not).
KIT_INLINE unsigned char meanOfParity(unsigned char a, unsigned char b, unsigned char odd) {
    const auto up = static_cast<unsigned char>((static_cast<U16>(a) + static_cast<U16>(b) + 1) >> 1);
    return static_cast<unsigned char>(up & ~odd);
}
// The sum halved, ties to even: floor(s / 2), plus 1 where s is odd and the
// floor is odd. A 16-bit mean is the 8-bit rule on the samples moved to
// unsigned words (the sign bit flipped: both sums grow by 65536, an even
// number, so the halves and their parity move together).
template <typename T>
KIT_INLINE T meanOf(T a, T b) {
    if constexpr (sizeof(T) == 1) {
        return meanOfParity(a, b, sumParity(a, b));
    } else {
        const auto ua = static_cast<U16>(static_cast<U16>(a) ^ 0x8000U),
                   ub = static_cast<U16>(static_cast<U16>(b) ^ 0x8000U);
        const auto up = static_cast<U16>((static_cast<unsigned>(ua) + ub + 1) >> 1);
        const auto odd = static_cast<U16>((ua ^ ub) & 1);
        return static_cast<T>(static_cast<U16>(up & ~odd) ^ 0x8000U);
    }
}
// The saturated sum; a 16-bit one wraps in its word and saturates where both
// samples have the sign the wrapped sum lacks.
template <typename T>
KIT_INLINE T satAddOf(T a, T b) {
    if constexpr (sizeof(T) == 1) {
        const T s = static_cast<T>(a + b);
        return s < a ? T{255} : s;
    } else {
        const auto r = static_cast<T>(static_cast<U16>(static_cast<U16>(a) + static_cast<U16>(b)));
        const bool over = ((a ^ r) & (b ^ r)) < 0;
        return over ? (a < 0 ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max()) : r;
    }
}
// round(p x f / 64), ties to even, at most 255, of an 8-bit p held in 16 bits
// (255 x 255 + 32 fits 16 bits: the rounding sum is formed in 16 bits).
KIT_INLINE U16 factorOf8(U16 p, int f) {
    const U16 x = static_cast<U16>(p * static_cast<U16>(f));
    const U16 t = static_cast<U16>(x + 31 + ((x >> kFactorShift) & 1));
    const U16 q = static_cast<U16>(t >> kFactorShift);
    return static_cast<U16>(q > 255 ? 255 : q);
}
// round(p x f / 64), ties to even, of a 16-bit p and a 16-bit factor f,
// saturated, in 16-bit words: the product's low and high words (x = hi:lo),
// the quotient's low word q = x >> 6 from both, and 1 more where the remainder
// lo & 63 reaches 33, or 32 with q odd. The quotient fits 16 bits exactly where
// hi is in -32..31 (then only q + 1 = 32768 saturates); else it saturates
// with hi's sign.
KIT_INLINE short factorOf16(short p, short f) {
    const auto lo = static_cast<U16>(static_cast<U16>(p) * static_cast<U16>(f));
    const auto hi = static_cast<U16>((static_cast<int>(p) * static_cast<int>(f)) >> 16);
    const auto q = static_cast<U16>((lo >> kFactorShift) | static_cast<U16>(hi << (16 - kFactorShift)));
    const auto up = static_cast<U16>(static_cast<U16>((lo & 63) + 31 + (q & 1)) >> kFactorShift);
    const auto rounded = static_cast<U16>(q + (q == 0x7FFF ? U16{0} : up));
    const auto fits = static_cast<U16>(hi + 32) < 64;
    return static_cast<short>(fits ? rounded : static_cast<U16>(0x7FFF + (hi >> 15)));
}
// round(p x f / 64), ties to even, saturated (a 16-bit f is the 16-bit
// samples' own factor, so it fits their type).
template <typename T>
KIT_INLINE T factorOf(T p, int f) {
    if constexpr (sizeof(T) == 1)
        return static_cast<T>(factorOf8(p, f));
    else
        return factorOf16(p, static_cast<short>(f));
}
// factorOf of the two 8-bit samples a 16-bit word holds (its low byte, the
// first sample in memory, and its high byte), in the word's own lanes: each
// product is formed in the word (the high sample shifted down first) and the
// two results are joined in it again, so that a block of samples is neither
// widened nor narrowed across vector lanes.
KIT_INLINE U16 factorOfPair(U16 w, int f) {
    return static_cast<U16>(factorOf8(static_cast<U16>(w & 0xFF), f) |
                            (factorOf8(static_cast<U16>(w >> 8), f) << 8));
}

// factorOf of a block of N 8-bit samples (N even) from p into d, on pairs of
// samples in 16-bit words (factorOfPair); d overlaps no sample of p.
template <int N>
KIT_INLINE void factorOfPairs(const unsigned char* __restrict p, unsigned char* __restrict d, int f) {
    static_assert(N % 2 == 0, "blocks of whole words");
    const auto* pw = reinterpret_cast<const kit::Unaligned<U16>*>(p);
    auto* dw = reinterpret_cast<kit::Unaligned<U16>*>(d);
    for (int j = 0; j < N / 2; ++j) dw[j] = factorOfPair(pw[j], f);
}

// The same operations where both samples are known to be 0 or above (costs:
// differences, their sums, means and box means), in fewer vector steps; the
// same results there.
//
// The 16-bit mean: the rounded-up half of a + b (both below 32768, so the
// unsigned sum does not wrap) with its lowest bit cleared where the sum is odd.
template <typename T>
KIT_INLINE T meanOfCosts(T a, T b) {
    if constexpr (sizeof(T) == 1) {
        return meanOf(a, b);
    } else {
        const auto ua = static_cast<U16>(a), ub = static_cast<U16>(b);
        const auto up = static_cast<U16>((static_cast<unsigned>(ua) + ub + 1) >> 1);
        return static_cast<T>(up & static_cast<U16>(~((ua ^ ub) & 1)));
    }
}
// The saturated sum: the unsigned sum of two 16-bit samples below 32768 does
// not wrap, and only the upper bound can be reached.
template <typename T>
KIT_INLINE T satAddCosts(T a, T b) {
    if constexpr (sizeof(T) == 1) {
        return satAddOf(a, b);
    } else {
        const auto s = static_cast<U16>(static_cast<U16>(a) + static_cast<U16>(b));
        return static_cast<T>(std::min<U16>(s, 32767));
    }
}
// factorOf16 of a sample p >= 0 (a cost) and a factor f >= 0, set up once
// for the factor (a negative one counts as 0: the cores' factors are all
// positive, and a cost below 0 means nothing). From the product's words (p f
// < 2^30, so the high word is 0 .. 16383): q = floor(p f / 64) from the low
// word and the high word capped at 32 (a capped word leaves q at 32768 or
// above, where the saturation takes it), 1 more where the remainder lo & 63
// with q's lowest bit exceeds 32 (ties to even), then at most 32767.
// The high word is the signed 16 x 16-bit high product (p and f are both
// below 32768); p goes into it or'ed with a zero the compiler cannot see
// (set up with the factor), so that where it knows p to be 0 or above (a
// difference, a mean of them) it still forms that product with the one
// multiply-high instruction instead of widening p to 32-bit lanes.
struct CostFactor16 {
    short f;
    short zero;
    explicit CostFactor16(int factor)
        : f(static_cast<short>(factor < 0 ? 0 : factor)), zero(kit::opaque(static_cast<short>(0))) {}
    KIT_INLINE short operator()(short p) const {
        const auto lo = static_cast<U16>(static_cast<U16>(p) * static_cast<U16>(f));
        const auto ps = static_cast<short>(p | zero);
        auto hi = static_cast<U16>((static_cast<int>(ps) * static_cast<int>(f)) >> 16);
        hi = std::min<U16>(hi, 32);
        const auto q = static_cast<U16>((lo >> kFactorShift) | static_cast<U16>(hi << (16 - kFactorShift)));
        const auto up = static_cast<U16>(static_cast<U16>((lo & 63) + (q & 1) + 31) >> kFactorShift);
        const auto r = static_cast<U16>(q + up);
        return static_cast<short>(std::min<U16>(r, 0x7FFF));
    }
};

// CostFactor16 for a factor of 0 .. 127 (all the cores' factors at their
// default settings), in fewer vector steps: the quotient q = floor(p f / 64)
// is the unsigned high word of (2 p) (512 f), both below 65536 (p below
// 32768, f below 128), and below 65022, so it needs no cap; the remainder is
// the lowest six bits of the product's low word p f. One more where the
// remainder with q's lowest bit exceeds 32 (ties to even), then at most 32767.
// The masks are values the compiler cannot see, so that it compares their sum
// with one signed word comparison instead of proving it small and testing it
// unsigned in more steps.
struct SmallCostFactor16 {
    static constexpr int kLimit = 128;  // the factors it takes: 0 .. kLimit - 1
    U16 f, f512, low6, low1;
    explicit SmallCostFactor16(int factor)
        : f(static_cast<U16>(factor)),
          f512(static_cast<U16>(factor << 9)),
          low6(static_cast<U16>(kit::opaque(static_cast<short>(63)))),
          low1(static_cast<U16>(kit::opaque(static_cast<short>(1)))) {}
    KIT_INLINE short operator()(short p) const {
        const auto p2 = static_cast<U16>(static_cast<U16>(p) << 1);
        const auto q = static_cast<U16>((static_cast<unsigned>(p2) * static_cast<unsigned>(f512)) >> 16);
        const auto lo = static_cast<U16>(static_cast<U16>(p) * f);
        const auto s = static_cast<short>((lo & low6) + (q & low1));
        const auto r = static_cast<U16>(q + (s > 32 ? 1 : 0));
        return static_cast<short>(std::min<U16>(r, 0x7FFF));
    }
};

// fn(step) with the factor step on 16-bit costs for factor (either form gives
// the same samples): the short form where it takes the factor.
template <typename Fn>
KIT_INLINE void withCostFactor16(int factor, const Fn& fn) {
    if (factor >= 0 && factor < SmallCostFactor16::kLimit)
        fn(SmallCostFactor16(factor));
    else
        fn(CostFactor16(factor));
}

template <typename T>
KIT_INLINE T combineOf(DiffCombine op, T a, T b) {
    return op == DiffCombine::kMean ? meanOf(a, b) : satAddOf(a, b);
}

// One sample of pairFinish: d = |a - b|; companion = d and cost = c (+) d, each
// through the factor (with Factor) and the bias (with Bias).
template <typename T, bool Factor, bool Bias>
KIT_INLINE void pairFinishOf(T a, T b, T c, int factor, T bias, T& cost, T& companion) {
    T d = absDiffOf(a, b);
    c = satAddOf(c, d);
    if constexpr (Factor) {
        d = factorOf(d, factor);
        c = factorOf(c, factor);
    }
    if constexpr (Bias) {
        d = satAddOf(d, bias);
        c = satAddOf(c, bias);
    }
    companion = d;
    cost = c;
}

}  // namespace cand_steps::ops
