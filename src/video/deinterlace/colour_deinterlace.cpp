#include "video/deinterlace/colour_deinterlace.h"

#include <array>

#include "kit/kit.h"
#include "video/deinterlace/deinterlace_core.h"
#include "video/deinterlace/deinterlace_core2.h"
#include "video/deinterlace/deinterlace_fields.h"
#include "video/deinterlace/deinterlace_tiles.h"

namespace {

using U8 = unsigned char;
using P3 = Planes3<U8>;

// Margin of the tile driver's work fields around the tile: columns, and field rows.
constexpr int kMargin = 38;

// The nine whole fields of a packed RGB window, the two output fields and the
// shared conversion scratch, all W x H / 2.
struct FrameFields {
    std::array<P3, 9> in;
    P3 A, B, scratch;
    FrameFields(int w, int h) : A(w, h), B(w, h), scratch(w, h) {
        for (P3& f : in) f.reallocate(w, h);
    }
};

void extractFrameFields(unsigned char* const* frames, int W, int H, int currentEven, int evenFirst,
                        FrameFields& f) {
    const std::array<FieldSource, 9> sources = fieldSources(currentEven, evenFirst);
    for (int i = 0; i < 9; ++i)
        extractFieldC3_8u(frames[sources[i].frame], W, H, sources[i].offset, f.in[i], f.scratch);
}

}  // namespace

int deinterlaceTile_8u_AC4(const unsigned char* const* frames, const int* steps, int /*unused*/, unsigned char* out,
                           int outStep, int W, int H, int x, int y, int w, int h, int currentEven, int evenFirst,
                           float noiseLevel, float baseWeight, int candidates, float temporalBias,
                           int showConfidence) {
    if (x < 0 || y < 0 || x >= W || y >= H) return 0;
    if (x + w > W) w = W - x;
    if (y + h > H) h = H - y;
    if (w <= 0 || h <= 0) return 0;

    const int fw = w + 2 * kMargin;
    int fh = h / 2 + 2 * kMargin;
    if (fh % 2 != 0) ++fh;

    std::array<Plane<U8>, 9> grey;
    for (Plane<U8>& g : grey) g.reallocate(fw, fh);
    Plane<U8> A(fw, fh), B(fw, fh);
    P3 current(fw, fh), other(fw, fh), scratch(fw, fh);

    const std::array<FieldSource, 9> sources = fieldSources(currentEven, evenFirst);
    const int x0 = x - kMargin, y0 = y - 2 * kMargin;
    for (int i = 0; i < 9; ++i) {
        const int f = sources[i].frame;
        extractFieldGrey_8u_AC4(frames[f], steps[f], W, H, x0, y0, sources[i].offset, grey[i]);
    }
    extractFieldYCbCr_8u_AC4(frames[sources[0].frame], steps[sources[0].frame], W, H, x0, y0, sources[0].offset,
                             current, scratch);

    deinterlaceCore_8u(grey[0], grey[1], grey[2], grey[3], grey[4], grey[5], grey[6], grey[7], grey[8], A, B,
                       noiseLevel, baseWeight, candidates, temporalBias, showConfidence);

    // Luma from the core; the rebuilt rows' chroma is the rounded mean of the
    // current rows above and below.
    const ImSize rows{w, h / 2 + 1};
    kitCopy_8u_C1(A.row(kMargin) + kMargin, A.step, current.row(0, kMargin) + kMargin, current.step, rows);
    kitCopy_8u_C1(B.row(kMargin) + kMargin, B.step, other.row(0, kMargin) + kMargin, other.step, rows);
    for (int k = 1; k < 3; ++k)
        kitAdd_8u_C1Sfs(current.row(k, kMargin) + kMargin, current.step, current.row(k, kMargin + 1) + kMargin,
                        current.step, other.row(k, kMargin) + kMargin, other.step, rows, 1);

    const int parity = currentEven != 0 ? 0 : 1;
    interleaveFieldsARGB_8u(current, other, kMargin, kMargin, out, outStep, W, H, x, y, w, h, parity,
                            showConfidence == 0 ? 1 : 0, scratch);
    return 1;
}

int deinterlaceFrame_8u_P3(unsigned char* const* frames, int W, int H, int currentEven, int evenFirst,
                           float noiseLevel, float baseWeight, float chromaWeight, int candidates, float temporalBias,
                           const float* sigmas, int showConfidence) {
    FrameFields f(W, H / 2);
    extractFrameFields(frames, W, H, currentEven, evenFirst, f);
    deinterlaceCore_8u_P3(f.in[0], f.in[1], f.in[2], f.in[3], f.in[4], f.in[5], f.in[6], f.in[7], f.in[8], f.A, f.B,
                          noiseLevel, baseWeight, chromaWeight, candidates, temporalBias, sigmas, showConfidence);
    interleaveFieldsC3_8u(f.A, f.B, frames[2], W, H, currentEven != 0 ? 0 : 1, showConfidence == 0 ? 1 : 0,
                          f.scratch);
    return 1;
}

int deinterlaceFrame2_8u_P3(unsigned char* const* frames, int W, int H, int currentEven, int evenFirst, int mode,
                            float levelB, float levelA, int n) {
    FrameFields f(W, H / 2);
    extractFrameFields(frames, W, H, currentEven, evenFirst, f);
    deinterlaceCore2_8u_P3(f.in[0], f.in[1], f.in[2], f.in[3], f.in[4], f.in[5], f.in[6], f.in[7], f.in[8], f.A, f.B,
                           mode == 1 ? 1 : 0, levelA, levelB, 1.0f, 0.05f, n);
    interleaveFieldsC3_8u(f.A, f.B, frames[2], W, H, currentEven != 0 ? 0 : 1, mode == 0 ? 1 : 0, f.scratch);
    return 1;
}
