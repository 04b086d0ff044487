// Gaussian noise with a counter-based generator (see kit_noise.h).
#include "kit/kit_noise.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "kit/kit_engine.h"

namespace {

using kit::Split;

// Turns a 64-bit counter into 64 mixed bits; each pair of normal values is mix(key + pair index),
// so it depends only on the row key and its index, and rows can be filled in any order on any
// thread.
KIT_INLINE std::uint64_t mix(std::uint64_t z) {
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The seed fills the high 32 bits and the row the low 32, so distinct (seed, y) give distinct
// inputs before mixing.
KIT_INLINE std::uint64_t rowKey(unsigned int seed, int y) {
    return mix((static_cast<std::uint64_t>(seed) << 32) | static_cast<std::uint32_t>(y));
}

// Nearest integer of v (finite, inside D's range after the clamp), ties to
// even, saturated; exact steps only, so the thread's rounding mode is irrelevant.
template <typename D>
KIT_INLINE D roundSaturate(double v) {
    // The clamp comes first so that the int64 cast below is defined; D here is 8- or 16-bit, so
    // its bounds are exact doubles.
    constexpr double lo = static_cast<double>(std::numeric_limits<D>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<D>::max());
    v = v > lo ? v : lo;
    v = v < hi ? v : hi;
    // The cast truncates toward zero, so f keeps v's sign: for -2.5, t = -2 and f = -0.5, and t is
    // even, so r stays -2; for 3.5, t = 3 is odd, so r = 4.
    const std::int64_t t = static_cast<std::int64_t>(v);
    const double f = v - static_cast<double>(t);
    const std::int64_t odd = t & 1;
    std::int64_t r = t;
    if (f > 0.5 || (f == 0.5 && odd)) r = t + 1;
    if (f < -0.5 || (f == -0.5 && odd)) r = t - 1;
    return static_cast<D>(r);
}

constexpr int kChunk = 64;  // pixels per chunk (even, so chunks start on a pair)

template <typename T>
struct NoiseKernel {
    T* img;
    int step;
    int width;
    double mean;
    double stdDev;
    unsigned int seed;

    KIT_INLINE void operator()(int y) const {
        T* p = kit::rowPtr(img, step, y);
        const std::uint64_t key = rowKey(seed, y);
        double n[3 * kChunk];
        for (int x0 = 0; x0 < width; x0 += kChunk) {
            const int cnt = width - x0 < kChunk ? width - x0 : kChunk;
            // A chunk of cnt pixels needs 3 * cnt normal values, so it takes that many halved and
            // rounded up in pairs: cnt = 5 gives 8 pairs, 16 values, 15 used.
            const int pairs = (3 * cnt + 1) / 2;
            // x0 is a multiple of 64, so 3 * x0 is even and the chunk's first value is a pair's
            // cosine; x0 = 64 starts at pair 96.
            const std::uint64_t firstPair = static_cast<std::uint64_t>(x0) * 3 / 2;
            for (int q = 0; q < pairs; ++q) {
                const std::uint64_t bits = mix(key + firstPair + static_cast<std::uint64_t>(q));
                // Adding 1 keeps u1 above zero, so the logarithm stays finite.
                const double u1 = (static_cast<double>(bits >> 32) + 1.0) * (1.0 / 4294967296.0);
                const double u2 = static_cast<double>(bits & 0xFFFFFFFFu) * (1.0 / 4294967296.0);
                const double r = std::sqrt(-2.0 * std::log(u1));
                const double a = 6.283185307179586 * u2;
                n[2 * q] = r * std::cos(a);
                if (2 * q + 1 < 3 * kChunk) n[2 * q + 1] = r * std::sin(a);
            }
            for (int i = 0; i < cnt; ++i) {
                // Pixels are four samples wide; sample c of pixel x0 + i takes chunk value 3i + c,
                // which is value 3(x0 + i) + c of the row.
                T* px = p + 4 * static_cast<std::ptrdiff_t>(x0 + i);
                for (int c = 0; c < 3; ++c) {
                    const double v = static_cast<double>(px[c]) + mean + stdDev * n[3 * i + c];
                    px[c] = roundSaturate<T>(v);
                }
            }
        }
    }
};

template <typename T>
int addNoise(T* img, int step, ImSize roi, T mean, T stdDev, unsigned int* seed) {
    if (kit::anyNull(img, seed)) return kitStsNullPtrErr;
    if (kit::checkSize(roi) != kitStsNoErr) return kitStsSizeErr;
    // The kernel holds a copy of *seed, so every row uses the entry seed; *seed advances only
    // after all rows are written.
    const NoiseKernel<T> k{img, step, roi.width, static_cast<double>(mean), static_cast<double>(stdDev), *seed};
    // Each sample draws a logarithm and a cosine or sine: weigh rows heavily.
    kit::runRows(k, roi.height, static_cast<std::size_t>(roi.width) * 4 * sizeof(T) * 16, Split::elementwise);
    *seed = static_cast<unsigned int>(mix(*seed));
    return kitStsNoErr;
}

}  // namespace

int kitAddGaussNoise_8u_AC4I(kit8u* srcDst, int srcDstStep, ImSize roi, kit8u mean, kit8u stdDev,
                             unsigned int* seed) {
    return addNoise(srcDst, srcDstStep, roi, mean, stdDev, seed);
}

int kitAddGaussNoise_16s_AC4I(kit16s* srcDst, int srcDstStep, ImSize roi, kit16s mean, kit16s stdDev,
                              unsigned int* seed) {
    return addNoise(srcDst, srcDstStep, roi, mean, stdDev, seed);
}
