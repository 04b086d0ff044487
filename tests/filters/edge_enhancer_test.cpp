#include "filters/edge_enhancer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "filters/filter_test_util.h"
#include "filters/gauss_kernels.h"
#include "image/plane_routines.h"
#include "support/code_path.h"
#include "support/thread_count.h"
#include "kit/kit.h"

namespace {

using namespace kelvo_test;

const float kBelow = std::nextafter(0.4f, 0.0f);  // not blurred
const float kAt = 0.4f;                           // just above 0.4: blurred

// The separable 7-tap smoothing of the enhancer: column pass into rows 3..h-4,
// row pass into columns 3..w-4 of those rows, src itself on the 3-pixel frame.
// A null kernel leaves that axis unfiltered.
DenseImage<float> smooth7(const DenseImage<float>& src, const float* kv, const float* kh) {
    const int w = src.w, h = src.h;
    DenseImage<float> mid = src, out = src;
    if (w <= 6 || h <= 6) return out;
    if (kv != nullptr) floatPass(src, mid, floatKernel(kv, 7), true, 0, 3, w, h - 6);
    if (kh != nullptr) {
        floatPass(mid, out, floatKernel(kh, 7), false, 3, 3, w - 6, h - 6);
    } else {
        for (int y = 3; y < h - 3; ++y)
            for (int x = 3; x < w - 3; ++x) out.at(x, y) = mid.at(x, y);
    }
    return out;
}

struct Settings {
    float sx, sy, soft, edgeGain, detailGain, clip;
};

struct Reference {
    DenseImage<float> base, detail, edge, result;
};

// The enhancer written out pixel by pixel on W.
Reference enhance(const DenseImage<float>& W, const Settings& s) {
    const int w = W.w, h = W.h;
    Reference r;
    r.base = smooth7(W, gaussAxisFiltered(s.sy) ? gaussKernel7(s.sy) : nullptr,
                     gaussAxisFiltered(s.sx) ? gaussKernel7(s.sx) : nullptr);
    r.detail = DenseImage<float>(w, h);
    DenseImage<float> mx = W, mn = W, range(w, h);
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            float a = W.at(x, y), b = a;
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i) {
                    a = std::max(a, W.at(x + i, y + j));
                    b = std::min(b, W.at(x + i, y + j));
                }
            mx.at(x, y) = a;
            mn.at(x, y) = b;
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            r.detail.at(x, y) = W.at(x, y) - r.base.at(x, y);
            range.at(x, y) = mx.at(x, y) - mn.at(x, y);
        }
    const DenseImage<float> S = smooth7(range, gaussKernel7(2.0f * s.sy), gaussKernel7(2.0f * s.sx));
    const float soft = std::max(s.soft, kEnhEdgeMinSoftness);
    r.edge = DenseImage<float>(w, h);
    r.result = DenseImage<float>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float a = mx.at(x, y) - W.at(x, y), b = W.at(x, y) - mn.at(x, y);
            r.edge.at(x, y) = (a < b ? a : b) / (S.at(x, y) + soft);
            float g = r.edge.at(x, y) * s.edgeGain;
            if (s.clip < 99.0f && g > s.clip) g = s.clip;
            r.result.at(x, y) = (g + s.detailGain) * r.detail.at(x, y) + r.base.at(x, y);
        }
    return r;
}

// An enhancer with the settings s.
struct Made : EnhEdge {
    explicit Made(const Settings& s, double scaleX = 1.0, double scaleY = 1.0)
        : EnhEdge(s.sx, s.sy, s.soft, scaleX, scaleY) {
        edgeGain = s.edgeGain;
        detailGain = s.detailGain;
        edgeClip = s.clip;
    }
};

// A picture with edges and texture, so that every term of the enhancer matters.
DenseImage<float> picture(int w, int h, unsigned seed) {
    DenseImage<float> d = randomImage<float>(w, h, seed, 0.0, 0.2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) d.at(x, y) += (x * 3 + y * 2 > w + h ? 0.6f : 0.1f);
    return d;
}

void expectSame(const DenseImage<float>& got, const DenseImage<float>& want, const char* what) {
    ASSERT_EQ(got.w, want.w) << what;
    ASSERT_EQ(got.h, want.h) << what;
    for (int y = 0; y < want.h; ++y)
        for (int x = 0; x < want.w; ++x)
            ASSERT_EQ(got.at(x, y), want.at(x, y)) << what << " at " << x << "," << y;
}

// Base, detail, edge map and result match the reference bit for bit on both code
// paths, for blurred and unblurred axes (0.4 blurs, the float below does not),
// with and without the clip, and on planes too small for the 7-tap passes
// (which come back as W).
TEST(EnhEdge, MatchesThePlainReference) {
    const Settings settings[] = {
        {1.5f, 1.5f, 0.01f, 2.0f, 1.5f, 1000.0f},  {0.3f, 1.2f, 0.001f, 4.0f, 1.0f, 98.9f},
        {1.0f, kAt, 0.0001f, 3.0f, 2.0f, 0.5f},    {2.4f, kBelow, 0.05f, 0.0f, 0.5f, 99.0f},
        {kAt, 0.9f, 0.0f, 1.0f, 1.25f, 0.2f},
    };
    const int sizes[][2] = {{13, 11}, {9, 17}, {31, 7}, {6, 20}, {20, 6}, {1, 1}, {2, 3}};
    forEachCodePath([&] {
        unsigned seed = 7;
        for (const auto& sz : sizes)
            for (const Settings& s : settings) {
                SCOPED_TRACE(testing::Message() << sz[0] << "x" << sz[1] << " sigma " << s.sx << "," << s.sy
                                                << " clip " << s.clip);
                const DenseImage<float> W = picture(sz[0], sz[1], seed++);
                const Reference ref = enhance(W, s);
                Made e(s);
                Plane<float> src = planeOf(W), dst;
                EXPECT_EQ(e.process(src, dst), 1);
                EXPECT_EQ(e.width, sz[0]);
                EXPECT_EQ(e.height, sz[1]);
                expectSame(denseOf(e.base), ref.base, "base");
                expectSame(denseOf(e.detail), ref.detail, "detail");
                expectSame(denseOf(e.edge), ref.edge, "edge");
                expectSame(denseOf(dst), ref.result, "result");
                expectSame(denseOf(src), W, "source");
                if (sz[0] <= 6 || sz[1] <= 6) expectSame(denseOf(dst), W, "small plane");
            }
    });
}

// Planes large enough for the team: the row bands (their frames, the range and
// the edge map at band edges, the smoothed range held per band) give the
// reference's bits on one thread and many, also when dst is the source.
TEST(EnhEdge, RowBandsOnTheTeamMatchThePlainReference) {
    const Settings settings[] = {{1.25f, 1.25f, 0.0001f, 3.0f, 1.0f, 1000.0f}, {0.9f, 2.1f, 0.01f, 2.0f, 1.5f, 0.5f}};
    const int sizes[][2] = {{300, 211}, {97, 640}};
    forEachCodePath([&] {
        unsigned seed = 31;
        for (const auto& sz : sizes)
            for (const Settings& s : settings) {
                const DenseImage<float> W = picture(sz[0], sz[1], seed++);
                const Reference ref = enhance(W, s);
                for (int threads : {1, 8}) {
                    SCOPED_TRACE(testing::Message() << sz[0] << "x" << sz[1] << " sigma " << s.sx << "," << s.sy
                                                    << ", " << threads << " threads");
                    ThreadCount scope(threads);
                    Made e(s);
                    Plane<float> src = planeOf(W), dst;
                    EXPECT_EQ(e.process(src, dst), 1);
                    expectSame(denseOf(e.base), ref.base, "base");
                    expectSame(denseOf(e.detail), ref.detail, "detail");
                    expectSame(denseOf(e.edge), ref.edge, "edge");
                    expectSame(denseOf(dst), ref.result, "result");
                    expectSame(denseOf(src), W, "source");
                    e.process(src, src);
                    expectSame(denseOf(src), ref.result, "in place");
                }
            }
    });
}

// The frame of the result is W; the outermost ring has an edge map of 0; a flat
// plane gives an edge map of 0 and comes back unchanged.
TEST(EnhEdge, FrameAndFlatPlanes) {
    const Settings s{1.5f, 1.5f, 0.01f, 5.0f, 3.0f, 1000.0f};
    const DenseImage<float> W = picture(15, 12, 3);
    Made e(s);
    Plane<float> src = planeOf(W), dst;
    e.process(src, dst);
    const DenseImage<float> out = denseOf(dst), edge = denseOf(e.edge);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 15; ++x) {
            if (x < 3 || y < 3 || x >= 12 || y >= 9) {
                EXPECT_EQ(out.at(x, y), W.at(x, y)) << x << "," << y;
            }
            if (x == 0 || y == 0 || x == 14 || y == 11) {
                EXPECT_EQ(edge.at(x, y), 0.0f) << x << "," << y;
            }
        }

    const DenseImage<float> flat(12, 10, 0.375f);
    Plane<float> f = planeOf(flat);
    e.process(f, f);  // in place
    expectSame(denseOf(e.edge), DenseImage<float>(12, 10, 0.0f), "flat edge");
    expectSame(denseOf(f), flat, "flat result");
}

// dst may be the source itself; one object reuses its planes for planes of one
// size; combine recomputes the result from the kept planes with new gains.
TEST(EnhEdge, InPlaceReuseAndCombine) {
    Settings s{1.2f, 1.7f, 0.001f, 2.0f, 1.5f, 1000.0f};
    const DenseImage<float> A = picture(17, 13, 11), B = picture(17, 13, 12);
    Made e(s);
    Plane<float> a = planeOf(A), out;
    e.process(a, out);
    float* const baseBlock = e.base.data;
    float* const edgeBlock = e.edge.data;
    Plane<float> b = planeOf(B);
    e.process(b, b);
    EXPECT_EQ(e.base.data, baseBlock);
    EXPECT_EQ(e.edge.data, edgeBlock);
    expectSame(denseOf(b), enhance(B, s).result, "in place");

    s.edgeGain = 6.0f;
    s.detailGain = 0.5f;
    s.clip = 1.5f;
    e.edgeGain = s.edgeGain;
    e.detailGain = s.detailGain;
    e.edgeClip = s.clip;
    Plane<float> c;
    EXPECT_EQ(e.combine(c), 1);
    expectSame(denseOf(c), enhance(B, s).result, "combine");
}

TEST(EnhEdge, ConstructorDefaultsAndSoftnessFloor) {
    const EnhEdge e(1.25f, 1.5f, 0.0001f, 1.0, 2.0);
    EXPECT_EQ(e.sigmaX, 1.25f);
    EXPECT_EQ(e.sigmaY, 1.5f);
    EXPECT_EQ(e.softness, 0.0001f);
    EXPECT_EQ(e.scaleY, 2.0);
    EXPECT_EQ(e.edgeGain, 0.0f);
    EXPECT_EQ(e.edgeClip, 1000.0f);
    EXPECT_EQ(e.detailGain, 1.0f);
    EXPECT_EQ(e.width, 0);
    for (const float soft : {0.0f, -1.0f, 0.000005f, std::nanf("")})
        EXPECT_EQ(EnhEdge(1, 1, soft, 1, 1).softness, kEnhEdgeMinSoftness) << soft;

    // A softness stored directly as 0 or below acts as the floor in the division
    // (a flat area would otherwise divide 0 by 0).
    const DenseImage<float> flat(9, 9, 0.5f);
    for (const float soft : {0.0f, -0.25f}) {
        EnhEdge z(1.0f, 1.0f, 0.01f, 1.0, 1.0);
        z.softness = soft;
        z.edgeGain = 2.0f;
        Plane<float> p = planeOf(flat);
        z.process(p, p);
        expectSame(denseOf(z.edge), DenseImage<float>(9, 9, 0.0f), "edge");
        expectSame(denseOf(p), flat, "result");
    }
}

// A scale within 0.0001 of 1 does not resize; beyond it W is the kit's cubic
// resize of the whole source, of trunc(scale x size).
TEST(EnhEdge, ScaledPlanes) {
    const Settings s{1.5f, 1.5f, 0.01f, 2.0f, 1.5f, 1000.0f};
    const DenseImage<float> src = picture(23, 14, 21);
    {
        Made e(s, 1.00005, 0.99995);
        Plane<float> p = planeOf(src), d;
        e.process(p, d);
        expectSame(denseOf(d), enhance(src, s).result, "unit scale");
    }
    struct Case {
        double sx, sy;
        int w, h;
    };
    for (const Case c : {Case{1.0002, 1.0, 23, 14}, Case{2.0, 1.5, 46, 21}, Case{0.5, 1.3, 11, 18}}) {
        SCOPED_TRACE(testing::Message() << c.sx << " x " << c.sy);
        Made e(s, c.sx, c.sy);
        Plane<float> p = planeOf(src), d;
        e.process(p, d);
        EXPECT_EQ(e.width, c.w);
        EXPECT_EQ(e.height, c.h);
        Plane<float> W(c.w, c.h);
        ASSERT_EQ(kitResize_32f_C1(p.data, p.size(), p.step, ImRect{0, 0, 23, 14}, W.data, W.step, W.size(), c.sx, c.sy,
                                   kitInterCubic),
                  0);
        expectSame(denseOf(d), enhance(denseOf(W), s).result, "scaled");
    }
    EnhEdge big(1, 1, 1, 2.0, 1.5);
    Plane<float> p(100, 50), d;
    fillPlane(0.25f, p);
    big.process(p, d);
    EXPECT_EQ(d.width, 200);
    EXPECT_EQ(d.height, 75);

    EnhEdge negative(1, 1, 1, -2.0, 1.0);
    EXPECT_THROW(negative.process(p, d), MemoryException);
}

}  // namespace
