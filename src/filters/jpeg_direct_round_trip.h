// The JPEG round trip of jpegRoundTrip (jpeg_round_trip.h) without the entropy
// coder: the image goes through the codec's colour conversion, chroma
// down-sampling with its edge padding, forward DCT, quantisation,
// de-quantisation, inverse DCT, smooth chroma up-sampling and colour conversion
// back, in the codec's integer arithmetic, and comes back with the bits the
// codec's encode-then-decode gives it - provided the codec's stream would fit
// its buffer, which the caller judges from the bit counts this returns.
//
// Quantisation tables and Huffman code lengths come from the codec itself
// (jpegCodingTables). A run is `exact` when every value stayed where the codec's
// paths agree and every coefficient has a code; when it is not, the pixels are
// unchanged and only the codec can give the result.
//
// The bit count: a run counts the entropy-coded bits of the MCU rows
// [countFirst, countEnd) (MCUs of 8 rows, 16 in 4:2:0) as the codec codes them
// within the whole image, the blocks the codec adds at the right and bottom
// edges included, except that the first counted MCU's DC differences are taken
// from 0 (a whole-image count adds dcAllowanceBits for each such start). The
// stream is its headers, those bits padded to bytes, at most one stuffed byte
// for each of them, and the end marker: streamBytesBound.
//
// An object keeps its work memory (from the kit's allocator) over its runs; one
// object serves one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filters/jpeg_block_transform.h"
#include "image/plane.h"

// The three components of an image as the codec codes them (YCbCr converted
// from the pixels, or the pixel samples as they are): planes of width x height
// samples, rows `step` bytes apart.
struct JpegComponents {
    const unsigned char* plane[3];
    std::ptrdiff_t step;
    int width, height;
};

// An image placed at column `left`, row `top` of a padded image of paddedWidth
// x paddedHeight whose margins repeat the nearest edge sample; the round trip
// takes the padded rows [begin, end) as its image.
struct JpegPlacement {
    int left, top, paddedWidth, paddedHeight, begin, end;
};

// Where round-tripped pixels go, rows `step` bytes apart, image row firstRow
// first: interleaved (three bytes a pixel in the rows at planes[0]) or planar
// (sample k in the rows at planes[k]).
struct JpegPixelsOut {
    unsigned char* planes[3];
    std::ptrdiff_t step;
    bool planar;
    int firstRow;
};

// Rows [first, end) of an image of three-byte pixels into component planes
// (ycbcr non-zero: the codec's YCbCr conversion; else the samples as they are).
void jpegSplitComponents(int ycbcr, const unsigned char* pixels, std::ptrdiff_t rowStep, int width, int first,
                         int end, unsigned char* const planes[3], std::ptrdiff_t planeStep);

class JpegDirectRoundTrip {
public:
    // The settings as jpegRoundTrip takes them (ycbcr non-zero: YCbCr coding;
    // subsampling 0: none, 1: 4:2:2, else 4:2:0; the codec's quality). Reads the
    // codec's tables: status() is jpegOk then, else the codec's failure
    // (jpegErrNoMemory when it had no memory).
    JpegDirectRoundTrip(int ycbcr, int subsampling, int quality);

    int status() const { return status_; }

    // Whether a width x height image is round-tripped here: at least one pixel,
    // and with subsampled chroma at least 5 columns (the codec fills narrower
    // chroma rows by repetition).
    bool covers(int width, int height) const;

    // Image rows of an MCU row: 8, or 16 in 4:2:0.
    int mcuRows() const { return 8 * vs_; }

    struct Result {
        bool exact;
        std::uint64_t bits;  // of the counted MCU rows (see above)
    };
    // Round-trips the image in place (rows of width pixels of three bytes,
    // rowStep bytes apart); only rows [outFirst, outEnd) are written back, the
    // others are left as they were. Throws MemoryException when work memory is
    // short.
    Result run(unsigned char* pixels, std::ptrdiff_t rowStep, int width, int height, int countFirst, int countEnd,
               int outFirst = 0, int outEnd = 1 << 30);

    // The same for the placed image's rows [at.begin, at.end) of the padded
    // image, from its components; the round-tripped pixels (at.paddedWidth a
    // row) of region rows [outFirst, outEnd) go to `out`.
    Result runPlaced(const JpegComponents& src, const JpegPlacement& at, const JpegPixelsOut& out, int countFirst,
                     int countEnd, int outFirst = 0, int outEnd = 1 << 30);

    // The most the DC differences of one MCU can add to a count started there.
    std::uint64_t dcAllowanceBits() const;

    // Bytes of the codec's stream at most, for `bits` entropy-coded bits.
    static std::uint64_t streamBytesBound(std::uint64_t bits);

private:
    std::uint64_t dcBits(int width, int height, int countFirst, int countEnd, bool& exact) const;

    int status_;
    bool ycbcr_;
    int hs_, vs_;                       // luma (first component) sampling factors
    JpegQuantiser quantiser_[3];
    JpegCodeLengths lengths_[3];
    Plane<unsigned char> comp_[3];      // component samples, padded to whole blocks
    Plane<std::int16_t> dc_[3];         // quantised DC of every block
    Plane<unsigned char> rows_;         // colour-converted or up-sampled chroma rows
    Plane<std::int16_t> sums_;          // column sums of two chroma rows (4:2:0)
    Plane<unsigned char> split_;        // run's component planes
};
