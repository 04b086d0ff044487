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
#include "kit/kit_engine.h"
#include "kit/kit_lut.h"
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

template <typename Buffer, typename Base, typename Cost>
bool blendArgumentsHold(const Buffer& b, const Base& base, const Plane<Cost>* ref) {
    if (b.width <= 0 || b.height <= 0) return false;
    if (!coversRegion(base, b.marginX, b.marginY, b.width, b.height)) return false;
    return ref == nullptr || coversRegion(*ref, 0, 0, b.width, b.height);
}

// Step 3 of the 8-bit blend for one slot, in one pass over its rows: per sample
// the difference d = source - ref (saturated at 0; the source itself without a
// reference), 255 where the slot's cost is the empty cost, the weight w =
// table[d] (0..255), then weightSum += w and accum += w x value per value plane:
// the float operations of the separate kit steps, on the same operands in the
// same order. A row goes in chunks: the differences, their weights by the kit's
// byte look-up, then the float sums, each in vector lanes.
constexpr int kSlotChunk = 256;

struct SlotWeightRows {
    const unsigned char* cost;
    int costStep;
    const unsigned char* source;  // the companion, or the cost itself
    int sourceStep;
    const unsigned char* ref;  // null: no reference
    int refStep;
    const kit::ByteTable* table;
    int planes;
    const unsigned char* value[3];
    int valueStep;
    float* accum[3];
    int accumStep;
    float* weightSum;
    int weightSumStep;
    int width;
    unsigned char emptyCost;

    KIT_INLINE void operator()(int y) const {
        const unsigned char* c = kit::rowPtr(cost, costStep, y);
        const unsigned char* s = kit::rowPtr(source, sourceStep, y);
        const unsigned char* r = ref != nullptr ? kit::rowPtr(ref, refStep, y) : nullptr;
        float* __restrict ws = kit::rowPtr(weightSum, weightSumStep, y);
        unsigned char d[kSlotChunk], w[kSlotChunk];
        for (int x0 = 0; x0 < width; x0 += kSlotChunk) {
            const int n = width - x0 < kSlotChunk ? width - x0 : kSlotChunk;
            const unsigned char* __restrict cc = c + x0;
            const unsigned char* __restrict sc = s + x0;
            if (r != nullptr) {
                const unsigned char* __restrict rc = r + x0;
                for (int t = 0; t < n; ++t) {
                    const unsigned char diff = sc[t] > rc[t] ? static_cast<unsigned char>(sc[t] - rc[t]) : 0;
                    d[t] = cc[t] == emptyCost ? emptyCost : diff;
                }
            } else {
                for (int t = 0; t < n; ++t) d[t] = cc[t] == emptyCost ? emptyCost : sc[t];
            }
            kit::lookUpBytes(d, w, n, *table);
            for (int t = 0; t < n; ++t) ws[x0 + t] = ws[x0 + t] + static_cast<float>(w[t]);
            for (int k = 0; k < planes; ++k) {
                const unsigned char* __restrict v = kit::rowPtr(value[k], valueStep, y) + x0;
                float* __restrict a = kit::rowPtr(accum[k], accumStep, y) + x0;
                for (int t = 0; t < n; ++t) a[t] = a[t] + static_cast<float>(w[t]) * static_cast<float>(v[t]);
            }
        }
    }
};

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
        kit::ByteTable table;
        kit::makeByteTable(b.lut.data(), table);
        for (int i = first; i <= last; ++i) {
            const Plane<unsigned char>& source = b.hasCompanion ? b.companion[i] : b.cost[i];
            SlotWeightRows rows{b.cost[i].data,
                                b.cost[i].step,
                                source.data,
                                source.step,
                                ref != nullptr ? ref->data : nullptr,
                                ref != nullptr ? ref->step : 0,
                                &table,
                                view.planes,
                                {},
                                b.value[i].step,
                                {},
                                b.accum.step,
                                b.weightSum.data,
                                b.weightSum.step,
                                b.width,
                                Buffer::maxCost};
            for (int k = 0; k < view.planes; ++k) {
                rows.value[k] = valuePlane(b.value[i], k);
                rows.accum[k] = accumPlane(b.accum, k);
            }
            kit::runRows(rows, b.height, static_cast<std::size_t>(b.width) * sizeof(float) * (1 + view.planes),
                         kit::Split::elementwise);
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
