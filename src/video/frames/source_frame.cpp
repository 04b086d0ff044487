#include "video/frames/source_frame.h"

#include <algorithm>
#include <cstdint>

#include "image/argb_ycbcr.h"
#include "image/kit_status.h"
#include "image/plane_routines.h"
#include "kit/kit_engine.h"
#include "kit/kit_parallel_policy.h"
#include "kit/kit.h"

namespace {

int crossMedian(const unsigned char* src, int srcStep, unsigned char* dst, int dstStep, ImSize roi, int mask) {
    return kitMedianCross_8u_C1(src, srcStep, dst, dstStep, roi, mask);
}

int crossMedian(const short* src, int srcStep, short* dst, int dstStep, ImSize roi, int mask) {
    return kitMedianCross_16s_C1(src, srcStep, dst, dstStep, roi, mask);
}

template <typename T>
T* at(T* base, std::int64_t rowBytes, int x) {
    return plane_detail::offsetBytes(base, static_cast<std::ptrdiff_t>(rowBytes)) + x;
}

// The 7 x 7 median needs work memory of its own: without it the frame cannot
// be made.
void squareMedian(const unsigned char* src, int srcStep, unsigned char* dst, int dstStep, ImSize roi) {
    requireKitMemory(kitMedian_8u_C1(src, srcStep, dst, dstStep, roi, ImSize{7, 7}, ImPoint{3, 3}));
}

void squareMedian(const short* src, int srcStep, short* dst, int dstStep, ImSize roi) {
    requireKitMemory(kitMedian_16s_C1(src, srcStep, dst, dstStep, roi, ImSize{7, 7}, ImPoint{3, 3}));
}

// The kit's median of one prefilter type over roi, reading src. The 7 x 7
// median splits its rows over the team itself; the cross medians are split into
// bands of rows on the team here (a field alone is below the share the kit's
// element-wise rule gives the team, yet each sample costs several comparisons).
template <typename T>
void medianOf(const T* src, int srcStep, T* dst, int dstStep, ImSize roi, int type) {
    if (type == 3) {
        squareMedian(src, srcStep, dst, dstStep, roi);
        return;
    }
    const int mask = type == 1 ? 33 : 55;
    kit::forRowRanges(roi.height, worthATeam(std::int64_t{8} * roi.width * roi.height), [&](int y0, int y1) {
        crossMedian(at(src, std::int64_t{y0} * srcStep, 0), srcStep, at(dst, std::int64_t{y0} * dstStep, 0), dstStep,
                    ImSize{roi.width, y1 - y0}, mask);
    });
}

}  // namespace

template <typename T>
int CFrameYUVfromARGB<T>::computeFrame() {
    if (source == nullptr) return video_status::kNoSource;
    Plane<T>& p0 = this->planes[0];
    const int w = p0.width, h = p0.height;
    // ARGB transfer buffer: four samples a pixel.
    Plane<unsigned char> buffer(4 * static_cast<int>(sizeof(T)) * w, h);
    std::int32_t kind = 0;
    const int answer = source(userData, this->time, buffer.data, buffer.step, w, h, &kind);
    if (answer == video_status::kSourceAnswerNoFrame) return video_status::kNoFrame;
    if (answer == video_status::kSourceAnswer517) return video_status::kSource517;
    if (answer != 0) return video_status::kSourceFailed;
    if (kind != 1 && kind != 2) return video_status::kBadKind;
    Planes3<T> work(w, h);
    getPlanesARGB(reinterpret_cast<const T*>(buffer.data), buffer.step, w, h, 0, 0, this->planes[0], this->planes[1],
                  this->planes[2], work);
    if (chromaMedian > 0) {
        chromaMedian = std::min(chromaMedian, 3);
        medianPrefilter(1, chromaMedian, interlaced);
        medianPrefilter(2, chromaMedian, interlaced);
    }
    return video_status::kOk;
}

template <typename T>
int CFrameYUVfromARGB<T>::medianPrefilter(int i, int type, int fields) {
    if (i < 0 || i >= this->planeCount || i >= CFrameP<T>::kMaxPlanes) return video_status::kBadPlanes;
    if (type == 0) return video_status::kOk;
    if (type < 0 || type > 3) return video_status::kBadPlanes;
    Plane<T>& plane = this->planes[i];
    Plane<T> copy;
    copyImage(plane, copy);
    const int m = type;
    const int w = plane.width - 2 * m;
    if (w <= 0 || plane.data == nullptr) return video_status::kOk;
    const std::int64_t s = plane.step;
    if (fields == 0) {
        const int h = plane.height - 2 * m;
        if (h > 0)
            medianOf(at(copy.data, m * s, m), copy.step, at(plane.data, m * s, m), plane.step, ImSize{w, h}, type);
        return video_status::kOk;
    }
    const int fieldRows = (plane.height - 1) / 2 - 2 * m;
    if (fieldRows <= 0) return video_status::kOk;
    const int fieldStep = 2 * plane.step;
    const int copyFieldStep = 2 * copy.step;
    for (int parity = 0; parity < 2; ++parity) {
        const std::int64_t row = 2 * m + parity;
        medianOf(at(copy.data, row * copy.step, m), copyFieldStep, at(plane.data, row * s, m), fieldStep,
                    ImSize{w, fieldRows}, type);
    }
    return video_status::kOk;
}

template class CFrameYUVfromARGB<unsigned char>;
template class CFrameYUVfromARGB<short>;
