#include "video/deinterlace/deinterlace_tiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "filters/filter_test_util.h"
#include "image/plane_routines.h"
#include "support/code_path.h"
#include "video/deinterlace/deinterlace_test_util.h"

namespace {

using namespace kelvo_test;

// ---- a core that records what it receives and writes recognisable fields --------------

struct SpyCall {
    std::array<DenseImage<short>, 9> fields;
    int aWidth = 0, aHeight = 0, bWidth = 0, bHeight = 0;
    float noiseLevel = 0, baseWeight = 0, temporalBias = 0;
    int candidates = 0, showConfidence = -1;
    ImRect needed{};
};
std::vector<SpyCall> spyCalls;

// What the spy writes: A(j, k) and B(j, k), negative so no frame sample matches.
short spyA(int j, int k) { return static_cast<short>(-1 - (k * 128 + j)); }
short spyB(int j, int k) { return static_cast<short>(-16000 - (k * 128 + j)); }

// Records a call: its fields (in c), the output sizes and the settings.
template <typename T>
void recordCall(SpyCall c, const Plane<T>& A, const Plane<T>& B, const DeinterlaceSettings& s) {
    c.aWidth = A.width;
    c.aHeight = A.height;
    c.bWidth = B.width;
    c.bHeight = B.height;
    c.noiseLevel = s.noiseLevel;
    c.baseWeight = s.baseWeight;
    c.candidates = s.candidates;
    c.temporalBias = s.temporalBias;
    c.showConfidence = s.showConfidence;
    spyCalls.push_back(std::move(c));
}

int spyCore(const FieldWindow<Plane<short>>& window, Plane<short>& A, Plane<short>& B, const DeinterlaceSettings& s) {
    SpyCall c;
    for (std::size_t i = 0; i < 9; ++i) c.fields[i] = denseOf(*window.fields[i]);
    c.needed = window.needed;
    recordCall(std::move(c), A, B, s);
    for (int k = 0; k < A.height; ++k)
        for (int j = 0; j < A.width; ++j) {
            A.row(k)[j] = spyA(j, k);
            B.row(k)[j] = spyB(j, k);
        }
    return 7;
}

// The 8-bit wrapper with the spy: fields converted to 16 bits for the record.
int spyCore8u(const FieldWindow<Plane<unsigned char>>& window, Plane<unsigned char>& A, Plane<unsigned char>& B,
              const DeinterlaceSettings& s) {
    SpyCall c;
    for (std::size_t i = 0; i < 9; ++i) {
        const DenseImage<unsigned char> d = denseOf(*window.fields[i]);
        DenseImage<short>& f = c.fields[i];
        f = DenseImage<short>(d.w, d.h);
        for (std::size_t k = 0; k < d.v.size(); ++k) f.v[k] = d.v[k];
    }
    recordCall(std::move(c), A, B, s);
    fillPlane(static_cast<unsigned char>(1), A);
    fillPlane(static_cast<unsigned char>(2), B);
    return 1;
}

// Five frames of one size as plane records, with the pointer array the wrappers take.
template <typename T>
struct Window {
    std::array<DenseImage<T>, 5> dense;
    std::array<Plane<T>, 5> planes;
    std::array<const Plane<T>*, 5> ptrs{};
    explicit Window(std::array<DenseImage<T>, 5> d) : dense(std::move(d)) {
        for (int i = 0; i < 5; ++i) {
            planes[static_cast<std::size_t>(i)] = planeOf(dense[static_cast<std::size_t>(i)]);
            ptrs[static_cast<std::size_t>(i)] = &planes[static_cast<std::size_t>(i)];
        }
    }
};

Window<short> codedWindow(int W, int H) {
    return Window<short>({codedFrame<short>(W, H, 0), codedFrame<short>(W, H, 1), codedFrame<short>(W, H, 2),
                          codedFrame<short>(W, H, 3), codedFrame<short>(W, H, 4)});
}

struct FieldSource {
    int frame, offset;
};

// The nine fields (current; earlier 1..4; later 1..4) by the field kept and the
// stream's first field.
struct SelectionCase {
    FieldPick pick;
    std::array<FieldSource, 9> fields;
};

constexpr Field kEven = Field::even, kOdd = Field::odd;
const SelectionCase kSelections[] = {
    {{kEven, {kEven}}, {{{2, 0}, {1, 1}, {1, 0}, {0, 1}, {0, 0}, {2, 1}, {3, 0}, {3, 1}, {4, 0}}}},
    {{kEven, {kOdd}}, {{{2, 0}, {2, 1}, {1, 0}, {1, 1}, {0, 0}, {3, 1}, {3, 0}, {4, 1}, {4, 0}}}},
    {{kOdd, {kEven}}, {{{2, 1}, {2, 2}, {1, 1}, {1, 2}, {0, 1}, {3, 2}, {3, 1}, {4, 2}, {4, 1}}}},
    {{kOdd, {kOdd}}, {{{2, 1}, {1, 2}, {1, 1}, {0, 2}, {0, 1}, {2, 2}, {3, 1}, {3, 2}, {4, 1}}}},
};

std::string describe(FieldPick p) {
    return std::string(p.current == kEven ? "even" : "odd") + " field kept, " +
           (p.order.first == kEven ? "even" : "odd") + " field first";
}

// Expected output after a spy run: A's rows at frame rows y + parity + 2k, B's one
// row lower, tile columns only, cut above the bottom edge; elsewhere `before`.
DenseImage<short> expectedOutput(const DenseImage<short>& before, int x, int y, int w, int h, int parity) {
    DenseImage<short> out = before;
    const int H = before.h;
    int n = h / 2;
    if (y + 2 * n + parity - 1 > H - 2) n = (H - y - parity - 3) / 2 + 1;
    int nB = n;
    if (y + 2 * nB + parity > H - 2) nB = (H - y - parity - 3) / 2 + 1;
    for (int j = 0; j < w; ++j) {
        for (int k = 0; k < n; ++k) out.at(x + j, y + parity + 2 * k) = spyA(38 + j, 38 + k);
        for (int k = 0; k < nB; ++k) out.at(x + j, y + parity + 1 + 2 * k) = spyB(38 + j, 38 + k);
    }
    return out;
}

struct TileCase {
    const char* name;
    int W, H;
    int x, y, w, h;  // as passed
    int cw, ch;      // after clipping
};

TEST(DeinterlaceTile, HandsTheCoreTheNineFieldsAroundTheCurrentOne) {
    const TileCase tiles[] = {
        {"inside", 48, 40, 8, 10, 24, 16, 24, 16},
        {"top-left corner", 48, 40, 0, 0, 24, 16, 24, 16},
        {"clipped at the right and bottom", 48, 40, 40, 30, 24, 16, 8, 10},
        {"odd frame height, last tile", 48, 41, 16, 24, 32, 32, 32, 17},
    };
    for (const TileCase& t : tiles)
        for (const SelectionCase& s : kSelections) {
            SCOPED_TRACE(testing::Message() << t.name << ", " << describe(s.pick));
            Window<short> win = codedWindow(t.W, t.H);
            Plane<short> out(t.W, t.H);
            fillPlane(static_cast<short>(-32000), out);
            const DenseImage<short> before = denseOf(out);
            spyCalls.clear();
            // The wrappers never ask the core for its confidence map.
            EXPECT_EQ(deinterlaceTile(win.ptrs.data(), out, ImRect{t.x, t.y, t.w, t.h}, s.pick,
                                      DeinterlaceSettings{2.5f, 0.25f, 4, 0.65f, 1}, spyCore),
                      1);
            ASSERT_EQ(spyCalls.size(), 1u);
            const SpyCall& c = spyCalls[0];

            const int fw = t.cw + 76;
            const int fh = (t.ch / 2 + 76) % 2 == 0 ? t.ch / 2 + 76 : t.ch / 2 + 77;
            EXPECT_EQ(c.aWidth, fw);
            EXPECT_EQ(c.aHeight, fh);
            EXPECT_EQ(c.bWidth, fw);
            EXPECT_EQ(c.bHeight, fh);
            EXPECT_EQ(c.noiseLevel, 2.5f);
            EXPECT_EQ(c.baseWeight, 0.25f);
            EXPECT_EQ(c.candidates, 4);
            EXPECT_EQ(c.temporalBias, 0.65f);
            EXPECT_EQ(c.showConfidence, 0);
            // The core is asked for the tile's field samples only.
            EXPECT_EQ(c.needed.x, 38);
            EXPECT_EQ(c.needed.y, 38);
            EXPECT_EQ(c.needed.width, t.cw);
            EXPECT_EQ(c.needed.height, t.ch / 2);
            for (int i = 0; i < 9; ++i) {
                const FieldSource src = s.fields[static_cast<std::size_t>(i)];
                SCOPED_TRACE(testing::Message() << "core field " << i);
                const DenseImage<short>& f = c.fields[static_cast<std::size_t>(i)];
                ASSERT_EQ(f.w, fw);
                ASSERT_EQ(f.h, fh);
                // Field sample (38, 38) is the tile's first sample of that field.
                EXPECT_EQ(codedFrameOf(f.at(38, 38)), src.frame);
                EXPECT_EQ(codedRowOf(f.at(38, 38)), t.y + src.offset);
                EXPECT_EQ(codedColumnOf(f.at(38, 38)), t.x);
                EXPECT_EQ(f, referenceField(win.dense[static_cast<std::size_t>(src.frame)], t.x - 38, t.y - 76,
                                            src.offset, fw, fh));
            }
            EXPECT_EQ(denseOf(out), expectedOutput(before, t.x, t.y, t.cw, t.ch, firstRow(s.pick.current)));
        }
}

TEST(DeinterlaceTile, EightBitMemberSelectsTheSameFields) {
    std::array<DenseImage<unsigned char>, 5> frames;
    for (int f = 0; f < 5; ++f) {
        DenseImage<unsigned char> d(20, 12);
        for (int y = 0; y < d.h; ++y)
            for (int x = 0; x < d.w; ++x) d.at(x, y) = static_cast<unsigned char>(f * 50 + y * 4 + x % 4);
        frames[static_cast<std::size_t>(f)] = d;
    }
    Window<unsigned char> win(frames);
    for (const SelectionCase& s : kSelections) {
        SCOPED_TRACE(testing::Message() << describe(s.pick));
        Plane<unsigned char> out(20, 12);
        fillPlane(static_cast<unsigned char>(0), out);
        spyCalls.clear();
        deinterlaceTile(win.ptrs.data(), out, ImRect{4, 2, 8, 6}, s.pick, DeinterlaceSettings{1.0f, 0.5f, 3, 0.5f},
                        spyCore8u);
        ASSERT_EQ(spyCalls.size(), 1u);
        for (int i = 0; i < 9; ++i) {
            const FieldSource src = s.fields[static_cast<std::size_t>(i)];
            const DenseImage<unsigned char> want = referenceField(win.dense[static_cast<std::size_t>(src.frame)],
                                                                  4 - 38, 2 - 76, src.offset, 8 + 76, 3 + 77);
            const DenseImage<short>& got = spyCalls[0].fields[static_cast<std::size_t>(i)];
            ASSERT_EQ(got.v.size(), want.v.size()) << "core field " << i;
            for (std::size_t k = 0; k < want.v.size(); ++k) ASSERT_EQ(got.v[k], want.v[k]) << "core field " << i;
        }
        // Tile rows 2..7: A's rows (value 1) at the kept field's rows, B's (2) between.
        const int parity = firstRow(s.pick.current);
        for (int r = 0; r < 12; ++r) {
            const int rel = r - 2 - parity;
            const int want = rel < 0 || rel >= 6 ? 0 : (rel % 2 == 0 ? 1 : 2);
            EXPECT_EQ(out.row(r)[5], want) << "row " << r;
            EXPECT_EQ(out.row(r)[3], 0) << "row " << r;
        }
    }
}

// With a noise level below the core's gate the real core returns the current
// field and the rounded mean of its rows: the output shows the centre frame's
// rows of the current parity and, between them, the mean of their neighbours.
template <typename T>
void checkTwoRowMeanThroughTheCore(int W, int H, int x, int y, int w, int h) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> u(0, sizeof(T) == 1 ? 255 : 32767);
    std::array<DenseImage<T>, 5> frames;
    for (DenseImage<T>& d : frames) {
        d = DenseImage<T>(W, H);
        for (T& v : d.v) v = static_cast<T>(u(rng));
    }
    Window<T> win(frames);
    const DenseImage<T>& centre = frames[2];
    for (const Field current : {Field::even, Field::odd}) {
        SCOPED_TRACE(testing::Message() << "field " << firstRow(current));
        Plane<T> out(W, H);
        fillPlane(static_cast<T>(7), out);
        deinterlaceTile(win.ptrs.data(), out, ImRect{x, y, w, h}, FieldPick{current, {Field::even}},
                        DeinterlaceSettings{0.25f, 0.5f, 3, 0.65f});
        const int parity = firstRow(current);
        const int cw = std::min(w, W - x), ch = std::min(h, H - y);
        const DenseImage<T> got = denseOf(out);
        for (int r = y + parity; r < y + ch && r < H - 2; ++r)
            for (int c = x; c < x + cw; ++c) {
                const bool current = (r - y - parity) % 2 == 0;
                const int want =
                    current ? centre.at(c, r) : divRoundEven<int>(centre.at(c, r - 1) + centre.at(c, r + 1), 2);
                ASSERT_EQ(got.at(c, r), want) << "row " << r << " column " << c;
            }
        for (int c = 0; c < W; ++c) {
            EXPECT_EQ(got.at(c, H - 1), 7) << "the last row is never written";
            if (y > 0) {
                EXPECT_EQ(got.at(c, y - 1), 7) << "rows above the tile are not written";
            }
        }
    }
}

TEST(DeinterlaceTile, RealCoreBelowTheNoiseGateGivesTheTwoRowMean) {
    checkTwoRowMeanThroughTheCore<short>(40, 30, 6, 4, 24, 20);
    checkTwoRowMeanThroughTheCore<unsigned char>(40, 30, 6, 4, 24, 20);
    checkTwoRowMeanThroughTheCore<unsigned char>(40, 30, 20, 14, 64, 64);  // clipped at the bottom edge
}

// Frames of one and two rows and a single sample: every field is mostly margin,
// and nothing may be read or written outside the frames (run under ASan).
TEST(DeinterlaceTile, TinyFramesStayInsideTheirPlanes) {
    struct Size {
        int W, H;
    };
    for (const Size sz : {Size{20, 2}, Size{20, 1}, Size{1, 1}, Size{7, 5}})
        for (const SelectionCase& s : kSelections) {
            SCOPED_TRACE(testing::Message() << sz.W << " x " << sz.H << ", " << describe(s.pick));
            Window<short> win = codedWindow(sz.W, sz.H);
            Plane<short> out(sz.W, sz.H);
            fillPlane(static_cast<short>(-5), out);
            spyCalls.clear();
            deinterlaceTile(win.ptrs.data(), out, ImRect{0, 0, 128, 128}, s.pick,
                            DeinterlaceSettings{1.0f, 0.5f, 3, 0.65f}, spyCore);
            ASSERT_EQ(spyCalls.size(), 1u);
            for (int i = 0; i < 9; ++i) {
                const FieldSource src = s.fields[static_cast<std::size_t>(i)];
                const DenseImage<short>& f = spyCalls[0].fields[static_cast<std::size_t>(i)];
                EXPECT_EQ(
                    f, referenceField(win.dense[static_cast<std::size_t>(src.frame)], -38, -76, src.offset, f.w, f.h))
                    << "core field " << i;
            }
            // The real cores on the same frames, at a noise level that runs every pass.
            Plane<short> out16(sz.W, sz.H);
            fillPlane(static_cast<short>(-5), out16);
            EXPECT_EQ(deinterlaceTile(win.ptrs.data(), out16, ImRect{0, 0, 128, 128}, s.pick,
                                      DeinterlaceSettings{2.0f * 128, 0.5f, 3, 0.5f}),
                      1);
            std::array<DenseImage<unsigned char>, 5> small;
            for (int f = 0; f < 5; ++f) {
                small[static_cast<std::size_t>(f)] = DenseImage<unsigned char>(sz.W, sz.H);
                for (std::size_t k = 0; k < small[static_cast<std::size_t>(f)].v.size(); ++k)
                    small[static_cast<std::size_t>(f)].v[k] =
                        static_cast<unsigned char>(win.dense[static_cast<std::size_t>(f)].v[k] % 251);
            }
            Window<unsigned char> win8(small);
            Plane<unsigned char> out8(sz.W, sz.H);
            EXPECT_EQ(deinterlaceTile(win8.ptrs.data(), out8, ImRect{0, 0, 128, 128}, s.pick,
                                      DeinterlaceSettings{2.0f, 0.5f, 3, 0.5f}),
                      1);
        }
}

// The real core refining its whole window, whatever part the wrapper needs.
template <typename T>
int wholeWindowCore(const FieldWindow<Plane<T>>& window, Plane<T>& A, Plane<T>& B, const DeinterlaceSettings& s) {
    FieldWindow<Plane<T>> whole = window;
    whole.needed = ImRect{};
    return deinterlaceCore(whole, A, B, s);
}

// The tile a wrapper writes is the one a core refining its whole window gives:
// tiles inside, at the top-left corner, clipped at the right and bottom edges,
// of odd height and of two rows, on moving frames, both parities, 8-bit and
// 16-bit, both code paths. The tiles run one after another, each before its
// whole-window twin, so that memory handed out again holds another tile's work.
TEST(DeinterlaceTile, TileIsWhatTheWholeWindowGivesIt) {
    const int W = 150, H = 110;
    const DenseImage<int> tex = boxTexture(W + 40, H + 40, 81);
    std::array<DenseImage<unsigned char>, 5> frames8;
    std::array<DenseImage<short>, 5> frames16;
    for (int f = 0; f < 5; ++f) {
        DenseImage<unsigned char>& d8 = frames8[static_cast<std::size_t>(f)];
        DenseImage<short>& d16 = frames16[static_cast<std::size_t>(f)];
        d8 = DenseImage<unsigned char>(W, H);
        d16 = DenseImage<short>(W, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const int v = tex.at(x + 20 - 3 * (f - 2), y + 20 - 2 * (f - 2));
                d8.at(x, y) = static_cast<unsigned char>(v);
                d16.at(x, y) = static_cast<short>(v * 128);
            }
    }
    Window<unsigned char> win8(frames8);
    Window<short> win16(frames16);
    const ImRect tiles[] = {{40, 30, 64, 48}, {0, 0, 50, 40}, {110, 80, 64, 64}, {20, 60, 37, 33}, {70, 10, 30, 2}};
    auto same = [](auto& win, auto fill, float noise, FieldPick pick, const ImRect& t) {
        using T = decltype(fill);
        Plane<T> part(W, H), whole(W, H);
        fillPlane(fill, part);
        fillPlane(fill, whole);
        const DeinterlaceSettings s{noise, 0.03f, 3, 0.65f};
        deinterlaceTile(win.ptrs.data(), part, t, pick, s);
        deinterlaceTile(win.ptrs.data(), whole, t, pick, s, &wholeWindowCore<T>);
        EXPECT_EQ(denseOf(part), denseOf(whole));
    };
    forEachCodePath([&] {
        for (const Field current : {Field::even, Field::odd})
            for (const ImRect& t : tiles) {
                SCOPED_TRACE(testing::Message() << "field " << firstRow(current) << ", tile " << t.x << "," << t.y
                                                << " " << t.width << "x" << t.height);
                const FieldPick pick{current, {Field::even}};
                same(win8, static_cast<unsigned char>(7), 4.0f, pick, t);
                same(win16, static_cast<short>(-7), 4.0f * 128, pick, t);
            }
    });
}

// A whole frame of odd size in tiles of 64, as a frame computation cuts it:
// every pass runs on every tile, clipped tiles included. Rows 1 .. H - 3 are
// written whatever the parity; the last row never (the first and the last but
// one are left to the frame computation for parity 1).
TEST(DeinterlaceTile, OddFrameInTilesIsWrittenUpToItsLastRows) {
    const int W = 130, H = 97;
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> u(0, 255);
    std::array<DenseImage<unsigned char>, 5> frames8;
    std::array<DenseImage<short>, 5> frames16;
    for (int f = 0; f < 5; ++f) {
        frames8[static_cast<std::size_t>(f)] = DenseImage<unsigned char>(W, H);
        frames16[static_cast<std::size_t>(f)] = DenseImage<short>(W, H);
        for (std::size_t k = 0; k < frames8[0].v.size(); ++k) {
            const int v = u(rng);
            frames8[static_cast<std::size_t>(f)].v[k] = static_cast<unsigned char>(v);
            frames16[static_cast<std::size_t>(f)].v[k] = static_cast<short>(v * 128);
        }
    }
    Window<unsigned char> win8(frames8);
    Window<short> win16(frames16);
    for (const Field current : {Field::even, Field::odd}) {
        SCOPED_TRACE(testing::Message() << "field " << firstRow(current));
        const FieldPick pick{current, {Field::odd}};
        // 8-bit: two runs from different fills; a sample kept both fills when unwritten.
        std::array<Plane<unsigned char>, 2> out8{Plane<unsigned char>(W, H), Plane<unsigned char>(W, H)};
        fillPlane(static_cast<unsigned char>(3), out8[0]);
        fillPlane(static_cast<unsigned char>(250), out8[1]);
        Plane<short> out16(W, H);
        fillPlane(static_cast<short>(-3), out16);
        for (int y = 0; y < H; y += 64)
            for (int x = 0; x < W; x += 64) {
                for (Plane<unsigned char>& o : out8)
                    EXPECT_EQ(deinterlaceTile(win8.ptrs.data(), o, ImRect{x, y, 64, 64}, pick,
                                              DeinterlaceSettings{4.0f, 0.03f, 2, 0.65f}),
                              1);
                EXPECT_EQ(deinterlaceTile(win16.ptrs.data(), out16, ImRect{x, y, 64, 64}, pick,
                                          DeinterlaceSettings{4.0f * 128, 0.03f, 2, 0.65f}),
                          1);
            }
        for (int r = 0; r < H; ++r) {
            const bool even = current == Field::even;
            const bool written = r >= 1 && r <= H - 3 ? true : (r == 0 ? even : (r == H - 2 ? even : false));
            for (int c = 0; c < W; ++c) {
                ASSERT_EQ(out16.row(r)[c] != -3, written) << "16-bit row " << r << " column " << c;
                ASSERT_EQ(out8[0].row(r)[c] != 3 || out8[1].row(r)[c] != 250, written)
                    << "8-bit row " << r << " column " << c;
            }
        }
    }
}

}  // namespace
