// Collaborative patch filter: the non-local denoiser (block-matching 3-D
// filtering).
//
// For every reference patch of the block-matching grid (CNLBase) the filter picks
// the closest patches of the search window one by one (each pick masks a small box
// around itself) while their distance stays within the match threshold, cuts the
// group to the largest planned depth (1, 2, 4, 8, 12, 16), stacks the patches,
// transforms the stack with a 3-D real FFT, shrinks the spectrum and transforms
// back. The gains come from the noisy image alone (soft shrinkage of |X| against a
// threshold T) or, with a pilot, from the pilot (Wiener gains |P|^2 / (|P|^2 +
// T^2)); T follows the local noise level, capped by `noiseSigma`. Every filtered
// plane uses the same groups and gains. The patches are windowed (separable
// Hamming window, scaled down for groups whose spectrum keeps much energy) and
// added into the outputs together with their weights; `denoisePlanes` seeds
// outputs and weights with 1e-10 x (input, 1), so a pixel no group reaches keeps
// its input value, and divides by the weights at the end.
//
// Decisions of this implementation:
//  - Aggregation: each band (CNLBase) adds its patches into work images of its
//    own, which hold only the rows its windows reach; `freeWork` adds a band's
//    images into the outputs and the weight image in band order, and keeps the
//    record for a later band of the same pass (its images are reused). No lock
//    is taken on the images, and the results do not depend on the number of
//    threads or their timing (for the plans of one object).
//  - Arithmetic: the float order is this implementation's, fixed for every
//    thread count and code path: distances summed directly or by transforms
//    (CNLBase), the gains summed in four double lanes, each band's sums added
//    into the outputs in band order. Near-tied patches may therefore be picked
//    differently from another order; the groups, and the results, stay as good.
//    A pass with a pilot takes the Wiener gain from |P|^2 directly and folds the
//    1 / (pw ph k) normalisation into the gains before the inverse transform.
//  - Transforms: groups of 8 x 8 patches go through the kit's own 3-D transforms
//    (kitPatchFftFwd8_32f_I / kitPatchFftInv8_32f_I: the same transform in the
//    same layout, about three times as fast as FFTW's plans on the AVX2 path and
//    one and a half times on the baseline path); other patch sizes through the
//    FFTW plans.
//  - A threshold T of 0 leaves the spectrum as it is: soft shrinkage then uses
//    gain 1 (and a hard threshold when only the knee makes the divisor 0), the
//    Wiener gain is 1.
//  - The exclusion box is clipped to the search region, so no exclusion size
//    writes outside the distance map.
//  - `groupLimit` is `maxGroup` clamped to 2..17 (the depth table's range).
//  - `denoisePlanes` refuses (4) nPlanes below 1 and geometries the search cannot
//    run (an image smaller than the window, see CNLBase), and returns 2 when any
//    image of the call is null or differs in size from the first guide, or when
//    an output is also a guide, an input, the noisy image, the pilot or another
//    output.
//  - 103 (work-record guard or the weight patch's guard row), 107 and 108 from the
//    work records and std::bad_alloc leave denoisePlanes through CNLBase::proc;
//    the outputs may then be partly filtered.
//
// Usage: construct; setParams; denoisePlanes (any number of times; the settings
// persist). One call at a time per object; its work runs on the whole team (the
// search's bands of window rows are the team's tasks).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "enhance/nl_base.h"

// One band's work record.
struct TFWork : NLWork {
    int memberX[32] = {};  // group members' positions (member 0 = the reference)
    int memberY[32] = {};
    float memberDist[32] = {};  // their distances (member 0: 0)
    int memberRow[32] = {};     // the members' rows in the band's sums (memberY - rowBase)
    float* spectrum = nullptr;  // workLength floats (fftwf_malloc): the patch stack and its spectrum
    float* gains = nullptr;     // workLength / 2 + 3 floats (kit); guard word at workLength / 2 + 2
    int length = 0;             // workLength at creation

    // The band's sums, one per filtered plane and the weights: images of the
    // pass's width holding image rows rowBase .. rowBase + rowCap - 1 (grown as the
    // band's windows move down), of which rows rowLo .. rowHi - 1 are initialised.
    std::unique_ptr<GIMG<float>> sums[12];
    std::unique_ptr<GIMG<float>> weightSum;
    int rowBase = 0;
    int rowCap = 0;
    int rowLo = 0;
    int rowHi = 0;
    // Sample (x, y) of a sum image, y in image rows.
    float* at(GIMG<float>& sum, int x, int y) const { return sum.pixel(x, y - rowBase); }
    std::unique_ptr<GIMG<float>> weightPatch;  // the windowed weight of the current group
    std::vector<float> rowMin;                 // group search: scratch of the kit's picks (one float a search row)

    TFWork() = default;
    TFWork(const TFWork&) = delete;
    TFWork& operator=(const TFWork&) = delete;
    ~TFWork();  // frees what it still holds
};

inline constexpr std::uint32_t kWorkGuard = 0x6DFF007Au;

class CNLImDnCn final : public CNLBase {
public:
    static constexpr int kMaxPlanes = 12;
    static constexpr int kDepthCount = 6;
    static constexpr int kDepths[kDepthCount] = {1, 2, 4, 8, 12, 16};
    // Planned depth used for a group of n members (n = 0 .. 17).
    static constexpr int kGroupDepth[18] = {1, 1, 2, 2, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12, 16, 16};

    float thresholdScale = 1.25f;   // factor of the spectral threshold T
    float kneeRatio = 3.0f;         // soft threshold: gain 1 from kneeRatio x T on
    float noiseSigma = 0.005f;      // global noise level: caps the local level, scales the match threshold
    float levelScale = 1.5f;        // factor from the mean patch difference to the local noise level
    float gainFloor = 0.1f;         // lowest spectral gain
    float matchNoiseScale = 0.01f;  // factor of noiseSigma in the match threshold
    float matchFloor = 0.0f;        // additive term of the match threshold
    int exclusionX;                 // half size of the box masked around each chosen position
    int exclusionY;
    int planeCount = 1;                        // planes filtered by the current pass (1..12)
    GIMG<float>* inputs[kMaxPlanes] = {};      // planes to filter (borrowed for one pass)
    GIMG<float>* noisyImage = nullptr;         // local noise level and, without a pilot, the gains
    GIMG<float>* pilot = nullptr;              // pilot image or null
    GIMG<float>* outputs[kMaxPlanes] = {};     // result planes (borrowed for one pass)
    std::unique_ptr<GIMG<float>> weightImage;  // sum of the aggregation weights
    std::unique_ptr<GIMG<float>> patchWindow;  // patchW x patchH separable Hamming window
    int maxGroup;                              // most patches per group (requested)
    int specRow = 0;                           // floats per row of a group spectrum: (patchW & ~1) + 2
    int specRowBytes = 0;                      // specRow x 4
    int workLength = 0;                        // floats of a work record's spectrum
    int sliceFloats = 0;                       // floats of one patch slice: specRow x patchH
    int groupLimit = 0;                        // maxGroup clamped to 2..17; the group loop uses it
    float matchThreshold = 0.0f;               // group distance threshold of the current pass
    FftwPlan plans[2 * kDepthCount];           // forward 1, inverse 1, forward 2, inverse 2, ... 16
    fftwf_plan forwardTable[18] = {};          // plan of kGroupDepth[n] for a group of n
    fftwf_plan inverseTable[18] = {};

    // Filter of groups up to maxGroup patches of patch x patch in windows of
    // window x window; exclusion is the half size of the masked box. Throws 106 /
    // 107 when the plans cannot be made (patch below 1 or above 1024 included).
    CNLImDnCn(int maxGroup, int exclusion, int patch, int window);
    // maxGroup 12, exclusion 1, patch 8, window 32.
    CNLImDnCn();
    ~CNLImDnCn() = default;

    // Stores the settings (exclusion into both exclusion fields). Returns 0.
    int setParams(float gainFloor, float thresholdScale, float kneeRatio, float noiseSigma, float matchNoiseScale,
                  float matchFloor, float levelScale, int exclusion);

    // One filtering pass: groups matched on nGuides guides, gains from noisyImage
    // (or the pilot when not null), nPlanes inputs filtered into their outputs.
    // All images have one size, at least the window. Returns 0; 4 for nPlanes
    // outside 1..12, nGuides outside 1..3 or a geometry the search cannot run; 2
    // for a null image, differing sizes or an output that aliases another image.
    // Nothing is written on a refusal.
    int denoisePlanes(int nGuides, GIMG<float>** guides, GIMG<float>* noisyImage, GIMG<float>* pilot, int nPlanes,
                      GIMG<float>** inputs, GIMG<float>** outputs);

    // First step of denoisePlanes: plane count, energy images, weight image.
    void preparePlanes(int width, int height, int nPlanes, int nGuides);

    TFWork* newWork() override;
    int TFdoABlock(NLWork* work, int refX, int refY, int windowX, int windowY, float refEnergy,
                   GIMG<float>* distance) override;
    // Hands the band's sums over to the outputs and weights and frees the record;
    // throws 103 (after freeing, without handing over) when the gains guard word
    // was overwritten.
    void freeWork(NLWork* work) override;

private:
    // A group as it is filtered: depth k (its first k members), the plans of that
    // depth (null: the kit's transforms of 8 x 8 patches) and the complex values
    // of its spectrum.
    struct Group {
        int depth;
        fftwf_plan forward, inverse;
        int half;
        void transform(float* stack) const;      // forward, in place
        void transformBack(float* stack) const;  // inverse, in place, unnormalised
    };

    bool passOpen_ = false;  // a denoisePlanes pass is running (the borrowed images are valid)
    bool kitTransforms_ = false;  // 8 x 8 patches: the groups go through the kit's transforms
    std::mutex spareLock_;                       // guards spare_
    std::vector<std::unique_ptr<TFWork>> spare_;  // records handed back during the current pass

    void initPlans();
    // The steps of TFdoABlock.
    int findGroup(TFWork& w, GIMG<float>& distance, int refX, int refY, int windowX, int windowY) const;
    Group groupOf(int members) const;
    float* slice(TFWork& w, int j) const {
        return w.spectrum + static_cast<std::size_t>(j) * static_cast<std::size_t>(sliceFloats);
    }
    void stackPatches(TFWork& w, const Group& g, const GIMG<float>& image) const;
    float stackGainSource(TFWork& w, const Group& g) const;
    double shrinkageGains(TFWork& w, const Group& g, float T) const;
    void aggregateWeights(TFWork& w, const Group& g, double gainSum) const;
    void filterPlane(TFWork& w, const Group& g, int p, bool transformed) const;
    void filterPlanes(TFWork& w, const Group& g) const;
    void ensureRows(TFWork& w, int y0, int y1) const;
};
