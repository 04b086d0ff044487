// PlaneView: one plane seen as (first sample, row step in bytes, size), so that
// code can treat a Plane record and one plane of a Planes3 record alike.
#pragma once

#include <cstddef>

#include "image/plane.h"

template <typename T>
struct PlaneView {
    T* data;
    int step;
    int width;
    int height;

    T* row(int y) const { return plane_detail::offsetBytes(data, static_cast<std::ptrdiff_t>(y) * step); }
    T* at(int x, int y) const { return row(y) + x; }
};

template <typename T>
PlaneView<T> planeView(const Plane<T>& p) {
    return {p.data, p.step, p.width, p.height};
}

template <typename T>
PlaneView<T> planeView(const Planes3<T>& p, int k) {
    return {p.plane(k), p.step, p.width, p.height};
}
