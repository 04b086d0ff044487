// Three Plane<T> records that address the planes of a Planes3<T> without owning
// them, for routines that take separate plane records. The records give the
// block back (their data set to null) before they are destroyed, also when the
// routine they were lent to throws.
#pragma once

#include "image/plane.h"

template <typename T>
struct BorrowedPlanes {
    Plane<T> p[3];

    explicit BorrowedPlanes(const Planes3<T>& planes) {
        for (int k = 0; k < 3; ++k) {
            p[k].data = planes.plane(k);
            p[k].step = planes.step;
            p[k].width = planes.width;
            p[k].height = planes.height;
        }
    }
    BorrowedPlanes(const BorrowedPlanes&) = delete;
    BorrowedPlanes& operator=(const BorrowedPlanes&) = delete;
    ~BorrowedPlanes() {
        for (Plane<T>& q : p) q.data = nullptr;
    }
};
