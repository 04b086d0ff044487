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

// Smallest value of a distance map's search region and its first position in
// row order, kept up to date while boxes are masked: the minimum of every row is
// stored, and masking recomputes only the rows it touched. NaN samples are
// skipped; a region of NaN only gives NaN at (0, 0). The answer is that of one
// full row-major scan (kitMinIndex_32f_C1) of the current map.
class RowMinima {
public:
    RowMinima(GIMG<float>& d, ImSize search, std::vector<float>& rowMin) : d_(d), search_(search), min_(rowMin) {
        min_.resize(static_cast<std::size_t>(search.height));
        for (int v = 0; v < search.height; ++v) update(v);
    }

    void mask(CNLImDnCn::Rows rows) {
        for (int v = rows.first; v < rows.end; ++v) update(v);
    }

    void find(float* value, int* x, int* y) const {
        int best = -1;
        for (int v = 0; v < search_.height; ++v)
            if (!std::isnan(min_[v]) && (best < 0 || min_[v] < min_[best])) best = v;
        if (best < 0) {
            *value = *d_.pixel(0, 0);
            *x = *y = 0;
            return;
        }
        const float* row = d_.pixel(0, best);
        int u = 0;
        while (!(row[u] == min_[best])) ++u;
        *value = row[u];
        *x = u;
        *y = best;
    }

private:
    // Row minimum in eight independent lanes (the order does not change a minimum);
    // NaN never wins a comparison. A row without a number gives NaN.
    void update(int v) {
        constexpr float inf = std::numeric_limits<float>::infinity();
        const float* row = d_.pixel(0, v);
        const int n = search_.width;
        float lane[8] = {inf, inf, inf, inf, inf, inf, inf, inf};
        int u = 0;
        for (; u + 8 <= n; u += 8)
            for (int l = 0; l < 8; ++l) lane[l] = row[u + l] < lane[l] ? row[u + l] : lane[l];
        float m = inf;
        for (int l = 0; l < 8; ++l) m = lane[l] < m ? lane[l] : m;
        for (; u < n; ++u) m = row[u] < m ? row[u] : m;
        if (m == inf) {
            bool number = false;
            for (int x = 0; x < n; ++x) number = number || !std::isnan(row[x]);
            if (!number) m = std::numeric_limits<float>::quiet_NaN();
        }
        min_[v] = m;
    }

    GIMG<float>& d_;
    ImSize search_;
    std::vector<float>& min_;
};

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

    struct PassScope {
        bool& open;
        explicit PassScope(bool& o) : open(o) { open = true; }
        ~PassScope() { open = false; }
    };
    int r;
    {
        PassScope scope(passOpen_);
        r = proc(guides, nGuides);
    }
    if (r != kStsOk) return r;

    for (int p = 0; p < nPlanes; ++p)
        kitDiv_32f_C1I(weightImage->data, weightImage->step, outputs[p]->data, outputs[p]->step, all);
    return kStsOk;
}

TFWork* CNLImDnCn::newWork() {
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
    // over to the larger images.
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

CNLImDnCn::Rows CNLImDnCn::maskBox(GIMG<float>& distance, int u, int v) const {
    const long long searchW = windowW - patchW + 1, searchH = windowH - patchH + 1;
    const long long v0 = std::max<long long>(0, static_cast<long long>(v) - exclusionY);
    const long long v1 = std::min<long long>(static_cast<long long>(v) + exclusionY, searchH - 1);
    const long long u0 = std::max<long long>(0, static_cast<long long>(u) - exclusionX);
    const long long u1 = std::min<long long>(static_cast<long long>(u) + exclusionX, searchW - 1);
    for (long long y = v0; y <= v1; ++y) {
        float* row = distance.pixel(0, static_cast<int>(y));
        for (long long x = u0; x <= u1; ++x) row[x] = kMasked;
    }
    return Rows{static_cast<int>(v0), static_cast<int>(v1) + 1};
}

int CNLImDnCn::TFdoABlock(NLWork* work, int refX, int refY, int windowX, int windowY, float /*refEnergy*/,
                          GIMG<float>* distance) {
    if (!passOpen_ || work == nullptr || distance == nullptr) return 0;
    TFWork& w = *static_cast<TFWork*>(work);
    GIMG<float>& D = *distance;
    const int pw = patchW, ph = patchH;
    const ImSize patch{pw, ph};
    const ImSize search{windowW - pw + 1, windowH - ph + 1};

    ensureRows(w, windowY, windowY + windowH);

    // Group search: the reference, then the closest positions one by one.
    RowMinima minima(D, search, w.rowMin);
    minima.mask(maskBox(D, refX - windowX, refY - windowY));
    w.memberX[0] = refX;
    w.memberY[0] = refY;
    w.memberDist[0] = 0.0f;
    int n = 1;
    while (n < groupLimit) {
        float m = 0.0f;
        int u = 0, v = 0;
        minima.find(&m, &u, &v);
        minima.mask(maskBox(D, u, v));
        w.memberX[n] = u + windowX;
        w.memberY[n] = v + windowY;
        w.memberDist[n] = m;
        if (m > matchThreshold) break;
        ++n;
    }
    const int k = kGroupDepth[n];
    const fftwf_plan fwd = forwardTable[n], inv = inverseTable[n];
    const int half = (ph * specRow * k) / 2;
    float* const stackBuf = w.spectrum;
    kit32fc* const X = reinterpret_cast<kit32fc*>(stackBuf);
    float* const g = w.gains;
    auto slice = [&](int j) { return stackBuf + static_cast<std::size_t>(j) * static_cast<std::size_t>(sliceFloats); };
    auto stack = [&](const GIMG<float>& img) {
        for (int j = 0; j < k; ++j)
            kitCopy_32f_C1(img.pixel(w.memberX[j], w.memberY[j]), img.step, slice(j), specRowBytes, patch);
    };

    // Spectrum source and local noise level.
    const GIMG<float>& noisy = *noisyImage;
    const int scratchStep = pw * static_cast<int>(sizeof(float));
    double mean = 0.0;
    float level;
    if (pilot == nullptr) {
        stack(noisy);
        kitSub_32f_C1(noisy.pixel(w.memberX[0], w.memberY[0]), noisy.step, noisy.pixel(w.memberX[1], w.memberY[1]),
                      noisy.step, g, scratchStep, patch);
        kitAbs_32f_C1I(g, scratchStep, patch);
        kitMean_32f_C1(g, scratchStep, patch, &mean);
        level = static_cast<float>(mean * static_cast<double>(levelScale) * 0.71 + 1e-4);
    } else {
        stack(*pilot);
        kitSub_32f_C1(noisy.pixel(w.memberX[0], w.memberY[0]), noisy.step, pilot->pixel(w.memberX[0], w.memberY[0]),
                      pilot->step, g, scratchStep, patch);
        kitAbs_32f_C1I(g, scratchStep, patch);
        kitMean_32f_C1(g, scratchStep, patch, &mean);
        level = static_cast<float>(mean * static_cast<double>(levelScale) + 1e-4);
    }
    const float s = noiseSigma < level ? noiseSigma : level;
    const float T = s * thresholdScale * std::sqrt(static_cast<float>(k * pw * ph));

    // Gains from the stack's spectrum.
    fftwf_execute_dft_r2c(fwd, stackBuf, reinterpret_cast<fftwf_complex*>(stackBuf));
    if (pilot == nullptr) {
        const float divisor = (kneeRatio - 1.0f) * T;
        const float scale = 1.0f / divisor;
        if (T == 0.0f) {
            std::fill(g, g + half, 1.0f);
        } else if (!std::isfinite(scale)) {
            kitMagnitude_32fc(X, g, half);
            for (int i = 0; i < half; ++i) g[i] = g[i] > T ? 1.0f : gainFloor;
        } else {
            kitSoftGain_32fc(X, g, half, T, scale, gainFloor);
        }
    } else {
        const float T2 = T * T;
        if (T2 == 0.0f)
            std::fill(g, g + half, 1.0f);
        else
            kitWienerGain_32fc(X, g, half, T2, gainFloor);
    }

    // Weight patch of the group.
    double gainSum = 0.0;
    kitSum_32f_C1(g, half * static_cast<int>(sizeof(float)), ImSize{half, 1}, &gainSum);
    GIMG<float>& Wt = *w.weightPatch;
    kitMulC_32f_C1(patchWindow->data, patchWindow->step, static_cast<float>(k / (gainSum + 1.0)), Wt.data, Wt.step,
                   patch);
    for (int j = 0; j < k; ++j) {
        GIMG<float>& ws = *w.weightSum;
        kitAdd_32f_C1I(Wt.data, Wt.step, w.at(ws, w.memberX[j], w.memberY[j]), ws.step, patch);
    }

    // Every plane through the same groups and gains. Without a pilot the buffer
    // still holds the spectrum of the noisy image's stack; a plane that is the
    // noisy image itself goes first and starts from it (the same stack through the
    // same plan gives the same transform). The planes' sums are independent, so
    // their order does not change a result.
    const float norm = 1.0f / static_cast<float>(pw * ph * k);
    int first = -1;
    if (pilot == nullptr)
        for (int p = 0; p < planeCount && first < 0; ++p)
            if (inputs[p] == noisyImage) first = p;
    auto filterPlane = [&](int p, bool transformed) {
        if (!transformed) {
            stack(*inputs[p]);
            fftwf_execute_dft_r2c(fwd, stackBuf, reinterpret_cast<fftwf_complex*>(stackBuf));
        }
        if (pilot != nullptr) {
            kitMulScaledGain_32fc_I(g, norm, X, half);
            fftwf_execute_dft_c2r(inv, reinterpret_cast<fftwf_complex*>(stackBuf), stackBuf);
        } else {
            kitMul_32f32fc_I(g, X, half);
            fftwf_execute_dft_c2r(inv, reinterpret_cast<fftwf_complex*>(stackBuf), stackBuf);
            kitMulC_32f_I(norm, stackBuf, 2 * half);
        }
        GIMG<float>& sum = *w.sums[p];
        for (int j = 0; j < k; ++j)
            kitAddProduct_32f_C1I(slice(j), specRowBytes, Wt.data, Wt.step, w.at(sum, w.memberX[j], w.memberY[j]),
                                  sum.step, patch);
    };
    if (first >= 0) filterPlane(first, true);
    for (int p = 0; p < planeCount; ++p)
        if (p != first) filterPlane(p, false);
    if (!Wt.guardIntact()) throw kErrImageGuard;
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
}
