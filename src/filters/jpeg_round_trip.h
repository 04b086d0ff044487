// In-memory JPEG round trip of an 8-bit image of three samples a pixel: the
// image is compressed into a caller buffer and decoded back over its own pixels,
// so that afterwards it carries exactly the loss of baseline JPEG compression
// with the given quality, colour handling and chroma subsampling.
//
// jpegRoundTrip(pixels, rowStep, width, height, buffer, bufferSize, ycbcr,
// subsampling, quality):
//  - pixels, rowStep: rows of width pixels (3 bytes each), rowStep bytes apart
//    (at least 3 * width); overwritten with the decoded image;
//  - buffer, bufferSize: memory for the compressed stream; a stream that does not
//    fit fails the round trip; the buffer's contents afterwards are of no use;
//  - ycbcr non-zero: the samples are coded as JFIF YCbCr converted from red,
//    green, blue (memory order); 0: the three samples are coded as they are;
//  - subsampling: 0 none, 1 second and third components halved horizontally
//    (4:2:2), any other value halved in both directions (4:2:0);
//  - quality: the codec's quality factor (0 acts as 50, 100 and more give
//    quantisation tables of ones);
//  - streamBytes: when not null, receives the length of the compressed stream
//    once it was written (left unchanged when encoding failed).
// Returns 1 when the image was encoded and decoded back, -1 when the codec could
// not get the memory it works in, 0 for any other failure. After a failure the
// pixels are unchanged when it came before decoding began (a stream too large
// for the buffer, an image beyond the codec's size limits), else partly
// decoded. The result is a deterministic function of the pixels and settings.
//
// Each call has its own codec record: calls may run on several threads at once.
#pragma once

#include <cstddef>

int jpegRoundTrip(unsigned char* pixels, int rowStep, int width, int height, unsigned char* buffer, int bufferSize,
                  int ycbcr, int subsampling, int quality, std::size_t* streamBytes = nullptr);
