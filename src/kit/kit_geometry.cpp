// Resize (separable, per-axis tap tables) and in-place transpose.
#include "kit/kit_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "kit/kit_engine.h"
#include "kit/kit_scratch_rows.h"

namespace {

using kit::Split;

// ---- tap tables ------------------------------------------------------------------

// For each destination coordinate along one axis: `taps` source coordinates
// (absolute, inside the valid range) and their float weights (sum 1).
struct AxisTable {
    // Width of each row of index and weight: the largest merged tap count over all destination
    // samples, so rows with fewer taps are padded.
    int taps = 0;
    int lo = 0;  // smallest source coordinate used
    int hi = 0;  // largest source coordinate used
    // Row-major, entry X * taps + k; resize() later rebases the x axis's entries to lo so they
    // index the column scratch directly.
    std::vector<int> index;
    std::vector<float> weight;
};

constexpr double kPi = 3.14159265358979323846;

double cubicWeight(double d) {
    const double a = -0.5;
    d = std::fabs(d);
    if (d <= 1.0) return ((a + 2.0) * d - (a + 3.0)) * d * d + 1.0;
    if (d < 2.0) return ((a * d - 5.0 * a) * d + 8.0 * a) * d - 4.0 * a;
    return 0.0;
}

// Normalised sinc; the zero test avoids 0/0 at the centre tap.
double sinc(double x) {
    if (x == 0.0) return 1.0;
    const double px = kPi * x;
    return std::sin(px) / px;
}

// Three lobes: both factors vanish at every nonzero integer d, and the window cuts off at |d| >=
// 3.
double lanczosWeight(double d) {
    if (std::fabs(d) >= 3.0) return 0.0;
    return sinc(d) * sinc(d / 3.0);
}

// Largest tap table accepted (destination samples x taps of one axis): factors
// far out of proportion to the region sizes are refused rather than built.
constexpr double kMaxTableEntries = double(1 << 26);

// Taps a destination sample can need along one axis (before merging).
double rawTapsPerSample(double factor, int validLen, int interp) {
    if (interp == kitInterCubic) return 4.0;
    if (interp == kitInterSuper) return std::min(std::ceil(1.0 / factor) + 1.0, validLen + 1.0);
    const double scale = factor < 1.0 ? factor : 1.0;
    return 2.0 * std::ceil(3.0 / scale) + 1.0;
}

// Builds the table of one axis. origin: absolute coordinate of the region's
// first sample; [validLo, validHi]: the coordinates that may be read.
void buildAxis(AxisTable& t, int nOut, double factor, int origin, int validLo, int validHi, int interp) {
    // Per destination sample, (absolute coordinate, double weight) pairs with coordinates
    // ascending, before padding to a common width.
    std::vector<std::vector<std::pair<int, double>>> rows(static_cast<std::size_t>(nOut));
    // Region-relative limits of the readable coordinates.
    const double relLo = static_cast<double>(validLo) - origin;
    const double relHi = static_cast<double>(validHi) - origin;
    int maxTaps = 1;
    for (int X = 0; X < nOut; ++X) {
        std::vector<std::pair<int, double>> raw;
        // Each source sample i covers [i, i + 1) and weighs its overlap with the clipped
        // footprint. Factor 0.4, X = 0: footprint [0, 2.5) gives samples 0, 1, 2 with 1, 1, 0.5,
        // normalised to 0.4, 0.4, 0.2.
        if (interp == kitInterSuper) {
            double a = X / factor;
            double b = (X + 1) / factor;
            if (a < relLo) a = relLo;
            if (b > relHi + 1.0) b = relHi + 1.0;
            if (a < b) {
                const long first = static_cast<long>(std::floor(a));
                // ceil(b) - 1 stops a footprint ending on an integer from adding a sample; the hi
                // > lo test drops any other empty overlap.
                const long last = static_cast<long>(std::ceil(b)) - 1;
                for (long i = first; i <= last; ++i) {
                    const double lo = a > static_cast<double>(i) ? a : static_cast<double>(i);
                    const double hi = b < static_cast<double>(i + 1) ? b : static_cast<double>(i + 1);
                    if (hi > lo) raw.emplace_back(static_cast<int>(i), hi - lo);
                }
            } else {
                // Footprint wholly beyond an edge: the edge sample.
                const double centre = (X + 0.5) / factor;
                // relLo and relHi are whole numbers here, so the casts are exact.
                raw.emplace_back(centre < relLo ? static_cast<int>(relLo) : static_cast<int>(relHi), 1.0);
            }
        } else {
            // When reducing, distances are multiplied by scale and the reach grows to 3 / scale:
            // factor 0.5 gives a reach of 6 source samples.
            const double scale = factor < 1.0 ? factor : 1.0;
            const double reach = interp == kitInterCubic ? 2.0 : 3.0 / scale;
            // Beyond reach + 1 of the readable range every tap lands on the edge
            // sample: moving the centre there changes nothing and keeps the
            // coordinates small.
            double sx = (X + 0.5) / factor - 0.5;
            if (sx < relLo - reach - 1.0) sx = relLo - reach - 1.0;
            if (sx > relHi + reach + 1.0) sx = relHi + reach + 1.0;
            if (interp == kitInterCubic) {
                // For sx = -0.25: f = -1, taps at -2, -1, 0, 1 with distances 1.75, 0.75, -0.25,
                // -1.25.
                const double f = std::floor(sx);
                const long i0 = static_cast<long>(f);
                for (long k = -1; k <= 2; ++k) raw.emplace_back(static_cast<int>(i0 + k), cubicWeight(sx - (f + k)));
            } else {
                // The +1 and -1 leave out the points at exactly the reach, whose weight is 0.
                const long first = static_cast<long>(std::floor(sx - reach)) + 1;
                const long last = static_cast<long>(std::ceil(sx + reach)) - 1;
                for (long i = first; i <= last; ++i)
                    raw.emplace_back(static_cast<int>(i), lanczosWeight((sx - static_cast<double>(i)) * scale));
            }
        }
        // Clamp to the readable range and merge taps that land on one sample.
        auto& row = rows[static_cast<std::size_t>(X)];
        double sum = 0.0;
        // raw coordinates ascend, so the taps clamped to one edge are adjacent and merging with
        // the last entry alone collects them.
        for (const auto& [rel, w] : raw) {
            double relC = rel < relLo ? relLo : (rel > relHi ? relHi : static_cast<double>(rel));
            const int abs = origin + static_cast<int>(relC);
            if (!row.empty() && row.back().first == abs)
                row.back().second += w;
            else
                row.emplace_back(abs, w);
            sum += w;
        }
        // The negated test also catches a NaN sum.
        if (!(std::fabs(sum) > 1e-12)) {
            // Cannot happen with these kernels; keep the table defined anyway.
            const double centre = (X + 0.5) / factor - 0.5;
            double relC = std::floor(centre + 0.5);
            relC = relC < relLo ? relLo : (relC > relHi ? relHi : relC);
            row.assign(1, {origin + static_cast<int>(relC), 1.0});
            sum = 1.0;
        }
        for (auto& tap : row) tap.second /= sum;
        if (static_cast<int>(row.size()) > maxTaps) maxTaps = static_cast<int>(row.size());
    }
    // From here on the tables are dense, nOut x maxTaps.
    t.taps = maxTaps;
    t.index.assign(static_cast<std::size_t>(nOut) * maxTaps, 0);
    t.weight.assign(static_cast<std::size_t>(nOut) * maxTaps, 0.0f);
    // Start inverted so the first tap sets both; padding taps repeat a real coordinate, so they
    // never widen [lo, hi].
    t.lo = std::numeric_limits<int>::max();
    t.hi = std::numeric_limits<int>::min();
    for (int X = 0; X < nOut; ++X) {
        const auto& row = rows[static_cast<std::size_t>(X)];
        const std::size_t base = static_cast<std::size_t>(X) * maxTaps;
        for (int k = 0; k < maxTaps; ++k) {
            // Rows shorter than maxTaps repeat their last sample with weight 0.
            const auto& tap = row[static_cast<std::size_t>(k < static_cast<int>(row.size()) ? k : row.size() - 1)];
            t.index[base + k] = tap.first;
            t.weight[base + k] = k < static_cast<int>(row.size()) ? static_cast<float>(tap.second) : 0.0f;
            if (tap.first < t.lo) t.lo = tap.first;
            if (tap.first > t.hi) t.hi = tap.first;
        }
    }
}

// ---- storing ----------------------------------------------------------------------

template <typename T>
KIT_INLINE T storeSample(float v) {
    // Floats pass through unrounded and unclamped; NaN and infinity are kept.
    if constexpr (std::is_same_v<T, float>) {
        return v;
    } else {
        constexpr float lo = static_cast<float>(std::numeric_limits<T>::min());
        constexpr float hi = static_cast<float>(std::numeric_limits<T>::max());
        // NaN becomes 0, then the value is clamped to the type's range, so the int32 conversion
        // below is always in range.
        v = v == v ? v : 0.0f;
        v = v > lo ? v : lo;
        v = v < hi ? v : hi;
        // Nearest, ties to even, without the thread's rounding mode: every step
        // below is exact.
        const std::int32_t t = static_cast<std::int32_t>(v);
        const float f = v - static_cast<float>(t);
        const std::int32_t odd = t & 1;
        const std::int32_t up =
            static_cast<std::int32_t>(f > 0.5f) | (static_cast<std::int32_t>(f == 0.5f) & odd);
        return static_cast<T>(t + up);  // v >= 0 for the unsigned types
    }
}

// ---- the row kernel ------------------------------------------------------------------

template <typename T, int XTaps>
struct ResizeKernel {
    const T* src;  // sample (0, 0) of the source image
    int srcStep;
    T* dst;
    int dstStep;
    int dstWidth;
    // Absolute source rows, yTaps per destination row.
    const int* yIndex;
    const float* yWeight;
    int yTaps;
    const int* xIndex;  // relative to colLo
    const float* xWeight;
    int xTaps;
    int colLo;
    int colCount;
    // Holds the vertical-pass result for source columns colLo .. colLo + colCount - 1.
    unsigned char* scratch;  // colCount floats

    KIT_INLINE void operator()(int y) const {
        float* __restrict tmp = reinterpret_cast<float*>(scratch);
        const int* yi = yIndex + static_cast<std::size_t>(y) * yTaps;
        const float* yw = yWeight + static_cast<std::size_t>(y) * yTaps;
        {
            const T* __restrict s = kit::rowPtr(src, srcStep, yi[0]) + colLo;
            const float w = yw[0];
            for (int c = 0; c < colCount; ++c) tmp[c] = w * static_cast<float>(s[c]);
        }
        for (int k = 1; k < yTaps; ++k) {
            const T* __restrict s = kit::rowPtr(src, srcStep, yi[k]) + colLo;
            const float w = yw[k];
            for (int c = 0; c < colCount; ++c) tmp[c] = tmp[c] + w * static_cast<float>(s[c]);
        }
        T* __restrict d = kit::rowPtr(dst, dstStep, y);
        // A nonzero XTaps makes the tap count a constant the compiler can unroll; 0 falls back to
        // the runtime xTaps.
        const int taps = XTaps > 0 ? XTaps : xTaps;
        for (int X = 0; X < dstWidth; ++X) {
            const int* xi = xIndex + static_cast<std::size_t>(X) * taps;
            const float* xw = xWeight + static_cast<std::size_t>(X) * taps;
            float acc = xw[0] * tmp[xi[0]];
            for (int k = 1; k < taps; ++k) acc = acc + xw[k] * tmp[xi[k]];
            d[X] = storeSample<T>(acc);
        }
    }
};

template <typename T, int XTaps>
int runResize(const ResizeKernel<T, 0>& base, int dstHeight) {
    ResizeKernel<T, XTaps> k{base.src,    base.srcStep, base.dst,     base.dstStep, base.dstWidth,
                             base.yIndex, base.yWeight, base.yTaps,   base.xIndex,  base.xWeight,
                             base.xTaps,  base.colLo,   base.colCount, nullptr};
    // Each destination sample costs several taps in each pass.
    const std::size_t rowWeight = static_cast<std::size_t>(base.dstWidth) * sizeof(float) * 8;
    return kit::runRowsScratch(k, dstHeight, rowWeight, static_cast<std::size_t>(base.colCount) * sizeof(float),
                               Split::elementwise);
}

// Comparisons with NaN are false, so NaN, zero, negatives and +infinity all fail.
bool finitePositive(double f) { return f > 0.0 && f <= std::numeric_limits<double>::max(); }

template <typename T>
int resize(const T* src, ImSize srcSize, int srcStep, ImRect srcRoi, T* dst, int dstStep, ImSize dstSize,
           double xFactor, double yFactor, int interp) {
    if (kit::anyNull(src, dst)) return kitStsNullPtrErr;
    // A nonzero checkSize result means a bad size.
    if (kit::checkSize(srcSize) || kit::checkSize(dstSize) || srcRoi.width <= 0 || srcRoi.height <= 0)
        return kitStsSizeErr;
    if (!finitePositive(xFactor) || !finitePositive(yFactor)) return kitStsBadArgErr;
    if (interp != kitInterCubic && interp != kitInterSuper && interp != kitInterLanczos) return kitStsBadArgErr;
    // The part of the region inside the source.
    const std::int64_t x0 = srcRoi.x > 0 ? srcRoi.x : 0;
    const std::int64_t y0 = srcRoi.y > 0 ? srcRoi.y : 0;
    const std::int64_t x1 = std::min<std::int64_t>(static_cast<std::int64_t>(srcRoi.x) + srcRoi.width, srcSize.width);
    const std::int64_t y1 =
        std::min<std::int64_t>(static_cast<std::int64_t>(srcRoi.y) + srcRoi.height, srcSize.height);
    if (x1 <= x0 || y1 <= y0) return kitStsNoOperation;
    // Checked before any allocation. Destination width 1e6 with Lanczos at factor 0.01 needs 601
    // taps per sample, 6e8 entries, above 2^26, so it is refused.
    if (dstSize.width * rawTapsPerSample(xFactor, static_cast<int>(x1 - x0), interp) > kMaxTableEntries ||
        dstSize.height * rawTapsPerSample(yFactor, static_cast<int>(y1 - y0), interp) > kMaxTableEntries)
        return kitStsBadArgErr;

    AxisTable tx;
    AxisTable ty;
    try {
        // The origin is srcRoi's own corner, which may lie outside the source; the readable range
        // is the intersection, whose bounds fit in int.
        buildAxis(tx, dstSize.width, xFactor, srcRoi.x, static_cast<int>(x0), static_cast<int>(x1 - 1), interp);
        buildAxis(ty, dstSize.height, yFactor, srcRoi.y, static_cast<int>(y0), static_cast<int>(y1 - 1), interp);
    } catch (const std::bad_alloc&) {
        return kitStsMemAllocErr;
    }
    // Rebased so the x indices address tmp; colCount = hi - lo + 1 then covers every referenced
    // column.
    for (int& i : tx.index) i -= tx.lo;
    const ResizeKernel<T, 0> base{src,          srcStep,          dst,     dstStep,           dstSize.width,
                                  ty.index.data(), ty.weight.data(), ty.taps, tx.index.data(), tx.weight.data(),
                                  tx.taps,      tx.lo,            tx.hi - tx.lo + 1, nullptr};
    // Common widths get a fixed-count kernel: cubic is 4 unless edge merging shortens every row,
    // and Lanczos at factor >= 1 is 6 unless every centre falls on a whole sample, which gives 5.
    switch (tx.taps) {
        case 2:
            return runResize<T, 2>(base, dstSize.height);
        case 3:
            return runResize<T, 3>(base, dstSize.height);
        case 4:
            return runResize<T, 4>(base, dstSize.height);
        case 6:
            return runResize<T, 6>(base, dstSize.height);
        default:
            return runResize<T, 0>(base, dstSize.height);
    }
}

}  // namespace

// The three entry points differ only in the sample type resize() is instantiated for.
int kitResize_8u_C1(const kit8u* src, ImSize srcSize, int srcStep, ImRect srcRoi, kit8u* dst, int dstStep,
                    ImSize dstRoiSize, double xFactor, double yFactor, int interpolation) {
    return resize(src, srcSize, srcStep, srcRoi, dst, dstStep, dstRoiSize, xFactor, yFactor, interpolation);
}

int kitResize_16u_C1(const kit16u* src, ImSize srcSize, int srcStep, ImRect srcRoi, kit16u* dst, int dstStep,
                     ImSize dstRoiSize, double xFactor, double yFactor, int interpolation) {
    return resize(src, srcSize, srcStep, srcRoi, dst, dstStep, dstRoiSize, xFactor, yFactor, interpolation);
}

int kitResize_32f_C1(const kit32f* src, ImSize srcSize, int srcStep, ImRect srcRoi, kit32f* dst, int dstStep,
                     ImSize dstRoiSize, double xFactor, double yFactor, int interpolation) {
    return resize(src, srcSize, srcStep, srcRoi, dst, dstStep, dstRoiSize, xFactor, yFactor, interpolation);
}

int kitTranspose_32f_C1I(kit32f* srcDst, int srcDstStep, ImSize roi) {
    if (srcDst == nullptr) return kitStsNullPtrErr;
    // Only a square region can be transposed in place.
    if (kit::checkSize(roi) != kitStsNoErr || roi.width != roi.height) return kitStsSizeErr;
    const int n = roi.width;
    for (int y = 0; y < n; ++y) {
        float* row = kit::rowPtr(srcDst, srcDstStep, y);
        // Starting at y + 1 swaps each pair above the diagonal with its mirror once and leaves the
        // diagonal alone.
        for (int x = y + 1; x < n; ++x) {
            float* other = kit::rowPtr(srcDst, srcDstStep, x) + y;
            const float t = row[x];
            row[x] = *other;
            *other = t;
        }
    }
    return kitStsNoErr;
}
