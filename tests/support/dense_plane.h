// Dense row-major float planes <-> one-channel float image objects.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "image/img.h"

namespace kelvo_test {

using Dense = std::vector<float>;

inline std::unique_ptr<GIMG<float>> denseToImage(const Dense& d, int w, int h) {
    auto img = std::make_unique<GIMG<float>>(w, h);
    for (int y = 0; y < h; ++y)
        std::memcpy(img->pixel(0, y), d.data() + static_cast<std::size_t>(y) * w, sizeof(float) * w);
    return img;
}

inline Dense imageToDense(const GIMG<float>& img) {
    Dense d(static_cast<std::size_t>(img.width) * img.height);
    for (int y = 0; y < img.height; ++y)
        std::memcpy(d.data() + static_cast<std::size_t>(y) * img.width, img.pixel(0, y), sizeof(float) * img.width);
    return d;
}

}  // namespace kelvo_test
