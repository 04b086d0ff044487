// The in-place enhancement job behind vkKelvoRgb: enhances a host RGB image
// (pixel format 1, 3, 5 or 6) in its own buffer.
//
// Every piece of the image goes through one worker, the tile tuner (tuneTile),
// which runs the JPEG stage, the denoise stage, the enhancement object and the
// detail restore on that piece alone:
//  - Whole-image path, when width and height are both below 2304: the
//    even-sized region from (0, 0) ((width / 2) x 2 by (height / 2) x 2 pixels)
//    is imported into one float image, tuned, and exported back. The last column
//    and row of an odd-sized image keep their pixels.
//  - Tiled path otherwise: tiles of nominally 1536 x 1152 pixels (overlap
//    fraction 0.4, computeTiling per axis; the last tile of a row or column ends
//    at the image's edge) are tuned one after another; each is weighted with a
//    separable Bartlett window plus 1e-6 and added into three full-size float sum
//    planes and a weight plane (which starts at 1e-24). At the end the sums are
//    divided by the weights and written into the host image. A side that gets a
//    single tile longer than the side (computeTiling rounds it up to a multiple
//    of 4) gets a tile of exactly the side's length, so nothing outside the host
//    image or the planes is touched and every pixel receives weight.
//
// The four accumulation planes come from the host's alloc (rows of 4 x width
// bytes) when both alloc and free are given and alloc answers, else from the
// kit's float image allocator; each goes back to the allocator it came from.
// When neither supplies a plane the job ends with -1 (kInPlaceNoPlane).
//
// Progress: (1, 100) before anything is allocated; then a format other than 1,
// 3, 5 and 6 ends the job with kInPlaceBadFormat, still before anything is
// allocated. On the tiled path
// (done, 100) after every tile, done growing from 1 by max(1, 90 / tilesX /
// tilesY). An answer of 0 stops the job with KELVO_CANCELLED: everything is
// released and the host image is untouched (tiles are written only at the end).
//
// Everything the job makes is released on every way out; on the normal and the
// cancelled way out image guards are checked as the images are released (integer
// error 103). Sizes and offsets are 64-bit.
#pragma once

#include <memory>

#include "jobs/enhance_job.h"
#include "jobs/prepass_stages.h"
#include "jobs/tune_block.h"
#include "image/img.h"
#include "kelvo/kelvo.h"

// Result of a tiled job whose accumulation planes neither allocator supplied.
inline constexpr int kInPlaceNoPlane = -1;
// Result of a job whose pixel format the import or the export refuses.
inline constexpr int kInPlaceBadFormat = -2;

// Geometry of the in-place job.
inline constexpr int kWholeImageLimit = 2304;  // both sides below: one piece
inline constexpr int kTileWidth = 1536;
inline constexpr int kTileHeight = 1152;
inline constexpr float kTileOverlap = 0.4f;

// The host's side of one in-place call.
struct InPlaceJob {
    void* pixels = nullptr;
    int format = 0;
    int step = 0;  // bytes per row
    int width = 0;
    int height = 0;
    int scale = 1;
    AllocFunc alloc = nullptr;  // used for the accumulation planes only with free
    FreeFunc free = nullptr;
    ProgressFunc progress = nullptr;  // may be null
    void* user = nullptr;
};

// KELVO_OK, or KELVO_ERR_BAD_JOB for, in this order: null pixels; a step, width
// or height that is not positive; a scale below 1; for formats 1, 3, 5 and 6 a
// step shorter than a row; a null noiseInfo with denoiseStrength > 0.001. Calls
// nothing and writes nothing.
int checkInPlaceJob(const InPlaceJob& job, const JobExtras& extras);

// The worker that processes one piece of the image in place (float RGB samples,
// nominally 0..1). finish() ends the job: it gives back what the worker keeps
// across pieces and reports damaged guards; the destructor frees silently.
class PieceTuner {
public:
    virtual ~PieceTuner() = default;
    virtual void tuneTile(IMG3<float>* piece) = 0;
    virtual void finish() {}
};

// The worker of vkKelvoRgb. Per piece (w x h its size):
//  1. JPEG stage when jpegStrength > 0.02 (double) and scale is 1: the pre-pass
//     stage of vkKelvoRgb3 (8-bit copy through vkDeJpeg and back).
//  2. Denoise stage when denoiseStrength > 0.001: the pre-pass stage of
//     vkKelvoRgb3 (one denoise object, made on the first piece that needs it and
//     kept to the end of the job); the removed detail (the stage's input minus
//     its output) is kept per channel.
//  3. For 16-bit formats every sample is clamped to at most 1.0 (a full-scale
//     sample imports a little above it), as in vkKelvoRgb3's main pass; then a
//     fresh enhancement object with the tune parameters (detailMode 0) processes
//     the piece.
//  4. After a denoise stage, when detailRestore > 0.01: each channel becomes
//     clamp(channel + detailRestore x detail, 0, 1).
class TileTuner final : public PieceTuner {
public:
    TileTuner(const TuneParams& tune, const JobExtras& extras, int scale, int format);
    ~TileTuner() override;

    void tuneTile(IMG3<float>* piece) override;
    void finish() override;

private:
    // Each channel becomes clamp(channel + detailRestore x detail, 0, 1).
    void addBackDetail(IMG3<float>* piece, GIMG<float>* const detail[3]) const;

    // The stages are made with the first piece, so that a call that ends before
    // any piece (cancelled, another format) allocates nothing.
    void makeStages();

    TuneParams tune_;
    PrePassSettings settings_;
    bool stagesMade_ = false;
    float detailRestore_;
    int scale_;
    int format_;  // host pixel format of the pieces
    std::unique_ptr<PrePassStage> jpeg_;     // null when the stage does not run
    std::unique_ptr<PrePassStage> denoise_;  // null when the stage does not run
};

// The Bartlett weight of a tile: fills the window with 1, multiplies it by the
// separable Bartlett window (0 at both ends of each axis) and adds 1e-6.
void makeTileWindow(GIMG<float>* window);

// Runs a checked job with the worker: KELVO_OK, KELVO_CANCELLED,
// kInPlaceNoPlane or kInPlaceBadFormat. Internal failures leave as exceptions
// (integer errors, std::bad_alloc, a MemoryException) after everything made so
// far has been released; the worker's finish() is called on the normal and the
// cancelled way out.
int runInPlaceJob(const InPlaceJob& job, PieceTuner& tuner);
