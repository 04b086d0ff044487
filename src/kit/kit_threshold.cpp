// Thresholds: element-wise operations of the row engine (kit_pointwise.h),
// in place, with one threshold (C1) or one per channel (C3, AC4).
#include "kit/kit_threshold.h"

#include <array>

#include "kit/kit_engine.h"
#include "kit/kit_pointwise.h"

namespace {

// Written so that the comparison is false for a NaN sample or threshold and the
// sample is kept: these are the packed max/min instructions' own semantics.
struct Below {  // x < t -> t
    template <typename T>
    KIT_INLINE T operator()(T x, T t) const {
        return x < t ? t : x;
    }
};
struct Above {  // x > t -> t
    template <typename T>
    KIT_INLINE T operator()(T x, T t) const {
        return x > t ? t : x;
    }
};

// One threshold for every sample.
template <typename Cmp, typename T>
struct Fixed {
    T t;
    KIT_INLINE T operator()(T x) const { return Cmp{}(x, t); }
};

template <typename Cmp, typename T>
int oneThreshold(T* srcDst, int srcDstStep, ImSize roi, T threshold) {
    if (const int st = kit::checkImage(roi, srcDst)) return st;
    kit::pw::image<true>(Fixed<Cmp, T>{threshold}, roi, 1, srcDst, srcDstStep);
    return kitStsNoErr;
}

template <typename Cmp, typename T>
int threeThresholds(T* srcDst, int srcDstStep, ImSize roi, const T threshold[3]) {
    if (const int st = kit::checkImage(roi, srcDst, threshold)) return st;
    kit::pw::imagePattern<true, 3>(Cmp{}, std::array<T, 3>{threshold[0], threshold[1], threshold[2]}, roi, srcDst,
                                   srcDstStep);
    return kitStsNoErr;
}

template <typename Cmp, typename T>
int threeThresholdsAC4(T* srcDst, int srcDstStep, ImSize roi, const T threshold[3]) {
    if (const int st = kit::checkImage(roi, srcDst, threshold)) return st;
    kit::pw::imageAC4(Cmp{}, std::array<T, 3>{threshold[0], threshold[1], threshold[2]}, roi, srcDst, srcDstStep);
    return kitStsNoErr;
}

}  // namespace

// name, comparison, element type, form
#define KIT_THRESHOLD_TABLE(X)                \
    X(kitThresholdLT_32f_C1I, Below, kit32f, One) \
    X(kitThresholdLT_16s_C1I, Below, kit16s, One) \
    X(kitThresholdGT_32f_C1I, Above, kit32f, One) \
    X(kitThresholdGT_8u_C1I, Above, kit8u, One)   \
    X(kitThresholdGT_16s_C1I, Above, kit16s, One) \
    X(kitThresholdGT_16u_C1I, Above, kit16u, One) \
    X(kitThresholdLT_32f_C3I, Below, kit32f, C3)  \
    X(kitThresholdGT_32f_C3I, Above, kit32f, C3)  \
    X(kitThresholdGT_16u_C3I, Above, kit16u, C3)  \
    X(kitThresholdLT_16s_AC4I, Below, kit16s, AC4) \
    X(kitThresholdGT_16u_AC4I, Above, kit16u, AC4)

#define KIT_THRESHOLD_One(NAME, CMP, T)                                     \
    int NAME(T* srcDst, int srcDstStep, ImSize roi, T threshold) {          \
        return oneThreshold<CMP, T>(srcDst, srcDstStep, roi, threshold);    \
    }
#define KIT_THRESHOLD_C3(NAME, CMP, T)                                       \
    int NAME(T* srcDst, int srcDstStep, ImSize roi, const T threshold[3]) {  \
        return threeThresholds<CMP, T>(srcDst, srcDstStep, roi, threshold);  \
    }
#define KIT_THRESHOLD_AC4(NAME, CMP, T)                                        \
    int NAME(T* srcDst, int srcDstStep, ImSize roi, const T threshold[3]) {    \
        return threeThresholdsAC4<CMP, T>(srcDst, srcDstStep, roi, threshold); \
    }
#define KIT_THRESHOLD_DEFINE(NAME, CMP, T, FORM) KIT_THRESHOLD_##FORM(NAME, CMP, T)

KIT_THRESHOLD_TABLE(KIT_THRESHOLD_DEFINE)

#undef KIT_THRESHOLD_DEFINE
#undef KIT_THRESHOLD_AC4
#undef KIT_THRESHOLD_C3
#undef KIT_THRESHOLD_One
#undef KIT_THRESHOLD_TABLE
