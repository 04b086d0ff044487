// The host side of the two enhancement exports, vkKelvoRgb3 and vkKelvoRgb: host
// images with row padding, callbacks that record every call the library makes to
// them, the tune values, and the library loaded with dlopen with both exports
// resolved.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "api/library_host.h"
#include "kelvo/kelvo.h"

namespace kelvo_test {

inline constexpr unsigned char kPad = 0xA5;  // padding bytes of host rows

// ---- host image -------------------------------------------------------------------------------

// A host image in any pixel format: rows of `step` bytes, pixels followed by
// padding that holds kPad. Formats 1, 3, 5, 6 carry RGB in samples 0..2 or 1..3
// (16-bit samples for 3 and 6); other codes are laid out as three 8-bit samples.
class HostImage {
public:
    HostImage(int width, int height, int format, int padBytes = 5)
        : width_(width), height_(height), format_(format), sampleBytes_(format == 3 || format == 6 ? 2 : 1),
          samplesPerPixel_(format == 5 || format == 6 ? 4 : 3),
          rowBytes_(static_cast<std::size_t>(width) * samplesPerPixel_ * sampleBytes_),
          step_(static_cast<int>(rowBytes_) + padBytes),
          bytes_(static_cast<std::size_t>(step_) * static_cast<std::size_t>(height), kPad) {}

    unsigned char* data() { return bytes_.data(); }
    int step() const { return step_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int format() const { return format_; }
    std::size_t rowBytes() const { return rowBytes_; }
    const std::vector<unsigned char>& bytes() const { return bytes_; }
    unsigned char* row(int y) { return bytes_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(step_); }
    const unsigned char* row(int y) const {
        return bytes_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(step_);
    }
    int top() const { return sampleBytes_ == 1 ? 255 : 32768; }

    // Sample s (0 .. samples a pixel - 1) of pixel (x, y).
    int sample(int x, int y, int s) const { return sampleAt(offset(x, y, s)); }
    void setSample(int x, int y, int s, int v) { setSampleAt(offset(x, y, s), v); }
    // Sample k of row y, counting every sample of the row.
    int sample(int y, std::size_t k) const { return sampleAt(rowOffset(y, k)); }
    void setSample(int y, std::size_t k, int v) { setSampleAt(rowOffset(y, k), v); }
    std::size_t samplesPerRow() const { return static_cast<std::size_t>(samplesPerPixel_) * width_; }

    // Channel c (0 red, 1 green, 2 blue) of pixel (x, y).
    int channel(int x, int y, int c) const { return sample(x, y, c + samplesPerPixel_ - 3); }
    void setChannel(int x, int y, int c, int v) { setSample(x, y, c + samplesPerPixel_ - 3, v); }

    // Random channels in 0..top(); the skipped sample of formats 5 and 6 gets any
    // value of its type (also above 32768).
    void randomise(unsigned seed) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> value(0, top());
        std::uniform_int_distribution<int> any(0, sampleBytes_ == 1 ? 255 : 65535);
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                for (int s = 0; s < samplesPerPixel_; ++s)
                    setSample(x, y, s, s < samplesPerPixel_ - 3 ? any(rng) : value(rng));
    }

    // Every sample of every row random in 0..max (padding untouched).
    void randomise(unsigned seed, int max) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> value(0, max);
        for (int y = 0; y < height_; ++y)
            for (std::size_t k = 0; k < samplesPerRow(); ++k) setSample(y, k, value(rng));
    }

    // A smooth picture with edges and fine texture, the same in every format.
    void fillPicture() {
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) {
                const int dx = x - width_ / 2, dy = y - height_ / 2;
                const bool disc = dx * dx + dy * dy < height_ * height_ / 9;
                for (int c = 0; c < 3; ++c) {
                    const double texture = 12.0 * std::sin(0.7 * x + c) * std::cos(0.4 * y);
                    const double v = disc ? 190.0 - 40.0 * c : 40.0 + 0.05 * x + 0.1 * y + 25.0 * c + texture;
                    const int level = static_cast<int>(std::lround(v));
                    setChannel(x, y, c, sampleBytes_ == 1 ? level : level * 128);
                }
            }
    }

    // Smooth gradients and a sharp-edged disc (8-bit levels).
    void fillSmoothPicture() {
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) {
                const int dx = x - width_ / 2, dy = y - height_ / 2;
                const bool disc = dx * dx + dy * dy < height_ * height_ / 9;
                for (int c = 0; c < 3; ++c) {
                    const double v = disc ? 190.0 - 40.0 * c : 50.0 + 0.2 * (x % 500) + 0.1 * y + 20.0 * c;
                    setChannel(x, y, c, static_cast<int>(std::lround(v)));
                }
            }
    }

    void fillPixels(unsigned char v) {
        for (int y = 0; y < height_; ++y) std::memset(row(y), v, rowBytes_);
    }

    bool rowEquals(int y, const HostImage& other) const { return std::memcmp(row(y), other.row(y), rowBytes_) == 0; }
    bool samePixels(const HostImage& other) const {
        for (int y = 0; y < height_; ++y)
            if (!rowEquals(y, other)) return false;
        return true;
    }
    bool rowFilled(int y, unsigned char v) const {
        const unsigned char* r = row(y);
        return std::all_of(r, r + rowBytes_, [v](unsigned char b) { return b == v; });
    }
    bool allFilled(unsigned char v) const {
        for (int y = 0; y < height_; ++y)
            if (!rowFilled(y, v)) return false;
        return true;
    }
    bool paddingIntact() const {
        for (int y = 0; y < height_; ++y) {
            const unsigned char* r = row(y);
            if (!std::all_of(r + rowBytes_, r + step_, [](unsigned char b) { return b == kPad; })) return false;
        }
        return true;
    }

private:
    std::size_t offset(int x, int y, int s) const {
        return rowOffset(y, static_cast<std::size_t>(x) * samplesPerPixel_ + static_cast<std::size_t>(s));
    }
    std::size_t rowOffset(int y, std::size_t k) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(step_) + k * sampleBytes_;
    }
    int sampleAt(std::size_t at) const {
        if (sampleBytes_ == 1) return bytes_[at];
        std::uint16_t v;
        std::memcpy(&v, &bytes_[at], 2);
        return v;
    }
    void setSampleAt(std::size_t at, int v) {
        if (sampleBytes_ == 1) {
            bytes_[at] = static_cast<unsigned char>(v);
        } else {
            const std::uint16_t u = static_cast<std::uint16_t>(v);
            std::memcpy(&bytes_[at], &u, 2);
        }
    }

    int width_, height_, format_, sampleBytes_, samplesPerPixel_;
    std::size_t rowBytes_;
    int step_;
    std::vector<unsigned char> bytes_;
};

// ---- host callbacks ---------------------------------------------------------------------------

// Everything the library asks of the host during one call.
struct HostLog {
    struct Block {
        unsigned char* data;
        std::size_t size;
    };
    std::vector<std::size_t> allocSizes;  // size of every alloc call, in order
    std::vector<Block> allocs;            // every block handed out, in order
    std::map<void*, std::size_t> live;    // blocks not yet freed
    int allocCalls = 0, freeCalls = 0, badFrees = 0;
    std::set<int> allocNullAt;  // 0-based alloc calls that answer null
    bool allocAlwaysNull = false;
    std::vector<std::pair<int, int>> progress;  // (done, total) of every call
    int cancelAtCall = -1;                      // 0-based progress call that answers 0
    std::function<void(HostLog&)> onProgress;   // runs inside each progress call

    int callbacks() const { return allocCalls + freeCalls + static_cast<int>(progress.size()); }
};

inline void* hostAlloc(std::size_t size, void* user) {
    auto* log = static_cast<HostLog*>(user);
    const int call = log->allocCalls++;
    log->allocSizes.push_back(size);
    if (log->allocAlwaysNull || log->allocNullAt.count(call) != 0) return nullptr;
    auto* p = static_cast<unsigned char*>(std::malloc(size));
    if (p == nullptr) return nullptr;
    log->allocs.push_back({p, size});
    log->live[p] = size;
    return p;
}

inline void hostFree(void* block, void* user) {
    auto* log = static_cast<HostLog*>(user);
    ++log->freeCalls;
    if (log->live.erase(block) == 0) {
        ++log->badFrees;
        return;
    }
    std::free(block);
}

inline int hostProgress(int done, int total, void* user) {
    auto* log = static_cast<HostLog*>(user);
    log->progress.emplace_back(done, total);
    if (log->onProgress) log->onProgress(*log);
    return static_cast<int>(log->progress.size()) - 1 == log->cancelAtCall ? 0 : 1;
}

// ---- tune values ------------------------------------------------------------------------------

// The settings of both exports (vkKelvoRgb has no detailMode); the defaults change nothing.
struct Tune {
    int detailMode = 0;
    float localContrast = 0.0f, localContrastSize = 50.0f, localContrastMidBoost = 0.0f, toneAmount = 0.0f;
    float localContrastHeadroom = 0.0f, localContrastFloor = 0.0f, detailRangeSampling = 0.0f, detailSize = 16.0f;
    float detailExponent = 1.0f, detailGain = 1.0f, sharpen = 1.0f, saturationContrast = 0.0f;
    float saturationContrastSize = 50.0f, saturationGain = 1.0f, saturationExponent = 1.0f, hueShift = 0.0f;
    float denoiseStrength = 0.0f;
    const NoiseInfo* noiseInfo = nullptr;
    float detailRestore = 0.0f, jpegStrength = 0.0f;
    int denoiseMode = 0;
};

// A visible enhancement with every tone step on, no JPEG or denoise stage.
inline Tune mildTune() {
    Tune t;
    t.localContrast = 0.3f;
    t.localContrastSize = 40.0f;
    t.localContrastMidBoost = 0.3f;
    t.toneAmount = 0.3f;
    t.detailRangeSampling = 0.08f;
    t.detailSize = 12.0f;
    t.detailExponent = 0.9f;
    t.detailGain = 1.3f;
    t.sharpen = 1.4f;
    t.saturationContrast = 0.2f;
    t.saturationContrastSize = 30.0f;
    t.saturationGain = 1.15f;
    t.saturationExponent = 0.9f;
    t.hueShift = 0.01f;
    return t;
}

// mildTune with the JPEG stage, the denoise stage and the detail restore on.
inline Tune fullTune(const NoiseInfo* noise) {
    Tune t = mildTune();
    t.denoiseStrength = 0.2f;
    t.noiseInfo = noise;
    t.detailRestore = 0.3f;
    t.jpegStrength = 0.015f;
    return t;
}

inline const NoiseInfo kNoise = {{0.45f, 0.02f, 0.0f, 0.45f, 0.007f, 0.0f}};

// ---- the library ------------------------------------------------------------------------------

using Rgb3Fn = int (*)(const KelvoJob*, int, float, float, float, float, float, float, float, float, float, float,
                       float, float, float, float, float, float, float, const NoiseInfo*, float, float, int);
using RgbFn = int (*)(void*, int, int, int, int, int, AllocFunc, FreeFunc, ProgressFunc, void*, float, float, float,
                      float, float, float, float, float, float, float, float, float, float, float, float, float, float,
                      const NoiseInfo*, float, float, int);

// The loaded library with both enhancement exports, and the log their callbacks write.
class EnhanceHost {
public:
    EnhanceHost() : rgb3_(library_.get<Rgb3Fn>("vkKelvoRgb3")), rgb_(library_.get<RgbFn>("vkKelvoRgb")) {}

    bool loaded() const { return library_.loaded() && rgb3_ != nullptr && rgb_ != nullptr; }
    const LibraryHost& library() const { return library_; }

    // The job record of vkKelvoRgb3 from src into dst, callbacks on `log`.
    KelvoJob jobFor(int format, HostImage& src, HostImage& dst, int scale = 1) {
        KelvoJob job{};
        job.format = format;
        job.src = src.data();
        job.srcStep = src.step();
        job.dst = dst.data();
        job.dstStep = dst.step();
        job.width = src.width();
        job.height = src.height();
        job.scale = scale;
        job.alloc = hostAlloc;
        job.free = hostFree;
        job.progress = hostProgress;
        job.user = &log;
        return job;
    }

    int rgb3(const KelvoJob* job, const Tune& t) const {
        return rgb3_(job, t.detailMode, t.localContrast, t.localContrastSize, t.localContrastMidBoost, t.toneAmount,
                     t.localContrastHeadroom, t.localContrastFloor, t.detailRangeSampling, t.detailSize,
                     t.detailExponent, t.detailGain, t.sharpen, t.saturationContrast, t.saturationContrastSize,
                     t.saturationGain, t.saturationExponent, t.hueShift, t.denoiseStrength, t.noiseInfo,
                     t.detailRestore, t.jpegStrength, t.denoiseMode);
    }
    int rgb3(HostImage& src, HostImage& dst, const Tune& t, int scale = 1) {
        const KelvoJob job = jobFor(src.format(), src, dst, scale);
        return rgb3(&job, t);
    }

    // The arguments of vkKelvoRgb before the settings; tests change them before rgb().
    struct RgbCall {
        void* pixels;
        int format, step, width, height, scale;
        AllocFunc alloc;
        FreeFunc free;
        ProgressFunc progress;
        void* user;
    };

    RgbCall callFor(HostImage& img, int scale = 1) {
        return RgbCall{img.data(), img.format(), img.step(), img.width(), img.height(), scale,
                       hostAlloc,  hostFree,     hostProgress, &log};
    }

    int rgb(const RgbCall& c, const Tune& t) const {
        return rgb_(c.pixels, c.format, c.step, c.width, c.height, c.scale, c.alloc, c.free, c.progress, c.user,
                    t.localContrast, t.localContrastSize, t.localContrastMidBoost, t.toneAmount,
                    t.localContrastHeadroom, t.localContrastFloor, t.detailRangeSampling, t.detailSize,
                    t.detailExponent, t.detailGain, t.sharpen, t.saturationContrast, t.saturationContrastSize,
                    t.saturationGain, t.saturationExponent, t.hueShift, t.denoiseStrength, t.noiseInfo,
                    t.detailRestore, t.jpegStrength, t.denoiseMode);
    }
    int rgb(HostImage& img, const Tune& t, int scale = 1) { return rgb(callFor(img, scale), t); }

    HostLog log;

private:
    LibraryHost library_;
    Rgb3Fn rgb3_;
    RgbFn rgb_;
};

}  // namespace kelvo_test
