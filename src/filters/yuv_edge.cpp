#include "filters/yuv_edge.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "filters/gauss_filters.h"
#include "image/plane_routines.h"
#include "kit/kit.h"
#include "kit/kit_engine.h"

namespace {

constexpr double kLumaSigmaThreshold = 0.45;
constexpr double kChromaThreshold = 0.4;
constexpr int kMaxRange = 6;
constexpr int kShiftMargin = 8;  // buffer margin of the chroma shift

bool above(float v, double t) { return static_cast<double>(v) > t; }

// The offset search of refineChroma on the rows of the inner region: per pixel
// the best-matching offset in visiting order, then the pixels whose luma matches
// its blur within the threshold (D = |G - Y| < threshold) get their own chroma
// back. Rows are independent.
struct RefineRows {
    static constexpr int kChunk = 256;

    const Plane<float>* g;
    const Plane<float>* y;
    const Plane<float>* u;
    const Plane<float>* v;
    Plane<float>* outU;
    Plane<float>* outV;
    int rx, ry, x0, x1, row0;
    float threshold;
    float weight[2 * kMaxRange + 1][2 * kMaxRange + 1];

    KIT_INLINE void operator()(int r) const {
        const int yy = row0 + r;
        const float* rowY = y->row(yy);
        const float* rowU0 = u->row(yy);
        const float* rowV0 = v->row(yy);
        float* ou = outU->row(yy);
        float* ov = outV->row(yy);
        float best[kChunk];
        for (int cx = x0; cx < x1; cx += kChunk) {
            const int n = std::min(kChunk, x1 - cx);
            for (int i = 0; i < n; ++i) best[i] = 1e9f;
            for (int dy = -ry; dy <= ry; ++dy) {
                const float* rowG = g->row(yy + dy) + cx;
                const float* rowU = u->row(yy + dy) + cx;
                const float* rowV = v->row(yy + dy) + cx;
                const float* ownY = rowY + cx;
                float* pu = ou + cx;
                float* pv = ov + cx;
                for (int dx = -rx; dx <= rx; ++dx) {
                    const float w = weight[dy + ry][dx + rx];
                    // Written as selects so that the loop vectorises.
                    for (int i = 0; i < n; ++i) {
                        const float c = std::fabs(rowG[i + dx] - ownY[i]) * w;
                        const bool better = c < best[i];
                        best[i] = better ? c : best[i];
                        pu[i] = better ? rowU[i + dx] : pu[i];
                        pv[i] = better ? rowV[i + dx] : pv[i];
                    }
                }
            }
            const float* rowG0 = g->row(yy);
            for (int i = cx; i < cx + n; ++i)
                if (std::fabs(rowG0[i] - rowY[i]) < threshold) {
                    ou[i] = rowU0[i];
                    ov[i] = rowV0[i];
                }
        }
    }
};

// U'(x, y) = U(x - dx, y - dy) with the edge pixels repeated, through a buffer
// with an 8-pixel margin.
void shiftPlane(Plane<float>& p, int dx, int dy) {
    const int w = p.width, h = p.height;
    Plane<float> buf(w + 2 * kShiftMargin, h + 2 * kShiftMargin);
    kitCopyReplicateBorder_32s_C1(reinterpret_cast<const kit32s*>(p.data), p.step, p.size(),
                                  reinterpret_cast<kit32s*>(buf.data), buf.step, buf.size(), kShiftMargin + dy,
                                  kShiftMargin + dx);
    kitCopy_32f_C1(buf.row(kShiftMargin) + kShiftMargin, buf.step, p.data, p.step, p.size());
}

}  // namespace

int guideRange(float radius) {
    const double r = static_cast<double>(radius) + 0.4;
    if (!(r >= 1.0)) return 0;  // below 1, negative or NaN
    if (r >= kMaxRange + 1) return kMaxRange;
    return static_cast<int>(r);
}

int LumaGuidedChroma::refineChroma(const Plane<float>& Y, const Plane<float>& U, const Plane<float>& V,
                                   Plane<float>& outU, Plane<float>& outV) const {
    const int W = Y.width, H = Y.height;
    // 1. G = Y blurred with the radii as sigmas; D = |G - Y| is formed where it
    //    is used (step 6).
    Plane<float> G;
    copyImage(Y, G);
    gaussBlur7_32f_C1I(G, radiusX, radiusY);

    // 2.
    copyImage(U, outU);
    copyImage(V, outV);

    // 3. Offset ranges and the inner region.
    const int rx = guideRange(radiusX), ry = guideRange(radiusY);
    if (W - 2 * rx <= 0 || H - 2 * ry <= 0) return 1;
    const float norm = static_cast<float>(rx + ry);

    // 4.-6.
    RefineRows k{};
    k.g = &G;
    k.y = &Y;
    k.u = &U;
    k.v = &V;
    k.outU = &outU;
    k.outV = &outV;
    k.rx = rx;
    k.ry = ry;
    k.x0 = rx;
    k.x1 = W - rx;
    k.row0 = ry;
    k.threshold = threshold;
    for (int dy = -ry; dy <= ry; ++dy)
        for (int dx = -rx; dx <= rx; ++dx) {
            // With rx = ry = 0 only (0, 0) exists and its weight is 1.
            const float dist = static_cast<float>(std::abs(dx) + std::abs(dy));
            k.weight[dy + ry][dx + rx] = norm > 0.0f ? 1.0f + 0.3f * dist / norm : 1.0f;
        }
    kit::runRows(k, H - 2 * ry, static_cast<std::size_t>(W) * sizeof(float) * 4, kit::Split::elementwise);
    return 1;
}

CYuvEdge::CYuvEdge() : luma(1.5f, 1.5f, 0.01f, 1.0, 1.0) {}

int CYuvEdge::processYUV(Plane<float>& Y, Plane<float>& U, Plane<float>& V) {
    if (U.width != Y.width || U.height != Y.height || V.width != Y.width || V.height != Y.height) return 0;

    // 1. Luma (the enhancer copies its source first, so it can write over it).
    if (above(luma.detailGain, 1.0) || above(luma.edgeGain, 1.0) || above(luma.sigmaX, kLumaSigmaThreshold) ||
        above(luma.sigmaY, kLumaSigmaThreshold))
        luma.process(Y, Y);

    // 2. Chroma blur.
    if (above(chromaSigmaX, kChromaThreshold) || above(chromaSigmaY, kChromaThreshold)) {
        gaussBlur7_32f_C1I(U, chromaSigmaX, chromaSigmaY);
        gaussBlur7_32f_C1I(V, chromaSigmaX, chromaSigmaY);
    }

    // 3. Chroma shift.
    if (chromaShiftX != 0 || chromaShiftY != 0) {
        chromaShiftX = std::clamp(chromaShiftX, -kYuvEdgeMaxShift, kYuvEdgeMaxShift);
        chromaShiftY = std::clamp(chromaShiftY, -kYuvEdgeMaxShift, kYuvEdgeMaxShift);
        if (Y.width > 0 && Y.height > 0) {
            shiftPlane(U, chromaShiftX, chromaShiftY);
            shiftPlane(V, chromaShiftX, chromaShiftY);
        }
    }

    // 4. Refinement.
    if (above(guide.radiusX, kChromaThreshold) || above(guide.radiusY, kChromaThreshold)) {
        Plane<float> workU, workV;
        guide.refineChroma(Y, U, V, workU, workV);
        // The work planes have U's and V's size: handing their blocks over is the
        // copy without the pass.
        std::swap(U, workU);
        std::swap(V, workV);
    }
    return 1;
}
