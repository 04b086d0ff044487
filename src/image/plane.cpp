/*
 * Backs the plane records with the kit's image allocator: allocRows rejects counts the kit cannot
 * take and turns every failure into MemoryException, and Planes4 cuts one block into four float
 * planes.
 */
#include "image/plane.h"

#include <climits>

namespace plane_detail {

void* allocRows(std::int64_t rowBytes, std::int64_t rows, int* step) {
    *step = 0;
    // The kit takes int counts; anything it cannot describe is memory it cannot give.
    if (rowBytes <= 0 || rows <= 0 || rowBytes > INT_MAX - 32 || rows > INT_MAX) throw MemoryException();
    void* block = kitMallocImage_8u_C1(static_cast<int>(rowBytes), static_cast<int>(rows), step);
    if (block == nullptr) {
        *step = 0;
        throw MemoryException();
    }
    return block;
}

}  // namespace plane_detail

Planes4::Planes4(int w, int h) : width(w), height(h) {
    if (w == 0 || h == 0) return;
    // One float per pixel and 4 * h rows, so each plane gets h rows; for 10 x 5, 20 rows, with
    // plane k starting k * 5 * step bytes in.
    void* block = plane_detail::allocRows(static_cast<std::int64_t>(w) * 4, 4 * static_cast<std::int64_t>(h), &step);
    const std::ptrdiff_t planeBytes = static_cast<std::ptrdiff_t>(h) * step;
    plane0 = static_cast<float*>(block);
    plane1 = plane_detail::offsetBytes(plane0, planeBytes);
    plane2 = plane_detail::offsetBytes(plane0, 2 * planeBytes);
    plane3 = plane_detail::offsetBytes(plane0, 3 * planeBytes);
}

template struct Plane<unsigned char>;
template struct Plane<short>;
template struct Plane<unsigned short>;
template struct Plane<float>;
template struct Planes3<unsigned char>;
template struct Planes3<short>;
template struct Planes3<float>;
