// Eight floats as one value, for the row kernels of the kit: two SSE registers
// on the baseline path, one AVX register on the AVX2 path; the same IEEE
// operation on every lane either way.
//
// Only kernel sources of the kit include this header: a vector type never
// appears in an interface (passed by value, its registers would depend on the
// instruction set a caller was compiled for).
#pragma once

#include <cstring>

#include "kit/kit_engine.h"

namespace kit {

typedef float Lanes __attribute__((vector_size(32)));

// Unaligned loads and stores of a value of floats (a float, eight lanes or any
// other vector of floats) through memcpy, which the compiler turns into moves.
// Values pass by reference, so no call passes a vector across an ABI. The
// helpers are static, as a kernel source's own helpers would be: with shared,
// externally visible ones GCC compiles some of the kernels (the patch
// transforms' AVX2 code) differently.
template <typename T>
KIT_INLINE static void load(T& x, const float* p) {
    std::memcpy(&x, p, sizeof x);
}

template <typename T>
KIT_INLINE static void store(float* p, const T& x) {
    std::memcpy(p, &x, sizeof x);
}

}  // namespace kit
