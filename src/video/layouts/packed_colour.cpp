#include "video/layouts/packed_colour.h"

#include <cstddef>

#include "image/colour_convert.h"
#include "image/plane.h"
#include "kit/kit.h"

namespace {

using Convert8 = int (*)(const kit8u*, int, kit8u*, int, ImSize);
using Convert16 = int (*)(unsigned short*, int, int, int);

// Bytes: the pixels are copied into a kit image one row taller than the buffer,
// then converted back with both sides addressed one byte into the pixel, so the
// kit's three colour channels are bytes 1, 2, 3 and its skipped fourth channel is
// the next pixel's byte 0. The extra row keeps the last pixel's shifted read
// inside the copy.
int convertBytes(Convert8 convert, unsigned char* data, int step, int width, int height) {
    if (width <= 0 || height <= 0) return 1;
    Plane<unsigned char> copy(4 * width, height + 1);
    kitCopy_8u_C4(data, step, copy.data, copy.step, ImSize{width, height});
    convert(copy.data + 1, copy.step, data + 1, step, ImSize{width, height});
    return 1;
}

int convertPacked(int sampleType, Convert8 bytes, Convert16 samples, void* data, int step, int width, int height) {
    switch (sampleType) {
        case 0:
            return convertBytes(bytes, static_cast<unsigned char*>(data), step, width, height);
        case 1:
            return samples(static_cast<unsigned short*>(data), step, width, height);
        case 2:
            return 1;
        default:
            return 0;
    }
}

}  // namespace

int swapRB(unsigned char* data, int step, int width, int height) {
    for (int i = 0; i < height; ++i) {
        unsigned char* p = data + static_cast<std::ptrdiff_t>(i) * step;
        for (int j = 0; j < width; ++j, p += 4) {
            const unsigned char t = p[0];
            p[0] = p[2];
            p[2] = t;
        }
    }
    return 1;
}

int yCbCrToRgbPacked(int sampleType, void* data, int step, int width, int height) {
    return convertPacked(sampleType, kitYCbCrToRgb_8u_AC4, yCbCrToRgbARGB_16u, data, step, width, height);
}

int rgbToYCbCrPacked(int sampleType, void* data, int step, int width, int height) {
    return convertPacked(sampleType, kitRgbToYCbCr_8u_AC4, rgbToYCbCrARGB_16u, data, step, width, height);
}
