// A host buffer of 8-bit or 16-bit samples as the in-place exports see it:
// `pixelStep` samples a pixel, `pad` samples after each row. Samples 0..2 of
// every pixel hold a picture (8-bit levels, x 128 for 16-bit); every other sample
// (a fourth sample of a pixel, the row padding) holds a pattern that must survive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvo_test {

struct SampleBuffer {
    using Picture = int (*)(int x, int y, int c);

    bool sixteen;
    int width, height, pixelStep, rowStep;
    std::vector<std::uint16_t> s16;
    std::vector<std::uint8_t> s8;

    SampleBuffer(bool sixteenBit, int w, int h, int ps, int pad, Picture picture)
        : sixteen(sixteenBit), width(w), height(h), pixelStep(ps), rowStep(w * ps + pad) {
        const std::size_t n = static_cast<std::size_t>(rowStep) * h;
        if (sixteen)
            s16.resize(n);
        else
            s8.resize(n);
        for (std::size_t i = 0; i < n; ++i) put(i, static_cast<unsigned>((i * 37 + 11) % 251));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) put(index(x, y, c), picture(x, y, c) * (sixteen ? 128 : 1));
    }
    std::size_t index(int x, int y, int c) const {
        return static_cast<std::size_t>(y) * rowStep + static_cast<std::size_t>(x) * pixelStep + c;
    }
    void put(std::size_t i, unsigned v) {
        if (sixteen)
            s16[i] = static_cast<std::uint16_t>(v);
        else
            s8[i] = static_cast<std::uint8_t>(v);
    }
    unsigned get(std::size_t i) const { return sixteen ? s16[i] : s8[i]; }
    void* data() { return sixteen ? static_cast<void*>(s16.data()) : static_cast<void*>(s8.data()); }
    std::size_t size() const { return sixteen ? s16.size() : s8.size(); }
    // True for samples 0..2 of a pixel, false for everything that must survive.
    bool isSample(std::size_t i) const {
        return static_cast<int>(i % rowStep) < width * pixelStep && static_cast<int>(i % rowStep % pixelStep) < 3;
    }
};

}  // namespace kelvo_test
