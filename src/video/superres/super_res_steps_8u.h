// The single-plane 8-bit steps of the 2x super-resolution cores' traits
// (super_res_core.h), shared by the one-plane 8-bit member and the three-plane
// member, which runs them on luma.
#pragma once

#include <cstddef>

#include "filters/gauss_filters.h"
#include "image/plane.h"
#include "kit/kit.h"
#include "video/superres/super_res_core.h"

namespace super_res {

struct Steps8u {
    // The gradient map of the plane whose work region starts at `at` (row step
    // `step`): g = |L(x + 1, y) - L(x, y)|, scratch = |L(x, y + 1) - L(x, y)|, then g
    // = their rounded mean and its Gaussian (scratch as the blur's work plane).
    static void gradientAt(const unsigned char* at, int step, Plane<unsigned char>& g, Plane<unsigned char>& scratch,
                           ImSize size) {
        kitAbsDiff_8u_C1(at + 1, step, at, step, g.data, g.step, size);
        kitAbsDiff_8u_C1(plane_detail::offsetBytes(at, static_cast<std::ptrdiff_t>(step)), step, at, step,
                         scratch.data, scratch.step, size);
        kitAdd_8u_C1ISfs(scratch.data, scratch.step, g.data, g.step, size, 1);
        gaussBlur_8u_C1I(g, kGradientSigma, kGradientSigma, scratch);
    }
    static void subC(int c, Plane<unsigned char>& p, ImSize size, int sf) {
        kitSubC_8u_C1ISfs(static_cast<unsigned char>(c), p.data, p.step, size, sf);
    }
    static void thresholdGT(Plane<unsigned char>& p, ImSize size, int t) {
        kitThresholdGT_8u_C1I(p.data, p.step, size, static_cast<unsigned char>(t));
    }
};

}  // namespace super_res
