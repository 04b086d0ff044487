// Test images for the JPEG round trip and the artefact removal: packed or padded
// 8-bit RGB pictures, a synthetic picture with edges, texture and noise, the
// sample photograph decoded with libjpeg, and error measures.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace kelvo_test {

// Rows of `width` pixels of three bytes, `step` bytes apart; the pad bytes of a
// row hold a pattern of their own.
struct RgbImage {
    int width = 0, height = 0, step = 0;
    std::vector<std::uint8_t> bytes;

    RgbImage() = default;
    RgbImage(int w, int h, int padBytes = 0)
        : width(w), height(h), step(3 * w + padBytes), bytes(static_cast<std::size_t>(step) * h) {
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0xA5 ^ (i * 7));
    }

    std::uint8_t* data() { return bytes.data(); }
    std::uint8_t& at(int x, int y, int c) { return bytes[static_cast<std::size_t>(y) * step + 3 * x + c]; }
    std::uint8_t at(int x, int y, int c) const { return bytes[static_cast<std::size_t>(y) * step + 3 * x + c]; }

    // The same pixels with another row padding.
    RgbImage withPad(int padBytes) const {
        RgbImage out(width, height, padBytes);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c) out.at(x, y, c) = at(x, y, c);
        return out;
    }

    bool samePixels(const RgbImage& o) const {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c)
                    if (at(x, y, c) != o.at(x, y, c)) return false;
        return true;
    }
};

inline std::uint8_t clampByte(double v) {
    return static_cast<std::uint8_t>(v < 0.0 ? 0.0 : (v > 255.0 ? 255.0 : std::round(v)));
}

// Smooth colour ramps, a disc and a bar with sharp edges, a fine stripe texture and
// seeded noise of a few levels: content where JPEG loss and blocking show.
inline RgbImage syntheticPicture(int w, int h, unsigned seed, int padBytes = 0) {
    RgbImage img(w, h, padBytes);
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 3.0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double fx = static_cast<double>(x) / w, fy = static_cast<double>(y) / h;
            double rgb[3] = {60 + 120 * fx, 80 + 100 * fy, 150 - 80 * fx * fy};
            const double dx = fx - 0.6, dy = fy - 0.4;
            if (dx * dx + dy * dy < 0.05) {
                rgb[0] += 70;
                rgb[1] -= 40;
            }
            if (x > w / 5 && x < w / 5 + 4) rgb[2] += 90;
            if (fy > 0.7) {
                const double t = 25 * std::sin(1.3 * x + 0.4 * y);
                for (double& v : rgb) v += t;
            }
            for (int c = 0; c < 3; ++c) img.at(x, y, c) = clampByte(rgb[c] + noise(rng));
        }
    return img;
}

inline double meanSquaredError(const RgbImage& a, const RgbImage& b) {
    double s = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const double d = static_cast<double>(a.at(x, y, c)) - b.at(x, y, c);
                s += d * d;
            }
    return s / (3.0 * a.width * a.height);
}

inline int maxAbsError(const RgbImage& a, const RgbImage& b) {
    int m = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int c = 0; c < 3; ++c) m = std::max(m, std::abs(static_cast<int>(a.at(x, y, c)) - b.at(x, y, c)));
    return m;
}

// Mean absolute step between neighbouring columns that straddle an 8-pixel block
// edge (x = 8k - 1 | 8k), divided by the mean step between other neighbouring
// columns: about 1 for an image without blocking, larger with it.
inline double blockEdgeRatio(const RgbImage& img) {
    double edge = 0, inner = 0;
    long ne = 0, ni = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 1; x < img.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const double d = std::abs(static_cast<int>(img.at(x, y, c)) - img.at(x - 1, y, c));
                if (x % 8 == 0) {
                    edge += d;
                    ++ne;
                } else {
                    inner += d;
                    ++ni;
                }
            }
    return (edge / ne) / (inner / ni);
}

// Decodes a JPEG file with libjpeg into packed RGB (empty image on failure).
inline RgbImage decodeJpegFile(const std::string& path) {
    RgbImage out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return out;
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_stdio_src(&d, f);
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    out = RgbImage(static_cast<int>(d.output_width), static_cast<int>(d.output_height));
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = out.data() + static_cast<std::size_t>(d.output_scanline) * out.step;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    std::fclose(f);
    return out;
}

// A crop of an image, packed.
inline RgbImage crop(const RgbImage& img, int x0, int y0, int w, int h) {
    RgbImage out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) out.at(x, y, c) = img.at(x0 + x, y0 + y, c);
    return out;
}

}  // namespace kelvo_test
