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

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "image/plane_routines.h"
#include "kit/kit.h"
#include "kit/kit_engine.h"
#include "kit/kit_lut.h"
#include "kit/kit_row_blocks.h"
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

// The weights of the 16-bit blend: the piecewise-linear table of
// kitLutLinear_32f_C1 at the whole differences d = 1 .. 32767 (a difference
// is saturated and at least 1 before it is weighed). Each weight is formed as
// that call forms it, the interval j being the last level of 1 .. 11 at or
// below d (level 0 when none). A level at or below d means d >= from(level),
// the least whole number at or above it, so the comparisons are of integers.
// Differences from `tableEnd` on (where level 11 is at or below them) all lie
// in interval 11 and are weighed one by one from its constants; the others
// are looked up in a table made once per blend.
class Weights16 {
public:
    static constexpr int kLevels = candidate_blend::kTablePoints;

    Weights16(const float* levels, const float* values) {
        for (int i = 0; i < kLevels - 1; ++i) {
            level_[i] = levels[i];
            value_[i] = values[i];
            rise_[i] = values[i + 1] - values[i];
            span_[i] = levels[i + 1] - levels[i];
        }
        for (int i = 0; i < kLevels; ++i) from_[i] = leastAtOrAbove(levels[i]);
        // d < last level exactly when d < below (never for a NaN level)
        below_ = levels[kLevels - 1] == levels[kLevels - 1] ? from_[kLevels - 1] : 1;
        tableEnd_ = from_[kLevels - 2];
    }

    int tableEnd() const { return tableEnd_; }

    // The weight of d in interval j.
    // (Selections move the floats' bits under all-ones or all-zeros masks, so
    // that the loops run in vector lanes on every code path.)
    KIT_INLINE float at(int d, int j) const { return weigh(d, level_[j], value_[j], rise_[j], span_[j]); }
    // The weight of d in the interval of these constants.
    KIT_INLINE float weigh(int d, float level, float value, float rise, float span) const {
        using Bits = std::uint32_t;
        const float x = static_cast<float>(d);
        const Bits inside = (d >= from_[0]) & (d < below_) ? ~Bits{0} : Bits{0};
        const float dl = std::bit_cast<float>(kit::selectBits(inside, std::bit_cast<Bits>(span), kOne));
        const float r = value + ((x - level) * rise) / dl;
        return std::bit_cast<float>(kit::selectBits(inside, std::bit_cast<Bits>(r), std::bit_cast<Bits>(x)));
    }
    // The weight of a difference from tableEnd() on.
    KIT_INLINE float tail(int d) const { return at(d, kLevels - 2); }

    // table[d] for d = 1 .. tableEnd() - 1 (table[0]: 0, an empty slot's), the
    // interval's constants taken by selection level by level (on the code
    // path, as one row).
    void fill(float* table) const {
        const Fill rows{this, table};
        kit::rowsOnPath(rows, 0, 1);
    }

private:
    struct Fill {
        const Weights16* w;
        float* table;
        KIT_INLINE void operator()(int) const { w->fillRow(table); }
    };

    KIT_INLINE void fillRow(float* table) const {
        using Bits = std::uint32_t;
        table[0] = 0.0f;
        constexpr int kChunk = 256;
        Bits level[kChunk], value[kChunk], rise[kChunk], span[kChunk];
        for (int d0 = 1; d0 < tableEnd_; d0 += kChunk) {
            const int n = tableEnd_ - d0 < kChunk ? tableEnd_ - d0 : kChunk;
            for (int t = 0; t < n; ++t) {
                level[t] = std::bit_cast<Bits>(level_[0]);
                value[t] = std::bit_cast<Bits>(value_[0]);
                rise[t] = std::bit_cast<Bits>(rise_[0]);
                span[t] = std::bit_cast<Bits>(span_[0]);
            }
            for (int i = 1; i < kLevels - 1; ++i) {
                const int f = from_[i];
                const Bits l = std::bit_cast<Bits>(level_[i]), v = std::bit_cast<Bits>(value_[i]),
                           r = std::bit_cast<Bits>(rise_[i]), w = std::bit_cast<Bits>(span_[i]);
                for (int t = 0; t < n; ++t) {
                    const Bits there = d0 + t >= f ? ~Bits{0} : Bits{0};
                    level[t] = kit::selectBits(there, l, level[t]);
                    value[t] = kit::selectBits(there, v, value[t]);
                    rise[t] = kit::selectBits(there, r, rise[t]);
                    span[t] = kit::selectBits(there, w, span[t]);
                }
            }
            for (int t = 0; t < n; ++t)
                table[d0 + t] = weigh(d0 + t, std::bit_cast<float>(level[t]), std::bit_cast<float>(value[t]),
                                      std::bit_cast<float>(rise[t]), std::bit_cast<float>(span[t]));
        }
    }

    // The least whole number d (1 .. 32767, or 32768 for none) with l <= d;
    // 32768 for a NaN level.
    static int leastAtOrAbove(float l) {
        if (!(l <= 32767.0f)) return 32768;
        if (l <= 1.0f) return 1;
        return static_cast<int>(std::ceil(l));
    }

    static constexpr std::uint32_t kOne = 0x3F800000u;  // 1.0f
    float level_[kLevels - 1], value_[kLevels - 1], rise_[kLevels - 1], span_[kLevels - 1];
    int from_[kLevels];
    int below_, tableEnd_;
};

// Step 3 of the 16-bit blend for one slot, in one pass over its rows: per
// sample the difference d = source - ref (saturated; the source itself without
// a reference), at least 1, its weight (Weights16), 0 where the slot's cost is
// the empty cost (or for every sample without weights: a NaN noise level),
// then weightSum += w and accum += w x value: the float operations of the
// separate kit steps, on the same operands in the same order. A row goes in
// chunks, each step in vector lanes: the differences (0 for an empty slot,
// whose table entry is 0), their weights by the kit's look-up where all of a
// chunk's differences lie in the table (else each one also weighed from the
// tail's constants and the two selected), then the float sums.
struct SlotWeightRows16 {
    const short* cost;
    int costStep;
    const short* source;  // the companion, or the cost itself
    int sourceStep;
    const short* ref;  // null: no reference
    int refStep;
    const Weights16* weights;  // null: every weight is 0
    const float* table;        // weights->fill's table
    const short* value;
    int valueStep;
    float* accum;
    int accumStep;
    float* weightSum;
    int weightSumStep;
    int width;
    short emptyCost;

    KIT_INLINE void operator()(int y) const {
        const short* c = kit::rowPtr(cost, costStep, y);
        const short* s = kit::rowPtr(source, sourceStep, y);
        const short* r = ref != nullptr ? kit::rowPtr(ref, refStep, y) : nullptr;
        const short* v = kit::rowPtr(value, valueStep, y);
        float* __restrict ws = kit::rowPtr(weightSum, weightSumStep, y);
        float* __restrict a = kit::rowPtr(accum, accumStep, y);
        std::uint16_t xi[kSlotChunk];
        float w[kSlotChunk];
        for (int x0 = 0; x0 < width; x0 += kSlotChunk) {
            const int n = width - x0 < kSlotChunk ? width - x0 : kSlotChunk;
            const short* __restrict sc = s + x0;
            const short* __restrict cc = c + x0;
            // the differences, 0 for an empty slot (table entry 0 weighs 0),
            // and the largest of the chunk, in 16-bit lanes: with a reference
            // the larger sample less the smaller (exact as an unsigned word),
            // at most 32767 where the source is the larger, else 1
            short top = 0;
            auto keep = [&](int t, short e) KIT_INLINE_LAMBDA {
                const short d = cc[t] == emptyCost ? short{0} : e;
                xi[t] = static_cast<std::uint16_t>(d);
                top = top > d ? top : d;
            };
            if (r != nullptr) {
                const short* __restrict rc = r + x0;
                for (int t = 0; t < n; ++t) {
                    const bool above = sc[t] > rc[t];
                    const short hi = above ? sc[t] : rc[t], lo = above ? rc[t] : sc[t];
                    const auto d = static_cast<std::uint16_t>(static_cast<std::uint16_t>(hi) - static_cast<std::uint16_t>(lo));
                    // min(d, 32767) as d less its excess (a saturating subtraction)
                    const auto excess = static_cast<std::uint16_t>(d > 32767 ? d - 32767 : 0);
                    const auto m = static_cast<short>(d - excess);
                    const short e = above ? m : short{0};
                    keep(t, e > 1 ? e : short{1});
                }
            } else {
                for (int t = 0; t < n; ++t) keep(t, sc[t] < 1 ? short{1} : sc[t]);
            }
            if (weights != nullptr) {
                const Weights16 wt = *weights;
                const int end = wt.tableEnd();
                const float* __restrict tb = table;
                if (static_cast<int>(top) < end) {
                    kit::lookUpFloats(xi, w, n, tb);  // every difference of the chunk is in the table
                } else {
                    for (int t = 0; t < n; ++t) {
                        const int d = xi[t];
                        const std::uint32_t listed = d < end ? ~0u : 0u;
                        const float fromTable = tb[d < end ? d : 0];
                        const float fromTail = wt.tail(d);
                        w[t] = std::bit_cast<float>(kit::selectBits(listed, std::bit_cast<std::uint32_t>(fromTable),
                                                                    std::bit_cast<std::uint32_t>(fromTail)));
                    }
                }
            } else {
                for (int t = 0; t < n; ++t) w[t] = 0.0f;
            }
            for (int t = 0; t < n; ++t) ws[x0 + t] = w[t] + ws[x0 + t];
            const short* __restrict vc = v + x0;
            float* __restrict ac = a + x0;
            for (int t = 0; t < n; ++t) ac[t] = ac[t] + w[t] * static_cast<float>(vc[t]);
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
        const Weights16 weights(levels.data(), values.data());
        Plane<float> table;
        if (!noWeights) {
            table.reallocate(weights.tableEnd() > 1 ? weights.tableEnd() : 1, 1);
            weights.fill(table.data);
        }
        for (int i = first; i <= last; ++i) {
            // differences of 0 and below weigh as 1; an empty slot weighs 0
            const Plane<short>& source = hasCompanion ? companion[i] : cost[i];
            const SlotWeightRows16 rows{cost[i].data,
                                        cost[i].step,
                                        source.data,
                                        source.step,
                                        ref != nullptr ? ref->data : nullptr,
                                        ref != nullptr ? ref->step : 0,
                                        noWeights ? nullptr : &weights,
                                        table.data,
                                        value[i].data,
                                        value[i].step,
                                        accum.data,
                                        accum.step,
                                        weightSum.data,
                                        weightSum.step,
                                        width,
                                        maxCost};
            kit::runRows(rows, height, static_cast<std::size_t>(width) * sizeof(float) * 2, kit::Split::elementwise);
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
