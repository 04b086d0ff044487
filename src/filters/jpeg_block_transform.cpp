#include "filters/jpeg_block_transform.h"

#include <bit>

#include "kit/kit_cpu.h"

namespace {

// Fixed-point constants of the integer DCT: 13 fraction bits, two more bits kept
// between the passes.
constexpr int kConstBits = 13;
constexpr int kPass1Bits = 2;
constexpr std::int32_t k0298631336 = 2446;
constexpr std::int32_t k0390180644 = 3196;
constexpr std::int32_t k0541196100 = 4433;
constexpr std::int32_t k0765366865 = 6270;
constexpr std::int32_t k0899976223 = 7373;
constexpr std::int32_t k1175875602 = 9633;
constexpr std::int32_t k1501321110 = 12299;
constexpr std::int32_t k1847759065 = 15137;
constexpr std::int32_t k1961570560 = 16069;
constexpr std::int32_t k2053119869 = 16819;
constexpr std::int32_t k2562915447 = 20995;
constexpr std::int32_t k3072711026 = 25172;

inline std::int32_t descale(std::int32_t x, int n) { return (x + (std::int32_t{1} << (n - 1))) >> n; }

// Zig-zag position k -> natural (row-major) index.
constexpr unsigned char kZigZag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                       12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                       35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                       58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The 1-D transforms below run on eight lanes at once: input k of lane l is
// in[8 * k + l], output k of lane l goes to out[8 * k + l]. Every lane is an
// independent row or column, so the loops vectorise.

// One forward pass. The first pass (rows) keeps kPass1Bits more bits; the
// second (columns) removes them.
template <bool First>
inline void forwardPass(const std::int32_t* in, std::int32_t* out) {
    constexpr int evenShift = First ? 0 : kPass1Bits;
    constexpr int oddShift = First ? kConstBits - kPass1Bits : kConstBits + kPass1Bits;
    for (int l = 0; l < 8; ++l) {
        const std::int32_t tmp0 = in[l] + in[56 + l], tmp7 = in[l] - in[56 + l];
        const std::int32_t tmp1 = in[8 + l] + in[48 + l], tmp6 = in[8 + l] - in[48 + l];
        const std::int32_t tmp2 = in[16 + l] + in[40 + l], tmp5 = in[16 + l] - in[40 + l];
        const std::int32_t tmp3 = in[24 + l] + in[32 + l], tmp4 = in[24 + l] - in[32 + l];
        const std::int32_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3;
        const std::int32_t tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
        if constexpr (First) {
            out[l] = (tmp10 + tmp11) * (1 << kPass1Bits);
            out[32 + l] = (tmp10 - tmp11) * (1 << kPass1Bits);
        } else {
            out[l] = descale(tmp10 + tmp11, evenShift);
            out[32 + l] = descale(tmp10 - tmp11, evenShift);
        }
        const std::int32_t z1e = (tmp12 + tmp13) * k0541196100;
        out[16 + l] = descale(z1e + tmp13 * k0765366865, oddShift);
        out[48 + l] = descale(z1e - tmp12 * k1847759065, oddShift);

        const std::int32_t z5 = (tmp4 + tmp6 + tmp5 + tmp7) * k1175875602;
        const std::int32_t z1 = -(tmp4 + tmp7) * k0899976223;
        const std::int32_t z2 = -(tmp5 + tmp6) * k2562915447;
        const std::int32_t z3 = -(tmp4 + tmp6) * k1961570560 + z5;
        const std::int32_t z4 = -(tmp5 + tmp7) * k0390180644 + z5;
        out[56 + l] = descale(tmp4 * k0298631336 + z1 + z3, oddShift);
        out[40 + l] = descale(tmp5 * k2053119869 + z2 + z4, oddShift);
        out[24 + l] = descale(tmp6 * k3072711026 + z2 + z3, oddShift);
        out[8 + l] = descale(tmp7 * k1501321110 + z1 + z4, oddShift);
    }
}

// One inverse pass: the first (columns) keeps kPass1Bits bits, the second (rows)
// removes them and the factor 8. T is the type the sums are formed in: 32 bits
// hold them for inputs below 2^14 in magnitude, wider inputs take 64 bits.
template <bool First, typename T>
inline void inversePass(const std::int32_t* in, std::int32_t* out) {
    constexpr int shift = First ? kConstBits - kPass1Bits : kConstBits + kPass1Bits + 3;
    for (int l = 0; l < 8; ++l) {
        const T z2e = in[16 + l], z3e = in[48 + l];
        const T z1e = (z2e + z3e) * k0541196100;
        const T t2 = z1e - z3e * k1847759065;
        const T t3 = z1e + z2e * k0765366865;
        const T t0 = (T{in[l]} + in[32 + l]) * (1 << kConstBits);
        const T t1 = (T{in[l]} - in[32 + l]) * (1 << kConstBits);
        const T tmp10 = t0 + t3, tmp13 = t0 - t3, tmp11 = t1 + t2, tmp12 = t1 - t2;

        T tmp3 = in[8 + l], tmp2 = in[24 + l], tmp1 = in[40 + l], tmp0 = in[56 + l];
        T z4 = tmp1 + tmp3, z3 = tmp0 + tmp2;
        T z2 = tmp1 + tmp2, z1 = tmp0 + tmp3;
        const T z5 = (z3 + z4) * k1175875602;
        tmp3 *= k1501321110;
        tmp2 *= k3072711026;
        tmp1 *= k2053119869;
        tmp0 *= k0298631336;
        z4 = z5 - z4 * k0390180644;
        z3 = z5 - z3 * k1961570560;
        z1 = -z1 * k0899976223;
        z2 = -z2 * k2562915447;
        tmp3 += z1 + z4;
        tmp2 += z2 + z3;
        tmp1 += z2 + z4;
        tmp0 += z1 + z3;
        const T half = T{1} << (shift - 1);
        out[l] = static_cast<std::int32_t>((tmp10 + tmp3 + half) >> shift);
        out[56 + l] = static_cast<std::int32_t>((tmp10 - tmp3 + half) >> shift);
        out[8 + l] = static_cast<std::int32_t>((tmp11 + tmp2 + half) >> shift);
        out[48 + l] = static_cast<std::int32_t>((tmp11 - tmp2 + half) >> shift);
        out[16 + l] = static_cast<std::int32_t>((tmp12 + tmp1 + half) >> shift);
        out[40 + l] = static_cast<std::int32_t>((tmp12 - tmp1 + half) >> shift);
        out[24 + l] = static_cast<std::int32_t>((tmp13 + tmp0 + half) >> shift);
        out[32 + l] = static_cast<std::int32_t>((tmp13 - tmp0 + half) >> shift);
    }
}

inline void minMax(const std::int32_t* v, std::int32_t& low, std::int32_t& high) {
    low = v[0];
    high = v[0];
    for (int i = 1; i < 64; ++i) {
        low = v[i] < low ? v[i] : low;
        high = v[i] > high ? v[i] : high;
    }
}

inline void transpose(const std::int32_t* in, std::int32_t* out) {
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) out[8 * c + r] = in[8 * r + c];
}

// Quantises, counts and restores one block; samples in and out in place.
// Returns the block's AC bits, or -1 when an AC coefficient has no code.
// `range` collects whether every intermediate value stays where the codec's
// vector and plain paths agree.
inline int blockRoundTrip(unsigned char* samples, std::ptrdiff_t rowStep, const JpegQuantiser& q,
                          const JpegCodeLengths& lengths, std::int16_t* dc, bool& range) {
    alignas(32) std::int32_t a[64], b[64], coef[64];
    // Samples centred on 0, transposed: lane = image row.
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) a[8 * c + r] = static_cast<std::int32_t>(samples[r * rowStep + c]) - 128;
    forwardPass<true>(a, b);  // b[8 * kx + r]
    transpose(b, a);          // a[8 * r + kx]
    forwardPass<false>(a, b); // b[8 * ky + kx]: natural order, scaled by 8

    // Quantisation: the magnitude plus the correction times the reciprocal,
    // shifted; the sign restored. Equal to the codec's 16-bit form for every
    // magnitude below 2^15 (the DCT's outputs are far below it).
    for (int i = 0; i < 64; ++i) {
        const std::int32_t v = b[i];
        const std::uint32_t m = static_cast<std::uint32_t>(v < 0 ? -v : v);
        const std::int32_t quotient =
            static_cast<std::int32_t>((static_cast<std::uint64_t>(m + q.correction[i]) * q.multiplier[i]) >> 32);
        coef[i] = v < 0 ? -quotient : quotient;
    }

    int bits = 0;
    if (dc != nullptr) {
        *dc = static_cast<std::int16_t>(coef[0]);
        std::uint64_t nonZero = 0;
        for (int k = 1; k < 64; ++k) nonZero |= static_cast<std::uint64_t>(coef[kZigZag[k]] != 0) << k;
        int last = 0;
        while (nonZero != 0) {
            const int k = std::countr_zero(nonZero);
            nonZero &= nonZero - 1;
            int run = k - last - 1;
            for (; run >= 16; run -= 16) bits += lengths.ac[0xF0];
            const int v = coef[kZigZag[k]];
            const int size = std::bit_width(static_cast<unsigned>(v < 0 ? -v : v));
            const int code = size <= 10 ? lengths.ac[16 * run + size] : 0;
            if (code == 0) return -1;
            bits += code + size;
            last = k;
        }
        if (last != 63) bits += lengths.ac[0];
    }

    // De-quantisation and the inverse DCT. The codec's vector path keeps the
    // first pass's values in 16 bits and clamps the results, its plain path
    // keeps wider values and wraps results beyond 10 bits before clamping: both
    // agree, and so does this, while the values stay within those widths.
    // De-quantised inputs stay below 2^12 in magnitude, so the first pass
    // fits 32 bits.
    for (int i = 0; i < 64; ++i) a[i] = coef[i] * q.quant[i];
    inversePass<true, std::int32_t>(a, b);  // b[8 * y + kx]
    transpose(b, a);                        // a[8 * kx + y]
    std::int32_t low, high;
    minMax(a, low, high);
    if (low >= -16384 && high < 16384) {
        inversePass<false, std::int32_t>(a, b);  // b[8 * x + y]
    } else if (low >= -32768 && high < 32768) {
        inversePass<false, std::int64_t>(a, b);
    } else {
        range = false;
        return bits;
    }
    minMax(b, low, high);
    range = range && low >= -512 && high < 512;
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y) {
            const std::int32_t v = b[8 * x + y] + 128;
            samples[y * rowStep + x] = static_cast<unsigned char>(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
    return bits;
}

inline __attribute__((always_inline)) JpegBlockRowResult rowRoundTrip(unsigned char* samples,
                                                                      std::ptrdiff_t rowStep, int blocks,
                                                                      const JpegQuantiser& q,
                                                                      const JpegCodeLengths& lengths,
                                                                      std::int16_t* dc) {
    JpegBlockRowResult result{0, true};
    bool range = true;
    for (int k = 0; k < blocks; ++k) {
        const int bits = blockRoundTrip(samples + 8 * k, rowStep, q, lengths, dc != nullptr ? dc + k : nullptr, range);
        if (bits < 0)
            result.exact = false;
        else
            result.acBits += static_cast<std::uint64_t>(bits);
    }
    result.exact = result.exact && range;
    return result;
}

JpegBlockRowResult rowBaseline(unsigned char* samples, std::ptrdiff_t rowStep, int blocks, const JpegQuantiser& q,
                               const JpegCodeLengths& lengths, std::int16_t* dc) {
    return rowRoundTrip(samples, rowStep, blocks, q, lengths, dc);
}

__attribute__((target("avx2"))) JpegBlockRowResult rowAvx2(unsigned char* samples, std::ptrdiff_t rowStep,
                                                           int blocks, const JpegQuantiser& q,
                                                           const JpegCodeLengths& lengths, std::int16_t* dc) {
    return rowRoundTrip(samples, rowStep, blocks, q, lengths, dc);
}

}  // namespace

void JpegQuantiser::setTable(const unsigned short table[64]) {
    for (int i = 0; i < 64; ++i) {
        // The codec divides the DCT's outputs (scaled by 8) by 8 * quant through a
        // reciprocal of 16 significant bits: with b the divisor's top bit and
        // r = 16 + b, reciprocal floor(2^r / d) and rounding term d / 2, where a
        // remainder above d / 2 raises the reciprocal by one, one at most d / 2
        // raises the rounding term by one, and a power of two halves the
        // reciprocal and lowers r by one. The quotient is
        // ((m + term) * reciprocal) >> r.
        const std::uint32_t d = 8u * table[i];
        quant[i] = table[i];
        int r = 16 + (std::bit_width(d) - 1);
        std::uint32_t fq = (std::uint32_t{1} << r) / d;
        const std::uint32_t fr = (std::uint32_t{1} << r) % d;
        std::uint32_t c = d / 2;
        if (fr == 0) {
            fq >>= 1;
            --r;
        } else if (fr <= d / 2) {
            ++c;
        } else {
            ++fq;
        }
        correction[i] = c;
        multiplier[i] = fq << (32 - r);
    }
}

JpegBlockRowResult jpegBlockRoundTrip(unsigned char* samples, std::ptrdiff_t rowStep, int blocks,
                                      const JpegQuantiser& quantiser, const JpegCodeLengths& lengths,
                                      std::int16_t* dc) {
    if (kitCpuLevel() == kitCpuAvx2) return rowAvx2(samples, rowStep, blocks, quantiser, lengths, dc);
    return rowBaseline(samples, rowStep, blocks, quantiser, lengths, dc);
}

int jpegDcDifferenceBits(int difference, const JpegCodeLengths& lengths) {
    const int size = std::bit_width(static_cast<unsigned>(difference < 0 ? -difference : difference));
    const int code = size < 16 ? lengths.dc[size] : 0;
    return code == 0 ? -1 : code + size;
}
