/*
 * Builds the pre-pass stages from a call's settings: a JPEG-artefact stage that round-trips each
 * block through 8-bit samples around a removal routine, and a denoise stage. Alongside the stages
 * sit the helpers that decide whether each one runs and derive the removal quality and the
 * per-block denoise parameters.
 */
#include "jobs/prepass_stages.h"

#include <cstdint>

#include "enhance/im_denoise.h"
#include "image/export_failure.h"

namespace {

// The JPEG stage goes through the export, so that every block it treats leaves
// the export's trace record.
constexpr DeJpegFn kDeJpegRoutine = &vkDeJpeg;

class JpegStage final : public PrePassStage {
public:
    JpegStage(DeJpegFn removal, unsigned char quality) : removal_(removal), quality_(quality) {}

    void process(IMG3<float>* block) override {
        const ImSize size = block->roiSize();
        const float up[3] = {255.0f, 255.0f, 255.0f};
        // Brings the nominal 0..1 samples to 0..255 for the 8-bit copy.
        kitMulC_32f_C3I(up, block->roi, block->step, size);
        IMG3<unsigned char> bytes(size.width, size.height);
        kitConvert_32f8u_C3(block->roi, block->step, bytes.roi, bytes.step, size, kitRndNear);
        // The removal's failure (no compressed-data buffer, no memory) is the job's.
        const int rc = removal_(0, bytes.roi, 3, bytes.step, size.width, size.height, quality_, 1, 1, 0);
        // A negative result ends the job; the block is left unconverted.
        if (rc < 0) kelvo::rethrowExportFailure(rc);
        kitConvert_8u32f_C3(bytes.roi, bytes.step, block->roi, block->step, size);
        const float down[3] = {0.003921569f, 0.003921569f, 0.003921569f};
        kitMulC_32f_C3I(down, block->roi, block->step, size);
        bytes.release();
    }

private:
    DeJpegFn removal_;
    unsigned char quality_;
};

}  // namespace

bool jpegStageRuns(const PrePassSettings& s) {
    // The float strength is widened to double before the comparison.
    return static_cast<double>(s.jpegStrength) > 0.02 && s.scale == 1;
}

unsigned char jpegQuality(float strength) {
    const double q = 100.0 - 85.0 * static_cast<double>(strength);
    // The cast is only defined inside the int32 range, so NaN and out-of-range values become
    // INT32_MIN. Example: strength 1.2 gives q = -2, whose low byte is 254, clamped to 99;
    // strength 0.5 gives 57.
    const std::int32_t whole =
        (q > -2147483649.0 && q < 2147483648.0) ? static_cast<std::int32_t>(q) : INT32_MIN;
    unsigned char quality = static_cast<unsigned char>(static_cast<std::uint32_t>(whole) & 0xFFu);
    if (quality >= 99) quality = 99;
    // Quality 0 is raised to 1, so 0 is never passed to the removal.
    if (quality == 0) quality = 1;
    return quality;
}

std::unique_ptr<PrePassStage> makeJpegStage(const PrePassSettings& settings, DeJpegFn removal) {
    if (removal == nullptr || !jpegStageRuns(settings)) return nullptr;
    return std::make_unique<JpegStage>(removal, jpegQuality(settings.jpegStrength));
}

bool denoiseStageRuns(const PrePassSettings& s) { return s.denoiseStrength > kDenoiseThreshold; }

DenoiseBlockSettings denoiseBlockSettings(const PrePassSettings& s) {
    DenoiseBlockSettings out;
    const double ds = s.denoiseStrength;
    // Non-local mode only sets a strength; the sampling fields keep their -1 defaults and
    // overrides stays false.
    if (s.denoiseMode != 0) {
        out.strength = static_cast<float>(1.2 * ds);
        return out;
    }
    const float* n = s.noiseInfo->v;
    out.overrides = true;
    // Reads noiseInfo, which the settings must supply whenever this stage runs; the 1e-10 keeps
    // the ratio finite when n[0] is 0.
    out.lumaSpatialSampling =
        static_cast<float>(160.0 * ds * (0.5 * static_cast<double>(n[1]) / (static_cast<double>(n[0]) + 1e-10)) + 4.0);
    out.lumaRangeSampling = static_cast<float>(2.5 * ds * static_cast<double>(n[1]));
    out.chromaSpatialSampling = static_cast<float>(static_cast<double>(out.lumaSpatialSampling) + 2.0);
    out.chromaRangeSampling = static_cast<float>(0.75 * static_cast<double>(out.lumaRangeSampling));
    out.strength = 0.0f;
    return out;
}

std::vector<std::unique_ptr<PrePassStage>> makePrePassStages(const PrePassSettings& settings) {
    std::vector<std::unique_ptr<PrePassStage>> stages;
    // The JPEG stage is added first, so it sees each block before denoising.
    if (auto jpeg = makeJpegStage(settings, kDeJpegRoutine)) stages.push_back(std::move(jpeg));
    if (denoiseStageRuns(settings)) stages.push_back(std::make_unique<DenoiseStage<CImDenoise>>(settings));
    return stages;
}
