// vkKelvoRgb: enhances a host RGB image (format 1, 3, 5 or 6) in place (see
// inplace_job.h).
//
// Results: 1 done; 0 stopped by the progress callback; -1 no memory for the
// accumulation planes of the tiled path; -2 a format other than 1, 3, 5 or 6,
// nothing written; -3 bad arguments, nothing done and no callback called; an
// internal integer error e as e - 1000 (-897 for a damaged image guard); -1000
// for any other failure, such as exhausted memory.
#include "api/export_guard.h"
#include "jobs/inplace_job.h"
#include "kelvo/kelvo.h"

extern "C" int vkKelvoRgb(void* pixels, int format, int step, int width, int height, int scale, AllocFunc alloc,
                          FreeFunc free, ProgressFunc progress, void* user, float localContrast,
                          float localContrastSize, float localContrastMidBoost, float toneAmount,
                          float localContrastHeadroom, float localContrastFloor, float detailRangeSampling,
                          float detailSize, float detailExponent, float detailGain, float sharpen,
                          float saturationContrast, float saturationContrastSize, float saturationGain,
                          float saturationExponent, float hueShift, float denoiseStrength,
                          const NoiseInfo* noiseInfo, float detailRestore, float jpegStrength, int denoiseMode) {
    InPlaceJob job;
    job.pixels = pixels;
    job.format = format;
    job.step = step;
    job.width = width;
    job.height = height;
    job.scale = scale;
    job.alloc = alloc;
    job.free = free;
    job.progress = progress;
    job.user = user;
    const JobExtras extras{denoiseStrength, noiseInfo, detailRestore, jpegStrength, denoiseMode};
    if (checkInPlaceJob(job, extras) != KELVO_OK) return KELVO_ERR_BAD_JOB;
    // There is no detailMode: the enhancement objects keep their default 0.
    const TuneParams tune{0,                  localContrast,          localContrastSize,  localContrastMidBoost,
                          toneAmount,         localContrastHeadroom,  localContrastFloor, detailRangeSampling,
                          detailSize,         detailExponent,         detailGain,         sharpen,
                          saturationContrast, saturationContrastSize, saturationGain,     saturationExponent,
                          hueShift};
    return kelvo::guardedExport([&] {
        TileTuner tuner(tune, extras, scale, format);
        return runInPlaceJob(job, tuner);
    });
}
