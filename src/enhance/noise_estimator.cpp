#include "enhance/noise_estimator.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "image/kit_status.h"
#include "kit/kit.h"
#include "kit/kit_engine.h"
#include "kit/kit_round.h"
#include "kit/kit_unaligned.h"

namespace {

// The 16-bit scale of levels: a sample v becomes round(kLevelScale x v).
constexpr float kLevelScale = 32767.0f;
constexpr double kLevelScaleD = 32767.0;

// Histogram of the residuals: 111 bins, 112 levels.
constexpr int kBins = 111;
constexpr int kLevels = kBins + 1;
// Residual to standard deviation.
constexpr double kSigmaFactor = 1.54;

// dst = round(src x 32767), ties to even, saturated to 16 bits, row by row: the
// float product is exactly the one of an in-place multiplication, and the
// conversion the kit's (kitConvert_32f16s_C1, rounding mode 1).
struct ScaleToLevelsKernel {
    const float* src;
    int srcStep;
    kit16s* dst;
    int dstStep;
    std::ptrdiff_t width;
    float scale;

    KIT_INLINE void operator()(int y) const {
        const kit::Unaligned<const float>* s = kit::rowU(src, srcStep, y);
        kit::Unaligned<kit16s>* d = kit::rowU(dst, dstStep, y);
        const std::ptrdiff_t n = width;
        const auto cv = kit::FloatToInt<kit16s>::limits();
        const float k = kit::opaque(scale);
        for (std::ptrdiff_t x = 0; x < n; ++x) d[x] = cv.nearestEven(s[x] * k);
    }
};

void scaleToLevels(const GIMG<float>& plane, GIMG<short>& levels) {
    if (plane.width <= 0 || plane.height <= 0) return;
    const ScaleToLevelsKernel k{plane.data, plane.step, levels.data, levels.step, plane.width, kLevelScale};
    kit::runRows(k, plane.height, static_cast<std::size_t>(plane.width) * sizeof(kit16s), kit::Split::elementwise);
}

// The interior: the region moved in by 2 samples on every side.
void toInterior(GIMG<short>& img) {
    img.shiftRoi(2, 2);
    img.roiWidth -= 2;
    img.roiHeight -= 2;
}

// The interior of dst = cross median (mask 33 or 55) of the interior of src;
// the frame of dst is left as it is. Both regions are reset afterwards. An
// image of less than 5 x 5 has no interior.
void medianInterior(GIMG<short>& src, GIMG<short>& dst, int mask) {
    if (src.width < 5 || src.height < 5) return;
    toInterior(src);
    toInterior(dst);
    kitMedianCross_16s_C1(src.roi, src.step, dst.roi, dst.step, dst.roiSize(), mask);
    src.resetRoi();
    dst.resetRoi();
}

// Truncated toward zero and saturated to the 16-bit range.
kit16s levelLimit(double v) {
    const double t = std::trunc(v);
    if (!(t >= -32768.0)) return -32768;  // NaN too
    if (t > 32767.0) return 32767;
    return static_cast<kit16s>(t);
}

double mean16(const GIMG<short>& img) {
    double m = 0.0;
    kitMean_16s_C1(img.data, img.step, ImSize{img.width, img.height}, &m);
    return m;
}

kit16s min16(const GIMG<short>& img) {
    kit16s m = 0;
    kitMin_16s_C1(img.data, img.step, ImSize{img.width, img.height}, &m);
    return m;
}

void copy16(const GIMG<short>& src, GIMG<short>& dst) {
    kitCopy_16s_C1(src.data, src.step, dst.data, dst.step, ImSize{src.width, src.height});
}

}  // namespace

CEstNoise::~CEstNoise() {
    delete sampleImage;
    delete residualImage;
    delete medianImage;
}

void CEstNoise::releaseImages() {
    bool broken = false;
    try {
        ::releaseImages(sampleImage, residualImage, medianImage);
    } catch (int) {
        broken = true;
    }
    delete sampleImage;
    delete residualImage;
    delete medianImage;
    sampleImage = residualImage = medianImage = nullptr;
    if (broken) throw kErrImageGuard;
}

void CEstNoise::prepare(int width, int height) {
    if (sampleImage != nullptr && sampleImage->width == width && sampleImage->height == height) return;
    releaseImages();
    sampleImage = new GIMG<short>(width, height);
    residualImage = new GIMG<short>(width, height);
    medianImage = new GIMG<short>(width, height);
}

float CEstNoise::estimateOne(const GIMG<float>* plane) {
    const int w = plane->width, h = plane->height;
    prepare(w, h);
    int mask = 0;
    if (medianMask == 3)
        mask = 33;
    else if (medianMask == 5)
        mask = 55;
    else
        return -1.0f;
    GIMG<short>& samples = *sampleImage;
    GIMG<short>& residual = *residualImage;
    GIMG<short>& median = *medianImage;
    const ImSize whole{w, h};

    // 16-bit levels, their minimum, the cross median and its mean level.
    scaleToLevels(*plane, samples);
    const kit16s minimum = min16(samples);
    minLevel = static_cast<float>(minimum / kLevelScaleD);
    copy16(samples, residual);
    medianInterior(samples, residual, mask);
    copy16(residual, median);
    meanLevel = static_cast<float>(mean16(median) / kLevelScaleD);

    // Residual |median - sample| (0 in the frame), smoothed by the 5 x 5 cross
    // median into the interior of `samples`, whose frame keeps the levels.
    kitSub_16s_C1ISfs(samples.data, samples.step, residual.data, residual.step, whole, 0);
    kitAbs_16s_C1I(residual.data, residual.step, whole);
    medianInterior(residual, samples, 55);
    const double range = std::min(2.0 * mean16(samples), kLevelScaleD);

    // Keep the samples whose local level lies in the band; every kept residual
    // becomes at least 1, the others 0.
    GIMG<unsigned char> excluded(w, h);
    const double meanScaled = static_cast<double>(meanLevel) * kLevelScaleD;
    const kit16s darkLimit = levelLimit(minimum + (meanScaled - minimum) * static_cast<double>(darkFraction));
    const kit16s brightLimit = levelLimit(static_cast<double>(brightFactor) * meanScaled);
    kitCompareC_16s_C1(median.data, median.step, darkLimit, excluded.data, excluded.step, whole, kitCmpLess);
    kitAddC_16s_C1ISfs(1, samples.data, samples.step, whole, 0);
    kitSetMasked_16s_C1(0, samples.data, samples.step, whole, excluded.data, excluded.step);
    kitCompareC_16s_C1(median.data, median.step, brightLimit, excluded.data, excluded.step, whole, kitCmpGreater);
    kitSetMasked_16s_C1(0, samples.data, samples.step, whole, excluded.data, excluded.step);

    // Histogram: bin 0 the excluded samples, bin k (1..108) the residuals in
    // [V (k - 1), V k), bin 109 everything above up to 32766, bin 110 32767.
    const int binWidth = std::max(static_cast<int>(range / 110.0), 1);
    kit32s levels[kLevels];
    levels[0] = 0;
    for (int k = 1; k < 110; ++k) levels[k] = binWidth * (k - 1) + 1;
    levels[110] = 32767;
    levels[111] = 32768;
    kit32s hist[kBins] = {};
    requireKitMemory(kitHistogramRange_16s_C1(samples.data, samples.step, whole, hist, levels, kLevels));

    // The first bin at which the running count passes the quantile.
    std::int64_t total = 0;
    for (int k = 1; k < 110; ++k) total += hist[k];
    const double target = static_cast<double>(total) * static_cast<double>(quantile);
    int chosen = 110;
    std::int64_t running = 0;
    for (int k = 1; k < 110; ++k) {
        running += hist[k];
        if (static_cast<double>(running) > target) {
            chosen = k;
            break;
        }
    }
    if (total == 0) chosen = 1;  // nothing counted: no noise found
    sigma = static_cast<float>(((levels[chosen] - 1) + 0.5 * binWidth) / kLevelScaleD * kSigmaFactor);

    excluded.release();
    return sigma;
}

float CEstNoise::shapeFactor(float r) {
    const float* b = shapeBreakpoints;
    const float* v = shapeValues;
    if (r > b[0]) return v[0];
    if (r <= b[kShapeBreakpoints - 1]) return v[kShapeBreakpoints];
    int k = 0;
    while (!(b[k + 1] < r)) ++k;  // b[k + 1] < r <= b[k]
    return v[k + 1] + (v[k + 2] - v[k + 1]) * (b[k] - r) / (b[k] - b[k + 1]);
}

int CEstNoise::estimate(const GIMG<float>* plane, float out[2]) {
    medianMask = 3;
    const float e3 = estimateOne(plane);
    medianMask = 5;
    const float e5 = estimateOne(plane);
    const float r = static_cast<float>(static_cast<double>(e3) / (static_cast<double>(e5) + 1e-8));
    out[0] = e5;
    out[1] = shapeFactor(r);
    return 1;
}

float CEstNoise::estimateOneAlt(const GIMG<float>* plane) {
    const int w = plane->width, h = plane->height;
    prepare(w, h);
    GIMG<short>& samples = *sampleImage;
    GIMG<short>& residual = *residualImage;
    GIMG<short>& median = *medianImage;
    const ImSize whole{w, h};

    scaleToLevels(*plane, samples);
    minLevel = static_cast<float>(min16(samples) / kLevelScaleD);
    copy16(samples, residual);
    medianInterior(samples, residual, 55);
    copy16(residual, median);
    // Signed residual median - sample (0 in the frame).
    kitSub_16s_C1ISfs(samples.data, samples.step, residual.data, residual.step, whole, 0);

    const double m = mean16(median);
    meanLevel = static_cast<float>(m / kLevelScaleD);
    const double lo = std::min(std::max(0.2 * m, 327.67), m);
    const double hi = std::min(1.5 * m, 29490.3);

    constexpr int kWin = 16;
    const ImSize win{kWin, kWin};
    GIMG<short> diff(kWin, kWin);
    double best = 1e30;
    if (w >= 37 && h >= 37) {
        for (int y = 4; y < h - 32; y += 2) {
            for (int x = 4; x < w - 32; x += 2) {
                const double level = median.pixel(x, y)[0];
                if (!(lo <= level && level <= hi)) continue;
                kitSub_16s_C1Sfs(residual.pixel(x, y), residual.step, residual.pixel(x + 2, y + 2), residual.step,
                                 diff.data, diff.step, win, 0);
                kitAbs_16s_C1I(diff.data, diff.step, win);
                best = std::min(best, mean16(diff));
            }
        }
    }
    sigma = best < 1e20 ? static_cast<float>(best * 1.09 / kLevelScaleD) : 1e-5f;
    diff.release();
    return sigma;
}
