#include "jobs/block_walker.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "jobs/block_import.h"
#include "jobs/pixel_formats.h"
#include "kit/kit.h"
#include "kit/kit_engine.h"
#include "kit/kit_round.h"

namespace {

using i64 = std::int64_t;

// 16-bit samples of host and strip rows need not be 2-byte aligned.
typedef std::uint16_t __attribute__((aligned(1))) U16;

// Truncation toward zero of a double into 64 bits; NaN gives 0 and huge values
// (a degenerate overlap) saturate at +/-2^61, which later sums cannot overflow.
i64 truncTo64(double v) {
    if (!(v == v)) return 0;
    if (v >= 9.0e18) return std::numeric_limits<i64>::max() / 4;
    if (v <= -9.0e18) return std::numeric_limits<i64>::min() / 4;
    return static_cast<i64>(v);
}

// Smallest multiple of 4 not below v.
i64 ceil4(i64 v) {
    const i64 q = v >= -3 ? (v + 3) / 4 : -((-(v + 3) + 3) / 4);  // floor((v + 3) / 4)
    return q * 4;
}

int toInt(i64 v) {
    return static_cast<int>(std::clamp<i64>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// ---- row kernels ----------------------------------------------------------------------

// Pixels of a plane row that the planar setBlock scales at a time into stack
// scratch: the scaled samples go into the strip and never back into the plane.
constexpr int kChunk = 256;

// The samples of the strip row in front of the block, as float.
template <typename T>
KIT_INLINE float stripSample(const unsigned char* row, std::size_t k) {
    if constexpr (sizeof(T) == 1)
        return static_cast<float>(row[k]);
    else
        return static_cast<float>(reinterpret_cast<const U16*>(row)[k]);
}

// Interleaved setBlock, one block row, in one pass over its 3 bw samples: scale,
// blend the 3 n shared samples against the strip (float), then round to nearest
// with ties to even and saturate into the strip. Each step is one float operation
// in the order of the kit passes it replaces (multiply by the scale, the blend
// block x w + (1 - w) x strip, the rounding conversion), so the samples are those
// of the kit sequence; fused, the block is read once and never written.
template <typename T>
struct SetRowC3 {
    const float* block;
    int blockStep;
    std::size_t samples;  // 3 x bw
    std::size_t shared;   // 3 x n
    float scale;
    const float* w;   // ramp weight of each shared sample
    const float* wo;  // 1 - w, in float
    unsigned char* strip;  // strip row 0 at the block's first column
    std::size_t stripStep;

    KIT_INLINE void operator()(int i) const {
        // Locals and restrict pointers: byte stores could otherwise alias every
        // field and input, which keeps the loops from vectorising.
        const float* __restrict b = kit::rowPtr(block, blockStep, i);
        unsigned char* srow = strip + static_cast<std::size_t>(i) * stripStep;
        const float* __restrict wk = w;
        const float* __restrict wok = wo;
        const std::size_t nShared = shared, nAll = samples;
        const auto cv = kit::FloatToInt<T>::limits();
        const float s = scale;
        if constexpr (sizeof(T) == 1) {
            unsigned char* __restrict d = srow;
            for (std::size_t k = 0; k < nShared; ++k) {
                const float v = b[k] * s;
                d[k] = cv.nearestEven(v * wk[k] + wok[k] * static_cast<float>(d[k]));
            }
            for (std::size_t k = nShared; k < nAll; ++k) d[k] = cv.nearestEven(b[k] * s);
        } else {
            U16* __restrict d = reinterpret_cast<U16*>(srow);
            for (std::size_t k = 0; k < nShared; ++k) {
                const float v = b[k] * s;
                d[k] = cv.nearestEven(v * wk[k] + wok[k] * static_cast<float>(d[k]));
            }
            for (std::size_t k = nShared; k < nAll; ++k) d[k] = cv.nearestEven(b[k] * s);
        }
    }
};

// Planar setBlock, one block row of plane k: scaled into scratch, the shared
// columns blended against sample k of the strip's pixels, converted into the work
// row and copied from there into sample k of the strip's pixels.
template <typename T>
struct SetRowP3 {
    const float* plane;
    int planeStep;
    int k;
    int bw, n;
    float scale;
    const float* ramp;
    T* work;
    int workStep;
    unsigned char* strip;  // strip row 0 at the block's first column
    std::size_t stripStep;

    KIT_INLINE void operator()(int i) const {
        const float* p = kit::rowPtr(plane, planeStep, i);
        T* wrow = kit::rowPtr(work, workStep, i);
        unsigned char* srow = strip + static_cast<std::size_t>(i) * stripStep;
        float scratch[kChunk];
        for (int x0 = 0; x0 < bw; x0 += kChunk) {
            const int len = std::min(kChunk, bw - x0);
            const ImSize part{len, 1};
            kitMulC_32f_C1(p + x0, planeStep, scale, scratch, planeStep, part);
            const int shared = std::min(n - x0, len);
            for (int j = 0; j < shared; ++j) {
                const float w = ramp[x0 + j];
                const std::size_t idx = 3 * static_cast<std::size_t>(x0 + j) + static_cast<std::size_t>(k);
                scratch[j] = scratch[j] * w + (1.0f - w) * stripSample<T>(srow, idx);
            }
            if constexpr (sizeof(T) == 1)
                kitConvert_32f8u_C1(scratch, planeStep, wrow + x0, workStep, part, kitRndNear);
            else
                kitConvert_32f16u_C1(scratch, planeStep, wrow + x0, workStep, part, kitRndNear);
        }
        unsigned char* d = srow + sizeof(T) * static_cast<std::size_t>(k);
        if constexpr (sizeof(T) == 1)
            kitCopy_8u_C1C3(wrow, workStep, d, workStep, ImSize{bw, 1});
        else
            kitCopy_16u_C1C3(wrow, workStep, reinterpret_cast<kit16u*>(d), workStep, ImSize{bw, 1});
    }
};

// Flush, one strip row: blend the shared rows into the destination in double
// precision with truncation, copy the others.
template <typename T>
struct FlushRow {
    const unsigned char* strip;
    std::size_t stripStep;
    unsigned char* dst;  // destination row of strip row 0
    std::ptrdiff_t dstStep;
    std::size_t samples;  // 3 x width
    int e;
    const float* ramp;

    KIT_INLINE void operator()(int i) const {
        const unsigned char* s = strip + static_cast<std::size_t>(i) * stripStep;
        unsigned char* d = dst + static_cast<std::ptrdiff_t>(i) * dstStep;
        const std::size_t n = samples;
        if (i >= e) {
            std::memcpy(d, s, n * sizeof(T));
            return;
        }
        const double w = ramp[i];
        const double wo = 1.0 - w;
        if constexpr (sizeof(T) == 1) {
            const unsigned char* __restrict s8 = s;
            unsigned char* __restrict d8 = d;
            for (std::size_t k = 0; k < n; ++k)
                d8[k] = static_cast<unsigned char>(
                    static_cast<int>(static_cast<double>(s8[k]) * w + static_cast<double>(d8[k]) * wo));
        } else {
            const U16* __restrict s16 = reinterpret_cast<const U16*>(s);
            U16* __restrict d16 = reinterpret_cast<U16*>(d);
            for (std::size_t k = 0; k < n; ++k)
                d16[k] = static_cast<std::uint16_t>(
                    static_cast<int>(static_cast<double>(s16[k]) * w + static_cast<double>(d16[k]) * wo));
        }
    }
};

// Calls f with a value of the strip's sample type: std::uint8_t for one byte a
// sample, else std::uint16_t.
template <typename F>
void withSampleType(std::size_t bytesPerSample, F&& f) {
    if (bytesPerSample == 1)
        f(std::uint8_t{});
    else
        f(std::uint16_t{});
}

}  // namespace

// ---- tiling and ramps ------------------------------------------------------------------

int computeTiling(int length, int nominal, float overlap, int* tile, int* step) {
    const i64 a = length, b = nominal;
    const double c = 1.0 - static_cast<double>(overlap);
    i64 t = 0, s = 0, count = 0;
    if (a < truncTo64(1.5 * static_cast<double>(b))) {
        t = s = ceil4(a);
        count = 1;
    } else if (a < truncTo64(2.0 * static_cast<double>(b) * c * 1.5)) {
        t = ceil4(truncTo64(0.5 * static_cast<double>(a) / c));
        s = ceil4(a / 2);
        count = 2;
    } else {
        t = ceil4(b);
        i64 n = truncTo64(static_cast<double>(a - t) / (static_cast<double>(t) * c) + 0.85) + 1;
        // At least 2; at most one block per pixel beyond the first, so that a
        // degenerate overlap still ends in a finite walk.
        n = std::clamp<i64>(n, 2, std::max<i64>(2, a - t + 1));
        const i64 d = (a - t) / (n - 1);
        s = d + 1;
        const i64 r = a - t - (n - 1) * (d + 1);
        if (r > 0) s = r / n + d + 2;
        if (s >= t) s = truncTo64(static_cast<double>(t) * c);
        count = n;
    }
    s = std::max<i64>(s, 1);
    // The count is that of the blocks a walk places (origins 0, s, 2s, ... with the
    // last one moved back to end at the edge). Where the step fell back to
    // trunc(t c) it exceeds n; progress totals are taken from it.
    if (a > t) count = 1 + (a - t + s - 1) / s;
    *tile = toInt(t);
    *step = toInt(s);
    return toInt(count);
}

std::vector<float> overlapRamp(int n) {
    if (n <= 0) return {};
    if (n == 1) return {0.5f};
    if (n == 2) return {0.33333f, 0.66667f};
    if (n == 3) return {0.25f, 0.5f, 0.75f};
    std::vector<float> w(static_cast<std::size_t>(n), 1.0f);
    if (kitWinBlackman_32f_I(w.data(), n, -0.05f) != kitStsNoErr) throw std::bad_alloc();
    const float v0 = w[0];
    for (float& v : w) {
        v = v - v0;
        if (v < 0.0f) v = 0.0f;
    }
    double sum = 0.0;
    for (float& v : w) {
        sum += static_cast<double>(v);
        v = static_cast<float>(sum);
    }
    const float last = w.back();
    for (float& v : w) v = v / last;
    return w;
}

// ---- the walker ---------------------------------------------------------------------------

BlockProcC3P3::BlockProcC3P3(bool planarMode) : planar(planarMode) {}

BlockProcC3P3::~BlockProcC3P3() { freeAll(); }

void BlockProcC3P3::freeAll() noexcept {
    delete block;
    block = nullptr;
    delete strip;
    strip = nullptr;
    for (auto*& p : planes) {
        delete p;
        p = nullptr;
    }
}

void BlockProcC3P3::release() {
    int first = 0;
    auto keepFirst = [&first](int e) {
        if (first == 0) first = e;
    };
    // Releases and deletes a work image (its guard check's error kept).
    auto drop = [&keepFirst](auto*& image) {
        if (image == nullptr) return;
        try {
            image->release();
        } catch (int e) {
            keepFirst(e);
        }
        delete image;
        image = nullptr;
    };
    drop(block);
    try {
        releaseGuardedBuffer(strip);
    } catch (int e) {
        keepFirst(e);
    }
    for (auto*& p : planes) drop(p);
    handedOut_ = false;
    if (first != 0) throw first;
}

bool BlockProcC3P3::init(int fmt, const void* srcPixels, int srcRowStep, void* dstPixels, int dstRowStep,
                         int imageWidth, int imageHeight, int blockWidth, int blockHeight, float overlap,
                         AllocFunc alloc, FreeFunc free, void* user) {
    release();
    format = fmt;
    src = static_cast<const unsigned char*>(srcPixels);
    srcStep = srcRowStep;
    dst = static_cast<unsigned char*>(dstPixels);
    dstStep = dstRowStep;
    width = imageWidth;
    height = imageHeight;
    blocksX = computeTiling(width, blockWidth, overlap, &tileWidth, &stepX);
    blocksY = computeTiling(height, blockHeight, overlap, &tileHeight, &stepY);
    x = y = doneX = doneY = 0;
    handedOut_ = false;

    // Sizes are checked before anything is allocated.
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(bytesPerSample(format)) *
                                 static_cast<std::size_t>(std::max(width, 0));
    stripStep = rowBytes / 8 * 8 + 8;
    const std::size_t rows = static_cast<std::size_t>(std::max(tileHeight, 0)) + 1;
    if (rows > std::numeric_limits<std::size_t>::max() / stripStep) throw std::bad_array_new_length();
    if (planar) {
        for (auto*& p : planes) p = new GIMG<float>(tileWidth, tileHeight);
    } else {
        block = new IMG3<float>(tileWidth, tileHeight);
    }
    strip = new GuardedBuffer(stripStep * rows, alloc, free, user);
    return true;
}

int BlockProcC3P3::advance() {
    if (static_cast<i64>(x) + tileWidth < width) {
        i64 nx = static_cast<i64>(x) + stepX;
        if (nx + tileWidth > width) nx = static_cast<i64>(width) - tileWidth;
        x = static_cast<int>(std::max<i64>(0, nx));
        return 1;
    }
    if (static_cast<i64>(y) + tileHeight >= height) return 0;
    doneY = static_cast<int>(std::min<i64>(height, static_cast<i64>(y) + tileHeight));
    x = 0;
    doneX = 0;
    i64 ny = static_cast<i64>(y) + stepY;
    if (ny + tileHeight > height) ny = static_cast<i64>(height) - tileHeight;
    y = static_cast<int>(std::max<i64>(0, ny));
    return 1;
}

// Position of the block to load: the same one while a block handed out has not
// been set (and on the first call after init), else the next one.
bool BlockProcC3P3::moveToNext() {
    if (handedOut_ || (doneX == 0 && doneY == 0)) return true;
    return advance() == 1;
}

IMG3<float>* BlockProcC3P3::nextBlock() {
    if (planar || block == nullptr) return nullptr;
    if (!moveToNext()) return nullptr;
    if (importBlockC3(format, src, srcStep, width, height, x, y, block) == 0) return nullptr;
    handedOut_ = true;
    return block;
}

GIMG<float>* const* BlockProcC3P3::nextBlockP3() {
    if (!planar || planes[0] == nullptr) return nullptr;
    if (!moveToNext()) return nullptr;
    if (importBlockP3(format, src, srcStep, width, height, x, y, planes) == 0) return nullptr;
    handedOut_ = true;
    return planes;
}

int BlockProcC3P3::setBlock() {
    if (!handedOut_ || strip == nullptr) return 0;
    handedOut_ = false;
    const int n = doneX - x;
    if (n < 0) return 0;
    const int bw = static_cast<int>(std::min<i64>(tileWidth, static_cast<i64>(width) - x));
    const int bh = static_cast<int>(std::min<i64>(tileHeight, static_cast<i64>(height) - y));
    if (format != 1 && format != 3) return 0;
    const float s = format == 1 ? 256.0f : 32768.0f;
    {
        const std::vector<float> ramp = overlapRamp(n);
        if (planar)
            setRowsPlanar(n, bw, bh, s, ramp);
        else
            setRowsInterleaved(n, bw, bh, s, ramp);
    }
    if (static_cast<i64>(x) + tileWidth >= width) {
        const int e = doneY - y;
        if (e < 0) return 0;
        flush(e, bh);
    }
    doneX = static_cast<int>(std::min<i64>(width, static_cast<i64>(x) + bw));
    return 1;
}

void BlockProcC3P3::setRowsInterleaved(int n, int bw, int bh, float s, const std::vector<float>& ramp) {
    const std::size_t bps = static_cast<std::size_t>(bytesPerSample(format));
    unsigned char* stripAtX = strip->data + 3 * bps * static_cast<std::size_t>(x);
    // The ramp per sample (three samples a column) and its complement.
    std::vector<float> w(3 * static_cast<std::size_t>(n)), wo(w.size());
    for (std::size_t k = 0; k < w.size(); ++k) {
        w[k] = ramp[k / 3];
        wo[k] = 1.0f - w[k];
    }
    const std::size_t samples = 3 * static_cast<std::size_t>(bw);
    const std::size_t rowBytes = samples * sizeof(float);
    withSampleType(bps, [&](auto sample) {
        const SetRowC3<decltype(sample)> k{block->data, block->step, samples,  w.size(), s, w.data(), wo.data(),
                                           stripAtX,    stripStep};
        kit::runRows(k, bh, rowBytes, kit::Split::elementwise);
    });
}

void BlockProcC3P3::setRowsPlanar(int n, int bw, int bh, float s, const std::vector<float>& ramp) {
    const std::size_t bps = static_cast<std::size_t>(bytesPerSample(format));
    unsigned char* stripAtX = strip->data + 3 * bps * static_cast<std::size_t>(x);
    const std::size_t rowBytes = static_cast<std::size_t>(bw) * sizeof(float);
    // Each plane goes through a guarded one-channel work image of the block size.
    withSampleType(bps, [&](auto sample) {
        using T = decltype(sample);
        GIMG<T> work(tileWidth, tileHeight);
        for (int k = 0; k < 3; ++k) {
            const SetRowP3<T> r{planes[k]->roi, planes[k]->step, k,         bw,       n,        s,
                                ramp.data(),    work.data,       work.step, stripAtX, stripStep};
            kit::runRows(r, bh, rowBytes, kit::Split::elementwise);
        }
        work.release();
    });
}

void BlockProcC3P3::flush(int e, int bh) {
    const std::vector<float> ramp = overlapRamp(e);
    const std::size_t samples = 3 * static_cast<std::size_t>(width);
    unsigned char* dstRow = dst + static_cast<std::ptrdiff_t>(y) * dstStep;
    const std::size_t rowBytes = samples * static_cast<std::size_t>(bytesPerSample(format));
    if (format == 1) {
        const FlushRow<std::uint8_t> k{strip->data, stripStep, dstRow, dstStep, samples, e, ramp.data()};
        kit::runRows(k, bh, rowBytes, kit::Split::elementwise);
    } else {
        const FlushRow<std::uint16_t> k{strip->data, stripStep, dstRow, dstStep, samples, e, ramp.data()};
        kit::runRows(k, bh, rowBytes, kit::Split::elementwise);
    }
}
