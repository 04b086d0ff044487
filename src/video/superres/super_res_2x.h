// 2x super-resolution family. Live path: vkRez2X* and vkRezDI2X* reach it
// through the 2x frame (video/frames/frame_2x) and its tile drivers
// (tile_drivers_2x.h), which run superRes2X on one-plane luma tiles with the
// phase filters (phase_filters.h). The three-plane and Gaussian-weighted cores,
// half-sample shifts, single-image upscaling and line doubling are reached by no
// export (only by the host-layout drivers of video/layouts/).
//
// Multi-frame 2x super-resolution core: one tile of a window of seven frames into
// the four phase images of the centre frame's tile at twice the resolution.
//
// Phase (px, py) holds the output samples (2x + px, 2y + py), its sample (x, y)
// estimating the centre frame at (x + px / 2, y + py / 2). Each phase starts from
// a single-frame estimate (the phase filter of the centre frame; for phase (0, 0)
// the filter, or a copy of the centre frame when its noise level is below 0.51)
// and is refined sample by sample with candidates kept in a sorted candidate
// buffer and blended with weights that fall off with cost relative to the noise
// level:
//  - spatial candidates: the mean of two centre-frame samples symmetric about the
//    phase position along each direction pair (direction_pairs.h);
//  - temporal candidates: the mean of an earlier and a later frame at equal
//    distance, read at positions displaced symmetrically along one motion vector
//    per tile plus small offsets (super_res_plan.h).
// A temporal bias per phase (0 spatial only, 1 temporal only) switches either kind
// off near its ends and raises the other kind's costs.
//
// Arguments: `frames` holds 2 refIndex + 1 planes of one size X x Y in time order,
// the centre at refIndex; the work region is (X - 52) x (Y - 52) at (26, 26) of
// every frame and phase plane. The frames are sharpened in place (preSharpen,
// PlaneTriple) unless the call is rejected or takes the fast path. noiseLevels,
// baseWeights and temporalBias hold one value per phase in the order (0,0), (1,0),
// (0,1), (1,1); slots = {spatialSlots, temporalSlots}. Phase planes smaller than
// the frames are reallocated to their size; outside the work region they hold the
// single-frame estimate, except their outer 3 samples, which the phase filter does
// not write. With showConfidence, every refined phase's work region holds the
// blend's confidence (mean candidate weight) instead of the picture. A window
// with a needed part (super_res_window.h) has only that part, widened by 3,
// written, each sample as without it; the tile drivers read no more.
//
// Result: 1 when the phases were computed; 0 when the arguments are rejected:
// refIndex other than 3, a work region narrower or lower than 2, a slot count
// below 1 or a total above 12, or a frame of another size than the centre frame
// (or without storage). A rejected call copies the unsharpened centre frame into
// the four phases and changes no frame (refIndex < 0 writes nothing at all).
// Fast path, when all four noise levels are below 0.51: phase (0, 0) is a copy of
// the centre frame and the others its phase filters; no frame is sharpened.
//
// Deliberate choices: the bias is clamped into [0, 1] (NaN as 0); the noise
// constants of the blend's reference plane, trunc(noise) and trunc(2 noise), are
// saturated to the sample type; and with one kind of candidate switched off by the
// bias, only the slots of the kind that ran enter the blend (the idle slots hold
// the largest cost, which would still weigh at high noise levels on strong edges).
// The algorithm is shared with the three-plane cores (super_res_core.h).
//
// MemoryException when a work plane cannot be allocated (everything the call made
// is released). One call per tile on one thread; nothing is shared.
#pragma once

#include "image/plane.h"
#include "video/superres/super_res_window.h"

// Frame: Plane<unsigned char> or Plane<short> here; Planes3<unsigned char> in
// super_res_2x_p3.h.
template <typename Frame>
int superRes2X(const SuperRes2XWindow<Frame>& window, const SuperRes2XSettings& settings);

