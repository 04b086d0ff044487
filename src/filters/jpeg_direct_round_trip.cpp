#include "filters/jpeg_direct_round_trip.h"

#include <algorithm>
#include <cstring>

#include "kit/jpeg_codec.h"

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

inline int ceilDiv(int a, int b) { return (a + b - 1) / b; }

inline unsigned char clampByte(std::int32_t v) { return static_cast<unsigned char>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// One pixel row into the three components' rows (width samples each).
void splitRow(const unsigned char* px, int width, bool ycbcr, unsigned char* c0, unsigned char* c1,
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

// Three components' rows back into a pixel row.
void mergeRow(const unsigned char* c0, const unsigned char* c1, const unsigned char* c2, int width, bool ycbcr,
              unsigned char* px) {
    if (!ycbcr) {
        for (int x = 0; x < width; ++x) {
            px[3 * x] = c0[x];
            px[3 * x + 1] = c1[x];
            px[3 * x + 2] = c2[x];
        }
        return;
    }
    for (int x = 0; x < width; ++x) {
        const std::int32_t y = c0[x], cb = c1[x] - 128, cr = c2[x] - 128;
        px[3 * x] = clampByte(y + ((fix(1.40200) * cr + kHalf) >> kScaleBits));
        px[3 * x + 1] = clampByte(y + ((-fix(0.34414) * cb + kHalf - fix(0.71414) * cr) >> kScaleBits));
        px[3 * x + 2] = clampByte(y + ((fix(1.77200) * cb + kHalf) >> kScaleBits));
    }
}

// Repeats sample `from - 1` up to `to`.
inline void padRight(unsigned char* row, int from, int to) {
    if (to > from) std::memset(row + from, row[from - 1], static_cast<std::size_t>(to - from));
}

// Down-sampling of `columns` output samples from full rows a and b (b == a
// for one row): pair averages with the bias 0, 1, 0, ... (one row) or 2 x 2
// averages with the bias 1, 2, 1, ... (two rows).
void halveRow(const unsigned char* a, const unsigned char* b, bool twoRows, int columns, unsigned char* out) {
    if (!twoRows) {
        for (int x = 0; x < columns; ++x) out[x] = static_cast<unsigned char>((a[2 * x] + a[2 * x + 1] + (x & 1)) >> 1);
        return;
    }
    for (int x = 0; x < columns; ++x)
        out[x] = static_cast<unsigned char>((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 1 + (x & 1)) >> 2);
}

// Smooth doubling of a chroma row of n >= 3 samples into 2n: each output is 3/4
// of the nearer sample and 1/4 of the farther, the edges repeating.
void doubleRow(const unsigned char* in, int n, unsigned char* out) {
    for (int j = 0; j < n; ++j) {
        const int near = 3 * in[j], before = in[j > 0 ? j - 1 : 0], after = in[j + 1 < n ? j + 1 : n - 1];
        out[2 * j] = static_cast<unsigned char>((near + before + 1) >> 2);
        out[2 * j + 1] = static_cast<unsigned char>((near + after + 2) >> 2);
    }
}

// The same in both directions: near is the chroma row nearer the output row, far
// the next nearer (above for the upper output row of a pair, below for the
// lower); column sums 3 near + far, then as doubleRow on them.
void doubleRows(const unsigned char* nearRow, const unsigned char* farRow, int n, unsigned char* out) {
    auto sum = [&](int j) { return 3 * nearRow[j] + farRow[j]; };
    for (int j = 0; j < n; ++j) {
        const int here = 3 * sum(j), before = sum(j > 0 ? j - 1 : 0), after = sum(j + 1 < n ? j + 1 : n - 1);
        out[2 * j] = static_cast<unsigned char>((here + before + 8) >> 4);
        out[2 * j + 1] = static_cast<unsigned char>((here + after + 7) >> 4);
    }
}

}  // namespace

JpegDirectRoundTrip::JpegDirectRoundTrip(int ycbcr, int subsampling, int quality)
    : status_(jpegOk), ycbcr_(ycbcr != 0), hs_(subsampling == 0 ? 1 : 2), vs_(subsampling == 0 || subsampling == 1 ? 1 : 2) {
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

void JpegDirectRoundTrip::importRows(const unsigned char* pixels, std::ptrdiff_t rowStep, int width, int height) {
    const int wideY = comp_[0].width, wideC = comp_[1].width;
    const int chromaRows = ceilDiv(height, vs_);
    for (int i = 0; i < chromaRows; ++i) {
        // The pixel rows of chroma row i; below the image the last row repeats.
        for (int v = 0; v < vs_; ++v) {
            const int y = std::min(vs_ * i + v, height - 1);
            unsigned char* c0 = comp_[0].row(y);
            unsigned char *c1, *c2;
            if (hs_ == 1) {
                c1 = comp_[1].row(y);
                c2 = comp_[2].row(y);
            } else {
                c1 = rows_.row(v);
                c2 = rows_.row(2 + v);
            }
            splitRow(pixels + y * rowStep, width, ycbcr_, c0, c1, c2);
            padRight(c0, width, wideY);
            const int chromaWide = hs_ == 1 ? wideC : 2 * wideC;
            padRight(c1, width, chromaWide);
            padRight(c2, width, chromaWide);
        }
        if (hs_ == 2) {
            halveRow(rows_.row(0), rows_.row(vs_ - 1), vs_ == 2, wideC, comp_[1].row(i));
            halveRow(rows_.row(2), rows_.row(2 + vs_ - 1), vs_ == 2, wideC, comp_[2].row(i));
        }
    }
    // Rows below the image (or below the last chroma row) repeat the last one.
    for (int y = height; y < comp_[0].height; ++y)
        std::memcpy(comp_[0].row(y), comp_[0].row(height - 1), static_cast<std::size_t>(wideY));
    for (int k = 1; k < 3; ++k)
        for (int y = chromaRows; y < comp_[k].height; ++y)
            std::memcpy(comp_[k].row(y), comp_[k].row(chromaRows - 1), static_cast<std::size_t>(wideC));
}

void JpegDirectRoundTrip::exportRows(unsigned char* pixels, std::ptrdiff_t rowStep, int width, int height) {
    const int chromaColumns = ceilDiv(width, hs_), chromaRows = ceilDiv(height, vs_);
    for (int y = 0; y < height; ++y) {
        const unsigned char *c1, *c2;
        if (hs_ == 1) {
            c1 = comp_[1].row(y);
            c2 = comp_[2].row(y);
        } else if (vs_ == 1) {
            doubleRow(comp_[1].row(y), chromaColumns, rows_.row(0));
            doubleRow(comp_[2].row(y), chromaColumns, rows_.row(1));
            c1 = rows_.row(0);
            c2 = rows_.row(1);
        } else {
            // The chroma row above the first is the first, the one below the
            // last the last.
            const int i = y / 2;
            const int far = (y & 1) == 0 ? std::max(i - 1, 0) : std::min(i + 1, chromaRows - 1);
            doubleRows(comp_[1].row(i), comp_[1].row(far), chromaColumns, rows_.row(0));
            doubleRows(comp_[2].row(i), comp_[2].row(far), chromaColumns, rows_.row(1));
            c1 = rows_.row(0);
            c2 = rows_.row(1);
        }
        mergeRow(comp_[0].row(y), c1, c2, width, ycbcr_, pixels + y * rowStep);
    }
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

JpegDirectRoundTrip::Result JpegDirectRoundTrip::run(unsigned char* pixels, std::ptrdiff_t rowStep, int width,
                                                     int height, int countFirst, int countEnd) {
    const int lumaColumns = ceilDiv(width, 8), lumaRows = ceilDiv(height, 8);
    const int chromaColumns = ceilDiv(width, 8 * hs_), chromaRows = ceilDiv(height, 8 * vs_);
    comp_[0].ensureSize(8 * lumaColumns, 8 * lumaRows);
    dc_[0].ensureSize(lumaColumns, lumaRows);
    for (int k = 1; k < 3; ++k) {
        comp_[k].ensureSize(8 * chromaColumns, 8 * chromaRows);
        dc_[k].ensureSize(chromaColumns, chromaRows);
    }
    if (hs_ == 2) rows_.ensureSize(16 * chromaColumns, 4);

    importRows(pixels, rowStep, width, height);
    Result result{true, 0};
    for (int k = 0; k < 3; ++k) {
        const int rowsPerMcu = k == 0 ? vs_ : 1;
        for (int by = 0; by < comp_[k].height / 8; ++by) {
            const int mcuRow = by / rowsPerMcu;
            const bool counted = mcuRow >= countFirst && mcuRow < countEnd;
            const JpegBlockRowResult r = jpegBlockRoundTrip(comp_[k].row(8 * by), comp_[k].step, comp_[k].width / 8,
                                                            quantiser_[k], lengths_[k], counted ? dc_[k].row(by) : nullptr);
            result.exact = result.exact && r.exact;
            result.bits += r.acBits;
        }
    }
    result.bits += dcBits(width, height, countFirst, countEnd, result.exact);
    if (result.exact) exportRows(pixels, rowStep, width, height);
    return result;
}
