// Helpers of the tests of the generators that insert a candidate row by row:
// candidate buffers that already hold candidates, and a comparison of two
// buffers slot by slot.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <type_traits>

#include "image/plane.h"
#include "video/generator_test_util.h"

namespace kelvo_test {

// Sample scale of textured sources: the 16-bit members get values beyond 8 bits.
template <typename T>
constexpr int kSampleScale = std::is_same_v<T, short> ? 128 : 1;

// Inserts b.count random candidates into every slot of b, so that an insertion
// under test moves slots and does not only fill empty ones.
template <typename T, typename Buffer>
void fillSlots(Buffer& b, std::mt19937& rng) {
    const int w = b.width, h = b.height, count = b.count;
    constexpr int s = kSampleScale<T>;
    Plane<T> cost(w, h), comp(w, h), value(w, h);
    for (int i = 0; i < count; ++i) {
        fillTextured(cost, rng, 40 * s, 40 * s);
        fillTextured(comp, rng, 60 * s, 40 * s);
        fillTextured(value, rng, 100 * s, 80 * s);
        b.insertCandidate(cost, value, comp, 0, count - 1);
    }
}

// The cost, value and (with companions) companion planes of every slot agree.
template <typename Buffer>
::testing::AssertionResult sameSlots(const Buffer& got, const Buffer& want) {
    for (int i = 0; i < want.count; ++i)
        for (int y = 0; y < want.height; ++y)
            for (int x = 0; x < want.width; ++x) {
                const bool same = got.cost[i].row(y)[x] == want.cost[i].row(y)[x] &&
                                  got.value[i].row(y)[x] == want.value[i].row(y)[x] &&
                                  (!want.hasCompanion || got.companion[i].row(y)[x] == want.companion[i].row(y)[x]);
                if (!same)
                    return ::testing::AssertionFailure()
                           << "slot " << i << " differs at (" << x << ", " << y << "): cost "
                           << +got.cost[i].row(y)[x] << " / " << +want.cost[i].row(y)[x] << ", value "
                           << +got.value[i].row(y)[x] << " / " << +want.value[i].row(y)[x];
            }
    return ::testing::AssertionSuccess();
}

}  // namespace kelvo_test
