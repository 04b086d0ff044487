/*
 * Denoises the centre of a window of 2a + 1 three-plane frames by fusing matched candidates from
 * the other frames. fuseFrames first finds a shift for each frame, splits every frame into
 * low-pass and detail, and measures the centre's activity. For every other frame and each of 25
 * offsets around its shift, it builds a blurred cost plane and hands the candidate to
 * CandidateSlots, which keeps `count` of them per sample. Finally it blends the centre's detail
 * and the slot values by weights taken from the costs, and adds the low-pass back. Kind<T>
 * supplies the steps that differ between 8-bit and 16-bit samples.
 */
#include "video/fusion/fuse_frames.h"

#include <cstddef>

#include "filters/gauss_filters.h"
#include "image/plane_routines.h"
#include "kit/kit.h"
#include "video/candidates/block_candidates.h"
#include "video/candidates/candidate_slots.h"
#include "video/fusion/detail_layers.h"
#include "video/fusion/fusion_plan.h"
#include "video/fusion/fusion_weights.h"
#include "video/fusion/shift_search.h"

namespace {

// a is at most 4, so at most 9 frames; the dx and dy arrays are sized to match.
constexpr int kMaxHalfWindow = 4;
constexpr int kMaxSlots = 12;
// Each work image covers the frame inset by 8 on every side. With shifts within kShiftRange, a
// candidate's origin 8 + dx + ox lies between 2 and 14.
constexpr int kBorder = 8;
constexpr int kShiftRange = 4;
constexpr int kOffsetReach = 2;  // candidates at -2..2 around each shift
constexpr float kLowPassSigma = 5.0f;
constexpr float kCostSigma = 3.0f;
// Activity x 48 / 64: three quarters of the centre's activity lowers the costs.
constexpr int kActivityFactor = 48;
// Multiplying by 48 and shifting by 6 gives three quarters; for example an activity of 100 becomes
// 75.
constexpr int kFactorShift = 6;
// The confidence plane is 0.2 times each sample's weight sum.
constexpr float kConfidenceScale = 0.2f;
// The weight sum starts at bw, so keeping bw positive keeps the divisions in finish defined.
constexpr float kBaseWeightFloor = 1e-5f;

using plane_detail::sampleAt;

// The work images of one call, all of the inner region's size.
template <typename T>
struct Work {
    Planes3<float> accum;
    Plane<float> weightSum, temp, converted;  // converted: 16-bit only
    Planes3<T> value;
    Plane<T> cost, diff1, diff2, activity, confidence;
    Plane<unsigned char> mask;  // 16-bit only

    // For 8-bit work, the two 16-bit-only planes are made 0 x 0.
    Work(int w, int h, bool sixteen)
        : accum(w, h),
          weightSum(w, h),
          temp(w, h),
          converted(sixteen ? w : 0, sixteen ? h : 0),
          value(w, h),
          cost(w, h),
          diff1(w, h),
          diff2(w, h),
          activity(w, h),
          confidence(w, h),
          mask(sixteen ? w : 0, sixteen ? h : 0) {}
};

// What both sample types do alike.
template <typename T>
struct KindBase {
    static void search(const Planes3<T>* f, int a, ImSize s, int* dx, int* dy) {
        searchShift(f, a, kBorder, kBorder, &s, kShiftRange, kShiftRange, dx, dy);
    }
    static void prepare(Planes3<T>* f, int a, Planes3<T>& low) { prepareFrames(f, a, low, kLowPassSigma); }
};

template <typename T>
struct Kind;

template <>
struct Kind<unsigned char> : KindBase<unsigned char> {
    using T = unsigned char;
    static constexpr float gate = 0.50001f;
    static constexpr double full = 255.0;
    // Slots start at the largest cost, so the first real candidates can displace them.
    static constexpr T emptyCost = 255;

    static void activity(const Planes3<T>& centre, Work<T>& w) {
        localActivity_8u_P3(centre, kBorder, kBorder, w.activity, w.diff1, w.diff2);
        kitMulC_8u_C1ISfs(kActivityFactor, w.activity.data, w.activity.step, w.activity.size(), kFactorShift);
    }
    static void absDiff(const T* cand, int candStep, const T* centre, int centreStep, Plane<T>& d, ImSize s) {
        kitAbsDiff_8u_C1(cand, candStep, centre, centreStep, d.data, d.step, s);
    }
    // cost = cost (+) M(d1, d2), minus the activity, negatives 0; d2 is kept.
    static void combine(Work<T>& w, ImSize s) {
        // diff1 becomes (diff1 + diff2) / 2 and is added to cost, and unsigned saturation clamps
        // the subtraction at 0. For example, cost 40 with diffs 20 and 30 gives 65; minus an
        // activity of 75 that is 0.
        kitAdd_8u_C1ISfs(w.diff2.data, w.diff2.step, w.diff1.data, w.diff1.step, s, 1);
        kitAdd_8u_C1ISfs(w.diff1.data, w.diff1.step, w.cost.data, w.cost.step, s, 0);
        kitSub_8u_C1ISfs(w.activity.data, w.activity.step, w.cost.data, w.cost.step, s, 0);
    }
    // diff2 serves as the blur's scratch, so its contents are lost here.
    static void blur(Work<T>& w) { gaussBlur_8u_C1I(w.cost, kCostSigma, kCostSigma, w.diff2); }
    static void copy(const T* s, int ss, T* d, int ds, ImSize size) { kitCopy_8u_C1(s, ss, d, ds, size); }
    static void insert(CandidateSlots<T>& slots, Work<T>& w) { slots.insert(w.cost, w.value, w.diff1); }

    struct Table {
        unsigned char lut[256];
        explicit Table(float noise) { fusion_weights::table_8u(noise, lut); }
    };

    static void toFloat(const T* s, int ss, float* d, int ds, ImSize size) { kitConvert_8u32f_C1(s, ss, d, ds, size); }
    // Adds slot i's weights into the weight sum and its weighted values into the
    // accumulators.
    static void accumulate(CandidateSlots<T>& slots, int i, const Table& t, Work<T>& w, ImSize s) {
        const Plane<T>& c = slots.cost(i);
        const Planes3<T>& v = slots.value(i);
        Plane<T>& wt = w.diff1;
        // Each cost is mapped through the table to a weight, written into diff1.
        applyLut_8u(c.data, c.step, wt.data, wt.step, s, t.lut);
        kitConvert_8u32f_C1(wt.data, wt.step, w.temp.data, w.temp.step, s);
        kitAdd_32f_C1I(w.temp.data, w.temp.step, w.weightSum.data, w.weightSum.step, s);
        for (int k = 0; k < 3; ++k)
            kitAddProduct_8u32f_C1I(wt.data, wt.step, v.plane(k), v.step, w.accum.plane(k), w.accum.step, s);
    }
    static void confidence(Work<T>& w, ImSize s) {
        // At this point temp holds 0.2 times the weight sum, set by fuseFrames; it is rounded and
        // saturated to 8 bits.
        kitConvert_32f8u_C1(w.temp.data, w.temp.step, w.confidence.data, w.confidence.step, s, kitRndNear);
    }
    // out = round(2 mean + low - 254) saturated; the detail holds half the
    // difference plus 127.
    static void finish(Work<T>& w, const Planes3<T>& low, Planes3<T>& out, ImSize s) {
        // Doubling the mean undoes the halving in the detail: a mean of 127 + d/2 becomes 254 + d,
        // so adding low and subtracting 254 leaves low + d.
        kitSet_32f_C1(2.0f, w.temp.data, w.temp.step, s);
        kitDiv_32f_C1I(w.weightSum.data, w.weightSum.step, w.temp.data, w.temp.step, s);
        for (int k = 0; k < 3; ++k)
            kitMul_32f_C1I(w.temp.data, w.temp.step, w.accum.plane(k), w.accum.step, s);
        for (int k = 0; k < 3; ++k) {
            kitConvert_8u32f_C1(sampleAt(low.plane(k), low.step, kBorder, kBorder), low.step, w.temp.data, w.temp.step,
                                s);
            kitAdd_32f_C1I(w.temp.data, w.temp.step, w.accum.plane(k), w.accum.step, s);
            kitAddC_32f_C1I(-254.0f, w.accum.plane(k), w.accum.step, s);
            kitConvert_32f8u_C1(w.accum.plane(k), w.accum.step, sampleAt(out.plane(k), out.step, kBorder, kBorder),
                                out.step, s, kitRndNear);
        }
    }
};

template <>
struct Kind<short> : KindBase<short> {
    using T = short;
    static constexpr float gate = 64.00128f;
    static constexpr double full = 32767.0;
    static constexpr T emptyCost = 32767;

    static void activity(const Planes3<T>& centre, Work<T>& w) {
        localActivity_16s_P3(centre, kBorder, kBorder, w.activity);
        kitMulC_16s_C1ISfs(kActivityFactor, w.activity.data, w.activity.step, w.activity.size(), kFactorShift);
    }
    static void absDiff(const T* cand, int candStep, const T* centre, int centreStep, Plane<T>& d, ImSize s) {
        // d = centre - candidate with saturation, made absolute in the next step.
        kitSub_16s_C1Sfs(centre, centreStep, cand, candStep, d.data, d.step, s, 0);
        kitAbs_16s_C1I(d.data, d.step, s);
    }
    static void combine(Work<T>& w, ImSize s) {
        kitAdd_16s_C1ISfs(w.diff2.data, w.diff2.step, w.diff1.data, w.diff1.step, s, 1);
        kitAdd_16s_C1ISfs(w.diff1.data, w.diff1.step, w.cost.data, w.cost.step, s, 0);
        kitSub_16s_C1ISfs(w.activity.data, w.activity.step, w.cost.data, w.cost.step, s, 0);
        // Signed arithmetic keeps negative costs, so they are clamped to 0 here; in the 8-bit
        // kind, unsigned saturation already does this.
        kitThresholdLT_16s_C1I(w.cost.data, w.cost.step, s, 0);
    }
    static void blur(Work<T>& w) { gaussBlur_16s_C1I(w.cost, kCostSigma, kCostSigma, w.diff2); }
    static void copy(const T* s, int ss, T* d, int ds, ImSize size) { kitCopy_16s_C1(s, ss, d, ds, size); }
    static void insert(CandidateSlots<T>& slots, Work<T>& w) { slots.insert(w.cost, w.value, w.mask); }

    struct Table {
        fusion_weights::Points16s points;
        explicit Table(float noise) : points(fusion_weights::points_16s(noise)) {}
    };

    static void toFloat(const T* s, int ss, float* d, int ds, ImSize size) {
        kitConvert_16s32f_C1(s, ss, d, ds, size);
    }
    static void accumulate(CandidateSlots<T>& slots, int i, const Table& t, Work<T>& w, ImSize s) {
        Plane<T>& c = slots.costs()[i];
        const Planes3<T>& v = slots.value(i);
        Plane<T>& wt = w.diff1;
        fusion_weights::weigh_16s(c, wt, t.points);
        kitConvert_16s32f_C1(wt.data, wt.step, w.temp.data, w.temp.step, s);
        kitAdd_32f_C1I(w.temp.data, w.temp.step, w.weightSum.data, w.weightSum.step, s);
        for (int k = 0; k < 3; ++k) {
            // Values are converted to float and multiplied by the float weights in temp.
            kitConvert_16s32f_C1(v.plane(k), v.step, w.converted.data, w.converted.step, s);
            kitAddProduct_32f_C1I(w.temp.data, w.temp.step, w.converted.data, w.converted.step, w.accum.plane(k),
                                  w.accum.step, s);
        }
    }
    static void confidence(Work<T>& w, ImSize s) {
        kitConvert_32f16s_C1(w.temp.data, w.temp.step, w.confidence.data, w.confidence.step, s, kitRndNear);
    }
    // out = sat16(round(mean)) + low (saturated), clamped to 0..32767.
    static void finish(Work<T>& w, const Planes3<T>& low, Planes3<T>& out, ImSize s) {
        // temp = 1 / weight sum; the 16-bit detail is the plain difference, so the mean is added
        // to low as it is.
        kitSet_32f_C1(1.0f, w.temp.data, w.temp.step, s);
        kitDiv_32f_C1I(w.weightSum.data, w.weightSum.step, w.temp.data, w.temp.step, s);
        for (int k = 0; k < 3; ++k) {
            T* o = sampleAt(out.plane(k), out.step, kBorder, kBorder);
            kitMul_32f_C1I(w.temp.data, w.temp.step, w.accum.plane(k), w.accum.step, s);
            kitConvert_32f16s_C1(w.accum.plane(k), w.accum.step, o, out.step, s, kitRndNear);
            kitAdd_16s_C1ISfs(sampleAt(low.plane(k), low.step, kBorder, kBorder), low.step, o, out.step, s, 0);
            kitThresholdLT_16s_C1I(o, out.step, s, 0);
        }
    }
};

}  // namespace

template <typename T>
int fuseFrames(Planes3<T>* frames, int a, Planes3<T>& out, float noiseLevel, float baseWeight, int count,
               int showConfidence) {
    using K = Kind<T>;
    // A negative a returns 0 and leaves out untouched.
    if (a < 0) return 0;
    const Planes3<T>& centre = frames[a];
    const int w = centre.width - 2 * kBorder, h = centre.height - 2 * kBorder;
    // Any input the fusion cannot handle gets a copy of the centre and result 0.
    if (w < 2 || h < 2 || count < 1 || count > kMaxSlots || a > kMaxHalfWindow || !fusion_plan::framesHoldCentre(frames, a)) {
        copyImage(centre, out);
        return 0;
    }
    // Below the gate, and for a single frame (no candidates), the centre stays.
    if (noiseLevel < K::gate || a == 0) {
        copyImage(centre, out);
        return 1;
    }

    // For example, 8-bit samples with baseWeight 0.03 give 7.65. The negated test also sends NaN
    // to the floor.
    float bw = static_cast<float>(K::full * static_cast<double>(baseWeight));
    if (!(bw > kBaseWeightFloor)) bw = kBaseWeightFloor;

    const ImSize s{w, h};
    Work<T> work(w, h, sizeof(T) == 2);

    int dx[2 * kMaxHalfWindow + 1] = {}, dy[2 * kMaxHalfWindow + 1] = {};
    // The search must run before prepare, while the frames still hold their samples rather than
    // their detail.
    K::search(frames, a, s, dx, dy);

    // The border keeps the centre's own samples.
    copyImage(centre, out);

    // low is allocated at the full frame size because finish reads it at the border offset.
    Planes3<T> low(centre.width, centre.height);
    K::prepare(frames, a, low);

    // After prepare, frames[a] holds the centre's detail.
    const Planes3<T>& detail = frames[a];
    K::activity(detail, work);

    CandidateSlots<T> slots;
    slots.allocate(count, w, h);
    slots.fillCosts(K::emptyCost);

    // Each non-centre frame contributes 25 candidates; for example a = 2 gives 100 candidates
    // competing for `count` slots.
    for (int f = 0; f <= 2 * a; ++f) {
        if (f == a) continue;
        const Planes3<T>& other = frames[f];
        for (int oy = -kOffsetReach; oy <= kOffsetReach; ++oy)
            for (int ox = -kOffsetReach; ox <= kOffsetReach; ++ox) {
                const int qx = kBorder + dx[f] + ox, qy = kBorder + dy[f] + oy;
                // Plane k's difference goes into cost, diff1 and diff2 in that order, so cost
                // starts as plane 0's difference before combine adds the others.
                Plane<T>* d[3] = {&work.cost, &work.diff1, &work.diff2};
                for (int k = 0; k < 3; ++k)
                    K::absDiff(sampleAt(other.plane(k), other.step, qx, qy), other.step,
                               sampleAt(detail.plane(k), detail.step, kBorder, kBorder), detail.step, *d[k], s);
                K::combine(work, s);
                K::blur(work);
                // value keeps the candidate's own samples, so a slot holds both what to blend and
                // what it cost.
                for (int k = 0; k < 3; ++k)
                    K::copy(sampleAt(other.plane(k), other.step, qx, qy), other.step, work.value.plane(k),
                            work.value.step, s);
                K::insert(slots, work);
            }
    }

    // Blend: the centre's detail weighs bw, every slot its table weight.
    for (int k = 0; k < 3; ++k) {
        K::toFloat(sampleAt(detail.plane(k), detail.step, kBorder, kBorder), detail.step, work.accum.plane(k),
                   work.accum.step, s);
        kitMulC_32f_C1I(bw, work.accum.plane(k), work.accum.step, s);
    }
    // The centre's detail weighs bw at every sample, matching the accumulators scaled by bw above.
    kitSet_32f_C1(bw, work.weightSum.data, work.weightSum.step, s);
    const typename K::Table table(noiseLevel);
    for (int i = 0; i < count; ++i) K::accumulate(slots, i, table, work, s);

    // The confidence is taken from temp here, before finish overwrites temp.
    kitCopy_32f_C1(work.weightSum.data, work.weightSum.step, work.temp.data, work.temp.step, s);
    kitMulC_32f_C1I(kConfidenceScale, work.temp.data, work.temp.step, s);
    K::confidence(work, s);

    K::finish(work, low, out, s);

    // The confidence replaces the inner region of out's third plane.
    if (showConfidence != 0)
        K::copy(work.confidence.data, work.confidence.step, sampleAt(out.plane2, out.step, kBorder, kBorder), out.step,
                s);
    return 1;
}

// Explicit instantiations for both sample types.
template int fuseFrames(Planes3<unsigned char>*, int, Planes3<unsigned char>&, float, float, int, int);
template int fuseFrames(Planes3<short>*, int, Planes3<short>&, float, float, int, int);
