/*
 * Runs a weighted five-frame filter over single- and three-channel frames through one template.
 * The Ops structs map copy, scale and add onto the matching kit calls. Frames are rewritten in
 * increasing index order. By the time frame i is written, frames i-1 and i-2 already hold filtered
 * values, so their originals come from the ring. Frames i+1 and i+2 are still untouched and are
 * read in place.
 */
#include "enhance/temporal_filter.h"

#include "kit/kit.h"

namespace {

// The kit operations of one layout.
struct OpsC1 {
    static void copy(const float* s, int ss, float* d, int ds, ImSize r) { kitCopy_32f_C1(s, ss, d, ds, r); }
    static void mulC(float w, float* d, int ds, ImSize r) { kitMulC_32f_C1I(w, d, ds, r); }
    static void mulCTo(const float* s, int ss, float w, float* d, int ds, ImSize r) {
        kitMulC_32f_C1(s, ss, w, d, ds, r);
    }
    static void add(const float* s, int ss, float* d, int ds, ImSize r) { kitAdd_32f_C1I(s, ss, d, ds, r); }
};

struct OpsC3 {
    static void copy(const float* s, int ss, float* d, int ds, ImSize r) { kitCopy_32f_C3(s, ss, d, ds, r); }
    // The three-channel kit multiply takes one constant per channel, so the single weight is
    // repeated for each channel.
    static void mulC(float w, float* d, int ds, ImSize r) {
        const float v[3] = {w, w, w};
        kitMulC_32f_C3I(v, d, ds, r);
    }
    static void mulCTo(const float* s, int ss, float w, float* d, int ds, ImSize r) {
        const float v[3] = {w, w, w};
        kitMulC_32f_C3(s, ss, v, d, ds, r);
    }
    static void add(const float* s, int ss, float* d, int ds, ImSize r) { kitAdd_32f_C3I(s, ss, d, ds, r); }
};

template <typename Image, typename Ops>
int temporal5(Image* frames[], int count, const float w[5]) {
    // Returning here skips every work-image allocation.
    if (count <= 4) return 0;
    const int width = frames[0]->width, height = frames[0]->height;
    const ImSize size{width, height};
    Image ring0(width, height), ring1(width, height), ring2(width, height), work(width, height);
    Image* ring[3] = {&ring0, &ring1, &ring2};
    // Frame k is kept in ring slot k % 3 until frame k + 3 replaces it.
    Ops::copy(frames[0]->roi, frames[0]->step, ring[0]->data, ring[0]->step, size);
    Ops::copy(frames[1]->roi, frames[1]->step, ring[1]->data, ring[1]->step, size);
    // The bound count - 3 keeps frames[i + 2] in range. For example, with count = 6, only i = 2
    // and 3 run.
    for (int i = 2; i <= count - 3; ++i) {
        Image* f = frames[i];
        // Slot i % 3 last held frame i - 3, which is no longer needed. For example, at i = 5 frame
        // 5 goes to slot 2, frame 3 is in slot 0 and frame 4 is in slot 1. The copy must come
        // before the scaling below alters the frame.
        Image* keep = ring[i % 3];
        Ops::copy(f->roi, f->step, keep->data, keep->step, size);
        Ops::mulC(w[2], f->roi, f->step, size);
        const Image* before2 = ring[(i - 2) % 3];
        const Image* before1 = ring[(i - 1) % 3];
        const Image* terms[4] = {before2, before1, frames[i + 1], frames[i + 2]};
        const float tw[4] = {w[0], w[1], w[3], w[4]};
        for (int t = 0; t < 4; ++t) {
            const bool fromRing = t < 2;
            // Ring images were written at their data pointer, so they are read there, while caller
            // frames are read from their roi.
            const float* src = fromRing ? terms[t]->data : terms[t]->roi;
            // Each term is scaled into work first because the kit add only accumulates an existing
            // image into the frame.
            Ops::mulCTo(src, terms[t]->step, tw[t], work.data, work.step, size);
            Ops::add(work.data, work.step, f->roi, f->step, size);
        }
    }
    releaseImages(&ring0, &ring1, &ring2, &work);
    return 0;
}

}  // namespace

int temporalFilter5_32f_C1(GIMG<float>* frames[], int count, const float weights[5]) {
    return temporal5<GIMG<float>, OpsC1>(frames, count, weights);
}

int temporalFilter5_32f_C3(IMG3<float>* frames[], int count, const float weights[5]) {
    return temporal5<IMG3<float>, OpsC3>(frames, count, weights);
}
