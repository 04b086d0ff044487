#include "video/frames/frame_p.h"

#include <cstdint>
#include <type_traits>

#include "image/argb_ycbcr.h"
#include "image/kit_status.h"
#include "kit/kit_parallel_policy.h"
#include "image/plane_routines.h"
#include "image/team_loop.h"
#include "kit/kit.h"

namespace {

// Video-range black per sample type: Y, then Cb and Cr.
template <typename T>
struct Black;
template <>
struct Black<unsigned char> {
    static constexpr unsigned char y = 16, c = 128;
};
template <>
struct Black<short> {
    static constexpr short y = 2056, c = 16448;  // 16/255 and 128/255 of 32767, rounded
};

// Super-sampling only for a reduction below 0.49 in both directions.
int interpolationFor(double xf, double yf) { return xf < 0.49 && yf < 0.49 ? kitInterSuper : kitInterLanczos; }

// A resize the kit refuses (its tables cannot be had, or would exceed its
// limits) throws: the planes it should have filled are never delivered.
void resizePlane(Plane<unsigned char>& src, Plane<unsigned char>& dst, double xf, double yf, int inter) {
    requireKitSuccess(kitResize_8u_C1(src.data, src.size(), src.step, ImRect{0, 0, src.width, src.height}, dst.data,
                                      dst.step, dst.size(), xf, yf, inter));
}

// 16-bit samples are resized as unsigned values: negative samples of the frame's
// own plane are set to 0 first, and the results limited to 32767.
void resizePlane(Plane<short>& src, Plane<short>& dst, double xf, double yf, int inter) {
    kitThresholdLT_16s_C1I(src.data, src.step, src.size(), 0);
    requireKitSuccess(kitResize_16u_C1(reinterpret_cast<const kit16u*>(src.data), src.size(), src.step,
                                       ImRect{0, 0, src.width, src.height}, reinterpret_cast<kit16u*>(dst.data),
                                       dst.step, dst.size(), xf, yf, inter));
    kitThresholdGT_16u_C1I(reinterpret_cast<kit16u*>(dst.data), dst.step, dst.size(), 32767);
}

void addGrain(unsigned char* pixels, int step, ImSize size, int grain, unsigned int seed) {
    kitAddGaussNoise_8u_AC4I(pixels + 1, step, size, 0, static_cast<kit8u>(grain), &seed);
}

void addGrain(short* pixels, int step, ImSize size, int grain, unsigned int seed) {
    kitAddGaussNoise_16s_AC4I(pixels + 1, step, size, 0, static_cast<kit16s>(grain), &seed);
}

void clampNegatives(unsigned char*, int, ImSize) {}

void clampNegatives(short* pixels, int step, ImSize size) {
    const kit16s zero[3] = {0, 0, 0};
    kitThresholdLT_16s_AC4I(pixels + 1, step, size, zero);
}

// putPlanesARGB of three planes into the whole buffer; with nonNegative, the
// 16-bit R, G and B below 0 come out as 0 in the same pass (8-bit ones never are).
int putFrame(const Plane<unsigned char>* p, unsigned char* pixels, int step, int width, int height, int toRgb,
             Planes3<unsigned char>& work, bool) {
    return putPlanesARGB(p[0], p[1], p[2], 0, 0, pixels, step, width, height, 0, 0, width, height, toRgb, work);
}
int putFrame(const Plane<short>* p, short* pixels, int step, int width, int height, int toRgb, Planes3<short>& work,
             bool nonNegative) {
    return putPlanesARGB(p[0], p[1], p[2], 0, 0, pixels, step, width, height, 0, 0, width, height, toRgb, work,
                         nonNegative);
}

}  // namespace

template <typename T>
void CFrameP<T>::allocatePlanes(int width, int height) {
    for (int i = 0; i < 3; ++i) allocatePlane(i, width, height);
}

template <typename T>
void CFrameP<T>::allocatePlane(int i, int width, int height) {
    planes[i].reallocate(width, height);
    fillBlack(i);
}

template <typename T>
void CFrameP<T>::fillBlack(int i) {
    fillPlane(i == 0 ? Black<T>::y : Black<T>::c, planes[i]);
}

template <typename T>
void allocateFramePlanes(const FramePlanesSize<T>* frames, int count) {
    for (int i = 0; i < count; ++i)
        for (int k = 0; k < 3; ++k) frames[i].frame->planes[k].reallocate(frames[i].width, frames[i].height);
}

template <typename T>
void fillPlanesBlackOnTeam(CFrameP<T>* const* frames, int count) {
    std::int64_t work = 0;
    for (int i = 0; i < count; ++i) work += std::int64_t{3} * frames[i]->planes[0].width * frames[i]->planes[0].height;
    runTasksOnTeam(3 * count, worthATeam(work), [frames](int k) { frames[k / 3]->fillBlack(k % 3); });
}

template <typename T>
int CFrameP<T>::convertARGB(void* pixelsIn, int step, int width, int height, int toRgb, int grain) {
    if (planeCount < 3) return KELVO_VIDEO_BAD_PLANES;
    for (int i = 0; i < 3; ++i)  // three planes of one size, with their storage
        if (planes[i].data == nullptr || planes[i].width != planes[0].width || planes[i].height != planes[0].height)
            return KELVO_VIDEO_BAD_PLANES;
    if (pixelsIn == nullptr || width <= 0 || height <= 0) return KELVO_VIDEO_OK;
    T* const pixels = static_cast<T*>(pixelsIn);
    const ImSize size{width, height};
    Planes3<T> work(width, height);
    // negatives are clamped as the planes are put, unless grain is added after
    const bool clampWhilePutting = grain == 0;
    if (width == planes[0].width && height == planes[0].height) {
        putFrame(planes, pixels, step, width, height, toRgb, work, clampWhilePutting);
    } else {
        Plane<T> resized[3] = {Plane<T>(width, height), Plane<T>(width, height), Plane<T>(width, height)};
        const double xf = static_cast<double>(width) / planes[0].width;
        const double yf = static_cast<double>(height) / planes[0].height;
        const int inter = interpolationFor(xf, yf);
        runTasksOnTeam(3, worthATeam(std::int64_t{3} * width * height),
                       [&](int i) { resizePlane(planes[i], resized[i], xf, yf, inter); });
        putFrame(resized, pixels, step, width, height, toRgb, work, clampWhilePutting);
    }
    if (!clampWhilePutting) {
        addGrain(pixels, step, size, grain, static_cast<unsigned int>(time));
        clampNegatives(pixels, step, size);
    }
    return KELVO_VIDEO_OK;
}

template class CFrameP<unsigned char>;
template class CFrameP<short>;
template void allocateFramePlanes<unsigned char>(const FramePlanesSize<unsigned char>*, int);
template void allocateFramePlanes<short>(const FramePlanesSize<short>*, int);
template void fillPlanesBlackOnTeam<unsigned char>(CFrameP<unsigned char>* const*, int);
template void fillPlanesBlackOnTeam<short>(CFrameP<short>* const*, int);
