#include "video/candidates/candidate_sample_ops.h"

#include <gtest/gtest.h>

#include <vector>

#include "kit/kit_engine.h"
#include "support/code_path.h"

namespace {

using namespace cand_steps::ops;

// Row f of d: every cost 0 .. 32767 through the 16-bit factor step of factor
// f, in the form withCostFactor16 picks, as the row kernels run it (vectorised,
// on the code path chosen).
struct FactorRows {
    const short* p;
    short* d;
    int n;
    KIT_INLINE void operator()(int f) const {
        short* const row = d + static_cast<std::ptrdiff_t>(f) * n;
        withCostFactor16(f, [&](auto step) {
            for (int x = 0; x < n; ++x) row[x] = step(p[x]);
        });
    }
};

// Both forms of the step on costs give factorOf16's samples (ties to even,
// saturated) for every cost under every factor up to 255: the short form
// below 128, the general one from there.
TEST(CostFactor16, EveryCostUnderEveryFactorRoundsAsTheSeparateStep) {
    constexpr int kCosts = 32768, kFactors = 256;
    std::vector<short> p(kCosts);
    for (int i = 0; i < kCosts; ++i) p[i] = static_cast<short>(i);
    kelvo_test::forEachCodePath([&] {
        std::vector<short> d(static_cast<std::size_t>(kCosts) * kFactors, -1);
        kit::rowsOnPath(FactorRows{p.data(), d.data(), kCosts}, 0, kFactors);
        int wrong = 0;
        for (int f = 0; f < kFactors; ++f)
            for (int i = 0; i < kCosts; ++i) {
                const short want = factorOf16(static_cast<short>(i), static_cast<short>(f));
                const short got = d[static_cast<std::size_t>(f) * kCosts + i];
                if (got != want && ++wrong <= 5) ADD_FAILURE() << "cost " << i << ", factor " << f << ": " << got << " for " << want;
            }
        EXPECT_EQ(wrong, 0);
    });
}

}  // namespace
