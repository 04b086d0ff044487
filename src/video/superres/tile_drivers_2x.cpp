/*
 * Runs the 2x core on one tile of a seven-frame window and writes the result into a 2x output
 * plane. Each frame is cut into a work tile with a 38-sample replicated margin around the
 * requested tile. The core fills four phase planes of that size, and putPhaseTile copies only the
 * tile's own samples out of them.
 */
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

}  // namespace

template <typename T>
int superRes2XTile(const Plane<T>* const frames[], int count, int x, int y, int w, int h, Plane<T>* out,
                   const float noise[4], float preSharpen, const float baseWeights[4], const int slots[2],
                   const float temporal[4]) {
    if (count != kWindow) return 0;
    const Plane<T>* centre = frames[kCentre];
    if (!usable(centre) || out == nullptr) return 0;
    const int W = centre->width, H = centre->height;
    if (x < 0 || y < 0 || x >= W || y >= H || w <= 0 || h <= 0) return 0;
    // The tile is clipped to the frame at the right and bottom; its origin must already lie inside
    // the frame.
    if (w > W - x) w = W - x;
    if (h > H - y) h = H - y;
    const int fw = w + 2 * kTileMargin;
    // The work height is rounded up to even: h = 5 gives (5 + 76 + 1) / 2 * 2 = 82, and h = 4
    // gives 81 / 2 * 2 = 80.
    const int fh = (h + 2 * kTileMargin + 1) / 2 * 2;

    std::array<Plane<T>, kWindow> tiles;
    for (int i = 0; i < kWindow; ++i) {
        const Plane<T>* src = frames[i];
        // A missing or differently sized frame is replaced by the centre, so the core always
        // receives seven tiles of one size.
        if (!usable(src) || src->width != W || src->height != H) src = centre;
        tiles[i].reallocate(fw, fh);
        getTileBordered(*src, x - kTileMargin, y - kTileMargin, tiles[i]);
    }
    Plane<T> p00(fw, fh), p10(fw, fh), p01(fw, fh), p11(fw, fh);
    // Only the tile's own samples of the phases are put into the output.
    const SuperRes2XWindow<Plane<T>> window{
        tiles.data(), kCentre, {&p00, &p10, &p01, &p11}, ImRect{kTileMargin, kTileMargin, w, h}};
    superRes2X(window, SuperRes2XSettings{noise, preSharpen, baseWeights, slots, temporal});
    putPhaseTile(p00, p10, p01, p11, kTileMargin, kTileMargin, *out, x, y, w, h);
    return 1;
}

template int superRes2XTile(const Plane<unsigned char>* const[], int, int, int, int, int, Plane<unsigned char>*,
                            const float[4], float, const float[4], const int[2], const float[4]);
template int superRes2XTile(const Plane<short>* const[], int, int, int, int, int, Plane<short>*, const float[4], float,
                            const float[4], const int[2], const float[4]);
