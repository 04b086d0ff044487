// The codec's lossy core on 8 x 8 blocks of 8-bit samples, in integer
// arithmetic that gives the bits libjpeg's "islow" path gives: the forward DCT
// (samples centred on 128, results scaled by 8), quantisation by the codec's
// reciprocal multiplication, de-quantisation and the inverse DCT with its range
// limit. Also the entropy coder's bit counts for a block under given Huffman
// code lengths (the bits of the coded symbols and of the appended magnitudes).
//
// jpegBlockRoundTrip works on a row of blocks and is compiled for the kit's code
// paths (kit_cpu.h); all of them give the same bits.
#pragma once

#include <cstddef>
#include <cstdint>

// One component's quantisation table and the codec's form of its divisors.
struct JpegQuantiser {
    std::int32_t quant[64];       // natural order, 1..255
    std::uint32_t correction[64]; // added to the magnitude before the multiplication
    std::uint32_t reciprocal[64]; // quotient = (magnitude + correction) * reciprocal >> shift
    int shift[64];

    // Sets up the divisors 8 * quant[i] as the codec does for the integer DCT.
    void setTable(const unsigned short table[64]);
};

// Huffman code lengths of one component's tables (0: no code for the symbol).
struct JpegCodeLengths {
    unsigned char dc[16];
    unsigned char ac[256];
};

// What a row of blocks reports.
struct JpegBlockRowResult {
    std::uint64_t acBits;  // coded bits of the AC coefficients of the blocks counted
    bool exact;            // false: a value left the range in which the codec's paths agree, or an
                           // AC coefficient has no code (the codec would fail on it)
};

// Forward DCT, quantisation, de-quantisation and inverse DCT of `blocks` blocks
// side by side (8 rows of the plane from `samples`, rowStep bytes apart), in
// place. With `dc` not null, the quantised DC coefficient of block b goes to
// dc[b] and the blocks' AC bits under `lengths` are counted. Blocks go in groups
// of 8: the rows must hold whole groups (a multiple of 64 samples), the blocks
// beyond `blocks` holding samples too (repeated edge samples, say); those are
// round-tripped as well but not counted.
JpegBlockRowResult jpegBlockRoundTrip(unsigned char* samples, std::ptrdiff_t rowStep, int blocks,
                                      const JpegQuantiser& quantiser, const JpegCodeLengths& lengths,
                                      std::int16_t* dc);

// Bits of a coded DC difference (its magnitude category's code and the
// magnitude bits); -1 when the table has no code for it.
int jpegDcDifferenceBits(int difference, const JpegCodeLengths& lengths);
