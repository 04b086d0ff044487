// Time models: the input times and the field turn named for a request.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "video/frames/depend_times.h"

namespace {

// Takes only the first `count` slots, so slots past the window the model filled never enter a
// comparison.
std::vector<int> firstTimes(const DependTimes& d) { return std::vector<int>(d.times.begin(), d.times.begin() + d.count); }

TEST(DependTimes2X, SevenFramesAroundTheNearestFrame) {
    struct Case {
        int period, t;
        int centre;
    };
    // A request exactly half a period past a frame belongs to that frame (even
    // periods); division truncates toward zero, so negative times round as well.
    const Case cases[] = {{10, 15, 10}, {10, 16, 20}, {10, -3, 0},  {10, 5, 0},   {10, 6, 10},
                          {10, -5, 0},  {10, -6, 0}, {10, -15, -10}, {7, 10, 7}, {7, 11, 14}, {1, 5, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "period " << c.period << " t " << c.t);
        DependTimes2X d(c.period);
        // ASSERT ends the case on a non-zero status, so an unfilled window is never compared.
        ASSERT_EQ(d.computeTimes(c.t), 0);
        std::vector<int> expected;
        // The expected window runs from three periods before the centre to three after it. For
        // example, period 7 and t 11 give centre 14 and the times -7, 0, 7, 14, 21, 28, 35.
        for (int k = 0; k < 7; ++k) expected.push_back(c.centre - 3 * c.period + k * c.period);
        EXPECT_EQ(firstTimes(d), expected);
    }
}

// A DI window is five frames with the centre in slot 2. For example, period 8 at t 16 and at t 20
// both give 0, 8, 16, 24, 32, with turn first and second respectively.
TEST(DependTimesDI, NearestFieldAndItsFiveFrameWindow) {
    struct Case {
        int period, t;
        FieldTurn turn;
        int first;
    };
    constexpr FieldTurn kFirst = FieldTurn::first, kSecond = FieldTurn::second;
    const Case cases[] = {
        {8, 1, kFirst, -16}, {8, 2, kSecond, -16}, {8, 5, kSecond, -16}, {8, 6, kFirst, -8},  // p / 4 is strict
        {8, 16, kFirst, 0},  {8, 20, kSecond, 0},  {8, 24, kFirst, 8},   {41, 340, kSecond, 246},
        {41, 358, kFirst, 287},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "period " << c.period << " t " << c.t);
        DependTimesDI d(c.period);
        ASSERT_EQ(d.computeTimes(c.t), 0);
        EXPECT_EQ(d.turn, c.turn);
        std::vector<int> expected;
        // Builds five times one period apart from c.first, which puts the centre two periods after
        // c.first.
        for (int k = 0; k < 5; ++k) expected.push_back(c.first + k * c.period);
        EXPECT_EQ(firstTimes(d), expected);
    }
}

TEST(DependTimes, WithoutAUsablePeriodNoTimesAreNamed) {
    DependTimes base(7);
    EXPECT_EQ(base.computeTimes(10), KELVO_VIDEO_NOT_IMPLEMENTED);
    for (const int period : {0, -10}) {
        DependTimes2X d2(period);
        DependTimesDI di(period);
        EXPECT_EQ(d2.computeTimes(100), KELVO_VIDEO_NOT_IMPLEMENTED);
        EXPECT_EQ(di.computeTimes(100), KELVO_VIDEO_NOT_IMPLEMENTED);
        // A failed call leaves every slot at kNothingCached: all seven for 2X and all five for DI.
        for (int k = 0; k < 7; ++k) EXPECT_EQ(d2.times[k], kNothingCached);
        for (int k = 0; k < 5; ++k) EXPECT_EQ(di.times[k], kNothingCached);
    }
}

TEST(DependTimes, TimesNearTheInt32LimitsWrapInsteadOfOverflowing) {
    DependTimes2X d(1000);
    ASSERT_EQ(d.computeTimes(INT_MAX), 0);
    // Centre 2147484000 lies past INT_MAX: the window is computed in 64 bits and
    // stored wrapped.
    const long long centre = 2147484000LL;
    // The expected value is the exact 64-bit time reduced modulo 2^32 through unsigned int and
    // read back as int.
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(d.times[k], static_cast<int>(static_cast<unsigned int>(centre - 3000 + 1000LL * k))) << k;
    DependTimesDI di(1 << 30);
    ASSERT_EQ(di.computeTimes(INT_MIN), 0);
    // The period is 2^30 and INT_MIN is -2 periods, so slot 0 is -4 periods, which is -2^32 and
    // wraps to 0.
    EXPECT_EQ(di.times[0], static_cast<int>(static_cast<unsigned int>(-4LL * (1 << 30))));
}

}  // namespace
