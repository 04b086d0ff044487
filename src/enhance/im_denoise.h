// Denoise object: removes noise from one image held as three float planes in
// luma/chroma space (Y about 0..1, Cb and Cr about -0.61..0.46, one size).
//
// `process` chains up to four stages, each switched by its own argument:
//  1. a two-scale non-local collaborative filter: chroma and the coarse luma are
//     filtered at half size (grouped on the half-size luma and the chroma mean),
//     the full-size luma detail (a Laplacian level) at full size, and optionally
//     a last full-size pass that uses the two-scale result as a pilot;
//  2. Gaussian deconvolution of the luma;
//  3. bilateral-grid smoothing of the luma;
//  4. bilateral-grid smoothing of both chroma planes.
// The noise record (`setNoise`, six floats from the noise measurement) drives the
// filter geometry and levels: element 0 the mean level, 1 the full-size noise
// level, 4 the half-size noise level.
//
// Decisions beyond the plain algorithm:
//  - Odd plane sizes: the detail pass groups its patches on the luma padded to the
//    pyramid's even size (last column/row repeated), so guide and detail level
//    have one size and the pass runs.
//  - When the half-size luma is smaller than the search window in either
//    direction (blocks under about twice the window), the non-local stage is
//    skipped; the other stages still run.
//  - `process` before any `setNoise` skips the non-local stage (there is no
//    filter yet); the size check then uses a window of 0.
//  - One smoothing filter serves the luma and the chroma and is kept from one call
//    to the next: a plane of the same size and grid geometry (the usual case: the
//    luma and chroma grids of one block come out alike, and so do the next
//    block's) reuses its grids instead of allocating and faulting in fresh ones
//    (the grids of a fine range step run to a few hundred megabytes). Every use
//    fills the grids anew, so results are unchanged. releaseWork() gives the grids
//    back and reports a damaged grid guard (104).
//  - Spatial samplings are truncated toward zero with values outside the int range
//    (and NaN) saturated; a NaN range sampling takes the floor value.
//
// Integer errors of the stages pass through unchanged: 103 (work-image guard),
// 104 (bilateral grid guard), 106/107/111 (transform plans and buffers), 108
// (kit allocations). One object is used by one thread at a time; the parallel
// work happens inside the filters.
#pragma once

#include <memory>

#include "enhance/bilateral_filter.h"
#include "enhance/nl_patch_filter.h"
#include "image/img.h"
#include "kelvo/kelvo.h"

class CImDenoise {
public:
    NoiseInfo noise{};                     // copy of the record given to setNoise
    std::unique_ptr<CNLImDnCn> nlFilter;   // collaborative filter made by setNoise
    float strength = 1.2f;                 // last strength given to process (not read back)
    float levelScale = 1.5f;               // last levelScale given to process (not read back)
    float kneeRatio = 3.0f;                // last kneeRatio given to process (not read back)
    float reserved = 1.0f;                 // not used
    int patchSize = 0;                     // patch edge of the filter (8, 12 or 16); set by setNoise
    int patchStep = 4;                     // spacing of reference patches (3 to 9)
    int windowSize = 0;                    // search window edge (32, 48 or 64); set by setNoise
    int maxGroup = 0;                      // most patches in one group (8, 12 or 16); set by setNoise
    bool usePilot = true;                  // run the pilot pass; selects the table and the pass strengths
    bool fastSearch = false;               // selects the parameter table only
    float lumaSpatialSampling = -1.0f;     // > 0: luma smoothing on with this spatial sampling
    float lumaRangeSampling = -1.0f;       // its range sampling
    float chromaSpatialSampling = -1.0f;   // > 0: chroma smoothing on with this spatial sampling
    float chromaRangeSampling = -1.0f;     // its range sampling

    CImDenoise() = default;
    // Frees everything; a damaged grid guard found here is not reported (call
    // releaseWork() first to have it reported).
    ~CImDenoise() noexcept;
    CImDenoise(const CImDenoise&) = delete;
    CImDenoise& operator=(const CImDenoise&) = delete;

    // Copies the record, chooses the filter geometry from the flags and the
    // (mean-adjusted) noise level and replaces nlFilter. Returns 0.
    int setNoise(const NoiseInfo* noise, bool fastSearch, bool usePilot);

    // Filters planes[0] (Y), planes[1] (Cb) and planes[2] (Cr) in place. Returns 4,
    // touching nothing, when Y is narrower or lower than windowSize; otherwise 0.
    int process(GIMG<float>* planes[3], float gainFloor, float strength, float fineStrength, float kneeRatio,
                float levelScale, float chromaGuideWeight, float deconvSigma, float lumaSmooth, float chromaSmooth);

    // Frees the kept smoothing grids; throws 104 after freeing when a grid guard was
    // overwritten. The object stays usable.
    void releaseWork();

private:
    CBilateralFilter smoother_;

    void nonLocalStage(GIMG<float>* y, GIMG<float>* cb, GIMG<float>* cr, GIMG<float>& noisyY,
                       float gainFloor, float fineStrength, float chromaGuideWeight);
};

// Two-mask noise estimate of a plane: out[0] the noise level, out[1] the shape
// factor; returns the estimator's result.
int estNoise(GIMG<float>* plane, float out[2]);

// Two-scale estimate into a noise record: out[0] = out[3] = the mean of the
// half-size level, out[1], out[2] the estimate of the (even-padded) plane,
// out[4], out[5] that of the half-size level, both levels x 1.5. Returns 1.
int estNoisePyramid(GIMG<float>* plane, NoiseInfo* out);
