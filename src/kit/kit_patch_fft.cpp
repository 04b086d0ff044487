#include "kit/kit_patch_fft.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "kit/kit_engine.h"
#include "kit/kit_lanes.h"

// How the transform runs (forward; the inverse runs the same steps backwards):
//  1. y: every slice's 8 rows are 8 vectors over x; a real 8-point transform
//     down the rows gives, per slice, ky = 0 and 4 (real) and ky = 1 .. 3
//     (complex), still vectors over x.
//  2. z: a complex depth-point transform of each of these 5 sequences over the
//     slices (mixed radix 4, 3, 2, written out at compile time).
//  3. x: each result Z = a + ib (a, b vectors over x) is transformed along x:
//     with Fa, Fb the real transforms of a and b, row (kz, ky) of the spectrum
//     is Fa + i Fb and its Hermitian partner row (-kz, -ky) is Fa - i Fb. Four
//     such pairs (a, b) at a time are transposed so that x runs across the
//     vectors, transformed by the same real 8-point transform, recombined and
//     transposed back into the rows' complex layout.
// Rows (kz, ky) with ky = 1 .. 3 and every kz, and ky = 0, 4 with kz = 0 ..
// depth / 2, with their partners, cover the whole half spectrum. Backwards, a
// row pair gives A = plus + minus and B = -i (plus - minus), whose real inverse
// transforms along x are twice the Hermitian part of the pair's x sums; the
// last step (y) halves them again, exactly.

// The helpers below take and return vectors by value; all are inlined into the
// two code paths' instantiations, so no call passes a vector across an ABI.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

using kit::Lanes;

// Eight floats as one value, in two forms with the same IEEE operation on every
// lane: on the AVX2 path one AVX register (Lanes), on the baseline path two SSE
// registers (Halves: every operation and every lane move per half, so no move
// crosses the halves). The transforms are written once for either form.
typedef float Quad __attribute__((vector_size(16)));
typedef std::int64_t Words __attribute__((vector_size(32)));  // four (re, im) pairs, moved as bits
typedef std::int64_t Words2 __attribute__((vector_size(16)));

struct Halves {
    Quad lo, hi;
};
KIT_INLINE Halves operator+(Halves a, Halves b) { return Halves{a.lo + b.lo, a.hi + b.hi}; }
KIT_INLINE Halves operator-(Halves a, Halves b) { return Halves{a.lo - b.lo, a.hi - b.hi}; }
KIT_INLINE Halves operator*(Halves a, Halves b) { return Halves{a.lo * b.lo, a.hi * b.hi}; }
KIT_INLINE Halves operator*(Halves a, float b) { return Halves{a.lo * b, a.hi * b}; }
KIT_INLINE Halves operator*(float a, Halves b) { return Halves{a * b.lo, a * b.hi}; }
KIT_INLINE Halves operator-(Halves a) { return Halves{-a.lo, -a.hi}; }

constexpr int kRowFloats = 10;
constexpr int kSliceFloats = 80;
constexpr float kHalfRoot2 = 0.70710678118654752f;  // cos(pi / 4)
constexpr float kRoot2 = 1.41421356237309505f;      // 2 cos(pi / 4), exactly twice the float above

// The kit's loads and stores in the form the transforms use, on values (loads
// straight into array elements through the kit's reference form compile to
// other code), and Halves stored half by half.
template <typename V>
KIT_INLINE V load(const float* p) {
    V v;
    kit::load(v, p);
    return v;
}
KIT_INLINE void store(float* p, Lanes v) { kit::store(p, v); }
KIT_INLINE void store(float* p, Halves v) {
    kit::store(p, v.lo);
    kit::store(p + 4, v.hi);
}

// Within each half of four lanes: lane i of the result is lane M[i] of a's
// half (M[i] < 4) or lane M[i] - 4 of b's half.
template <int M0, int M1, int M2, int M3>
KIT_INLINE Lanes inHalves(Lanes a, Lanes b) {
    constexpr auto at = [](int m, int half) { return m < 4 ? 4 * half + m : 8 + 4 * half + m - 4; };
    constexpr int l0 = at(M0, 0), l1 = at(M1, 0), l2 = at(M2, 0), l3 = at(M3, 0);
    constexpr int h0 = at(M0, 1), h1 = at(M1, 1), h2 = at(M2, 1), h3 = at(M3, 1);
    return __builtin_shufflevector(a, b, l0, l1, l2, l3, h0, h1, h2, h3);
}
template <int M0, int M1, int M2, int M3>
KIT_INLINE Halves inHalves(Halves a, Halves b) {
    return Halves{__builtin_shufflevector(a.lo, b.lo, M0, M1, M2, M3),
                  __builtin_shufflevector(a.hi, b.hi, M0, M1, M2, M3)};
}
// The low halves of a and b, and the high halves.
KIT_INLINE Lanes lowHalves(Lanes a, Lanes b) { return __builtin_shufflevector(a, b, 0, 1, 2, 3, 8, 9, 10, 11); }
KIT_INLINE Lanes highHalves(Lanes a, Lanes b) {
    return __builtin_shufflevector(a, b, 4, 5, 6, 7, 12, 13, 14, 15);
}
KIT_INLINE Halves lowHalves(Halves a, Halves b) { return Halves{a.lo, b.lo}; }
KIT_INLINE Halves highHalves(Halves a, Halves b) { return Halves{a.hi, b.hi}; }

// Lanes 2j and 2j + 1 exchanged.
template <typename V>
KIT_INLINE V pairSwap(V v) {
    return inHalves<1, 0, 3, 2>(v, v);
}

// (-1, +1, -1, +1, ...) and (+1, -1, ...): exact sign changes of alternate lanes.
template <typename V>
KIT_INLINE V alternate(float even, float odd) {
    const float f[8] = {even, odd, even, odd, even, odd, even, odd};
    return load<V>(f);
}
template <typename V>
KIT_INLINE V minusEven() {
    return alternate<V>(-1.0f, 1.0f);
}
template <typename V>
KIT_INLINE V minusOdd() {
    return alternate<V>(1.0f, -1.0f);
}

// Pair j (lanes 2j, 2j + 1) stored at p, and a value of four pairs.
KIT_INLINE void storePair(float* p, Lanes v, int j) {
    const std::int64_t bits = std::bit_cast<Words>(v)[j];
    std::memcpy(p, &bits, sizeof bits);
}
KIT_INLINE void storePair(float* p, Halves v, int j) {
    const std::int64_t bits = std::bit_cast<Words2>(j < 2 ? v.lo : v.hi)[j & 1];
    std::memcpy(p, &bits, sizeof bits);
}
KIT_INLINE void fromPairs(const std::int64_t* w, Lanes& v) { v = std::bit_cast<Lanes>(Words{w[0], w[1], w[2], w[3]}); }
KIT_INLINE void fromPairs(const std::int64_t* w, Halves& v) {
    v = Halves{std::bit_cast<Quad>(Words2{w[0], w[1]}), std::bit_cast<Quad>(Words2{w[2], w[3]})};
}

// 8 x 8 transpose: v[i][j] becomes v[j][i].
template <typename V>
KIT_INLINE void transpose8(V* v) {
    V t[8], u[8];
    for (int i = 0; i < 4; ++i) {
        t[2 * i] = inHalves<0, 4, 1, 5>(v[2 * i], v[2 * i + 1]);
        t[2 * i + 1] = inHalves<2, 6, 3, 7>(v[2 * i], v[2 * i + 1]);
    }
    for (int i = 0; i < 2; ++i)
        for (int h = 0; h < 2; ++h) {
            u[4 * i + 2 * h] = inHalves<0, 1, 4, 5>(t[4 * i + h], t[4 * i + 2 + h]);
            u[4 * i + 2 * h + 1] = inHalves<2, 3, 6, 7>(t[4 * i + h], t[4 * i + 2 + h]);
        }
    for (int c = 0; c < 4; ++c) {
        v[c] = lowHalves(u[c], u[4 + c]);
        v[c + 4] = highHalves(u[c], u[4 + c]);
    }
}

// 4 x 4 transpose of (re, im) pairs: pair j of v[k] becomes pair k of v[j].
template <typename V>
KIT_INLINE void transposePairs(V* v) {
    const V u0 = inHalves<0, 1, 4, 5>(v[0], v[1]), u1 = inHalves<2, 3, 6, 7>(v[0], v[1]);
    const V u2 = inHalves<0, 1, 4, 5>(v[2], v[3]), u3 = inHalves<2, 3, 6, 7>(v[2], v[3]);
    v[0] = lowHalves(u0, u2);
    v[2] = highHalves(u0, u2);
    v[1] = lowHalves(u1, u3);
    v[3] = highHalves(u1, u3);
}

// ---- real 8-point transforms of eight vectors (element-wise across them) ----

// Spectrum of a real 8-point sequence: f[0] = F0, f[1..3] = re of F1..F3,
// f[4] = F4, f[5..7] = im of F1..F3 (F0 and F4 are real).
template <typename V>
KIT_INLINE void realForward8(const V* v, V* f) {
    const V s04 = v[0] + v[4], d04 = v[0] - v[4], s26 = v[2] + v[6], d26 = v[2] - v[6];
    const V s15 = v[1] + v[5], d15 = v[1] - v[5], s37 = v[3] + v[7], d37 = v[3] - v[7];
    const V e0 = s04 + s26, o0 = s15 + s37;
    const V t1 = (d15 - d37) * kHalfRoot2, t2 = (d15 + d37) * kHalfRoot2;
    f[0] = e0 + o0;
    f[4] = e0 - o0;
    f[2] = s04 - s26;
    f[6] = s37 - s15;
    f[1] = d04 + t1;
    f[5] = -(d26 + t2);
    f[3] = d04 - t1;
    f[7] = d26 - t2;
}

// The real sequence of a half spectrum in realForward8's order:
// v[n] = F0 + (-1)^n F4 + 2 Re sum over k = 1..3 of Fk exp(2 pi i k n / 8),
// or half of it (Half: every term halved, which is exact).
template <bool Half, typename V>
KIT_INLINE void realInverse8(const V* f, V* v) {
    const V f0 = Half ? f[0] * 0.5f : f[0], f4 = Half ? f[4] * 0.5f : f[4];
    const V a2 = Half ? f[2] : f[2] + f[2], b2 = Half ? f[6] : f[6] + f[6];
    const V p = f[1] + f[3], q = f[5] - f[7], r = f[1] - f[3], s = f[5] + f[7];
    const V P = Half ? p : p + p, Q = Half ? q : q + q;
    const float k = Half ? kHalfRoot2 : kRoot2;
    const V e0 = f0 + f4, o0 = f0 - f4;
    const V ee = e0 + a2, eo = e0 - a2, oe = o0 - b2, oo = o0 + b2;
    const V m1 = (r - s) * k, m2 = (r + s) * k;
    v[0] = ee + P;
    v[4] = ee - P;
    v[2] = eo - Q;
    v[6] = eo + Q;
    v[1] = oe + m1;
    v[5] = oe - m1;
    v[3] = oo - m2;
    v[7] = oo + m2;
}

// ---- complex transforms along z ------------------------------------------------

// A complex vector. Copied member by member (get / put): a copy of the whole
// structure could go through memory in pieces narrower than its vectors.
template <typename V>
struct Cx {
    V re, im;
};
template <typename V>
KIT_INLINE Cx<V> get(const Cx<V>* p) {
    return Cx<V>{p->re, p->im};
}
template <typename V>
KIT_INLINE void put(Cx<V>* p, const Cx<V>& x) {
    p->re = x.re;
    p->im = x.im;
}
template <typename V>
KIT_INLINE Cx<V> operator+(const Cx<V>& a, const Cx<V>& b) {
    return Cx<V>{a.re + b.re, a.im + b.im};
}
template <typename V>
KIT_INLINE Cx<V> operator-(const Cx<V>& a, const Cx<V>& b) {
    return Cx<V>{a.re - b.re, a.im - b.im};
}

// cos(2 pi j / 48) for j = 0 .. 12 where needed (the angles of the 12th and 16th
// roots of unity are multiples of 2 pi / 48).
constexpr double kCos48[13] = {1.0, 0.0, 0.0, 0.92387953251128674, 0.86602540378443865, 0.0, 0.70710678118654752,
                               0.0, 0.5, 0.38268343236508977, 0.0, 0.0, 0.0};
constexpr double cos48(int j) {
    j = ((j % 48) + 48) % 48;
    if (j <= 12) return kCos48[j];
    if (j <= 24) return -kCos48[24 - j];
    if (j <= 36) return -kCos48[j - 24];
    return kCos48[48 - j];
}

// x times exp(-+2 pi i J / N) (Inv: the + sign); the multiples of a quarter turn
// exact.
template <int N, int J, bool Inv, typename V>
KIT_INLINE Cx<V> twiddle(const Cx<V>& x) {
    constexpr int j = ((Inv ? -J : J) % N + N) % N;  // x exp(-2 pi i j / N)
    if constexpr (j == 0) {
        return x;
    } else if constexpr (4 * j == N) {  // -i
        return Cx<V>{x.im, -x.re};
    } else if constexpr (2 * j == N) {
        return Cx<V>{-x.re, -x.im};
    } else if constexpr (4 * j == 3 * N) {  // +i
        return Cx<V>{-x.im, x.re};
    } else {
        constexpr int a = j * (48 / N);
        constexpr float c = static_cast<float>(cos48(a));
        constexpr float s = static_cast<float>(-cos48(12 - a));  // -sin
        if constexpr (c == s || c == -s) {
            constexpr float sign = c == s ? 1.0f : -1.0f;  // s = sign c
            return Cx<V>{(x.re - sign * x.im) * c, (sign * x.re + x.im) * c};
        } else {
            return Cx<V>{x.re * c - x.im * s, x.re * s + x.im * c};
        }
    }
}

// Transforms of 2, 3 and 4 points in place.
template <int R, bool Inv, typename V>
KIT_INLINE void radix(Cx<V>* y) {
    if constexpr (R == 2) {
        const Cx<V> a = y[0], b = y[1];
        y[0] = a + b;
        y[1] = a - b;
    } else if constexpr (R == 3) {
        constexpr float s = Inv ? 0.86602540378443865f : -0.86602540378443865f;  // -+sin(2 pi / 3)
        const Cx<V> t = y[1] + y[2], d = y[1] - y[2];
        const Cx<V> m{y[0].re - t.re * 0.5f, y[0].im - t.im * 0.5f};
        const Cx<V> r{-(d.im * s), d.re * s};  // i s d
        y[0] = y[0] + t;
        y[1] = m + r;
        y[2] = m - r;
    } else {
        const Cx<V> a0 = y[0] + y[2], a1 = y[0] - y[2], b0 = y[1] + y[3], b1 = y[1] - y[3];
        const Cx<V> rb = Inv ? Cx<V>{-b1.im, b1.re} : Cx<V>{b1.im, -b1.re};  // -+i b1
        y[0] = a0 + b0;
        y[2] = a0 - b0;
        y[1] = a1 + rb;
        y[3] = a1 - rb;
    }
}

constexpr int radixOf(int n) { return n % 4 == 0 ? 4 : (n % 3 == 0 ? 3 : 2); }

// Step K of combining the R sub-transforms of size M = N / R (decimation in time).
template <int N, int R, int K, bool Inv, typename V>
KIT_INLINE void combine(Cx<V>* out) {
    constexpr int M = N / R;
    if constexpr (K < M) {
        Cx<V> y[R];
        y[0] = get(out + K);
        y[1] = twiddle<N, K, Inv>(get(out + M + K));
        if constexpr (R > 2) y[2] = twiddle<N, 2 * K, Inv>(get(out + 2 * M + K));
        if constexpr (R > 3) y[3] = twiddle<N, 3 * K, Inv>(get(out + 3 * M + K));
        radix<R, Inv>(y);
        for (int q = 0; q < R; ++q) put(out + q * M + K, y[q]);
        combine<N, R, K + 1, Inv>(out);
    }
}

// out[k] = sum over n < N of in[n stride] exp(-+2 pi i n k / N).
template <int N, bool Inv, typename V>
KIT_INLINE void dft(const Cx<V>* in, int stride, Cx<V>* out) {
    if constexpr (N <= 4) {
        Cx<V> y[N];
        for (int n = 0; n < N; ++n) y[n] = get(in + n * stride);
        if constexpr (N > 1) radix<N, Inv>(y);
        for (int n = 0; n < N; ++n) put(out + n, y[n]);
    } else {
        constexpr int R = radixOf(N), M = N / R;
        for (int r = 0; r < R; ++r) dft<M, Inv>(in + r * stride, stride * R, out + r * M);
        combine<N, R, 0, Inv>(out);
    }
}

// ---- the x step's pairs -------------------------------------------------------------

// One (a, b) pair of the x step: the z result of sequence `seq` (ky x depth + kz)
// and the rows (their first floats) of Fa + i Fb and Fa - i Fb; for ky = 0 and 4
// the inverse also writes the conjugate of the result at `conj`.
struct Pair {
    std::int16_t seq, plus, minus, conj;
};

template <int D>
constexpr int kPairGroups = (3 * D + 2 * (D / 2 + 1) + 3) / 4;

// The pairs of depth D in groups of four; a group's unused places have seq -1.
template <int D>
constexpr std::array<Pair, 4 * kPairGroups<D>> makePairs() {
    std::array<Pair, 4 * kPairGroups<D>> list{};
    int n = 0;
    auto row = [](int kz, int ky) { return static_cast<std::int16_t>((kz * 8 + ky) * kRowFloats); };
    auto seq = [](int kz, int ky) { return static_cast<std::int16_t>(ky * D + kz); };
    for (int ky = 1; ky <= 3; ++ky)
        for (int kz = 0; kz < D; ++kz) list[n++] = Pair{seq(kz, ky), row(kz, ky), row((D - kz) % D, 8 - ky), -1};
    for (int ky = 0; ky <= 4; ky += 4)
        for (int kz = 0; kz <= D / 2; ++kz)
            list[n++] = Pair{seq(kz, ky), row(kz, ky), row((D - kz) % D, ky), seq((D - kz) % D, ky)};
    for (; n < 4 * kPairGroups<D>; ++n) list[n] = Pair{-1, -1, -1, -1};
    return list;
}

template <int D>
constexpr std::array<Pair, 4 * kPairGroups<D>> kPairs = makePairs<D>();

KIT_INLINE std::int64_t loadPair(const float* p) {
    std::int64_t bits;
    std::memcpy(&bits, p, sizeof bits);
    return bits;
}

// ---- the transforms -----------------------------------------------------------------------

template <int D, typename V>
struct ForwardStack {
    float* stack;

    KIT_INLINE void operator()(int) const {
        alignas(32) Cx<V> seq[5 * D];  // ky = 0 .. 4, then kz
        [[maybe_unused]] alignas(32) Cx<V> spec[D > 1 ? 5 * D : 1];
        // y: each slice's rows.
        for (int z = 0; z < D; ++z) {
            const float* s = stack + z * kSliceFloats;
            V v[8], f[8];
            for (int y = 0; y < 8; ++y) v[y] = load<V>(s + y * kRowFloats);
            realForward8(v, f);
            put(seq + z, Cx<V>{f[0], V{}});
            put(seq + 4 * D + z, Cx<V>{f[4], V{}});
            for (int k = 1; k <= 3; ++k) put(seq + k * D + z, Cx<V>{f[k], f[4 + k]});
        }
        // z.
        const Cx<V>* z = seq;
        if constexpr (D > 1) {
            for (int k = 0; k < 5; ++k) dft<D, false>(seq + k * D, 1, spec + k * D);
            z = spec;
        }
        // x, four pairs at a time.
        const V signEven = minusEven<V>(), signOdd = minusOdd<V>();
        const auto& list = kPairs<D>;
        for (int g = 0; g < kPairGroups<D>; ++g) {
            const Pair* p = &list[4 * g];
            V v[8], f[8];
            for (int j = 0; j < 4; ++j) {
                if (p[j].seq >= 0) {
                    v[2 * j] = z[p[j].seq].re;
                    v[2 * j + 1] = z[p[j].seq].im;
                } else {
                    v[2 * j] = v[2 * j + 1] = V{};
                }
            }
            transpose8(v);
            realForward8(v, f);
            // Lane pair j holds (Fa, Fb) of pair j: Fa + i Fb and Fa - i Fb.
            V plus[5], minus[5];
            plus[0] = f[0];
            minus[0] = f[0] * signOdd;
            plus[4] = f[4];
            minus[4] = f[4] * signOdd;
            for (int k = 1; k <= 3; ++k) {
                const V im = pairSwap(f[4 + k]);
                plus[k] = f[k] + signEven * im;
                minus[k] = signOdd * f[k] + im;
            }
            transposePairs(plus);
            transposePairs(minus);
            for (int j = 0; j < 4; ++j) {
                if (p[j].seq < 0) break;
                float* r = stack + p[j].plus;
                store(r, plus[j]);
                storePair(r + 8, plus[4], j);
            }
            for (int j = 0; j < 4; ++j) {
                if (p[j].seq < 0) break;
                float* r = stack + p[j].minus;
                store(r, minus[j]);
                storePair(r + 8, minus[4], j);
            }
        }
    }
};

template <int D, typename V>
struct InverseStack {
    float* stack;

    KIT_INLINE void operator()(int) const {
        alignas(32) Cx<V> seq[5 * D];
        [[maybe_unused]] alignas(32) Cx<V> spec[D > 1 ? 5 * D : 1];
        // x, four pairs at a time: twice the Hermitian part of each row pair's
        // x transform.
        const V signEven = minusEven<V>(), signOdd = minusOdd<V>();
        const auto& list = kPairs<D>;
        for (int g = 0; g < kPairGroups<D>; ++g) {
            const Pair* p = &list[4 * g];
            V plus[5], minus[5];
            std::int64_t plus4[4] = {}, minus4[4] = {};
            for (int j = 0; j < 4; ++j) {
                if (p[j].seq < 0) {
                    plus[j] = minus[j] = V{};
                    continue;
                }
                const float* r = stack + p[j].plus;
                const float* m = stack + p[j].minus;
                plus[j] = load<V>(r);
                minus[j] = load<V>(m);
                plus4[j] = loadPair(r + 8);
                minus4[j] = loadPair(m + 8);
            }
            transposePairs(plus);
            transposePairs(minus);
            fromPairs(plus4, plus[4]);
            fromPairs(minus4, minus[4]);
            // Lane pair j of f: (A, B) of pair j, A = plus + minus, B = -i (plus - minus).
            V f[8], v[8];
            f[0] = plus[0] + signOdd * minus[0];
            f[4] = plus[4] + signOdd * minus[4];
            for (int k = 1; k <= 3; ++k) {
                f[k] = plus[k] + signOdd * minus[k];
                f[4 + k] = pairSwap(minus[k] + signEven * plus[k]);
            }
            realInverse8<false>(f, v);
            transpose8(v);
            for (int j = 0; j < 4; ++j) {
                if (p[j].seq < 0) break;
                put(seq + p[j].seq, Cx<V>{v[2 * j], v[2 * j + 1]});
                if (p[j].conj >= 0) put(seq + p[j].conj, Cx<V>{v[2 * j], -v[2 * j + 1]});
            }
        }
        // z.
        const Cx<V>* z = seq;
        if constexpr (D > 1) {
            for (int k = 0; k < 5; ++k) dft<D, true>(seq + k * D, 1, spec + k * D);
            z = spec;
        }
        // y: each slice's rows, halved (the x step gave twice the values).
        for (int s = 0; s < D; ++s) {
            V f[8], v[8];
            f[0] = z[s].re;
            f[4] = z[4 * D + s].re;
            for (int k = 1; k <= 3; ++k) {
                f[k] = z[k * D + s].re;
                f[4 + k] = z[k * D + s].im;
            }
            realInverse8<true>(f, v);
            float* out = stack + s * kSliceFloats;
            for (int y = 0; y < 8; ++y) store(out + y * kRowFloats, v[y]);
        }
    }
};

// The one code-path test of the kit picks the form of the vectors.
template <template <int, typename> class Transform>
int runDepth(float* stack, int depth) {
    if (stack == nullptr) return kitStsNullPtrErr;
    auto run = [stack](auto d) {
        constexpr int D = decltype(d)::value;
        if (kit::onAvx2Path())
            kit::rowsAvx2(Transform<D, Lanes>{stack}, 0, 1);
        else
            kit::rowsBaseline(Transform<D, Halves>{stack}, 0, 1);
    };
    switch (depth) {
        case 1: run(std::integral_constant<int, 1>{}); break;
        case 2: run(std::integral_constant<int, 2>{}); break;
        case 4: run(std::integral_constant<int, 4>{}); break;
        case 8: run(std::integral_constant<int, 8>{}); break;
        case 12: run(std::integral_constant<int, 12>{}); break;
        case 16: run(std::integral_constant<int, 16>{}); break;
        default: return kitStsSizeErr;
    }
    return kitStsNoErr;
}

}  // namespace

int kitPatchFftFwd8_32f_I(kit32f* stack, int depth) { return runDepth<ForwardStack>(stack, depth); }

int kitPatchFftInv8_32f_I(kit32f* stack, int depth) { return runDepth<InverseStack>(stack, depth); }
