// Compare and masked operations: element-wise operations of the row engine
// (kit_pointwise.h). The comparison code is resolved once per call into one of
// five instantiations, so the row loops hold no switch.
#include "kit/kit_compare.h"

#include "kit/kit_engine.h"
#include "kit/kit_pointwise.h"

namespace {

using kit::pw::Src;

// Stateless comparison functors. The member template lets one functor type serve 8u, 16s and 32f,
// and each uses the built-in operator of the element type with no widening.
struct Less {
    template <typename T>
    KIT_INLINE bool operator()(T a, T b) const {
        return a < b;
    }
};
struct LessEq {
    template <typename T>
    KIT_INLINE bool operator()(T a, T b) const {
        return a <= b;
    }
};
struct Equal {
    template <typename T>
    KIT_INLINE bool operator()(T a, T b) const {
        return a == b;
    }
};
struct GreaterEq {
    template <typename T>
    KIT_INLINE bool operator()(T a, T b) const {
        return a >= b;
    }
};
struct Greater {
    template <typename T>
    KIT_INLINE bool operator()(T a, T b) const {
        return a > b;
    }
};

// Calls run(comparison) for a KitCmpOp code; false for an unknown code.
template <typename Run>
bool withComparison(int op, Run&& run) {
    // Turns the run-time code into a compile-time functor type. The generic lambda passed as run
    // is instantiated once per code, and the row loop it starts has the comparison inlined.
    switch (op) {
        case kitCmpLess: run(Less{}); return true;
        case kitCmpLessEq: run(LessEq{}); return true;
        case kitCmpEq: run(Equal{}); return true;
        case kitCmpGreaterEq: run(GreaterEq{}); return true;
        case kitCmpGreater: run(Greater{}); return true;
        default: return false;
    }
}

// Maps the boolean to a full byte, 255 or 0, so the masked copy and set can later test the mask
// with m != 0. Cmp is built for each sample, but it is empty, so this costs nothing.
template <typename Cmp>
struct MaskOf {
    template <typename T>
    KIT_INLINE kit8u operator()(T a, T b) const {
        return Cmp{}(a, b) ? kit8u{255} : kit8u{0};
    }
};

template <typename Cmp, typename T>
struct MaskOfConst {
    // The constant is the second operand: with kitCmpLess and value 10, sample 7 gives 255 and
    // sample 12 gives 0.
    T value;
    KIT_INLINE kit8u operator()(T a) const { return Cmp{}(a, value) ? kit8u{255} : kit8u{0}; }
};

// Relies on the five codes being consecutive from kitCmpLess to kitCmpGreater. Any code that
// passes here has a case in withComparison, so its false return needs no check.
bool validOp(int op) { return op >= kitCmpLess && op <= kitCmpGreater; }

template <typename T>
int compareImages(const T* src1, int src1Step, const T* src2, int src2Step, kit8u* mask, int maskStep, ImSize roi,
                  int op) {
    // Null and size errors are tested before the op, which gives the documented status order.
    // Nothing is written until all checks pass.
    if (const int st = kit::checkImage(roi, src1, src2, mask)) return st;
    if (!validOp(op)) return kitStsBadArgErr;
    withComparison(op, [&](auto cmp) {
        // One output channel: the functor receives one sample of src1 and one of src2 and returns
        // the mask byte.
        kit::pw::image<false>(MaskOf<decltype(cmp)>{}, roi, 1, mask, maskStep, Src<T>{src1, src1Step},
                              Src<T>{src2, src2Step});
    });
    return kitStsNoErr;
}

template <typename T>
int compareConst(const T* src, int srcStep, T value, kit8u* mask, int maskStep, ImSize roi, int op) {
    if (const int st = kit::checkImage(roi, src, mask)) return st;
    if (!validOp(op)) return kitStsBadArgErr;
    withComparison(op, [&](auto cmp) {
        kit::pw::image<false>(MaskOfConst<decltype(cmp), T>{value}, roi, 1, mask, maskStep, Src<T>{src, srcStep});
    });
    return kitStsNoErr;
}

// d = m ? s : d, stored unconditionally so that the loop is a packed blend.
struct TakeWhereMask {
    // Any non-zero mask byte selects the source, not only 255: a mask byte of 1 copies the sample.
    template <typename T>
    KIT_INLINE T operator()(T d, T s, kit8u m) const {
        return m != 0 ? s : d;
    }
};

template <typename T>
struct SetWhereMask {
    T value;
    KIT_INLINE T operator()(T d, kit8u m) const { return m != 0 ? value : d; }
};

template <typename T>
int copyMasked(const T* src, int srcStep, T* dst, int dstStep, ImSize roi, const kit8u* mask, int maskStep) {
    if (const int st = kit::checkImage(roi, src, dst, mask)) return st;
    // The mask is passed as a second source after src, matching the (d, s, m) order of
    // TakeWhereMask. The leading d is the current destination sample.
    kit::pw::image<true>(TakeWhereMask{}, roi, 1, dst, dstStep, Src<T>{src, srcStep}, Src<kit8u>{mask, maskStep});
    return kitStsNoErr;
}

}  // namespace

int kitCompare_8u_C1(const kit8u* src1, int src1Step, const kit8u* src2, int src2Step, kit8u* mask, int maskStep,
                     ImSize roi, int op) {
    return compareImages(src1, src1Step, src2, src2Step, mask, maskStep, roi, op);
}
int kitCompare_16s_C1(const kit16s* src1, int src1Step, const kit16s* src2, int src2Step, kit8u* mask, int maskStep,
                      ImSize roi, int op) {
    return compareImages(src1, src1Step, src2, src2Step, mask, maskStep, roi, op);
}
int kitCompareC_16s_C1(const kit16s* src, int srcStep, kit16s value, kit8u* mask, int maskStep, ImSize roi, int op) {
    return compareConst(src, srcStep, value, mask, maskStep, roi, op);
}
int kitCompareC_32f_C1(const kit32f* src, int srcStep, kit32f value, kit8u* mask, int maskStep, ImSize roi, int op) {
    return compareConst(src, srcStep, value, mask, maskStep, roi, op);
}

int kitCopyMasked_8u_C1(const kit8u* src, int srcStep, kit8u* dst, int dstStep, ImSize roi, const kit8u* mask,
                        int maskStep) {
    return copyMasked(src, srcStep, dst, dstStep, roi, mask, maskStep);
}
int kitCopyMasked_16s_C1(const kit16s* src, int srcStep, kit16s* dst, int dstStep, ImSize roi, const kit8u* mask,
                         int maskStep) {
    return copyMasked(src, srcStep, dst, dstStep, roi, mask, maskStep);
}
int kitCopyMasked_32f_C1(const kit32f* src, int srcStep, kit32f* dst, int dstStep, ImSize roi, const kit8u* mask,
                         int maskStep) {
    return copyMasked(src, srcStep, dst, dstStep, roi, mask, maskStep);
}

// Same check order as copyMasked. Besides the mask, the only input is the destination, so each
// stored sample is either value or its own old value.
int kitSetMasked_16s_C1(kit16s value, kit16s* dst, int dstStep, ImSize roi, const kit8u* mask, int maskStep) {
    if (const int st = kit::checkImage(roi, dst, mask)) return st;
    kit::pw::image<true>(SetWhereMask<kit16s>{value}, roi, 1, dst, dstStep, Src<kit8u>{mask, maskStep});
    return kitStsNoErr;
}
