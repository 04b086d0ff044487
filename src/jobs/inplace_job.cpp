#include "jobs/inplace_job.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "jobs/block_walker.h"
#include "jobs/pixel_formats.h"
#include "jobs/prepass_stages.h"
#include "enhance/im_denoise.h"
#include "image/kit_status.h"
#include "kit/kit.h"
#include "kit/kit_parallel_policy.h"
#include "kit/kit_team_session.h"

namespace {

// The progress reports of one job: always of a total of 100.
class Progress {
public:
    Progress(ProgressFunc fn, void* user) : fn_(fn), user_(user) {}

    // Reports `done`; false when the host answers 0.
    bool report(int done) const { return fn_ == nullptr || fn_(done, 100, user_) != 0; }

private:
    ProgressFunc fn_;
    void* user_;
};

// One full-size float plane of the tiled path. It comes from the host's alloc
// (rows of exactly 4 x width bytes) when the host gave both callbacks and alloc
// answers, otherwise from the kit's float image allocator (with its padded
// step); it goes back to the allocator it came from. A host plane is asked for
// only when its rows can be addressed with an int step, as the kit operations
// take them.
class AccumulationPlane {
public:
    AccumulationPlane() = default;
    AccumulationPlane(const AccumulationPlane&) = delete;
    AccumulationPlane& operator=(const AccumulationPlane&) = delete;
    ~AccumulationPlane() { release(); }

    // alloc and free: the host's callbacks, or null when the host allocator is
    // not to be used. Leaves data() null when neither allocator supplies it.
    void obtain(int width, int height, AllocFunc alloc, FreeFunc free, void* user) {
        const std::int64_t rowBytes = static_cast<std::int64_t>(width) * static_cast<std::int64_t>(sizeof(float));
        if (alloc != nullptr && free != nullptr && rowBytes <= INT_MAX) {
            void* block = alloc(static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(height), user);
            if (block != nullptr) {
                data_ = static_cast<float*>(block);
                step_ = static_cast<int>(rowBytes);
                free_ = free;
                user_ = user;
                return;
            }
        }
        int step = 0;
        data_ = kitMallocImage_32f_C1(width, height, &step);
        step_ = data_ != nullptr ? step : 0;
    }

    void release() noexcept {
        if (data_ == nullptr) return;
        if (free_ != nullptr)
            free_(data_, user_);
        else
            kitFreeImage(data_);
        data_ = nullptr;
        free_ = nullptr;
        step_ = 0;
    }

    float* data() const { return data_; }
    int step() const { return step_; }

    // Address of sample (x, y).
    float* at(int x, int y) const {
        return reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(data_) +
                                        static_cast<std::ptrdiff_t>(y) * step_ +
                                        static_cast<std::ptrdiff_t>(x) * static_cast<std::ptrdiff_t>(sizeof(float)));
    }

private:
    float* data_ = nullptr;
    int step_ = 0;
    FreeFunc free_ = nullptr;  // set for a host plane
    void* user_ = nullptr;
};

// Origin of tile i of `count` along an axis: i x step, the last one ending at the
// image's edge; never past it.
int tileOrigin(int i, int count, int step, int tile, int length) {
    const int last = length - tile;
    if (i == count - 1) return last;
    return static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(i) * step, last));
}

// The even-sized region of a small image in one piece.
int runWholeImage(const InPlaceJob& job, PieceTuner& tuner) {
    const int w = job.width / 2 * 2;
    const int h = job.height / 2 * 2;
    if (w == 0 || h == 0) {
        // A single column or row: there is no even-sized region, and the odd
        // column or row keeps its pixels.
        tuner.finish();
        return KELVO_OK;
    }
    IMG3<float> image(w, h);
    if (importRgb(job.format, job.pixels, job.step, 0, 0, &image) == 0) return kInPlaceBadFormat;
    tuner.tuneTile(&image);
    if (exportRgb(&image, job.format, job.pixels, job.step) == 0) return kInPlaceBadFormat;
    image.release();
    tuner.finish();
    return KELVO_OK;
}

// Weights the tuned tile's channels with the window and adds them into the sum
// planes at (x, y); adds the window into the weight plane there.
void accumulateTile(const IMG3<float>& tile, const GIMG<float>& window, GIMG<float>& work,
                    AccumulationPlane* const sums[3], AccumulationPlane& weight, int x, int y) {
    const ImSize size = tile.roiSize();
    for (int k = 0; k < 3; ++k) {
        kitCopy_32f_C3C1(tile.roi + k, tile.step, work.roi, work.step, size);
        kitMul_32f_C1I(window.roi, window.step, work.roi, work.step, size);
        kitAdd_32f_C1I(work.roi, work.step, sums[k]->at(x, y), sums[k]->step(), size);
    }
    kitAdd_32f_C1I(window.roi, window.step, weight.at(x, y), weight.step(), size);
}

// Overlapping tiles blended into full-size planes, written back at the end.
// Each tile's work runs in a team session of its own (when `team`); the host's
// progress callback is asked between tiles, outside any parallel region.
int runTiled(const InPlaceJob& job, PieceTuner& tuner, const Progress& progress, bool team) {
    const int width = job.width, height = job.height;
    const bool hostMemory = job.alloc != nullptr && job.free != nullptr;

    // Red, green and blue sums, then the weights.
    AccumulationPlane planes[4];
    for (AccumulationPlane& plane : planes)
        plane.obtain(width, height, hostMemory ? job.alloc : nullptr, hostMemory ? job.free : nullptr, job.user);
    for (const AccumulationPlane& plane : planes)
        if (plane.data() == nullptr) return kInPlaceNoPlane;  // the others go back as they came
    AccumulationPlane* const sums[3] = {&planes[0], &planes[1], &planes[2]};
    AccumulationPlane& weight = planes[3];

    int tileWidth = 0, stepX = 0, tileHeight = 0, stepY = 0;
    const int tilesX = computeTiling(width, kTileWidth, kTileOverlap, &tileWidth, &stepX);
    const int tilesY = computeTiling(height, kTileHeight, kTileOverlap, &tileHeight, &stepY);
    // A single tile along a side is that side rounded up to a multiple of 4; it
    // would start before the image. Such a tile covers the side exactly instead.
    tileWidth = std::min(tileWidth, width);
    tileHeight = std::min(tileHeight, height);

    IMG3<float> tile(tileWidth, tileHeight);
    GIMG<float> window(tileWidth, tileHeight);
    GIMG<float> work(tileWidth, tileHeight);
    {
        // What a tile's tuning needs beside them: a shortage shows before any tile.
        GIMG<float> a(tileWidth, tileHeight), b(tileWidth, tileHeight), c(tileWidth, tileHeight);
        releaseImages(&a, &b, &c);
    }

    const ImSize full{width, height};
    kitSet_32f_C1(1e-24f, weight.data(), weight.step(), full);
    for (AccumulationPlane* sum : sums) kitSet_32f_C1(0.0f, sum->data(), sum->step(), full);
    makeTileWindow(&window);

    const int increment = std::max(1, 90 / tilesX / tilesY);
    int done = 1;
    for (int r = 0; r < tilesY; ++r) {
        const int y = tileOrigin(r, tilesY, stepY, tileHeight, height);
        for (int c = 0; c < tilesX; ++c) {
            const int x = tileOrigin(c, tilesX, stepX, tileWidth, width);
            bool imported = false;
            kit::inTeamSession(team, [&] {
                imported = importRgb(job.format, job.pixels, job.step, x, y, &tile) != 0;
                if (!imported) return;
                tuner.tuneTile(&tile);
                accumulateTile(tile, window, work, sums, weight, x, y);
            });
            if (!imported) return kInPlaceBadFormat;
            done += increment;
            if (!progress.report(done)) {
                releaseImages(&tile, &window, &work);
                tuner.finish();
                return KELVO_CANCELLED;
            }
        }
    }

    for (AccumulationPlane* sum : sums) kitDiv_32f_C1I(weight.data(), weight.step(), sum->data(), sum->step(), full);
    float* const data[3] = {sums[0]->data(), sums[1]->data(), sums[2]->data()};
    const int steps[3] = {sums[0]->step(), sums[1]->step(), sums[2]->step()};
    if (exportPlanes(data, steps, &full, job.format, job.pixels, job.step) == 0) return kInPlaceBadFormat;
    releaseImages(&tile, &window, &work);
    tuner.finish();
    return KELVO_OK;
}

}  // namespace

int checkInPlaceJob(const InPlaceJob& job, const JobExtras& extras) {
    if (job.pixels == nullptr) return KELVO_ERR_BAD_JOB;
    if (job.step <= 0 || job.width <= 0 || job.height <= 0) return KELVO_ERR_BAD_JOB;
    if (job.scale <= 0) return KELVO_ERR_BAD_JOB;
    // Rows of the processed formats must not overlap: a shorter step would make
    // the last row reach past the buffer the host described.
    const int pixelBytes = bytesPerPixel(job.format);
    if (pixelBytes != 0 && job.step < static_cast<std::int64_t>(job.width) * pixelBytes) return KELVO_ERR_BAD_JOB;
    if (extras.denoiseStrength > kDenoiseThreshold && extras.noiseInfo == nullptr) return KELVO_ERR_BAD_JOB;
    return KELVO_OK;
}

// ---- the tile tuner ------------------------------------------------------------------------

TileTuner::TileTuner(const TuneParams& tune, const JobExtras& extras, int scale, int format)
    : tune_(tune), detailRestore_(extras.detailRestore), scale_(scale), format_(format) {
    settings_.jpegStrength = extras.jpegStrength;
    settings_.denoiseStrength = extras.denoiseStrength;
    settings_.noiseInfo = extras.noiseInfo;
    settings_.denoiseMode = extras.denoiseMode;
    settings_.scale = scale;
}

TileTuner::~TileTuner() = default;

void TileTuner::makeStages() {
    if (stagesMade_) return;
    // Through the export, so that every piece it treats leaves the export's trace record.
    jpeg_ = makeJpegStage(settings_, &vkDeJpeg);
    if (denoiseStageRuns(settings_)) denoise_ = std::make_unique<DenoiseStage<CImDenoise>>(settings_);
    stagesMade_ = true;
}

void TileTuner::tuneTile(IMG3<float>* piece) {
    makeStages();
    const ImSize size = piece->roiSize();
    if (jpeg_) jpeg_->process(piece);

    // The denoise stage's input, then what the stage removed from it.
    std::unique_ptr<GIMG<float>> detail[3];
    if (denoise_) {
        for (int k = 0; k < 3; ++k) {
            detail[k] = std::make_unique<GIMG<float>>(size.width, size.height);
            kitCopy_32f_C3C1(piece->roi + k, piece->step, detail[k]->roi, detail[k]->step, size);
        }
        denoise_->process(piece);
        GIMG<float> work(size.width, size.height);
        for (int k = 0; k < 3; ++k) {
            kitCopy_32f_C3C1(piece->roi + k, piece->step, work.roi, work.step, size);
            kitSub_32f_C1I(work.roi, work.step, detail[k]->roi, detail[k]->step, size);
        }
        work.release();
    }

    clampFullScale(piece, format_);
    tuneBlock(piece, scale_, tune_);

    if (denoise_) {
        GIMG<float>* const planes[3] = {detail[0].get(), detail[1].get(), detail[2].get()};
        if (detailRestore_ > 0.01f) addBackDetail(piece, planes);
        releaseImages(planes[0], planes[1], planes[2]);
    }
}

void TileTuner::addBackDetail(IMG3<float>* piece, GIMG<float>* const detail[3]) const {
    const ImSize size = piece->roiSize();
    GIMG<float> work(size.width, size.height);
    for (int k = 0; k < 3; ++k) {
        kitCopy_32f_C3C1(piece->roi + k, piece->step, work.roi, work.step, size);
        kitMulC_32f_C1I(detailRestore_, detail[k]->roi, detail[k]->step, size);
        kitAdd_32f_C1I(detail[k]->roi, detail[k]->step, work.roi, work.step, size);
        kitThresholdLT_32f_C1I(work.roi, work.step, size, 0.0f);
        kitThresholdGT_32f_C1I(work.roi, work.step, size, 1.0f);
        kitCopy_32f_C1C3(work.roi, work.step, piece->roi + k, piece->step, size);
    }
    work.release();
}

void TileTuner::finish() {
    if (jpeg_) jpeg_->finish();
    if (denoise_) denoise_->finish();
}

// ---- the job -----------------------------------------------------------------------------------

void makeTileWindow(GIMG<float>* window) {
    fillImage(1.0f, window);
    requireKitMemory(kitWinBartlett_32f_C1I(window->roi, window->step, window->roiSize()));
    window->status = kitAddC_32f_C1I(1e-6f, window->roi, window->step, window->roiSize());
}

int runInPlaceJob(const InPlaceJob& job, PieceTuner& tuner) {
    const Progress progress(job.progress, job.user);
    if (!progress.report(1)) return KELVO_CANCELLED;
    // The import and the export refuse another format: answered here, before any
    // plane or image is allocated, whatever the image's size.
    if (bytesPerPixel(job.format) == 0) return kInPlaceBadFormat;
    // The job's many short parallel loops share one team for a piece's work.
    const std::int64_t samples = static_cast<std::int64_t>(job.width) * job.height * 3;
    const bool team = worthATeam(samples);
    if (job.width >= kWholeImageLimit || job.height >= kWholeImageLimit) return runTiled(job, tuner, progress, team);
    int result = KELVO_OK;
    kit::inTeamSession(team, [&] { result = runWholeImage(job, tuner); });
    return result;
}
