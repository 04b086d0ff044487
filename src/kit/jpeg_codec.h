// Baseline JPEG codec over caller memory: a small parameter record and four
// operations (initialise, write, read, free), built on the libjpeg API.
//
// Usage: jpegInitProperties(); set the pixel and stream fields; jpegWrite() with
// jpegModeWriteImageToBuffer, or jpegRead() with jpegModeReadHeaderFromBuffer and
// then jpegModeReadImageFromBuffer; jpegFreeProperties() on every path once the
// initialisation succeeded. Every operation returns jpegOk (0) or a negative
// JpegStatus.
//
// Images on the pixel side are 8-bit, three samples a pixel in memory order
// (red, green, blue), rows top-down, pixelWidth * 3 + pixelPadBytes bytes apart.
//
// Encoding: the stream goes into jpegBuffer and must fit in jpegBufferSize bytes;
// a stream that does not fit fails (jpegErrCodec) and the buffer's contents are
// then undefined. jpegColor picks the stored colour: jpegColorYCbCr converts with
// the JFIF transform, jpegColorUnchanged stores the three samples as they are.
// jpegSampling picks the sampling factors of the first component against the
// other two (1x1, 2x2 or 2x1). jpegQuality scales the example tables of ITU-T
// T.81 Annex K: scale 5000 / q for 1 <= q < 50, 200 - 2q for q >= 50, unscaled
// (as 50) for q <= 0; each entry (e * scale + 50) / 100, raised to 1 and lowered
// to 255, so q >= 100 gives tables of ones. Baseline, integer DCT, standard
// Huffman tables: the stream is a deterministic function of pixels and fields.
//
// Decoding: the header read fills the jpeg* size, channel, colour and sampling
// fields from the stream; before the image read the caller may set jpegColor
// again (it then names how the stream's samples were stored, whatever the stream
// says) and must describe a pixel buffer of exactly the stream's size. The image
// is decoded straight into the pixel rows, without colour conversion for
// jpegColorUnchanged; a failure part-way leaves the rows decoded so far. A
// corrupt or truncated stream (which libjpeg only warns about, filling in what is
// missing) fails with jpegErrCodec after the image has been written.
//
// Safety: libjpeg's errors never end the process and print nothing: they end
// the operation with a negative status. Each record has its own codec state, so
// records may be used on several threads at once; one record is never used by
// two threads at once.
#pragma once

#include <cstddef>

enum JpegStatus : int {
    jpegOk = 0,
    jpegErrNullRecord = -1,  // no record, or a record without codec state
    jpegErrNoMemory = -2,    // the codec state or libjpeg's working memory could not be allocated
    jpegErrBadMode = -3,     // mode not handled (or a file name given)
    jpegErrBadField = -4,    // a pixel or stream field outside what the mode accepts
    jpegErrCodec = -5,       // the codec failed: stream too large, corrupt, size limits
};

enum JpegMode : int {
    jpegModeReadHeaderFromBuffer = 1,
    jpegModeReadImageFromBuffer = 3,
    jpegModeWriteImageToBuffer = 9,
};

// Stored colour (jpegColor) and pixel colour (pixelColor) codes.
enum JpegColor : int {
    jpegColorUnknown = 0,
    jpegColorUnchanged = 1,  // stream: samples stored as they are; pixels: red, green, blue
    jpegColorYCbCr = 3,      // stream: JFIF YCbCr
};

// Sampling factors of the first component against the other two.
enum JpegSampling : int {
    jpegSamplingOther = -1,  // read from a stream with factors not listed here
    jpegSampling444 = 0,     // all 1 x 1
    jpegSampling420 = 1,     // first component 2 x 2
    jpegSampling422 = 2,     // first component 2 x 1
};

struct JpegCodecState;  // private to the codec

struct JpegProperties {
    // Pixel side.
    unsigned char* pixelData = nullptr;
    int pixelWidth = 0;
    int pixelHeight = 0;
    int pixelPadBytes = 0;  // bytes between the end of one row and the start of the next
    int pixelChannels = 3;
    int pixelColor = jpegColorUnchanged;
    // Stream side.
    const char* jpegFileName = nullptr;  // only memory buffers are handled
    unsigned char* jpegBuffer = nullptr;
    std::size_t jpegBufferSize = 0;
    std::size_t jpegSizeBytes = 0;  // bytes of the stream written by the last jpegWrite
    int jpegWidth = 0;
    int jpegHeight = 0;
    int jpegChannels = 3;
    int jpegColor = jpegColorYCbCr;
    int jpegSampling = jpegSampling444;
    int jpegQuality = 75;
    // Private codec state, set up by jpegInitProperties.
    JpegCodecState* state = nullptr;
};

// Fills the record with the defaults above and sets up its codec state.
int jpegInitProperties(JpegProperties* props);
// mode jpegModeWriteImageToBuffer: compresses the pixel image into jpegBuffer.
int jpegWrite(JpegProperties* props, int mode);
// mode jpegModeReadHeaderFromBuffer or jpegModeReadImageFromBuffer (which reads
// the header first when that has not been done).
int jpegRead(JpegProperties* props, int mode);
// Releases the codec state; the record's other fields are left as they are.
int jpegFreeProperties(JpegProperties* props);

// The tables a jpegWrite with these fields codes with (stored colour jpegColor,
// quality jpegQuality), as libjpeg sets them up: each component's quantisation
// table in natural (row-major) order, and the code length in bits of every
// symbol of its DC and AC Huffman tables (0: the table has no code for it).
struct JpegCodingTables {
    unsigned short quant[3][64];
    unsigned char dcCodeLength[3][16];
    unsigned char acCodeLength[3][256];
};
// jpegOk, or jpegErrNoMemory / jpegErrCodec / jpegErrBadField (a colour that is
// not stored colour); the tables are filled only on jpegOk.
int jpegCodingTables(int jpegColor, int quality, JpegCodingTables* tables);

// Quality scale of the codec (see above): 100 for q <= 0, 5000 / q below 50,
// max(0, 200 - 2q) from 50.
int jpegQualityScale(int quality);
