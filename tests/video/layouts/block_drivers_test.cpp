/*
 * Checks the block drivers with small inputs whose expected outputs are built in the test: line
 * doubling, in-place 2x upscaling of 8- and 16-bit three-sample blocks, passing and fusing frame
 * stacks, and 2x super-resolution tiles. Most inputs are a single colour, and the output must keep
 * that colour within a few units. ArgbFrames and ArgbOut build padded ARGB frame stacks and an
 * output preset to 0xEE. checkConstantWrites then counts which output pixels a driver touched and
 * checks their colour, so each test can check both the written region and that a rejected call
 * writes nothing. yccOf runs one pixel through the readers' own conversion, giving exact
 * expectations when a driver leaves its result raw.
 */
#include "video/layouts/block_drivers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "filters/filter_test_util.h"
#include "video/layouts/pixel_read_converters.h"

namespace {

using namespace kelvo_test;

// Four-entry per-channel argument arrays shared by the driver calls below. The constant-colour
// tests expect the colour to survive whatever these values are.
const float kNoise[4] = {6, 6, 6, 6};
const float kOnes[4] = {1, 1, 1, 1};
const float kHalf[4] = {0.5f, 0.5f, 0.5f, 0.5f};
const float kSigma[4] = {1, 1, 1, 1};
const int kSlots[2] = {3, 3};

// W x H ARGB frames of one colour, byte 0 = 0x5A, rows padded by 8 bytes.
struct ArgbFrames {
    // step is 4 * W + 8 bytes, so every row ends in 8 padding bytes that stay 0.
    int W, H, step;
    std::vector<std::vector<unsigned char>> data;
    // ptr and steps get one entry per frame, in the order of data, so they can be passed directly
    // as the frame-pointer and step arrays. ptr points into data, which is never resized after
    // construction. Tests overwrite single ptr entries with nullptr to present a missing frame.
    std::vector<const unsigned char*> ptr;
    std::vector<int> steps;
    ArgbFrames(int w, int h, int n, unsigned char r, unsigned char g, unsigned char b)
        : W(w), H(h), step(4 * w + 8), data(n, std::vector<unsigned char>(static_cast<std::size_t>(step) * h, 0)) {
        for (auto& f : data) {
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    unsigned char* p = &f[y * step + 4 * x];
                    // Byte 0 gets a marker different from the output fill, so a driver that copied
                    // byte 0 through would fail checkConstantWrites.
                    p[0] = 0x5A;
                    p[1] = r;
                    p[2] = g;
                    p[3] = b;
                }
            ptr.push_back(f.data());
            steps.push_back(step);
        }
    }
};

// An ARGB output of W x H filled with 0xEE, rows padded by 8 bytes.
struct ArgbOut {
    int W, H, step;
    std::vector<unsigned char> px;
    // Every byte starts at 0xEE, so a pixel still holding 0xEE in all three colour bytes is
    // counted as never written.
    ArgbOut(int w, int h) : W(w), H(h), step(4 * w + 8), px(static_cast<std::size_t>(step) * h, 0xEE) {}
    const unsigned char* at(int x, int y) const { return &px[y * step + 4 * x]; }
};

// Every pixel is either untouched (all four bytes 0xEE) or has byte 0 = 0xEE and
// colour bytes within tol of rgb; returns how many pixels were written.
int checkConstantWrites(const ArgbOut& o, const int rgb[3], int tol) {
    int written = 0;
    for (int y = 0; y < o.H; ++y)
        for (int x = 0; x < o.W; ++x) {
            const unsigned char* p = o.at(x, y);
            // Byte 0 must stay 0xEE even on written pixels, because the drivers write only bytes 1
            // to 3.
            EXPECT_EQ(p[0], 0xEE) << x << "," << y;
            // A written pixel whose colour happened to be 0xEE, 0xEE, 0xEE would be miscounted as
            // untouched. None of the test colours is that value.
            if (p[1] == 0xEE && p[2] == 0xEE && p[3] == 0xEE) continue;
            ++written;
            // With a null rgb the pixels are only counted, which the rejected-call tests use to
            // require zero writes.
            if (rgb == nullptr) continue;
            for (int k = 0; k < 3; ++k) EXPECT_LE(std::abs(p[1 + k] - rgb[k]), tol) << x << "," << y << " " << k;
        }
    return written;
}

// Y, Cb, Cr of one R, G, B colour as the drivers' readers give it.
std::vector<int> yccOf(unsigned char r, unsigned char g, unsigned char b) {
    const unsigned char px[4] = {0, r, g, b};
    Planes3<unsigned char> p(1, 1), s;
    // A 1 x 1 read at (0, 0) with a 4-byte step. The result carries the same rounding as the
    // drivers' own conversion, so raw outputs can be compared with no tolerance.
    getTileARGB_8u(px, 4, 1, 1, 0, 0, p, s);
    return {p.plane0[0], p.plane1[0], p.plane2[0]};
}

TEST(LineDoubleBlock, FactorsDecideWhetherAndHowTheBlockIsDoubled) {
    const int w = 3, h = 2, ss = 2;  // samples two bytes apart
    std::vector<unsigned char> src(ss * w * h);
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) src[(i * w + j) * ss] = static_cast<unsigned char>(10 * i + 2 * j);
    struct Case {
        int hf, vf, result, ow, oh;
    };
    // Only a vertical factor of 2, with a horizontal factor of 1 or 2, is accepted. The 2 x 2 case
    // gives a 6 x 4 output and 1 x 2 gives 3 x 4. Factors (2, 1) and (3, 2) return 0 and write
    // nothing.
    for (const Case c : {Case{2, 2, 1, 6, 4}, Case{1, 2, 1, 3, 4}, Case{2, 1, 0, 0, 0}, Case{3, 2, 0, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.hf << "," << c.vf);
        // The destination holds 8 samples by 6 rows, more than the largest output, so any write
        // outside ow x oh shows up as a changed 0xEE.
        const int dstRow = ss * 8;
        std::vector<unsigned char> dst(dstRow * 6, 0xEE);
        EXPECT_EQ(lineDoubleBlock_8u(src.data(), ss, ss * w, w, h, dst.data(), dstRow, c.hf, c.vf), c.result);
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 8; ++j) {
                const unsigned char v = dst[i * dstRow + j * ss];
                EXPECT_EQ(dst[i * dstRow + j * ss + 1], 0xEE);  // bytes between samples
                if (i >= c.oh || j >= c.ow) {
                    EXPECT_EQ(v, 0xEE) << j << "," << i;
                    continue;
                }
                // Row and column means of the block, its edges repeated.
                const int si = std::min(i / 2, h - 1), ni = std::min(i / 2 + (i & 1), h - 1);
                // With hf = 1 each column is kept as it is, so only rows are interpolated.
                const int sj = c.hf == 2 ? j / 2 : j, nj = c.hf == 2 ? std::min(j / 2 + (j & 1), w - 1) : j;
                const int want = (10 * si + 2 * sj + 10 * ni + 2 * nj) / 2;
                EXPECT_EQ(v, want) << j << "," << i;
            }
    }
}

TEST(UpscaleBlocks, ConstantImageStaysConstantOverTheWholeTwiceSizeImage) {
    // Only the top-left 16 x 15 pixels are filled. The drivers upscale in place into the whole 32
    // x 30 buffer, so every pixel ends up written.
    const int W2 = 32, H2 = 30, w = 16, h = 15;
    for (const float edge : {1.01f, 1.5f}) {
        for (const int raw : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "edge " << edge << " raw " << raw);
            std::vector<unsigned char> p8(3 * W2 * H2, 0);
            std::vector<short> p16(3 * W2 * H2, 0);
            for (int i = 0; i < h; ++i)
                for (int j = 0; j < w; ++j) {
                    const int at = 3 * (i * W2 + j);
                    p8[at] = 90, p8[at + 1] = 140, p8[at + 2] = 60;
                    p16[at] = 9000, p16[at + 1] = 14000, p16[at + 2] = 6000;
                }
            EXPECT_EQ(upscale2XBlock_8u_C3(p8.data(), W2, H2, kOnes, kHalf, edge, 1.0f, 1.0f, 1, raw), 1);
            EXPECT_EQ(upscale2XBlock_16s_C3(p16.data(), W2, H2, kOnes, kHalf, edge, 1.0f, 1.0f, 1, raw), 1);
            // The edge path converts whatever the raw flag says; 1.01 is the plain write.
            const bool rgb = edge > 1.01f || raw == 0;
            // On the plain path with the raw flag set, the output must be the exact Y, Cb, Cr of
            // the input colour, which is why the tolerance below is 0 there.
            std::vector<int> want8 = rgb ? std::vector<int>{90, 140, 60} : yccOf(90, 140, 60);
            for (int n = 0; n < W2 * H2; ++n)
                for (int k = 0; k < 3; ++k) ASSERT_LE(std::abs(p8[3 * n + k] - want8[k]), rgb ? 3 : 0) << n;
            const int want16[3] = {9000, 14000, 6000};
            for (int n = 0; n < W2 * H2; ++n)
                for (int k = 0; k < 3; ++k) {
                    // The edge path truncates its float results and its filters leave
                    // their outer samples: a few units of spread.
                    ASSERT_LE(std::abs(p16[3 * n + k] - p16[k]), edge > 1.01f ? 3 : 0) << n;
                    if (rgb) {
                        // Only when the result is back in R, G, B can it be compared with the
                        // input values, and then within 16 units.
                        ASSERT_LE(std::abs(p16[3 * n + k] - want16[k]), 16) << n;
                    }
                }
        }
    }
}

// A black / white step: the edge path's overshoot below black is clamped
// when the result goes back to R, G, B, never written as negative samples.
TEST(UpscaleBlocks, SixteenBitStepNeverGoesBelowBlack) {
    const int W2 = 32, H2 = 30, w = 16, h = 15;
    std::vector<short> p16(3 * W2 * H2, 0);
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j)
            for (int k = 0; k < 3; ++k) p16[3 * (i * W2 + j) + k] = j < w / 2 ? 0 : 32767;
    // Edge factor 1.5 takes the edge path, and raw 0 converts the result back to R, G, B, where
    // the clamp is expected.
    ASSERT_EQ(upscale2XBlock_16s_C3(p16.data(), W2, H2, kOnes, kHalf, 1.5f, 1.0f, 1.0f, 1, 0), 1);
    EXPECT_EQ(*std::min_element(p16.begin(), p16.end()), 0);
    // The top is kept exactly as well, so the clamp does not shrink the range at either end.
    EXPECT_EQ(*std::max_element(p16.begin(), p16.end()), 32767);
}

TEST(PassFramesBlock, WritesTheCentreFrameBackAndRejectsLargeR) {
    const int W = 5, H = 3, r = 1;
    std::vector<std::vector<short>> f(3);
    std::vector<short*> ptr;
    for (int i = 0; i < 3; ++i) {
        f[i] = randomImage<short>(3 * W, H, 40 + i).v;
        // Samples are forced into 0 to 31999, keeping them non-negative and below the 16-bit top.
        for (short& v : f[i]) v = static_cast<short>(std::abs(v) % 32000);
        ptr.push_back(f[i].data());
    }
    const std::vector<short> centre = f[r], other = f[0];
    // r = 4 is rejected with 0 and frame r is left unchanged.
    EXPECT_EQ(passFramesBlock_16s_C3(ptr.data(), 4, W, H, 0, 0, 0, 0, nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(f[r], centre);
    // Only frame r is written back, close to its input. Frame 0 must stay byte-identical.
    EXPECT_EQ(passFramesBlock_16s_C3(ptr.data(), r, W, H, 0, 0, 0, 0, nullptr, 0, nullptr, 0), 1);
    for (std::size_t n = 0; n < centre.size(); ++n) EXPECT_LE(std::abs(f[r][n] - centre[n]), 16) << n;
    EXPECT_EQ(f[0], other);
    // Raw: the Y, U, V planes of the frame.
    f[r] = centre;
    passFramesBlock_16s_C3(ptr.data(), r, W, H, 0, 0, 0, 0, nullptr, 0, nullptr, 1);
    Planes3<short> yuv(W, H);
    getTileRGB_16s(centre.data(), 3 * W, W, H, yuv);
    for (int n = 0; n < W * H; ++n)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(f[r][3 * n + k], yuv.row(k, n / W)[n % W]);
}

TEST(FuseFramesBlock, ArgumentsAndConstantFrames) {
    const ArgbFrames fr(14, 12, 9, 100, 120, 80);
    const int rgb[3] = {100, 120, 80};
    struct Case {
        int mode, n, x, y, w, h, result;
        bool writes;
    };
    // Mode 0 with 3 or 9 frames writes the clipped rectangle; for example, 20 x 20 at (6, 4) clips
    // to 8 x 8. n = 4 and mode 3 return 0. Modes 1 and 2 return 1 but leave the output untouched.
    // x = -1, x = W, y = H and w = 0 are all rejected.
    const Case cases[] = {
        {0, 3, 2, 3, 8, 6, 1, true},  {0, 9, 6, 4, 20, 20, 1, true}, {0, 4, 0, 0, 4, 4, 0, false},
        {1, 3, 0, 0, 4, 4, 1, false}, {2, 7, 0, 0, 4, 4, 1, false},  {3, 3, 0, 0, 4, 4, 0, false},
        {0, 3, -1, 0, 4, 4, 0, false}, {0, 3, 14, 0, 4, 4, 0, false}, {0, 3, 0, 12, 4, 4, 0, false},
        {0, 3, 0, 0, 0, 4, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " n " << c.n << " at " << c.x << "," << c.y);
        ArgbOut out(14, 12);
        const int slots[2] = {2, 2};
        EXPECT_EQ(fuseFramesBlock_8u_AC4(c.mode, fr.ptr.data(), fr.steps.data(), fr.W, fr.H, c.n, c.x, c.y, c.w, c.h,
                                         out.px.data(), out.step, 6.0f, 1.0f, 0.5f, 0.5f, slots, 0.5f, 0),
                  c.result);
        const int written = checkConstantWrites(out, rgb, 2);
        // Clipped size of the requested rectangle against the 14 x 12 frame. It is used only for
        // cases that write.
        const int cw = std::min(c.w, fr.W - c.x), ch = std::min(c.h, fr.H - c.y);
        EXPECT_EQ(written, c.writes ? cw * ch : 0);
    }
}

TEST(FuseFramesWBlock, ConstantFramesAndRejectedR) {
    const int W = 28, H = 26;
    std::vector<std::vector<unsigned char>> f(3, std::vector<unsigned char>(3 * W * H));
    std::vector<unsigned char*> ptr;
    for (auto& v : f) {
        for (int n = 0; n < W * H; ++n) v[3 * n] = 70, v[3 * n + 1] = 150, v[3 * n + 2] = 110;
        ptr.push_back(v.data());
    }
    const float sig[2] = {1.0f, 1.0f};
    const std::vector<unsigned char> before = f[1];
    // r = 5 is rejected: the call returns 0 and the centre frame is unchanged.
    EXPECT_EQ(fuseFramesWBlock_8u_C3(ptr.data(), 5, W, H, 6, 1, 0.5f, 0.5f, kSlots, 0.5f, sig, 0), 0);
    EXPECT_EQ(f[1], before);
    // r = 1 fuses in place into frame 1, which must stay within 2 of the constant colour.
    EXPECT_EQ(fuseFramesWBlock_8u_C3(ptr.data(), 1, W, H, 6, 1, 0.5f, 0.5f, kSlots, 0.5f, sig, 0), 1);
    for (int n = 0; n < W * H; ++n)
        for (int k = 0; k < 3; ++k) ASSERT_LE(std::abs(f[1][3 * n + k] - before[3 * n + k]), 2) << n;
}

TEST(SuperRes2XSharpTile, StrengthMapping) {
    // 1.1 maps halfway between two floats and rounds to the lower: no post-sharpening.
    EXPECT_EQ(superRes2XSharpStrength(1.1f), 1.0499999523162842f);
    EXPECT_FALSE(superRes2XPostSharpens(superRes2XSharpStrength(1.1f)));
    // Strengths just above 1 pass through unchanged, and so does 0.5 below 1. 3.0 comes back as
    // 2.0, and 2.0 does post-sharpen.
    EXPECT_EQ(superRes2XSharpStrength(1.0001f), 1.0001f);
    EXPECT_FALSE(superRes2XPostSharpens(1.0001f));
    EXPECT_EQ(superRes2XSharpStrength(3.0f), 2.0f);
    EXPECT_TRUE(superRes2XPostSharpens(2.0f));
    EXPECT_EQ(superRes2XSharpStrength(0.5f), 0.5f);
}

TEST(SuperRes2XTiles, ConstantFramesGiveConstantTwiceSizeTiles) {
    ArgbFrames fr(12, 10, 7, 120, 100, 90);
    const int rgb[3] = {120, 100, 90};
    for (const float pre : {1.0f, 3.0f}) {
        for (const int sharp : {1, 0}) {
            SCOPED_TRACE(testing::Message() << "sharp " << sharp << " pre " << pre);
            // The output covers the whole twice-size frame, so pixels outside the tile's 16 x 12
            // output area must stay 0xEE.
            ArgbOut out(2 * fr.W, 2 * fr.H);
            float bias[4] = {0.5f, 0.5f, 0.5f, 0.5f};
            // Tile 8 x 6 at (4, 4): reaches the right and bottom edges.
            const int res =
                sharp ? superRes2XSharpTile_8u_AC4(fr.ptr.data(), fr.steps.data(), fr.W, fr.H, 7, 4, 4, 8, 6,
                                                   out.px.data(), out.step, kNoise, pre, kHalf, kSlots, bias, 0)
                      : superRes2XTile_8u_AC4(fr.ptr.data(), fr.steps.data(), fr.W, fr.H, 7, 4, 4, 8, 6, out.px.data(),
                                              out.step, kNoise, pre, kHalf, kHalf, kSlots, bias, 0);
            EXPECT_EQ(res, 1);
            // An even-sized output keeps its last column and row.
            EXPECT_EQ(checkConstantWrites(out, rgb, 2), (2 * 8 - 1) * (2 * 6 - 1));
            // Column 23 is the last output column and row 10 lies inside the tile, so this pixel
            // is skipped while its left neighbour is written.
            EXPECT_EQ(out.at(2 * fr.W - 1, 10)[1], 0xEE);
            EXPECT_NE(out.at(2 * fr.W - 2, 10)[1], 0xEE);
        }
    }
}

TEST(SuperRes2XTiles, RejectedArgumentsWriteNothing) {
    ArgbFrames fr(12, 10, 7, 120, 100, 90);
    struct Case {
        int n, x, y, w, h;
    };
    // Seven frames are needed, so n = 6 is rejected. So are x = -1, x = W, y = H and a zero
    // height.
    for (const Case c : {Case{6, 0, 0, 4, 4}, Case{7, -1, 0, 4, 4}, Case{7, 12, 0, 4, 4}, Case{7, 0, 10, 4, 4},
                         Case{7, 0, 0, 4, 0}}) {
        ArgbOut out(2 * fr.W, 2 * fr.H);
        float bias[4] = {0.5f, 0.5f, 0.5f, 0.5f};
        EXPECT_EQ(superRes2XSharpTile_8u_AC4(fr.ptr.data(), fr.steps.data(), fr.W, fr.H, c.n, c.x, c.y, c.w, c.h,
                                             out.px.data(), out.step, kNoise, 1, kHalf, kSlots, bias, 0),
                  0);
        EXPECT_EQ(superRes2XTile_8u_AC4(fr.ptr.data(), fr.steps.data(), fr.W, fr.H, c.n, c.x, c.y, c.w, c.h,
                                        out.px.data(), out.step, kNoise, 1, kHalf, kHalf, kSlots, bias, 0),
                  0);
        EXPECT_EQ(checkConstantWrites(out, nullptr, 0), 0);
        // A rejected call must leave the bias array as it was.
        EXPECT_EQ(bias[0], 0.5f);
    }
    // A null centre frame: 0.
    ArgbOut out(2 * fr.W, 2 * fr.H);
    float bias[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    // Entry 3 is the middle of the seven frame pointers.
    fr.ptr[3] = nullptr;
    EXPECT_EQ(superRes2XSharpTile_8u_AC4(fr.ptr.data(), fr.steps.data(), fr.W, fr.H, 7, 0, 0, 4, 4, out.px.data(),
                                         out.step, kNoise, 1, kHalf, kSlots, bias, 0),
              0);
}

TEST(SuperRes2XSharpTile, NullFrameZeroesTheTemporalBias) {
    ArgbFrames fr(12, 10, 7, 120, 100, 90);
    fr.ptr[0] = nullptr;
    ArgbOut out(2 * fr.W, 2 * fr.H);
    float bias[4] = {0.5f, 0.7f, 0.2f, 1.0f};
    EXPECT_EQ(superRes2XSharpTile_8u_AC4(fr.ptr.data(), fr.steps.data(), fr.W, fr.H, 7, 0, 0, 6, 6, out.px.data(),
                                         out.step, kNoise, 1, kHalf, kSlots, bias, 0),
              1);
    // A missing non-centre frame still lets the tile be built, but every bias entry is set to 0.
    for (const float b : bias) EXPECT_EQ(b, 0.0f);
    const int rgb[3] = {120, 100, 90};
    // This 6 x 6 tile at the origin does not reach the right or bottom edge, so all 12 x 12 output
    // pixels are written.
    EXPECT_EQ(checkConstantWrites(out, rgb, 2), 12 * 12);
}

TEST(SuperRes2XWholeFrameTiles, ConstantFramesAndRefIndex) {
    const int W = 48, H = 48;
    std::vector<std::vector<unsigned char>> f(7, std::vector<unsigned char>(3 * W * H));
    std::vector<const unsigned char*> ptr;
    for (auto& v : f) {
        for (int n = 0; n < W * H; ++n) v[3 * n] = 60, v[3 * n + 1] = 90, v[3 * n + 2] = 200;
        ptr.push_back(v.data());
    }
    for (const int which : {0, 1}) {
        SCOPED_TRACE(which);
        for (const int ref : {4, 3}) {
            std::vector<unsigned char> dst(3 * 4 * W * H, 0xEE);
            const int res = which == 0 ? superRes2X3Tile_8u_C3(ptr.data(), ref, W, H, dst.data(), kNoise, 1.0f, kHalf,
                                                               kHalf, kSlots, kHalf, kSigma, kSigma, 0)
                                       : superRes2XGaussTile_8u_C3(ptr.data(), ref, W, H, dst.data(), kNoise, kHalf,
                                                                   3, 0);
            // Of the two reference indices, only 3, the middle of the seven frames, is accepted.
            // With 4 both variants return 0.
            EXPECT_EQ(res, ref == 3 ? 1 : 0);
            const int want[3] = {60, 90, 200};
            // The destination is the full twice-size 96 x 96 frame. It is either untouched
            // everywhere, or within 2 of the colour everywhere.
            for (int n = 0; n < 4 * W * H; ++n)
                for (int k = 0; k < 3; ++k) {
                    if (ref != 3)
                        ASSERT_EQ(dst[3 * n + k], 0xEE);
                    else
                        ASSERT_LE(std::abs(dst[3 * n + k] - want[k]), 2) << n;
                }
        }
    }
}

}  // namespace
