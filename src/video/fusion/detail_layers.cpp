/*
 * Turns each frame of a window into its detail layer in place, one specialization per sample type.
 * Both walk the frames through forEachFrameCentreLast and reuse one lowPass and one blur scratch
 * across frames. Because the centre comes last, lowPass holds the centre's low-pass when the walk
 * ends, ready for the fusion to add back.
 */
#include "video/fusion/detail_layers.h"

#include "filters/gauss_filters.h"
#include "image/plane_routines.h"
#include "kit/kit.h"

namespace {

// The frame order: every frame but the centre in ascending order, the centre last.
template <typename F>
void forEachFrameCentreLast(int a, F body) {
    for (int f = 0; f <= 2 * a; ++f)
        if (f != a) body(f);
    // The centre must come last: each frame overwrites lowPass, so only the last frame's low-pass
    // survives for the caller.
    body(a);
}

// lowPass = G(frame) through a scratch that the blur allocates afresh (and seeds
// per plane from the plane it blurs).
template <typename T>
void lowPassOf(const Planes3<T>& frame, Planes3<T>& lowPass, float sigma, Plane<T>& scratch) {
    copyImage(frame, lowPass);
    const float s[3] = {sigma, sigma, sigma};
    // Releasing first makes the blur allocate a scratch of this frame's size, so a frame of
    // another size finds no stale scratch.
    scratch.release();
    if constexpr (sizeof(T) == 1)
        gaussBlur_8u_P3I(lowPass, s, s, scratch);
    else
        gaussBlur_16s_P3I(lowPass, s, s, scratch);
}

}  // namespace

template <>
int prepareFrames(Planes3<unsigned char>* frames, int a, Planes3<unsigned char>& lowPass, float sigma) {
    Plane<unsigned char> scratch;
    Plane<short> t1, t2;
    forEachFrameCentreLast(a, [&](int f) {
        Planes3<unsigned char>& frame = frames[f];
        lowPassOf(frame, lowPass, sigma, scratch);
        const ImSize r = frame.size();
        // An empty frame still had its low-pass taken, but it has no samples to turn into detail.
        if (r.width <= 0 || r.height <= 0) return;
        t1.ensureSize(r.width, r.height);
        t2.ensureSize(r.width, r.height);
        for (int k = 0; k < 3; ++k) {
            kitConvert_8u16s_C1(lowPass.plane(k), lowPass.step, t1.data, t1.step, r);
            kitConvert_8u16s_C1(frame.plane(k), frame.step, t2.data, t2.step, r);
            // With scale factor 1, t2 becomes (frame - low) / 2; for example frame 200 and low 100
            // give 50, then 177 once 127 is added.
            kitSub_16s_C1ISfs(t1.data, t1.step, t2.data, t2.step, r, 1);
            kitAddC_16s_C1ISfs(127, t2.data, t2.step, r, 0);
            kitConvert_16s8u_C1(t2.data, t2.step, frame.plane(k), frame.step, r);
        }
    });
    return 1;
}

template <>
int prepareFrames(Planes3<short>* frames, int a, Planes3<short>& lowPass, float sigma) {
    Plane<short> scratch;
    forEachFrameCentreLast(a, [&](int f) {
        Planes3<short>& frame = frames[f];
        lowPassOf(frame, lowPass, sigma, scratch);
        const ImSize r = frame.size();
        if (r.width <= 0 || r.height <= 0) return;
        // The 16-bit detail is the plain difference, saturated to signed 16 bits.
        for (int k = 0; k < 3; ++k)
            kitSub_16s_C1ISfs(lowPass.plane(k), lowPass.step, frame.plane(k), frame.step, r, 0);
    });
    return 1;
}
