// Plane records: `Plane<T>` (one plane), `Planes3<T>` (three planes of one size in
// one block) and `Planes4` (four float planes in one block, the scratch of the
// YCbCr conversions).
//
// Storage rules, common to all records:
//  - Memory comes from the kit's image allocator: every row starts on a 32-byte
//    boundary and `step` is the row's byte length rounded up to a multiple of 32.
//  - A record allocates only when its width and height are both non-zero. A record
//    of zero area has null pointers and step 0 but keeps its width and height.
//  - Allocation failure (memory exhausted, a negative size, or a block whose row or
//    row count does not fit an int) throws MemoryException by value; the record is
//    then left with the requested width and height, null pointers and step 0.
//  - A record owns its block: records are movable, not copyable. Whenever a record
//    gives up its block, all its fields become 0. A fresh block is not cleared.
//  - For `Planes3` and `Planes4` plane k starts k * height * step bytes after
//    `plane0`, and freeing `plane0` frees them all.
//
// Element types: unsigned 8-bit, signed 16-bit, float; unsigned 16-bit planes are
// used as packed three-sample planes. A packed plane (three interleaved samples a
// pixel, `width` counting pixels) is a `Plane<T>` allocated with samplesPerPixel 3;
// the record does not store its layout: the routine that takes it defines it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/exceptions.h"
#include "kit/kit.h"

namespace plane_detail {

// Allocates `rows` rows of `rowBytes` bytes with the kit's image allocator and
// stores the step. Throws MemoryException when the kit returns null or when a count
// is negative, zero or does not fit an int.
void* allocRows(std::int64_t rowBytes, std::int64_t rows, int* step);

template <typename T>
inline T* offsetBytes(T* p, std::ptrdiff_t bytes) noexcept {
    return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(p) + bytes);
}

template <typename T>
inline const T* offsetBytes(const T* p, std::ptrdiff_t bytes) noexcept {
    return reinterpret_cast<const T*>(reinterpret_cast<const unsigned char*>(p) + bytes);
}

// Sample (x, y) of a plane given as its first sample and row step in bytes.
template <typename T>
inline T* sampleAt(T* base, int step, std::ptrdiff_t x, std::ptrdiff_t y) noexcept {
    return offsetBytes(base, y * step) + x;
}

}  // namespace plane_detail

template <typename T>
struct Plane {
    T* data = nullptr;  // first sample of row 0, null when the record holds no storage
    int step = 0;       // bytes from one row to the next
    int width = 0;      // samples (pixels for a packed plane) per row
    int height = 0;     // rows

    Plane() noexcept = default;

    // Allocates width * samplesPerPixel * sizeof(T) bytes by height rows unless the
    // area is 0.
    Plane(int w, int h, int samplesPerPixel = 1) : width(w), height(h) { allocate(samplesPerPixel); }

    Plane(const Plane&) = delete;
    Plane& operator=(const Plane&) = delete;
    Plane(Plane&& other) noexcept : data(other.data), step(other.step), width(other.width), height(other.height) {
        other.clear();
    }
    Plane& operator=(Plane&& other) noexcept {
        if (this != &other) {
            kitFreeImage(data);
            data = other.data;
            step = other.step;
            width = other.width;
            height = other.height;
            other.clear();
        }
        return *this;
    }

    ~Plane() {
        kitFreeImage(data);
        clear();
    }

    // Frees the block and sets every field 0; a record without storage is left as
    // it is (its width and height stay).
    void release() noexcept {
        if (data != nullptr) {
            kitFreeImage(data);
            clear();
        }
    }

    // Frees the block, then allocates w x h anew; the old contents are lost.
    void reallocate(int w, int h, int samplesPerPixel = 1) {
        kitFreeImage(data);
        clear();
        width = w;
        height = h;
        allocate(samplesPerPixel);
    }

    // Keeps the block and its contents when the size is already w x h (and the
    // block holds rows of that many samples); otherwise as reallocate.
    void ensureSize(int w, int h, int samplesPerPixel = 1) {
        if (w == width && h == height && holds(samplesPerPixel)) return;
        reallocate(w, h, samplesPerPixel);
    }

    ImSize size() const noexcept { return ImSize{width, height}; }

    // True when the record has its storage for rows of width * samplesPerPixel
    // samples (a record of zero area needs none).
    bool holds(int samplesPerPixel = 1) const noexcept {
        if (width == 0 || height == 0) return true;
        return data != nullptr && static_cast<std::int64_t>(step) >= static_cast<std::int64_t>(width) *
                                                                          samplesPerPixel *
                                                                          static_cast<std::int64_t>(sizeof(T));
    }

    T* row(int y) const noexcept { return plane_detail::offsetBytes(data, static_cast<std::ptrdiff_t>(y) * step); }

private:
    void allocate(int samplesPerPixel) {
        if (width == 0 || height == 0) return;
        void* block = plane_detail::allocRows(
            static_cast<std::int64_t>(width) * samplesPerPixel * static_cast<std::int64_t>(sizeof(T)), height, &step);
        data = static_cast<T*>(block);
    }

    void clear() noexcept {
        data = nullptr;
        step = width = height = 0;
    }
};

template <typename T>
struct Planes3 {
    T* plane0 = nullptr;
    T* plane1 = nullptr;  // plane0 + height * step bytes
    T* plane2 = nullptr;  // plane0 + 2 * height * step bytes
    int step = 0;         // shared by the three planes
    int width = 0;
    int height = 0;

    Planes3() noexcept = default;

    // One block of width * sizeof(T) bytes by 3 * height rows unless the area is 0.
    Planes3(int w, int h) : width(w), height(h) { allocate(); }

    Planes3(const Planes3&) = delete;
    Planes3& operator=(const Planes3&) = delete;
    Planes3(Planes3&& other) noexcept { take(other); }
    Planes3& operator=(Planes3&& other) noexcept {
        if (this != &other) {
            kitFreeImage(plane0);
            take(other);
        }
        return *this;
    }

    ~Planes3() {
        kitFreeImage(plane0);
        clear();
    }

    // Frees the block and sets every field 0; a record without storage is left as it is.
    void release() noexcept {
        if (plane0 != nullptr) {
            kitFreeImage(plane0);
            clear();
        }
    }

    // Frees the block, then allocates w x h anew; the old contents are lost.
    void reallocate(int w, int h) {
        kitFreeImage(plane0);
        clear();
        width = w;
        height = h;
        allocate();
    }

    ImSize size() const noexcept { return ImSize{width, height}; }

    bool holds() const noexcept {
        if (width == 0 || height == 0) return true;
        return plane0 != nullptr &&
               static_cast<std::int64_t>(step) >= static_cast<std::int64_t>(width) * static_cast<std::int64_t>(sizeof(T));
    }

    T* plane(int k) const noexcept { return k == 0 ? plane0 : (k == 1 ? plane1 : plane2); }
    T* row(int k, int y) const noexcept {
        return plane_detail::offsetBytes(plane(k), static_cast<std::ptrdiff_t>(y) * step);
    }

private:
    void allocate() {
        if (width == 0 || height == 0) return;
        void* block = plane_detail::allocRows(static_cast<std::int64_t>(width) * static_cast<std::int64_t>(sizeof(T)),
                                              3 * static_cast<std::int64_t>(height), &step);
        const std::ptrdiff_t planeBytes = static_cast<std::ptrdiff_t>(height) * step;
        plane0 = static_cast<T*>(block);
        plane1 = plane_detail::offsetBytes(plane0, planeBytes);
        plane2 = plane_detail::offsetBytes(plane0, 2 * planeBytes);
    }

    void take(Planes3& other) noexcept {
        plane0 = other.plane0;
        plane1 = other.plane1;
        plane2 = other.plane2;
        step = other.step;
        width = other.width;
        height = other.height;
        other.clear();
    }

    void clear() noexcept {
        plane0 = plane1 = plane2 = nullptr;
        step = width = height = 0;
    }
};

// Four float planes of one size in one block (scratch of the YCbCr conversions).
struct Planes4 {
    float* plane0 = nullptr;
    float* plane1 = nullptr;
    float* plane2 = nullptr;
    float* plane3 = nullptr;
    int step = 0;
    int width = 0;
    int height = 0;

    Planes4() noexcept = default;
    // One block of 4 * width bytes by 4 * height rows unless the area is 0.
    Planes4(int w, int h);

    Planes4(const Planes4&) = delete;
    Planes4& operator=(const Planes4&) = delete;

    ~Planes4() {
        kitFreeImage(plane0);
        plane0 = plane1 = plane2 = plane3 = nullptr;
        step = width = height = 0;
    }

    ImSize size() const noexcept { return ImSize{width, height}; }
};

extern template struct Plane<unsigned char>;
extern template struct Plane<short>;
extern template struct Plane<unsigned short>;
extern template struct Plane<float>;
extern template struct Planes3<unsigned char>;
extern template struct Planes3<short>;
extern template struct Planes3<float>;
