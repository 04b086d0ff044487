// The enhancement job behind vkKelvoRgb3: up to three passes from the host's
// source image into its destination image (pixel format 1 or 3, same size).
//
//  1. Pre-pass, when jpegStrength > 0.01 or denoiseStrength > 0.01: the source
//     in blocks of 1024 x 1024 (overlap fraction 1/64) through the pre-pass
//     stages (prepass_stages.h) into an intermediate image of the source's size
//     and format, held in a GuardedBuffer from the host's callbacks (row stride
//     (width x 3 x bytesPerSample / 4) x 4 + 4 bytes, height + 2 rows).
//  2. Main pass: the intermediate image (or the source) in blocks of 1280 x 1280
//     (overlap fraction 0.35) through a fresh enhancement object per block
//     (tune_block.h) into the destination.
//  3. After a pre-pass that processed a block: the restore pass
//     (restore_detail.h) adds detailRestore x (source - intermediate) back.
//
// Progress: the host's callback is asked once per block, after the block is
// loaded and before it is processed, with the running total. Without a pre-pass
// the main pass reports increments of 10000 / blocks of a total of 10000; a
// pre-pass reports increments of 30000 / blocks of 40000 (non-local denoising) or
// 10000 / blocks of 20000 (bilateral mode), and the main pass carries on from
// there (integer divisions, so the last report may stay below the total). An
// answer of 0 stops the job: everything is released and the result is 0 (the
// destination is untouched when stopped in the pre-pass; stopped in the main pass
// it holds the finished rows of blocks).
//
// Everything the job makes (intermediate image, walkers, stages, enhancement
// objects) is released on every way out, the intermediate image last; on the
// normal and the cancelled way out guards are checked as things are released
// (integer errors 103 and 104). Sizes and offsets are 64-bit.
#pragma once

#include <cstddef>

#include "jobs/tune_block.h"
#include "kelvo/kelvo.h"

// The values of a call that follow the tune parameters.
struct JobExtras {
    float denoiseStrength = 0.0f;
    const NoiseInfo* noiseInfo = nullptr;
    float detailRestore = 0.0f;
    float jpegStrength = 0.0f;
    int denoiseMode = 0;
};

// Block geometry of the two passes.
inline constexpr int kPrePassBlock = 1024;
inline constexpr float kPrePassOverlap = 0.015625f;  // 1/64
inline constexpr int kMainPassBlock = 1280;
inline constexpr float kMainPassOverlap = 0.35f;

// KELVO_OK, or KELVO_ERR_BAD_JOB for: a null job; a null src or dst; a srcStep,
// dstStep, width or height that is not positive; a scale below 1; a null
// noiseInfo with denoiseStrength > 0.001. Calls nothing and writes nothing.
int checkEnhanceJob(const KelvoJob* job, const JobExtras& extras);

// jpegStrength > 0.01 or denoiseStrength > 0.01 (single precision).
bool prePassRuns(const JobExtras& extras);

// Bytes per row of the intermediate image: (width x 3 x bytesPerSample(format)
// / 4) x 4 + 4.
std::size_t intermediateStride(int format, int width);

// Runs a checked job: KELVO_OK when done (also for a format other than 1 and 3,
// which is left untouched, answered before anything is allocated), KELVO_CANCELLED when the progress callback stopped
// it. Internal failures leave as exceptions (integer errors, std::bad_alloc, a
// MemoryException) after everything made so far has been released.
int runEnhanceJob(const KelvoJob& job, const TuneParams& tune, const JobExtras& extras);
