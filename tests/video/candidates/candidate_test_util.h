// Shared helpers of the candidate buffer and blend tests: one adapter per buffer
// class and sample access on plane records.
#pragma once

#include "image/plane.h"
#include "video/candidates/candidate_buffers.h"
#include "video/plane_fills.h"

namespace kelvo_test {

struct Kind16s {
    using Buffer = CCandidates16s;
    using Cost = short;
    using Value = Plane<short>;
    static constexpr int planes = 1;
    static constexpr int maxCost = 32767;
    static constexpr int maxValue = 32767;
};
struct Kind8u {
    using Buffer = CCandidates8u;
    using Cost = unsigned char;
    using Value = Plane<unsigned char>;
    static constexpr int planes = 1;
    static constexpr int maxCost = 255;
    static constexpr int maxValue = 255;
};
struct Kind8uP3 {
    using Buffer = CCandidates8uP3;
    using Cost = unsigned char;
    using Value = Planes3<unsigned char>;
    static constexpr int planes = 3;
    static constexpr int maxCost = 255;
    static constexpr int maxValue = 255;
};

template <typename T>
T& at(const Plane<T>& p, int x, int y) {
    return p.row(y)[x];
}
// Sample (x, y) of plane k of a value record (k ignored for one plane).
template <typename T>
T& at(const Plane<T>& p, int, int x, int y) {
    return p.row(y)[x];
}
template <typename T>
T& at(const Planes3<T>& p, int k, int x, int y) {
    return p.row(k, y)[x];
}

}  // namespace kelvo_test
