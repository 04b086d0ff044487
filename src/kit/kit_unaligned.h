// Element access that relies neither on natural alignment nor on the type the
// memory was written with.
//
// Host buffers may hold 16-bit samples at odd byte steps, and callers address
// sub-regions and single channels by pointer offsets, so a row of T need not
// start on a multiple of sizeof(T). Callers also move bits under another type's
// name (float planes through the 32-bit word copies, int32 tables read as
// 4-byte pixels). Row kernels read and write through these alignment-1,
// may-alias element types: the compiler never assumes alignment (it vectorises
// with unaligned loads and stores) and the accesses stay defined.
#pragma once

#include "kit/kit_engine.h"

namespace kit {

template <typename T>
struct UnalignedOf {
    typedef T __attribute__((aligned(1), may_alias)) type;
};

// T with alignment 1 that may alias any type (const kept).
template <typename T>
using Unaligned = typename UnalignedOf<T>::type;

// Row y of an image (base, step in bytes) as alignment-1 elements.
template <typename T>
KIT_INLINE Unaligned<T>* rowU(T* base, int step, int y) {
    return reinterpret_cast<Unaligned<T>*>(rowPtr(base, step, y));
}

}  // namespace kit
