// Colour field routines and the colour-frame deinterlace drivers.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "filters/filter_test_util.h"
#include "image/argb_convert.h"
#include "kit/kit.h"
#include "video/deinterlace/colour_deinterlace.h"
#include "video/deinterlace/deinterlace_fields.h"

namespace {

using namespace kelvo_test;
using U8 = unsigned char;
using P3 = Planes3<U8>;
using Rgb = std::array<int, 3>;

// ---- conversions through the kit, for expected values ----------------------------------------

Rgb toYCbCr(const Rgb& c) {
    P3 src(1, 1), dst(1, 1);
    for (int k = 0; k < 3; ++k) src.plane(k)[0] = static_cast<U8>(c[static_cast<std::size_t>(k)]);
    const kit8u* const s[3] = {src.plane0, src.plane1, src.plane2};
    kit8u* const d[3] = {dst.plane0, dst.plane1, dst.plane2};
    kitRgbToYCbCr_8u_P3(s, src.step, d, dst.step, ImSize{1, 1});
    return {dst.plane0[0], dst.plane1[0], dst.plane2[0]};
}

Rgb toRgb(const Rgb& c) {
    P3 src(1, 1), dst(1, 1);
    for (int k = 0; k < 3; ++k) src.plane(k)[0] = static_cast<U8>(c[static_cast<std::size_t>(k)]);
    const kit8u* const s[3] = {src.plane0, src.plane1, src.plane2};
    kit8u* const d[3] = {dst.plane0, dst.plane1, dst.plane2};
    kitYCbCrToRgb_8u_P3(s, src.step, d, dst.step, ImSize{1, 1});
    return {dst.plane0[0], dst.plane1[0], dst.plane2[0]};
}

// ---- 4-byte-pixel frames ------------------------------------------------------------------

struct Argb {
    int w, h, step;
    std::vector<U8> bytes;
    Argb(int width, int height) : w(width), h(height), step(4 * width + 8), bytes(static_cast<std::size_t>(step) * h) {}
    U8* px(int x, int y) { return bytes.data() + static_cast<std::size_t>(y) * step + 4 * x; }
    const U8* px(int x, int y) const { return bytes.data() + static_cast<std::size_t>(y) * step + 4 * x; }
    void set(int x, int y, const Rgb& c) {
        for (int k = 0; k < 3; ++k) px(x, y)[k + 1] = static_cast<U8>(c[static_cast<std::size_t>(k)]);
    }
    Rgb get(int x, int y) const { return {px(x, y)[1], px(x, y)[2], px(x, y)[3]}; }
};

Argb randomArgb(int w, int h, unsigned seed) {
    Argb f(w, h);
    std::mt19937 rng(seed);
    for (U8& b : f.bytes) b = static_cast<U8>(rng());
    return f;
}

// A plane of grey or of one Y, Cb, Cr plane of a whole frame, for the one-plane
// field routine to cut.
Plane<U8> greyOf(const Argb& f) {
    Plane<U8> g(f.w, f.h);
    argbToGrey_8u(f.bytes.data(), f.step, g.data, g.step, ImSize{f.w, f.h});
    return g;
}
Plane<U8> yccPlaneOf(const Argb& f, int k) {
    DenseImage<U8> d(f.w, f.h);
    for (int y = 0; y < f.h; ++y)
        for (int x = 0; x < f.w; ++x) d.at(x, y) = static_cast<U8>(toYCbCr(f.get(x, y))[static_cast<std::size_t>(k)]);
    return planeOf(d);
}

TEST(ColourFields, GreyIsVideoRangeLuma) {
    const std::pair<Rgb, int> cases[] = {
        {{255, 255, 255}, 235}, {{0, 0, 0}, 16}, {{0, 0, 255}, 40}, {{255, 0, 0}, 81}};
    Argb f(4, 1);
    for (int x = 0; x < 4; ++x) {
        f.px(x, 0)[0] = static_cast<U8>(37 * x + 1);  // byte 0 is not read
        f.set(x, 0, cases[x].first);
    }
    Plane<U8> field(4, 1);
    extractFieldGrey_8u_AC4(f.bytes.data(), f.step, 4, 1, 0, 0, 0, field);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(field.data[x], cases[x].second) << "colour " << x;
}

// The grey and the colour field of a position are the one-plane field of the
// frame's grey and Y, Cb, Cr planes: the same placement, margins and parity.
TEST(ColourFields, GreyAndColourFieldsShareTheOnePlaneGeometry) {
    const int W = 13, H = 11;
    const Argb f = randomArgb(W, H, 11);
    const Plane<U8> grey = greyOf(f);
    std::array<Plane<U8>, 3> ycc;
    for (int k = 0; k < 3; ++k) ycc[static_cast<std::size_t>(k)] = yccPlaneOf(f, k);
    struct Case {
        int x0, y0, offset, fw, fh;
    };
    const Case cases[] = {{0, 0, 0, 13, 6}, {-5, -6, 1, 20, 12}, {-3, -7, 0, 9, 10}, {4, 3, 2, 16, 9},
                          {-2, -4, 2, 8, 4}, {9, -1, 1, 10, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "x0 " << c.x0 << " y0 " << c.y0 << " offset " << c.offset);
        Plane<U8> g(c.fw, c.fh), want(c.fw, c.fh);
        extractFieldGrey_8u_AC4(f.bytes.data(), f.step, W, H, c.x0, c.y0, c.offset, g);
        extractField(PlaneView<const U8>{grey.data, grey.step, W, H}, c.x0, c.y0, c.offset, want);
        EXPECT_TRUE(denseOf(g) == denseOf(want)) << "grey";
        P3 colour(c.fw, c.fh), scratch;
        extractFieldYCbCr_8u_AC4(f.bytes.data(), f.step, W, H, c.x0, c.y0, c.offset, colour, scratch);
        for (int k = 0; k < 3; ++k) {
            const Plane<U8>& src = ycc[static_cast<std::size_t>(k)];
            extractField(PlaneView<const U8>{src.data, src.step, W, H}, c.x0, c.y0, c.offset, want);
            EXPECT_TRUE(denseOf(colour, k) == denseOf(want)) << "plane " << k;
        }
    }
}

// ---- tile driver ---------------------------------------------------------------------------

struct TileWindow {
    std::array<Argb, 5> frames;
    std::array<const U8*, 5> data;
    std::array<int, 5> steps;
    explicit TileWindow(std::array<Argb, 5> f) : frames(std::move(f)) {
        for (std::size_t i = 0; i < 5; ++i) {
            data[i] = frames[i].bytes.data();
            steps[i] = frames[i].step;
        }
    }
};

// The even field kept, the even field first.
int runTile(const TileWindow& win, Argb& out, int x, int y, int w, int h, int showConfidence) {
    return deinterlaceTile_8u_AC4(ArgbWindow{win.data.data(), win.steps.data(), out.w, out.h}, out.bytes.data(),
                                  out.step, ImRect{x, y, w, h}, FieldPick{Field::even, {Field::even}},
                                  DeinterlaceSettings{4.0f, 0.03f, 2, 0.65f, showConfidence});
}

// Frames whose rows 4i and 4i + 2 (the even field's rows alternately) hold two
// colours, odd rows a third.
TileWindow stripedWindow(int W, int H, const Rgb& even0, const Rgb& even1, const Rgb& odd) {
    std::array<Argb, 5> f{Argb(W, H), Argb(W, H), Argb(W, H), Argb(W, H), Argb(W, H)};
    for (Argb& a : f)
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) a.set(x, y, y % 2 != 0 ? odd : (y % 4 == 0 ? even0 : even1));
    return TileWindow(std::move(f));
}

// Byte 0 is never written; with showConfidence 0 a uniform colour comes back as
// R, G, B of its grey (the luma the core works on) and its chroma, with it set as
// raw Y, Cb, Cr (luma showing the confidence map).
TEST(ColourTileDriver, WritesRgbOrRawYCbCrAndNeverByteZero) {
    const int W = 24, H = 16;
    const Rgb colour{200, 100, 50};
    const TileWindow win = stripedWindow(W, H, colour, colour, colour);
    const Rgb ycc = toYCbCr(colour);
    U8 grey = 0;
    const U8 px[4] = {0, 200, 100, 50};
    argbToGrey_8u(px, 4, &grey, 1, ImSize{1, 1});
    const Rgb back = toRgb(Rgb{grey, ycc[1], ycc[2]});
    for (const int conf : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "showConfidence " << conf);
        Argb out = randomArgb(W, H, 21);
        const Argb before = out;
        EXPECT_EQ(runTile(win, out, 0, 0, W, H, conf), 1);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                ASSERT_EQ(out.px(x, y)[0], before.px(x, y)[0]) << x << ", " << y;
                const bool written = y < H - 2;  // the wrappers leave the last two rows of an even height
                if (!written) {
                    ASSERT_EQ(out.get(x, y), before.get(x, y)) << x << ", " << y;
                } else if (conf == 0) {
                    ASSERT_EQ(out.get(x, y), back) << x << ", " << y;
                } else {
                    ASSERT_EQ(out.px(x, y)[2], ycc[1]) << x << ", " << y;
                    ASSERT_EQ(out.px(x, y)[3], ycc[2]) << x << ", " << y;
                }
            }
    }
}

// Two colours whose Cb differ by one, the lower one odd (odd = true) or even.
std::pair<Rgb, Rgb> cbNeighbours(bool odd) {
    for (int b = 0; b < 255; ++b) {
        const Rgb c0{120, 120, b}, c1{120, 120, b + 1};
        const int cb0 = toYCbCr(c0)[1], cb1 = toYCbCr(c1)[1];
        if (cb1 == cb0 + 1 && (cb0 % 2 != 0) == odd) return {c0, c1};
    }
    ADD_FAILURE() << "no colours found";
    return {};
}

// The rebuilt rows' chroma is the mean of the current rows above and below,
// halves to even: Cb 2k+1 / 2k+2 gives 2k+2, 2k / 2k+1 gives 2k.
TEST(ColourTileDriver, RebuiltChromaIsTheRoundedMeanOfTheCurrentRows) {
    const int W = 24, H = 16;
    for (const bool odd : {true, false}) {
        const auto [c0, c1] = cbNeighbours(odd);
        const int cb0 = toYCbCr(c0)[1], cr0 = toYCbCr(c0)[2], cr1 = toYCbCr(c1)[2];
        SCOPED_TRACE(testing::Message() << "Cb " << cb0 << " / " << cb0 + 1);
        const TileWindow win = stripedWindow(W, H, c0, c1, Rgb{0, 255, 0});
        Argb out = randomArgb(W, H, 22);
        runTile(win, out, 0, 0, W, H, 1);
        const int cb = odd ? cb0 + 1 : cb0;
        const int cr = divRoundEven<int>(cr0 + cr1, 2);
        for (int y = 1; y < H - 2; y += 2)
            for (int x = 0; x < W; ++x) {
                ASSERT_EQ(out.px(x, y)[2], cb) << x << ", " << y;
                ASSERT_EQ(out.px(x, y)[3], cr) << x << ", " << y;
            }
    }
}

TEST(ColourTileDriver, TileOutsideTheFrameChangesNothing) {
    const int W = 24, H = 16;
    const TileWindow win = stripedWindow(W, H, Rgb{1, 2, 3}, Rgb{4, 5, 6}, Rgb{7, 8, 9});
    const std::array<std::array<int, 2>, 4> corners{{{W, 0}, {0, H}, {-1, 0}, {0, -2}}};
    for (const auto& c : corners) {
        Argb out = randomArgb(W, H, 23);
        const Argb before = out;
        EXPECT_EQ(runTile(win, out, c[0], c[1], 8, 8, 0), 0) << c[0] << ", " << c[1];
        EXPECT_EQ(out.bytes, before.bytes);
    }
}

// ---- whole-frame field routines ------------------------------------------------------------

std::vector<U8> randomRgb(int W, int H, unsigned seed) {
    std::vector<U8> v(static_cast<std::size_t>(3) * W * H);
    std::mt19937 rng(seed);
    for (U8& b : v) b = static_cast<U8>(rng());
    return v;
}

// A field from row 2 of an even height holds one row more than the frame
// offers: its last row repeats the one before. A field with no row in the frame
// takes the frame's last row.
TEST(ColourFrameFields, FieldRowsBeyondTheFrameRepeatTheLastOne) {
    const int W = 5, H = 8;
    const std::vector<U8> f = randomRgb(W, H, 31);
    P3 even(W, H / 2), odd(W, H / 2), scratch;
    extractFieldC3_8u(f.data(), W, H, 0, even, scratch);
    extractFieldC3_8u(f.data(), W, H, 2, odd, scratch);
    for (int k = 0; k < 3; ++k) {
        const DenseImage<U8> e = denseOf(even, k), o = denseOf(odd, k);
        for (int x = 0; x < W; ++x) {
            for (int r = 0; r < 3; ++r) EXPECT_EQ(o.at(x, r), e.at(x, r + 1));
            EXPECT_EQ(o.at(x, 3), o.at(x, 2));
            const Rgb px{f[static_cast<std::size_t>(3 * (W * 6 + x))], f[static_cast<std::size_t>(3 * (W * 6 + x) + 1)],
                         f[static_cast<std::size_t>(3 * (W * 6 + x) + 2)]};
            EXPECT_EQ(o.at(x, 2), toYCbCr(px)[static_cast<std::size_t>(k)]);
        }
    }
    // Two rows, read from row 2: the frame's last row everywhere.
    P3 none(W, 1), last(W, 1);
    extractFieldC3_8u(f.data(), W, 2, 2, none, scratch);
    extractFieldC3_8u(f.data(), W, 2, 1, last, scratch);
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(denseOf(none, k) == denseOf(last, k));
}

// ---- whole-frame drivers -------------------------------------------------------------------

// Five packed RGB frames of a smooth texture panning (vx, 0) frame samples per
// field interval, even field first: frame f's row y shows time 2f + (y odd).
struct Pan {
    int W, H;
    std::array<std::vector<U8>, 5> frames;
    std::vector<U8> truth;  // the centre frame's odd rows at the even field's time

    U8* data(int f) { return frames[static_cast<std::size_t>(f)].data(); }
};

Pan makePan(int W, int H, int vx) {
    const int pad = 24, tw = W + 2 * pad, th = H + 2;
    std::mt19937 rng(41);
    std::vector<int> noise(static_cast<std::size_t>(3) * (tw + 2) * (th + 2));
    for (int& v : noise) v = static_cast<int>(rng() % 256);
    auto tex = [&](int x, int y, int k) {
        int s = 0;
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i)
                s += noise[static_cast<std::size_t>(3 * ((y + j) * (tw + 2) + x + i) + k)];
        return s / 9;
    };
    auto picture = [&](int t, int x, int y, int k) { return tex(x - t * vx + pad, y, k); };
    Pan p{W, H, {}, std::vector<U8>(static_cast<std::size_t>(3) * W * H)};
    for (int f = 0; f < 5; ++f) {
        std::vector<U8>& fr = p.frames[static_cast<std::size_t>(f)];
        fr.resize(static_cast<std::size_t>(3) * W * H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (int k = 0; k < 3; ++k)
                    fr[static_cast<std::size_t>(3 * (y * W + x) + k)] =
                        static_cast<U8>(picture(2 * f + y % 2, x, y, k));
    }
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int k = 0; k < 3; ++k)
                p.truth[static_cast<std::size_t>(3 * (y * W + x) + k)] = static_cast<U8>(picture(4, x, y, k));
    return p;
}

struct Driver {
    const char* name;
    int (*run)(Pan& p, int flag);
};

const float kSigmas[2] = {1.0f, 1.0f};
// The even field kept, the even field first.
constexpr FieldPick kEvenFirst{Field::even, FieldOrder{Field::even}};

int runFrame(Pan& p, int flag) {
    unsigned char* f[5] = {p.data(0), p.data(1), p.data(2), p.data(3), p.data(4)};
    return deinterlaceFrame_8u_P3(f, p.W, p.H, kEvenFirst,
                                  DeinterlaceSettings{4.0f, 0.03f, 4, 0.65f, flag, 1.0f, kSigmas});
}
int runFrame2(Pan& p, int mode) {
    unsigned char* f[5] = {p.data(0), p.data(1), p.data(2), p.data(3), p.data(4)};
    return deinterlaceFrame2_8u_P3(f, p.W, p.H, kEvenFirst, mode, 4.0f, 0.3f, 4);
}
const Driver kDrivers[] = {{"deinterlaceFrame_8u_P3", runFrame}, {"deinterlaceFrame2_8u_P3", runFrame2}};

// Mean absolute error on the rebuilt (odd) rows inside both cores' windows.
double rebuiltError(const std::vector<U8>& frame, const Pan& p) {
    double e = 0;
    int n = 0;
    for (int r = 34; r < 46; ++r)
        for (int x = 36; x < p.W - 36; ++x)
            for (int k = 0; k < 3; ++k) {
                const std::size_t i = static_cast<std::size_t>(3 * ((2 * r + 1) * p.W + x) + k);
                e += std::abs(static_cast<int>(frame[i]) - static_cast<int>(p.truth[i]));
                ++n;
            }
    return e / n;
}

std::vector<U8> twoRowMean(const Pan& p) {
    std::vector<U8> m = p.frames[2];
    for (int y = 1; y + 1 < p.H; y += 2)
        for (int i = 0; i < 3 * p.W; ++i) {
            const std::size_t up = static_cast<std::size_t>((y - 1) * 3 * p.W + i);
            const std::size_t down = static_cast<std::size_t>((y + 1) * 3 * p.W + i);
            m[static_cast<std::size_t>(y * 3 * p.W + i)] = static_cast<U8>((p.frames[2][up] + p.frames[2][down] + 1) / 2);
        }
    return m;
}

// On a colour pan both drivers rebuild the missing rows better than the two-row
// mean, and change only the centre frame.
TEST(ColourFrameDrivers, PanIsRebuiltBetterThanByTheTwoRowMeanAndOnlyTheCentreChanges) {
    const int W = 96, H = 160;
    for (const Driver& d : kDrivers) {
        SCOPED_TRACE(d.name);
        Pan p = makePan(W, H, 2);
        const Pan before = p;
        EXPECT_EQ(d.run(p, 0), 1);
        for (int f : {0, 1, 3, 4})
            EXPECT_EQ(p.frames[static_cast<std::size_t>(f)], before.frames[static_cast<std::size_t>(f)]) << f;
        EXPECT_NE(p.frames[2], before.frames[2]);
        const double err = rebuiltError(p.frames[2], p), meanErr = rebuiltError(twoRowMean(before), p);
        EXPECT_LT(err, meanErr * 0.7) << "driver " << err << ", two-row mean " << meanErr;
    }
}

// With showConfidence 0 (mode 0) the current rows come back as their colour
// round trip; with the flag set (modes 1 and 2) as raw Y, Cb, Cr, plane 2 inside
// the window showing the map when one is asked for.
TEST(ColourFrameDrivers, CurrentRowsAreWrittenConvertedOrRaw) {
    const int W = 96, H = 160;
    struct Case {
        const Driver* driver;
        int flag;
        bool raw;
    };
    const Case cases[] = {{&kDrivers[0], 0, false}, {&kDrivers[0], 1, true}, {&kDrivers[1], 0, false},
                          {&kDrivers[1], 1, true},  {&kDrivers[1], 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.driver->name << " flag " << c.flag);
        Pan p = makePan(W, H, 2);
        const std::vector<U8> src = p.frames[2];
        c.driver->run(p, c.flag);
        // Current rows 0, 2, ...; plane 2 only outside the cores' windows when the
        // map is shown.
        const int planes = c.flag == 1 ? 2 : 3;
        for (int y = 0; y < H; y += 2)
            for (int x = 0; x < W; ++x) {
                const std::size_t i = static_cast<std::size_t>(3 * (y * W + x));
                const Rgb orig{src[i], src[i + 1], src[i + 2]};
                const Rgb want = c.raw ? toYCbCr(orig) : toRgb(toYCbCr(orig));
                for (int k = 0; k < planes; ++k)
                    ASSERT_EQ(p.frames[2][i + static_cast<std::size_t>(k)], want[static_cast<std::size_t>(k)])
                        << x << ", " << y << " plane " << k;
            }
    }
}

// deinterlaceFrame2_8u_P3 takes levelB before levelA: (levelB 4, levelA 0.3)
// leaves the current field as it was (only the colour round trip), (0.3, 4)
// denoises it.
TEST(ColourFrameDrivers, SecondSchemeTakesLevelBBeforeLevelA) {
    const int W = 96, H = 160;
    Pan p = makePan(W, H, 2);
    std::mt19937 rng(51);
    std::normal_distribution<double> noise(0.0, 6.0);
    for (std::vector<U8>& f : p.frames)
        for (U8& b : f) b = static_cast<U8>(std::clamp(b + static_cast<int>(std::lround(noise(rng))), 0, 255));
    const std::vector<U8> src = p.frames[2];
    auto currentRowsAreRoundTrip = [&](const std::vector<U8>& out) {
        for (int y = 0; y < H; y += 2)
            for (int x = 0; x < W; ++x) {
                const std::size_t i = static_cast<std::size_t>(3 * (y * W + x));
                const Rgb want = toRgb(toYCbCr(Rgb{src[i], src[i + 1], src[i + 2]}));
                for (int k = 0; k < 3; ++k)
                    if (out[i + static_cast<std::size_t>(k)] != want[static_cast<std::size_t>(k)]) return false;
            }
        return true;
    };
    for (const bool swapped : {false, true}) {
        Pan q = p;
        unsigned char* f[5] = {q.data(0), q.data(1), q.data(2), q.data(3), q.data(4)};
        deinterlaceFrame2_8u_P3(f, W, H, kEvenFirst, 0, swapped ? 0.3f : 4.0f, swapped ? 4.0f : 0.3f, 4);
        EXPECT_EQ(currentRowsAreRoundTrip(q.frames[2]), !swapped) << "swapped " << swapped;
    }
}

}  // namespace
