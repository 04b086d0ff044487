#include "filters/gauss_filters.h"

#include <cstdint>

#include "kit/kit_parallel_policy.h"
#include "image/plane_routines.h"
#include "image/plane_view.h"
#include "image/team_loop.h"
#include "kit/kit.h"

namespace {

// A kit 1-D filter with the taps of an integer kernel (and its divisor) or of a
// float kernel.
template <typename F, typename T>
void applyKernel(F filter, const T* s, int ss, T* d, int ds, ImSize roi, const GaussIntKernel& k) {
    filter(s, ss, d, ds, roi, k.taps, k.size, k.anchor, k.divisor);
}
template <typename F, typename T>
void applyKernel(F filter, const T* s, int ss, T* d, int ds, ImSize roi, const GaussFloatKernel& k) {
    filter(s, ss, d, ds, roi, k.taps, k.size, k.anchor);
}

// The kit's column and row passes and row copy of one element type, with the
// kernel record they take.
template <typename T, typename K, auto Column, auto Row, auto Copy>
struct KitPasses {
    using Kernel = K;
    static void column(const T* s, int ss, T* d, int ds, ImSize roi, const K& k) {
        applyKernel(Column, s, ss, d, ds, roi, k);
    }
    static void row(const T* s, int ss, T* d, int ds, ImSize roi, const K& k) {
        applyKernel(Row, s, ss, d, ds, roi, k);
    }
    static void copy(const T* s, int ss, T* d, int ds, ImSize roi) { Copy(s, ss, d, ds, roi); }
};

template <typename T>
struct Passes;
template <>
struct Passes<kit8u> : KitPasses<kit8u, GaussIntKernel, kitFilterColumn_8u_C1, kitFilterRow_8u_C1, kitCopy_8u_C1> {};
template <>
struct Passes<kit16s>
    : KitPasses<kit16s, GaussIntKernel, kitFilterColumn_16s_C1, kitFilterRow_16s_C1, kitCopy_16s_C1> {};
template <>
struct Passes<kit32f>
    : KitPasses<kit32f, GaussFloatKernel, kitFilterColumn_32f_C1, kitFilterRow_32f_C1, kitCopy_32f_C1> {};

template <typename T>
void copyWhole(const PlaneView<T>& from, const PlaneView<T>& to) {
    Passes<T>::copy(from.data, from.step, to.data, to.step, ImSize{from.width, from.height});
}

// Copies rows 0..b-1 and h-b..h-1 of `from` into `to` (all rows when h <= 2b):
// the rows of a fresh scratch that a vertical pass does not write.
template <typename S, typename T>
void copyBandRows(const PlaneView<S>& from, const PlaneView<T>& to, int b) {
    const int h = from.height;
    const int top = b < h ? b : h;
    const int bottomStart = h - b > top ? h - b : top;
    if (top > 0) Passes<T>::copy(from.data, from.step, to.data, to.step, ImSize{from.width, top});
    if (h - bottomStart > 0)
        Passes<T>::copy(from.row(bottomStart), from.step, to.row(bottomStart), to.step,
                        ImSize{from.width, h - bottomStart});
}

// The separable scheme of the in-place blurs on plane p through scratch s (at
// least p's size). A null kernel skips its pass (the plane is copied instead);
// each pass leaves a band of its kernel's anchor. freshScratch: s holds nothing
// of the caller's, so its band rows are first set from p.
template <typename T>
void blurSeparable(const PlaneView<T>& p, const PlaneView<T>& s, const typename Passes<T>::Kernel* vertical,
                   const typename Passes<T>::Kernel* horizontal, bool freshScratch) {
    const int w = p.width, h = p.height;
    if (vertical != nullptr) {
        const int b = vertical->anchor;
        if (freshScratch) copyBandRows(p, s, b);
        if (w > 0 && h - 2 * b > 0)
            Passes<T>::column(p.row(b), p.step, s.row(b), s.step, ImSize{w, h - 2 * b}, *vertical);
    } else {
        copyWhole(p, s);
    }
    if (horizontal != nullptr) {
        const int b = horizontal->anchor;
        if (h > 0 && w - 2 * b > 0)
            Passes<T>::row(s.at(b, 0), s.step, p.at(b, 0), p.step, ImSize{w - 2 * b, h}, *horizontal);
    } else {
        copyWhole(PlaneView<T>{s.data, s.step, w, h}, p);
    }
}

// Scratch rules (see the header). Both return true when the scratch was
// reallocated, so it holds nothing of the caller's.
template <typename T>
bool fitExactly(Plane<T>& scratch, int w, int h) {
    if (scratch.width == w && scratch.height == h && scratch.holds()) return false;
    scratch.reallocate(w, h);
    return true;
}

template <typename T>
bool fitAtLeast(Plane<T>& scratch, int w, int h) {
    if (scratch.width >= w && scratch.height >= h && scratch.holds()) return false;
    scratch.reallocate(w, h);
    return true;
}

template <typename T>
void fitAtLeast(Planes3<T>& planes, int w, int h) {
    if (planes.width >= w && planes.height >= h && planes.holds()) return;
    planes.reallocate(w, h);
}

// ---- 3 x 3 Gaussian ------------------------------------------------------------------

template <typename T>
int gauss3x3(const PlaneView<const T>& src, Plane<T>& dst) {
    const int w = src.width, h = src.height;
    fitAtLeast(dst, w, h);
    if (w <= 2 || h <= 2) return 1;
    const ImSize inner{w - 2, h - 2};
    if constexpr (sizeof(T) == 1)
        kitFilterGauss_8u_C1(src.at(1, 1), src.step, dst.row(1) + 1, dst.step, inner, kitMask3x3);
    else
        kitFilterGauss_16s_C1(src.at(1, 1), src.step, dst.row(1) + 1, dst.step, inner, kitMask3x3);
    return 1;
}

// ---- 9-tap blurs -----------------------------------------------------------------------

// The kernels of one plane: null for an axis at or below the threshold.
struct AxisKernels {
    GaussIntKernel v, h;
    bool hasV, hasH;
    AxisKernels(float sigmaX, float sigmaY, SigmaSquare square)
        : hasV(gaussAxisFiltered(sigmaY)), hasH(gaussAxisFiltered(sigmaX)) {
        if (hasV) v = gaussKernel9(sigmaY, square);
        if (hasH) h = gaussKernel9(sigmaX, square);
    }
    const GaussIntKernel* vertical() const { return hasV ? &v : nullptr; }
    const GaussIntKernel* horizontal() const { return hasH ? &h : nullptr; }
};

template <typename T>
int blur9Caller(Plane<T>& plane, float sigmaX, float sigmaY, Plane<T>& scratch) {
    if (!gaussAxisFiltered(sigmaX) && !gaussAxisFiltered(sigmaY)) return 0;
    const bool fresh = fitExactly(scratch, plane.width, plane.height);
    const AxisKernels k(sigmaX, sigmaY, SigmaSquare::exact);
    blurSeparable(planeView(plane), planeView(scratch), k.vertical(), k.horizontal(), fresh);
    return 1;
}

template <typename T>
void blur9Planes3(Planes3<T>& planes, const float sigmaX[3], const float sigmaY[3], Plane<T>& scratch, bool fresh,
                  SigmaSquare square) {
    for (int c = 0; c < 3; ++c) {
        const AxisKernels k(sigmaX[c], sigmaY[c], square);
        blurSeparable(planeView(planes, c), planeView(scratch), k.vertical(), k.horizontal(), fresh);
    }
}

bool anyFiltered(const float sigmaX[3], const float sigmaY[3]) {
    for (int c = 0; c < 3; ++c)
        if (gaussAxisFiltered(sigmaX[c]) || gaussAxisFiltered(sigmaY[c])) return true;
    return false;
}

// ---- float blurs of three planes --------------------------------------------------------

void blurFloatPlane(const PlaneView<const float>& src, const PlaneView<float>& tmp, const PlaneView<float>& dst,
                    const GaussFloatKernel& k, bool freshTmp) {
    const int w = src.width, h = src.height, b = k.anchor;
    if (freshTmp) copyBandRows(src, tmp, b);
    if (w > 0 && h - 2 * b > 0)
        kitFilterColumn_32f_C1(src.row(b), src.step, tmp.row(b), tmp.step, ImSize{w, h - 2 * b}, k.taps, k.size,
                               k.anchor);
    if (h > 0 && w - 2 * b > 0)
        kitFilterRow_32f_C1(tmp.at(b, 0), tmp.step, dst.at(b, 0), dst.step, ImSize{w - 2 * b, h}, k.taps, k.size,
                            k.anchor);
}

PlaneView<const float> constView(const Planes3<float>& p, int k) { return {p.plane(k), p.step, p.width, p.height}; }

}  // namespace

// ---- 3 x 3 Gaussians ---------------------------------------------------------------------------

int gauss3x3_16s_C1(const Plane<short>& src, Plane<short>& dst) {
    return gauss3x3<short>(PlaneView<const short>{src.data, src.step, src.width, src.height}, dst);
}

int gauss3x3_8u_C1(const Plane<unsigned char>& src, Plane<unsigned char>& dst) {
    return gauss3x3<unsigned char>(PlaneView<const unsigned char>{src.data, src.step, src.width, src.height}, dst);
}

int gauss3x3_8u_P3C1(const Planes3<unsigned char>& src, Plane<unsigned char>& dst) {
    return gauss3x3<unsigned char>(PlaneView<const unsigned char>{src.plane0, src.step, src.width, src.height}, dst);
}

// ---- 9-tap integer blurs -------------------------------------------------------------------------

int gaussBlur_8u_C1I(Plane<unsigned char>& plane, float sigmaX, float sigmaY, Plane<unsigned char>& scratch) {
    return blur9Caller(plane, sigmaX, sigmaY, scratch);
}

int gaussBlur_16s_C1I(Plane<short>& plane, float sigmaX, float sigmaY, Plane<short>& scratch) {
    return blur9Caller(plane, sigmaX, sigmaY, scratch);
}

int gaussBlurOwn_16s_C1I(Plane<short>& plane, float sigmaX, float sigmaY) {
    if (!gaussAxisFiltered(sigmaX) && !gaussAxisFiltered(sigmaY)) return 0;
    Plane<short> scratch(plane.width, plane.height);
    const AxisKernels k(sigmaX, sigmaY, SigmaSquare::single);
    blurSeparable(planeView(plane), planeView(scratch), k.vertical(), k.horizontal(), true);
    return 1;
}

int gaussBlur_8u_P3I(Planes3<unsigned char>& planes, const float sigmaX[3], const float sigmaY[3],
                     Plane<unsigned char>& scratch) {
    const bool fresh = fitAtLeast(scratch, planes.width, planes.height);
    blur9Planes3(planes, sigmaX, sigmaY, scratch, fresh, SigmaSquare::exact);
    return 1;
}

int gaussBlur_16s_P3I(Planes3<short>& planes, const float sigmaX[3], const float sigmaY[3], Plane<short>& scratch) {
    if (!anyFiltered(sigmaX, sigmaY)) return 0;
    const bool fresh = fitAtLeast(scratch, planes.width, planes.height);
    blur9Planes3(planes, sigmaX, sigmaY, scratch, fresh, SigmaSquare::exact);
    return 1;
}

int gaussBlurOwn_16s_P3I(Planes3<short>& planes, const float sigmaX[3], const float sigmaY[3]) {
    if (!anyFiltered(sigmaX, sigmaY)) return 0;
    Plane<short> scratch(planes.width, planes.height);
    blur9Planes3(planes, sigmaX, sigmaY, scratch, true, SigmaSquare::single);
    return 1;
}

// ---- variable-length integer blur ----------------------------------------------------------------

int gaussBlurVar_16s_C1I(Plane<float>& plane, float sigmaX, float sigmaY) {
    const bool runV = gaussAxisFiltered(sigmaY), runH = gaussAxisFiltered(sigmaX);
    if (!runV && !runH) return 0;
    Plane<short> a(plane.width, plane.height), b(plane.width, plane.height);
    convertImage(plane, a);
    GaussIntKernel kv, kh;
    if (runV) kv = gaussKernelVar(sigmaY, true);
    if (runH) kh = gaussKernelVar(sigmaX, false);
    blurSeparable(planeView(a), planeView(b), runV ? &kv : nullptr, runH ? &kh : nullptr, true);
    convertImage(a, plane);
    int margin = runV ? kv.anchor : 0;
    if (runH && kh.anchor > margin) margin = kh.anchor;
    return margin;
}

// ---- 7-tap table blur ------------------------------------------------------------------------------

int gaussBlur7_32f_C1I(Plane<float>& plane, float sigmaX, float sigmaY) {
    Plane<float> scratch(plane.width, plane.height);
    auto tableKernel = [](float sigma) {
        GaussFloatKernel k;
        const float* row = gaussKernel7(sigma);
        for (int i = 0; i < 7; ++i) k.taps[i] = row[i];
        k.size = 7;
        k.anchor = 3;
        return k;
    };
    GaussFloatKernel kv, kh;
    const bool runV = gaussAxisFiltered(sigmaY), runH = gaussAxisFiltered(sigmaX);
    if (runV) kv = tableKernel(sigmaY);
    if (runH) kh = tableKernel(sigmaX);
    blurSeparable(planeView(plane), planeView(scratch), runV ? &kv : nullptr, runH ? &kh : nullptr, true);
    return 1;
}

// ---- float blurs of three planes --------------------------------------------------------------------

int guassFilter(const Planes3<float>& src, Planes3<float>& dst, float sigma) {
    if (!gaussAxisFiltered(sigma)) return 0;
    const GaussFloatKernel k = gaussKernelFloat(sigma);
    fitAtLeast(dst, src.width, src.height);
    Planes3<float> tmp(src.width, src.height);
    // One plane per iteration; each thread touches only its own plane of tmp and
    // dst, the kernel is shared read-only. The kit's passes stay serial inside.
    // At most three threads have work, but the region takes the whole team: a
    // smaller one would make the runtime end the other threads and start them
    // again for the next region. Planes too small to repay waking them run on
    // the calling thread (the results are the same either way).
    runTasksOnTeam(3, worthATeam(std::int64_t{3} * src.width * src.height),
                   [&](int c) { blurFloatPlane(constView(src, c), planeView(tmp, c), planeView(dst, c), k, true); });
    return 1;
}

int gaussBlur_32f_P3(const Planes3<float>& src, Planes3<float>& dst, float sigma, Plane<float>& scratch) {
    if (!gaussAxisFiltered(sigma)) return 0;
    const GaussFloatKernel k = gaussKernelFloat(sigma);
    fitAtLeast(dst, src.width, src.height);
    const bool fresh = fitAtLeast(scratch, src.width, src.height);
    for (int c = 0; c < 3; ++c) blurFloatPlane(constView(src, c), planeView(scratch), planeView(dst, c), k, fresh);
    return 1;
}

// ---- 17-tap table blur ------------------------------------------------------------------------------

int gaussBlur17_32f_C1(const Plane<float>& src, Plane<float>& dst, int type, Plane<float>& scratch) {
    const float* kernel = gaussKernel17(type);
    if (kernel == nullptr) return type - 1;
    const int w = src.width, h = src.height;
    if (w <= 16 || h <= 16) return kitStsSizeErr;  // the horizontal pass would have no area
    fitAtLeast(scratch, w, h);
    fitAtLeast(dst, w, h);
    const PlaneView<const float> s{src.data, src.step, w, h};
    const PlaneView<float> t = planeView(scratch), d = planeView(dst);
    kitFilterColumn_32f_C1(s.row(8), s.step, t.row(8), t.step, ImSize{w, h - 16}, kernel, 17, 8);
    return kitFilterRow_32f_C1(t.at(8, 8), t.step, d.at(8, 8), d.step, ImSize{w - 16, h - 16}, kernel, 17, 8);
}
