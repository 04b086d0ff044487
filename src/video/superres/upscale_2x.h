// Single-image 2x upscaling of a three-plane image (luma in plane 0) into the
// four phase images (0, 0), (1, 0), (0, 1), (1, 1), each of the source's size.
//
// Each phase starts from its phase filter and is refined along image edges: for
// every direction pair of the phase (direction_pairs.h) the two source samples
// symmetric about the phase position are averaged, and the averages are blended
// with the current estimate, each weighted by how well its pair agrees with the
// estimate and with itself (weights from luma, chroma follows). Two passes per
// phase, the second with 0.75 of the strength. The half-sample phases are then
// clamped into the luma range of their neighbours in the refined phase (0, 0)
// (after the first pass, and after the second when clampTwice is non-zero).
//
// The work region is the source inset by 6 samples; outside it the phases keep
// the phase-filter result, and their outer 3 samples what they held before. A
// phase whose strength is 0.1 or less (or NaN) keeps the plain phase filter. A
// source under 13 samples wide or high has no work region: the phases are the
// plain phase filters. Where the blend's weight sum is 0 (a base weight of 0 and
// no agreeing pair) the sample keeps its estimate.
//
// Result 1. MemoryException when a work plane cannot be allocated (the planes
// already made are released; the phases stay as far as computed).
#pragma once

#include <span>

#include "image/plane.h"
#include "video/superres/direction_pairs.h"
#include "video/superres/upscale_weights.h"

// Work planes and per-pass settings of one upscaling call.
template <typename T>
struct Upscale2XWorkOf;

template <>
struct Upscale2XWorkOf<unsigned char> {
    int marginX = 6, marginY = 6;
    float baseWeight = 0.0f;  // weights[phase] x 255
    std::span<const DirectionPair> pairs;
    unsigned char table[256] = {};
    int medianType = 0;
    ImSize size{};
    Planes3<float> acc;
    Plane<float> weightSum, weights;
    Plane<unsigned char> diff, scratch;
    Plane<unsigned char> keep;  // where the weight sum is positive

    Upscale2XWorkOf(int width, int height, int mx, int my);
};

template <>
struct Upscale2XWorkOf<short> {
    int marginX = 6, marginY = 6;
    float baseWeight = 0.0f;  // weights[phase]
    std::span<const DirectionPair> pairs;
    UpscaleWeightPoints points{};
    int medianType = 0;
    ImSize size{};
    Planes3<float> acc;
    Plane<float> weightSum, weights, meanF;
    Plane<short> diff, scratch;
    Plane<unsigned char> keep;  // where the weight sum is positive

    Upscale2XWorkOf(int width, int height, int mx, int my);
};

using Upscale2XWork8u = Upscale2XWorkOf<unsigned char>;
using Upscale2XWork = Upscale2XWorkOf<short>;

int upscale2X_8u_P3(const Planes3<unsigned char>& src, Planes3<unsigned char>& phase00,
                    Planes3<unsigned char>& phase10, Planes3<unsigned char>& phase01,
                    Planes3<unsigned char>& phase11, const float strengths[4], const float weights[4], int clampTwice);
int upscale2X_16s_P3(const Planes3<short>& src, Planes3<short>& phase00, Planes3<short>& phase10,
                     Planes3<short>& phase01, Planes3<short>& phase11, const float strengths[4],
                     const float weights[4], int clampTwice);

// One refinement pass of phase (px, py) in place over the work region; 0 when px
// or py is not 0 or 1 (nothing done), else 1.
int refineEdges_8u_P3(Upscale2XWork8u& work, const Planes3<unsigned char>& src, Planes3<unsigned char>& phase, int px,
                      int py);
int refineEdges_16s_P3(Upscale2XWork& work, const Planes3<short>& src, Planes3<short>& phase, int px, int py);

// Clamps the luma of half-sample phase (px, py) into the range of its neighbours
// in `phase00` over marginX <= x < width - marginX, marginY <= y < height - marginY;
// a clamped sample takes all three planes of the neighbour that bounds it
// ((1, 0): Q(x, y), Q(x + 1, y); (0, 1): Q(x, y), Q(x, y + 1); (1, 1): the four, the
// first of equal ones winning). Phase (0, 0) is left alone.
void clampPhases_8u_P3(Planes3<unsigned char>& phase, int px, int py, int marginX, int marginY,
                       const Planes3<unsigned char>& phase00);
void clampPhases_16s_P3(Planes3<short>& phase, int px, int py, int marginX, int marginY,
                        const Planes3<short>& phase00);
