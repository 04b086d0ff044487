// The pass-through driver (passFramesBlock_16s_C3): the centre of a window of
// packed 16-bit frames converted to planes and back, no core in between. No
// export reaches it.
#include <vector>

#include "image/plane_routines.h"
#include "video/layouts/block_drivers.h"
#include "video/layouts/pixel_read_converters.h"
#include "video/layouts/pixel_write_converters.h"

int passFramesBlock_16s_C3(short* const* frames, int r, int width, int height, float, float, float, float, const int*,
                           float, const float*, int raw) {
    if (r < 0 || r > 3) return 0;
    std::vector<Planes3<short>> sets(2 * r + 1);
    for (int i = 0; i < 2 * r + 1; ++i) {
        sets[i].reallocate(width, height);
        getTileRGB_16s(frames[i], 3 * width, width, height, sets[i]);
    }
    // No core runs: the output is the centre frame's own planes.
    Planes3<short> out(width, height);
    copyImage(sets[r], out);
    putTileRGB_16s(out, frames[r], width, height, raw == 0);
    return 1;
}
