#include "video/deinterlace/deinterlace_tiles.h"

#include <array>
#include <cstddef>

#include "video/deinterlace/deinterlace_fields.h"

TileFields tileFields(ImRect tile, int W, int H) {
    const int x = tile.x, y = tile.y;
    const int w = x + tile.width > W ? W - x : tile.width;
    const int h = y + tile.height > H ? H - y : tile.height;
    int fh = h / 2 + 2 * TileFields::kTileMargin;
    if (fh % 2 != 0) ++fh;
    return TileFields{ImRect{x, y, w, h}, w + 2 * TileFields::kTileMargin, fh};
}

// Fields of the current parity are frames 1, 0 (earlier) and 3, 4 (later) at the
// current offset; the other-parity fields sit between them, one frame row lower.
// When the current field is the earlier of its frame, the other field of the
// centre frame is the nearest later field, otherwise the nearest earlier one.
std::array<FieldSource, 9> fieldSources(FieldPick pick) {
    const int cur = firstRow(pick.current);
    const int other = cur + 1;
    const bool currentFirst = pick.currentFirst();
    const int e1 = currentFirst ? 1 : 2, e3 = e1 - 1;
    const int l1 = currentFirst ? 2 : 3, l3 = l1 + 1;
    return {{{2, cur}, {e1, other}, {1, cur}, {e3, other}, {0, cur}, {l1, other}, {3, cur}, {l3, other}, {4, cur}}};
}

template <typename T>
int deinterlaceTile(const Plane<T>* const* frames, Plane<T>& out, ImRect tile, FieldPick pick,
                    const DeinterlaceSettings& settings, DeinterlaceCoreFn<T> core) {
    const int W = frames[0]->width, H = frames[0]->height;
    const TileFields t = tileFields(tile, W, H);
    if (t.empty()) return 1;

    std::array<Plane<T>, 9> fields;
    for (Plane<T>& f : fields) f.reallocate(t.width, t.height);
    Plane<T> A(t.width, t.height), B(t.width, t.height);

    const std::array<FieldSource, 9> sources = fieldSources(pick);
    for (std::size_t i = 0; i < 9; ++i) {
        const Plane<T>& frame = *frames[sources[i].frame];
        extractField(PlaneView<const T>{frame.data, frame.step, W, H}, t.x0(), t.y0(), sources[i].offset, fields[i]);
    }

    DeinterlaceSettings s = settings;
    s.showConfidence = 0;
    // the fields' samples of the tile: all that interleaveFields reads
    constexpr int m = TileFields::kTileMargin;
    FieldWindow<Plane<T>> window = FieldWindow<Plane<T>>::of(fields);
    window.needed = ImRect{m, m, t.tile.width, t.tile.height / 2};
    core(window, A, B, s);

    interleaveFields(A, B, m, m, PlaneView<T>{out.data, out.step, W, H}, t.tile, pick.current);
    return 1;
}

template int deinterlaceTile(const Plane<unsigned char>* const*, Plane<unsigned char>&, ImRect, FieldPick,
                             const DeinterlaceSettings&, DeinterlaceCoreFn<unsigned char>);
template int deinterlaceTile(const Plane<short>* const*, Plane<short>&, ImRect, FieldPick, const DeinterlaceSettings&,
                             DeinterlaceCoreFn<short>);
