// Box rows: the single-precision rounded divisions of the 16-bit box means give
// the integer rounded quotient for every sum a window of 16-bit samples can
// have (an error here would move single samples of every 16-bit box mean).
#include "kit/kit_box_rows.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>

namespace {

template <int Divisor>
void expectQuotientsOfEverySum() {
    const kit::box_rows::DivRoundOddFloat<short, Divisor> fast{};
    const kit::box_rows::DivRoundConst<short, Divisor> exact{};
    int wrong = 0;
    std::int32_t first = 0;
    for (std::int32_t s = -32768 * Divisor; s <= 32767 * Divisor; ++s) {
        if (fast(s) != exact(s) && wrong++ == 0) first = s;
    }
    EXPECT_EQ(wrong, 0) << "divisor " << Divisor << ", first at sum " << first;
}

TEST(BoxRows, OddDivisorInFloatMatchesTheIntegerQuotientOverEverySum) {
    expectQuotientsOfEverySum<9>();
    expectQuotientsOfEverySum<25>();
}

// The same quotient from the sum with its offset added as an integer (the box
// means made in pairs), in each rounding mode a host thread may have set.
template <int Divisor>
void expectOffsetQuotientsOfEverySum(int mode) {
    using Quotient = kit::box_rows::OffsetQuotient<Divisor>;
    const Quotient fast{};
    const kit::box_rows::DivRoundConst<short, Divisor> exact{};
    int wrong = 0;
    std::int32_t first = 0;
    ASSERT_EQ(std::fesetround(mode), 0);
    for (std::int32_t s = -32768 * Divisor; s <= 32767 * Divisor; ++s) {
        if (fast(s + Quotient::kOffset) - 32768 != exact(s) && wrong++ == 0) first = s;
    }
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(wrong, 0) << "divisor " << Divisor << ", rounding mode " << mode << ", first at sum " << first;
}

TEST(BoxRows, OffsetQuotientMatchesTheIntegerQuotientOverEverySumInEveryRoundingMode) {
    for (const int mode : {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO}) {
        expectOffsetQuotientsOfEverySum<9>(mode);
        expectOffsetQuotientsOfEverySum<25>(mode);
    }
}

}  // namespace
