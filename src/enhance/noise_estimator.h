// Noise estimator of one float plane with samples in 0..1.
//
// `estimateOne` works on a 16-bit copy of the plane (levels round(32767 v)):
// the residual |cross median - sample| is smoothed with a 5 x 5 cross median,
// only samples whose local level lies between a dark limit and a bright limit
// are kept, and a quantile of the kept residuals, read from a 111-bin
// histogram, is scaled to a standard deviation. `estimate` adds a shape factor
// from the ratio of the estimates with the 3 x 3 and the 5 x 5 cross medians;
// `estimateOneAlt` is a window-based estimate.
//
// Decisions of this implementation:
//  - The plane is only read: its samples are scaled by 32767 (a float product)
//    while they are converted into the 16-bit work image, rounding to nearest
//    with ties to even and saturating, so the 16-bit levels are exactly those of
//    multiplying the plane in place and converting it.
//  - A plane whose level band keeps no sample at all (a flat or noise-free
//    plane) gives the smallest estimate the histogram can give (its first bin),
//    "no noise found", rather than the largest.
//  - The level limits are truncated toward zero and saturated to the 16-bit
//    range.
//  - Work images are checked for a broken guard (integer 103) when they are
//    replaced by `prepare` and by `releaseImages`; the destructor frees them
//    without a check and never throws.
//
// The plane's region must be the whole plane. One object is used by one thread
// at a time; there are no parallel loops of its own.
#pragma once

#include "image/img.h"

class CEstNoise {
public:
    GIMG<short>* sampleImage = nullptr;    // 16-bit samples; later the smoothed residual
    GIMG<short>* residualImage = nullptr;  // cross median of the samples; later the residual
    GIMG<short>* medianImage = nullptr;    // copy of the cross median, for the level masks
    float minLevel = 0.0f;                 // result: smallest 16-bit sample / 32767
    float meanLevel = 0.0f;                // result: mean of the cross-median image / 32767
    float sigma = 0.0f;                    // result: the last estimate
    int medianMask = 5;                    // 3: 3 x 3 cross median; 5: 5 x 5 cross median
    float quantile = 0.5f;                 // fraction of the counted residuals read
    float darkFraction = 0.1f;             // lower level limit: min + darkFraction (mean - min)
    float brightFactor = 1.0f;             // upper level limit: brightFactor mean

    // Shape factor table of `estimate`: breakpoint B(k) pairs with value V(k + 1).
    static constexpr int kShapeBreakpoints = 12;
    static constexpr float shapeValues[kShapeBreakpoints + 1] = {0.0f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f,
                                                                 1.0f, 1.1f, 1.2f, 1.3f, 1.4f, 1.5f};
    static constexpr float shapeBreakpoints[kShapeBreakpoints] = {0.88206f, 0.82103f, 0.72558f, 0.61749f,
                                                                  0.53407f, 0.47339f, 0.42193f, 0.38045f,
                                                                  0.34528f, 0.31717f, 0.28241f, 0.25626f};

    CEstNoise() = default;
    ~CEstNoise();
    CEstNoise(const CEstNoise&) = delete;
    CEstNoise& operator=(const CEstNoise&) = delete;

    // Makes the three work images width x height; images of that size are kept.
    void prepare(int width, int height);

    // The noise estimate in sample units (0..1 scale); also sets minLevel,
    // meanLevel and sigma. Returns -1 and does nothing beyond `prepare` when
    // medianMask is neither 3 nor 5.
    float estimateOne(const GIMG<float>* plane);

    // out[0] = the estimate with the 5 x 5 cross median, out[1] = the shape
    // factor of the ratio (3 x 3 estimate) / (5 x 5 estimate + 1e-8). Leaves
    // medianMask at 5; returns 1.
    int estimate(const GIMG<float>* plane, float out[2]);

    // Window-based estimate: the smallest mean |difference| of 16 x 16 residual
    // blocks two samples apart diagonally, over windows whose local level lies in
    // a middle band, times 1.09; 1e-5 when no window qualifies (or the plane is
    // smaller than 37 in either direction). Also sets minLevel, meanLevel, sigma.
    float estimateOneAlt(const GIMG<float>* plane);

    // Frees the three work images (guard check: integer 103 after all are freed)
    // and nulls the pointers.
    void releaseImages();

    // Shape factor of a ratio r: 0 above B(0), 1.5 at or below B(11), otherwise
    // linear between the values of the two breakpoints around r.
    static float shapeFactor(float r);
};
