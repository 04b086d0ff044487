/*
 * Both motion-compensated entry points run through one core, fuse. It checks the window and may
 * search the velocity. It then sharpens every frame's luma in place, fills one candidate buffer
 * from a spatial pass and a temporal pass, and blends the result into out. Smoothing holds the
 * only difference between the entry points: a null sigma pointer picks the box-smoothed
 * generators, a non-null one the Gaussian ones. The order matters. The velocity must be measured
 * before sharpening, and out must hold the sharpened centre before any generator runs, since each
 * generator reads the current pixel from out.
 */
#include "video/fusion/fuse_frames_mc.h"

#include <cstddef>

#include "image/plane_routines.h"
#include "kit/kit.h"
#include "video/candidates/block_candidates.h"
#include "video/candidates/candidate_buffers.h"
#include "video/candidates/motion_search.h"
#include "video/fusion/fusion_plan.h"
#include "video/superres/direction_pairs.h"
#include "video/superres/plane_triple.h"

namespace {

using U8 = unsigned char;

// The largest half window accepted, so at most 9 frames are read.
constexpr int kMaxHalfWindow = 4;
// Upper bound on S + T, the slot count of one candidate buffer.
constexpr int kMaxSlots = 12;
// Added to a x range on each side to form the margins mX and mY.
constexpr int kBorder = 8;
// Below this noise level the output is a plain copy of the centre.
constexpr float kNoiseGate = 0.50001f;

// The cost smoothing of the candidates: the 5 x 5 box, or Gaussians of the given
// widths (spatial, temporal).
struct Smoothing {
    // sigmas[0] is the spatial width and sigmas[1] the temporal one; the pointer is not owned and
    // must stay valid for the call.
    const float* sigmas;  // null: box
};

// Picks the box or Gaussian generator for one spatial candidate. The factors are narrowed to 8
// bits, which holds because fusion_plan::factors only yields 0..255.
void spatialCandidate(const Smoothing& s, const Planes3<U8>& cur, const Planes3<U8>& ref, int chroma, int factor,
                      int x, int y, int xA, int yA, int xB, int yB, Plane<U8>& cost, Planes3<U8>& value,
                      Plane<U8>& companion, Plane<U8>& scratch) {
    if (s.sigmas == nullptr)
        mcCandidate1_8u_P3(cur, ref, static_cast<U8>(chroma), static_cast<U8>(factor), x, y, xA, yA, xB, yB, cost,
                           value, companion, scratch);
    else
        mcCandidate1W_8u_P3(cur, ref, s.sigmas[0], static_cast<U8>(chroma), static_cast<U8>(factor), x, y, xA, yA, xB,
                            yB, cost, value, companion, scratch);
}

// The same choice for a frame pair, reading refA at (xA, yA) and refB at (xB, yB); the Gaussian
// path uses the temporal width sigmas[1].
void temporalCandidate(const Smoothing& s, const Planes3<U8>& cur, const Planes3<U8>& refA, const Planes3<U8>& refB,
                       int chroma, int factor, int x, int y, int xA, int yA, int xB, int yB, Plane<U8>& cost,
                       Planes3<U8>& value, Plane<U8>& companion, Plane<U8>& scratch) {
    if (s.sigmas == nullptr)
        mcCandidate2_8u_P3(cur, refA, refB, static_cast<U8>(chroma), static_cast<U8>(factor), x, y, xA, yA, xB, yB,
                           cost, value, companion, scratch);
    else
        mcCandidate2W_8u_P3(cur, refA, refB, s.sigmas[1], static_cast<U8>(chroma), static_cast<U8>(factor), x, y, xA,
                            yA, xB, yB, cost, value, companion, scratch);
}

// S counts the spatial slots and T the temporal ones; the result is 0 for a rejected window and 1
// otherwise.
int fuse(Planes3<U8>* frames, int a, Planes3<U8>& out, float noiseLevel, float preSharpen, float baseWeight,
         float chromaWeight, const int slots[2], float temporalBias, const Smoothing& smoothing, const int range[2],
         int showConfidence) {
    if (a < 0) return 0;
    Planes3<U8>& centre = frames[a];
    const int S = slots[0], T = slots[1];
    // The margins are computed in 64 bits so that a large a x range cannot overflow before the
    // size test; for example, a = 2 with range 4 gives 2 x 4 + 8 = 16.
    const long long mX = static_cast<long long>(a) * range[0] + kBorder;
    const long long mY = static_cast<long long>(a) * range[1] + kBorder;
    // A centre 100 wide with mX = 16 leaves w = 68; a negative w or h fails the w < 2 test.
    const long long w = centre.width - 2 * mX, h = centre.height - 2 * mY;
    // The S + T test also rejects two valid counts whose sum is too large, such as S = 8 and T =
    // 6.
    if (a > kMaxHalfWindow || range[0] < 0 || range[1] < 0 || w < 2 || h < 2 || S < 1 || T < 1 ||
        S > kMaxSlots || T > kMaxSlots || S + T > kMaxSlots || !fusion_plan::framesHoldCentre(frames, a)) {
        copyImage(centre, out);
        return 0;
    }
    // The gate comes after validation, so a rejected window still returns 0 at low noise, and both
    // copies happen before any sharpening.
    if (noiseLevel < kNoiseGate) {
        copyImage(centre, out);
        return 1;
    }

    // These casts are exact, because w >= 2 keeps each margin below half the centre's int width or
    // height.
    const int x0 = static_cast<int>(mX), y0 = static_cast<int>(mY);
    const ImSize inner{static_cast<int>(w), static_cast<int>(h)};
    const bool useTemporal = fusion_plan::temporalOn(temporalBias);
    const bool useSpatial = fusion_plan::spatialOn(temporalBias);

    // vx and vy stay 0 when the temporal pass is off; only that pass reads them.
    int vx = 0, vy = 0;
    if (useTemporal) searchVelocityN_8u_P3(frames, a, x0, y0, &inner, range[0], range[1], &vx, &vy);

    {
        PlaneTriple<U8> triple;
        const float amounts[3] = {preSharpen, 1.0f, 1.0f};
        // The centre is sharpened too, so both centre and out carry sharpened luma from here on.
        for (int i = 0; i <= 2 * a; ++i) triple.sharpen_8u_P3(frames[i], amounts, 0);
    }

    const int n = S + T;
    // Spatial candidates compete only for slots 0..S-1 and temporal ones only for S..n-1, so
    // neither kind can push the other out.
    CCandidates8uP3 buffer(inner.width, inner.height, x0, y0, n, true, showConfidence != 0);
    // These work planes are reused by every generator call, and each result is inserted before the
    // next call.
    Planes3<U8> value(inner.width, inner.height);
    Plane<U8> cost(inner.width, inner.height), scratch(inner.width, inner.height),
        companion(inner.width, inner.height);

    // Every generator reads the current pixel from out.
    copyImage(centre, out);

    // For example, bias 0.75 gives spatial = trunc(2 x 0.75 x 64) = 96 and temporal = 64, which
    // raises the spatial costs by half.
    const fusion_plan::Factors f = fusion_plan::factors(temporalBias, chromaWeight);

    if (useSpatial) {
        for (const DirectionPair d : directionPairs[0]) {
            spatialCandidate(smoothing, out, centre, f.chroma, f.spatial, x0, y0, x0 + d.dx, y0 + d.dy, x0 - d.dx,
                             y0 - d.dy, cost, value, companion, scratch);
            buffer.insertCandidate(cost, value, companion, 0, S - 1);
        }
    }

    if (useTemporal) {
        // The set depends only on the velocity, so all levels use the same set.
        const fusion_plan::DeviationSet set = fusion_plan::deviationSet(vx, vy);
        // Level k pairs the frames k before and k after the centre; with a = 0 this loop does not
        // run.
        for (int k = 1; k <= a; ++k) {
            const Planes3<U8>& earlier = frames[a - k];
            const Planes3<U8>& later = frames[a + k];
            // The same list serves ty and tx; for example, the still set with a = 3 yields 49 + 25
            // + 25 = 99 candidates.
            for (const int ty : fusion_plan::deviations(set, k))
                for (const int tx : fusion_plan::deviations(set, k)) {
                    // The deviation is added on the earlier frame and subtracted on the later one,
                    // so the two read points stay mirrored about p.
                    temporalCandidate(smoothing, out, earlier, later, f.chroma, f.temporal, x0, y0,
                                      x0 - k * vx + tx, y0 - k * vy + ty, x0 + k * vx - tx, y0 + k * vy - ty, cost,
                                      value, companion, scratch);
                    buffer.insertCandidate(cost, value, companion, S, n - 1);
                }
        }
    }

    // out still holds the sharpened centre here, and that centre is what the blend weighs with
    // baseWeight.
    buffer.blendCandidates(noiseLevel, baseWeight, out, nullptr, 0, 9999);

    if (showConfidence != 0) {
        // Plane 2 is addressed at the inner origin (x0, y0) through out's step, and the confidence
        // then overwrites the blended chroma there.
        U8* at = plane_detail::offsetBytes(out.plane2, static_cast<std::ptrdiff_t>(y0) * out.step) + x0;
        kitCopy_8u_C1(buffer.confidence.data, buffer.confidence.step, at, out.step, inner);
    }
    return 1;
}

}  // namespace

// For example, a = 3 with range 5 gives 3 x 5 + 8 = 23, the margin fuse uses on that axis.
int searchMargin(int a, int range) { return a * range + kBorder; }

int fuseFramesMC_8u_P3(Planes3<unsigned char>* frames, int a, Planes3<unsigned char>& out, float noiseLevel,
                       float preSharpen, float baseWeight, float chromaWeight, const int candidateSlots[2],
                       float temporalBias, const int searchRange[2], int showConfidence) {
    return fuse(frames, a, out, noiseLevel, preSharpen, baseWeight, chromaWeight, candidateSlots, temporalBias,
                Smoothing{nullptr}, searchRange, showConfidence);
}

// costSigmas must hold two values, one for each pass.
int fuseFramesMCW_8u_P3(Planes3<unsigned char>* frames, int a, Planes3<unsigned char>& out, float noiseLevel,
                        float preSharpen, float baseWeight, float chromaWeight, const int candidateSlots[2],
                        float temporalBias, const float costSigmas[2], const int searchRange[2],
                        int showConfidence) {
    return fuse(frames, a, out, noiseLevel, preSharpen, baseWeight, chromaWeight, candidateSlots, temporalBias,
                Smoothing{costSigmas}, searchRange, showConfidence);
}
