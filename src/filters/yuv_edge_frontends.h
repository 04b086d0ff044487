// Front-ends of the luma/chroma edge path: each brings pixels into three float
// planes Y, U, V, runs CYuvEdge::processYUV (yuv_edge.h) with a CYuvEdge built
// for the call from its settings, and writes the result back in place.
//
// The settings, in this order in every front-end: detailGain, softness, sigmaX,
// sigmaY, edgeGain (luma enhancer), chromaSigmaX, chromaSigmaY (chroma blur),
// chromaShiftX, chromaShiftY (chroma shift), guideRadiusX, guideRadiusY,
// guideThreshold (refinement). Each double is stored as a float; the softness is
// stored as given (the enhancer takes a non-positive one as 0.00001 in its
// division); edgeClip stays 1000, so the edge term is never clipped.
//
// | front-end            | samples                | in / out scale          | write-back               |
// |----------------------|------------------------|-------------------------|--------------------------|
// | yuvEdgeRGB           | R,G,B 8-bit or u16     | 1/256, 1/32768; inverse | truncated, 0..255/32767  |
// |                      | (converted to Y,U,V)   |                         |                          |
// | yuvEdge_16s_C3       | Y,U,V signed 16-bit    | 2^-16; 65536            | truncated, -32767..32767 |
// | yuvEdge_8u_C3        | Y,U,V 8-bit            | float(1/255.1); x float | truncated, 0..255        |
// |                      |                        | (255.1) in double       |                          |
// | yuvEdgeBorder_32s_C3 | Y,U,V signed 32-bit    | 2^-16; 65536            | truncated, 8-px margin   |
// | yuvEdgeARGB          | samples 1..3 = Y,U,V   | float(1/255) or 2^-15;  | nearest-even, saturated; |
// |                      | 8-bit or u16           | the inverse of it       | 8-px margin              |
//
// Only the samples of the width x height area are written (for yuvEdgeARGB and
// enhEdgeARGB only the samples they process). Steps may be any value the layout
// needs; offsets are computed in 64 bits. Nothing here checks the host's
// pointers: the caller passes buffers that hold the area. NaN results are written
// as 0. All return 1 unless stated.
#pragma once

// 8-bit (sixteenBit 0) or unsigned 16-bit samples R, G, B, three a pixel, row step
// in samples. The fourth int is not read.
int yuvEdgeRGB(int sixteenBit, void* pixels, int rowStep, int width, int height, double detailGain, double softness,
               double sigmaX, double sigmaY, double edgeGain, double chromaSigmaX, double chromaSigmaY,
               int chromaShiftX, int chromaShiftY, double guideRadiusX, double guideRadiusY, double guideThreshold,
               int reserved);

// Signed 16-bit Y, U, V, three samples a pixel, row step in bytes.
int yuvEdge_16s_C3(short* pixels, int rowStepBytes, int width, int height, double detailGain, double softness,
                   double sigmaX, double sigmaY, double edgeGain, double chromaSigmaX, double chromaSigmaY,
                   int chromaShiftX, int chromaShiftY, double guideRadiusX, double guideRadiusY,
                   double guideThreshold, int reserved);

// 8-bit Y, U, V as samples 0, 1, 2 of each pixel; pixel and row steps in bytes.
int yuvEdge_8u_C3(unsigned char* pixels, int pixelStepBytes, int rowStepBytes, int width, int height,
                  double detailGain, double softness, double sigmaX, double sigmaY, double edgeGain,
                  double chromaSigmaX, double chromaSigmaY, int chromaShiftX, int chromaShiftY, double guideRadiusX,
                  double guideRadiusY, double guideThreshold, int reserved);

// Signed 32-bit Y, U, V, three samples a pixel, row step in bytes; processed with
// an 8-pixel repeated margin. Results beyond the 32-bit range saturate.
int yuvEdgeBorder_32s_C3(int* pixels, int rowStepBytes, int width, int height, double detailGain, double softness,
                         double sigmaX, double sigmaY, double edgeGain, double chromaSigmaX, double chromaSigmaY,
                         int chromaShiftX, int chromaShiftY, double guideRadiusX, double guideRadiusY,
                         double guideThreshold);

// Four samples a pixel, samples 1, 2, 3 = Y, U, V, sample 0 never touched; type 0:
// 8-bit, type 1: unsigned 16-bit (results above 32768 become 32768); row step in
// bytes; 8-pixel repeated margin. Any other type returns 0 and writes nothing.
int yuvEdgeARGB(int type, void* pixels, int rowStepBytes, int width, int height, double detailGain, double softness,
                double sigmaX, double sigmaY, double edgeGain, double chromaSigmaX, double chromaSigmaY,
                int chromaShiftX, int chromaShiftY, double guideRadiusX, double guideRadiusY,
                double guideThreshold);

// Enhances sample 0 of each pixel only (channels 1, 3 or 4 samples a pixel; type 0
// 8-bit, 1 unsigned 16-bit): 8-pixel repeated margin, scale 1/255 or 1/32768, an
// EnhEdge(sigmaX, sigmaY, softness, 1, 1) with its softness floor, scale back by
// 255 or 32768 (16-bit: at most 32768), nearest-even, saturated. Returns 0 with
// nothing written for any other type or channel count.
int enhEdgeARGB(int type, void* pixels, int channels, int rowStepBytes, int width, int height, double detailGain,
                double softness, double sigmaX, double sigmaY, double edgeGain);
