#include "filters/jpeg_block_transform.h"

#include <bit>
#include <cstring>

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

#define KELVO_JPEG_INLINE inline __attribute__((always_inline))

KELVO_JPEG_INLINE std::int32_t descale(std::int32_t x, int n) { return (x + (std::int32_t{1} << (n - 1))) >> n; }

// Zig-zag position k -> natural (row-major) index.
constexpr unsigned char kZigZag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                       12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                       35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                       58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Zig-zag masks (bit k for position k) of the coefficients in rows 4..7 and
// in columns 4..7.
constexpr std::uint64_t zigZagMask(bool rows) {
    std::uint64_t mask = 0;
    for (int k = 0; k < 64; ++k)
        if ((rows ? kZigZag[k] / 8 : kZigZag[k] % 8) >= 4) mask |= std::uint64_t{1} << k;
    return mask;
}
constexpr std::uint64_t kRowTail = zigZagMask(true);
constexpr std::uint64_t kColumnTail = zigZagMask(false);

// Blocks are transformed eight at a time, side by side: v[i][b] holds sample
// or coefficient i (row-major in the block) of block b. Every step is the same
// for all eight lanes, with per-position constants, so the lane loops vectorise
// and no transposition is needed between the passes.
constexpr int kLanes = 8;
using Lanes = std::int32_t[kLanes];

// One forward 1-D pass over positions base + k * stride (k = 0..7), in place.
// The first pass (rows) keeps kPass1Bits more bits; the second (columns)
// removes them.
template <bool First, int Stride>
KELVO_JPEG_INLINE void forwardPass(Lanes* v, int base) {
    constexpr int oddShift = First ? kConstBits - kPass1Bits : kConstBits + kPass1Bits;
    Lanes* x0 = v + base;
    for (int l = 0; l < kLanes; ++l) {
        const std::int32_t tmp0 = x0[0][l] + x0[7 * Stride][l], tmp7 = x0[0][l] - x0[7 * Stride][l];
        const std::int32_t tmp1 = x0[Stride][l] + x0[6 * Stride][l], tmp6 = x0[Stride][l] - x0[6 * Stride][l];
        const std::int32_t tmp2 = x0[2 * Stride][l] + x0[5 * Stride][l], tmp5 = x0[2 * Stride][l] - x0[5 * Stride][l];
        const std::int32_t tmp3 = x0[3 * Stride][l] + x0[4 * Stride][l], tmp4 = x0[3 * Stride][l] - x0[4 * Stride][l];
        const std::int32_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3;
        const std::int32_t tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
        if constexpr (First) {
            x0[0][l] = (tmp10 + tmp11) * (1 << kPass1Bits);
            x0[4 * Stride][l] = (tmp10 - tmp11) * (1 << kPass1Bits);
        } else {
            x0[0][l] = descale(tmp10 + tmp11, kPass1Bits);
            x0[4 * Stride][l] = descale(tmp10 - tmp11, kPass1Bits);
        }
        const std::int32_t z1e = (tmp12 + tmp13) * k0541196100;
        x0[2 * Stride][l] = descale(z1e + tmp13 * k0765366865, oddShift);
        x0[6 * Stride][l] = descale(z1e - tmp12 * k1847759065, oddShift);

        const std::int32_t z5 = (tmp4 + tmp6 + tmp5 + tmp7) * k1175875602;
        const std::int32_t z1 = -(tmp4 + tmp7) * k0899976223;
        const std::int32_t z2 = -(tmp5 + tmp6) * k2562915447;
        const std::int32_t z3 = -(tmp4 + tmp6) * k1961570560 + z5;
        const std::int32_t z4 = -(tmp5 + tmp7) * k0390180644 + z5;
        x0[7 * Stride][l] = descale(tmp4 * k0298631336 + z1 + z3, oddShift);
        x0[5 * Stride][l] = descale(tmp5 * k2053119869 + z2 + z4, oddShift);
        x0[3 * Stride][l] = descale(tmp6 * k3072711026 + z2 + z3, oddShift);
        x0[Stride][l] = descale(tmp7 * k1501321110 + z1 + z4, oddShift);
    }
}

// One inverse 1-D pass over positions base + k * stride, in place: the first
// (columns) keeps kPass1Bits bits, the second (rows) removes them and the
// factor 8. T is the type the sums are formed in: 32 bits hold them for inputs
// below 2^14 in magnitude, wider inputs take 64 bits. With ZeroTail the inputs
// k = 4..7 are known to be 0 and are not read: the same sums, with the terms
// that are 0 left out.
template <bool First, int Stride, typename T, bool ZeroTail = false>
KELVO_JPEG_INLINE void inversePass(Lanes* v, int base, Lanes& lo, Lanes& hi) {
    constexpr int shift = First ? kConstBits - kPass1Bits : kConstBits + kPass1Bits + 3;
    Lanes* x0 = v + base;
    for (int l = 0; l < kLanes; ++l) {
        const auto in = [x0, l](int k) { return ZeroTail && k >= 4 ? T{0} : T{x0[k * Stride][l]}; };
        const T z2e = in(2), z3e = in(6);
        const T z1e = (z2e + z3e) * k0541196100;
        const T t2 = z1e - z3e * k1847759065;
        const T t3 = z1e + z2e * k0765366865;
        const T t0 = (in(0) + in(4)) * (1 << kConstBits);
        const T t1 = (in(0) - in(4)) * (1 << kConstBits);
        const T tmp10 = t0 + t3, tmp13 = t0 - t3, tmp11 = t1 + t2, tmp12 = t1 - t2;

        T tmp3 = in(1), tmp2 = in(3), tmp1 = in(5), tmp0 = in(7);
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
        const std::int32_t out[8] = {static_cast<std::int32_t>((tmp10 + tmp3 + half) >> shift),
                                     static_cast<std::int32_t>((tmp11 + tmp2 + half) >> shift),
                                     static_cast<std::int32_t>((tmp12 + tmp1 + half) >> shift),
                                     static_cast<std::int32_t>((tmp13 + tmp0 + half) >> shift),
                                     static_cast<std::int32_t>((tmp13 - tmp0 + half) >> shift),
                                     static_cast<std::int32_t>((tmp12 - tmp1 + half) >> shift),
                                     static_cast<std::int32_t>((tmp11 - tmp2 + half) >> shift),
                                     static_cast<std::int32_t>((tmp10 - tmp3 + half) >> shift)};
        for (int k = 0; k < 8; ++k) {
            x0[k * Stride][l] = out[k];
            lo[l] = out[k] < lo[l] ? out[k] : lo[l];
            hi[l] = out[k] > hi[l] ? out[k] : hi[l];
        }
    }
}

// The first inverse pass over the columns; with RowTail the coefficients of
// rows 4..7 are 0, with ColumnTail those of columns 4..7, whose outputs are
// then 0 (they stay as they are, and 0 is inside every range).
template <bool RowTail, bool ColumnTail>
KELVO_JPEG_INLINE void inverseColumns(Lanes* v, Lanes& lo, Lanes& hi) {
    for (int c = 0; c < (ColumnTail ? 4 : 8); ++c) inversePass<true, 8, std::int32_t, RowTail>(v, c, lo, hi);
}

// The second pass over the rows; with ColumnTail columns 4..7 hold 0.
template <typename T, bool ColumnTail>
KELVO_JPEG_INLINE void inverseRows(Lanes* v, Lanes& lo, Lanes& hi) {
    for (int y = 0; y < 8; ++y) inversePass<false, 1, T, ColumnTail>(v, 8 * y, lo, hi);
}

// The lowest and highest of lane-wise bounds.
KELVO_JPEG_INLINE void range(const Lanes& lo, const Lanes& hi, std::int32_t& low, std::int32_t& high) {
    low = lo[0];
    high = hi[0];
    for (int l = 1; l < kLanes; ++l) {
        low = lo[l] < low ? lo[l] : low;
        high = hi[l] > high ? hi[l] : high;
    }
}

// 64 bytes as an 8 x 8 matrix (row l: bytes 8l..8l+7), transposed: out[8c + l]
// = in[8l + c]. A fixed permutation of whole local arrays, which the compiler
// turns into byte shuffles.
KELVO_JPEG_INLINE void transposeBytes(const unsigned char* in, unsigned char* out) {
    unsigned char from[64], to[64];
    std::memcpy(from, in, sizeof from);
    for (int c = 0; c < 8; ++c)
        for (int l = 0; l < 8; ++l) to[8 * c + l] = from[8 * l + c];
    std::memcpy(out, to, sizeof to);
}

// AC bits of a block from its zig-zag mask of non-zero AC coefficients (bit k
// for zig-zag position k); -1 when a coefficient has no code.
KELVO_JPEG_INLINE int acBits(const Lanes* zigZag, int lane, std::uint64_t nonZero, const JpegCodeLengths& lengths) {
    int bits = 0, last = 0;
    while (nonZero != 0) {
        const int k = std::countr_zero(nonZero);
        nonZero &= nonZero - 1;
        int run = k - last - 1;
        for (; run >= 16; run -= 16) bits += lengths.ac[0xF0];
        const int c = zigZag[k][lane];
        const int size = std::bit_width(static_cast<unsigned>(c < 0 ? -c : c));
        const int code = size <= 10 ? lengths.ac[16 * run + size] : 0;
        if (code == 0) return -1;
        bits += code + size;
        last = k;
    }
    return last != 63 ? bits + lengths.ac[0] : bits;
}

// Round trip of the eight blocks at `samples` (8 rows of 64 samples), in place;
// lanes at and beyond `count` are transformed but neither counted nor checked.
KELVO_JPEG_INLINE void groupRoundTrip(unsigned char* samples, std::ptrdiff_t rowStep, int count,
                                      const JpegQuantiser& q, const JpegCodeLengths& lengths, std::int16_t* dc,
                                      JpegBlockRowResult& result) {
    // Each row of the eight blocks, transposed as an 8 x 8 byte matrix, holds
    // sample c of every block side by side (local[r][8 * c + l]).
    alignas(32) unsigned char local[8][64];
    for (int r = 0; r < 8; ++r) transposeBytes(samples + r * rowStep, local[r]);
    alignas(32) Lanes v[64];
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            for (int l = 0; l < kLanes; ++l) v[8 * r + c][l] = static_cast<std::int32_t>(local[r][8 * c + l]) - 128;
    for (int r = 0; r < 8; ++r) forwardPass<true, 1>(v, 8 * r);
    for (int c = 0; c < 8; ++c) forwardPass<false, 8>(v, c);

    // Quantisation in zig-zag order: the magnitude plus the correction times the
    // reciprocal, shifted; the sign restored. Equal to the codec's 16-bit form
    // for every magnitude below 2^15 (the DCT's outputs are far below it); the
    // product stays below 2^32. The quantised coefficients go to `zigZag` with
    // a mask of the non-zero AC ones per lane (positions 1..31 and 32..63), the
    // de-quantised ones back to v.
    //
    // The codec's vector path keeps the inverse DCT's first-pass values in 16
    // bits and clamps the results, its plain path keeps wider values and wraps
    // results beyond 10 bits before clamping: both agree, and so does this,
    // while the values stay within those widths. De-quantised inputs stay below
    // 2^12 in magnitude, so the first pass fits 32 bits. Lanes beyond `count`
    // hold real samples too (the caller's padding), so their ranges are checked
    // with the rest.
    alignas(32) Lanes zigZag[64];
    alignas(32) std::uint32_t nonZeroLow[kLanes] = {}, nonZeroHigh[kLanes] = {};
    for (int k = 0; k < 64; ++k) {
        const int i = kZigZag[k];
        const std::uint32_t c = q.correction[i], m = q.reciprocal[i];
        const int shift = q.shift[i], quant = q.quant[i];
        for (int l = 0; l < kLanes; ++l) {
            const std::int32_t x = v[i][l];
            const std::uint32_t a = static_cast<std::uint32_t>(x < 0 ? -x : x);
            const std::int32_t quotient = static_cast<std::int32_t>(((a + c) * m) >> shift);
            const std::int32_t coefficient = x < 0 ? -quotient : quotient;
            zigZag[k][l] = coefficient;
            v[i][l] = coefficient * quant;
        }
    }
    // The lane loops are vectorised as they stand (left alone, the compiler
    // takes the positions as its vector instead, through permutations).
    for (int k = 1; k < 32; ++k) {
#pragma omp simd
        for (int l = 0; l < kLanes; ++l) nonZeroLow[l] |= static_cast<std::uint32_t>(zigZag[k][l] != 0) << k;
    }
    for (int k = 32; k < 64; ++k) {
#pragma omp simd
        for (int l = 0; l < kLanes; ++l) nonZeroHigh[l] |= static_cast<std::uint32_t>(zigZag[k][l] != 0) << (k - 32);
    }

    if (dc != nullptr)
        for (int l = 0; l < count; ++l) {
            dc[l] = static_cast<std::int16_t>(zigZag[0][l]);
            const std::uint64_t nonZero = static_cast<std::uint64_t>(nonZeroHigh[l]) << 32 | nonZeroLow[l];
            const int bits = acBits(zigZag, l, nonZero, lengths);
            if (bits < 0)
                result.exact = false;
            else
                result.acBits += static_cast<std::uint64_t>(bits);
        }

    std::uint32_t anyLow = 0, anyHigh = 0;
    for (int l = 0; l < kLanes; ++l) {
        anyLow |= nonZeroLow[l];
        anyHigh |= nonZeroHigh[l];
    }
    if ((anyLow | anyHigh) == 0) {
        // Only DC coefficients (de-quantised d): the first pass gives 4d in
        // column 0 and 0 elsewhere, the second (4d + 16) >> 5 everywhere, well
        // inside every range limit.
        for (int l = 0; l < kLanes; ++l) {
            const std::int32_t x = ((4 * v[0][l] + 16) >> 5) + 128;
            const unsigned char flat = static_cast<unsigned char>(x < 0 ? 0 : (x > 255 ? 255 : x));
            for (int r = 0; r < 8; ++r) std::memset(samples + r * rowStep + 8 * l, flat, 8);
        }
        return;
    }

    // Coefficients beyond the first four rows or columns are mostly 0 in all
    // eight blocks; the passes then leave out their terms.
    const std::uint64_t any = static_cast<std::uint64_t>(anyHigh) << 32 | anyLow;
    const bool rowTail = (any & kRowTail) == 0, columnTail = (any & kColumnTail) == 0;
    alignas(32) Lanes lo = {}, hi = {};
    if (rowTail && columnTail)
        inverseColumns<true, true>(v, lo, hi);
    else if (rowTail)
        inverseColumns<true, false>(v, lo, hi);
    else if (columnTail)
        inverseColumns<false, true>(v, lo, hi);
    else
        inverseColumns<false, false>(v, lo, hi);
    std::int32_t low, high;
    range(lo, hi, low, high);
    for (int l = 0; l < kLanes; ++l) lo[l] = hi[l] = 0;
    if (low >= -16384 && high < 16384) {
        if (columnTail)
            inverseRows<std::int32_t, true>(v, lo, hi);
        else
            inverseRows<std::int32_t, false>(v, lo, hi);
    } else if (low >= -32768 && high < 32768) {
        inverseRows<std::int64_t, false>(v, lo, hi);
    } else {
        result.exact = false;
        return;
    }
    range(lo, hi, low, high);
    result.exact = result.exact && low >= -512 && high < 512;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            for (int l = 0; l < kLanes; ++l) {
                const std::int32_t x = v[8 * r + c][l] + 128;
                local[r][8 * c + l] = static_cast<unsigned char>(x < 0 ? 0 : (x > 255 ? 255 : x));
            }
    for (int r = 0; r < 8; ++r) transposeBytes(local[r], samples + r * rowStep);
}

KELVO_JPEG_INLINE JpegBlockRowResult rowRoundTrip(unsigned char* samples, std::ptrdiff_t rowStep, int blocks,
                                                 const JpegQuantiser& q, const JpegCodeLengths& lengths,
                                                 std::int16_t* dc) {
    JpegBlockRowResult result{0, true};
    for (int k = 0; k < blocks; k += kLanes)
        groupRoundTrip(samples + 8 * k, rowStep, blocks - k < kLanes ? blocks - k : kLanes, q, lengths,
                       dc != nullptr ? dc + k : nullptr, result);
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

#undef KELVO_JPEG_INLINE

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
        reciprocal[i] = fq;
        shift[i] = r;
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
