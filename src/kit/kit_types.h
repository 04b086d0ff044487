// Basic types and conventions shared by every operation of the image-primitive kit.
//
// Conventions (all kit operations):
//  - Images are addressed as (pointer to the first sample of the region, row step in
//    bytes); each image has its own step; pointers need not be aligned.
//  - Every operation returns an int status: 0 success, negative error with nothing
//    written, positive warning with the result written.
//  - Element types in names: 8u, 16s, 16u, 32s, 32f, 32fc; layouts C1, C3, C4, AC4
//    (four samples of which the fourth is neither read nor written), P3 (three planes).
#pragma once

#include <cstddef>
#include <cstdint>

using kit8u = std::uint8_t;
using kit16s = std::int16_t;
using kit16u = std::uint16_t;
using kit32s = std::int32_t;
using kit32f = float;

// Interleaved complex float, as the FFT library's real-to-complex output.
struct kit32fc {
    float re;
    float im;
};

// Size of a region, in pixels.
struct ImSize {
    int width;
    int height;
};

// Region {x, y, width, height}, in pixels.
struct ImRect {
    int x;
    int y;
    int width;
    int height;
};

// Position {x, y}, in pixels (mask anchors).
struct ImPoint {
    int x;
    int y;
};

// Status codes.
enum KitStatus : int {
    kitStsNoErr = 0,
    kitStsNullPtrErr = -8,   // a required pointer is null
    kitStsSizeErr = -6,      // empty or negative region or length
    kitStsStepErr = -14,     // a row step that cannot hold the region's row
    kitStsBadArgErr = -5,    // an argument outside its range (rounding mode, scale factor...)
    kitStsMemAllocErr = -9,  // memory could not be obtained
    kitStsNoOperation = 1,   // warning: nothing to do (resize source region outside the source)
    kitStsDivByZero = 6,     // warning: a division by zero occurred (IEEE result written)
};

// Rounding modes of float-to-integer conversions. Independent of the rounding
// mode the calling thread has set.
enum KitRoundMode : int {
    kitRndZero = 0,  // toward zero
    kitRndNear = 1,  // to nearest, ties to even
};

// Comparison operators of the compare operations (first operand op second).
enum KitCmpOp : int {
    kitCmpLess = 0,
    kitCmpLessEq = 1,
    kitCmpEq = 2,
    kitCmpGreaterEq = 3,
    kitCmpGreater = 4,
};
