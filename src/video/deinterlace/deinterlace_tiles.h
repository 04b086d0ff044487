// Deinterlace tile wrappers: one tile of the deinterlaced luma plane from a window
// of five full frames.
//
// deinterlaceTile(frames, out, tile, pick, settings) for 8-bit and 16-bit planes:
//  - frames: the window's five luma planes, earliest first (frame 2 the centre);
//    all of frame 0's width W and height H, each read with its own step.
//  - The tile (x, y, w, h) has its corner inside the frame and is clipped to it.
//  - Nine fields of (w + 76) x (h / 2 + 76, rounded up to even) samples are cut
//    around the tile (extractField_*, deinterlace_fields.h): field sample
//    (38 + j, 38 + k) is frame sample (x + j, y + offset + 2k). The current field
//    (pick.current of frame 2: the even field at offset 0, the odd one at offset
//    1) and the eight fields nearest to it in time, four earlier and four later,
//    nearest first; in every frame pick.order.first is the earlier field.
//    Fields of the other parity are cut one frame row lower (offset 1 or 2), so
//    their row k lies between current rows k and k + 1.
//  - The core (deinterlaceCore) gets the nine fields, two empty output fields A
//    and B of the same size (allocated, not filled), the settings unchanged but
//    for showConfidence 0, and as its needed part the tile's field samples
//    (38, 38, w, h / 2), all that is written back; its result is not used.
//  - A's rows go to the output's frame rows y + r + 2k, B's rows to
//    y + r + 1 + 2k (r = firstRow(pick.current)), tile columns only, never the
//    frame's last row (interleaveFields).
// Returns 1. Throws MemoryException when a work field cannot be allocated (the
// fields allocated so far are released, the output is untouched).
//
// Each call owns its work fields and writes only its tile of `out`; frames are
// read only. Calls for distinct tiles may run concurrently.
#pragma once

#include <array>

#include "image/plane.h"
#include "video/deinterlace/deinterlace_core.h"
#include "video/deinterlace/field_order.h"

// Frame (0..4 of the window) and row offset (0, 1 or 2) of one field.
struct FieldSource {
    int frame;
    int offset;
};

// The nine fields in the core's argument order: current; earlier 1..4; later
// 1..4 (nearest in time first), for the field kept and the stream's order.
std::array<FieldSource, 9> fieldSources(FieldPick pick);

// A tile clipped to a W x H frame and the size of its work fields: the tile's
// columns with kTileMargin more on each side, its h / 2 field rows with
// kTileMargin more above and below, the height rounded up to even. The field
// sample (kTileMargin, kTileMargin) is the tile's first; the fields are cut
// from frame column x - kTileMargin and frame row y - 2 kTileMargin.
struct TileFields {
    static constexpr int kTileMargin = 38;
    ImRect tile;        // clipped; empty when no sample of the tile lies in the frame
    int width, height;  // of each work field

    bool empty() const { return tile.width <= 0 || tile.height <= 0; }
    int x0() const { return tile.x - kTileMargin; }
    int y0() const { return tile.y - 2 * kTileMargin; }
};
TileFields tileFields(ImRect tile, int W, int H);

// The deinterlace core as the wrappers call it; tests pass another one to watch
// the fields a core receives.
template <typename T>
using DeinterlaceCoreFn = int (*)(const FieldWindow<Plane<T>>& window, Plane<T>& A, Plane<T>& B,
                                  const DeinterlaceSettings& settings);

template <typename T>
int deinterlaceTile(const Plane<T>* const* frames, Plane<T>& out, ImRect tile, FieldPick pick,
                    const DeinterlaceSettings& settings, DeinterlaceCoreFn<T> core = &deinterlaceCore<Plane<T>>);

extern template int deinterlaceTile(const Plane<unsigned char>* const*, Plane<unsigned char>&, ImRect, FieldPick,
                                    const DeinterlaceSettings&, DeinterlaceCoreFn<unsigned char>);
extern template int deinterlaceTile(const Plane<short>* const*, Plane<short>&, ImRect, FieldPick,
                                    const DeinterlaceSettings&, DeinterlaceCoreFn<short>);
