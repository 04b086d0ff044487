#include "filters/dejpeg.h"

#include <omp.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "filters/jpeg_round_trip.h"
#include "image/team_loop.h"
#include "image/plane.h"
#include "kit/kit.h"
#include "kit/kit_unaligned.h"

namespace {

// Row loops over the host image run on the team when there is enough work and no
// parallel region is active; each row is independent, so the split changes nothing.
constexpr std::int64_t kParallelMinPixels = 65536;

bool rowsOnTeam(int width, int height) {
    return omp_get_level() == 0 && static_cast<std::int64_t>(width) * height >= kParallelMinPixels;
}

// Samples 0..2 of every host pixel into the packed 8-bit copy: 8-bit samples as
// they are, 16-bit samples v as min(v >> 7, 255).
template <typename T>
void importBytes(const void* pixels, std::ptrdiff_t pixelStep, std::ptrdiff_t rowStep, int width, int height,
                 Plane<unsigned char>& bytes) {
    const auto* host = static_cast<const kit::Unaligned<T>*>(pixels);
#pragma omp parallel for schedule(static) if (rowsOnTeam(width, height))
    for (int y = 0; y < height; ++y) {
        const kit::Unaligned<T>* src = host + y * rowStep;
        unsigned char* dst = bytes.row(y);
        for (int x = 0; x < width; ++x) {
            const kit::Unaligned<T>* p = src + x * pixelStep;
            for (int c = 0; c < 3; ++c) {
                const unsigned v = p[c];
                dst[3 * x + c] = static_cast<unsigned char>(sizeof(T) == 1 ? v : (v >> 7 < 255 ? v >> 7 : 255));
            }
        }
    }
}

// The averaged floats back into samples 0..2 of every host pixel: below 0 gives 0,
// above `top` gives top, anything else is truncated toward zero.
template <typename T>
void exportSamples(const Plane<float>& average, void* pixels, std::ptrdiff_t pixelStep, std::ptrdiff_t rowStep,
                   int width, int height, float top) {
    auto* host = static_cast<kit::Unaligned<T>*>(pixels);
#pragma omp parallel for schedule(static) if (rowsOnTeam(width, height))
    for (int y = 0; y < height; ++y) {
        const float* src = average.row(y);
        kit::Unaligned<T>* dst = host + y * rowStep;
        for (int x = 0; x < width; ++x) {
            kit::Unaligned<T>* p = dst + x * pixelStep;
            for (int c = 0; c < 3; ++c) {
                const float v = src[3 * x + c];
                p[c] = static_cast<T>(v < 0.0f ? 0.0f : (v > top ? top : v));
            }
        }
    }
}

struct FreeDeleter {
    void operator()(unsigned char* p) const noexcept { std::free(p); }
};

// What every shift reads and where it adds its copy.
struct ShiftJob {
    const Plane<unsigned char>* bytes;  // the 8-bit copy, read by all shifts
    Plane<float>* sum;                  // shared, changed only in the critical section
    Plane<float>* conversion;           // shared, changed only in the critical section
    const DeJpegShift* shifts;
    int ycbcr;
    int subsampling;
    int quality;
};

void runShift(const ShiftJob& job, int i) {
    const int width = job.bytes->width, height = job.bytes->height;
    const int top = job.shifts[i].dy + 4, left = job.shifts[i].dx + 4;
    Plane<unsigned char> padded(width + 8, height + 8, 3);
    const std::size_t bufferBytes = deJpegBufferBytes(padded.step, padded.height);
    std::unique_ptr<unsigned char, FreeDeleter> buffer(static_cast<unsigned char*>(std::malloc(bufferBytes)));
    if (!buffer) throw kErrJpegBuffer;

    const ImSize size{width, height};
    kitCopyReplicateBorder_8u_C3(job.bytes->data, job.bytes->step, size, padded.data, padded.step, padded.size(), top,
                                 left);
    // A round trip that fails otherwise is not detected: the window is averaged in
    // as it then is. A codec without memory would leave a copy out of the average.
    if (jpegRoundTrip(padded.data, padded.step, padded.width, padded.height, buffer.get(),
                      deJpegCodecBufferSize(bufferBytes), job.ycbcr, job.subsampling, job.quality) < 0)
        throw MemoryException();
    buffer.reset();

    const unsigned char* window = padded.row(top) + 3 * static_cast<std::ptrdiff_t>(left);
#pragma omp critical
    {
        kitConvert_8u32f_C3(window, padded.step, job.conversion->data, job.conversion->step, size);
        kitAdd_32f_C3I(job.conversion->data, job.conversion->step, job.sum->data, job.sum->step, size);
    }
}

}  // namespace

void deJpegImportBytes(int sixteenBit, const void* pixels, int pixelStep, int rowStep, int width, int height,
                       Plane<unsigned char>& bytes) {
    if (sixteenBit != 0)
        importBytes<std::uint16_t>(pixels, pixelStep, rowStep, width, height, bytes);
    else
        importBytes<std::uint8_t>(pixels, pixelStep, rowStep, width, height, bytes);
}

void deJpegExportSamples(int sixteenBit, const Plane<float>& average, void* pixels, int pixelStep, int rowStep,
                         int width, int height) {
    if (sixteenBit != 0)
        exportSamples<std::uint16_t>(average, pixels, pixelStep, rowStep, width, height, 32767.0f);
    else
        exportSamples<std::uint8_t>(average, pixels, pixelStep, rowStep, width, height, 255.0f);
}

int deJpegShiftList(int shiftStep, DeJpegShift out[kMaxDeJpegShifts]) {
    const int s = shiftStep < 1 ? 1 : shiftStep;
    int n = 0;
    for (int dy = -4; dy < 4; dy += s)
        for (int dx = -4; dx < 4; dx += s) out[n++] = DeJpegShift{dy, dx};
    return n;
}

std::size_t deJpegBufferBytes(int paddedStep, int paddedHeight) {
    return static_cast<std::size_t>(paddedStep) * static_cast<std::size_t>(paddedHeight) + 128;
}

int deJpegCodecBufferSize(std::size_t bufferBytes) {
    return bufferBytes > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(bufferBytes);
}

int vq_deJpeg(int sixteenBit, void* pixels, int pixelStep, int rowStep, int width, int height, unsigned char quality,
              int jpegMode, int shiftStep, int /*reserved*/) {
    DeJpegShift shifts[kMaxDeJpegShifts];
    const int n = deJpegShiftList(shiftStep, shifts);
    if (width <= 0 || height <= 0) return n;

    Plane<unsigned char> bytes(width, height, 3);
    deJpegImportBytes(sixteenBit, pixels, pixelStep, rowStep, width, height, bytes);

    Plane<float> sum(width, height, 3);
    Plane<float> conversion(width, height, 3);
    kitSet_32f_C1(0.0f, sum.data, sum.step, ImSize{3 * width, height});

    const ShiftJob job{&bytes, &sum, &conversion, shifts, (jpegMode & 0xF0) == 0 ? 1 : 0, jpegMode & 0x0F, quality};
    runTasksOnTeam(n, [&job](int i) { runShift(job, i); });
    conversion.release();

    const float factor = (sixteenBit != 0 ? 128.0f : 1.0f) / static_cast<float>(n);
    const float factors[3] = {factor, factor, factor};
    kitMulC_32f_C3I(factors, sum.data, sum.step, sum.size());
    deJpegExportSamples(sixteenBit, sum, pixels, pixelStep, rowStep, width, height);
    return n;
}
