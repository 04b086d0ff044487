// Image objects of the enhancement path: `IMG<T,N>` (base), `GIMG<T>` (one
// channel) and `IMG3<T>` (three interleaved channels).
//
// An image owns one buffer of height + 1 rows of `step` bytes. Pixel (x, y)
// starts y * step + x * N * sizeof(T) bytes after `data`. Row `height` is the
// guard row: its first `width` elements (elements of T, so for a three-channel
// image the first width / 3 pixels' worth of samples) hold the guard value of T,
// so that a write past the last image row is found when the image is released.
// The kit's operations run on the region of interest: (`roi`, `step`,
// `roiWidth` x `roiHeight`).
//
// Buffers come from the kit's image allocator (rows on 32-byte boundaries, step
// rounded up to 32 bytes). When the kit runs out of memory, the buffer comes from
// the general heap with the step the kit named (the rounded row size), so that
// images of one size and type always share one step wherever their memory came
// from: routines that take several planes with a single step rely on it. When the
// kit refuses (zero-width image, step 0), the heap buffer gets step 16. When the
// heap has no memory either, std::bad_alloc leaves the constructor.
//
// Guard check and release:
//  - `release()` checks the guard, frees the buffer in every case, and then throws
//    the integer 103 when the guard was overwritten. Owners that want to hear of a
//    broken guard release their images explicitly on their normal way out
//    (`releaseImages` releases several and reports the first failure after all are
//    freed).
//  - The destructor frees a buffer that was not released but never throws: a
//    destructor that throws while another exception propagates (or inside any
//    noexcept context such as std::unique_ptr) ends the process, and a host
//    process must survive our faults. A guard broken in an image that is only
//    destroyed goes unreported.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "image/error_codes.h"
#include "kit/kit.h"


// Guard value of each element type, as the bit pattern of one element.
template <typename T>
struct ImgGuard;
template <>
struct ImgGuard<unsigned char> {
    static constexpr unsigned char bits = 0x6D;  // "m"
};
template <>
struct ImgGuard<unsigned short> {
    static constexpr unsigned short bits = 0x6D6F;
};
template <>
struct ImgGuard<short> {
    static constexpr unsigned short bits = 0x6D6E;
};
template <>
struct ImgGuard<float> {
    static constexpr std::uint32_t bits = 0x6D676EFFu;  // about 4.4766e27
};

template <typename T, int N>
class IMG {
    static_assert((N == 1 && (std::is_same_v<T, float> || std::is_same_v<T, unsigned char> ||
                              std::is_same_v<T, short> || std::is_same_v<T, unsigned short>)) ||
                      (N == 3 && (std::is_same_v<T, float> || std::is_same_v<T, unsigned char> ||
                                  std::is_same_v<T, short>)),
                  "IMG exists for float, unsigned 8-bit and signed 16-bit with 1 or 3 channels, "
                  "and unsigned 16-bit with 1 channel");

public:
    using value_type = T;
    static constexpr int channels = N;

    T* data = nullptr;        // row 0, column 0
    bool ownedByKit = false;  // buffer from the kit's allocator (else from the heap)
    T* roi = nullptr;         // origin of the region of interest
    int step = 0;             // bytes from one row to the next
    int width = 0;
    int height = 0;
    int roiWidth = 0;
    int roiHeight = 0;
    int status = 1;  // 1 after construction, then the status of the last kit operation

    IMG(const IMG&) = delete;
    IMG& operator=(const IMG&) = delete;

    // Moves the region's origin by dx pixels right and dy rows down and shrinks the
    // region by the same amounts (negative values move left / up and grow it).
    // Nothing is checked: the caller keeps the region inside the image.
    virtual void shiftRoi(int dx, int dy) {
        roi = reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(roi) +
                                   static_cast<std::ptrdiff_t>(dx) * N * static_cast<std::ptrdiff_t>(sizeof(T)) +
                                   static_cast<std::ptrdiff_t>(dy) * step);
        roiWidth -= dx;
        roiHeight -= dy;
    }

    // The region becomes the whole image.
    virtual void resetRoi() {
        roi = data;
        roiWidth = width;
        roiHeight = height;
    }

    // Frees a buffer that was not released; never throws (see the file comment).
    virtual ~IMG() { freeBuffer(); }

    // True when the first `width` elements of the guard row still hold the guard
    // value (also true once the buffer has been released).
    bool guardIntact() const noexcept {
        if (data == nullptr) return true;
        const unsigned char* g = guardRow();
        using Bits = std::remove_const_t<decltype(ImgGuard<T>::bits)>;
        for (int i = 0; i < width; ++i) {
            Bits v;
            std::memcpy(&v, g + static_cast<std::size_t>(i) * sizeof(T), sizeof(T));
            if (v != ImgGuard<T>::bits) return false;
        }
        return true;
    }

    // Checks the guard, frees the buffer and clears every field; then throws the
    // integer 103 when the guard was overwritten. A second call does nothing.
    void release() {
        if (data == nullptr) return;
        const bool intact = guardIntact();
        freeBuffer();
        if (!intact) throw kErrImageGuard;
    }

    // The region's size, as the kit takes it.
    ImSize roiSize() const noexcept { return ImSize{roiWidth, roiHeight}; }

    // Address of pixel (x, y) of the buffer.
    T* pixel(int x, int y) const noexcept {
        return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(data) + static_cast<std::ptrdiff_t>(y) * step +
                                    static_cast<std::ptrdiff_t>(x) * N * static_cast<std::ptrdiff_t>(sizeof(T)));
    }

protected:
    // Allocates height + 1 rows and writes the guard. width and height must not be
    // negative; a negative size or one whose row does not fit an int step throws
    // std::bad_array_new_length (a std::bad_alloc).
    IMG(int w, int h) : width(w), height(h), roiWidth(w), roiHeight(h) {
        if (w < 0 || h < 0 || h == INT_MAX) throw std::bad_array_new_length();
        const std::int64_t rowBytes = static_cast<std::int64_t>(w) * N * static_cast<std::int64_t>(sizeof(T));
        // Room for the kit's rounding to 32.
        if (rowBytes > INT_MAX - 64) throw std::bad_array_new_length();
        step = static_cast<int>(rowBytes);
        void* block = kitMallocImage_8u_C1(step, h + 1, &step);
        if (block != nullptr) {
            ownedByKit = true;
        } else {
            // Same step as a kit buffer of this size; 16 for a refused zero-width row.
            if (step <= 0) step = 16;
            const std::size_t bytes = static_cast<std::size_t>(step) * (static_cast<std::size_t>(h) + 1);
            block = ::operator new(bytes);  // std::bad_alloc when the heap is exhausted too
            ownedByKit = false;
        }
        data = static_cast<T*>(block);
        roi = data;
        unsigned char* g = guardRow();
        const auto bits = ImgGuard<T>::bits;
        static_assert(sizeof(bits) == sizeof(T));
        for (int i = 0; i < w; ++i) std::memcpy(g + static_cast<std::size_t>(i) * sizeof(T), &bits, sizeof(T));
    }

private:
    unsigned char* guardRow() const noexcept {
        return reinterpret_cast<unsigned char*>(data) + static_cast<std::ptrdiff_t>(step) * height;
    }

    void freeBuffer() noexcept {
        if (data != nullptr) {
            if (ownedByKit)
                kitFreeImage(data);
            else
                ::operator delete(data);
        }
        data = nullptr;
        roi = nullptr;
        ownedByKit = false;
        step = width = height = roiWidth = roiHeight = 0;
    }
};

// One-channel image.
template <typename T>
class GIMG : public IMG<T, 1> {
public:
    GIMG(int width, int height) : IMG<T, 1>(width, height) {}
    ~GIMG() override = default;
};

// Three-channel interleaved image.
template <typename T>
class IMG3 : public IMG<T, 3> {
public:
    IMG3(int width, int height) : IMG<T, 3>(width, height) {}
    ~IMG3() override = default;
};

// Releases every image given (null pointers are skipped), each one even when an
// earlier one had a broken guard, then throws the integer 103 once when any guard
// was broken. The objects themselves stay alive (their buffers are gone).
template <typename... Img>
void releaseImages(Img*... images) {
    bool broken = false;
    auto one = [&broken](auto* img) {
        if (img == nullptr) return;
        try {
            img->release();
        } catch (int) {
            broken = true;
        }
    };
    (one(images), ...);
    if (broken) throw kErrImageGuard;
}

// Sets every sample of the image's region to value (kitSet_32f_C1), stores the
// kit's status in the image and returns it.
int fillImage(float value, GIMG<float>* image);

extern template class IMG<float, 1>;
extern template class IMG<unsigned char, 1>;
extern template class IMG<short, 1>;
extern template class IMG<unsigned short, 1>;
extern template class IMG<float, 3>;
extern template class IMG<unsigned char, 3>;
extern template class IMG<short, 3>;
extern template class GIMG<float>;
extern template class GIMG<unsigned char>;
extern template class GIMG<short>;
extern template class GIMG<unsigned short>;
extern template class IMG3<float>;
extern template class IMG3<unsigned char>;
extern template class IMG3<short>;
