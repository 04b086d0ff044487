/*
 * Builds a source frame's Y, Cb and Cr planes from the ARGB picture that the host's source
 * callback writes into a transfer buffer, then can median-filter the two chroma planes.
 * computeFrame asks the callback for the frame's time, turns its answers into status codes and
 * converts the buffer into planes 0..2. It then hands the chroma planes to prefilterPlanes, which
 * copies each plane and writes the median of that copy back, over the whole frame or over each
 * field on its own.
 */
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

// Steps are byte counts, so the row offset is applied in bytes before the element offset x.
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

int copyRows(const unsigned char* src, int srcStep, unsigned char* dst, int dstStep, ImSize roi) {
    return kitCopy_8u_C1(src, srcStep, dst, dstStep, roi);
}

int copyRows(const short* src, int srcStep, short* dst, int dstStep, ImSize roi) {
    return kitCopy_16s_C1(src, srcStep, dst, dstStep, roi);
}

// The median prefilter of `count` (at most two) planes, each reading a copy of
// itself. The copies are made band by band in one team region, then the cross
// medians of every plane (and field) band by band in another (a field alone is
// below the share the kit's element-wise rule gives the team, yet each sample
// costs several comparisons; a region per plane and field woke and parked the
// team up to six times a frame). The 7 x 7 median splits its rows over the team
// itself, a call per plane and field.
template <typename T>
void prefilterPlanes(Plane<T>* const planes[], int count, int type, int fields) {
    struct Job {
        const T* src;
        int srcStep;
        T* dst;
        int dstStep;
        int width, rows;
    };
    // The type is also the margin: type m leaves m samples untouched at the left and right and
    // starts m rows (m field rows in fields mode) down.
    const int m = type;
    Plane<T> copies[2];
    // At most four jobs: two planes, with two parities each when fields is set.
    Job jobs[4];
    int jobCount = 0;
    int copyRowsMax = 0;
    std::int64_t copied = 0;
    for (int k = 0; k < count; ++k) {
        const Plane<T>& plane = *planes[k];
        if (plane.data == nullptr) continue;
        // A copy may have its own step, which is why each job carries separate source and
        // destination steps.
        copies[k].reallocate(plane.width, plane.height);
        copyRowsMax = std::max(copyRowsMax, plane.height);
        copied += std::int64_t{plane.width} * plane.height;
    }
    // Bands run over the tallest plane's rows, and each band is clipped to each plane's height.
    kit::forRowRanges(copyRowsMax, worthATeam(copied), [&](int y0, int y1) {
        for (int k = 0; k < count; ++k) {
            const Plane<T>& plane = *planes[k];
            const int end = std::min(y1, plane.height);
            if (end > y0 && plane.width > 0 && plane.data != nullptr)
                copyRows(plane.row(y0), plane.step, copies[k].row(y0), copies[k].step, ImSize{plane.width, end - y0});
        }
    });
    for (int k = 0; k < count; ++k) {
        Plane<T>& plane = *planes[k];
        const Plane<T>& copy = copies[k];
        const int w = plane.width - 2 * m;
        if (w <= 0 || plane.data == nullptr) continue;
        const std::int64_t s = plane.step;
        if (fields == 0) {
            const int h = plane.height - 2 * m;
            if (h > 0)
                jobs[jobCount++] = Job{at(copy.data, m * s, m), copy.step, at(plane.data, m * s, m), plane.step, w, h};
            continue;
        }
        // Example: a 720 x 576 plane with type 1 gives fieldRows = 575 / 2 - 2 = 285 rows of 718
        // samples. Parity 0 starts at frame row 2 and parity 1 at row 3. Each steps two rows, so a
        // median only reads samples of its own field.
        const int fieldRows = (plane.height - 1) / 2 - 2 * m;
        if (fieldRows <= 0) continue;
        for (int parity = 0; parity < 2; ++parity) {
            const std::int64_t row = 2 * m + parity;
            jobs[jobCount++] = Job{at(copy.data, row * copy.step, m), 2 * copy.step, at(plane.data, row * s, m),
                                   2 * plane.step, w, fieldRows};
        }
    }
    // The 7 x 7 median runs job by job on the calling thread, and the kit splits the rows itself.
    if (type == 3) {
        for (int j = 0; j < jobCount; ++j)
            squareMedian(jobs[j].src, jobs[j].srcStep, jobs[j].dst, jobs[j].dstStep, ImSize{jobs[j].width, jobs[j].rows});
        return;
    }
    const int mask = type == 1 ? 33 : 55;
    int rows = 0;
    std::int64_t work = 0;
    for (int j = 0; j < jobCount; ++j) {
        rows = std::max(rows, jobs[j].rows);
        // Eight operations a sample weigh the team decision, since a median sample costs several
        // comparisons.
        work += std::int64_t{8} * jobs[j].width * jobs[j].rows;
    }
    // One team region covers all jobs. A band of row indices runs every job's rows in that range,
    // counted within each job (field rows for a field job).
    kit::forRowRanges(rows, worthATeam(work), [&](int y0, int y1) {
        for (int j = 0; j < jobCount; ++j) {
            const Job& b = jobs[j];
            const int end = std::min(y1, b.rows);
            if (end > y0)
                crossMedian(at(b.src, std::int64_t{y0} * b.srcStep, 0), b.srcStep, at(b.dst, std::int64_t{y0} * b.dstStep, 0),
                            b.dstStep, ImSize{b.width, end - y0}, mask);
        }
    });
}

}  // namespace

template <typename T>
int CFrameYUVfromARGB<T>::computeFrame() {
    if (source == nullptr) return KELVO_VIDEO_NO_SOURCE;
    Plane<T>& p0 = this->planes[0];
    const int w = p0.width, h = p0.height;
    // ARGB transfer buffer: four samples a pixel.
    Plane<unsigned char> buffer(4 * static_cast<int>(sizeof(T)) * w, h);
    std::int32_t kind = 0;
    // The callback fills w x h pixels at plane 0's current size, so the planes must already have
    // the frame's size.
    const int answer = source(userData, this->time, buffer.data, buffer.step, w, h, &kind);
    if (answer == KELVO_SOURCE_NO_FRAME) return KELVO_VIDEO_NO_FRAME;
    if (answer == KELVO_SOURCE_ERROR) return KELVO_VIDEO_SOURCE_ERROR;
    // Only 0 counts as success. The two named answers keep their own codes, and any other answer
    // becomes KELVO_VIDEO_SOURCE_FAILED.
    if (answer != 0) return KELVO_VIDEO_SOURCE_FAILED;
    // A bad kind rejects the frame after the buffer is filled but before the planes are written.
    if (kind != 1 && kind != 2) return KELVO_VIDEO_BAD_KIND;
    Planes3<T> work(w, h);
    getPlanesARGB(reinterpret_cast<const T*>(buffer.data), buffer.step, w, h, 0, 0, this->planes[0], this->planes[1],
                  this->planes[2], work);
    if (chromaMedian > 0) {
        // The clamp is stored back into the member, so later frames also see at most 3, the 7 x 7
        // median.
        chromaMedian = std::min(chromaMedian, 3);
        // When both chroma planes exist they are filtered together and share the team regions.
        // Otherwise each goes through medianPrefilter, which checks its index.
        if (this->planeCount > 2 && CFrameP<T>::kMaxPlanes > 2) {
            Plane<T>* const chroma[2] = {&this->planes[1], &this->planes[2]};
            prefilterPlanes(chroma, 2, chromaMedian, interlaced);
        } else {
            medianPrefilter(1, chromaMedian, interlaced);
            medianPrefilter(2, chromaMedian, interlaced);
        }
    }
    return KELVO_VIDEO_OK;
}

template <typename T>
int CFrameYUVfromARGB<T>::medianPrefilter(int i, int type, int fields) {
    if (i < 0 || i >= this->planeCount || i >= CFrameP<T>::kMaxPlanes) return KELVO_VIDEO_BAD_PLANES;
    // Type 0 is a no-op but still requires a valid plane index.
    if (type == 0) return KELVO_VIDEO_OK;
    if (type < 0 || type > 3) return KELVO_VIDEO_BAD_PLANES;
    Plane<T>* const plane[1] = {&this->planes[i]};
    prefilterPlanes(plane, 1, type, fields);
    return KELVO_VIDEO_OK;
}

// Instantiations for the 8-bit and 16-bit sample types that the kit wrappers above serve.
template class CFrameYUVfromARGB<unsigned char>;
template class CFrameYUVfromARGB<short>;
