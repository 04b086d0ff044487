/*
 * Converts three float planes between colour spaces. The YCC twists apply a 3×4 matrix in place
 * through the kit. The HLS conversions copy the planes into one interleaved work image, convert it
 * into a second one and split the result back into the planes. Grey is built as a weighted sum
 * accumulated into the output plane.
 */
#include "enhance/colour_twist.h"

#include "kit/kit.h"

// Each row produces one output plane, and its fourth entry is added as a constant; the offset and
// centred tables differ only in that column.
const float kRgbToYccOffset[3][4] = {
    {0.21327f, 0.41869f, 0.081312f, 0.0f},
    {-0.13062f, -0.25644f, 0.38706f, 0.61176f},
    {0.37288f, -0.31224f, -0.060639f, 0.53725f},
};

const float kRgbToYccCentred[3][4] = {
    {0.21327f, 0.41869f, 0.081312f, 0.0f},
    {-0.13062f, -0.25644f, 0.38706f, 0.0f},
    {0.37288f, -0.31224f, -0.060639f, 0.0f},
};

const float kYccToRgbOffset[3][4] = {
    {1.402f, 0.0f, 1.88f, -1.0100299f},
    {1.402f, -0.44455f, -0.9576f, 0.7864285f},
    {1.402f, 2.289f, 0.0f, -1.4003187f},
};

const float kYccToRgbCentred[3][4] = {
    {1.402f, 0.0f, 1.88f, 0.0f},
    {1.402f, -0.44455f, -0.9576f, 0.0f},
    {1.402f, 2.289f, 0.0f, 0.0f},
};

namespace {

void twist(GIMG<float>* planes[3], const float m[3][4]) {
    // All three planes are processed with plane 0's step and region size.
    kit32f* const p[3] = {planes[0]->roi, planes[1]->roi, planes[2]->roi};
    kitColorTwist_32f_P3I(p, planes[0]->step, planes[0]->roiSize(), m);
}

// Interleaves the three planes' regions into `packed` (size of plane 0).
void interleave(GIMG<float>* planes[3], IMG3<float>& packed) {
    const ImSize size = planes[0]->roiSize();
    // Starting at data + c with the packed step puts plane c into every third float of each packed
    // row.
    for (int c = 0; c < 3; ++c) kitCopy_32f_C1C3(planes[c]->roi, planes[c]->step, packed.data + c, packed.step, size);
}

void split(const IMG3<float>& packed, GIMG<float>* planes[3]) {
    const ImSize size = planes[0]->roiSize();
    for (int c = 0; c < 3; ++c) kitCopy_32f_C3C1(packed.data + c, packed.step, planes[c]->roi, planes[c]->step, size);
}

// Interleaves the planes' regions, runs convert(in, out, size) on two
// interleaved work images of that size and splits `out` back into the planes.
template <typename Convert>
void throughInterleaved(GIMG<float>* planes[3], Convert&& convert) {
    const int w = planes[0]->roiWidth, h = planes[0]->roiHeight;
    IMG3<float> in(w, h);
    // Separate input and output images, so the kit conversion never reads samples it has already
    // written.
    IMG3<float> out(w, h);
    interleave(planes, in);
    convert(in, out, ImSize{w, h});
    split(out, planes);
    releaseImages(&in, &out);
}

}  // namespace

int rgbToYCC_32f_P3I(GIMG<float>* planes[3], bool centred) {
    twist(planes, centred ? kRgbToYccCentred : kRgbToYccOffset);
    return 1;
}

int yccToRgb_32f_P3I(GIMG<float>* planes[3], bool centred) {
    twist(planes, centred ? kYccToRgbCentred : kYccToRgbOffset);
    return 1;
}

int rgbToHls_32f_P3(GIMG<float>* planes[3]) {
    throughInterleaved(planes, [](IMG3<float>& rgb, IMG3<float>& hls, ImSize size) {
        kitRgbToHls_32f_C3(rgb.data, rgb.step, hls.data, hls.step, size);
    });
    return 1;
}

int hlsToRgb_32f_P3(GIMG<float>* planes[3]) {
    throughInterleaved(planes, [](IMG3<float>& hls, IMG3<float>& rgb, ImSize size) {
        const kit32f zero[3] = {0.0f, 0.0f, 0.0f};
        const kit32f one[3] = {1.0f, 1.0f, 1.0f};
        // H, L and S are clamped to 0..1 before the conversion, so out-of-range values never reach
        // kitHlsToRgb.
        kitThresholdLT_32f_C3I(hls.data, hls.step, size, zero);
        kitThresholdGT_32f_C3I(hls.data, hls.step, size, one);
        kitHlsToRgb_32f_C3(hls.data, hls.step, rgb.data, rgb.step, size);
    });
    return 1;
}

void rgbToGray_32f_P3(const GIMG<float>* r, const GIMG<float>* g, const GIMG<float>* b, GIMG<float>* gray) {
    const ImSize size = r->roiSize();
    // The first term overwrites gray, so gray's earlier contents do not matter; the next two terms
    // are added in a fixed order.
    kitMulC_32f_C1(r->roi, r->step, 0.299f, gray->roi, gray->step, size);
    GIMG<float> term(r->width, r->height);
    kitMulC_32f_C1(g->roi, g->step, 0.587f, term.roi, term.step, size);
    kitAdd_32f_C1I(term.roi, term.step, gray->roi, gray->step, size);
    kitMulC_32f_C1(b->roi, b->step, 0.114f, term.roi, term.step, size);
    kitAdd_32f_C1I(term.roi, term.step, gray->roi, gray->step, size);
    term.release();
}
