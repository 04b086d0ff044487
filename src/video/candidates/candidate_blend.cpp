// The candidate blend: weighted mean of the base estimate and the kept candidates,
// as whole-plane kit operations on the buffer's float planes (see candidate_blend.h).
//
// Order of work, shared by the three classes (the base is written only at the end,
// so a throw leaves it unchanged):
//   1. weight table from the noise level;
//   2. accum = float(base) x bw, weightSum = bw;
//   3. per slot: diff = cost (companion) - ref, saturated, or a copy; weight from the
//      table, and 0 wherever the slot's cost is still the empty cost (no candidate
//      reached it there, or only one as bad as can be): lowering an empty slot's
//      cost by ref would otherwise give its zero or stale value a weight;
//      weightSum += weight; accum += weight x value;
//   4. confidence, when asked for, from weightSum - bw;
//   5. where weightSum is 0 (possible only when bw <= 0): accum = base, weightSum = 1;
//   6. accum x= 1 / weightSum, rounded and saturated into the base's work region.
#include "video/candidates/candidate_blend.h"

#include <cmath>
#include <cstddef>

#include "image/plane_routines.h"
#include "kit/kit.h"
#include "video/candidates/candidate_buffers.h"

namespace candidate_blend {

void weightTable16s(float noiseLevel, std::array<float, kTablePoints>& levels,
                    std::array<float, kTablePoints>& values) {
    const float s = noiseLevel;
    levels = {0.0f,     0.15f * s, 0.25f * s, 0.5f * s, s,        1.25f * s, 1.5f * s,
              1.75f * s, 2.0f * s,  2.25f * s, 3.0f * s, 5.0f * s, 131072.0f};
    values = {1.0f,      0.97775f,  0.93941f,   0.7788f,     0.36788f,    0.20961f, 0.1054f,
              0.046771f, 0.018316f, 0.0063297f, 0.00012341f, 1.3888e-11f, 1e-11f};
}

void weightLut8u(float noiseLevel, std::array<int, 256>& lut) {
    const double s = noiseLevel;
    for (int i = 0; i < 256; ++i) {
        // 0 / 0 at noise level 0: the curve is 1 at d = 0 for every width.
        const double q = (i == 0 && s == 0.0) ? 0.0 : static_cast<double>(i) / s;
        const double w = 255.0 * std::exp(-(q * q));
        lut[static_cast<std::size_t>(i)] = std::isnan(w) ? 0 : static_cast<int>(w);  // truncated; w in [0, 255]
    }
    lut[255] = 0;
}

}  // namespace candidate_blend

namespace {

using candidate_detail::clampSlotRange;
using candidate_detail::coversRegion;

using plane_detail::sampleAt;

// The base estimate's planes at the work region: one plane, or three colour planes.
struct BaseView {
    int planes;
    int step;
    void* origin[3];
};

BaseView viewOf(Plane<short>& b, int x, int y) {
    return {1, b.step, {sampleAt(b.data, b.step, x, y), nullptr, nullptr}};
}
BaseView viewOf(Plane<unsigned char>& b, int x, int y) {
    return {1, b.step, {sampleAt(b.data, b.step, x, y), nullptr, nullptr}};
}
BaseView viewOf(Planes3<unsigned char>& b, int x, int y) {
    return {3,
            b.step,
            {sampleAt(b.plane0, b.step, x, y), sampleAt(b.plane1, b.step, x, y), sampleAt(b.plane2, b.step, x, y)}};
}

// Plane k of an accumulator or a value record (one plane, or three colour planes).
float* accumPlane(Plane<float>& a, int) { return a.data; }
float* accumPlane(Planes3<float>& a, int k) { return a.plane(k); }
const unsigned char* valuePlane(const Plane<unsigned char>& v, int) { return v.data; }
const unsigned char* valuePlane(const Planes3<unsigned char>& v, int k) { return v.plane(k); }

void baseToFloat(const short* src, int srcStep, float* dst, int dstStep, ImSize r) {
    kitConvert_16s32f_C1(src, srcStep, dst, dstStep, r);
}
void baseToFloat(const unsigned char* src, int srcStep, float* dst, int dstStep, ImSize r) {
    kitConvert_8u32f_C1(src, srcStep, dst, dstStep, r);
}
void floatToBase(const float* src, int srcStep, short* dst, int dstStep, ImSize r) {
    kitConvert_32f16s_C1(src, srcStep, dst, dstStep, r, kitRndNear);
}
void floatToBase(const float* src, int srcStep, unsigned char* dst, int dstStep, ImSize r) {
    kitConvert_32f8u_C1(src, srcStep, dst, dstStep, r, kitRndNear);
}

// Steps 2: accum = float(base) x bw per plane; weightSum = bw.
template <typename Sample, typename Buffer>
void startSums(Buffer& b, const BaseView& base, float bw) {
    const ImSize r{b.width, b.height};
    for (int k = 0; k < base.planes; ++k) {
        float* acc = accumPlane(b.accum, k);
        baseToFloat(static_cast<const Sample*>(base.origin[k]), base.step, acc, b.accum.step, r);
        kitMulC_32f_C1I(bw, acc, b.accum.step, r);
    }
    fillPlane(bw, b.weightSum);
}

// Steps 5 and 6. A sample without any weight keeps its base value: there the
// accumulator takes the base and the weight sum 1. Only bw <= 0 (or NaN) can leave
// a weight sum of 0, so the pass is skipped otherwise.
template <typename Sample, typename Buffer>
void finish(Buffer& b, const BaseView& base, float bw) {
    const ImSize r{b.width, b.height};
    if (!(bw > 0.0f)) {
        kitCompareC_32f_C1(b.weightSum.data, b.weightSum.step, 0.0f, b.mask.data, b.mask.step, r, kitCmpEq);
        for (int k = 0; k < base.planes; ++k) {
            baseToFloat(static_cast<const Sample*>(base.origin[k]), base.step, b.weight.data, b.weight.step, r);
            kitCopyMasked_32f_C1(b.weight.data, b.weight.step, accumPlane(b.accum, k), b.accum.step, r, b.mask.data,
                                 b.mask.step);
        }
        fillPlane(1.0f, b.weight);
        kitCopyMasked_32f_C1(b.weight.data, b.weight.step, b.weightSum.data, b.weightSum.step, r, b.mask.data,
                             b.mask.step);
    }
    fillPlane(1.0f, b.weight);
    kitDiv_32f_C1I(b.weightSum.data, b.weightSum.step, b.weight.data, b.weight.step, r);
    for (int k = 0; k < base.planes; ++k) {
        float* acc = accumPlane(b.accum, k);
        kitMul_32f_C1I(b.weight.data, b.weight.step, acc, b.accum.step, r);
        floatToBase(acc, b.accum.step, static_cast<Sample*>(base.origin[k]), base.step, r);
    }
}

// diff = plane - ref (saturated to the sample type) or a copy of the plane.
void slotDifference(const Plane<short>& plane, const Plane<short>* ref, Plane<short>& diff, ImSize r) {
    if (ref != nullptr)
        kitSub_16s_C1Sfs(ref->data, ref->step, plane.data, plane.step, diff.data, diff.step, r, 0);
    else
        kitCopy_16s_C1(plane.data, plane.step, diff.data, diff.step, r);
}
void slotDifference(const Plane<unsigned char>& plane, const Plane<unsigned char>* ref, Plane<unsigned char>& diff,
                    ImSize r) {
    if (ref != nullptr)
        kitSub_8u_C1Sfs(ref->data, ref->step, plane.data, plane.step, diff.data, diff.step, r, 0);
    else
        kitCopy_8u_C1(plane.data, plane.step, diff.data, diff.step, r);
}

template <typename Buffer, typename Base, typename Cost>
bool blendArgumentsHold(const Buffer& b, const Base& base, const Plane<Cost>* ref) {
    if (b.width <= 0 || b.height <= 0) return false;
    if (!coversRegion(base, b.marginX, b.marginY, b.width, b.height)) return false;
    return ref == nullptr || coversRegion(*ref, 0, 0, b.width, b.height);
}

// The 8-bit blend of CCandidates8u and CCandidates8uP3: integer weights 0..255
// from the table, the base weighted by baseWeight x 255.
template <typename Buffer, typename Base>
void blend8u(Buffer& b, float noiseLevel, float baseWeight, Base& base, const Plane<unsigned char>* ref, int first,
             int last) {
    if (!blendArgumentsHold(b, base, ref)) return;
    const ImSize r{b.width, b.height};
    candidate_blend::weightLut8u(noiseLevel, b.lut);
    const float bw = baseWeight * 255.0f;
    const BaseView view = viewOf(base, b.marginX, b.marginY);
    startSums<unsigned char>(b, view, bw);

    if (clampSlotRange(b.count, &first, &last)) {
        // The empty cost, as a plane to compare with and to copy from.
        Plane<unsigned char> empty(b.width, b.height);
        fillPlane(Buffer::maxCost, empty);
        for (int i = first; i <= last; ++i) {
            slotDifference(b.hasCompanion ? b.companion[i] : b.cost[i], ref, b.diff, r);
            // An empty slot takes the difference 255, which weighs 0.
            kitCompare_8u_C1(b.cost[i].data, b.cost[i].step, empty.data, empty.step, b.mask.data, b.mask.step, r,
                             kitCmpEq);
            kitCopyMasked_8u_C1(empty.data, empty.step, b.diff.data, b.diff.step, r, b.mask.data, b.mask.step);
            {
                // Table look-up into 32-bit entries, then their low bytes (0..255) back into diff.
                Plane<kit32s> entries(b.width, b.height);
                kitLutPalette_8u32s_C1(b.diff.data, b.diff.step, entries.data, entries.step, r, b.lut.data(), 8);
                kitCopy_8u_C4C1(reinterpret_cast<const kit8u*>(entries.data), entries.step, b.diff.data, b.diff.step,
                                r);
            }
            kitConvert_8u32f_C1(b.diff.data, b.diff.step, b.weight.data, b.weight.step, r);
            kitAdd_32f_C1I(b.weight.data, b.weight.step, b.weightSum.data, b.weightSum.step, r);
            for (int k = 0; k < view.planes; ++k)
                kitAddProduct_8u32f_C1I(b.diff.data, b.diff.step, valuePlane(b.value[i], k), b.value[i].step,
                                        accumPlane(b.accum, k), b.accum.step, r);
        }
    }

    if (b.makeConfidence) {
        copyImage(b.weightSum, b.weight);
        kitSubC_32f_C1I(bw, b.weight.data, b.weight.step, r);
        kitMulC_32f_C1I(1.0f / static_cast<float>(b.count), b.weight.data, b.weight.step, r);
        kitConvert_32f8u_C1(b.weight.data, b.weight.step, b.confidence.data, b.confidence.step, r, kitRndNear);
    }
    finish<unsigned char>(b, view, bw);
}

}  // namespace

void CCandidates16s::blendCandidates(float noiseLevel, float baseWeight, Plane<short>& base, const Plane<short>* ref,
                                     int first, int last) {
    if (!blendArgumentsHold(*this, base, ref)) return;
    const ImSize r{width, height};
    std::array<float, candidate_blend::kTablePoints> levels{};
    std::array<float, candidate_blend::kTablePoints> values{};
    candidate_blend::weightTable16s(noiseLevel, levels, values);
    const bool noWeights = std::isnan(noiseLevel);
    const BaseView view = viewOf(base, marginX, marginY);
    startSums<short>(*this, view, baseWeight);

    if (clampSlotRange(count, &first, &last)) {
        for (int i = first; i <= last; ++i) {
            slotDifference(hasCompanion ? companion[i] : cost[i], ref, diff, r);
            kitThresholdLT_16s_C1I(diff.data, diff.step, r, 1);  // differences of 0 and below weigh as 1
            kitConvert_16s32f_C1(diff.data, diff.step, work.data, work.step, r);
            if (noWeights)
                fillPlane(0.0f, weight);
            else
                kitLutLinear_32f_C1(work.data, work.step, weight.data, weight.step, r, values.data(), levels.data(),
                                    candidate_blend::kTablePoints);
            // An empty slot weighs 0.
            kitCompareC_16s_C1(cost[i].data, cost[i].step, maxCost, mask.data, mask.step, r, kitCmpEq);
            fillPlane(0.0f, work);
            kitCopyMasked_32f_C1(work.data, work.step, weight.data, weight.step, r, mask.data, mask.step);
            kitAdd_32f_C1I(weight.data, weight.step, weightSum.data, weightSum.step, r);
            kitConvert_16s32f_C1(value[i].data, value[i].step, work.data, work.step, r);
            kitAddProduct_32f_C1I(weight.data, weight.step, work.data, work.step, accum.data, accum.step, r);
        }
    }

    if (makeConfidence) {
        copyImage(weightSum, weight);
        kitSubC_32f_C1I(baseWeight, weight.data, weight.step, r);
        kitMulC_32f_C1I(32767.0f / static_cast<float>(count), weight.data, weight.step, r);
        kitConvert_32f16s_C1(weight.data, weight.step, confidence.data, confidence.step, r, kitRndNear);
        kitThresholdLT_16s_C1I(confidence.data, confidence.step, r, 0);
    }
    finish<short>(*this, view, baseWeight);
}

template <template <typename> class Record>
void CCandidates8uOf<Record>::blendCandidates(float noiseLevel, float baseWeight, Value& base,
                                              const Plane<unsigned char>* ref, int first, int last) {
    blend8u(*this, noiseLevel, baseWeight, base, ref, first, last);
}

template void CCandidates8uOf<Plane>::blendCandidates(float, float, Plane<unsigned char>&,
                                                      const Plane<unsigned char>*, int, int);
template void CCandidates8uOf<Planes3>::blendCandidates(float, float, Planes3<unsigned char>&,
                                                        const Plane<unsigned char>*, int, int);
