/*
 * Copies one field of a packed three-sample frame into a half-height buffer and back. splitField
 * and mergeField both call one row mover that differs only in copy direction, so a merge after a
 * split writes the same frame rows back unchanged.
 */
#include "video/deinterlace/field_split.h"

#include <cstddef>
#include <cstring>

namespace {

template <typename T>
void moveRows(int firstRow, T* image, int width, int height, T* buffer, bool toBuffer) {
    // Row length in samples, three per pixel, kept in ptrdiff_t so the offset products below do
    // not overflow int.
    const std::ptrdiff_t row = 3 * static_cast<std::ptrdiff_t>(width);
    for (int i = 0; i < height / 2; ++i) {
        // Frame row firstRow + 2i pairs with buffer row i; e.g. firstRow 1, i 2 gives frame row 5
        // and buffer row 2.
        T* frameRow = image + (firstRow + 2 * static_cast<std::ptrdiff_t>(i)) * row;
        T* fieldRow = buffer + i * row;
        // When toBuffer is true the image is only read, which is why splitField can pass it with
        // const removed.
        if (toBuffer)
            std::memcpy(fieldRow, frameRow, sizeof(T) * row);
        else
            std::memcpy(frameRow, fieldRow, sizeof(T) * row);
    }
}

}  // namespace

void splitField(int firstRow, const unsigned char* image, int width, int height, unsigned char* buffer) {
    moveRows(firstRow, const_cast<unsigned char*>(image), width, height, buffer, true);
}

void splitField(int firstRow, const short* image, int width, int height, short* buffer) {
    moveRows(firstRow, const_cast<short*>(image), width, height, buffer, true);
}

void mergeField(int firstRow, unsigned char* image, int width, int height, const unsigned char* buffer) {
    moveRows(firstRow, image, width, height, const_cast<unsigned char*>(buffer), false);
}

void mergeField(int firstRow, short* image, int width, int height, const short* buffer) {
    moveRows(firstRow, image, width, height, const_cast<short*>(buffer), false);
}
