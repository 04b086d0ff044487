// Frame sharpening of the multi-frame cores: an unsharp mask in place,
//     plane = blur + amount x (plane - blur),
// with blur a small fixed Gaussian of the plane, done entirely with saturating
// whole-plane kit operations.
//
// `PlaneTriple<T>` is the scratch of the mask: the blur and the detail planes.
// A core makes one triple per call and sharpens every frame of its window with
// it, so the scratch is allocated once for all frames of one size.
//
// Rules:
//  - Every call first sizes the three planes to the plane it is given (all three
//    reallocated when the size differs, nothing allocated for a zero area), even
//    when the amount then changes nothing.
//  - An amount not greater than 1.05 (compared in double precision: the float
//    1.05 lies just below and does nothing; NaN does nothing) leaves the plane
//    unchanged.
//  - The amount acts in steps of 1/32: m = trunc(min(amount, 8) x 32); the 8-bit
//    operations cap m at 255 (7.96875), the 16-bit one reaches 256 (8.0).
//  - Blur: the kit's 3 x 3 Gaussian (wide = 0) or its 5 x 5 Gaussian (wide != 0)
//    over the plane inset by 1 (2); the ring outside that inset takes the plane's
//    own samples, so the ring of a sharpened plane stays as it was.
//  - 8-bit: plane = clamp(blur + round(m (plane - blur) / 32), 0, 255), with the
//    positive and the negative detail held in two unsigned planes (detailPlus,
//    detailMinus). 16-bit: plane = sat16(blur + sat16(round(m sat16(plane - blur)
//    / 32))); results are not clamped to 0..32767 and may be negative.
//    Rounding is to nearest with ties to even.
//  - A plane too small for the blur (below 3 x 3, or 5 x 5 with wide) has a blur
//    equal to itself and is left unchanged.
//
// Failures: MemoryException when a scratch plane cannot be allocated; the triple
// keeps what it holds and releases it when destroyed. A triple belongs to one
// core call on one thread.
#pragma once

#include <type_traits>

#include "image/plane.h"

template <typename T>
class PlaneTriple {
public:
    Plane<T> blur;         // the Gaussian of the plane being sharpened
    Plane<T> detailPlus;   // 8-bit: positive detail x m / 32; 16-bit: the signed detail x m / 32
    Plane<T> detailMinus;  // 8-bit: negative detail x m / 32; 16-bit: sized, unused

    PlaneTriple() = default;
    PlaneTriple(const PlaneTriple&) = delete;
    PlaneTriple& operator=(const PlaneTriple&) = delete;
    ~PlaneTriple() = default;

    // One 8-bit plane in place.
    void sharpen_8u(Plane<unsigned char>& plane, float amount, int wide) requires std::is_same_v<T, unsigned char>;
    // Planes 0, 1, 2 in place, each with its own amount (the common wide flag).
    void sharpen_8u_P3(Planes3<unsigned char>& planes, const float amounts[3],
                       int wide) requires std::is_same_v<T, unsigned char>;
    // One signed 16-bit plane in place.
    void sharpen_16s(Plane<short>& plane, float amount, int wide) requires std::is_same_v<T, short>;

    // Sizes the three planes to w x h (kept when already of that size).
    void resize(int w, int h);
};

namespace plane_triple_detail {

// The multiplier of an amount in 1/32 steps, at most `cap`; 0 when the amount
// does not exceed 1.05 (nothing to do).
int sharpenMultiplier(float amount, int cap);

}  // namespace plane_triple_detail

extern template class PlaneTriple<unsigned char>;
extern template class PlaneTriple<short>;
