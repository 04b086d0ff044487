/*
 * Removes JPEG block artefacts by averaging codec round trips of the image at several offsets
 * against the 8 x 8 grid, then optionally cores each channel with wavelet passes and writes the
 * result back to the host pixels. deJpegWavelet imports samples 0..2 into a packed byte copy. For
 * each shift it places that copy, with replicated borders, in one padded image, round-trips it
 * through a single shared buffer, and adds the image's window into a float sum. The sum is scaled
 * to an average, and waveletPassRuns decides whether waveletPass reworks it through signed 16-bit
 * channels.
 */
#include "filters/dejpeg_wavelet.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "filters/dejpeg.h"
#include "filters/jpeg_round_trip.h"
#include "filters/wavelet_variants.h"
#include "image/plane.h"
#include "kit/kit.h"
#include "kit/kit_unaligned.h"

namespace {

struct FreeDeleter {
    void operator()(unsigned char* p) const noexcept { std::free(p); }
};

// Returns true as soon as any channel has a gain above 1 or a noise above 0.05; the negated
// comparisons also run the pass when either value is NaN.
bool waveletPassRuns(const float noise[3], const float gain[3]) {
    for (int k = 0; k < 3; ++k)
        if (!(static_cast<double>(gain[k]) <= 1.0) || !(static_cast<double>(noise[k]) <= 0.05)) return true;
    return false;
}

// Three single-scale corings of each channel of the packed sum image, through
// signed 16-bit samples.
void waveletPass(Plane<float>& sum, const float noise[3], const float gain[3], bool sixteenBit) {
    const int width = sum.width, height = sum.height;
    float levels[3];
    // 16-bit averages are scaled by 128, so the noise level is scaled to match: noise 0.1 becomes
    // 12.8.
    for (int k = 0; k < 3; ++k) levels[k] = sixteenBit ? noise[k] * 128.0f : noise[k];
    Plane<short> packed(width, height, 3);
    Plane<short> channel(width, height);
    const ImSize size{width, height};
    kitConvert_32f16s_C3(sum.data, sum.step, packed.data, packed.step, size, 1);
    static const float kSplit[3][2] = {{4.0f, 4.0f}, {2.0f, 2.0f}, {1.0f, 1.0f}};
    for (int c = 0; c < 3; ++c) {
        // The channel's bits move unchanged; the corings read them as signed.
        kitCopy_16u_C3C1(reinterpret_cast<const kit16u*>(packed.data) + c, packed.step,
                         reinterpret_cast<kit16u*>(channel.data), channel.step, size);
        // Each coring reads the previous one's result, going from split (4, 4) down to (1, 1).
        for (int k = 0; k < 3; ++k) xqwldn_16s_C1I(&channel, kSplit[k], 0, levels[k], 3.0f, gain[k], 0.1f, 4);
        kitCopy_16s_C1C3(channel.data, channel.step, packed.data + c, packed.step, size);
    }
    kitConvert_16s32f_C3(packed.data, packed.step, sum.data, sum.step, size);
}

}  // namespace

int deJpegWavelet(int sixteenBit, void* pixels, int pixelStep, int rowStep, int width, int height,
                  unsigned char quality, int jpegMode, int shiftStep, const float noise[3], const float gain[3]) {
    DeJpegShift shifts[kMaxDeJpegShifts];
    const int n = deJpegShiftList(shiftStep, shifts);
    // The shift list is built first, so an empty image still returns N.
    if (width <= 0 || height <= 0) return n;

    Plane<unsigned char> bytes(width, height, 3);
    deJpegImportBytes(sixteenBit, pixels, pixelStep, rowStep, width, height, bytes);
    // The float sum (three a pixel) the shifted copies are averaged into.
    Plane<float> sum(width, height, 3);
    // The sum is zeroed as one float channel 3 x width wide, covering all three samples of each
    // pixel.
    kitSet_32f_C1(0.0f, sum.data, sum.step, ImSize{3 * width, height});
    Plane<float> conversion(width, height, 3);

    Plane<unsigned char> padded(width + 8, height + 8, 3);
    const std::size_t bufferBytes = static_cast<std::size_t>(padded.step) * static_cast<std::size_t>(padded.height);
    std::unique_ptr<unsigned char, FreeDeleter> buffer(static_cast<unsigned char*>(std::malloc(bufferBytes)));
    if (!buffer) throw kErrJpegBuffer;

    const int ycbcr = (jpegMode & 0xF0) == 0 ? 1 : 0;
    const ImSize size{width, height};
    for (int i = 0; i < n; ++i) {
        // Shifts lie in -4..3, so top and left are 0..7 and the window fits the 8-pixel margin.
        // For example, dy = -4 places the image at row 0.
        const int top = shifts[i].dy + 4, left = shifts[i].dx + 4;
        kitCopyReplicateBorder_8u_C3(bytes.data, bytes.step, size, padded.data, padded.step, padded.size(), top, left);
        // A round trip that fails otherwise is not detected: the window is averaged
        // in as it then is. A codec without memory would leave a copy out.
        if (jpegRoundTrip(padded.data, padded.step, padded.width, padded.height, buffer.get(),
                          deJpegCodecBufferSize(bufferBytes), ycbcr, jpegMode & 0x0F, quality) < 0)
            throw MemoryException();
        const unsigned char* window = padded.row(top) + 3 * static_cast<std::ptrdiff_t>(left);
        kitConvert_8u32f_C3(window, padded.step, conversion.data, conversion.step, size);
        kitAdd_32f_C3I(conversion.data, conversion.step, sum.data, sum.step, size);
    }
    conversion.release();

    // For example, 16-bit samples and n = 16 give a factor of 8, turning the byte sum into an
    // average times 128.
    const float factor = (sixteenBit != 0 ? 128.0f : 1.0f) / static_cast<float>(n);
    const float factors[3] = {factor, factor, factor};
    kitMulC_32f_C3I(factors, sum.data, sum.step, sum.size());
    // The buffer and padded image are freed before the wavelet pass allocates its own planes.
    buffer.reset();
    padded.release();

    if (waveletPassRuns(noise, gain)) waveletPass(sum, noise, gain, sixteenBit != 0);

    deJpegExportSamples(sixteenBit, sum, pixels, pixelStep, rowStep, width, height);
    return n;
}
