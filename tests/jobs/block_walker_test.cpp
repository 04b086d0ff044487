#include "jobs/block_walker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <tuple>
#include <utility>
#include <vector>

#include "jobs/host_buffers.h"

using kelvo_test::AllocLog;
using kelvo_test::GuardedBytes;
using kelvo_test::PaddedHostImage;

namespace {

// ---- computeTiling ----------------------------------------------------------------------

struct TilingCase {
    int length, nominal;
    float overlap;
    int tile, step, count;
};

// Expected values worked out by hand from the tiling rules.
const TilingCase kTilingCases[] = {
    // main pass: nominal 1280, overlap 0.35
    {3000, 1280, 0.35f, 1280, 861, 3},
    {2000, 1280, 0.35f, 1540, 1000, 2},
    {2496, 1280, 0.35f, 1280, 609, 3},
    {4000, 1280, 0.35f, 1280, 681, 5},
    {1919, 1280, 0.35f, 1920, 1920, 1},  // one block, 1 pixel past the image
    {1920, 1280, 0.35f, 1476, 960, 2},
    {1001, 1280, 0.35f, 1004, 1004, 1},
    // pre-pass: nominal 1024, overlap 1/64
    {1536, 1024, 1.0f / 64, 780, 768, 2},
    {3000, 1024, 1.0f / 64, 1524, 1500, 2},
    {2000, 1024, 1.0f / 64, 1016, 1000, 2},
    {1000, 1024, 1.0f / 64, 1000, 1000, 1},
    {4000, 1024, 1.0f / 64, 1024, 993, 4},
    {3072, 1024, 1.0f / 64, 1024, 1008, 4},  // step falls back to trunc(1024 c): blocks at 0, 1008, 2016, 2048
    // tiles of the in-place enhancement: 1536 x 1152, overlap 0.4
    {2304, 1536, 0.4f, 1920, 1152, 2},
    {3000, 1536, 0.4f, 1536, 733, 3},
    {3000, 1152, 0.4f, 1152, 617, 4},
    {100, 1152, 0.4f, 100, 100, 1},
    // a negative overlap: the step reaches the tile and becomes trunc(tile x c)
    {6144, 1024, -1.0f, 1024, 2048, 4},
};

// Block origins along an axis as the walker steps: by `step` while the block
// ends before the edge, the last one moved back to end at the edge.
std::vector<int> origins(int length, int tile, int step) {
    std::vector<int> o{0};
    for (int x = 0; x + tile < length;) {
        x += step;
        if (x + tile > length) x = std::max(0, length - tile);
        o.push_back(x);
    }
    return o;
}

TEST(WalkerTiling, TableOfAxes) {
    for (const TilingCase& c : kTilingCases) {
        int tile = -1, step = -1;
        const int count = computeTiling(c.length, c.nominal, c.overlap, &tile, &step);
        EXPECT_EQ(tile, c.tile) << c.length << " @ " << c.nominal << " / " << c.overlap;
        EXPECT_EQ(step, c.step) << c.length << " @ " << c.nominal << " / " << c.overlap;
        EXPECT_EQ(count, c.count) << c.length << " @ " << c.nominal << " / " << c.overlap;
    }
}

TEST(WalkerTiling, OriginsOfTheDocumentedAxes) {
    const struct {
        int length, nominal;
        float overlap;
        std::vector<int> expected;
    } cases[] = {
        {3000, 1280, 0.35f, {0, 861, 1720}},  {2000, 1280, 0.35f, {0, 460}},
        {2496, 1280, 0.35f, {0, 609, 1216}},  {1536, 1024, 1.0f / 64, {0, 756}},
        {3000, 1536, 0.4f, {0, 733, 1464}},   {3000, 1152, 0.4f, {0, 617, 1234, 1848}},
        {2304, 1536, 0.4f, {0, 384}},
    };
    for (const auto& c : cases) {
        int tile = 0, step = 0;
        const int count = computeTiling(c.length, c.nominal, c.overlap, &tile, &step);
        EXPECT_EQ(origins(c.length, tile, step), c.expected) << c.length << " @ " << c.nominal;
        EXPECT_EQ(count, static_cast<int>(c.expected.size()));
    }
}

// Over a range of lengths: the blocks the walker places cover the axis and
// neighbours overlap (so every pixel is written), no step exceeds its tile, and
// the count is the number of blocks placed.
TEST(WalkerTiling, BlocksCoverEveryAxisWithOverlap) {
    for (const auto& [nominal, overlap] : {std::pair{1280, 0.35f}, std::pair{1024, 1.0f / 64}}) {
        for (int length = 1; length <= 12000; length += 37) {
            int tile = 0, step = 0;
            const int count = computeTiling(length, nominal, overlap, &tile, &step);
            ASSERT_GE(count, 1);
            EXPECT_EQ(tile % 4, 0) << length;
            EXPECT_GE(step, 1);
            if (count == 1) {
                EXPECT_GE(tile, length);
                EXPECT_LT(tile, length + 4);
                continue;
            }
            EXPECT_LE(step, tile) << length;
            const std::vector<int> o = origins(length, tile, step);
            EXPECT_EQ(static_cast<int>(o.size()), count) << length;
            EXPECT_EQ(o.front(), 0);
            EXPECT_EQ(o.back() + tile, length) << length;
            for (std::size_t i = 1; i < o.size(); ++i) {
                EXPECT_GT(o[i], o[i - 1]) << length;
                EXPECT_LE(o[i], o[i - 1] + tile) << length;  // no gap
            }
        }
    }
}

// The enhancement job reports progress once per block walked and takes its
// totals from blocksX x blocksY: for every length up to 7000 on either axis, at
// the geometry of both passes, the walker's own stepping (advance, no pixels)
// visits exactly that many blocks.
TEST(WalkerTiling, BlockCountsEqualTheBlocksTheWalkerVisits) {
    const auto visited = [](int width, int height, int nominal, float overlap) {
        BlockProcC3P3 walker;
        walker.width = width;
        walker.height = height;
        walker.blocksX = computeTiling(width, nominal, overlap, &walker.tileWidth, &walker.stepX);
        walker.blocksY = computeTiling(height, nominal, overlap, &walker.tileHeight, &walker.stepY);
        int blocks = 1;
        while (walker.advance() == 1) ++blocks;
        return std::pair{blocks, walker.blocksX * walker.blocksY};
    };
    for (const auto& [nominal, overlap] : {std::pair{1024, 1.0f / 64}, std::pair{1280, 0.35f}}) {
        int mismatches = 0;
        for (int length = 1; length <= 7000; ++length) {
            for (const auto& [walked, counted] :
                 {visited(length, 7, nominal, overlap), visited(7, length, nominal, overlap)}) {
                if (walked != counted && ++mismatches <= 5)
                    ADD_FAILURE() << "length " << length << " @ " << nominal << ": walked " << walked << ", counted "
                                  << counted;
            }
        }
        EXPECT_EQ(mismatches, 0) << nominal;
    }
}

// ---- overlap ramp ------------------------------------------------------------------------

// The ramp recomputed here from the formula: window in double rounded to float,
// running sums in double, divided by the last.
std::vector<float> referenceRamp(int n) {
    std::vector<float> v(static_cast<std::size_t>(n));
    const double a = -0.05;
    for (int k = 0; k < n; ++k) {
        const double t = 2.0 * std::numbers::pi * k / (n - 1);
        v[static_cast<std::size_t>(k)] =
            static_cast<float>((a + 1) / 2 - 0.5 * std::cos(t) - (a / 2) * std::cos(2 * t));
    }
    const float v0 = v[0];
    double sum = 0;
    for (float& x : v) {
        x = std::max(x - v0, 0.0f);
        sum += x;
        x = static_cast<float>(sum);
    }
    const float last = v.back();
    for (float& x : v) x /= last;
    return v;
}

TEST(WalkerRamp, FixedShortRamps) {
    EXPECT_TRUE(overlapRamp(0).empty());
    EXPECT_EQ(overlapRamp(1), std::vector<float>({0.5f}));
    EXPECT_EQ(overlapRamp(2), std::vector<float>({0.33333f, 0.66667f}));
    EXPECT_EQ(overlapRamp(3), std::vector<float>({0.25f, 0.5f, 0.75f}));
    // The printed decimals, not thirds.
    EXPECT_NE(overlapRamp(2)[0], 1.0f / 3.0f);
}

TEST(WalkerRamp, BlackmanRampsRiseFromOldToNew) {
    EXPECT_EQ(overlapRamp(4), std::vector<float>({0.0f, 0.5f, 1.0f, 1.0f}));
    for (int n : {4, 5, 6, 7, 24, 419, 1080}) {
        const std::vector<float> w = overlapRamp(n);
        ASSERT_EQ(static_cast<int>(w.size()), n);
        EXPECT_EQ(w.front(), 0.0f) << n;
        EXPECT_EQ(w.back(), 1.0f) << n;
        const std::vector<float> ref = referenceRamp(n);
        for (int k = 0; k < n; ++k) {
            EXPECT_NEAR(w[k], ref[k], 1e-6) << n << " " << k;
            if (k > 0) {
                EXPECT_GE(w[k], w[k - 1]) << n << " " << k;
            }
            // The window is symmetric, so the ramp is antisymmetric about its middle.
            if (k <= n - 2) {
                EXPECT_NEAR(w[k] + w[n - 2 - k], 1.0f, 1e-6) << n << " " << k;
            }
        }
    }
}

// ---- walks ---------------------------------------------------------------------------------

struct Walk {
    int blocks = 0;
    std::vector<std::pair<int, int>> origins;
};

template <typename F>
Walk walk(BlockProcC3P3& w, F process) {
    Walk r;
    while (IMG3<float>* b = w.nextBlock()) {
        r.origins.emplace_back(w.x, w.y);
        process(*b, w);
        EXPECT_EQ(w.setBlock(), 1);
        ++r.blocks;
    }
    return r;
}

void nothing(IMG3<float>&, BlockProcC3P3&) {}

struct IdentityCase {
    int format, width, height, nominal;
    float overlap;
};

// A walk whose blocks are left unchanged gives back the source byte for byte and
// never touches the destination's row padding.
TEST(WalkerIdentity, RandomImagesComeBackByteForByte) {
    // Blocks of nominally 128 (the walk does not depend on the scale): 3 x 2, 2 x 2,
    // one block, 3 x 1 and 2 x 1 blocks, with both overlaps.
    const IdentityCase cases[] = {
        {1, 300, 200, 128, 0.35f}, {3, 300, 200, 128, 0.35f}, {1, 300, 200, 128, 1.0f / 64},
        {1, 101, 103, 128, 0.35f}, {3, 101, 103, 128, 1.0f / 64}, {1, 250, 154, 128, 0.35f},
        {3, 250, 154, 128, 0.35f}, {3, 250, 154, 128, 1.0f / 64},
    };
    for (const IdentityCase& c : cases) {
        const int bpp = c.format == 1 ? 3 : 6;
        PaddedHostImage src(c.width, c.height, bpp, 13);
        PaddedHostImage dst(c.width, c.height, bpp, 7);
        src.randomise(static_cast<unsigned>(c.width * 7 + c.format));
        dst.randomise(99);
        AllocLog log;
        BlockProcC3P3 w;
        ASSERT_TRUE(w.init(c.format, src.data(), src.step(), dst.data(), dst.step(), c.width, c.height, c.nominal,
                           c.nominal, c.overlap, &AllocLog::alloc, &AllocLog::free, &log));
        const Walk r = walk(w, nothing);
        EXPECT_EQ(r.blocks, w.blocksX * w.blocksY);
        w.release();
        EXPECT_EQ(log.freeCalls, log.allocCalls);
        EXPECT_TRUE(dst.samePixels(src)) << c.format << " " << c.width << "x" << c.height << " @ " << c.nominal;
        EXPECT_TRUE(dst.paddingIntact()) << c.format << " " << c.width << "x" << c.height;
    }
}

TEST(WalkerIdentity, BlocksComeRowByRowLeftToRight) {
    // 300 x 200 in blocks of nominally 128 (overlap 0.35): columns of 128 at steps
    // of 87, the last moved back to 172; rows of 156 (the height is split in two),
    // the second moved back to 44.
    PaddedHostImage src(300, 200, 3), dst(300, 200, 3);
    AllocLog log;
    BlockProcC3P3 w;
    w.init(1, src.data(), src.step(), dst.data(), dst.step(), 300, 200, 128, 128, 0.35f, &AllocLog::alloc,
           &AllocLog::free, &log);
    EXPECT_EQ(w.blocksX, 3);
    EXPECT_EQ(w.blocksY, 2);
    EXPECT_EQ(w.tileWidth, 128);
    EXPECT_EQ(w.tileHeight, 156);
    const Walk r = walk(w, nothing);
    const std::vector<std::pair<int, int>> expected = {{0, 0}, {87, 0}, {172, 0}, {0, 44}, {87, 44}, {172, 44}};
    EXPECT_EQ(r.origins, expected);
}

// Source and destination end exactly at an inaccessible page (no padding, odd
// width): the walk reads and writes nothing past the last pixel of the last row.
TEST(WalkerIdentity, LastPixelOfLastRowEndsAtAGuardPage) {
    for (int format : {1, 3}) {
        const int width = 333, height = 257, bpp = format == 1 ? 3 : 6;
        const std::size_t bytes = static_cast<std::size_t>(width) * bpp * height;
        GuardedBytes src(bytes), dst(bytes);
        ASSERT_NE(src.data(), nullptr);
        for (std::size_t i = 0; i < bytes; ++i) src.data()[i] = static_cast<unsigned char>(i * 31 + 7);
        std::memset(dst.data(), 0, bytes);
        AllocLog log;
        BlockProcC3P3 w;
        w.init(format, src.data(), width * bpp, dst.data(), width * bpp, width, height, 128, 128, 0.35f,
               &AllocLog::alloc, &AllocLog::free, &log);
        walk(w, nothing);
        w.release();
        EXPECT_EQ(std::memcmp(src.data(), dst.data(), bytes), 0) << format;
    }
}

// Each block filled with its own constant: across a horizontal overlap the value
// rises from the old block's to the new block's (first shared column old, last
// new); across a vertical overlap likewise.
TEST(WalkerBlend, ConstantBlocksPinTheRampDirection) {
    const unsigned char lo = 40, hi = 200;
    auto fill = [&](IMG3<float>& b, BlockProcC3P3& w) {
        const bool first = w.x == 0 && w.y == 0;
        const float v = (first ? lo : hi) / 256.0f;
        for (int r = 0; r < b.height; ++r)
            for (int k = 0; k < 3 * b.width; ++k) b.pixel(0, r)[k] = v;
    };
    // Horizontal: 2000 x 60 gives blocks at x = 0 and 460, 1540 wide.
    {
        PaddedHostImage src(2000, 60, 3), dst(2000, 60, 3);
        AllocLog log;
        BlockProcC3P3 w;
        w.init(1, src.data(), src.step(), dst.data(), dst.step(), 2000, 60, 1280, 1280, 0.35f, &AllocLog::alloc,
               &AllocLog::free, &log);
        ASSERT_EQ(walk(w, fill).blocks, 2);
        for (int y : {0, 59}) {
            const unsigned char* row = dst.row(y);
            EXPECT_EQ(row[3 * 459], lo);
            EXPECT_EQ(row[3 * 460], lo);   // first shared column keeps the old block
            EXPECT_EQ(row[3 * 1539], hi);  // last shared column takes the new one
            EXPECT_EQ(row[3 * 1999], hi);
            for (int x = 461; x < 1540; ++x) EXPECT_GE(row[3 * x], row[3 * (x - 1)]) << x;
            EXPECT_NEAR(row[3 * 1000], (lo + hi) / 2.0, 2.0);  // the middle of the overlap
        }
    }
    // Vertical: 60 x 2000 gives blocks at y = 0 and 460, 1540 high.
    {
        PaddedHostImage src(60, 2000, 3), dst(60, 2000, 3);
        AllocLog log;
        BlockProcC3P3 w;
        w.init(1, src.data(), src.step(), dst.data(), dst.step(), 60, 2000, 1280, 1280, 0.35f, &AllocLog::alloc,
               &AllocLog::free, &log);
        ASSERT_EQ(walk(w, fill).blocks, 2);
        for (int c : {0, 3 * 59 + 2}) {
            EXPECT_EQ(dst.row(459)[c], lo);
            EXPECT_EQ(dst.row(460)[c], lo);
            EXPECT_EQ(dst.row(1539)[c], hi);
            EXPECT_EQ(dst.row(1999)[c], hi);
            for (int y = 461; y < 1540; ++y) EXPECT_GE(dst.row(y)[c], dst.row(y - 1)[c]) << y;
        }
    }
}

// The strip saturates 16-bit results at 65535 (not 32768) and rounds to nearest.
TEST(WalkerBlend, SixteenBitResultsSaturateAt65535) {
    PaddedHostImage src(50, 40, 6), dst(50, 40, 6);
    AllocLog log;
    BlockProcC3P3 w;
    w.init(3, src.data(), src.step(), dst.data(), dst.step(), 50, 40, 1024, 1024, 1.0f / 64, &AllocLog::alloc,
           &AllocLog::free, &log);
    walk(w, [](IMG3<float>& b, BlockProcC3P3&) {
        for (int r = 0; r < b.height; ++r) {
            float* p = b.pixel(0, r);
            for (int x = 0; x < b.width; ++x) {
                p[3 * x] = 3.0f;                    // far above 1.0
                p[3 * x + 1] = 1.5f;                // 49152, kept above 32768
                p[3 * x + 2] = 2.5f / 32768.0f;     // a tie: 2
            }
        }
    });
    std::uint16_t px[3];
    std::memcpy(px, dst.row(39) + 6 * 49, 6);
    EXPECT_EQ(px[0], 65535);
    EXPECT_EQ(px[1], 49152);
    EXPECT_EQ(px[2], 2);
}

TEST(WalkerFormats, OtherFormatsLeaveTheDestinationUntouched) {
    for (int format : {0, 2, 5, 6, 7}) {
        PaddedHostImage src(40, 30, 8), dst(40, 30, 8);
        dst.randomise(5);
        const PaddedHostImage before = dst;
        AllocLog log;
        BlockProcC3P3 w;
        w.init(format, src.data(), src.step(), dst.data(), dst.step(), 40, 30, 1280, 1280, 0.35f, &AllocLog::alloc,
               &AllocLog::free, &log);
        EXPECT_EQ(w.nextBlock(), nullptr) << format;
        EXPECT_EQ(w.setBlock(), 0) << format;
        EXPECT_TRUE(dst.samePixels(before));
    }
}

TEST(WalkerState, NextBlockTwiceWithoutSetBlockLoadsTheSameBlock) {
    PaddedHostImage src(3000, 50, 3), dst(3000, 50, 3);
    src.randomise(3);
    AllocLog log;
    BlockProcC3P3 w;
    w.init(1, src.data(), src.step(), dst.data(), dst.step(), 3000, 50, 1280, 1280, 0.35f, &AllocLog::alloc,
           &AllocLog::free, &log);
    ASSERT_NE(w.nextBlock(), nullptr);
    ASSERT_EQ(w.setBlock(), 1);
    IMG3<float>* b = w.nextBlock();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(w.x, 861);
    b->pixel(0, 0)[0] = -7.0f;  // thrown away by the reload
    b = w.nextBlock();
    EXPECT_EQ(w.x, 861);
    EXPECT_NEAR(b->pixel(0, 0)[0] * 256.0f, src.row(0)[3 * 861] + 0.49f, 1e-3);
    EXPECT_EQ(w.setBlock(), 1);
    EXPECT_EQ(w.setBlock(), 0);  // nothing handed out
    walk(w, nothing);
    EXPECT_TRUE(dst.samePixels(src));
}

TEST(WalkerState, PlanarWalkMatchesTheInterleavedOne) {
    PaddedHostImage src(700, 500, 6), a(700, 500, 6), b(700, 500, 6);
    src.randomise(11);
    AllocLog log;
    auto brighten = [](float& v) { v = v * 0.9f + 0.05f; };
    BlockProcC3P3 inter(false), planar(true);
    inter.init(3, src.data(), src.step(), a.data(), a.step(), 700, 500, 256, 256, 0.35f, &AllocLog::alloc,
               &AllocLog::free, &log);
    planar.init(3, src.data(), src.step(), b.data(), b.step(), 700, 500, 256, 256, 0.35f, &AllocLog::alloc,
                &AllocLog::free, &log);
    EXPECT_EQ(inter.nextBlockP3(), nullptr);
    walk(inter, [&](IMG3<float>& blk, BlockProcC3P3&) {
        for (int r = 0; r < blk.height; ++r)
            for (int k = 0; k < 3 * blk.width; ++k) brighten(blk.pixel(0, r)[k]);
    });
    EXPECT_EQ(planar.nextBlock(), nullptr);
    int blocks = 0;
    while (GIMG<float>* const* p = planar.nextBlockP3()) {
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < p[c]->height; ++r)
                for (int x = 0; x < p[c]->width; ++x) brighten(p[c]->pixel(x, r)[0]);
        EXPECT_EQ(planar.setBlock(), 1);
        ++blocks;
    }
    EXPECT_EQ(blocks, planar.blocksX * planar.blocksY);
    EXPECT_TRUE(a.samePixels(b));
    inter.release();
    planar.release();
    EXPECT_EQ(log.freeCalls, log.allocCalls);
}

// ---- release and errors ----------------------------------------------------------------------

int releaseCode(BlockProcC3P3& w) {
    try {
        w.release();
    } catch (int e) {
        return e;
    }
    return 0;
}

TEST(WalkerRelease, EveryBufferGoesBackEvenWhenAGuardFails) {
    enum Damage { Strip, Block, Both };
    for (Damage d : {Strip, Block, Both}) {
        PaddedHostImage src(100, 80, 3), dst(100, 80, 3);
        AllocLog log;
        BlockProcC3P3 w;
        w.init(1, src.data(), src.step(), dst.data(), dst.step(), 100, 80, 64, 64, 0.35f, &AllocLog::alloc,
               &AllocLog::free, &log);
        ASSERT_EQ(log.allocCalls, 1);
        if (d != Block) w.strip->data[w.strip->size] = 0;
        if (d != Strip) w.block->pixel(0, w.block->height)[0] = 0.0f;  // first guard element
        EXPECT_EQ(releaseCode(w), d == Strip ? 104 : 103) << d;
        EXPECT_EQ(log.freeCalls, 1) << d;
        EXPECT_EQ(w.block, nullptr);
        EXPECT_EQ(w.strip, nullptr);
        EXPECT_EQ(releaseCode(w), 0);
    }
}

TEST(WalkerRelease, MissingCallbacksGive100AndInitAgainFreesTheEarlierWalk) {
    PaddedHostImage src(100, 80, 3), dst(100, 80, 3);
    AllocLog log;
    BlockProcC3P3 w;
    try {
        w.init(1, src.data(), src.step(), dst.data(), dst.step(), 100, 80, 64, 64, 0.35f, &AllocLog::alloc, nullptr,
               &log);
        ADD_FAILURE() << "no error";
    } catch (int e) {
        EXPECT_EQ(e, 100);
    }
    EXPECT_EQ(log.allocCalls, 0);
    w.init(1, src.data(), src.step(), dst.data(), dst.step(), 100, 80, 64, 64, 0.35f, &AllocLog::alloc,
           &AllocLog::free, &log);
    w.init(1, src.data(), src.step(), dst.data(), dst.step(), 100, 80, 64, 64, 0.35f, &AllocLog::alloc,
           &AllocLog::free, &log);
    EXPECT_EQ(log.allocCalls, 2);
    EXPECT_EQ(log.freeCalls, 1);
    w.release();
    EXPECT_EQ(log.freeCalls, 2);
}

TEST(WalkerRelease, StripRowHoldsAWholeImageRowWithSpareBytes) {
    for (const auto& [format, width, expectedStep] :
         {std::tuple{1, 100, 304}, std::tuple{1, 8, 32}, std::tuple{3, 100, 608}, std::tuple{3, 3, 24}}) {
        PaddedHostImage img(width, 4, 8);
        AllocLog log;
        BlockProcC3P3 w;
        w.init(format, img.data(), img.step(), img.data(), img.step(), width, 4, 64, 64, 0.35f, &AllocLog::alloc,
               &AllocLog::free, &log);
        EXPECT_EQ(w.stripStep, static_cast<std::size_t>(expectedStep));
        EXPECT_EQ(w.strip->size, static_cast<std::size_t>(expectedStep) * (w.tileHeight + 1));
    }
}

}  // namespace
