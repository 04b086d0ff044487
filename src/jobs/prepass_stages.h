// Stages of the enhancement job's pre-pass.
//
// The pre-pass walks the source in blocks of 1024 x 1024 and hands every block
// (RGB float samples, nominally 0..1) to its stages in order, each working on the
// block in place:
//   1. JPEG-artefact removal, when jpegStrength > 0.02 and scale is 1: the block
//      goes through an 8-bit copy to the removal routine (the signature of the
//      export vkDeJpeg) and back;
//   2. denoising, when denoiseStrength > 0.001: the block goes into three planes
//      of the centred luma/chroma space, through a denoise object made on the
//      first block and tuned once from the host's NoiseInfo, and back.
// makePrePassStages() decides which stages exist for a call; the job only runs
// them, so a stage is added here without touching the passes.
#pragma once

#include <memory>
#include <vector>

#include "jobs/pixel_formats.h"
#include "enhance/colour_twist.h"
#include "image/img.h"
#include "kelvo/kelvo.h"
#include "kit/kit.h"

// The call's settings that the stages read.
struct PrePassSettings {
    float jpegStrength = 0.0f;
    float denoiseStrength = 0.0f;
    const NoiseInfo* noiseInfo = nullptr;  // valid whenever denoiseStrength > 0.001
    int denoiseMode = 0;                   // non-zero: non-local denoising; 0: bilateral-grid smoothing
    int scale = 1;
};

// One stage: processes walker blocks in place, one after another on the calling
// thread. finish() ends the pre-pass: it gives back what the stage holds and
// reports damaged guards (integer errors); the destructor frees silently.
class PrePassStage {
public:
    virtual ~PrePassStage() = default;
    virtual void process(IMG3<float>* block) = 0;
    virtual void finish() {}
};

// The stages of a call's pre-pass, in order (empty when none runs).
std::vector<std::unique_ptr<PrePassStage>> makePrePassStages(const PrePassSettings& settings);

// ---- JPEG-artefact removal ------------------------------------------------------------

// The removal routine, with the arguments of vkDeJpeg: sixteenBit, pixels,
// pixelStep and rowStep in samples, width, height, quality, jpegMode, shiftStep,
// reserved.
using DeJpegFn = int (*)(int, void*, int, int, int, int, unsigned char, int, int, int);

// jpegStrength > 0.02 (in double precision) and scale 1.
bool jpegStageRuns(const PrePassSettings& settings);

// Quality for a strength: the low 8 bits of trunc(100 - 85 strength) as an
// unsigned value (a NaN or an out-of-range value truncates to INT_MIN, low bits
// 0); 99 or more gives 99, 0 gives 1. Strength 0.5 gives 57, 1.2 gives 99.
unsigned char jpegQuality(float strength);

// The stage around a removal routine: block x 255 into an 8-bit copy (nearest,
// ties to even, saturating), removal(0, copy, 3, copy's row step, width, height,
// quality, 1 (4:2:2 YCbCr), 1, 0), back to float and x 1/255 (single precision).
// A negative result of the removal ends the job with that result (thrown as the
// integer e for e - 1000, as a MemoryException for -1000).
// Null when the stage does not run for the settings or removal is null.
std::unique_ptr<PrePassStage> makeJpegStage(const PrePassSettings& settings, DeJpegFn removal);

// ---- denoising ----------------------------------------------------------------------------

// The denoise stage runs for a denoiseStrength above this (single precision), and
// then needs a noise record.
inline constexpr float kDenoiseThreshold = 0.001f;

// denoiseStrength > kDenoiseThreshold.
bool denoiseStageRuns(const PrePassSettings& settings);

// What the denoise stage hands its object per block. Non-local mode: strength
// 1.2 x denoiseStrength, no overrides. Bilateral mode (denoiseMode 0): strength 0
// and, with n the NoiseInfo, lumaSpatial = 160 x ds x (0.5 n[1] / (n[0] + 1e-10))
// + 4, lumaRange = 2.5 x ds x n[1], chromaSpatial = lumaSpatial + 2, chromaRange =
// 0.75 x lumaRange (each stored as a float, the chroma pair from the stored luma
// floats).
struct DenoiseBlockSettings {
    float strength = 0.0f;
    bool overrides = false;
    float lumaSpatialSampling = -1.0f;
    float lumaRangeSampling = -1.0f;
    float chromaSpatialSampling = -1.0f;
    float chromaRangeSampling = -1.0f;
};
DenoiseBlockSettings denoiseBlockSettings(const PrePassSettings& settings);

// The denoise stage around a denoise object type with the interface
//   Denoiser(); int setNoise(const NoiseInfo*, bool fastSearch, bool usePilot);
//   float lumaSpatialSampling, lumaRangeSampling, chromaSpatialSampling,
//         chromaRangeSampling;
//   int process(GIMG<float>* planes[3], float gainFloor, float strength,
//               float fineStrength, float kneeRatio, float levelScale,
//               float chromaGuideWeight, float deconvSigma, float lumaSmooth,
//               float chromaSmooth);
// Per block: the three channels into three planes, rgbToYCC_32f_P3I (centred);
// the object is made on the first block and tuned with setNoise(noiseInfo, 1, 1);
// in bilateral mode the four overrides are written before every block;
// process(planes, 0.01, strength, 1.0, 3.0, 1.5, 1.0, 0, 0, 0); yccToRgb_32f_P3I
// (centred) and back into the block's channels. finish() deletes the object.
template <class Denoiser>
class DenoiseStage final : public PrePassStage {
public:
    explicit DenoiseStage(const PrePassSettings& settings)
        : noise_(*settings.noiseInfo), block_(denoiseBlockSettings(settings)) {}

    void process(IMG3<float>* block) override {
        const ImSize size = block->roiSize();
        GIMG<float> y(size.width, size.height), cb(size.width, size.height), cr(size.width, size.height);
        GIMG<float>* planes[3] = {&y, &cb, &cr};
        for (int c = 0; c < 3; ++c) kitCopy_32f_C3C1(block->roi + c, block->step, planes[c]->roi, planes[c]->step, size);
        rgbToYCC_32f_P3I(planes, true);
        if (!denoiser_) {
            denoiser_ = std::make_unique<Denoiser>();
            denoiser_->setNoise(&noise_, true, true);
        }
        if (block_.overrides) {
            denoiser_->lumaSpatialSampling = block_.lumaSpatialSampling;
            denoiser_->lumaRangeSampling = block_.lumaRangeSampling;
            denoiser_->chromaSpatialSampling = block_.chromaSpatialSampling;
            denoiser_->chromaRangeSampling = block_.chromaRangeSampling;
        }
        denoiser_->process(planes, 0.01f, block_.strength, 1.0f, 3.0f, 1.5f, 1.0f, 0.0f, 0.0f, 0.0f);
        yccToRgb_32f_P3I(planes, true);
        for (int c = 0; c < 3; ++c) kitCopy_32f_C1C3(planes[c]->roi, planes[c]->step, block->roi + c, block->step, size);
        releaseImages(planes[0], planes[1], planes[2]);
    }

    // A denoise object that keeps work between blocks gives it back here, where a
    // damaged guard can still be reported, before it is deleted.
    void finish() override {
        if constexpr (requires(Denoiser& d) { d.releaseWork(); }) {
            if (denoiser_) denoiser_->releaseWork();
        }
        denoiser_.reset();
    }

private:
    NoiseInfo noise_;
    DenoiseBlockSettings block_;
    std::unique_ptr<Denoiser> denoiser_;
};
