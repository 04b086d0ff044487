// The ARGB tile drivers of the multi-frame 2x cores: superRes2XSharpTile_8u_AC4
// (the one-plane core on luma, chroma from the centre frame, optional post
// sharpening) and superRes2XTile_8u_AC4 (the three-plane core). No export
// reaches them; the exports' 2x frames use the tile drivers of
// video/superres/tile_drivers_2x.h instead.
#include <array>
#include <vector>

#include "filters/edge_enhancer.h"
#include "image/plane_routines.h"
#include "kit/kit.h"
#include "video/layouts/block_drivers.h"
#include "video/layouts/block_tile.h"
#include "video/layouts/pixel_read_converters.h"
#include "video/layouts/pixel_write_converters.h"
#include "video/superres/super_res_2x.h"
#include "video/superres/super_res_2x_p3.h"
#include "video/superres/tile_converters.h"

namespace {

// Margin on each side of the tile in the work images; results are cropped from (kM, kM).
constexpr int kM = kSuperResTileMargin;

// Post-sharpening of the 2x luma: the phases merged into one image, an EnhEdge
// pass on samples scaled to 0..1, and split back.
void sharpenPhases(Plane<unsigned char>* phases, float s) {
    const int fw = phases[0].width, fh = phases[0].height;
    // The four phases interleave into one 2fw x 2fh image, so EnhEdge sees the full-resolution
    // luma.
    Plane<unsigned char> merged(2 * fw, 2 * fh);
    mergePhases(phases[0], phases[1], phases[2], phases[3], merged);
    Plane<float> f, g;
    convertImage(merged, f);
    // Scales 0..255 to about 0..1; the factor 255 below restores the range before rounding to
    // bytes.
    kitMulC_32f_C1I(0.003921569f, f.data, f.step, f.size());
    EnhEdge edge(1.25f, 1.25f, 0.0001f, 1.0, 1.0);
    edge.edgeGain = 3.0f * s;
    edge.detailGain = s;
    edge.process(f, g);
    kitMulC_32f_C1I(255.0f, g.data, g.step, g.size());
    kitConvert_32f8u_C1(g.data, g.step, merged.data, merged.step, merged.size(), kitRndNear);
    splitPhases(merged, phases[0], phases[1], phases[2], phases[3]);
}

// Output set (px, py) of w x h: plane 0 the phase's luma from (38, 38), planes 1
// and 2 the centre tile's chroma from (38, 38), interpolated to the phase position
// by rounded means (halving add, ties to even) with the right and lower neighbours.
void buildOutputSets(const Plane<unsigned char>* phases, const Planes3<unsigned char>& centre, int w, int h,
                     Planes3<unsigned char>* sets) {
    const ImSize size{w, h};
    for (int k = 0; k < 4; ++k)
        kitCopy_8u_C1(phases[k].row(kM) + kM, phases[k].step, sets[k].plane0, sets[k].step, size);
    for (int c = 1; c <= 2; ++c) {
        // Chroma comes only from the centre frame at source resolution. Set 0 copies it, sets 1
        // and 2 average it with the right and lower neighbours, and set 3 averages those two
        // results. For a sample of 10 with 13 to the right and 20 below, sets 1, 2 and 3 get 12,
        // 15 and 14.
        const unsigned char* at = centre.row(c, kM) + kM;
        const unsigned char* right = at + 1;
        // The right and lower neighbours reach one pixel past the w x h region, which still lies
        // inside the centre tile's margin.
        const unsigned char* below = centre.row(c, kM + 1) + kM;
        const int step = centre.step;
        kitCopy_8u_C1(at, step, sets[0].plane(c), sets[0].step, size);
        kitAdd_8u_C1Sfs(at, step, right, step, sets[1].plane(c), sets[1].step, size, 1);
        kitAdd_8u_C1Sfs(at, step, below, step, sets[2].plane(c), sets[2].step, size, 1);
        // Must follow the two additions above, since it reads their outputs from sets 1 and 2.
        kitAdd_8u_C1Sfs(sets[2].plane(c), sets[2].step, sets[1].plane(c), sets[1].step, sets[3].plane(c),
                        sets[3].step, size, 1);
    }
}

}  // namespace

float superRes2XSharpStrength(float preSharpen) {
    float s = preSharpen;
    // Values above 1.0001 keep half their excess over 1: 3.0 gives 2.0 and 1.5 gives 1.25. Values
    // at or below it pass unchanged.
    if (s > 1.0001f) s = (s - 1.0f) * 0.5f + 1.0f;
    return s;
}

bool superRes2XPostSharpens(float strength) { return static_cast<double>(strength) > 1.05; }

int superRes2XSharpTile_8u_AC4(const unsigned char* const* frames, const int* steps, int W, int H, int n, int x, int y,
                               int w, int h, unsigned char* dst, int dstStep, const float noiseLevels[4],
                               float preSharpen, const float baseWeights[4], const int slots[2],
                               float temporalBias[4], int raw) {
    // frames[3] is the reference, so only n = 7 is accepted.
    if (n != 7 || !clipBlockTile(W, H, x, y, w, h)) return 0;
    const int fw = superResWorkWidth(w), fh = superResWorkHeight(h);
    Planes3<unsigned char> centre(fw, fh), scratch;
    // The centre frame is read in colour only for its chroma. A failed read returns 0 before any
    // output is written.
    if (getTileARGB_8u(frames[3], steps[3], W, H, x - kM, y - kM, centre, scratch) == 0) return 0;

    std::array<Plane<unsigned char>, 7> grey;
    for (int i = 0; i < 7; ++i) {
        grey[i].reallocate(fw, fh);
        // A failed grey read clears the caller's temporalBias, for the core below and for later
        // calls that share it. The plane is zeroed so the core still gets seven frames.
        if (getTileBordered(frames[i], steps[i], W, H, x - kM, y - kM, grey[i]) == 0) {
            for (int k = 0; k < 4; ++k) temporalBias[k] = 0.0f;
            fillPlane(static_cast<unsigned char>(0), grey[i]);
        }
    }

    const float s = superRes2XSharpStrength(preSharpen);

    std::array<Plane<unsigned char>, 4> phases;
    for (Plane<unsigned char>& p : phases) p.reallocate(fw, fh);
    // Seven grey planes with reference index 3 produce four phase images. The core receives the
    // reduced strength s, not preSharpen.
    superRes2X(SuperRes2XWindow<Plane<unsigned char>>{grey.data(), 3, {&phases[0], &phases[1], &phases[2], &phases[3]}},
               SuperRes2XSettings{noiseLevels, s, baseWeights, slots, temporalBias, raw});
    if (superRes2XPostSharpens(s)) sharpenPhases(phases.data(), s);

    std::array<Planes3<unsigned char>, 4> sets;
    for (Planes3<unsigned char>& p : sets) p.reallocate(w, h);
    buildOutputSets(phases.data(), centre, w, h, sets.data());
    // The sets start at (0, 0) because buildOutputSets has already removed the margin.
    putPhasesARGB_8u(sets[0], sets[1], sets[2], sets[3], 0, 0, dst, dstStep, 2 * W, 2 * H, x, y, w, h, raw == 0,
                     scratch);
    return 1;
}

int superRes2XTile_8u_AC4(const unsigned char* const* frames, const int* steps, int W, int H, int n, int x, int y,
                          int w, int h, unsigned char* dst, int dstStep, const float noiseLevels[4], float preSharpen,
                          const float baseWeights[4], const float chromaWeights[4], const int slots[2],
                          const float temporalBias[4], int raw) {
    if (n != 7 || !clipBlockTile(W, H, x, y, w, h)) return 0;
    const int fw = superResWorkWidth(w), fh = superResWorkHeight(h);
    std::array<Planes3<unsigned char>, 7> sets;
    Planes3<unsigned char> scratch;
    for (int i = 0; i < 7; ++i) {
        sets[i].reallocate(fw, fh);
        // An unreadable frame becomes an all-zero set instead of failing the call; nothing here
        // returns 0 after clipping.
        if (getTileARGB_8u(frames[i], steps[i], W, H, x - kM, y - kM, sets[i], scratch) == 0)
            for (int k = 0; k < 3; ++k) kitSet_8u_C1(0, sets[i].plane(k), sets[i].step, sets[i].size());
    }
    std::array<Planes3<unsigned char>, 4> phases;
    for (Planes3<unsigned char>& p : phases) p.reallocate(fw, fh);
    superRes2X(SuperRes2XWindow<Planes3<unsigned char>>{sets.data(), 3, {&phases[0], &phases[1], &phases[2], &phases[3]}},
               SuperRes2XSettings{noiseLevels, preSharpen, baseWeights, slots, temporalBias, raw, chromaWeights});
    // These phases still carry their margins, so the write starts at (kM, kM).
    putPhasesARGB_8u(phases[0], phases[1], phases[2], phases[3], kM, kM, dst, dstStep, 2 * W, 2 * H, x, y, w, h,
                     raw == 0, scratch);
    return 1;
}
