// The packed-RGB whole-frame drivers of the three-plane 2x cores
// (superRes2X3Tile_8u_C3: the weighted three-plane core; superRes2XGaussTile_8u_C3:
// the Gaussian-weighted core). No export reaches them.
#include <array>

#include "video/layouts/block_drivers.h"
#include "video/layouts/pixel_read_converters.h"
#include "video/layouts/pixel_write_converters.h"
#include "video/superres/super_res_2x_p3.h"
#include "video/superres/super_res_gauss.h"

namespace {

// Seven whole frames converted into sets, four phase sets of the frame size, the
// core, and the phases written into the 2W x 2H packed output.
template <typename Core>
int runWholeFrames(const unsigned char* const* frames, int W, int H, unsigned char* dst, int raw, Core core) {
    std::array<Planes3<unsigned char>, 7> sets;
    Planes3<unsigned char> scratch;
    for (int i = 0; i < 7; ++i) {
        sets[i].reallocate(W, H);
        getTileC3_8u(frames[i], 3 * W, W, H, sets[i], scratch);
    }
    std::array<Planes3<unsigned char>, 4> phases;
    for (Planes3<unsigned char>& p : phases) p.reallocate(W, H);
    core(sets.data(), phases.data());
    putPhasesC3_8u(phases[0], phases[1], phases[2], phases[3], dst, 6 * W, 2 * W, 2 * H, raw == 0, scratch);
    return 1;
}

}  // namespace

int superRes2X3Tile_8u_C3(const unsigned char* const* frames, int refIndex, int W, int H, unsigned char* dst,
                          const float noiseLevels[4], float preSharpen, const float baseWeights[4],
                          const float chromaWeights[4], const int slots[2], const float temporalBias[4],
                          const float spatialSigma[4], const float temporalSigma[4], int raw) {
    if (refIndex != 3) return 0;
    return runWholeFrames(frames, W, H, dst, raw, [&](Planes3<unsigned char>* sets, Planes3<unsigned char>* p) {
        const SuperRes2XSettings settings{noiseLevels,  preSharpen, baseWeights,  slots,        temporalBias,
                                          raw,          chromaWeights, spatialSigma, temporalSigma};
        superRes2X(SuperRes2XWindow<Planes3<unsigned char>>{sets, 3, {&p[0], &p[1], &p[2], &p[3]}}, settings);
    });
}

int superRes2XGaussTile_8u_C3(const unsigned char* const* frames, int refIndex, int W, int H, unsigned char* dst,
                              const float noiseLevels[4], const float baseWeights[4], int n, int raw) {
    if (refIndex != 3) return 0;
    return runWholeFrames(frames, W, H, dst, raw, [&](Planes3<unsigned char>* sets, Planes3<unsigned char>* p) {
        superRes2XGauss_8u_P3(sets, 3, p[0], p[1], p[2], p[3], noiseLevels, baseWeights, n, raw);
    });
}
