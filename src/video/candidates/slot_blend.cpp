// Gaussian weighting of ranked slots: the table and the blend as whole-region
// kit operations on the caller's work planes.
#include "video/candidates/slot_blend.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "image/plane_routines.h"
#include "kit/kit.h"
#include "video/candidates/block_candidates.h"

SlotCoreWork::SlotCoreWork(int width, int height, int count)
    : D(width, height),
      T(width, height),
      E(width, height),
      Fl(width, height),
      M(width, height),
      V(width, height),
      blend(width, height) {
    fillPlane(static_cast<unsigned char>(0), M);
    slots.allocate(count, width, height);
}

void slotWeightTable_8u(float level, unsigned char table[256]) {
    // The negated test also catches NaN, so no division by 0 or by NaN reaches the curve.
    if (!(level > 0.0f)) {
        table[0] = 255;
        std::fill_n(table + 1, 255, static_cast<unsigned char>(0));
        return;
    }
    for (int i = 0; i < 256; ++i) {
        const float q = static_cast<float>(i) / level;
        const float q2 = q * q;
        // Level 16, i = 16: q = 1, w = 255 x e^-1 ≈ 93.8, and truncation stores 93; i = 0 always
        // gives 255.
        const double w = 255.0 * std::exp(-static_cast<double>(q2));  // 0..255
        table[i] = static_cast<unsigned char>(static_cast<int>(w));
    }
}

void blendSlots_8u_P3(Planes3<unsigned char>& base, int x, int y, const CandidateSlots<unsigned char>& slots,
                      int n, const unsigned char table[256], float baseWeight, float weightFloor,
                      SlotBlendPlanes& work, Plane<unsigned char>* confidence) {
    const ImSize r = work.weightSum.size();
    // An empty work region leaves base untouched.
    if (r.width <= 0 || r.height <= 0) return;
    // baseWeight 0 with weightFloor 0.05 gives bw = 0.05, so S stays positive and its reciprocal
    // stays finite.
    const float bw = std::max(255.0f * baseWeight, weightFloor);
    const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(y) * base.step;
    // All three base planes share one step, so one byte offset plus x points at (x, y) in each
    // plane.
    auto basePlane = [&](int k) { return plane_detail::offsetBytes(base.plane(k), rowBytes) + x; };
    const int as = work.accum.step;

    for (int k = 0; k < 3; ++k) {
        kitConvert_8u32f_C1(basePlane(k), base.step, work.accum.plane(k), as, r);
        kitMulC_32f_C1I(bw, work.accum.plane(k), as, r);
    }
    fillPlane(bw, work.weightSum);
    // n is capped at the slot count; a count of 0 or less blends no slots.
    n = std::min(n, slots.count());
    for (int i = 0; i < n; ++i) {
        const Plane<unsigned char>& c = slots.cost(i);
        const Planes3<unsigned char>& v = slots.value(i);
        applyLut_8u(c.data, c.step, work.weight.data, work.weight.step, r, table);
        kitConvert_8u32f_C1(work.weight.data, work.weight.step, work.scratch.data, work.scratch.step, r);
        kitAdd_32f_C1I(work.scratch.data, work.scratch.step, work.weightSum.data, work.weightSum.step, r);
        for (int k = 0; k < 3; ++k)
            kitAddProduct_8u32f_C1I(work.weight.data, work.weight.step, v.plane(k), v.step, work.accum.plane(k), as,
                                    r);
    }
    // The confidence is taken from S before scratch is reused for 1 / S. For example, bw 255 plus
    // one slot weight 255 gives 510 x 0.5 = 255.
    if (confidence != nullptr) {
        kitMulC_32f_C1(work.weightSum.data, work.weightSum.step, 0.5f, work.scratch.data, work.scratch.step, r);
        kitConvert_32f8u_C1(work.scratch.data, work.scratch.step, confidence->data, confidence->step, r, kitRndNear);
    }
    fillPlane(1.0f, work.scratch);
    // The in-place divide turns scratch into 1 / S, so each plane needs one multiply rather than
    // one divide.
    kitDiv_32f_C1I(work.weightSum.data, work.weightSum.step, work.scratch.data, work.scratch.step, r);
    for (int k = 0; k < 3; ++k) {
        kitMul_32f_C1I(work.scratch.data, work.scratch.step, work.accum.plane(k), as, r);
        kitConvert_32f8u_C1(work.accum.plane(k), as, basePlane(k), base.step, r, kitRndNear);
    }
}
