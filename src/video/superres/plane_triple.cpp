#include "video/superres/plane_triple.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "image/plane_view.h"
#include "kit/kit.h"
#include "kit/kit_engine.h"
#include "kit/kit_row_blocks.h"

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

// m x d / 32 rounded to nearest, ties to even, saturated to 255. With 0 <= d,
// m <= 255 the product and the rounding sum fit 16 bits, so the loop runs in
// 16-bit lanes.
KIT_INLINE std::uint16_t scaledDetail(std::uint16_t d, std::uint16_t m) {
    const auto x = static_cast<std::uint16_t>(d * m);
    const auto q = static_cast<std::uint16_t>(static_cast<std::uint16_t>(x + 15 + ((x >> 5) & 1)) >> 5);
    return q > 255 ? std::uint16_t{255} : q;
}

// The unsharp mask of one row in place, with the two unsigned details:
// plus = sat(plane - blur), minus = sat(blur - plane), each scaled by m / 32
// (rounded, saturated), then plane = sat(sat(blur + plus) - minus): the 8-bit
// steps of the saturating kit operations, per sample.
struct SharpenRows {
    kit8u* plane;
    int planeStep;
    const kit8u* blur;
    int blurStep;
    int width;
    int m;

    KIT_INLINE void operator()(int y) const {
        // Locals: byte stores may alias the record's members as far as the
        // compiler knows, which would keep the loop scalar.
        const int w = width;
        const auto mul = static_cast<std::uint16_t>(m);
        kit8u* __restrict row = kit::rowPtr(plane, planeStep, y);
        const kit8u* __restrict brow = kit::rowPtr(blur, blurStep, y);
        // In row blocks; the update is in place, so the block flush with the
        // row's end keeps the samples done before.
        kit::forRowBlocks<kit8u>(w, [&](int x0, auto n, auto ramp) KIT_INLINE_LAMBDA {
            kit8u* __restrict p = row + x0;
            const kit8u* __restrict b = brow + x0;
            for (int x = 0; x < n; ++x) {
                const kit8u pv = p[x], bv = b[x];
                const std::uint16_t plus = scaledDetail(pv > bv ? static_cast<kit8u>(pv - bv) : kit8u{0}, mul);
                const std::uint16_t minus = scaledDetail(bv > pv ? static_cast<kit8u>(bv - pv) : kit8u{0}, mul);
                const auto sum = static_cast<std::uint16_t>(bv + plus);
                const std::uint16_t up = sum > 255 ? std::uint16_t{255} : sum;
                p[x] = kit::keepDone(ramp, x, static_cast<kit8u>(up > minus ? up - minus : 0), pv);
            }
        });
    }
};

// plane = clamp(blur + round(m (plane - blur) / 32), 0, 255), through the two
// unsigned details, in one pass over the rows.
void sharpenPlane(const PlaneView<kit8u>& p, PlaneTriple<unsigned char>& t, int m, int wide) {
    if (p.width <= 0 || p.height <= 0) return;
    const PlaneView<kit8u> blur = planeView(t.blur);
    blurPlane(p, blur, wide);
    kit::runRows(SharpenRows{p.data, p.step, blur.data, blur.step, p.width, m}, p.height,
                 static_cast<std::size_t>(p.width) * 2, kit::Split::elementwise);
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
