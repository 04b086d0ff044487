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

}  // namespace
