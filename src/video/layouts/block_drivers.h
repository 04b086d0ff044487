// Host layouts family: block drivers, pixel converters, block copies and tile
// walkers that run the video cores on frames in host pixel layouts. No export
// reaches this family (the exports' frames convert their own planes, see
// video/frames/); it is built, tested and benchmarked. One source a driver family:
// block_drivers_fusion, _line_double, _pass_frames, _super_res_argb,
// _super_res_c3 and _upscale.
//
// Block drivers: each runs one video core on frames in a host pixel layout (ARGB
// four-byte pixels with bytes 1, 2, 3 = R, G, B; packed 3-byte R, G, B; packed
// three signed 16-bit samples; a strided byte array). The frames, or one tile of
// them, are converted into three-plane sets (8-bit Y, Cb, Cr; 16-bit Y, U, V),
// the core runs, and its result is written back into the caller's pixels.
//
// Common rules:
//  - raw flag (the last argument of every driver but lineDoubleBlock_8u): 0 writes
//    the result converted to R, G, B; non-zero writes its raw Y, Cb, Cr (Y, U, V)
//    samples. The fusion and multi-frame 2x drivers also hand the flag to their
//    core as showConfidence, so a raw result carries the core's confidence; the
//    single-image 2x drivers do not pass it on.
//  - phase images are passed as (0,0), (1,0), (0,1), (1,1); the seven-frame
//    drivers read frames 0 .. 6 with the reference at 3;
//  - ARGB outputs never change byte 0 of a pixel;
//  - every work set is allocated for the call and released on every way out;
//    MemoryException when one cannot be allocated. The cores' results are not
//    examined.
//  - tile drivers (fuseFramesBlock_8u_AC4, superRes2XSharpTile_8u_AC4,
//    superRes2XTile_8u_AC4) take a tile (x, y, w, h) of a W x H frame: it is
//    clipped at the right and bottom edges and read with a margin (replicating
//    the frame's edges where the margin leaves it). A tile with x < 0, y < 0,
//    x >= W, y >= H, w <= 0 or h <= 0 gives 0 before anything is allocated or
//    written. The 2x tile drivers read with a margin of 38 into work images of
//    (w + 76) x (h + 76, rounded up to even) and write the 2x tile at (2x, 2y) of
//    a 2W x 2H output (an even-sized output's last column and row stay unwritten
//    where the tile reaches them).
//
// No state and no locks; concurrent calls must not share a temporalBias vector
// (superRes2XSharpTile_8u_AC4 may write it).
#pragma once

// Doubles a w x h block of bytes (samples sampleStep bytes apart, rows
// srcRowStep bytes apart) into dst (same sample step, rows dstRowStep bytes
// apart): vertical factor 2 with horizontal factor 1 doubles the rows, with 2 both
// directions (lineDouble; the block's edges replicated for the row below and
// the column right of it). Result 1; 0 with nothing written for a factor outside
// 1..2 or a vertical factor of 1.
int lineDoubleBlock_8u(const unsigned char* src, int sampleStep, int srcRowStep, int w, int h, unsigned char* dst,
                       int dstRowStep, int horizontalFactor, int verticalFactor);

// Single-image 2x upscaling in place: pixels hold a W2 x H2 image of packed pixels
// (rows 3 W2 samples apart: 6 W2 bytes for 16-bit, 3 W2 bytes for 8-bit) whose
// top-left (W2 / 2) x (H2 / 2) pixels are the source. The phases are filled from
// the source before the core (upscale2X_*_P3) refines them. With edgeStrength
// above 1.01 (in double precision) the phases are written raw, the luma/chroma
// edge path runs on the buffer (detailGain = edgeStrength, sigma edgeSigma, gain
// edgeGain) and the buffer is converted to R, G, B, whatever the raw flag; else the
// phases are written as the raw flag says. Result 1.
int upscale2XBlock_16s_C3(short* pixels, int W2, int H2, const float strengths[4], const float weights[4],
                          float edgeStrength, float edgeSigma, float edgeGain, int clampTwice, int raw);
int upscale2XBlock_8u_C3(unsigned char* pixels, int W2, int H2, const float strengths[4], const float weights[4],
                         float edgeStrength, float edgeSigma, float edgeGain, int clampTwice, int raw);

// Converts the 2r + 1 frames of width x height packed 16-bit pixels (rows
// 3 width samples apart) and writes the centre frame's planes back over it: a
// pass-through within conversion rounding (raw flag 0) or the frame's Y, U, V.
// The seven arguments between the size and the raw flag are not read. Result 1;
// 0 with nothing done for r outside 0..3.
int passFramesBlock_16s_C3(short* const* frames, int r, int width, int height, float, float, float, float,
                           const int*, float, const float*, int raw);

// Motion-compensated fusion of the tile (x, y, w, h) of n ARGB frames (n 3, 5, 7
// or 9; row steps in bytes) into the tile of dst: margin t = (n / 2) x 4 + 12,
// core fuseFramesMC_8u_P3 with half window n / 2 and search range {4, 4}. Mode 0
// fuses; modes 1 and 2 return 1 without work. Result 0 for another n or mode, or
// a tile outside the frame; else 1.
int fuseFramesBlock_8u_AC4(int mode, const unsigned char* const* frames, const int* steps, int W, int H, int n, int x,
                           int y, int w, int h, unsigned char* dst, int dstStep, float noiseLevel, float preSharpen,
                           float baseWeight, float chromaWeight, const int candidateSlots[2], float temporalBias,
                           int raw);

// Fusion of 2r + 1 whole W x H packed RGB frames (rows 3 W bytes apart) by
// fuseFramesMCW_8u_P3 (search range {4, 4}), written over the centre frame.
// Result 1; 0 with nothing done for r outside 0..4.
int fuseFramesWBlock_8u_C3(unsigned char* const* frames, int r, int W, int H, float noiseLevel, float preSharpen,
                           float baseWeight, float chromaWeight, const int candidateSlots[2], float temporalBias,
                           const float costSigmas[2], int raw);

// 2x super-resolution of an ARGB tile on luma (superRes2X_8u over the frames'
// video-range grey), post-sharpened by EnhEdge, chroma from the centre frame
// interpolated by rounded means.
//  - preSharpen s: when s > 1.0001f, s = (s - 1) x 0.5 + 1 in single precision;
//    the core gets this s. Post-sharpening runs when s > 1.05 compared in double
//    precision, with edgeGain 3s and detailGain s. So 3.0 gives 2.0 (edgeGain 6,
//    detailGain 2), while 1.1 gives the single-precision value 1.0499999523 (the
//    exact result lies halfway and rounds to even), which is not above 1.05: no
//    post-sharpening.
//  - a null frame pointer sets all four entries of the caller's temporalBias to
//    0.0 (the temporal candidates stay off for this and every later call sharing
//    the vector); its work plane reads as 0.
// Result 0 when n != 7, the centre frame's pointer is null or the tile lies
// outside the frame; else 1.
int superRes2XSharpTile_8u_AC4(const unsigned char* const* frames, const int* steps, int W, int H, int n, int x, int y,
                               int w, int h, unsigned char* dst, int dstStep, const float noiseLevels[4],
                               float preSharpen, const float baseWeights[4], const int slots[2],
                               float temporalBias[4], int raw);

// The strength mapping of superRes2XSharpTile_8u_AC4: the pre-sharpen amount its
// core gets, and whether it post-sharpens with that amount.
float superRes2XSharpStrength(float preSharpen);
bool superRes2XPostSharpens(float strength);

// 2x super-resolution of an ARGB tile in colour (superRes2X_8u_P3). A null frame
// pointer reads as a set of zeros. Result 0 when n != 7 or the tile lies outside
// the frame; else 1.
int superRes2XTile_8u_AC4(const unsigned char* const* frames, const int* steps, int W, int H, int n, int x, int y,
                          int w, int h, unsigned char* dst, int dstStep, const float noiseLevels[4], float preSharpen,
                          const float baseWeights[4], const float chromaWeights[4], const int slots[2],
                          const float temporalBias[4], int raw);

// 2x super-resolution of seven whole W x H packed RGB frames (rows 3 W bytes
// apart) into the 2W x 2H packed output dst (rows 6 W bytes apart), by
// superRes2X3_8u_P3 or superRes2XGauss_8u_P3. Result 0 with nothing done when
// refIndex != 3; else 1.
int superRes2X3Tile_8u_C3(const unsigned char* const* frames, int refIndex, int W, int H, unsigned char* dst,
                          const float noiseLevels[4], float preSharpen, const float baseWeights[4],
                          const float chromaWeights[4], const int slots[2], const float temporalBias[4],
                          const float spatialSigma[4], const float temporalSigma[4], int raw);
int superRes2XGaussTile_8u_C3(const unsigned char* const* frames, int refIndex, int W, int H, unsigned char* dst,
                              const float noiseLevels[4], const float baseWeights[4], int n, int raw);
