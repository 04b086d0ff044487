#include "video/candidates/motion_search.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <vector>

#include "filters/filter_test_util.h"
#include "support/code_path.h"

namespace {

using namespace kelvo_test;

struct Velocity {
    int x, y;
    bool operator==(const Velocity& o) const { return x == o.x && y == o.y; }
};

std::ostream& operator<<(std::ostream& os, const Velocity& v) { return os << "(" << v.x << ", " << v.y << ")"; }

// ---- synthetic scenes ------------------------------------------------------------------

// Frame at time offset t of a texture moving by v per step: frame(x, y) =
// boxTexture(x - t vx + pad, y - t vy + pad), plus Gaussian noise, clamped to 0..255,
// times `scale`.
template <typename T>
DenseImage<T> movedFrame(const DenseImage<int>& tex, int pad, int w, int h, Velocity v, int t, double noise,
                         unsigned seed, int scale) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> g(0.0, noise);
    DenseImage<T> f(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double s = tex.at(x - t * v.x + pad, y - t * v.y + pad);
            if (noise > 0.0) s += g(rng);
            s = s < 0.0 ? 0.0 : (s > 255.0 ? 255.0 : s);
            f.at(x, y) = static_cast<T>(static_cast<int>(s + 0.5) * scale);
        }
    return f;
}

// ---- reference search ---------------------------------------------------------------------

// Cost over a window (index a the centre), or nothing when a block leaves its frame.
template <typename T>
std::optional<double> refCost(const std::vector<DenseImage<T>>& f, int a, int x0, int y0, int w, int h, int vx,
                              int vy) {
    double sum = 0.0;
    for (int k = 1; k <= a; ++k)
        for (const int side : {-1, 1}) {
            const DenseImage<T>& r = f[static_cast<std::size_t>(a + side * k)];
            const int xr = x0 + side * k * vx, yr = y0 + side * k * vy;
            if (xr < 0 || yr < 0 || xr + w > r.w || yr + h > r.h) return std::nullopt;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    sum += std::abs(static_cast<int>(f[static_cast<std::size_t>(a)].at(x0 + x, y0 + y)) -
                                    static_cast<int>(r.at(xr + x, yr + y)));
        }
    return sum;
}

template <typename T>
Velocity refSearch(const std::vector<DenseImage<T>>& f, int a, int x0, int y0, int w, int h, int rx, int ry) {
    double best = 1e50;
    Velocity v{0, 0};
    auto tryPoint = [&](int x, int y) {
        const std::optional<double> c = refCost(f, a, x0, y0, w, h, x, y);
        if (c && *c < best) {
            best = *c;
            v = {x, y};
        }
    };
    for (int gy = 1 - ry; gy < ry; gy += 2)
        for (int gx = 1 - rx; gx < rx; gx += 2) tryPoint(gx, gy);
    const Velocity c = v;
    tryPoint(c.x - 1, c.y - 1);
    tryPoint(c.x + 1, c.y - 1);
    tryPoint(c.x - 1, c.y + 1);
    tryPoint(c.x + 1, c.y + 1);
    return v;
}

// ---- calling the members --------------------------------------------------------------------

template <typename T>
std::vector<Plane<T>> planesOf(const std::vector<DenseImage<T>>& f) {
    std::vector<Plane<T>> p;
    for (const auto& d : f) p.push_back(planeOf(d));
    return p;
}

// Three-plane records whose plane 0 holds the frame and planes 1, 2 noise.
template <typename T>
std::vector<Planes3<T>> planes3Of(const std::vector<DenseImage<T>>& f) {
    std::vector<Planes3<T>> p;
    unsigned seed = 77;
    for (const auto& d : f) {
        p.emplace_back(d.w, d.h);
        store(d, p.back(), 0);
        store(randomImage<T>(d.w, d.h, seed++), p.back(), 1);
        store(randomImage<T>(d.w, d.h, seed++), p.back(), 2);
    }
    return p;
}

template <typename C>
using WindowMember = int (*)(const C*, int, int, int, const ImSize*, int, int, int*, int*);

template <typename C>
Velocity callWindow(WindowMember<C> member, const std::vector<C>& frames, int a, int x0, int y0, ImSize size, int rx,
                    int ry) {
    Velocity v{99, 99};
    EXPECT_EQ(member(frames.data(), a, x0, y0, &size, rx, ry, &v.x, &v.y), 1);
    return v;
}

// The pipelines' geometry: seven frames, centre 3, margin 26, ranges 4 and 4.
constexpr int kMargin = 26;
constexpr int kBlock = 40;
constexpr int kFrame = kBlock + 2 * kMargin;

template <typename T>
std::vector<DenseImage<T>> movingWindow(Velocity v, int a, double noise, unsigned seed, int scale) {
    const int pad = 4 * a + 2;
    const DenseImage<int> tex = boxTexture(kFrame + 2 * pad, kFrame + 2 * pad, seed);
    std::vector<DenseImage<T>> f;
    for (int i = 0; i <= 2 * a; ++i)
        f.push_back(movedFrame<T>(tex, pad, kFrame, kFrame, v, i - a, noise, seed * 31 + i, scale));
    return f;
}

// Velocities the search can return (both components odd: a grid point; both even:
// a diagonal neighbour) are recovered from noisy frames by every window member.
TEST(SearchVelocityN, RecoversConstantVelocityOfNoisyTexture) {
    const Velocity velocities[] = {{3, 1}, {-1, -3}, {2, -2}, {0, 0}, {4, 4}, {-4, 2}, {1, 1}};
    const ImSize size{kBlock, kBlock};
    forEachCodePath([&] {
        unsigned seed = 3;
        for (const Velocity v : velocities) {
            SCOPED_TRACE(testing::Message() << "velocity " << v);
            const auto f8 = movingWindow<unsigned char>(v, 3, 6.0, seed, 1);
            const auto f16 = movingWindow<short>(v, 3, 6.0, seed++, 128);
            EXPECT_EQ(callWindow(searchVelocityN_8u, planesOf(f8), 3, kMargin, kMargin, size, 4, 4), v);
            EXPECT_EQ(callWindow(searchVelocityN_16s, planesOf(f16), 3, kMargin, kMargin, size, 4, 4), v);
            EXPECT_EQ(callWindow(searchVelocityN_8u_P3, planes3Of(f8), 3, kMargin, kMargin, size, 4, 4), v);
            EXPECT_EQ(callWindow(searchVelocityN_16s_P3, planes3Of(f16), 3, kMargin, kMargin, size, 4, 4), v);
        }
    });
}

// On unrelated random frames every velocity has its own cost: the grid, its
// order and the diagonal refinement must agree with the reference for every
// range shape (odd, even, 1, 0, mixed) and window depth.
TEST(SearchVelocityN, MatchesReferenceOnRandomFrames) {
    struct Case {
        int a, rx, ry, x0, y0, w, h;
    };
    const Case cases[] = {
        {3, 4, 4, 26, 26, 20, 16}, {3, 4, 3, 22, 18, 17, 15}, {2, 3, 2, 10, 9, 9, 7},
        {1, 1, 1, 2, 2, 12, 5},    {1, 0, 0, 2, 2, 8, 8},     {2, 5, 1, 11, 3, 6, 6},
    };
    unsigned seed = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "a " << c.a << " ranges " << c.rx << "," << c.ry);
        const int fw = c.x0 * 2 + c.w, fh = c.y0 * 2 + c.h;
        std::vector<DenseImage<unsigned char>> f;
        for (int i = 0; i <= 2 * c.a; ++i) f.push_back(randomImage<unsigned char>(fw, fh, seed++));
        const Velocity expected = refSearch(f, c.a, c.x0, c.y0, c.w, c.h, c.rx, c.ry);
        EXPECT_EQ(callWindow(searchVelocityN_8u, planesOf(f), c.a, c.x0, c.y0, ImSize{c.w, c.h}, c.rx, c.ry),
                  expected);

        // 16-bit frames of every spread of samples: within 32768 consecutive
        // values (the pipelines' 0..32767, or a range across zero), over the
        // whole 16-bit range, and within the pipelines' range but for a few
        // samples at the 16-bit extremes in the other frames outside the
        // current block's own place, where only displaced blocks read them.
        struct Spread {
            const char* name;
            int lo, width, extremes;  // random in lo .. lo + width - 1; one sample in `extremes` at the extremes
        };
        const Spread spreads[] = {{"0 .. 32767", 0, 32768, 0},
                                  {"-16384 .. 16383", -16384, 32768, 0},
                                  {"whole range", -32768, 65536, 0},
                                  {"0 .. 32767 with extremes", 0, 32768, 23}};
        for (const Spread& spread : spreads) {
            SCOPED_TRACE(spread.name);
            std::mt19937 rng(seed++);
            std::uniform_int_distribution<int> d(0, spread.width - 1);
            std::vector<DenseImage<short>> g;
            for (int i = 0; i <= 2 * c.a; ++i) {
                DenseImage<short> im(fw, fh);
                for (int y = 0; y < fh; ++y)
                    for (int x = 0; x < fw; ++x) {
                        const bool outside = i != c.a && (x < c.x0 || x >= c.x0 + c.w || y < c.y0 || y >= c.y0 + c.h);
                        im.at(x, y) = static_cast<short>(outside && spread.extremes > 0 && d(rng) % spread.extremes == 0
                                                             ? ((d(rng) & 1) != 0 ? 32767 : -32768)
                                                             : spread.lo + d(rng));
                    }
                g.push_back(im);
            }
            const Velocity want = refSearch(g, c.a, c.x0, c.y0, c.w, c.h, c.rx, c.ry);
            forEachCodePath([&] {
                EXPECT_EQ(callWindow(searchVelocityN_16s, planesOf(g), c.a, c.x0, c.y0, ImSize{c.w, c.h}, c.rx, c.ry),
                          want);
                // a caller that knows the samples lie within 32768 consecutive
                // values, as the deinterlace cores do, skips the search's check
                if (spread.width <= 32768 && spread.extremes == 0) {
                    Velocity told{};
                    const std::vector<Plane<short>> p = planesOf(g);
                    searchVelocityN(p.data(), c.a, SearchArea{c.x0, c.y0, ImSize{c.w, c.h}, c.rx, c.ry, true}, &told.x,
                                    &told.y);
                    EXPECT_EQ(told, want);
                }
            });
        }
    }
}

// Ties: all-equal images, window of one image, stripes that make the cost
// independent of one component.
TEST(SearchVelocityN, TiesKeepTheEarlierPoint) {
    const int w = 60, h = 60;
    auto flat = [&] { return std::vector<DenseImage<unsigned char>>(7, DenseImage<unsigned char>(w, h, 90)); };

    // Stripes: texture constant along y moving by vx (vy irrelevant), or the transpose.
    auto stripes = [&](bool vertical, int v) {
        const DenseImage<int> tex = boxTexture(w + 40, 1, 5);
        std::vector<DenseImage<unsigned char>> f;
        for (int t = -3; t <= 3; ++t) {
            DenseImage<unsigned char> d(w, h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    d.at(x, y) = static_cast<unsigned char>(tex.at((vertical ? x : y) - t * v + 20, 0));
            f.push_back(d);
        }
        return f;
    };

    struct Case {
        const char* name;
        std::vector<DenseImage<unsigned char>> frames;
        int a, rx, ry;
        Velocity expected;
    };
    const Case cases[] = {
        {"flat, ranges 4 4", flat(), 3, 4, 4, {-3, -3}},
        {"flat, ranges 4 3", flat(), 3, 4, 3, {-3, -2}},
        {"flat, ranges 0 0", flat(), 3, 0, 0, {-1, -1}},
        {"window of one image", flat(), 0, 4, 4, {-3, -3}},
        {"window of one image, ranges 2 5", flat(), 0, 2, 5, {-1, -4}},
        // Every (3, gy) costs 0: the smallest gy wins; no diagonal is strictly cheaper.
        {"vertical stripes moving 3", stripes(true, 3), 3, 4, 4, {3, -3}},
        // (2, gy) is only reached as a diagonal: (2, -4) is the first one tried.
        {"vertical stripes moving 2", stripes(true, 2), 3, 4, 4, {2, -4}},
        {"horizontal stripes moving -1", stripes(false, -1), 3, 4, 4, {-3, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(callWindow(searchVelocityN_8u, planesOf(c.frames), c.a, 16, 16, ImSize{28, 28}, c.rx, c.ry),
                  c.expected);
    }
}

// A velocity whose blocks would leave a frame is never evaluated: the displaced
// block may touch the frame's edge but not cross it.
TEST(SearchVelocityN, VelocitiesLeavingTheFramesAreSkipped) {
    struct Case {
        const char* name;
        int fw, fh, x0, y0, w, h, rx, ry;
        Velocity motion;
    };
    const Case cases[] = {
        // Reach 3 x 4 = 12 exactly on every side.
        {"motion at the reach", 12 + 20 + 12, 12 + 14 + 12, 12, 12, 20, 14, 4, 4, {4, 4}},
        {"motion at the reach, negative", 12 + 20 + 12, 12 + 14 + 12, 12, 12, 20, 14, 4, 4, {-4, 2}},
        // Margins of 5 allow |v| <= 1 only.
        {"narrow margins", 30, 30, 5, 5, 20, 20, 4, 4, {1, 1}},
        {"narrow margins, wider motion", 30, 30, 5, 5, 20, 20, 4, 4, {3, 3}},
        // No margin: no velocity but (0, 0) could be evaluated, and it is never tried.
        {"no margin", 20, 20, 0, 0, 20, 20, 4, 4, {1, 1}},
        {"block outside the frames", 20, 20, 15, 15, 10, 10, 4, 4, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int pad = 20;
        const DenseImage<int> tex = boxTexture(c.fw + 2 * pad, c.fh + 2 * pad, 9);
        std::vector<DenseImage<short>> f;
        for (int t = -3; t <= 3; ++t) f.push_back(movedFrame<short>(tex, pad, c.fw, c.fh, c.motion, t, 0.0, 1, 100));
        const Velocity expected = refSearch(f, 3, c.x0, c.y0, c.w, c.h, c.rx, c.ry);
        const Velocity got = callWindow(searchVelocityN_16s, planesOf(f), 3, c.x0, c.y0, ImSize{c.w, c.h}, c.rx, c.ry);
        EXPECT_EQ(got, expected);
        if (c.fw == 44) {
            EXPECT_EQ(got, c.motion);
        }
        if (c.x0 == 0 || c.x0 + c.w > c.fw) {
            EXPECT_EQ(got, (Velocity{0, 0}));
        }
    }
}

// ---- fixed distances -----------------------------------------------------------------------

// order: curEven, curOdd, prev1..4, next1..4
template <typename C>
Velocity callFixed(const std::vector<C>& p, int x0, int y0, ImSize size, int rx, int ry) {
    Velocity v{99, 99};
    const FixedSearchImages<C> images{&p[0], &p[1], {&p[2], &p[3], &p[4], &p[5]}, {&p[6], &p[7], &p[8], &p[9]}};
    EXPECT_EQ(searchVelocity(images, SearchArea{x0, y0, size, rx, ry}, &v.x, &v.y), 1);
    return v;
}

// Two independent textures, both moving by v: the odd distances see texture A
// (current image curOdd), the even ones texture B (curEven). Only the right
// pairing gives cost 0 at v.
template <typename T>
std::vector<DenseImage<T>> fixedScene(Velocity v, double noise, unsigned seed, int scale) {
    const int pad = 18, n = 20 + 2 * 16;
    const DenseImage<int> texA = boxTexture(n + 2 * pad, n + 2 * pad, seed);
    const DenseImage<int> texB = boxTexture(n + 2 * pad, n + 2 * pad, seed + 1);
    auto frame = [&](int t) {
        const DenseImage<int>& tex = (std::abs(t) & 1) != 0 ? texA : texB;
        return movedFrame<T>(tex, pad, n, n, v, t, noise, seed * 17 + static_cast<unsigned>(t + 8), scale);
    };
    std::vector<DenseImage<T>> f;
    f.push_back(movedFrame<T>(texB, pad, n, n, v, 0, noise, seed * 5, scale));      // curEven
    f.push_back(movedFrame<T>(texA, pad, n, n, v, 0, noise, seed * 5 + 1, scale));  // curOdd
    for (int k = 1; k <= 4; ++k) f.push_back(frame(-k));
    for (int k = 1; k <= 4; ++k) f.push_back(frame(k));
    return f;
}

TEST(SearchVelocity, PairsOddAndEvenDistancesWithTheirCurrentImage) {
    const Velocity velocities[] = {{3, -1}, {2, 2}, {-4, 0}, {-1, 1}};
    const ImSize size{20, 20};
    forEachCodePath([&] {
        unsigned seed = 60;
        for (const Velocity v : velocities) {
            SCOPED_TRACE(testing::Message() << "velocity " << v);
            const auto f8 = fixedScene<unsigned char>(v, 4.0, seed, 1);
            const auto f16 = fixedScene<short>(v, 4.0, seed++, 128);
            EXPECT_EQ(callFixed(planesOf(f8), 16, 16, size, 4, 4), v);
            EXPECT_EQ(callFixed(planesOf(f16), 16, 16, size, 4, 4), v);
            EXPECT_EQ(callFixed(planes3Of(f8), 16, 16, size, 4, 4), v);
        }
    });

    // The same scenes with curEven and curOdd swapped no longer match at v.
    const auto f = fixedScene<unsigned char>({3, -1}, 0.0, 90, 1);
    std::vector<Plane<unsigned char>> p = planesOf(f);
    std::swap(p[0], p[1]);
    EXPECT_NE(callFixed(p, 16, 16, size, 4, 4), (Velocity{3, -1}));
}

TEST(SearchVelocity, FlatImagesAndEmptyGrid) {
    std::vector<Plane<short>> p;
    for (int i = 0; i < 10; ++i) p.push_back(planeOf(DenseImage<short>(50, 50, 1000)));
    EXPECT_EQ(callFixed(p, 20, 20, ImSize{10, 10}, 4, 4), (Velocity{-3, -3}));
    EXPECT_EQ(callFixed(p, 20, 20, ImSize{10, 10}, 3, 4), (Velocity{-2, -3}));
    EXPECT_EQ(callFixed(p, 20, 20, ImSize{10, 10}, 0, 0), (Velocity{-1, -1}));
    EXPECT_EQ(callFixed(p, 20, 20, ImSize{0, 10}, 4, 4), (Velocity{-3, -3}));
}

}  // namespace
