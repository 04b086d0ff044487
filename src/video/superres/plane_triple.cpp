#include "video/superres/plane_triple.h"

#include <algorithm>
#include <cstddef>

#include "image/plane_view.h"
#include "kit/kit.h"

namespace {

void copyRect(const kit8u* s, int ss, kit8u* d, int ds, ImSize r) { kitCopy_8u_C1(s, ss, d, ds, r); }
void copyRect(const kit16s* s, int ss, kit16s* d, int ds, ImSize r) { kitCopy_16s_C1(s, ss, d, ds, r); }
void gauss(const kit8u* s, int ss, kit8u* d, int ds, ImSize r, int mask) {
    kitFilterGauss_8u_C1(s, ss, d, ds, r, mask);
}
void gauss(const kit16s* s, int ss, kit16s* d, int ds, ImSize r, int mask) {
    kitFilterGauss_16s_C1(s, ss, d, ds, r, mask);
}

// blur = the Gaussian of p over p inset by the filter's reach; the ring outside
// the inset is a copy of p's ring (the whole plane when the inset is empty).
template <typename T>
void blurPlane(const PlaneView<T>& p, const PlaneView<T>& blur, int wide) {
    const int ring = wide != 0 ? 2 : 1;
    const int w = p.width, h = p.height;
    const int rows = std::min(ring, h), cols = std::min(ring, w);
    copyRect(p.at(0, 0), p.step, blur.at(0, 0), blur.step, ImSize{w, rows});
    copyRect(p.at(0, h - rows), p.step, blur.at(0, h - rows), blur.step, ImSize{w, rows});
    copyRect(p.at(0, 0), p.step, blur.at(0, 0), blur.step, ImSize{cols, h});
    copyRect(p.at(w - cols, 0), p.step, blur.at(w - cols, 0), blur.step, ImSize{cols, h});
    if (w > 2 * ring && h > 2 * ring)
        gauss(p.at(ring, ring), p.step, blur.at(ring, ring), blur.step, ImSize{w - 2 * ring, h - 2 * ring},
              wide != 0 ? kitMask5x5 : kitMask3x3);
}

// plane = clamp(blur + round(m (plane - blur) / 32), 0, 255), through the two
// unsigned detail planes.
void sharpenPlane(const PlaneView<kit8u>& p, PlaneTriple<unsigned char>& t, int m, int wide) {
    if (p.width <= 0 || p.height <= 0) return;
    const PlaneView<kit8u> blur = planeView(t.blur), plus = planeView(t.detailPlus), minus = planeView(t.detailMinus);
    blurPlane(p, blur, wide);
    const ImSize all{p.width, p.height};
    const auto mul = static_cast<kit8u>(m);
    kitSub_8u_C1Sfs(blur.data, blur.step, p.data, p.step, plus.data, plus.step, all, 0);  // plane - blur
    kitMulC_8u_C1ISfs(mul, plus.data, plus.step, all, 5);
    kitSub_8u_C1Sfs(p.data, p.step, blur.data, blur.step, minus.data, minus.step, all, 0);  // blur - plane
    kitMulC_8u_C1ISfs(mul, minus.data, minus.step, all, 5);
    kitAdd_8u_C1Sfs(blur.data, blur.step, plus.data, plus.step, p.data, p.step, all, 0);
    kitSub_8u_C1ISfs(minus.data, minus.step, p.data, p.step, all, 0);
}

// plane = sat16(blur + sat16(round(m sat16(plane - blur) / 32))).
void sharpenPlane(const PlaneView<kit16s>& p, PlaneTriple<short>& t, int m, int wide) {
    if (p.width <= 0 || p.height <= 0) return;
    const PlaneView<kit16s> blur = planeView(t.blur), detail = planeView(t.detailPlus);
    blurPlane(p, blur, wide);
    const ImSize all{p.width, p.height};
    kitSub_16s_C1Sfs(blur.data, blur.step, p.data, p.step, detail.data, detail.step, all, 0);  // plane - blur
    kitMulC_16s_C1ISfs(static_cast<kit16s>(m), detail.data, detail.step, all, 5);
    kitAdd_16s_C1Sfs(blur.data, blur.step, detail.data, detail.step, p.data, p.step, all, 0);
}

}  // namespace

namespace plane_triple_detail {

int sharpenMultiplier(float amount, int cap) {
    if (!(static_cast<double>(amount) > 1.05)) return 0;  // NaN included
    const float a = std::min(amount, 8.0f);
    return std::min(static_cast<int>(a * 32.0f), cap);
}

}  // namespace plane_triple_detail

template <typename T>
void PlaneTriple<T>::resize(int w, int h) {
    blur.ensureSize(w, h);
    detailPlus.ensureSize(w, h);
    detailMinus.ensureSize(w, h);
}

template <typename T>
void PlaneTriple<T>::sharpen_8u(Plane<unsigned char>& plane, float amount,
                                int wide) requires std::is_same_v<T, unsigned char> {
    resize(plane.width, plane.height);
    const int m = plane_triple_detail::sharpenMultiplier(amount, 255);
    if (m != 0) sharpenPlane(planeView(plane), *this, m, wide);
}

template <typename T>
void PlaneTriple<T>::sharpen_8u_P3(Planes3<unsigned char>& planes, const float amounts[3],
                                   int wide) requires std::is_same_v<T, unsigned char> {
    resize(planes.width, planes.height);
    for (int k = 0; k < 3; ++k) {
        const int m = plane_triple_detail::sharpenMultiplier(amounts[k], 255);
        if (m != 0)
            sharpenPlane(PlaneView<kit8u>{planes.plane(k), planes.step, planes.width, planes.height}, *this, m, wide);
    }
}

template <typename T>
void PlaneTriple<T>::sharpen_16s(Plane<short>& plane, float amount, int wide) requires std::is_same_v<T, short> {
    resize(plane.width, plane.height);
    const int m = plane_triple_detail::sharpenMultiplier(amount, 256);
    if (m != 0) sharpenPlane(planeView(plane), *this, m, wide);
}

template class PlaneTriple<unsigned char>;
template class PlaneTriple<short>;
