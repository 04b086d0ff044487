/*
 * Deinterlaces colour frames by taking nine fields from a five-frame window (the sources the pick
 * names, source 0 being the current field), running the deinterlace core on them and interleaving
 * the core's two output fields back into pixels. The tile driver pulls grey fields with a margin
 * around the tile, so the core sees luma only. It then rebuilds colour from the current field's
 * chroma. The frame drivers extract whole Y, Cb, Cr fields into a FrameFields bundle, run a
 * three-plane core and overwrite frame 2.
 */
#include "video/deinterlace/colour_deinterlace.h"

#include <array>
#include <cstddef>

#include "kit/kit.h"
#include "video/deinterlace/deinterlace_core.h"
#include "video/deinterlace/deinterlace_core2.h"
#include "video/deinterlace/deinterlace_fields.h"
#include "video/deinterlace/deinterlace_tiles.h"

namespace {

using U8 = unsigned char;
using P3 = Planes3<U8>;

// Margin of the tile driver's work fields around the tile: columns, and field rows.
constexpr int kMargin = TileFields::kTileMargin;

// The nine whole fields of a packed RGB window, the two output fields and the
// shared conversion scratch, all W x H / 2.
struct FrameFields {
    // in[i] follows the order of fieldSources(pick), which is also the order FieldWindow::of
    // expects.
    std::array<P3, 9> in;
    P3 A, B, scratch;
    FrameFields(int w, int h) : A(w, h), B(w, h), scratch(w, h) {
        // The array's planes are default-constructed, so each one is given its W x H / 2 storage
        // here.
        for (P3& f : in) f.reallocate(w, h);
    }
};

// The nine extractions run one after another, so they can share one conversion scratch.
void extractFrameFields(unsigned char* const* frames, int W, int H, FieldPick pick, FrameFields& f) {
    const std::array<FieldSource, 9> sources = fieldSources(pick);
    for (std::size_t i = 0; i < 9; ++i)
        extractFieldC3_8u(frames[sources[i].frame], W, H, sources[i].offset, f.in[i], f.scratch);
}

}  // namespace

int deinterlaceTile_8u_AC4(const ArgbWindow& window, unsigned char* out, int outStep, ImRect tile, FieldPick pick,
                           const DeinterlaceSettings& settings) {
    const int W = window.width, H = window.height;
    // A corner outside the frame returns 0 with nothing written; tileFields clips the rest of the
    // tile.
    if (tile.x < 0 || tile.y < 0 || tile.x >= W || tile.y >= H) return 0;
    const TileFields t = tileFields(tile, W, H);
    if (t.empty()) return 0;
    const int fw = t.width, fh = t.height, w = t.tile.width, h = t.tile.height;

    std::array<Plane<U8>, 9> grey;
    for (Plane<U8>& g : grey) g.reallocate(fw, fh);
    Plane<U8> A(fw, fh), B(fw, fh);
    P3 current(fw, fh), other(fw, fh), scratch(fw, fh);

    const std::array<FieldSource, 9> sources = fieldSources(pick);
    const int x0 = t.x0(), y0 = t.y0();
    for (std::size_t i = 0; i < 9; ++i) {
        const int f = sources[i].frame;
        extractFieldGrey_8u_AC4(window.frames[f], window.steps[f], W, H, x0, y0, sources[i].offset, grey[i]);
    }
    // The colour field comes from the same frame and offset as grey[0], so its luma rows line up
    // with A.
    const int c = sources[0].frame;
    extractFieldYCbCr_8u_AC4(window.frames[c], window.steps[c], W, H, x0, y0, sources[0].offset, current, scratch);

    // The core's result is not checked; on unusable input the core itself copies F0 into A and B.
    deinterlaceCore(FieldWindow<Plane<U8>>::of(grey), A, B, settings);

    // Luma from the core; the rebuilt rows' chroma is the rounded mean of the
    // current rows above and below.
    const ImSize rows{w, h / 2 + 1};
    kitCopy_8u_C1(A.row(kMargin) + kMargin, A.step, current.row(0, kMargin) + kMargin, current.step, rows);
    kitCopy_8u_C1(B.row(kMargin) + kMargin, B.step, other.row(0, kMargin) + kMargin, other.step, rows);
    // Scale factor 1 halves the sum with ties to even: 100 and 103 give 102, 100 and 101 give 100.
    // Rebuilt row r takes current rows r and r + 1.
    for (int k = 1; k < 3; ++k)
        kitAdd_8u_C1Sfs(current.row(k, kMargin) + kMargin, current.step, current.row(k, kMargin + 1) + kMargin,
                        current.step, other.row(k, kMargin) + kMargin, other.step, rows, 1);

    // With showConfidence 0 the convert flag is 1 (R, G, B out); otherwise Y, Cb, Cr are written
    // raw.
    interleaveFieldsARGB_8u(current, other, kMargin, kMargin, out, outStep, W, H, t.tile, pick.current,
                            settings.showConfidence == 0 ? 1 : 0, scratch);
    return 1;
}

int deinterlaceFrame_8u_P3(unsigned char* const* frames, int W, int H, FieldPick pick,
                           const DeinterlaceSettings& settings) {
    // Fields are H / 2 rows: H = 480 gives 240.
    FrameFields f(W, H / 2);
    extractFrameFields(frames, W, H, pick, f);
    deinterlaceCore(FieldWindow<P3>::of(f.in), f.A, f.B, settings);
    interleaveFieldsC3_8u(f.A, f.B, frames[2], W, H, pick.current, settings.showConfidence == 0 ? 1 : 0, f.scratch);
    return 1;
}

int deinterlaceFrame2_8u_P3(unsigned char* const* frames, int W, int H, FieldPick pick, int mode, float levelB,
                            float levelA, int n) {
    FrameFields f(W, H / 2);
    extractFrameFields(frames, W, H, pick, f);
    // Only mode 1 asks the core for its confidence map; weightA is 1.0 and weightB is 0.05.
    deinterlaceCore2_8u_P3(FieldWindow<P3>::of(f.in), f.A, f.B,
                           Deinterlace2Settings{mode == 1 ? 1 : 0, levelA, levelB, 1.0f, 0.05f, n});
    // Only mode 0 converts back to R, G, B; modes 1 and 2 leave the planes unconverted.
    interleaveFieldsC3_8u(f.A, f.B, frames[2], W, H, pick.current, mode == 0 ? 1 : 0, f.scratch);
    return 1;
}
