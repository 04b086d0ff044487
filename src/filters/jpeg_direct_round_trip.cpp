#include "filters/jpeg_direct_round_trip.h"

#include <algorithm>
#include <cstring>

#include "kit/jpeg_codec.h"
#include "kit/kit_cpu.h"

namespace {

// The colour transforms' fixed point: 16 fraction bits, constants rounded to
// nearest as the codec rounds them.
constexpr int kScaleBits = 16;
constexpr std::int32_t fix(double x) { return static_cast<std::int32_t>(x * (1 << kScaleBits) + 0.5); }
constexpr std::int32_t kHalf = std::int32_t{1} << (kScaleBits - 1);
constexpr std::int32_t kChromaOffset = std::int32_t{128} << kScaleBits;

// Bytes of the codec's stream besides the entropy-coded data: start marker, JFIF
// or Adobe marker, quantisation tables, frame header, Huffman tables and scan
// header come to 623 bytes at most for three components; the end marker is 2.
constexpr std::uint64_t kHeaderBytes = 1024;

#define KELVO_JPEG_INLINE inline __attribute__((always_inline))

KELVO_JPEG_INLINE int ceilDiv(int a, int b) { return (a + b - 1) / b; }

// One pixel row into the three components' rows (width samples each).
KELVO_JPEG_INLINE void splitRow(const unsigned char* px, int width, bool ycbcr, unsigned char* c0, unsigned char* c1,
                                unsigned char* c2) {
    if (!ycbcr) {
        for (int x = 0; x < width; ++x) {
            c0[x] = px[3 * x];
            c1[x] = px[3 * x + 1];
            c2[x] = px[3 * x + 2];
        }
        return;
    }
    // The codec's tables hold these products; Cb and Cr round with half minus
    // one so that they never exceed 255.
    for (int x = 0; x < width; ++x) {
        const std::int32_t r = px[3 * x], g = px[3 * x + 1], b = px[3 * x + 2];
        c0[x] = static_cast<unsigned char>((fix(0.29900) * r + fix(0.58700) * g + fix(0.11400) * b + kHalf) >>
                                           kScaleBits);
        c1[x] = static_cast<unsigned char>(
            (-fix(0.16874) * r - fix(0.33126) * g + fix(0.50000) * b + kChromaOffset + kHalf - 1) >> kScaleBits);
        c2[x] = static_cast<unsigned char>(
            (fix(0.50000) * r - fix(0.41869) * g - fix(0.08131) * b + kChromaOffset + kHalf - 1) >> kScaleBits);
    }
}

// The colour conversion back, (y + (k * c + 2^15) >> 16) clamped, in 16-bit
// arithmetic (so that the compiler's vectors hold 16 samples, not 8): each
// factor k of 1.402, -0.34414, -0.71414 and 1.772 is an integer m * 2^16 plus a
// remainder r below 2^15 in magnitude, and (k * c + 2^15) >> 16 is m * c plus
// the high half of r * c plus the carry out of its low half and 2^15. For the
// green sum of two products the carry out of both low halves and 2^15 (0..2) is
// formed from their top 14 bits and their low bits' own carry, below 2^16.
KELVO_JPEG_INLINE std::int16_t productHigh(std::int16_t c, std::int16_t r) {
    return static_cast<std::int16_t>((std::int32_t{c} * r) >> 16);
}

KELVO_JPEG_INLINE std::uint16_t productLow(std::int16_t c, std::int16_t r) {
    return static_cast<std::uint16_t>(std::int32_t{c} * r);
}

KELVO_JPEG_INLINE unsigned char clampSum(int v) {
    const auto s = static_cast<std::int16_t>(v);
    return static_cast<unsigned char>(s < 0 ? 0 : (s > 255 ? 255 : s));
}

constexpr std::int16_t kCrToR = fix(1.40200) - (1 << kScaleBits);       // 1.402 = 1 + kCrToR / 2^16
constexpr std::int16_t kCbToB = fix(1.77200) - (2 << kScaleBits);       // 1.772 = 2 + kCbToB / 2^16
constexpr std::int16_t kCbToG = -fix(0.34414);                          // -0.34414 = kCbToG / 2^16
constexpr std::int16_t kCrToG = (1 << kScaleBits) - fix(0.71414);       // -0.71414 = -1 + kCrToG / 2^16

KELVO_JPEG_INLINE void ycbcrToRgb(unsigned char luma, unsigned char blue, unsigned char red, unsigned char& r,
                                  unsigned char& g, unsigned char& b) {
    const std::int16_t y = luma, cb = static_cast<std::int16_t>(blue - 128), cr = static_cast<std::int16_t>(red - 128);
    const std::uint16_t lowB = productLow(cb, kCbToB), lowR = productLow(cr, kCrToR);
    const std::uint16_t lowGb = productLow(cb, kCbToG), lowGr = productLow(cr, kCrToG);
    const int carryG = ((lowGb >> 2) + (lowGr >> 2) + (1 << 13) + (((lowGb & 3) + (lowGr & 3)) >> 2)) >> 14;
    r = clampSum(y + cr + productHigh(cr, kCrToR) + (lowR >> 15));
    g = clampSum(y - cr + productHigh(cb, kCbToG) + productHigh(cr, kCrToG) + carryG);
    b = clampSum(y + 2 * cb + productHigh(cb, kCbToB) + (lowB >> 15));
}

// Three components' rows back into a pixel row.
KELVO_JPEG_INLINE void mergeRow(const unsigned char* c0, const unsigned char* c1, const unsigned char* c2, int width,
                                bool ycbcr, unsigned char* px) {
    if (!ycbcr) {
        for (int x = 0; x < width; ++x) {
            px[3 * x] = c0[x];
            px[3 * x + 1] = c1[x];
            px[3 * x + 2] = c2[x];
        }
        return;
    }
    for (int x = 0; x < width; ++x) ycbcrToRgb(c0[x], c1[x], c2[x], px[3 * x], px[3 * x + 1], px[3 * x + 2]);
}

// The same into three rows of one sample each.
KELVO_JPEG_INLINE void mergePlanar(const unsigned char* __restrict c0, const unsigned char* __restrict c1,
                                   const unsigned char* __restrict c2, int width, bool ycbcr,
                                   unsigned char* __restrict r, unsigned char* __restrict g,
                                   unsigned char* __restrict b) {
    if (!ycbcr) {
        std::memcpy(r, c0, static_cast<std::size_t>(width));
        std::memcpy(g, c1, static_cast<std::size_t>(width));
        std::memcpy(b, c2, static_cast<std::size_t>(width));
        return;
    }
    for (int x = 0; x < width; ++x) ycbcrToRgb(c0[x], c1[x], c2[x], r[x], g[x], b[x]);
}

// Down-sampling of `columns` output samples from full rows a and b (b == a
// for one row): pair averages with the bias 0, 1, 0, ... (one row) or 2 x 2
// averages with the bias 1, 2, 1, ... (two rows).
KELVO_JPEG_INLINE void halveRow(const unsigned char* a, const unsigned char* b, bool twoRows, int columns,
                                unsigned char* __restrict out) {
    if (!twoRows) {
        for (int x = 0; x < columns; ++x) out[x] = static_cast<unsigned char>((a[2 * x] + a[2 * x + 1] + (x & 1)) >> 1);
        return;
    }
    for (int x = 0; x < columns; ++x)
        out[x] = static_cast<unsigned char>((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 1 + (x & 1)) >> 2);
}

// Smooth doubling of a row of n >= 3 values into 2n: each output is 3/4 of the
// nearer value and 1/4 of the farther, the edges repeating, rounded as
// (3 near + far + bias) >> shift with the biases of the codec (1 and 2 for one
// direction; 8 and 7, on column sums 3 near + far of two rows, for both).
template <int Shift, int EvenBias, int OddBias, typename T>
KELVO_JPEG_INLINE void doubleRow(const T* __restrict in, int n, unsigned char* __restrict out) {
    out[0] = static_cast<unsigned char>((4 * in[0] + EvenBias) >> Shift);
    out[1] = static_cast<unsigned char>((3 * in[0] + in[1] + OddBias) >> Shift);
    for (int j = 1; j < n - 1; ++j) {
        const int near = 3 * in[j];
        out[2 * j] = static_cast<unsigned char>((near + in[j - 1] + EvenBias) >> Shift);
        out[2 * j + 1] = static_cast<unsigned char>((near + in[j + 1] + OddBias) >> Shift);
    }
    out[2 * n - 2] = static_cast<unsigned char>((3 * in[n - 1] + in[n - 2] + EvenBias) >> Shift);
    out[2 * n - 1] = static_cast<unsigned char>((4 * in[n - 1] + OddBias) >> Shift);
}

// Column sums 3 near + far of two chroma rows.
KELVO_JPEG_INLINE void columnSums(const unsigned char* __restrict nearRow, const unsigned char* __restrict farRow,
                                  int n, std::int16_t* __restrict out) {
    for (int j = 0; j < n; ++j) out[j] = static_cast<std::int16_t>(3 * nearRow[j] + farRow[j]);
}

// What the import and export work on.
struct RowWork {
    Plane<unsigned char>* comp;  // three component planes
    Plane<unsigned char>* rows;  // four rows of twice the chroma plane's width
    Plane<std::int16_t>* sums;   // one row of column sums
    bool ycbcr;
    int hs, vs;
};

// Row y (region coordinates) of component k of the placed image, as the codec
// sees it in the padded image, into dst: the image row's samples at `left`,
// the nearest edge sample repeated on both sides, up to `wide` samples.
KELVO_JPEG_INLINE void placedRow(const JpegComponents& src, const JpegPlacement& at, int k, int y, int wide,
                                 unsigned char* dst) {
    const int sy = std::clamp(at.begin + y - at.top, 0, src.height - 1);
    const unsigned char* row = src.plane[k] + sy * src.step;
    std::memset(dst, row[0], static_cast<std::size_t>(at.left));
    std::memcpy(dst + at.left, row, static_cast<std::size_t>(src.width));
    const int filled = at.left + src.width;
    std::memset(dst + filled, row[src.width - 1], static_cast<std::size_t>(wide - filled));
}

KELVO_JPEG_INLINE void importRows(const RowWork& w, const JpegComponents& src, const JpegPlacement& at) {
    Plane<unsigned char>* comp = w.comp;
    const int height = at.end - at.begin;
    const int wideY = comp[0].width, wideC = comp[1].width;
    const int chromaRows = ceilDiv(height, w.vs);
    for (int y = 0; y < height; ++y) placedRow(src, at, 0, y, wideY, comp[0].row(y));
    if (w.hs == 1) {
        for (int y = 0; y < height; ++y) {
            placedRow(src, at, 1, y, wideC, comp[1].row(y));
            placedRow(src, at, 2, y, wideC, comp[2].row(y));
        }
    } else {
        for (int i = 0; i < chromaRows; ++i) {
            // The rows of chroma row i; below the image the last row repeats.
            for (int v = 0; v < w.vs; ++v) {
                const int y = std::min(w.vs * i + v, height - 1);
                placedRow(src, at, 1, y, 2 * wideC, w.rows->row(v));
                placedRow(src, at, 2, y, 2 * wideC, w.rows->row(2 + v));
            }
            halveRow(w.rows->row(0), w.rows->row(w.vs - 1), w.vs == 2, wideC, comp[1].row(i));
            halveRow(w.rows->row(2), w.rows->row(2 + w.vs - 1), w.vs == 2, wideC, comp[2].row(i));
        }
    }
    // Rows below the image (or below the last chroma row) repeat the last one.
    for (int y = height; y < comp[0].height; ++y)
        std::memcpy(comp[0].row(y), comp[0].row(height - 1), static_cast<std::size_t>(wideY));
    for (int k = 1; k < 3; ++k)
        for (int y = chromaRows; y < comp[k].height; ++y)
            std::memcpy(comp[k].row(y), comp[k].row(chromaRows - 1), static_cast<std::size_t>(wideC));
}

KELVO_JPEG_INLINE void splitRows(bool ycbcr, const unsigned char* pixels, std::ptrdiff_t rowStep, int width,
                                 int first, int end, unsigned char* const planes[3], std::ptrdiff_t planeStep) {
    for (int y = first; y < end; ++y)
        splitRow(pixels + y * rowStep, width, ycbcr, planes[0] + y * planeStep, planes[1] + y * planeStep,
                 planes[2] + y * planeStep);
}

KELVO_JPEG_INLINE void exportRows(const RowWork& w, const JpegPixelsOut& out, int width, int height, int first,
                                  int end) {
    Plane<unsigned char>* comp = w.comp;
    const int chromaColumns = ceilDiv(width, w.hs), chromaRows = ceilDiv(height, w.vs);
    unsigned char* up1 = w.rows->row(0);
    unsigned char* up2 = w.rows->row(1);
    std::int16_t* sums = w.sums->data;
    for (int y = first; y < end; ++y) {
        const unsigned char *c1 = up1, *c2 = up2;
        if (w.hs == 1) {
            c1 = comp[1].row(y);
            c2 = comp[2].row(y);
        } else if (w.vs == 1) {
            doubleRow<2, 1, 2>(comp[1].row(y), chromaColumns, up1);
            doubleRow<2, 1, 2>(comp[2].row(y), chromaColumns, up2);
        } else {
            // The chroma row above the first is the first, the one below the
            // last the last.
            const int i = y / 2;
            const int far = (y & 1) == 0 ? std::max(i - 1, 0) : std::min(i + 1, chromaRows - 1);
            columnSums(comp[1].row(i), comp[1].row(far), chromaColumns, sums);
            doubleRow<4, 8, 7>(sums, chromaColumns, up1);
            columnSums(comp[2].row(i), comp[2].row(far), chromaColumns, sums);
            doubleRow<4, 8, 7>(sums, chromaColumns, up2);
        }
        const std::ptrdiff_t at = (y - out.firstRow) * out.step;
        if (out.planar)
            mergePlanar(comp[0].row(y), c1, c2, width, w.ycbcr, out.planes[0] + at, out.planes[1] + at,
                        out.planes[2] + at);
        else
            mergeRow(comp[0].row(y), c1, c2, width, w.ycbcr, out.planes[0] + at);
    }
}

void importBaseline(const RowWork& w, const JpegComponents& src, const JpegPlacement& at) { importRows(w, src, at); }

__attribute__((target("avx2"))) void importAvx2(const RowWork& w, const JpegComponents& src,
                                                const JpegPlacement& at) {
    importRows(w, src, at);
}

void splitBaseline(bool ycbcr, const unsigned char* pixels, std::ptrdiff_t rowStep, int width, int first, int end,
                   unsigned char* const planes[3], std::ptrdiff_t planeStep) {
    splitRows(ycbcr, pixels, rowStep, width, first, end, planes, planeStep);
}

__attribute__((target("avx2"))) void splitAvx2(bool ycbcr, const unsigned char* pixels, std::ptrdiff_t rowStep,
                                               int width, int first, int end, unsigned char* const planes[3],
                                               std::ptrdiff_t planeStep) {
    splitRows(ycbcr, pixels, rowStep, width, first, end, planes, planeStep);
}

void exportBaseline(const RowWork& w, const JpegPixelsOut& out, int width, int height, int first, int end) {
    exportRows(w, out, width, height, first, end);
}

__attribute__((target("avx2"))) void exportAvx2(const RowWork& w, const JpegPixelsOut& out, int width, int height,
                                                int first, int end) {
    exportRows(w, out, width, height, first, end);
}

#undef KELVO_JPEG_INLINE

}  // namespace

JpegDirectRoundTrip::JpegDirectRoundTrip(int ycbcr, int subsampling, int quality)
    : status_(jpegOk),
      ycbcr_(ycbcr != 0),
      hs_(subsampling == 0 ? 1 : 2),
      vs_(subsampling == 0 || subsampling == 1 ? 1 : 2) {
    // Without the codec's tables nothing is round-tripped here; the allowance
    // then takes every code at the longest length a code can have.
    for (JpegCodeLengths& l : lengths_) {
        std::memset(l.dc, 16, sizeof l.dc);
        std::memset(l.ac, 16, sizeof l.ac);
    }
    JpegCodingTables tables;
    status_ = jpegCodingTables(ycbcr_ ? jpegColorYCbCr : jpegColorUnchanged, quality, &tables);
    if (status_ != jpegOk) return;
    for (int k = 0; k < 3; ++k) {
        quantiser_[k].setTable(tables.quant[k]);
        std::memcpy(lengths_[k].dc, tables.dcCodeLength[k], sizeof lengths_[k].dc);
        std::memcpy(lengths_[k].ac, tables.acCodeLength[k], sizeof lengths_[k].ac);
    }
}

bool JpegDirectRoundTrip::covers(int width, int height) const {
    return status_ == jpegOk && width >= (hs_ == 1 ? 1 : 5) && height >= 1;
}

std::uint64_t JpegDirectRoundTrip::dcAllowanceBits() const {
    // The luma blocks of an MCU after its first follow it; only the first
    // difference of each component starts from another value.
    std::uint64_t bits = 0;
    for (const JpegCodeLengths& l : lengths_) bits += *std::max_element(l.dc, l.dc + 12) + 11;
    return bits;
}

std::uint64_t JpegDirectRoundTrip::streamBytesBound(std::uint64_t bits) {
    return kHeaderBytes + 2 * ((bits + 7) / 8) + 2;
}

std::uint64_t JpegDirectRoundTrip::dcBits(int width, int height, int countFirst, int countEnd, bool& exact) const {
    const int mcuColumns = ceilDiv(width, 8 * hs_), mcuRowCount = ceilDiv(height, 8 * vs_);
    const int lumaColumns = ceilDiv(width, 8), lumaRows = ceilDiv(height, 8);
    // Blocks the codec adds to fill the last MCUs: DC as the block before (a
    // difference of 0) and no AC coefficient.
    const int padBlockBits = lengths_[0].dc[0] + lengths_[0].ac[0];
    std::uint64_t bits = 0;
    int last[3] = {0, 0, 0};
    for (int my = std::max(countFirst, 0); my < std::min(countEnd, mcuRowCount); ++my)
        for (int mx = 0; mx < mcuColumns; ++mx) {
            for (int v = 0; v < vs_; ++v)
                for (int h = 0; h < hs_; ++h) {
                    const int by = vs_ * my + v, bx = hs_ * mx + h;
                    if (by >= lumaRows || bx >= lumaColumns) {
                        bits += static_cast<std::uint64_t>(padBlockBits);
                        continue;
                    }
                    const int dc = dc_[0].row(by)[bx];
                    const int b = jpegDcDifferenceBits(dc - last[0], lengths_[0]);
                    exact = exact && b >= 0;
                    bits += static_cast<std::uint64_t>(b < 0 ? 0 : b);
                    last[0] = dc;
                }
            for (int k = 1; k < 3; ++k) {
                const int dc = dc_[k].row(my)[mx];
                const int b = jpegDcDifferenceBits(dc - last[k], lengths_[k]);
                exact = exact && b >= 0;
                bits += static_cast<std::uint64_t>(b < 0 ? 0 : b);
                last[k] = dc;
            }
        }
    return bits;
}

void jpegSplitComponents(int ycbcr, const unsigned char* pixels, std::ptrdiff_t rowStep, int width, int first,
                         int end, unsigned char* const planes[3], std::ptrdiff_t planeStep) {
    if (kitCpuLevel() == kitCpuAvx2)
        splitAvx2(ycbcr != 0, pixels, rowStep, width, first, end, planes, planeStep);
    else
        splitBaseline(ycbcr != 0, pixels, rowStep, width, first, end, planes, planeStep);
}

JpegDirectRoundTrip::Result JpegDirectRoundTrip::run(unsigned char* pixels, std::ptrdiff_t rowStep, int width,
                                                     int height, int countFirst, int countEnd, int outFirst,
                                                     int outEnd) {
    split_.ensureSize(width, 3 * height);
    unsigned char* planes[3] = {split_.row(0), split_.row(height), split_.row(2 * height)};
    jpegSplitComponents(ycbcr_ ? 1 : 0, pixels, rowStep, width, 0, height, planes, split_.step);
    const JpegComponents src{{planes[0], planes[1], planes[2]}, split_.step, width, height};
    return runPlaced(src, JpegPlacement{0, 0, width, height, 0, height}, JpegPixelsOut{{pixels}, rowStep, false, 0},
                     countFirst, countEnd, outFirst, outEnd);
}

JpegDirectRoundTrip::Result JpegDirectRoundTrip::runPlaced(const JpegComponents& src, const JpegPlacement& at,
                                                           const JpegPixelsOut& out, int countFirst, int countEnd,
                                                           int outFirst, int outEnd) {
    const int width = at.paddedWidth, height = at.end - at.begin;
    outFirst = std::max(outFirst, 0);
    outEnd = std::min(outEnd, height);
    const int lumaColumns = ceilDiv(width, 8), lumaRows = ceilDiv(height, 8);
    const int chromaColumns = ceilDiv(width, 8 * hs_), chromaRows = ceilDiv(height, 8 * vs_);
    // Component rows hold whole groups of 8 blocks (jpegBlockRoundTrip), the
    // samples beyond the image repeating its last column.
    const auto groupWidth = [](int blocks) { return (blocks + 7) / 8 * 64; };
    comp_[0].ensureSize(groupWidth(lumaColumns), 8 * lumaRows);
    dc_[0].ensureSize(lumaColumns, lumaRows);
    for (int k = 1; k < 3; ++k) {
        comp_[k].ensureSize(groupWidth(chromaColumns), 8 * chromaRows);
        dc_[k].ensureSize(chromaColumns, chromaRows);
    }
    if (hs_ == 2) rows_.ensureSize(2 * comp_[1].width, 4);
    if (vs_ == 2) sums_.ensureSize(comp_[1].width, 1);
    const int blocks[3] = {lumaColumns, chromaColumns, chromaColumns};

    const RowWork work{comp_, &rows_, &sums_, ycbcr_, hs_, vs_};
    const bool avx2 = kitCpuLevel() == kitCpuAvx2;
    if (avx2)
        importAvx2(work, src, at);
    else
        importBaseline(work, src, at);
    Result result{true, 0};
    for (int k = 0; k < 3; ++k) {
        const int rowsPerMcu = k == 0 ? vs_ : 1;
        for (int by = 0; by < comp_[k].height / 8; ++by) {
            const int mcuRow = by / rowsPerMcu;
            const bool counted = mcuRow >= countFirst && mcuRow < countEnd;
            const JpegBlockRowResult r =
                jpegBlockRoundTrip(comp_[k].row(8 * by), comp_[k].step, blocks[k], quantiser_[k], lengths_[k],
                                   counted ? dc_[k].row(by) : nullptr);
            result.exact = result.exact && r.exact;
            result.bits += r.acBits;
        }
    }
    result.bits += dcBits(width, height, countFirst, countEnd, result.exact);
    if (result.exact) {
        if (avx2)
            exportAvx2(work, out, width, height, outFirst, outEnd);
        else
            exportBaseline(work, out, width, height, outFirst, outEnd);
    }
    return result;
}
