// Box rows: the single-precision rounded division of the 16-bit box means gives
// the integer rounded quotient for every sum a window of 16-bit samples can
// have (an error here would move single samples of every 16-bit box mean).
#include "kit/kit_box_rows.h"

#include <gtest/gtest.h>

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

}  // namespace
