// Deinterlace tile wrappers: one tile of the deinterlaced luma plane from a window
// of five full frames.
//
// deinterlaceTile_16s / deinterlaceTile_8u(frames, count, out, x, y, w, h,
// currentEven, evenFirst, noiseLevel, baseWeight, candidates, temporalBias):
//  - frames: the window's five luma planes, earliest first (frame 2 the centre);
//    all of frame 0's width W and height H, each read with its own step. count
//    is not read: the array always holds five planes.
//  - The tile (x, y, w, h) has its corner inside the frame and is clipped to it.
//  - Nine fields of (w + 76) x (h / 2 + 76, rounded up to even) samples are cut
//    around the tile (extractField_*, deinterlace_fields.h): field sample
//    (38 + j, 38 + k) is frame sample (x + j, y + offset + 2k). The current field
//    (of frame 2; even when currentEven, at offset 0, else odd at offset 1) and
//    the eight fields nearest to it in time, four earlier and four later, nearest
//    first; in every frame the even field is the earlier one when evenFirst.
//    Fields of the other parity are cut one frame row lower (offset 1 or 2), so
//    their row k lies between current rows k and k + 1.
//  - The core (deinterlaceCore_16s / _8u) gets the nine fields, two empty output
//    fields A and B of the same size (allocated, not filled), the four scalars
//    unchanged and showConfidence 0; its result is not used.
//  - A's rows go to the output's frame rows y + parity + 2k, B's rows to
//    y + parity + 1 + 2k (parity 0 when currentEven, else 1), tile columns only,
//    never the frame's last row (interleaveFields_*).
// Returns 1. Throws MemoryException when a work field cannot be allocated (the
// fields allocated so far are released, the output is untouched).
//
// Each call owns its work fields and writes only its tile of `out`; frames are
// read only. Calls for distinct tiles may run concurrently.
#pragma once

#include <array>

#include "image/plane.h"

// Frame (0..4 of the window) and row offset (0, 1 or 2) of one field.
struct FieldSource {
    int frame;
    int offset;
};

// The nine fields in the core's argument order: current; earlier 1..4; later
// 1..4 (nearest in time first), for the current field's parity and the frames'
// field order.
std::array<FieldSource, 9> fieldSources(int currentEven, int evenFirst);

// The deinterlace core as the wrappers call it (deinterlace_core.h).
using DeinterlaceCore16s = int (*)(const Plane<short>& F0, const Plane<short>& P1, const Plane<short>& P2,
                                   const Plane<short>& P3, const Plane<short>& P4, const Plane<short>& N1,
                                   const Plane<short>& N2, const Plane<short>& N3, const Plane<short>& N4,
                                   Plane<short>& A, Plane<short>& B, float noiseLevel, float baseWeight, int candidates,
                                   float temporalBias, int showConfidence);
using DeinterlaceCore8u = int (*)(const Plane<unsigned char>& F0, const Plane<unsigned char>& P1,
                                  const Plane<unsigned char>& P2, const Plane<unsigned char>& P3,
                                  const Plane<unsigned char>& P4, const Plane<unsigned char>& N1,
                                  const Plane<unsigned char>& N2, const Plane<unsigned char>& N3,
                                  const Plane<unsigned char>& N4, Plane<unsigned char>& A, Plane<unsigned char>& B,
                                  float noiseLevel, float baseWeight, int candidates, float temporalBias,
                                  int showConfidence);

int deinterlaceTile_16s(const Plane<short>* const* frames, int count, Plane<short>* out, int x, int y, int w, int h,
                        int currentEven, int evenFirst, float noiseLevel, float baseWeight, int candidates,
                        float temporalBias);
int deinterlaceTile_8u(const Plane<unsigned char>* const* frames, int count, Plane<unsigned char>* out, int x, int y,
                       int w, int h, int currentEven, int evenFirst, float noiseLevel, float baseWeight, int candidates,
                       float temporalBias);

// The same with another core in place of the deinterlace core (tests watch the
// fields a core receives through this).
int deinterlaceTileWith_16s(DeinterlaceCore16s core, const Plane<short>* const* frames, int count, Plane<short>* out,
                            int x, int y, int w, int h, int currentEven, int evenFirst, float noiseLevel,
                            float baseWeight, int candidates, float temporalBias);
int deinterlaceTileWith_8u(DeinterlaceCore8u core, const Plane<unsigned char>* const* frames, int count,
                           Plane<unsigned char>* out, int x, int y, int w, int h, int currentEven, int evenFirst,
                           float noiseLevel, float baseWeight, int candidates, float temporalBias);
