// Host-side test helpers: pixel buffers with padded rows whose padding holds a
// canary, buffers that end at an inaccessible page, and allocation callbacks
// that count their calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "kelvo/kelvo.h"
#include "support/guard_page.h"

namespace kelvo_test {

// A host image: height rows of `step` bytes, of which the first rowBytes carry
// pixels and the rest is padding filled with kPad.
class PaddedHostImage {
public:
    static constexpr unsigned char kPad = 0xA5;

    PaddedHostImage(int width, int height, int bytesPerPixel, int padBytes = 0)
        : width_(width), height_(height), rowBytes_(static_cast<std::size_t>(width) * bytesPerPixel),
          step_(static_cast<int>(rowBytes_) + padBytes),
          bytes_(static_cast<std::size_t>(step_) * static_cast<std::size_t>(height), kPad) {}

    unsigned char* data() { return bytes_.data(); }
    const unsigned char* data() const { return bytes_.data(); }
    int step() const { return step_; }
    int width() const { return width_; }
    int height() const { return height_; }
    std::size_t rowBytes() const { return rowBytes_; }
    unsigned char* row(int y) { return bytes_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(step_); }
    const unsigned char* row(int y) const {
        return bytes_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(step_);
    }

    // Random pixel bytes (padding untouched).
    void randomise(unsigned seed) {
        std::mt19937 rng(seed);
        for (int y = 0; y < height_; ++y) {
            unsigned char* r = row(y);
            std::size_t i = 0;
            for (; i + 4 <= rowBytes_; i += 4) {
                const std::uint32_t v = static_cast<std::uint32_t>(rng());
                std::memcpy(r + i, &v, 4);
            }
            for (; i < rowBytes_; ++i) r[i] = static_cast<unsigned char>(rng() >> 24);
        }
    }

    // True when the pixel bytes of every row equal other's.
    bool samePixels(const PaddedHostImage& other) const {
        for (int y = 0; y < height_; ++y)
            if (std::memcmp(row(y), other.row(y), rowBytes_) != 0) return false;
        return true;
    }

    // True when every padding byte still holds kPad.
    bool paddingIntact() const {
        for (int y = 0; y < height_; ++y) {
            const unsigned char* r = row(y);
            for (std::size_t i = rowBytes_; i < static_cast<std::size_t>(step_); ++i)
                if (r[i] != kPad) return false;
        }
        return true;
    }

private:
    int width_, height_;
    std::size_t rowBytes_;
    int step_;
    std::vector<unsigned char> bytes_;
};

// Host allocation callbacks that count their calls and can refuse (answer null).
struct AllocLog {
    int allocCalls = 0;
    int freeCalls = 0;
    bool refuse = false;
    std::vector<void*> live;

    static void* alloc(std::size_t size, void* user) {
        auto* log = static_cast<AllocLog*>(user);
        ++log->allocCalls;
        if (log->refuse) return nullptr;
        void* p = std::malloc(size);
        log->live.push_back(p);
        return p;
    }
    static void free(void* block, void* user) {
        auto* log = static_cast<AllocLog*>(user);
        ++log->freeCalls;
        for (auto it = log->live.begin(); it != log->live.end(); ++it) {
            if (*it == block) {
                log->live.erase(it);
                break;
            }
        }
        std::free(block);
    }
};

}  // namespace kelvo_test
