#include "video/deinterlace/deinterlace_tiles.h"

#include <array>

#include "video/deinterlace/deinterlace_core.h"
#include "video/deinterlace/deinterlace_fields.h"

namespace {

// Margin of the work fields around the tile: columns, and field rows.
constexpr int kMargin = 38;

}  // namespace

// Fields of the current parity are frames 1, 0 (earlier) and 3, 4 (later) at the
// current offset; the other-parity fields sit between them, one frame row lower.
// When the current field is the earlier of its frame, the other field of the
// centre frame is the nearest later field, otherwise the nearest earlier one.
std::array<FieldSource, 9> fieldSources(int currentEven, int evenFirst) {
    const int cur = currentEven != 0 ? 0 : 1;
    const int other = cur + 1;
    const bool currentFirst = (currentEven != 0) == (evenFirst != 0);
    const int e1 = currentFirst ? 1 : 2, e3 = e1 - 1;
    const int l1 = currentFirst ? 2 : 3, l3 = l1 + 1;
    return {{{2, cur}, {e1, other}, {1, cur}, {e3, other}, {0, cur}, {l1, other}, {3, cur}, {l3, other}, {4, cur}}};
}

namespace {

void extractField(const Plane<short>& frame, int W, int H, int x0, int y0, int offset, Plane<short>& field) {
    extractField_16s(frame.data, frame.step, W, H, x0, y0, offset, field);
}
void extractField(const Plane<unsigned char>& frame, int W, int H, int x0, int y0, int offset,
                  Plane<unsigned char>& field) {
    extractField_8u(frame.data, frame.step, W, H, x0, y0, offset, field);
}
void interleaveFields(const Plane<short>& A, const Plane<short>& B, Plane<short>& out, int W, int H, int x, int y,
                      int w, int h, int parity) {
    interleaveFields_16s(A, B, kMargin, kMargin, out.data, out.step, W, H, x, y, w, h, parity);
}
void interleaveFields(const Plane<unsigned char>& A, const Plane<unsigned char>& B, Plane<unsigned char>& out, int W,
                      int H, int x, int y, int w, int h, int parity) {
    interleaveFields_8u(A, B, kMargin, kMargin, out.data, out.step, W, H, x, y, w, h, parity);
}

template <typename T, typename Core>
int deinterlaceTile(Core core, const Plane<T>* const* frames, Plane<T>* out, int x, int y, int w, int h,
                    int currentEven, int evenFirst, float noiseLevel, float baseWeight, int candidates,
                    float temporalBias) {
    const int W = frames[0]->width, H = frames[0]->height;
    if (x + w > W) w = W - x;
    if (y + h > H) h = H - y;
    if (w <= 0 || h <= 0) return 1;

    const int fw = w + 2 * kMargin;
    int fh = h / 2 + 2 * kMargin;
    if (fh % 2 != 0) ++fh;

    std::array<Plane<T>, 9> fields;
    for (Plane<T>& f : fields) f.reallocate(fw, fh);
    Plane<T> A(fw, fh), B(fw, fh);

    const std::array<FieldSource, 9> sources = fieldSources(currentEven, evenFirst);
    for (int i = 0; i < 9; ++i)
        extractField(*frames[sources[i].frame], W, H, x - kMargin, y - 2 * kMargin, sources[i].offset, fields[i]);

    core(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6], fields[7], fields[8], A, B,
         noiseLevel, baseWeight, candidates, temporalBias, 0);

    const int parity = currentEven != 0 ? 0 : 1;
    interleaveFields(A, B, *out, W, H, x, y, w, h, parity);
    return 1;
}

}  // namespace

int deinterlaceTileWith_16s(DeinterlaceCore16s core, const Plane<short>* const* frames, int /*count*/,
                            Plane<short>* out, int x, int y, int w, int h, int currentEven, int evenFirst,
                            float noiseLevel, float baseWeight, int candidates, float temporalBias) {
    return deinterlaceTile(core, frames, out, x, y, w, h, currentEven, evenFirst, noiseLevel, baseWeight, candidates,
                           temporalBias);
}

int deinterlaceTileWith_8u(DeinterlaceCore8u core, const Plane<unsigned char>* const* frames, int /*count*/,
                           Plane<unsigned char>* out, int x, int y, int w, int h, int currentEven, int evenFirst,
                           float noiseLevel, float baseWeight, int candidates, float temporalBias) {
    return deinterlaceTile(core, frames, out, x, y, w, h, currentEven, evenFirst, noiseLevel, baseWeight, candidates,
                           temporalBias);
}

int deinterlaceTile_16s(const Plane<short>* const* frames, int count, Plane<short>* out, int x, int y, int w, int h,
                        int currentEven, int evenFirst, float noiseLevel, float baseWeight, int candidates,
                        float temporalBias) {
    return deinterlaceTileWith_16s(deinterlaceCore_16s, frames, count, out, x, y, w, h, currentEven, evenFirst,
                                   noiseLevel, baseWeight, candidates, temporalBias);
}

int deinterlaceTile_8u(const Plane<unsigned char>* const* frames, int count, Plane<unsigned char>* out, int x, int y,
                       int w, int h, int currentEven, int evenFirst, float noiseLevel, float baseWeight, int candidates,
                       float temporalBias) {
    return deinterlaceTileWith_8u(deinterlaceCore_8u, frames, count, out, x, y, w, h, currentEven, evenFirst,
                                  noiseLevel, baseWeight, candidates, temporalBias);
}
