// The fusion block drivers (fuseFramesBlock_8u_AC4 on ARGB tiles,
// fuseFramesWBlock_8u_C3 on packed RGB frames): host pixels into three-plane
// sets, the motion-compensated fusion cores, and back. No export reaches them.
#include <vector>

#include "video/layouts/block_drivers.h"
#include "video/layouts/block_tile.h"
#include "video/fusion/fuse_frames_mc.h"
#include "video/layouts/pixel_read_converters.h"
#include "video/layouts/pixel_write_converters.h"

namespace {

// Motion search range, in pixels per axis, handed to both fusion cores.
constexpr int kSearchRange[2] = {4, 4};

}  // namespace

int fuseFramesBlock_8u_AC4(int mode, const unsigned char* const* frames, const int* steps, int W, int H, int n, int x,
                           int y, int w, int h, unsigned char* dst, int dstStep, float noiseLevel, float preSharpen,
                           float baseWeight, float chromaWeight, const int candidateSlots[2], float temporalBias,
                           int raw) {
    // n is checked before mode, so an unsupported n gives 0 even for modes 1 and 2.
    if (n != 3 && n != 5 && n != 7 && n != 9) return 0;
    if (mode == 1 || mode == 2) return 1;
    if (mode != 0) return 0;
    // Must precede every allocation. The clipped w and h size the sets and the write-back below.
    if (!clipBlockTile(W, H, x, y, w, h)) return 0;
    // a is the core's half window and t the margin on each side. For n = 7, a = 3 and t = 24, so
    // each set is (w + 48) x (h + 48).
    const int a = n / 2, t = a * 4 + 12;
    std::vector<Planes3<unsigned char>> sets(n);
    Planes3<unsigned char> scratch;
    for (int i = 0; i < n; ++i) {
        sets[i].reallocate(w + 2 * t, h + 2 * t);
        // Reading from (x - t, y - t) puts the tile at (t, t) in each set, with frame edges
        // replicated where the margin leaves the frame. The scratch is shared across frames.
        getTileARGB_8u(frames[i], steps[i], W, H, x - t, y - t, sets[i], scratch);
    }
    Planes3<unsigned char> out(w + 2 * t, h + 2 * t);
    fuseFramesMC_8u_P3(sets.data(), a, out, noiseLevel, preSharpen, baseWeight, chromaWeight, candidateSlots,
                       temporalBias, kSearchRange, raw);
    // Only the w x h interior at (t, t) is written back. raw == 0 selects the RGB conversion.
    putTileARGB_8u(out, t, t, dst, dstStep, W, H, x, y, w, h, raw == 0, scratch);
    return 1;
}

int fuseFramesWBlock_8u_C3(unsigned char* const* frames, int r, int W, int H, float noiseLevel, float preSharpen,
                           float baseWeight, float chromaWeight, const int candidateSlots[2], float temporalBias,
                           const float costSigmas[2], int raw) {
    if (r < 0 || r > 4) return 0;
    std::vector<Planes3<unsigned char>> sets(2 * r + 1);
    Planes3<unsigned char> scratch;
    for (int i = 0; i < 2 * r + 1; ++i) {
        sets[i].reallocate(W, H);
        // Packed RGB rows are 3W bytes apart, the step passed here.
        getTileC3_8u(frames[i], 3 * W, W, H, sets[i], scratch);
    }
    Planes3<unsigned char> out(W, H);
    fuseFramesMCW_8u_P3(sets.data(), r, out, noiseLevel, preSharpen, baseWeight, chromaWeight, candidateSlots,
                        temporalBias, costSigmas, kSearchRange, raw);
    // The result overwrites frames[r], the window centre, after every set has already been read.
    putTileC3_8u(out, frames[r], W, H, raw == 0, scratch);
    return 1;
}
