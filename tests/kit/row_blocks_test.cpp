// Row blocks: over every width around the block length, on every code path,
// each sample of a row is updated exactly once (the lane ramp of the block flush
// with the row's end holds the samples done before), for 8-bit and 16-bit lanes.
#include "kit/kit_row_blocks.h"

#include <gtest/gtest.h>

#include <vector>

#include "kit/kit_engine.h"
#include "support/code_path.h"
#include "test_widths.h"

namespace {

using kelvo_test::forEachCodePath;
using kelvo_test::kTestWidths;

// Row y: an in-place step (sample + 1 + y) through keepDone, and an out-of-place
// copy of a source, block by block.
template <typename T>
struct StepRows {
    T* data;
    const T* src;
    T* copy;
    int width;
    KIT_INLINE void operator()(int y) const {
        T* row = data + static_cast<std::ptrdiff_t>(y) * width;
        const T* s = src + static_cast<std::ptrdiff_t>(y) * width;
        T* c = copy + static_cast<std::ptrdiff_t>(y) * width;
        kit::forRowBlocks<T>(width, [&](int x, auto n, auto ramp) KIT_INLINE_LAMBDA {
            for (int i = 0; i < n; ++i) {
                row[x + i] = kit::keepDone(ramp, i, static_cast<T>(row[x + i] + 1 + y), row[x + i]);
                c[x + i] = s[x + i];
            }
        });
    }
};

template <typename T>
class RowBlocks : public ::testing::Test {};
using LaneTypes = ::testing::Types<unsigned char, short>;
TYPED_TEST_SUITE(RowBlocks, LaneTypes);

TYPED_TEST(RowBlocks, EverySampleIsUpdatedOnce) {
    using T = TypeParam;
    constexpr int h = 3;
    forEachCodePath([&] {
        for (const int w : kTestWidths) {
            SCOPED_TRACE(::testing::Message() << "width " << w);
            std::vector<T> data(static_cast<std::size_t>(w) * h), src(data.size()), copy(data.size(), T{0});
            for (std::size_t i = 0; i < data.size(); ++i) {
                data[i] = static_cast<T>(i % 97);
                src[i] = static_cast<T>(i % 89 + 1);
            }
            const std::vector<T> before = data;
            kit::rowsOnPath(StepRows<T>{data.data(), src.data(), copy.data(), w}, 0, h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const std::size_t i = static_cast<std::size_t>(y) * w + x;
                    ASSERT_EQ(data[i], static_cast<T>(before[i] + 1 + y)) << "at " << x << "," << y;
                    ASSERT_EQ(copy[i], src[i]) << "at " << x << "," << y;
                }
        }
    });
}

// Row y by forRowBlocksHalfEnd: d = s + y, and per row the samples done (the
// blocks' lengths summed) and the blocks that were not whole.
template <typename T>
struct HalfEndRows {
    const T* src;
    T* dst;
    int* done;
    int* partial;
    int width;
    KIT_INLINE void operator()(int y) const {
        const T* s = src + static_cast<std::ptrdiff_t>(y) * width;
        T* d = dst + static_cast<std::ptrdiff_t>(y) * width;
        kit::forRowBlocksHalfEnd<T>(width, [&](int x, auto n, auto) KIT_INLINE_LAMBDA {
            for (int i = 0; i < n; ++i) d[x + i] = static_cast<T>(s[x + i] + y);
            done[y] += n;
            if (n != kit::kRowBlock) ++partial[y];
        });
    }
};

// Every sample written from its own source, and a row's end done by at most
// one block that is not whole: half a block where the rest is at most half a
// block, so that no more than kRowBlock / 2 - 1 samples are done twice.
TYPED_TEST(RowBlocks, HalfEndWritesEverySampleAndRedoesLessThanHalfABlock) {
    using T = TypeParam;
    constexpr int h = 3;
    constexpr int block = kit::kRowBlock;
    forEachCodePath([&] {
        for (const int w : kTestWidths) {
            SCOPED_TRACE(::testing::Message() << "width " << w);
            std::vector<T> src(static_cast<std::size_t>(w) * h), dst(src.size(), T{0});
            for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<T>(i % 89 + 1);
            std::vector<int> done(h, 0), partial(h, 0);
            kit::rowsOnPath(HalfEndRows<T>{src.data(), dst.data(), done.data(), partial.data(), w}, 0, h);
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    const std::size_t i = static_cast<std::size_t>(y) * w + x;
                    ASSERT_EQ(dst[i], static_cast<T>(src[i] + y)) << "at " << x << "," << y;
                }
                const int rest = w % block;
                const bool halfEnd = w >= block && rest != 0 && rest <= block / 2;
                EXPECT_EQ(done[y], w < block || rest == 0 ? w : w / block * block + (halfEnd ? block / 2 : block));
                EXPECT_EQ(partial[y], (w < block || halfEnd) ? 1 : 0);
                if (w >= block) {
                    EXPECT_LT(done[y] - w, halfEnd ? block / 2 : block);
                }
            }
        }
    });
}

}  // namespace
