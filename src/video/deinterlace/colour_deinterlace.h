// Colour-frame deinterlace drivers: the field scheme of the deinterlace tile
// wrappers (deinterlace_tiles.h) on colour frames in pixel layouts, for callers
// that deinterlace colour buffers directly. The frame window is five frames,
// earliest first (frame 2 the centre); the field pick (the field kept and the
// stream's order) and the fields it names are those of the tile wrappers.
//
// deinterlaceTile_8u_AC4(window, out, outStep, tile, pick, settings): one tile
//   of 4-byte-pixel frames (R, G, B in bytes 1..3). The tile is clipped to the
//   frame; nine grey fields (video-range luma, extractFieldGrey_8u_AC4) of
//   (w + 76) x (h / 2 + 76, rounded up to even) go through the one-plane 8-bit
//   core with the settings as given; the current field's colour (Y, Cb, Cr) keeps its
//   chroma and takes A as luma; the rebuilt field takes B as luma and, as chroma,
//   the rounded mean (ties to even) of the current rows above and below. Both
//   are written into bytes 1..3 of `out` by the wrappers' rows and cuts, as R,
//   G, B, or with showConfidence set as raw Y, Cb, Cr (the luma then the core's
//   confidence map). Byte 0 is never written. Returns 1; a tile whose corner lies
//   outside the frame (or that is empty) changes nothing and returns 0.
//
// deinterlaceFrame_8u_P3(frames, W, H, pick, settings): whole packed RGB frames
//   (3 bytes a pixel, rows 3 W bytes apart): nine whole fields of W x H / 2 as
//   Y, Cb, Cr (extractFieldC3_8u), the three-plane core (settings.chromaWeight
//   and settings.sigmas included), and the two fields written over the centre frame (frame 2), as R, G, B, or
//   unconverted with showConfidence set. Returns 1.
// deinterlaceFrame2_8u_P3(frames, W, H, pick, mode, levelB, levelA, n): the same
//   through deinterlaceCore2_8u_P3 (levelA, levelB, weightA 1.0, weightB 0.05,
//   n; note the order of the levels). mode 0 writes
//   R, G, B; 1 asks the core for its confidence map (in plane 2) and writes the
//   planes unconverted; 2 writes them unconverted without the map. Returns 1.
//
// The frame drivers read frames 0, 1, 3 and 4 only and overwrite frame 2; rows no
// field row reaches keep their pixels. MemoryException when work planes cannot
// be allocated (the frames are then untouched). No state; each call owns its work
// planes.
#pragma once

#include "image/plane.h"
#include "video/deinterlace/deinterlace_core.h"
#include "video/deinterlace/field_order.h"

// Five frames of 4-byte pixels, each with its row step in bytes, all W x H.
struct ArgbWindow {
    const unsigned char* const* frames;
    const int* steps;
    int width;
    int height;
};

int deinterlaceTile_8u_AC4(const ArgbWindow& window, unsigned char* out, int outStep, ImRect tile, FieldPick pick,
                           const DeinterlaceSettings& settings);

int deinterlaceFrame_8u_P3(unsigned char* const* frames, int W, int H, FieldPick pick,
                           const DeinterlaceSettings& settings);

int deinterlaceFrame2_8u_P3(unsigned char* const* frames, int W, int H, FieldPick pick, int mode, float levelB,
                            float levelA, int n);
