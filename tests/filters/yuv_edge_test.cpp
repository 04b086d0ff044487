/*
 * Checks the YUV edge path against plain references: the luma-guided chroma refinement against a
 * pixel-by-pixel rewrite, then processYUV's per-step thresholds, chroma shift and step order, then
 * each buffer front-end against the same plane path with its own scaling, rounding and clamping.
 * Pictures come from luma and yuvPicture. runProcess applies an EdgeSettings to a CYuvEdge and
 * runs processYUV in place. expectSame demands bit-identical planes, so any change in rounding or
 * step order shows up. paddedReference models the front-ends that work on an 8-pixel replicated
 * margin.
 */
#include "filters/yuv_edge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "filters/filter_test_util.h"
#include "filters/gauss_filters.h"
#include "filters/yuv_edge_frontends.h"
#include "image/colour_convert.h"
#include "image/plane_routines.h"
#include "support/code_path.h"

namespace {

using namespace kelvo_test;

// The nearest float under 0.4f. Since 0.4f is stored slightly above 0.4, the two sit on opposite
// sides of a strict 0.4 test.
const float kBelow = std::nextafter(0.4f, 0.0f);

// A luma picture with edges and texture.
DenseImage<float> luma(int w, int h, unsigned seed) {
    // Noise between 0 and 0.08 is the texture. The checker added below supplies sharp luma edges
    // for the guide and enhancer to react to.
    DenseImage<float> d = randomImage<float>(w, h, seed, 0.0, 0.08);
    // Blocks 4 wide and 3 tall alternate between +0.7 and +0.2. For example, x = 5 and y = 0 gives
    // (1 + 0) % 2 = 1, so the pixel gets +0.2.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) d.at(x, y) += ((x / 4 + y / 3) % 2 == 0 ? 0.7f : 0.2f);
    return d;
}

// Exact float equality. Sizes are checked first with ASSERT, so a size mismatch returns before any
// pixel is indexed out of range.
void expectSame(const DenseImage<float>& got, const DenseImage<float>& want, const char* what) {
    ASSERT_EQ(got.w, want.w) << what;
    ASSERT_EQ(got.h, want.h) << what;
    for (int y = 0; y < want.h; ++y)
        for (int x = 0; x < want.w; ++x) ASSERT_EQ(got.at(x, y), want.at(x, y)) << what << " at " << x << "," << y;
}

// ---- luma-guided refinement ------------------------------------------------------------

struct Refined {
    // The chroma planes after refinement; luma is not changed by it.
    DenseImage<float> u, v;
};

// The refinement written out pixel by pixel.
Refined refineReference(const DenseImage<float>& Y, const DenseImage<float>& U, const DenseImage<float>& V,
                        float radiusX, float radiusY, float threshold) {
    Plane<float> g = planeOf(Y);
    // The guide is the luma blurred with the 7-tap Gaussian, using the refinement radii as the
    // blur sigmas.
    gaussBlur7_32f_C1I(g, radiusX, radiusY);
    const DenseImage<float> G = denseOf(g);
    auto range = [](float r) {
        // Computed in double, so 0.6f (just above 0.6) plus 0.4 truncates to 1, while 0.59f gives
        // 0. Then 1.5 gives 1, 1.6 gives 2, and anything from 6.6 up is clamped to 6.
        const double t = std::trunc(static_cast<double>(r) + 0.4);
        return t < 0 ? 0 : (t > 6 ? 6 : static_cast<int>(t));
    };
    const int rx = range(radiusX), ry = range(radiusY);
    // Normalises the distance penalty by the two ranges. With rx = ry = 0 the only offset is (0,
    // 0), so each pixel keeps its own chroma.
    const float norm = static_cast<float>(rx + ry);
    // Output starts as copies of the input chroma, so border pixels and pixels that are skipped
    // keep their original values.
    Refined out{U, V};
    // Only pixels whose whole offset window lies inside the plane are refined. A plane 4 wide with
    // rx = 2 has no such column, so the output equals the input.
    for (int y = ry; y < Y.h - ry; ++y)
        for (int x = rx; x < Y.w - rx; ++x) {
            // Pixels whose blurred luma is within the threshold of their own luma count as flat
            // and are skipped. A threshold of 0 skips none, because the strict test never passes.
            if (std::fabs(G.at(x, y) - Y.at(x, y)) < threshold) continue;
            float best = 1e9f;
            for (int dy = -ry; dy <= ry; ++dy)
                for (int dx = -rx; dx <= rx; ++dx) {
                    // The penalty grows with Manhattan distance. For rx = ry = 1 and offset (1,
                    // 1), w = 1 + 0.3 * 2 / 2 = 1.3, so a distant match must be clearly better.
                    const float w = 1.0f + 0.3f * static_cast<float>(std::abs(dx) + std::abs(dy)) / norm;
                    const float c = std::fabs(G.at(x + dx, y + dy) - Y.at(x, y)) * w;
                    // The strict comparison keeps the first minimum in scan order (top row first,
                    // left to right), so ties go to the earlier offset.
                    if (c < best) {
                        best = c;
                        // Chroma is taken from the neighbour whose blurred luma best matches this
                        // pixel's luma, which pulls colour edges onto luma edges.
                        out.u.at(x, y) = U.at(x + dx, y + dy);
                        out.v.at(x, y) = V.at(x + dx, y + dy);
                    }
                }
        }
    return out;
}

// Both code paths, radii from none to beyond the limit of 6, planes down to
// those too narrow or too short for the offset range.
TEST(LumaGuidedChroma, RefineMatchesThePlainReference) {
    struct Case {
        float rx, ry, threshold;
    };
    // Radii cover the clamp (7 becomes 6), zero range (0.5), a negative radius (-3 gives 0) and
    // fractional values. Thresholds include 0, which refines every interior pixel.
    const Case cases[] = {{1.5f, 1.5f, 0.02f}, {2.0f, 0.5f, 0.0f}, {7.0f, 3.0f, 0.05f}, {0.5f, 0.5f, 0.0f},
                          {3.2f, 2.6f, 0.0f},  {1.0f, -3.0f, 0.0f}};
    // The 4-wide, 9-wide and 9-tall sizes are narrower or shorter than some offset windows, so the
    // edge-of-plane loops are exercised.
    const int sizes[][2] = {{15, 13}, {9, 20}, {40, 9}, {4, 11}};
    forEachCodePath([&] {
        // The seed advances on every picture, so each case and code path sees fresh data.
        unsigned seed = 40;
        for (const auto& sz : sizes)
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << sz[0] << "x" << sz[1] << " radii " << c.rx << "," << c.ry);
                const DenseImage<float> Y = luma(sz[0], sz[1], seed++);
                const DenseImage<float> U = randomImage<float>(sz[0], sz[1], seed++, -0.3, 0.3);
                const DenseImage<float> V = randomImage<float>(sz[0], sz[1], seed++, -0.3, 0.3);
                LumaGuidedChroma lg;
                lg.radiusX = c.rx;
                lg.radiusY = c.ry;
                lg.threshold = c.threshold;
                // ou starts as 3 x 3 and ov empty. expectSame then requires outputs of the input's
                // size, so refineChroma must set its outputs whatever they held before.
                Plane<float> y = planeOf(Y), u = planeOf(U), v = planeOf(V), ou(3, 3), ov;
                // refineChroma reports success with 1.
                EXPECT_EQ(lg.refineChroma(y, u, v, ou, ov), 1);
                const Refined ref = refineReference(Y, U, V, c.rx, c.ry, c.threshold);
                expectSame(denseOf(ou), ref.u, "U");
                expectSame(denseOf(ov), ref.v, "V");
                if (sz[0] == 15 && c.rx == 1.5f) {
                    // Proves the comparison is not passing because both sides just copied the
                    // input.
                    EXPECT_FALSE(denseOf(ou) == U);  // the refinement did move chroma
                }
            }
    });
}

TEST(LumaGuidedChroma, OffsetRange) {
    struct Case {
        float radius;
        int range;
    };
    const Case cases[] = {{0.5f, 0}, {0.59f, 0}, {0.6f, 1}, {1.5f, 1}, {1.6f, 2}, {6.5f, 6},
                          {7.0f, 6}, {1e9f, 6},  {-0.3f, 0}, {-3.0f, 0}, {std::nanf(""), 0}};
    // guideRange must agree with the reference lambda case by case, including NaN and huge radii,
    // which map to 0 and 6.
    for (const Case& c : cases) EXPECT_EQ(guideRange(c.radius), c.range) << c.radius;
}

// ---- processYUV ------------------------------------------------------------------------

struct EdgeSettings {
    // The order of the fields matches the front-ends' parameter lists that withSettings expands
    // them into.
    float detailGain, softness, sigmaX, sigmaY, edgeGain, chromaSigmaX, chromaSigmaY;
    int shiftX, shiftY;
    float radiusX, radiusY, threshold;

    void applyTo(CYuvEdge& e) const {
        e.luma.detailGain = detailGain;
        e.luma.softness = softness;
        e.luma.sigmaX = sigmaX;
        e.luma.sigmaY = sigmaY;
        e.luma.edgeGain = edgeGain;
        e.chromaSigmaX = chromaSigmaX;
        e.chromaSigmaY = chromaSigmaY;
        e.chromaShiftX = shiftX;
        e.chromaShiftY = shiftY;
        e.guide.radiusX = radiusX;
        e.guide.radiusY = radiusY;
        e.guide.threshold = threshold;
    }
};

// Every gain is 1, the luma sigmas are under 0.45, and the chroma sigmas, shifts and radii are 0.
// No step's start test passes, so processYUV leaves all planes untouched.
const EdgeSettings kIdentity{1.0f, 0.01f, 0.3f, 0.3f, 1.0f, 0.0f, 0.0f, 0, 0, 0.0f, 0.0f, 0.01f};
// Every step on: gains above 1, chroma blur, a shift of (1, -1) and guide radii of 1.5.
const EdgeSettings kFull{1.5f, 0.001f, 1.2f, 1.2f, 2.0f, 1.0f, 1.0f, 1, -1, 1.5f, 1.5f, 0.01f};

struct Yuv {
    DenseImage<float> y, u, v;
};

// Three consecutive seeds give independent Y, U and V.
Yuv yuvPicture(int w, int h, unsigned seed) {
    return {luma(w, h, seed), randomImage<float>(w, h, seed + 1, -0.3, 0.3),
            randomImage<float>(w, h, seed + 2, -0.3, 0.3)};
}

// Planes are processed in place and copied back out. keep lets a caller inspect the object
// afterwards, for example the clamped shifts, and rc receives processYUV's result.
Yuv runProcess(const Yuv& in, const EdgeSettings& s, int* rc = nullptr, CYuvEdge* keep = nullptr) {
    CYuvEdge own;
    CYuvEdge& e = keep != nullptr ? *keep : own;
    s.applyTo(e);
    Plane<float> y = planeOf(in.y), u = planeOf(in.u), v = planeOf(in.v);
    const int r = e.processYUV(y, u, v);
    if (rc != nullptr) *rc = r;
    return {denseOf(y), denseOf(u), denseOf(v)};
}

TEST(CYuvEdge, Defaults) {
    const CYuvEdge e;
    // edgeGain defaults to 0 and chromaShiftY to 0, so a default object does not shift chroma
    // vertically.
    EXPECT_EQ(e.luma.sigmaX, 1.5f);
    EXPECT_EQ(e.luma.sigmaY, 1.5f);
    EXPECT_EQ(e.luma.softness, 0.01f);
    EXPECT_EQ(e.luma.scaleX, 1.0);
    EXPECT_EQ(e.luma.edgeGain, 0.0f);
    EXPECT_EQ(e.luma.edgeClip, 1000.0f);
    EXPECT_EQ(e.luma.detailGain, 1.0f);
    EXPECT_EQ(e.guide.radiusX, 2.0f);
    EXPECT_EQ(e.guide.radiusY, 2.0f);
    EXPECT_EQ(e.guide.threshold, 0.01f);
    EXPECT_EQ(e.chromaSigmaX, 1.0f);
    EXPECT_EQ(e.chromaShiftY, 0);
}

// Each step runs only when its strict test passes: gains above 1 or a luma sigma
// above 0.45 start the luma step (0.45 itself, stored below, does not); a chroma
// sigma or guide radius of 0.4 (stored above) starts its step.
TEST(CYuvEdge, StepsStartOnlyAboveTheirThresholds) {
    const Yuv in = yuvPicture(19, 15, 5);
    int rc = 0;
    // Identity settings must give bit-identical planes and still report success.
    const Yuv same = runProcess(in, kIdentity, &rc);
    EXPECT_EQ(rc, 1);
    expectSame(same.y, in.y, "identity Y");
    expectSame(same.u, in.u, "identity U");
    expectSame(same.v, in.v, "identity V");

    struct LumaCase {
        float detailGain, edgeGain, sx, sy;
        bool runs;
    };
    // The first case sits exactly on every threshold and must not run. The fourth runs only
    // because sigmaX 0.46 exceeds 0.45, even though both gains are at or below 1.
    const LumaCase lumaCases[] = {{1.0f, 1.0f, 0.45f, 0.45f, false}, {1.001f, 1.0f, 0.45f, 0.45f, true},
                                  {1.0f, 1.5f, 0.45f, 0.45f, true},  {0.5f, 0.0f, 0.46f, 0.3f, true},
                                  {1.0f, 1.0f, 0.3f, 0.5f, true}};
    for (const LumaCase& c : lumaCases) {
        SCOPED_TRACE(testing::Message() << c.detailGain << " " << c.edgeGain << " " << c.sx << " " << c.sy);
        EdgeSettings s = kIdentity;
        s.detailGain = c.detailGain;
        s.edgeGain = c.edgeGain;
        s.sigmaX = c.sx;
        s.sigmaY = c.sy;
        const Yuv out = runProcess(in, s);
        DenseImage<float> want = in.y;
        if (c.runs) {
            // The expected luma comes from a standalone enhancer with kIdentity's softness of
            // 0.01.
            EnhEdge e(c.sx, c.sy, 0.01f, 1.0, 1.0);
            e.detailGain = c.detailGain;
            e.edgeGain = c.edgeGain;
            Plane<float> p = planeOf(in.y), d;
            e.process(p, d);
            want = denseOf(d);
            // Guards against a vacuous pass where the enhancer changes nothing.
            EXPECT_FALSE(want == in.y);
        }
        expectSame(out.y, want, "Y");
        expectSame(out.u, in.u, "U");
    }

    // Only the vertical chroma sigma is set. At 0.4f both chroma planes are blurred with a
    // horizontal sigma of 0, and at kBelow nothing changes.
    for (const float sigma : {0.4f, kBelow}) {
        EdgeSettings s = kIdentity;
        s.chromaSigmaY = sigma;
        const Yuv out = runProcess(in, s);
        Plane<float> u = planeOf(in.u), v = planeOf(in.v);
        if (sigma == 0.4f) {
            gaussBlur7_32f_C1I(u, 0.0f, sigma);
            gaussBlur7_32f_C1I(v, 0.0f, sigma);
        }
        expectSame(out.u, denseOf(u), "blurred U");
        expectSame(out.v, denseOf(v), "blurred V");
        expectSame(out.y, in.y, "Y");
    }

    // Radii of 0.5 start the refinement with no offsets: the chroma is kept.
    struct Radii {
        float x, y;
    };
    // {1.5, kBelow} gives ranges 1 and 0, so the refinement runs with horizontal offsets only and
    // does change chroma.
    for (const Radii r : {Radii{0.5f, 0.5f}, Radii{1.5f, kBelow}}) {
        EdgeSettings s = kIdentity;
        s.radiusX = r.x;
        s.radiusY = r.y;
        // A threshold of 0 makes every interior pixel a candidate, so any change of chroma comes
        // from the offset search alone.
        s.threshold = 0.0f;
        const Yuv out = runProcess(in, s);
        const Refined want = refineReference(in.y, in.u, in.v, r.x, r.y, 0.0f);
        expectSame(out.u, want.u, "refined U");
        expectSame(out.v, want.v, "refined V");
        // Chroma must change exactly when the horizontal radius gives a nonzero range.
        EXPECT_EQ(out.u == in.u, r.x == 0.5f);
    }
}

// U'(x, y) = U(x - dx, y - dy) with edge pixels repeated, the same for V; shifts
// beyond 7 act as 7 and the object keeps the clamped values.
TEST(CYuvEdge, ChromaShift) {
    const Yuv in = yuvPicture(21, 17, 9);
    struct Case {
        int sx, sy, ex, ey;
    };
    // Each case pairs the requested shift with the expected clamped one: 9 and -12 become 7 and
    // -7, and 8 becomes 7.
    for (const Case c : {Case{1, 0, 1, 0}, Case{-3, 2, -3, 2}, Case{9, -12, 7, -7}, Case{0, 8, 0, 7}}) {
        SCOPED_TRACE(testing::Message() << c.sx << "," << c.sy);
        EdgeSettings s = kIdentity;
        s.shiftX = c.sx;
        s.shiftY = c.sy;
        CYuvEdge e;
        // Passing our own object lets the test read the shift values it was left holding.
        const Yuv out = runProcess(in, s, nullptr, &e);
        EXPECT_EQ(e.chromaShiftX, c.ex);
        EXPECT_EQ(e.chromaShiftY, c.ey);
        DenseImage<float> wu(21, 17), wv(21, 17);
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 21; ++x) {
                // For shift 1, x = 0 and x = 1 both take column 0. For shift -3, the last three
                // columns repeat column 20.
                const int fx = std::clamp(x - c.ex, 0, 20), fy = std::clamp(y - c.ey, 0, 16);
                wu.at(x, y) = in.u.at(fx, fy);
                wv.at(x, y) = in.v.at(fx, fy);
            }
        expectSame(out.u, wu, "U");
        expectSame(out.v, wv, "V");
        expectSame(out.y, in.y, "Y");
    }
}

// All steps in order, against the steps run one by one; planes of different
// sizes are refused.
TEST(CYuvEdge, AllStepsInOrder) {
    const Yuv in = yuvPicture(23, 18, 13);
    // Expected order: enhance luma, blur chroma, shift chroma, then refine chroma guided by the
    // enhanced luma.
    const Yuv out = runProcess(in, kFull);

    EnhEdge e(kFull.sigmaX, kFull.sigmaY, kFull.softness, 1.0, 1.0);
    e.detailGain = kFull.detailGain;
    e.edgeGain = kFull.edgeGain;
    Plane<float> y = planeOf(in.y), u = planeOf(in.u), v = planeOf(in.v);
    e.process(y, y);
    gaussBlur7_32f_C1I(u, 1.0f, 1.0f);
    gaussBlur7_32f_C1I(v, 1.0f, 1.0f);
    DenseImage<float> su = denseOf(u), sv = denseOf(v), tu = su, tv = sv;
    for (int yy = 0; yy < 18; ++yy)
        for (int x = 0; x < 23; ++x) {
            // kFull's shift (1, -1) means U'(x, y) = U(x - 1, y + 1), with the left column and
            // bottom row repeated.
            tu.at(x, yy) = su.at(std::max(x - 1, 0), std::min(yy + 1, 17));
            tv.at(x, yy) = sv.at(std::max(x - 1, 0), std::min(yy + 1, 17));
        }
    // The guide is the enhanced luma, not the input, so the refinement has to come after the luma
    // step.
    const Refined want = refineReference(denseOf(y), tu, tv, 1.5f, 1.5f, 0.01f);
    expectSame(out.y, denseOf(y), "Y");
    expectSame(out.u, want.u, "U");
    expectSame(out.v, want.v, "V");

    CYuvEdge bad;
    // b is 8 x 7, one row short. processYUV refuses it in either chroma position and returns 0.
    Plane<float> a(8, 8), b(8, 7), c(8, 8);
    fillPlane(0.5f, a);
    EXPECT_EQ(bad.processYUV(a, b, c), 0);
    EXPECT_EQ(bad.processYUV(a, c, b), 0);
}

// ---- front-ends ---------------------------------------------------------------------------

// Calls f(settings...) with the twelve settings of s in argument order.
template <typename F>
auto withSettings(const EdgeSettings& s, F f) {
    // The callers append any trailing front-end arguments after these twelve.
    return f(s.detailGain, s.softness, s.sigmaX, s.sigmaY, s.edgeGain, s.chromaSigmaX, s.chromaSigmaY, s.shiftX,
             s.shiftY, s.radiusX, s.radiusY, s.threshold);
}

// With a path that changes nothing, 8-bit tile samples go through v x float(1/255.1)
// and back x float(255.1) in double, truncated: some values come back one lower.
TEST(YuvEdgeFrontEnds, EightBitTileScale) {
    struct Case {
        unsigned char in, out;
    };
    const Case cases[] = {{0, 0},     {5, 5},     {10, 10},   {254, 254}, {255, 255},
                          {1, 0},     {2, 1},     {128, 127}, {200, 199}};
    // Pixel step 4 (sample 3 must survive) and 5 bytes of row padding.
    const int w = 3, h = 3, rowStep = 4 * w + 5;
    // Every byte starts as 77, so sample 3 of each pixel and the 5 padding bytes per row show any
    // stray write.
    std::vector<unsigned char> buf(static_cast<std::size_t>(rowStep) * h, 77);
    for (int i = 0; i < 9; ++i)
        for (int k = 0; k < 3; ++k) buf[static_cast<std::size_t>(i / 3) * rowStep + (i % 3) * 4 + k] = cases[i].in;
    const std::vector<unsigned char> before = buf;
    const int rc = withSettings(kIdentity, [&](auto... s) { return yuvEdge_8u_C3(buf.data(), 4, rowStep, w, h, s..., 0); });
    EXPECT_EQ(rc, 1);
    for (std::size_t i = 0; i < buf.size(); ++i) {
        const int x = static_cast<int>(i % rowStep);
        // Inside the row's pixel bytes, samples 0 to 2 must equal the case's output. Sample 3 and
        // the padding must be unchanged.
        if (x < 4 * w && x % 4 < 3) {
            const int pixel = static_cast<int>(i / rowStep) * 3 + x / 4;
            EXPECT_EQ(buf[i], cases[pixel].out) << "value " << int(cases[pixel].in);
        } else {
            EXPECT_EQ(buf[i], before[i]) << i;
        }
    }
}

// Signed 16-bit tiles: v x 2^-16 in, x 65536 out, truncated toward zero and clamped
// to -32767..32767; the planes are processed as processYUV does.
TEST(YuvEdgeFrontEnds, SignedSixteenBitTile) {
    // Each pixel is three shorts (6 bytes) and each row has 4 padding bytes. The buffer is indexed
    // in shorts, hence rowStep / 2.
    const int w = 13, h = 11, rowStep = 6 * w + 4;  // bytes
    std::vector<short> buf(static_cast<std::size_t>(rowStep / 2) * h, 1234);
    auto at = [&](int x, int y, int k) -> short& { return buf[static_cast<std::size_t>(y) * (rowStep / 2) + 3 * x + k]; };
    const Yuv pic = yuvPicture(w, h, 17);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Scaling by 30000 keeps the picture inside the signed 16-bit range before the
            // extremes are planted.
            at(x, y, 0) = static_cast<short>(pic.y.at(x, y) * 30000.0f);
            at(x, y, 1) = static_cast<short>(pic.u.at(x, y) * 30000.0f);
            at(x, y, 2) = static_cast<short>(pic.v.at(x, y) * 30000.0f);
        }
    // The two extremes test the clamp: -32768 must come back as -32767 and 32767 must stay.
    at(0, 0, 1) = -32768;
    at(1, 0, 2) = 32767;
    std::vector<short> identity = buf;
    withSettings(kIdentity, [&](auto... s) { return yuvEdge_16s_C3(identity.data(), rowStep, w, h, s..., 0); });
    for (std::size_t i = 0; i < buf.size(); ++i)
        EXPECT_EQ(identity[i], buf[i] == -32768 ? -32767 : buf[i]) << i;

    Yuv planes{DenseImage<float>(w, h), DenseImage<float>(w, h), DenseImage<float>(w, h)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The reference planes use the same 2^-16 scaling as the front-end, taken from the
            // buffer after the extremes were planted.
            planes.y.at(x, y) = at(x, y, 0) / 65536.0f;
            planes.u.at(x, y) = at(x, y, 1) / 65536.0f;
            planes.v.at(x, y) = at(x, y, 2) / 65536.0f;
        }
    const Yuv want = runProcess(planes, kFull);
    std::vector<short> got = buf;
    EXPECT_EQ(withSettings(kFull, [&](auto... s) { return yuvEdge_16s_C3(got.data(), rowStep, w, h, s..., 0); }), 1);
    auto expected = [](float f) {
        const double t = std::trunc(static_cast<double>(f) * 65536.0);
        // Truncate toward zero first, then clamp. For example, -0.6 * 65536 would become -32767,
        // not -32768.
        return static_cast<short>(std::clamp(t, -32767.0, 32767.0));
    };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            ASSERT_EQ(got[static_cast<std::size_t>(y) * (rowStep / 2) + 3 * x], expected(want.y.at(x, y)));
            ASSERT_EQ(got[static_cast<std::size_t>(y) * (rowStep / 2) + 3 * x + 1], expected(want.u.at(x, y)));
            ASSERT_EQ(got[static_cast<std::size_t>(y) * (rowStep / 2) + 3 * x + 2], expected(want.v.at(x, y)));
        }
        // Index 3 * w is the first of the two padding shorts in each row.
        EXPECT_EQ(got[static_cast<std::size_t>(y) * (rowStep / 2) + 3 * w], 1234);  // padding
    }
}

// RGB buffers: samples / 256 or / 32768, through the YUV conversions and the path,
// back x 256 or x 32768 truncated and clamped to 0..255 or 0..32767.
TEST(YuvEdgeFrontEnds, RgbBuffer) {
    // rowStep counts samples, not bytes: three per pixel plus 4 spare samples per row.
    const int w = 11, h = 9, pad = 4, rowStep = 3 * w + pad;  // samples
    for (const int sixteen : {0, 1}) {
        SCOPED_TRACE(sixteen ? "16-bit" : "8-bit");
        const float in = sixteen ? 1.0f / 32768 : 1.0f / 256, out = sixteen ? 32768.0f : 256.0f;
        const int maxOut = sixteen ? 32767 : 255;
        // 4321 marks the spare samples, which must survive unchanged.
        std::vector<std::uint16_t> buf(static_cast<std::size_t>(rowStep) * h, 4321);
        const DenseImage<float> Y = luma(w, h, 23);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) {
                    // Channel c is the luma scaled by 1 + 0.2c and capped at 1. For 16-bit the top
                    // of 40000 puts bright samples above 32767 on input.
                    const double v = std::min(1.0, Y.at(x, y) * (1.0 + 0.2 * c)) * (sixteen ? 40000 : 255);
                    buf[static_cast<std::size_t>(y) * rowStep + 3 * x + c] = static_cast<std::uint16_t>(v);
                }
        // The 8-bit buffer narrows the same values, padding included, and is compared against its
        // own copy.
        std::vector<std::uint8_t> buf8(buf.begin(), buf.end());
        auto sample = [&](int i) -> unsigned { return sixteen ? buf[i] : buf8[i]; };

        // Reference: the conversions and the path on planes.
        Plane<float> rgb(w, h, 3);
        for (int y = 0; y < h; ++y)
            for (int i = 0; i < 3 * w; ++i) rgb.row(y)[i] = static_cast<float>(sample(y * rowStep + i)) * in;
        Planes3<float> yuv(w, h);
        rgbToYuv(rgb, yuv, ImRect{0, 0, w, h});
        const Yuv want = runProcess({denseOf(yuv, 0), denseOf(yuv, 1), denseOf(yuv, 2)}, kFull);
        // The processed planes go back into the YUV buffer so yuvToRgb sees what the front-end
        // produced.
        store(want.y, yuv, 0);
        store(want.u, yuv, 1);
        store(want.v, yuv, 2);
        yuvToRgb(yuv, rgb, ImRect{0, 0, w, h});

        void* data = sixteen ? static_cast<void*>(buf.data()) : static_cast<void*>(buf8.data());
        const std::vector<std::uint16_t> before = buf;
        const std::vector<std::uint8_t> before8 = buf8;
        EXPECT_EQ(withSettings(kFull, [&](auto... s) { return yuvEdgeRGB(sixteen, data, rowStep, w, h, s..., 0); }), 1);
        int clamped = 0;
        for (int y = 0; y < h; ++y)
            for (int i = 0; i < rowStep; ++i) {
                const int idx = y * rowStep + i;
                if (i >= 3 * w) {
                    ASSERT_EQ(sample(idx), sixteen ? before[idx] : before8[idx]);
                    continue;
                }
                // The product is formed in float, as in the front-end, and only then widened and
                // truncated.
                const double t = std::trunc(static_cast<double>(rgb.row(y)[i] * out));
                clamped += t < 0 || t > maxOut;
                ASSERT_EQ(sample(idx), static_cast<unsigned>(std::clamp(t, 0.0, static_cast<double>(maxOut))))
                    << "sample " << i << " row " << y;
            }
        // Ensures the clamp itself is tested, not just the in-range path.
        EXPECT_GT(clamped, 0);  // the sharpening overshoots at the edges
    }
}

// Padded front-ends: the path runs on planes with an 8-pixel repeated margin and
// only the inner window is written back.
Yuv paddedReference(const Yuv& in, const EdgeSettings& s) {
    // Each side gets a margin of 8 pixels that repeat the nearest edge pixel. The path runs on the
    // enlarged planes and only the inner window is kept, so edge behaviour differs from plain
    // processYUV.
    auto pad = [](const DenseImage<float>& d) {
        DenseImage<float> p(d.w + 16, d.h + 16);
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) p.at(x, y) = d.at(std::clamp(x - 8, 0, d.w - 1), std::clamp(y - 8, 0, d.h - 1));
        return p;
    };
    const Yuv out = runProcess({pad(in.y), pad(in.u), pad(in.v)}, s);
    auto crop = [&](const DenseImage<float>& p) {
        DenseImage<float> d(in.y.w, in.y.h);
        for (int y = 0; y < d.h; ++y)
            for (int x = 0; x < d.w; ++x) d.at(x, y) = p.at(x + 8, y + 8);
        return d;
    };
    return {crop(out.y), crop(out.u), crop(out.v)};
}

TEST(YuvEdgeFrontEnds, ArgbAndBorderedTiles) {
    const int w = 10, h = 7;
    const DenseImage<float> Y = luma(w, h, 31);
    for (const int type : {0, 1}) {
        SCOPED_TRACE(type == 0 ? "8-bit" : "16-bit");
        // These tiles scale 8-bit samples by 1/255, not 1/256, and 16-bit by 1/32768. out is the
        // reciprocal.
        const float in = type == 0 ? 1.0f / 255.0f : 1.0f / 32768.0f, out = 1.0f / in;
        // Four samples per pixel plus 3 spare samples per row, in bytes.
        const int rowStep = (4 * w + 3) * (type == 0 ? 1 : 2);  // bytes
        std::vector<std::uint8_t> b8(static_cast<std::size_t>(rowStep) * h, 99);
        // The same storage is viewed as 16-bit samples when type is 1.
        auto* b16 = reinterpret_cast<std::uint16_t*>(b8.data());
        auto get = [&](int x, int y, int k) -> unsigned {
            const std::size_t i = static_cast<std::size_t>(y) * rowStep / (type == 0 ? 1 : 2) + 4 * x + k;
            return type == 0 ? b8[i] : b16[i];
        };
        auto put = [&](int x, int y, int k, unsigned v) {
            const std::size_t i = static_cast<std::size_t>(y) * rowStep / (type == 0 ? 1 : 2) + 4 * x + k;
            if (type == 0)
                b8[i] = static_cast<std::uint8_t>(v);
            else
                b16[i] = static_cast<std::uint16_t>(v);
        };
        Yuv planes{DenseImage<float>(w, h), DenseImage<float>(w, h), DenseImage<float>(w, h)};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float top = type == 0 ? 255.0f : 32768.0f;
                // Sample 0 is set to 7 and must survive. Samples 1 to 3 are read directly as the
                // Y, U and V planes.
                put(x, y, 0, 7);
                put(x, y, 1, static_cast<unsigned>(Y.at(x, y) * top));
                put(x, y, 2, static_cast<unsigned>((0.3f + 0.2f * ((x + y) % 3)) * top));
                put(x, y, 3, static_cast<unsigned>((0.6f - 0.1f * (x % 4)) * top));
                for (int k = 0; k < 3; ++k) (k == 0 ? planes.y : k == 1 ? planes.u : planes.v).at(x, y) = get(x, y, k + 1) * in;
            }
        const std::vector<std::uint8_t> before = b8;
        // Type 2 is refused with 0 and the buffer stays as it was.
        EXPECT_EQ(withSettings(kFull, [&](auto... s) { return yuvEdgeARGB(2, b8.data(), rowStep, w, h, s...); }), 0);
        EXPECT_EQ(b8, before);
        EXPECT_EQ(withSettings(kFull, [&](auto... s) { return yuvEdgeARGB(type, b8.data(), rowStep, w, h, s...); }), 1);
        const Yuv want = paddedReference(planes, kFull);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                ASSERT_EQ(get(x, y, 0), 7u);
                for (int k = 0; k < 3; ++k) {
                    float v = (k == 0 ? want.y : k == 1 ? want.u : want.v).at(x, y) * out;
                    // 16-bit results are capped at 32768 before rounding to nearest. The final
                    // clamp then limits to 0..255 or 0..65535.
                    if (type == 1 && v > 32768.0f) v = 32768.0f;
                    const double r = std::nearbyint(std::clamp(static_cast<double>(v), 0.0, type == 0 ? 255.0 : 65535.0));
                    ASSERT_EQ(get(x, y, k + 1), static_cast<unsigned>(r)) << x << "," << y << " sample " << k + 1;
                }
            }
        // Bytes after the pixel samples of each row keep their fill of 99.
        for (int y = 0; y < h; ++y)
            for (int i = 4 * w * (type == 0 ? 1 : 2); i < rowStep; ++i)
                ASSERT_EQ(b8[static_cast<std::size_t>(y) * rowStep + i], 99);
    }

    // Signed 32-bit tiles: 2^-16 in, x 65536 out, truncated, no clamp to 16 bits.
    const int rowStep = (3 * w + 2) * 4;
    // Two spare ints per row, each starting at -5.
    std::vector<int> t(static_cast<std::size_t>(rowStep / 4) * h, -5);
    Yuv planes{DenseImage<float>(w, h), DenseImage<float>(w, h), DenseImage<float>(w, h)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k) {
                // Luma comes from the picture in 16.16 fixed point. Chroma is a spread pattern in
                // -20000..19999.
                const int v = k == 0 ? static_cast<int>(Y.at(x, y) * 65536.0f) : (x * 977 + y * 331 + k * 7919) % 40000 - 20000;
                t[static_cast<std::size_t>(y) * (rowStep / 4) + 3 * x + k] = v;
                (k == 0 ? planes.y : k == 1 ? planes.u : planes.v).at(x, y) = static_cast<float>(v) / 65536.0f;
            }
    EXPECT_EQ(withSettings(kFull, [&](auto... s) { return yuvEdgeBorder_32s_C3(t.data(), rowStep, w, h, s...); }), 1);
    const Yuv want = paddedReference(planes, kFull);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(t[static_cast<std::size_t>(y) * (rowStep / 4) + 3 * x + k],
                          static_cast<int>(std::trunc((k == 0 ? want.y : k == 1 ? want.u : want.v).at(x, y) * 65536.0f)));
        // Index 3 * w is the first spare int of the row.
        EXPECT_EQ(t[static_cast<std::size_t>(y) * (rowStep / 4) + 3 * w], -5);
    }
}

// Sample 0 only, with the enhancer's own softness floor, scaled by 255 or 32768
// and rounded to nearest.
TEST(YuvEdgeFrontEnds, EnhanceSampleZero) {
    const int w = 12, h = 9;
    const DenseImage<float> Y = luma(w, h, 41);
    std::uint8_t dummy = 0;
    // Type 2 is refused, and so is type 0 with 2 channels. Neither call may touch the byte.
    EXPECT_EQ(enhEdgeARGB(2, &dummy, 4, 4, 1, 1, 1, 0, 1, 1, 1), 0);
    EXPECT_EQ(enhEdgeARGB(0, &dummy, 2, 4, 1, 1, 1, 0, 1, 1, 1), 0);
    EXPECT_EQ(dummy, 0);
    for (const int type : {0, 1}) {
        // The 8-bit tiles here have 3 channels and the 16-bit tiles 4. Only sample 0 of each pixel
        // is processed.
        const int channels = type == 0 ? 3 : 4, bytes = type == 0 ? 1 : 2;
        const int rowStep = (channels * w + 1) * bytes;
        std::vector<std::uint8_t> b(static_cast<std::size_t>(rowStep) * h, 55);
        auto idx = [&](int x, int y) { return static_cast<std::size_t>(y) * rowStep / bytes + channels * x; };
        auto* b16 = reinterpret_cast<std::uint16_t*>(b.data());
        const float top = type == 0 ? 255.0f : 32768.0f;
        // The reference plane has the same 8-pixel replicated margin as the padded front-ends.
        DenseImage<float> plane(w + 16, h + 16);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const unsigned v = static_cast<unsigned>(Y.at(x, y) * top);
                if (type == 0)
                    b[idx(x, y)] = static_cast<std::uint8_t>(v);
                else
                    b16[idx(x, y)] = static_cast<std::uint16_t>(v);
            }
        for (int y = 0; y < h + 16; ++y)
            for (int x = 0; x < w + 16; ++x) {
                const std::size_t i = idx(std::clamp(x - 8, 0, w - 1), std::clamp(y - 8, 0, h - 1));
                plane.at(x, y) = static_cast<float>(type == 0 ? b[i] : b16[i]) * (1.0f / top);
            }
        const std::vector<std::uint8_t> before = b;
        // The last five arguments match the enhancer set up below: detail gain 2, softness 0,
        // sigmas 1.2 and edge gain 3.
        EXPECT_EQ(enhEdgeARGB(type, b.data(), channels, rowStep, w, h, 2.0, 0.0, 1.2, 1.2, 3.0), 1);
        EnhEdge e(1.2f, 1.2f, 0.0f, 1.0, 1.0);
        e.detailGain = 2.0f;
        e.edgeGain = 3.0f;
        Plane<float> p = planeOf(plane);
        e.process(p, p);
        const DenseImage<float> want = denseOf(p);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                float v = want.at(x + 8, y + 8) * top;
                if (type == 1 && v > 32768.0f) v = 32768.0f;
                const double r = std::nearbyint(std::clamp(static_cast<double>(v), 0.0, type == 0 ? 255.0 : 65535.0));
                ASSERT_EQ(type == 0 ? b[idx(x, y)] : b16[idx(x, y)], static_cast<unsigned>(r)) << x << "," << y;
            }
        for (std::size_t i = 0; i < b.size(); ++i) {
            const std::size_t sample = i / bytes, inRow = sample % (rowStep / bytes);
            // Sample 0 of each pixel is checked above. Every other byte, other samples and padding
            // alike, must be unchanged.
            if (static_cast<int>(inRow) < channels * w && inRow % channels == 0) continue;
            ASSERT_EQ(b[i], before[i]) << i;
        }
    }
}

}  // namespace
