#include "video/superres/tile_drivers_2x.h"

#include <array>

#include "video/superres/super_res_2x.h"
#include "video/superres/tile_converters.h"

namespace {

constexpr int kWindow = 7;
constexpr int kCentre = kWindow / 2;
// Margin of a work tile around the tile's own samples.
constexpr int kTileMargin = 38;

template <typename T>
bool usable(const Plane<T>* p) {
    return p != nullptr && p->width > 0 && p->height > 0 && p->data != nullptr && p->holds();
}

int runCore(Plane<short>* frames, Plane<short>* const phases[4], const float noise[4], float preSharpen,
            const float baseWeights[4], const int slots[2], const float temporal[4]) {
    return superRes2X_16s(frames, kCentre, *phases[0], *phases[1], *phases[2], *phases[3], noise, preSharpen,
                          baseWeights, slots, temporal, 0);
}

int runCore(Plane<unsigned char>* frames, Plane<unsigned char>* const phases[4], const float noise[4], float preSharpen,
            const float baseWeights[4], const int slots[2], const float temporal[4]) {
    return superRes2X_8u(frames, kCentre, *phases[0], *phases[1], *phases[2], *phases[3], noise, preSharpen,
                         baseWeights, slots, temporal, 0);
}

template <typename T>
int superRes2XTile(const Plane<T>* const frames[], int count, int x, int y, int w, int h, Plane<T>* out,
                   const float noise[4], float preSharpen, const float baseWeights[4], const int slots[2],
                   const float temporal[4]) {
    if (count != kWindow) return 0;
    const Plane<T>* centre = frames[kCentre];
    if (!usable(centre) || out == nullptr) return 0;
    const int W = centre->width, H = centre->height;
    if (x < 0 || y < 0 || x >= W || y >= H || w <= 0 || h <= 0) return 0;
    if (w > W - x) w = W - x;
    if (h > H - y) h = H - y;
    const int fw = w + 2 * kTileMargin;
    const int fh = (h + 2 * kTileMargin + 1) / 2 * 2;

    std::array<Plane<T>, kWindow> tiles;
    for (int i = 0; i < kWindow; ++i) {
        const Plane<T>* src = frames[i];
        if (!usable(src) || src->width != W || src->height != H) src = centre;
        tiles[i].reallocate(fw, fh);
        getTileBordered(*src, x - kTileMargin, y - kTileMargin, tiles[i]);
    }
    Plane<T> p00(fw, fh), p10(fw, fh), p01(fw, fh), p11(fw, fh);
    Plane<T>* const phases[4] = {&p00, &p10, &p01, &p11};
    runCore(tiles.data(), phases, noise, preSharpen, baseWeights, slots, temporal);
    putPhaseTile(p00, p10, p01, p11, kTileMargin, kTileMargin, *out, x, y, w, h);
    return 1;
}

}  // namespace

int superRes2XTile_16s(const Plane<short>* const frames[], int count, int x, int y, int w, int h, Plane<short>* out,
                       const float noise[4], float preSharpen, const float baseWeights[4], const int slots[2],
                       const float temporal[4]) {
    return superRes2XTile(frames, count, x, y, w, h, out, noise, preSharpen, baseWeights, slots, temporal);
}

int superRes2XTile_8u(const Plane<unsigned char>* const frames[], int count, int x, int y, int w, int h,
                      Plane<unsigned char>* out, const float noise[4], float preSharpen, const float baseWeights[4],
                      const int slots[2], const float temporal[4]) {
    return superRes2XTile(frames, count, x, y, w, h, out, noise, preSharpen, baseWeights, slots, temporal);
}
