/*
 * Converts pixels between host buffers in six packed formats and the library's float images,
 * either one interleaved three-channel image, three separate planes, or one grey plane. Every
 * import converts raw integer samples to float and then applies the shared import rule (multiply
 * by the format's scale, add 0.49 of a step). Every export multiplies by the inverse scale,
 * converts with round-to-nearest, and clamps 16-bit results. Four-sample formats go through a
 * single-channel work image so that the unused sample 0 of each host pixel is never touched. The
 * small table functions at the top feed the address, scale and channel choices of all the
 * converters.
 */
#include "jobs/pixel_formats.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "kit/kit.h"

namespace {

constexpr float kScale8 = 1.0f / 256.0f;     // 2^-8, exact
constexpr float kScale16 = 1.0f / 32768.0f;  // 2^-15, exact
// The offset keeps v + 0.49 below the rounding midpoint v + 0.5, so export's round-to-nearest
// gives back v: 8-bit 255 imports as 255.49/256 and exports as 255.
constexpr float kOffset = 0.49f;             // the float nearest 0.49
constexpr kit16u kMax16 = 32768;             // 1.0 in 16-bit samples

// Codes 1, 3, 5 and 6 carry three colour channels.
bool isRgbFormat(int format) { return format == 1 || format == 3 || format == 5 || format == 6; }
// Codes 3, 6 and 8 store 16-bit samples.
bool is16Bit(int format) { return format == 3 || format == 6 || format == 8; }

// Bytes of one pixel for the address computation of every format, 0 otherwise.
int addressBytes(int format) {
    // Unlike bytesPerPixel, this table also sizes the grey formats 7 and 8, because pixelAddress
    // serves every format.
    switch (format) {
        case 1: return 3;
        case 3: return 6;
        case 5: return 4;
        case 6: return 8;
        case 7: return 1;
        case 8: return 2;
        default: return 0;
    }
}

// x and y are widened to std::ptrdiff_t before multiplying, so y * step is not computed in int.
const unsigned char* bytesAt(const void* pixels, int step, int x, int y, int pixelBytes) {
    return static_cast<const unsigned char*>(pixels) + static_cast<std::ptrdiff_t>(y) * step +
           static_cast<std::ptrdiff_t>(x) * pixelBytes;
}

// Typed views of untyped buffers, so that sample arithmetic counts in samples of T rather than in
// bytes.
template <typename T>
T* as(void* p) {
    return static_cast<T*>(p);
}
template <typename T>
const T* as(const void* p) {
    return static_cast<const T*>(p);
}

// Sample `k` of the first host pixel, as a typed pointer.
const kit8u* sample8(const void* pixels, int k) { return as<kit8u>(pixels) + k; }
// Offsets are in samples, so for format 6 sample k + 1 lies 2(k + 1) bytes past the pixel start.
kit8u* sample8(void* pixels, int k) { return as<kit8u>(pixels) + k; }
const kit16u* sample16(const void* pixels, int k) { return as<kit16u>(pixels) + k; }
kit16u* sample16(void* pixels, int k) { return as<kit16u>(pixels) + k; }

// First sample carrying channel k of a three-channel format.
int carrierSample(int format, int k) { return (format == 5 || format == 6) ? k + 1 : k; }

// Per-channel threshold for the GT clamps: any 16-bit result above 32768 is replaced by 32768.
const kit16u kClamp3[3] = {kMax16, kMax16, kMax16};

}  // namespace

// ---- format tables ----------------------------------------------------------------------

int bytesPerPixel(int format) { return isRgbFormat(format) ? addressBytes(format) : 0; }

// Any unknown code falls back to one byte.
int bytesPerSample(int format) { return is16Bit(format) ? 2 : 1; }

// Grey formats report one channel; unknown codes report 0.
int channelsOfFormat(int format) {
    if (isRgbFormat(format)) return 3;
    if (format == 7 || format == 8) return 1;
    return 0;
}

// bytesAt yields a const pointer; the const is removed here only because the caller's buffer was
// passed as non-const.
unsigned char* pixelAddress(int format, void* pixels, int step, int x, int y) {
    const int b = addressBytes(format);
    if (b == 0) return nullptr;
    return const_cast<unsigned char*>(bytesAt(pixels, step, x, y, b));
}

const unsigned char* pixelAddress(int format, const void* pixels, int step, int x, int y) {
    const int b = addressBytes(format);
    if (b == 0) return nullptr;
    return bytesAt(pixels, step, x, y, b);
}

// 0 for unknown codes; every caller that divides by this checks the format first.
float sampleScale(int format) {
    switch (format) {
        case 1:
        case 5:
        case 7: return kScale8;
        case 3:
        case 6:
        case 8: return kScale16;
        default: return 0.0f;
    }
}

// Two single-precision passes, not a fused multiply-add, so the rounding matches the import rule
// exactly; only the add's status is kept.
void applyImportRule(IMG3<float>* image, float s) {
    const float scale[3] = {s, s, s};
    const float off = kOffset * s;
    const float offset[3] = {off, off, off};
    kitMulC_32f_C3I(scale, image->roi, image->step, image->roiSize());
    image->status = kitAddC_32f_C3I(offset, image->roi, image->step, image->roiSize());
}

void applyImportRule(GIMG<float>* image, float s) {
    kitMulC_32f_C1I(s, image->roi, image->step, image->roiSize());
    image->status = kitAddC_32f_C1I(kOffset * s, image->roi, image->step, image->roiSize());
}

// ---- interleaved three-channel images -------------------------------------------------------

int importRgb(int format, const void* pixels, int step, int x, int y, IMG3<float>* image) {
    // Returns before any read, write or scaling, so the image is untouched for other formats.
    if (!isRgbFormat(format)) return 0;
    const int w = image->width, h = image->height;
    const ImSize size{w, h};
    // Moves the source to host pixel (x, y); the whole image's width x height is read from there.
    const void* src = bytesAt(pixels, step, x, y, bytesPerPixel(format));
    switch (format) {
        case 1: kitConvert_8u32f_C3(as<kit8u>(src), step, image->roi, image->step, size); break;
        case 3: kitConvert_16u32f_C3(as<kit16u>(src), step, image->roi, image->step, size); break;
        // Each channel c is pulled from sample c + 1 of the four-sample pixels into a plane, then
        // placed as channel c of an interleaved work image, which is converted in one pass.
        case 5: {
            GIMG<unsigned char> one(w, h);
            IMG3<unsigned char> three(w, h);
            for (int c = 0; c < 3; ++c) {
                kitCopy_8u_C4C1(sample8(src, c + 1), step, one.data, one.step, size);
                kitCopy_8u_C1C3(one.data, one.step, three.data + c, three.step, size);
            }
            kitConvert_8u32f_C3(three.data, three.step, image->roi, image->step, size);
            releaseImages(&one, &three);
            break;
        }
        case 6: {
            // Signed 16-bit work images; the samples are moved bit for bit and
            // read back as unsigned.
            GIMG<short> one(w, h);
            IMG3<short> three(w, h);
            for (int c = 0; c < 3; ++c) {
                kitCopy_16u_C4C1(sample16(src, c + 1), step, reinterpret_cast<kit16u*>(one.data), one.step, size);
                kitCopy_16s_C1C3(one.data, one.step, three.data + c, three.step, size);
            }
            kitConvert_16u32f_C3(reinterpret_cast<const kit16u*>(three.data), three.step, image->roi, image->step,
                                 size);
            releaseImages(&one, &three);
            break;
        }
        default: break;
    }
    // Until here the float image holds the raw integer sample values.
    applyImportRule(image, sampleScale(format));
    return 1;
}

int exportRgb(IMG3<float>* image, int format, void* pixels, int step) {
    if (!isRgbFormat(format)) return 0;
    // 256 for 8-bit formats, 32768 for 16-bit; the format check above keeps the divisor non-zero.
    const float inv = 1.0f / sampleScale(format);
    const int w = image->width, h = image->height;
    const ImSize size{w, h};
    const float scale[3] = {inv, inv, inv};
    // Scaled in place, so the image keeps the scaled values after export.
    image->status = kitMulC_32f_C3I(scale, image->roi, image->step, image->roiSize());
    switch (format) {
        case 1: kitConvert_32f8u_C3(image->roi, image->step, as<kit8u>(pixels), step, size, kitRndNear); break;
        case 3:
            kitConvert_32f16u_C3(image->roi, image->step, as<kit16u>(pixels), step, size, kitRndNear);
            // The conversion saturates at 65535; this second pass limits values to 32768.
            kitThresholdGT_16u_C3I(as<kit16u>(pixels), step, size, kClamp3);
            break;
        // The reverse of the import path: convert interleaved, then split each channel and scatter
        // it into sample c + 1.
        case 5: {
            IMG3<unsigned char> three(w, h);
            GIMG<unsigned char> one(w, h);
            kitConvert_32f8u_C3(image->roi, image->step, three.data, three.step, size, kitRndNear);
            for (int c = 0; c < 3; ++c) {
                kitCopy_8u_C3C1(three.data + c, three.step, one.data, one.step, size);
                kitCopy_8u_C1C4(one.data, one.step, sample8(pixels, c + 1), step, size);
            }
            releaseImages(&three, &one);
            break;
        }
        case 6: {
            IMG3<short> three(w, h);
            GIMG<short> one(w, h);
            auto* three16 = reinterpret_cast<kit16u*>(three.data);
            auto* one16 = reinterpret_cast<kit16u*>(one.data);
            kitConvert_32f16u_C3(image->roi, image->step, three16, three.step, size, kitRndNear);
            for (int c = 0; c < 3; ++c) {
                kitCopy_16u_C3C1(three16 + c, three.step, one16, one.step, size);
                kitCopy_16u_C1C4(one16, one.step, sample16(pixels, c + 1), step, size);
            }
            // Samples 1..3 of every pixel; the AC4 operation never touches the
            // fourth slot, which for the last pixel lies past the buffer.
            kitThresholdGT_16u_AC4I(sample16(pixels, 1), step, size, kClamp3);
            releaseImages(&three, &one);
            break;
        }
        default: break;
    }
    return 1;
}

// ---- planes -----------------------------------------------------------------------------------

void convertHostSamples(int format, const void* first, int step, ImSize size, GIMG<float>* const planes[3]) {
    // 8-bit formats use an 8-bit work plane; the 16-bit formats 3 and 6 take the other branch.
    if (format == 1 || format == 5) {
        GIMG<unsigned char> work(size.width, size.height);
        for (int k = 0; k < 3; ++k) {
            // carrierSample skips sample 0 for formats 5 and 6, so channel k reads sample k + 1.
            const kit8u* s = sample8(first, carrierSample(format, k));
            if (format == 1)
                kitCopy_8u_C3C1(s, step, work.data, work.step, size);
            else
                kitCopy_8u_C4C1(s, step, work.data, work.step, size);
            kitConvert_8u32f_C1(work.data, work.step, planes[k]->roi, planes[k]->step, size);
        }
        work.release();
    } else {
        GIMG<unsigned short> work(size.width, size.height);
        auto* work16 = reinterpret_cast<kit16s*>(work.data);
        for (int k = 0; k < 3; ++k) {
            const auto* s = reinterpret_cast<const kit16s*>(sample16(first, carrierSample(format, k)));
            if (format == 3)
                kitCopy_16s_C3C1(s, step, work16, work.step, size);
            else
                kitCopy_16s_C4C1(s, step, work16, work.step, size);
            kitConvert_16u32f_C1(work.data, work.step, planes[k]->roi, planes[k]->step, size);
        }
        work.release();
    }
}

int importPlanes(int format, const void* pixels, int step, GIMG<float>* planes[3]) {
    if (!isRgbFormat(format)) return 0;
    // All three planes are assumed to share planes[0]'s size.
    convertHostSamples(format, pixels, step, ImSize{planes[0]->width, planes[0]->height}, planes);
    const float s = sampleScale(format);
    for (int k = 0; k < 3; ++k) applyImportRule(planes[k], s);
    return 1;
}

int importNoiseCrop(int format, const void* pixels, int step, int /*width*/, int /*height*/, int x0, int y0,
                    int cropWidth, int cropHeight, GIMG<float>* planes[3]) {
    for (int k = 0; k < 3; ++k) {
        // A plane of the wrong size is deleted and replaced; a plane of the right size is reused
        // as is.
        if (planes[k] != nullptr && (planes[k]->width != cropWidth || planes[k]->height != cropHeight)) {
            delete planes[k];
            planes[k] = nullptr;
        }
        if (planes[k] == nullptr) planes[k] = new GIMG<float>(cropWidth, cropHeight);
    }
    // Null only for unknown codes; for grey codes an address is found but importPlanes then
    // returns 0 and the planes stay unfilled.
    const unsigned char* origin = pixelAddress(format, pixels, step, x0, y0);
    if (origin == nullptr) return 0;
    // 3 signals three planes filled.
    return importPlanes(format, origin, step, planes) == 1 ? 3 : 0;
}

namespace {

// Four-sample 16-bit pixels take the 16-bit copy, which moves the same bits
// whatever their sign.
int copy16uC1C4(const kit16u* src, int srcStep, kit16u* dst, int dstStep, ImSize size) {
    // Has the same signature as kitCopy_16u_C1C3, so the two can share one function-pointer type
    // in planesToHost's conditional expression.
    return kitCopy_16s_C1C4(reinterpret_cast<const kit16s*>(src), srcStep, reinterpret_cast<kit16s*>(dst), dstStep,
                            size);
}

// Converts the scaled planes (w x h) into sample k (or k + 1) of the host pixels
// through one work image of the host's sample type, then clamps 16-bit results.
void planesToHost(const float* const planes[3], const int steps[3], ImSize size, int format, void* pixels,
                  int step) {
    // The sample argument only carries the host sample type S; each plane is converted with
    // rounding into the work image and then copied into sample carrierSample(format, k) of every
    // host pixel.
    const auto throughWork = [&](auto sample, auto convert, auto copy) {
        using S = decltype(sample);
        GIMG<S> work(size.width, size.height);
        for (int k = 0; k < 3; ++k) {
            convert(planes[k], steps[k], work.data, work.step, size, kitRndNear);
            copy(work.data, work.step, as<S>(pixels) + carrierSample(format, k), step, size);
        }
        work.release();
    };
    if (format == 1 || format == 5) {
        // Format 1 scatters into three-sample pixels, format 5 into four-sample pixels.
        throughWork(kit8u{}, kitConvert_32f8u_C1, format == 1 ? kitCopy_8u_C1C3 : kitCopy_8u_C1C4);
        return;
    }
    throughWork(kit16u{}, kitConvert_32f16u_C1, format == 3 ? kitCopy_16u_C1C3 : copy16uC1C4);
    // Clamping waits until all three channels are written; for format 6 it starts at sample 1 so
    // sample 0 is skipped.
    if (format == 3)
        kitThresholdGT_16u_C3I(as<kit16u>(pixels), step, size, kClamp3);
    else
        kitThresholdGT_16u_AC4I(sample16(pixels, 1), step, size, kClamp3);
}

}  // namespace

// The caller's plane buffers are scaled in place and keep the scaled values.
int exportPlanes(float* const planes[3], const int steps[3], const ImSize* size, int format, void* pixels, int step) {
    if (!isRgbFormat(format)) return 0;
    const float inv = 1.0f / sampleScale(format);
    for (int k = 0; k < 3; ++k) kitMulC_32f_C1I(inv, planes[k], steps[k], *size);
    // Read-only view for planesToHost, which only reads the planes.
    const float* const src[3] = {planes[0], planes[1], planes[2]};
    planesToHost(src, steps, *size, format, pixels, step);
    return 1;
}

int exportPlaneImages(GIMG<float>* planes[3], int format, void* pixels, int step) {
    if (!isRgbFormat(format)) return 0;
    const float inv = 1.0f / sampleScale(format);
    for (int k = 0; k < 3; ++k)
        planes[k]->status = kitMulC_32f_C1I(inv, planes[k]->roi, planes[k]->step, planes[k]->roiSize());
    const float* const src[3] = {planes[0]->roi, planes[1]->roi, planes[2]->roi};
    const int steps[3] = {planes[0]->step, planes[1]->step, planes[2]->step};
    // The size comes from planes[0]; the other planes are read with their own steps.
    planesToHost(src, steps, ImSize{planes[0]->width, planes[0]->height}, format, pixels, step);
    return 1;
}

// ---- grey ---------------------------------------------------------------------------------------

int importGray(int format, const void* pixels, int step, GIMG<float>* plane) {
    // Only the grey codes are accepted; nothing is written for others.
    if (format != 7 && format != 8) return 0;
    const ImSize size{plane->width, plane->height};
    if (format == 7)
        kitConvert_8u32f_C1(as<kit8u>(pixels), step, plane->roi, plane->step, size);
    else
        kitConvert_16u32f_C1(as<kit16u>(pixels), step, plane->roi, plane->step, size);
    applyImportRule(plane, sampleScale(format));
    return 1;
}

int exportGray(GIMG<float>* plane, int format, void* pixels, int step) {
    if (format != 7 && format != 8) return 0;
    const ImSize size{plane->width, plane->height};
    // Example: an 8-bit sample of 200.49/256 becomes 200.49 here and rounds to 200.
    plane->status = kitMulC_32f_C1I(1.0f / sampleScale(format), plane->roi, plane->step, plane->roiSize());
    if (format == 7) {
        kitConvert_32f8u_C1(plane->roi, plane->step, as<kit8u>(pixels), step, size, kitRndNear);
    } else {
        kitConvert_32f16u_C1(plane->roi, plane->step, as<kit16u>(pixels), step, size, kitRndNear);
        // Caps 16-bit results at 32768, as the three-channel exports do.
        kitThresholdGT_16u_C1I(as<kit16u>(pixels), step, size, kMax16);
    }
    return 1;
}

// ---- utilities ----------------------------------------------------------------------------------

int probeMemory(int width, int height, int count) {
    // Caps the attempt at eight images; count <= 0 makes none.
    const int n = std::min(count, 8);
    std::vector<std::unique_ptr<IMG3<float>>> images;
    // If an allocation throws, the unique_ptrs already held free their images while the exception
    // propagates; otherwise all are freed when the vector goes out of scope at return.
    for (int i = 0; i < n; ++i) images.push_back(std::make_unique<IMG3<float>>(width, height));
    return 1;
}

int autoGain_8u_C3(unsigned char* pixels, int step, int width, int height, float target) {
    double mean[3] = {0.0, 0.0, 0.0};
    kitMean_8u_C3(pixels, step, ImSize{width, height}, mean);
    // The 0.0001 keeps the divisor non-zero for an all-black image.
    double e = static_cast<double>(target) / (0.33 * (mean[0] + mean[1] + mean[2]) + 0.0001);
    // The negated test also returns for NaN. A gain is applied only when e > 1, so the image is
    // never darkened.
    if (!(e > 1.0)) return 1;
    e = std::min(e, 4.0);
    // Example: target 128 with means 40, 40, 40 gives e of about 3.23 and g = 206, a factor of
    // about 3.22; e capped at 4 would give 256, which is limited to 250.
    const int g = std::min(static_cast<int>(64.0 * e), 250);
    const kit8u gain[3] = {static_cast<kit8u>(g), static_cast<kit8u>(g), static_cast<kit8u>(g)};
    // A scale factor of 6 divides each product by 64, so the gain is g / 64.
    kitMulC_8u_C3ISfs(gain, pixels, step, ImSize{width, height}, 6);
    return 1;
}
