// vkKelvoRgb3: enhances a host RGB image (format 1 or 3) from a source buffer into
// a destination buffer of the same size and format (see enhance_job.h).
//
// Results: 1 done (also for another format, left untouched); 0 stopped by the
// progress callback; -3 bad job record, nothing done and no callback called; an
// internal integer error e as e - 1000 (-900 when alloc or free is missing, found
// before any pixel is written; -897 / -896 for a damaged image / buffer guard);
// -1000 for any other failure, such as exhausted memory.
#include "jobs/enhance_job.h"
#include "api/export_guard.h"
#include "kelvo/kelvo.h"

extern "C" int vkKelvoRgb3(const KelvoJob* job, int detailMode, float localContrast, float localContrastSize,
                           float localContrastMidBoost, float toneAmount, float localContrastHeadroom,
                           float localContrastFloor, float detailRangeSampling, float detailSize,
                           float detailExponent, float detailGain, float sharpen, float saturationContrast,
                           float saturationContrastSize, float saturationGain, float saturationExponent,
                           float hueShift, float denoiseStrength, const NoiseInfo* noiseInfo, float detailRestore,
                           float jpegStrength, int denoiseMode) {
    const JobExtras extras{denoiseStrength, noiseInfo, detailRestore, jpegStrength, denoiseMode};
    if (checkEnhanceJob(job, extras) != KELVO_OK) return KELVO_ERR_BAD_JOB;
    const TuneParams tune{detailMode,         localContrast,          localContrastSize,  localContrastMidBoost,
                          toneAmount,         localContrastHeadroom,  localContrastFloor, detailRangeSampling,
                          detailSize,         detailExponent,         detailGain,         sharpen,
                          saturationContrast, saturationContrastSize, saturationGain,     saturationExponent,
                          hueShift};
    return kelvo::guardedExport([&] { return runEnhanceJob(*job, tune, extras); });
}
