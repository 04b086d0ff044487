// Host pixel formats and the conversion of host pixels to and from the library's
// float images.
//
// Formats (code: bytes a pixel, samples, sample type, samples carrying channels 0..2):
//   1 RGB 8-bit:   3 B, 3 x u8,  samples 0, 1, 2
//   3 RGB 16-bit:  6 B, 3 x u16, samples 0, 1, 2
//   5 ARGB 8-bit:  4 B, 4 x u8,  samples 1, 2, 3 (sample 0 never read or written)
//   6 ARGB 16-bit: 8 B, 4 x u16, samples 1, 2, 3 (sample 0 never read or written)
//   7 grey 8-bit:  1 B, 1 x u8
//   8 grey 16-bit: 2 B, 1 x u16
// Channel c of a float image (or float plane c) is the c-th carrying sample; no
// channel is reordered. 16-bit samples are nominally 0..32768 (32768 stands for
// 1.0); larger values are accepted on import and clamped to 32768 on export.
//
// Import rule (single precision, two passes): sample = (float(v) x s) + 0.49 x s,
// s = 2^-8 for 8-bit formats and 2^-15 for 16-bit ones, 0.49 the float nearest
// 0.49 and 0.49 x s rounded to float. Export rule: sample x (1/s), then rounded to
// nearest with ties to even and saturated to the host type; 16-bit results are
// then clamped to 32768. Import then export returns every 8-bit value and every
// 16-bit value up to 32768 unchanged. The export leaves the image holding the
// scaled values.
//
// Host buffers are (pointer to the first byte of row 0, row step in bytes) and are
// trusted to hold every pixel a call names; nothing outside those rows and pixels
// is read or written (the skipped sample of formats 5 and 6 included, also for the
// last pixel of the last row). Offsets are computed in 64 bits.
//
// Images passed in must have their region of interest equal to the whole image:
// conversions run over `width` x `height` from `roi`, the scaling passes over the
// region. Work images live for one call and are released before it returns; a
// damaged work-image guard throws the integer 103 (after every work image is freed).
#pragma once

#include "image/img.h"

enum PixelFormat : int {
    FMT_RGB_8u = 1,
    FMT_RGB_16u = 3,
    FMT_ARGB_8u = 5,
    FMT_ARGB_16u = 6,
    FMT_GRAY_8u = 7,
    FMT_GRAY_16u = 8,
};

// ---- format tables ----------------------------------------------------------------------

// 3, 6, 4, 8 for codes 1, 3, 5, 6; 0 for any other value (7 and 8 included).
int bytesPerPixel(int format);
// 2 for codes 3, 6, 8; 1 for every other value.
int bytesPerSample(int format);
// 3 for codes 1, 3, 5, 6; 1 for 7, 8; 0 otherwise.
int channelsOfFormat(int format);
// pixels + y * step + x * b with b = 3, 6, 4, 8, 1, 2 for codes 1, 3, 5, 6, 7, 8;
// null for any other code.
unsigned char* pixelAddress(int format, void* pixels, int step, int x, int y);
const unsigned char* pixelAddress(int format, const void* pixels, int step, int x, int y);

// The import scale s of a format: 2^-8 for 1, 5, 7; 2^-15 for 3, 6, 8; 0 otherwise.
float sampleScale(int format);

// The import rule over the image's region: x s, then + 0.49 s; `status` = the
// status of the add.
void applyImportRule(IMG3<float>* image, float s);
void applyImportRule(GIMG<float>* image, float s);

// ---- interleaved three-channel images (formats 1, 3, 5, 6) ---------------------------

// Fills the whole image from the host pixels whose top-left pixel is (x, y).
// Returns 1, or 0 for another format (nothing read, written or scaled).
int importRgb(int format, const void* pixels, int step, int x, int y, IMG3<float>* image);

// Writes the image's width x height pixels into the host buffer from its first
// byte. Returns 1, or 0 for another format.
int exportRgb(IMG3<float>* image, int format, void* pixels, int step);

// ---- planes (formats 1, 3, 5, 6) ---------------------------------------------------------

// Converts the size.width x size.height host pixels from `first` (format 1, 3, 5
// or 6) into the regions of three planes, sample v becoming v.0 (no import rule),
// through one work image of the host's sample type.
void convertHostSamples(int format, const void* first, int step, ImSize size, GIMG<float>* const planes[3]);

// Fills three planes from the whole host image; the size is planes[0]'s width x
// height (all three have it). Returns 1, or 0 for another format (planes untouched).
int importPlanes(int format, const void* pixels, int step, GIMG<float>* planes[3]);

// Makes sure planes[k] hold GIMG<float> images of cropWidth x cropHeight (null
// pointers get new images, images of another size are replaced, images of the
// right size are kept), then fills them from the crop whose top-left host pixel is
// (x0, y0). width and height (the host image's size) are not used. Returns 3 when
// filled, 0 for another format (the planes are made but not filled). The caller
// owns and deletes the planes.
int importNoiseCrop(int format, const void* pixels, int step, int width, int height, int x0, int y0, int cropWidth,
                    int cropHeight, GIMG<float>* planes[3]);

// Writes three float planes (each with its own row step, all size->width x
// size->height) into the host buffer. The planes are left scaled. Returns 1, or 0
// for another format.
int exportPlanes(float* const planes[3], const int steps[3], const ImSize* size, int format, void* pixels, int step);

// The same for three plane images (size: planes[0]'s width x height; each plane's
// `status` receives the status of its scaling).
int exportPlaneImages(GIMG<float>* planes[3], int format, void* pixels, int step);

// ---- grey (formats 7, 8) -------------------------------------------------------------------

// Fills the plane (width x height) from a grey host image. Returns 1, or 0 for
// another format (nothing written or scaled).
int importGray(int format, const void* pixels, int step, GIMG<float>* plane);

// Writes the plane (width x height) into a grey host buffer. Returns 1, or 0.
int exportGray(GIMG<float>* plane, int format, void* pixels, int step);

// ---- utilities ---------------------------------------------------------------------------------

// Makes min(count, 8) IMG3<float> images of width x height one after another, then
// destroys them all; returns 1 (also for count <= 0). std::bad_alloc propagates
// when memory runs out.
int probeMemory(int width, int height, int count);

// Brightens a format-1 image in place: e = target / (0.33 (m0 + m1 + m2) + 0.0001)
// from the channel means (double); when e > 1, every sample is multiplied by
// g / 64 with g = min(trunc(64 min(e, 4)), 250), rounded to nearest (ties to even)
// and saturated. Returns 1.
int autoGain_8u_C3(unsigned char* pixels, int step, int width, int height, float target);
