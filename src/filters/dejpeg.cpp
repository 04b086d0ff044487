#include "filters/dejpeg.h"


#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "filters/jpeg_direct_round_trip.h"
#include "filters/jpeg_round_trip.h"
#include "kit/kit_parallel_policy.h"
#include "image/team_loop.h"
#include "image/plane.h"
#include "kit/kit.h"
#include "kit/kit_engine.h"
#include "kit/jpeg_codec.h"
#include "kit/kit_unaligned.h"

namespace {

// Row loops over the host image run on the team when worthATeam says so (three
// samples a pixel); each row is independent, so the split changes nothing.
bool rowsOnTeam(int width, int height) { return worthATeam(std::int64_t{3} * width * height); }

// Samples 0..2 of every host pixel into the packed 8-bit copy: 8-bit samples as
// they are, 16-bit samples v as min(v >> 7, 255).
template <typename T>
void importBytes(const void* pixels, std::ptrdiff_t pixelStep, std::ptrdiff_t rowStep, int width, int height,
                 Plane<unsigned char>& bytes) {
    const auto* host = static_cast<const kit::Unaligned<T>*>(pixels);
    kit::forRowRanges(height, rowsOnTeam(width, height), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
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
    });
}

// The values sample(y, x, c) back into samples 0..2 of every host pixel: below 0
// gives 0, above `top` gives top, anything else is truncated toward zero.
template <typename T, typename Sample>
void exportSamples(const Sample& sample, void* pixels, std::ptrdiff_t pixelStep, std::ptrdiff_t rowStep, int width,
                   int height, float top) {
    auto* host = static_cast<kit::Unaligned<T>*>(pixels);
    kit::forRowRanges(height, rowsOnTeam(width, height), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            kit::Unaligned<T>* dst = host + y * rowStep;
            for (int x = 0; x < width; ++x) {
                kit::Unaligned<T>* p = dst + x * pixelStep;
                for (int c = 0; c < 3; ++c) {
                    const float v = sample(y, x, c);
                    p[c] = static_cast<T>(v < 0.0f ? 0.0f : (v > top ? top : v));
                }
            }
        }
    });
}

struct FreeDeleter {
    void operator()(unsigned char* p) const noexcept { std::free(p); }
};

struct KitFreeDeleter {
    void operator()(unsigned char* p) const noexcept { kitFree(p); }
};

// The codec refuses larger images; the band split below relies on a padded image
// that the codec accepts whole.
constexpr int kCodecMaxDimension = 65500;

// Image rows of a band (the last band takes the remainder). A multiple of 16,
// so that band edges fall on the same place of every MCU grid.
constexpr int kBandRows = 128;

// Rows a band writes for a shift at most: its rows, and in the last band the
// rows of the padded image's last MCU row (bandOutputRows).
constexpr int kOutputRows = kBandRows + 8;

// How a shift's round trip is cut into bands.
//
// The codec treats each MCU row of the padded image on its own except in two
// places: 4:2:0 decoding fills chroma between two rows of chroma samples, the
// nearer one above or below (so one decoded row depends on the chroma row of the
// next MCU row), and the entropy coder chains DC values across MCUs, which is
// lossless. Round-tripping the MCU rows around a band, with two more image rows
// on each side in 4:2:0, therefore decodes the band's rows exactly as the whole
// padded image does - provided the whole stream fits its buffer. That is checked
// afterwards from the band streams' lengths (fitsWholeBuffer); a shift where it
// cannot be shown is redone whole (fixWholeShift).
//
// Without 4:2:0 the regions are the MCU rows that start within a band's rows
// of the padded image: they tile it, and each band writes the image rows of its
// region, so that no MCU row is round-tripped twice. In 4:2:0 a region reaches
// around its band and the band writes its own rows.
struct BandGeometry {
    int mcuRows;     // 8, or 16 for 4:2:0
    int contextRows; // 0, or 2 for 4:2:0
    int bands;
    int maxRegionRows;
};

BandGeometry bandGeometry(int height, int subsampling) {
    BandGeometry g{};
    const bool vertical = subsampling != 0 && subsampling != 1;
    g.mcuRows = vertical ? 16 : 8;
    g.contextRows = vertical ? 2 : 0;
    g.bands = (height + kBandRows - 1) / kBandRows;
    g.maxRegionRows = kBandRows + 2 * g.contextRows + 2 * g.mcuRows + 8;
    return g;
}

// Padded rows [begin, end) round-tripped for band b of a shift placed at row top.
struct Region {
    int begin;
    int end;
};

Region bandRegion(const BandGeometry& g, int b, int height, int top) {
    const int y0 = b * kBandRows, y1 = std::min(height, y0 + kBandRows);
    const int paddedHeight = height + 8;
    Region r{};
    // Regions start on MCU rows and reach as far as the next band's start: each
    // MCU row of the padded image is owned (counted) by the first band whose
    // region starts at or below it (bandOwnedRows).
    r.begin = std::max(0, y0 + top - g.contextRows) / g.mcuRows * g.mcuRows;
    // The last band reaches the padded image's end, so that every MCU row of the
    // padded image is in some region (the stream-length bound counts them all).
    // Without context rows a region ends where the next one starts.
    const int nextBegin = g.contextRows == 0 ? (y1 + top) / g.mcuRows * g.mcuRows
                                             : (y1 + top + g.contextRows + g.mcuRows - 1) / g.mcuRows * g.mcuRows;
    r.end = b == g.bands - 1 ? paddedHeight : std::min(paddedHeight, nextBegin);
    return r;
}

// Image rows [begin, end) that band b writes for a shift placed at row top: the
// image rows of its region without context rows (they tile the image; at most
// kOutputRows, starting at most 7 rows above the band), else its own rows.
Region bandOutputRows(const BandGeometry& g, int b, int height, int top) {
    if (g.contextRows != 0) return Region{b * kBandRows, std::min(height, (b + 1) * kBandRows)};
    const Region r = bandRegion(g, b, height, top);
    return Region{std::max(r.begin - top, 0), std::min(r.end - top, height)};
}

// The padded rows [begin, end) whose MCU rows band b counts: from its region's
// start (the image's for band 0) to the next band's region start (the padded
// image's end for the last band). Each lies within the band's region, since a
// region reaches beyond its band's last row and the next one starts above it.
Region bandOwnedRows(const BandGeometry& g, int b, int height, int top) {
    return Region{b == 0 ? 0 : bandRegion(g, b, height, top).begin,
                  b == g.bands - 1 ? height + 8 : bandRegion(g, b + 1, height, top).begin};
}

// Compressed-buffer bytes of a region: twice its pixel bytes. A longer band
// stream fails the band's round trip; its shift is then redone whole (and the
// whole stream, at most about one pixel byte a sample, would not have fitted).
std::size_t regionBufferBytes(int paddedStep, int rows) {
    return 2 * static_cast<std::size_t>(paddedStep) * static_cast<std::size_t>(rows) + 4096;
}

// What the shift tasks share.
struct DeJpegJob {
    const Plane<unsigned char>* bytes;  // the 8-bit copy, read by all tasks
    JpegComponents components;          // its components as the codec codes them
    Plane<std::uint16_t>* sum;          // three planes of sums (height rows each), band rows changed under
                                        // the band's lock
    std::mutex* bandLocks;
    const DeJpegShift* shifts;
    int ycbcr;
    int subsampling;
    int quality;
    BandGeometry geometry;
    int shiftsPerTask;
    // [shift][band]: bits counted by the direct round trip (bandOwnedRows), or
    // kCodecBand when the codec made the band; then streamBytes holds its stream
    // length (0: the region's round trip failed).
    std::uint64_t* bandBits;
    std::size_t* streamBytes;
};

constexpr std::uint64_t kCodecBand = ~std::uint64_t{0};

// A region buffer, the direct round trip's work memory and the codec's
// buffer, kept over the shifts of one task.
struct RegionWork {
    Plane<unsigned char> region;  // pixels of the codec's round trip, allocated when first needed
    Plane<unsigned char> planar;  // the direct round trip's samples of a band: three planes of kOutputRows rows
    bool planarBand = false;      // the last band went to `planar`
    JpegDirectRoundTrip direct;
    std::unique_ptr<unsigned char, KitFreeDeleter> buffer;  // allocated when the codec is first needed
    std::size_t bufferBytes;

    RegionWork(int width, const DeJpegJob& job)
        : planar(width + 8, 3 * kOutputRows),
          direct(job.ycbcr, job.subsampling, job.quality),
          bufferBytes(regionBufferBytes((3 * (width + 8) + 31) / 32 * 32, job.geometry.maxRegionRows)) {
        if (direct.status() == jpegErrNoMemory) throw MemoryException();
    }

    unsigned char* codecBuffer() {
        if (!buffer) {
            if (bufferBytes > static_cast<std::size_t>(INT_MAX)) throw kErrJpegBuffer;
            buffer.reset(kitMalloc_8u(static_cast<int>(bufferBytes)));
            if (!buffer) throw kErrJpegBuffer;
        }
        return buffer.get();
    }
};

// How a band's round trip went: the direct round trip's bit count, or
// kCodecBand and the codec's stream length (0 when it failed; the band's rows
// are then the shifted copy as it was).
struct BandOutcome {
    std::uint64_t bits;
    std::size_t streamBytes;
};

// Round-trips band b of shift i in work.region: directly when the direct round
// trip covers the region and comes out exact, else through the codec.
BandOutcome bandRoundTrip(const DeJpegJob& job, RegionWork& work, int i, int b) {
    const Plane<unsigned char>& bytes = *job.bytes;
    const int width = bytes.width, height = bytes.height;
    const int top = job.shifts[i].dy + 4, left = job.shifts[i].dx + 4;
    const Region r = bandRegion(job.geometry, b, height, top);
    const int rows = r.end - r.begin;
    if (work.direct.covers(width + 8, rows)) {
        const Region owned = bandOwnedRows(job.geometry, b, height, top);
        const int mcu = job.geometry.mcuRows;
        // Only the rows the band writes are read afterwards (addBandRows).
        const Region rows = bandOutputRows(job.geometry, b, height, top);
        const JpegPlacement at{left, top, width + 8, height + 8, r.begin, r.end};
        const JpegPixelsOut out{{work.planar.row(0), work.planar.row(kOutputRows), work.planar.row(2 * kOutputRows)},
                                work.planar.step,
                                true,
                                rows.begin + top - r.begin};
        const JpegDirectRoundTrip::Result d =
            work.direct.runPlaced(job.components, at, out, (owned.begin - r.begin) / mcu,
                                  (owned.end - r.begin + mcu - 1) / mcu, rows.begin + top - r.begin,
                                  rows.end + top - r.begin);
        work.planarBand = true;
        if (d.exact) return BandOutcome{d.bits, 0};
        // Not exact: the codec decides.
    }
    work.planarBand = false;
    work.region.ensureSize(width + 8, job.geometry.maxRegionRows, 3);
    // Image rows [ys, ye) fill the region; the rows beyond repeat the nearest.
    const int ys = std::max(r.begin - top, 0), ye = std::min(r.end - top, height);
    kitCopyReplicateBorder_8u_C3(bytes.row(ys), bytes.step, ImSize{width, ye - ys}, work.region.data,
                                 work.region.step, ImSize{width + 8, rows}, ys + top - r.begin, left);
    std::size_t length = 0;
    const int done = jpegRoundTrip(work.region.data, work.region.step, width + 8, rows, work.codecBuffer(),
                                   deJpegCodecBufferSize(work.bufferBytes), job.ycbcr, job.subsampling, job.quality,
                                   &length);
    // A codec without memory would leave a copy out of the average.
    if (done < 0) throw MemoryException();
    return BandOutcome{kCodecBand, done == 0 ? 0 : length};
}

// Adds src[stride * x] to sum[x] (or subtracts it) for x < width.
template <int Stride>
KIT_INLINE void addSamples(const unsigned char* __restrict src, int width, bool subtract,
                           std::uint16_t* __restrict sum) {
    if (subtract)
        for (int x = 0; x < width; ++x) sum[x] = static_cast<std::uint16_t>(sum[x] - src[Stride * x]);
    else
        for (int x = 0; x < width; ++x) sum[x] = static_cast<std::uint16_t>(sum[x] + src[Stride * x]);
}

// Adds (or subtracts) row y of one shift's round trip, as bandRoundTrip left it
// in `work` (planar rows from rowsBegin, or the codec's interleaved region rows
// from regionBegin), to the three sum planes; run through kit::rowsOnPath, so on
// the code path chosen at load.
struct AddShiftRow {
    const DeJpegJob* job;
    const RegionWork* work;
    int width, height, left, top, regionBegin, rowsBegin;
    bool subtract;

    KIT_INLINE void operator()(int y) const {
        for (int c = 0; c < 3; ++c) {
            std::uint16_t* sum = job->sum->row(c * height + y);
            if (work->planarBand)
                addSamples<1>(work->planar.row(c * kOutputRows + y - rowsBegin) + left, width, subtract, sum);
            else
                addSamples<3>(work->region.row(y + top - regionBegin) + 3 * static_cast<std::ptrdiff_t>(left) + c,
                              width, subtract, sum);
        }
    }
};

// Adds (or subtracts) the rows band b writes for shift i, left in work by
// bandRoundTrip, to the sum, under the locks of the bands they lie in.
void addBandRows(const DeJpegJob& job, RegionWork& work, int i, int b, bool subtract) {
    const int height = job.bytes->height;
    const int top = job.shifts[i].dy + 4, left = job.shifts[i].dx + 4;
    const Region r = bandRegion(job.geometry, b, height, top);
    const Region rows = bandOutputRows(job.geometry, b, height, top);
    // Modulo 2^16 the additions and subtractions commute; the true sums stay
    // below 2^16.
    const AddShiftRow add{&job, &work, job.bytes->width, height, left, top, r.begin, rows.begin, subtract};
    // Rows above the band's first (at most 7) belong to the band before.
    const int split = std::clamp(b * kBandRows, rows.begin, rows.end);
    if (rows.begin < split) {
        std::lock_guard<std::mutex> lock(job.bandLocks[b - 1]);
        kit::rowsOnPath(add, rows.begin, split);
    }
    std::lock_guard<std::mutex> lock(job.bandLocks[b]);
    kit::rowsOnPath(add, split, rows.end);
}

// Task t: the shifts t % tasksPerBand (a run of shiftsPerTask) of band t / tasksPerBand.
void runBandTask(const DeJpegJob& job, int tasksPerBand, int t) {
    const int b = t / tasksPerBand;
    const int first = (t % tasksPerBand) * job.shiftsPerTask;
    RegionWork work(job.bytes->width, job);
    for (int i = first; i < first + job.shiftsPerTask; ++i) {
        const BandOutcome outcome = bandRoundTrip(job, work, i, b);
        const std::size_t at = static_cast<std::size_t>(i) * job.geometry.bands + b;
        job.bandBits[at] = outcome.bits;
        job.streamBytes[at] = outcome.streamBytes;
        // Every term is an integer 0..255 and at most 64 terms meet: the sums
        // stay below 2^16 and do not depend on the order of the additions.
        addBandRows(job, work, i, b, false);
    }
}

// True when the whole padded image's stream surely fits a buffer of `capacity`
// bytes, given the band streams of the shift (all written). The whole stream is
// its headers (as long as a band stream's), the entropy-coded bits of all MCU
// rows, at most doubled by byte stuffing, and the end marker. Each MCU row lies
// in a band region; a region's bits are the whole stream's for those rows except
// for the first MCU's DC differences (at most 22 bits a component).
bool codecBandsFit(const std::size_t* lengths, int bands, std::size_t capacity) {
    std::size_t shortest = lengths[0], total = 0;
    for (int b = 0; b < bands; ++b) {
        if (lengths[b] == 0) return false;
        shortest = std::min(shortest, lengths[b]);
        total += lengths[b] + 9;
    }
    return shortest + 2 * total + 4 <= capacity;
}

// True when the whole padded image's stream of shift i surely fits a buffer of
// `capacity` bytes. Bands made directly count the entropy-coded bits of the
// MCU rows they own (each MCU row once) but for their first MCU's DC
// differences, which the allowance covers; bands made by the codec give their
// stream lengths. A shift with bands of both kinds is not judged.
bool fitsWholeBuffer(const DeJpegJob& job, const JpegDirectRoundTrip& direct, int i, std::size_t capacity) {
    const int bands = job.geometry.bands;
    const std::uint64_t* bits = job.bandBits + static_cast<std::size_t>(i) * bands;
    const std::size_t* lengths = job.streamBytes + static_cast<std::size_t>(i) * bands;
    const int codecBands = static_cast<int>(std::count(bits, bits + bands, kCodecBand));
    if (codecBands == bands) return codecBandsFit(lengths, bands, capacity);
    if (codecBands != 0) return false;
    std::uint64_t total = 0;
    for (int b = 0; b < bands; ++b) total += bits[b] + direct.dcAllowanceBits();
    return JpegDirectRoundTrip::streamBytesBound(total) <= capacity;
}

// Adds the whole padded image's round trip of shift i to the sum, as the codec
// gives it with the buffer of the full-frame size; with `replaceBands`, takes the
// shift's band results (added before) out of the sum again.
void wholeShift(const DeJpegJob& job, int i, bool replaceBands) {
    const Plane<unsigned char>& bytes = *job.bytes;
    const int width = bytes.width, height = bytes.height;
    const int top = job.shifts[i].dy + 4, left = job.shifts[i].dx + 4;
    Plane<unsigned char> padded(width + 8, height + 8, 3);
    const std::size_t bufferBytes = deJpegBufferBytes(padded.step, padded.height);
    std::unique_ptr<unsigned char, FreeDeleter> buffer(static_cast<unsigned char*>(std::malloc(bufferBytes)));
    if (!buffer) throw kErrJpegBuffer;
    kitCopyReplicateBorder_8u_C3(bytes.data, bytes.step, ImSize{width, height}, padded.data, padded.step,
                                 padded.size(), top, left);
    // A round trip that fails otherwise is not detected: the window is averaged in
    // as it then is. A codec without memory would leave a copy out of the average.
    if (jpegRoundTrip(padded.data, padded.step, padded.width, padded.height, buffer.get(),
                      deJpegCodecBufferSize(bufferBytes), job.ycbcr, job.subsampling, job.quality) < 0)
        throw MemoryException();
    buffer.reset();

    std::unique_ptr<RegionWork> work;
    if (replaceBands) work = std::make_unique<RegionWork>(width, job);
    for (int b = 0; b < job.geometry.bands; ++b) {
        const int y0 = b * kBandRows, y1 = std::min(height, y0 + kBandRows);
        for (int y = y0; y < y1; ++y)
            for (int c = 0; c < 3; ++c)
                addSamples<3>(padded.row(y + top) + 3 * static_cast<std::ptrdiff_t>(left) + c, width, false,
                              job.sum->row(c * height + y));
        if (!replaceBands) continue;
        // The round trip of a band is a function of the band, the shift and the
        // settings: recomputed, it is what was added.
        bandRoundTrip(job, *work, i, b);
        addBandRows(job, *work, i, b, true);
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
    const auto sample = [&average](int y, int x, int c) { return average.row(y)[3 * x + c]; };
    if (sixteenBit != 0)
        exportSamples<std::uint16_t>(sample, pixels, pixelStep, rowStep, width, height, 32767.0f);
    else
        exportSamples<std::uint8_t>(sample, pixels, pixelStep, rowStep, width, height, 255.0f);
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

    // The components the codec would code, once for all shifts and bands (only
    // the bands use them).
    const bool banded = width + 8 <= kCodecMaxDimension && height + 8 <= kCodecMaxDimension;
    const int ycbcr = (jpegMode & 0xF0) == 0 ? 1 : 0;
    Plane<unsigned char> components;
    unsigned char* planes[3] = {nullptr, nullptr, nullptr};
    if (banded) {
        components.reallocate(width, 3 * height);
        for (int k = 0; k < 3; ++k) planes[k] = components.row(k * height);
        kit::forRowRanges(height, rowsOnTeam(width, height), [&](int y0, int y1) {
            jpegSplitComponents(ycbcr, bytes.data, bytes.step, width, y0, y1, planes, components.step);
        });
    }

    // The sum of the copies: every term is an integer 0..255 and N <= 64, so the
    // sums are exact in 16 bits (and equal the single-precision sums they
    // replace).
    Plane<std::uint16_t> sum(width, 3 * height);  // plane c at row c * height
    for (int y = 0; y < 3 * height; ++y)
        std::memset(sum.row(y), 0, sizeof(std::uint16_t) * static_cast<std::size_t>(width));

    const int subsampling = jpegMode & 0x0F;
    const BandGeometry geometry = bandGeometry(height, subsampling);
    // Shifts of one row (one dy) go to one task; the list holds whole rows.
    const int shiftsPerTask = (8 + (shiftStep < 1 ? 1 : shiftStep) - 1) / (shiftStep < 1 ? 1 : shiftStep);
    std::vector<std::size_t> streamBytes(static_cast<std::size_t>(n) * geometry.bands, 0);
    std::vector<std::uint64_t> bandBits(static_cast<std::size_t>(n) * geometry.bands, kCodecBand);
    std::vector<std::mutex> bandLocks(static_cast<std::size_t>(geometry.bands));
    const DeJpegJob job{&bytes,
                        JpegComponents{{planes[0], planes[1], planes[2]}, components.step, width, height},
                        &sum,
                        bandLocks.data(),
                        shifts,
                        ycbcr,
                        subsampling,
                        quality,
                        geometry,
                        shiftsPerTask,
                        bandBits.data(),
                        streamBytes.data()};
    if (banded) {
        const int tasksPerBand = n / shiftsPerTask;
        runTasksOnTeam(geometry.bands * tasksPerBand,
                       [&job, tasksPerBand](int t) { runBandTask(job, tasksPerBand, t); });
    }
    // Shifts whose whole stream might not fit (or images the codec refuses whole):
    // the whole round trip, in shift order, replaces their band results.
    const std::int64_t paddedStep = (3 * (std::int64_t{width} + 8) + 31) / 32 * 32;  // the allocator's step
    const std::size_t capacity = static_cast<std::size_t>(deJpegCodecBufferSize(
        static_cast<std::size_t>(paddedStep) * static_cast<std::size_t>(height + 8) + 128));
    const JpegDirectRoundTrip tables(job.ycbcr, subsampling, quality);  // the bit-count allowance
    for (int i = 0; i < n; ++i)
        if (!banded)
            wholeShift(job, i, false);
        else if (!fitsWholeBuffer(job, tables, i, capacity))
            wholeShift(job, i, true);

    const float factor = (sixteenBit != 0 ? 128.0f : 1.0f) / static_cast<float>(n);
    const auto sample = [&sum, height, factor](int y, int x, int c) {
        return static_cast<float>(sum.row(c * height + y)[x]) * factor;
    };
    if (sixteenBit != 0)
        exportSamples<std::uint16_t>(sample, pixels, pixelStep, rowStep, width, height, 32767.0f);
    else
        exportSamples<std::uint8_t>(sample, pixels, pixelStep, rowStep, width, height, 255.0f);
    return n;
}
