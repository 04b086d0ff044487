#include "enhance/nl_patch_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "enhance/kernels.h"
#include "image/kit_status.h"
#include "kit/kit.h"

namespace {

constexpr int kStsOk = 0;
constexpr int kStsSize = 2;
constexpr int kStsCount = 4;
constexpr int kMaxPatch = 1024;
constexpr float kMasked = 1e20f;
constexpr float kSeed = 1e-10f;

bool sameSize(const GIMG<float>* img, int w, int h) {
    return img != nullptr && img->data != nullptr && img->width == w && img->height == h;
}

}  // namespace

TFWork::~TFWork() {
    fftwf_free(spectrum);
    kitFree(gains);
}

CNLImDnCn::CNLImDnCn(int maxGroup_, int exclusion, int patch, int window)
    : CNLBase(patch, window), exclusionX(exclusion), exclusionY(exclusion), maxGroup(maxGroup_) {
    initPlans();
}

CNLImDnCn::CNLImDnCn() : CNLBase(), exclusionX(1), exclusionY(1), maxGroup(12) { initPlans(); }

void CNLImDnCn::initPlans() {
    const int pw = patchW, ph = patchH;
    if (pw < 1 || pw > kMaxPatch || ph != pw) throw kErrFftPlan;

    patchWindow = std::make_unique<GIMG<float>>(pw, ph);
    GIMG<float>& win = *patchWindow;
    kitSet_32f_C1(1.0f, win.data, win.step, ImSize{pw, ph});
    for (int y = 0; y < ph; ++y) requireKitMemory(kitWinHamming_32f_I(win.pixel(0, y), pw));
    kitTranspose_32f_C1I(win.data, win.step, ImSize{pw, ph});
    for (int y = 0; y < ph; ++y) requireKitMemory(kitWinHamming_32f_I(win.pixel(0, y), pw));

    groupLimit = std::clamp(maxGroup, 2, 17);
    specRow = (pw & ~1) + 2;
    specRowBytes = specRow * static_cast<int>(sizeof(float));
    sliceFloats = specRow * ph;

    FftwBuffer scratch =
        makeFftwBuffer(static_cast<std::size_t>(32) * static_cast<std::size_t>(sliceFloats), kErrFftAlloc);
    for (int i = 0; i < kDepthCount; ++i) {
        plans[2 * i] = FftwPlan::forward3d(kDepths[i], ph, pw, scratch.get());
        plans[2 * i + 1] = FftwPlan::inverse3d(kDepths[i], ph, pw, scratch.get());
    }
    scratch.reset();
    for (int n = 0; n < 18; ++n) {
        const int i = static_cast<int>(std::find(kDepths, kDepths + kDepthCount, kGroupDepth[n]) - kDepths);
        forwardTable[n] = plans[2 * i].get();
        inverseTable[n] = plans[2 * i + 1].get();
    }
    workLength = groupLimit * ph * specRow;
    kitTransforms_ = pw == 8;
}

int CNLImDnCn::setParams(float gainFloor_, float thresholdScale_, float kneeRatio_, float noiseSigma_,
                         float matchNoiseScale_, float matchFloor_, float levelScale_, int exclusion) {
    gainFloor = gainFloor_;
    thresholdScale = thresholdScale_;
    kneeRatio = kneeRatio_;
    noiseSigma = noiseSigma_;
    matchNoiseScale = matchNoiseScale_;
    matchFloor = matchFloor_;
    levelScale = levelScale_;
    exclusionX = exclusionY = exclusion;
    return 0;
}

void CNLImDnCn::preparePlanes(int w, int h, int nPlanes, int nGuides) {
    planeCount = nPlanes;
    allocSSI(w, h, nGuides);
    if (weightImage && (weightImage->width != w || weightImage->height != h)) {
        const bool broken = !weightImage->guardIntact();
        weightImage = std::make_unique<GIMG<float>>(w, h);
        if (broken) throw kErrImageGuard;
    }
    if (!weightImage) weightImage = std::make_unique<GIMG<float>>(w, h);
}

int CNLImDnCn::denoisePlanes(int nGuides, GIMG<float>** guides, GIMG<float>* noisy, GIMG<float>* pilotImage,
                             int nPlanes, GIMG<float>** ins, GIMG<float>** outs) {
    if (nPlanes < 1 || nPlanes > kMaxPlanes || nGuides < 1 || nGuides > 3) return kStsCount;
    if (guides == nullptr || ins == nullptr || outs == nullptr || guides[0] == nullptr) return kStsSize;
    const int W = guides[0]->width, H = guides[0]->height;
    for (int i = 0; i < nGuides; ++i)
        if (!sameSize(guides[i], W, H)) return kStsSize;
    if (!sameSize(noisy, W, H) || (pilotImage != nullptr && !sameSize(pilotImage, W, H))) return kStsSize;
    for (int p = 0; p < nPlanes; ++p)
        if (!sameSize(ins[p], W, H) || !sameSize(outs[p], W, H)) return kStsSize;
    for (int p = 0; p < nPlanes; ++p) {
        const GIMG<float>* o = outs[p];
        if (o == noisy || o == pilotImage) return kStsSize;
        for (int i = 0; i < nGuides; ++i)
            if (o == guides[i]) return kStsSize;
        for (int q = 0; q < nPlanes; ++q)
            if (o == ins[q] || (q != p && o == outs[q])) return kStsSize;
    }
    if (checkGeometry(W, H) != kStsOk) return kStsCount;
    if (!patchWindow || patchWindow->width != patchW || patchWindow->height != patchH || patchH != patchW ||
        specRow != (patchW & ~1) + 2 || sliceFloats != specRow * patchH)
        return kStsCount;

    preparePlanes(W, H, nPlanes, nGuides);
    for (int p = 0; p < nPlanes; ++p) {
        inputs[p] = ins[p];
        outputs[p] = outs[p];
    }
    noisyImage = noisy;
    pilot = pilotImage;

    const float area =
        static_cast<float>(static_cast<unsigned>(patchW)) * static_cast<float>(static_cast<unsigned>(patchH));
    const float ns2 = noiseSigma * noiseSigma, ms2 = matchNoiseScale * matchNoiseScale;
    if (pilot == nullptr)
        matchThreshold = (matchFloor * matchFloor + 1.44f * ns2 * ms2) * area;
    else
        matchThreshold = (0.25f * matchFloor * matchFloor + 0.72f * ns2 * ms2) * area;

    const ImSize all{W, H};
    for (int p = 0; p < nPlanes; ++p) {
        kitCopy_32f_C1(inputs[p]->data, inputs[p]->step, outputs[p]->data, outputs[p]->step, all);
        kitMulC_32f_C1I(kSeed, outputs[p]->data, outputs[p]->step, all);
    }
    kitSet_32f_C1(kSeed, weightImage->data, weightImage->step, all);

    // The pass's borrowed images are valid inside proc only; the records bands
    // handed back are dropped with the pass.
    struct PassScope {
        bool& open;
        std::vector<std::unique_ptr<TFWork>>& spare;
        PassScope(bool& o, std::vector<std::unique_ptr<TFWork>>& s) : open(o), spare(s) { open = true; }
        ~PassScope() {
            open = false;
            spare.clear();
        }
    };
    int r;
    {
        PassScope scope(passOpen_, spare_);
        r = proc(guides, nGuides);
    }
    if (r != kStsOk) return r;

    for (int p = 0; p < nPlanes; ++p)
        kitDiv_32f_C1I(weightImage->data, weightImage->step, outputs[p]->data, outputs[p]->step, all);
    return kStsOk;
}

TFWork* CNLImDnCn::newWork() {
    {
        // A record a band of this pass handed back: its buffers are reused.
        std::lock_guard<std::mutex> hold(spareLock_);
        if (!spare_.empty()) {
            TFWork* w = spare_.back().release();
            spare_.pop_back();
            return w;
        }
    }
    auto w = std::make_unique<TFWork>();
    w->length = workLength;
    w->spectrum = static_cast<float*>(fftwf_malloc(static_cast<std::size_t>(workLength) * sizeof(float)));
    if (w->spectrum == nullptr) throw kErrFftAlloc;
    std::memset(w->spectrum, 0, static_cast<std::size_t>(workLength) * sizeof(float));
    w->gains = reinterpret_cast<float*>(kitMalloc_32s(workLength / 2 + 3));
    if (w->gains == nullptr) throw kErrKitAlloc;
    std::memcpy(w->gains + workLength / 2 + 2, &kWorkGuard, sizeof kWorkGuard);
    w->weightPatch = std::make_unique<GIMG<float>>(patchW, patchH);
    return w.release();
}

void CNLImDnCn::ensureRows(TFWork& w, int y0, int y1) const {
    // Room for rows y0 .. y1 - 1: a band's windows move down, so the span grows
    // (at least doubling, up to the pass's height) and the initialised rows move
    // over to the larger images. A record holding no rows (a reused one) starts
    // over at y0 when its images are large enough.
    if (w.rowLo == w.rowHi && w.rowCap >= y1 - y0) w.rowBase = y0;
    if (w.rowCap == 0 || y0 < w.rowBase || y1 > w.rowBase + w.rowCap) {
        const int base = w.rowCap == 0 ? y0 : std::min(w.rowBase, y0);
        const int end = std::min(height, std::max({y1, w.rowBase + w.rowCap, base + 2 * w.rowCap, base + 4 * windowH}));
        std::unique_ptr<GIMG<float>> sums[kMaxPlanes], weights;
        for (int p = 0; p < planeCount; ++p) sums[p] = std::make_unique<GIMG<float>>(width, end - base);
        weights = std::make_unique<GIMG<float>>(width, end - base);
        bool broken = false;
        if (w.rowHi > w.rowLo) {
            const ImSize rows{width, w.rowHi - w.rowLo};
            for (int p = 0; p < planeCount; ++p)
                kitCopy_32f_C1(w.at(*w.sums[p], 0, w.rowLo), w.sums[p]->step, sums[p]->pixel(0, w.rowLo - base),
                               sums[p]->step, rows);
            kitCopy_32f_C1(w.at(*w.weightSum, 0, w.rowLo), w.weightSum->step, weights->pixel(0, w.rowLo - base),
                           weights->step, rows);
        }
        for (int p = 0; p < planeCount; ++p) {
            broken = broken || (w.sums[p] && !w.sums[p]->guardIntact());
            w.sums[p] = std::move(sums[p]);
        }
        broken = broken || (w.weightSum && !w.weightSum->guardIntact());
        w.weightSum = std::move(weights);
        w.rowBase = base;
        w.rowCap = end - base;
        if (broken) throw kErrImageGuard;
    }
    auto zero = [&](int a, int b) {
        if (b <= a) return;
        const ImSize rows{width, b - a};
        for (int p = 0; p < planeCount; ++p) kitSet_32f_C1(0.0f, w.at(*w.sums[p], 0, a), w.sums[p]->step, rows);
        kitSet_32f_C1(0.0f, w.at(*w.weightSum, 0, a), w.weightSum->step, rows);
    };
    if (w.rowLo == w.rowHi) {
        zero(y0, y1);
        w.rowLo = y0;
        w.rowHi = y1;
        return;
    }
    if (y0 < w.rowLo) {
        zero(y0, w.rowLo);
        w.rowLo = y0;
    }
    if (y1 > w.rowHi) {
        zero(w.rowHi, y1);
        w.rowHi = y1;
    }
}

// The group of one reference: the reference, then the closest positions of the
// search region one by one (each pick masks a box around itself) while their
// distance stays within the match threshold. Returns the member count n; member
// n is recorded too when the group stopped short of the limit (the first
// candidate the threshold rejected).
int CNLImDnCn::findGroup(TFWork& w, GIMG<float>& distance, int refX, int refY, int windowX, int windowY) const {
    // The picks, each the first smallest number of the masked map in row order,
    // in one kit call that keeps the minimum of every row (masking recomputes
    // only the rows it touched). NaN never wins; a map without a number gives its
    // first sample at (0, 0).
    const ImSize search{windowW - patchW + 1, windowH - patchH + 1};
    w.rowMin.resize(static_cast<std::size_t>(kitMinPicksBufferLength(search.height)));
    w.memberX[0] = refX;
    w.memberY[0] = refY;
    w.memberDist[0] = 0.0f;
    int picked = 0;
    kitMinPicks_32f_C1IR(distance.data, distance.step, search, exclusionX, exclusionY, refX - windowX, refY - windowY,
                         kMasked, matchThreshold, groupLimit - 1, w.memberX + 1, w.memberY + 1, w.memberDist + 1,
                         &picked, w.rowMin.data());
    const int n = 1 + picked;
    const int recorded = std::min(n + 1, groupLimit);
    for (int j = 1; j < recorded; ++j) {
        w.memberX[j] += windowX;
        w.memberY[j] += windowY;
    }
    return n;
}

CNLImDnCn::Group CNLImDnCn::groupOf(int members) const {
    Group g;
    g.depth = kGroupDepth[members];
    g.forward = kitTransforms_ ? nullptr : forwardTable[members];
    g.inverse = kitTransforms_ ? nullptr : inverseTable[members];
    g.half = (patchH * specRow * g.depth) / 2;
    return g;
}

void CNLImDnCn::Group::transform(float* stack) const {
    if (forward != nullptr)
        fftwf_execute_dft_r2c(forward, stack, reinterpret_cast<fftwf_complex*>(stack));
    else
        kitPatchFftFwd8_32f_I(stack, depth);
}

void CNLImDnCn::Group::transformBack(float* stack) const {
    if (inverse != nullptr)
        fftwf_execute_dft_c2r(inverse, reinterpret_cast<fftwf_complex*>(stack), stack);
    else
        kitPatchFftInv8_32f_I(stack, depth);
}

void CNLImDnCn::stackPatches(TFWork& w, const Group& g, const GIMG<float>& image) const {
    kitGatherPatches_32f_C1R(image.data, image.step, w.memberX, w.memberY, g.depth, ImSize{patchW, patchH}, w.spectrum,
                             specRowBytes, sliceFloats * static_cast<int>(sizeof(float)));
}

// Stacks the image the gains come from (the noisy image, or the pilot) and
// returns the spectral threshold T = s x thresholdScale x sqrt(k pw ph), s the
// local noise level capped by noiseSigma. The local level is the mean absolute
// difference of two patches: without a pilot the reference and the best
// candidate of the noisy image (also when the threshold rejected it), with a
// pilot the reference of the noisy image and of the pilot.
float CNLImDnCn::stackGainSource(TFWork& w, const Group& g) const {
    const ImSize patch{patchW, patchH};
    const GIMG<float>& noisy = *noisyImage;
    const GIMG<float>& other = pilot != nullptr ? *pilot : noisy;
    const int otherMember = pilot != nullptr ? 0 : 1;
    stackPatches(w, g, other);
    double mean = 0.0;
    kitMeanAbsDiff_32f_C1R(noisy.pixel(w.memberX[0], w.memberY[0]), noisy.step,
                           other.pixel(w.memberX[otherMember], w.memberY[otherMember]), other.step, patch, &mean);
    const float level = pilot != nullptr ? static_cast<float>(mean * static_cast<double>(levelScale) + 1e-4)
                                         : static_cast<float>(mean * static_cast<double>(levelScale) * 0.71 + 1e-4);
    const float s = noiseSigma < level ? noiseSigma : level;
    return s * thresholdScale * std::sqrt(static_cast<float>(g.depth * patchW * patchH));
}

// Gains of the stack's spectrum (forward transform in place): soft shrinkage
// without a pilot, Wiener gains with one. Returns the sum of the gains. With a
// pilot the stored gains carry the 1 / (pw ph k) normalisation (the sum does
// not).
double CNLImDnCn::shrinkageGains(TFWork& w, const Group& g, float T) const {
    float* const stack = w.spectrum;
    const kit32fc* const spectrum = reinterpret_cast<const kit32fc*>(stack);
    float* const gains = w.gains;
    g.transform(stack);
    double sum = 0.0;
    if (pilot == nullptr) {
        const float scale = 1.0f / ((kneeRatio - 1.0f) * T);
        if (T == 0.0f) {
            std::fill(gains, gains + g.half, 1.0f);
        } else if (!std::isfinite(scale)) {
            kitMagnitude_32fc(spectrum, gains, g.half);
            for (int i = 0; i < g.half; ++i) gains[i] = gains[i] > T ? 1.0f : gainFloor;
        } else {
            kitSoftGainSum_32fc(spectrum, gains, g.half, T, scale, gainFloor, &sum);
            return sum;
        }
        kitGainSum_32f(gains, g.half, &sum);
    } else {
        const float T2 = T * T;
        const float norm = 1.0f / static_cast<float>(patchW * patchH * g.depth);
        if (T2 == 0.0f) {
            std::fill(gains, gains + g.half, 1.0f);
            kitGainSum_32f(gains, g.half, &sum);
            std::fill(gains, gains + g.half, norm);
        } else {
            kitWienerGainSum_32fc(spectrum, gains, g.half, T2, gainFloor, norm, &sum);
        }
    }
    return sum;
}

// The group's weight patch, Wt = patchWindow x k / (sum of the gains + 1), added
// into the band's weight sums at every member.
void CNLImDnCn::aggregateWeights(TFWork& w, const Group& g, double gainSum) const {
    const ImSize patch{patchW, patchH};
    GIMG<float>& weight = *w.weightPatch;
    kitMulC_32f_C1(patchWindow->data, patchWindow->step, static_cast<float>(g.depth / (gainSum + 1.0)), weight.data,
                   weight.step, patch);
    for (int j = 0; j < g.depth; ++j) w.memberRow[j] = w.memberY[j] - w.rowBase;
    GIMG<float>& sums = *w.weightSum;
    kitScatterAddProduct_32f_C1IR(weight.data, weight.step, 0, 1.0f, nullptr, 0, w.memberX, w.memberRow, g.depth,
                                  patch, sums.data, sums.step);
}

// Plane p through the group's gains: its stack transformed (unless the buffer
// already holds that spectrum), multiplied by the gains, transformed back; each
// member's patch, normalised by 1 / (pw ph k) (with a pilot the gains hold the
// normalisation) and weighted by Wt, added into the band's sums of the plane.
void CNLImDnCn::filterPlane(TFWork& w, const Group& g, int p, bool transformed) const {
    const ImSize patch{patchW, patchH};
    float* const stack = w.spectrum;
    kit32fc* const spectrum = reinterpret_cast<kit32fc*>(stack);
    const float norm = pilot != nullptr ? 1.0f : 1.0f / static_cast<float>(patchW * patchH * g.depth);
    if (!transformed) {
        stackPatches(w, g, *inputs[p]);
        g.transform(stack);
    }
    kitMul_32f32fc_I(w.gains, spectrum, g.half);
    g.transformBack(stack);
    const GIMG<float>& weight = *w.weightPatch;
    GIMG<float>& sums = *w.sums[p];
    kitScatterAddProduct_32f_C1IR(stack, specRowBytes, sliceFloats * static_cast<int>(sizeof(float)), norm,
                                  weight.data, weight.step, w.memberX, w.memberRow, g.depth, patch, sums.data,
                                  sums.step);
}

// Every plane through the same group and gains. Without a pilot the buffer still
// holds the spectrum of the noisy image's stack; a plane that is the noisy image
// itself goes first and starts from it (the same stack through the same plan
// gives the same transform). The planes' sums are independent, so their order
// does not change a result.
void CNLImDnCn::filterPlanes(TFWork& w, const Group& g) const {
    int first = -1;
    if (pilot == nullptr)
        for (int p = 0; p < planeCount && first < 0; ++p)
            if (inputs[p] == noisyImage) first = p;
    if (first >= 0) filterPlane(w, g, first, true);
    for (int p = 0; p < planeCount; ++p)
        if (p != first) filterPlane(w, g, p, false);
}

// refEnergy is not needed: the distance map already holds the energies.
int CNLImDnCn::TFdoABlock(NLWork* work, int refX, int refY, int windowX, int windowY, float /*refEnergy*/,
                          GIMG<float>* distance) {
    if (!passOpen_ || work == nullptr || distance == nullptr) return 0;
    TFWork& w = *static_cast<TFWork*>(work);
    ensureRows(w, windowY, windowY + windowH);
    const Group g = groupOf(findGroup(w, *distance, refX, refY, windowX, windowY));
    const float T = stackGainSource(w, g);
    aggregateWeights(w, g, shrinkageGains(w, g, T));
    filterPlanes(w, g);
    if (!w.weightPatch->guardIntact()) throw kErrImageGuard;
    return 0;
}

void CNLImDnCn::freeWork(NLWork* work) {
    if (work == nullptr) return;
    std::unique_ptr<TFWork> w(static_cast<TFWork*>(work));
    if (w->gains != nullptr) {
        std::uint32_t guard;
        std::memcpy(&guard, w->gains + w->length / 2 + 2, sizeof guard);
        if (guard != kWorkGuard) throw kErrImageGuard;
    }
    if (passOpen_ && w->weightSum && w->rowHi > w->rowLo) {
        const ImSize rows{width, w->rowHi - w->rowLo};
        const int y = w->rowLo;
        for (int p = 0; p < planeCount; ++p)
            kitAdd_32f_C1I(w->at(*w->sums[p], 0, y), w->sums[p]->step, outputs[p]->pixel(0, y), outputs[p]->step,
                           rows);
        kitAdd_32f_C1I(w->at(*w->weightSum, 0, y), w->weightSum->step, weightImage->pixel(0, y), weightImage->step,
                       rows);
    }
    bool broken = false;
    for (auto& s : w->sums)
        if (s && !s->guardIntact()) broken = true;
    if (w->weightSum && !w->weightSum->guardIntact()) broken = true;
    if (w->weightPatch && !w->weightPatch->guardIntact()) broken = true;
    if (broken) throw kErrImageGuard;
    if (passOpen_ && w->weightSum && w->weightPatch) {
        w->rowLo = w->rowHi = 0;
        std::lock_guard<std::mutex> hold(spareLock_);
        spare_.push_back(std::move(w));
    }
}
