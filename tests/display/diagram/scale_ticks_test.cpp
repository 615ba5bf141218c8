// Scale ticks against tables worked out by hand: the 1-2-5 steps of both series, tick counts
// with their halves, evenly stepped and aligned linear ticks, the decimal log grid, and the
// equality that tells a changed scale from the one drawn before.
#include "display/diagram/scale_ticks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace tonalyx {
namespace {

std::vector<double> values(const ScaleTicks& s) {
    std::vector<double> v;
    for (const ScaleTick& t : s.ticks)
        v.push_back(t.value);
    return v;
}

TEST(ScaleTicks, NiceStepsAreTheNextOneTwoFiveValueWithTheirDecimals) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double rough, step;
        int32_t decimals;
    } cases[] = {
        {1e-9, 1e-8, 8}, {0.05, 0.1, 2},  {0.3, 0.5, 1}, {0.5, 1, 1},  {7, 10, 0},
        {10, 20, 0},     {4999, 5000, 0}, {7e6, 1e7, 0}, {nan, 10, 0},
    };
    for (const Case& c : cases) {
        const NiceStep s = niceStep(c.rough);
        EXPECT_EQ(s.value, c.step) << c.rough;
        EXPECT_EQ(s.decimals, c.decimals) << c.rough;
    }
    // The waterfall's series: from 0.01, strictly above, the value itself from 5e6 on.
    struct Above {
        double rough, step;
    } above[] = {{0.001, 0.01}, {0.1, 0.2}, {7, 10}, {3e6, 5e6}, {7e6, 7e6}};
    for (const Above& a : above)
        EXPECT_DOUBLE_EQ(niceStepAbove(a.rough), a.step) << a.rough;
}

TEST(ScaleTicks, AngleStepsAreTheAnglesAPhaseIsReadBy) {
    const struct {
        double rough, step;
    } cases[] = {{0.3, 0.5}, {1, 2},     {12, 15},   {18.9, 30}, {36, 45},
                 {60, 90},   {100, 180}, {200, 360}, {400, 720}};
    for (const auto& c : cases)
        EXPECT_EQ(angleStep(c.rough).value, c.step) << c.rough;
    // +-170 degrees in 30 degree steps: the ticks are the multiples inside the range.
    const ScaleTicks t = alignedTicks(-170, 170, 30, 20);
    EXPECT_EQ(t.ticks.front().value, -150);
    EXPECT_EQ(t.ticks.back().value, 150);
}

TEST(ScaleTicks, TickCountsRoundHalvesToEvenAndRefuseWhatIsNoCount) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double range, step;
        int32_t count;
    } cases[] = {{80, 10, 8},  {85, 10, 8}, {95, 10, 10}, {-4, 10, 0},
                 {-10, 1, -1}, {1, 0, -1},  {inf, 1, -1}, {1e12, 1e-3, 2147483647}};
    for (const Case& c : cases)
        EXPECT_EQ(tickCount(c.range, c.step), c.count) << c.range << " / " << c.step;
}

TEST(ScaleTicks, LinearTicksStepFromTheOriginAndAlignedTicksFromAMultiple) {
    const ScaleTicks y = stepTicks(-100, 20, 5);
    EXPECT_EQ(values(y), (std::vector<double>{-100, -80, -60, -40, -20, 0}));
    EXPECT_EQ(y.ticks[3].index, 3);
    EXPECT_TRUE(stepTicks(0, 1, -1).ticks.empty());
    // The first tick is the origin itself, not 0 * step + origin (a -0 origin stays -0).
    EXPECT_TRUE(std::signbit(stepTicks(-0.0, 10, 1).ticks[0].value));

    struct Case {
        double lo, hi, step;
        int32_t maxTicks;
        std::vector<double> ticks;
    } cases[] = {
        {15, 100, 20, 100, {0, 20, 40, 60, 80, 100}},
        {-35, 35, 10, 100, {-30, -20, -10, 0, 10, 20, 30}},
        // An odd multiple as lower end starts one step before it, an even one at it.
        {30, 50, 10, 100, {20, 30, 40, 50}},
        {40, 50, 10, 100, {40, 50}},
        {0, 1, 0.25, 100, {0, 0.25, 0.5, 0.75, 1}},
        {0, 1e9, 1, 5, {0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(values(alignedTicks(c.lo, c.hi, c.step, c.maxTicks)), c.ticks)
            << c.lo << " .. " << c.hi << " step " << c.step;
}

TEST(ScaleTicks, LogGridRunsOverTheDecadesWithLabelsOnOneTwoThreeFive) {
    EXPECT_EQ(logGridValue(0), 1e-5);
    EXPECT_EQ(logGridValue(55), 20);
    EXPECT_EQ(logGridValue(kLogGridCount - 1), 9e6);
    EXPECT_EQ(logGridValue(kLogGridCount), HUGE_VAL);
    EXPECT_EQ(logIndexBelow(25), 55);
    EXPECT_EQ(logIndexBelow(20), 55);
    EXPECT_EQ(logIndexBelow(1e-6), 0);
    EXPECT_EQ(logIndexBelow(1e7), kLogGridCount - 1);
    EXPECT_EQ(logIndexFrom(25), 56);
    EXPECT_EQ(logIndexFrom(20), 55);
    EXPECT_EQ(logIndexFrom(1e-5), 0);
    EXPECT_EQ(logIndexFrom(1e7), kLogGridCount);

    // 20 Hz .. 20 kHz: every 1 .. 9 of the decades from 20 on, up to 20000.
    const ScaleTicks s = logTicks(logIndexBelow(20), 20000);
    std::vector<double> expected;
    for (double decade : {10.0, 100.0, 1000.0})
        for (int d = decade == 10 ? 2 : 1; d <= 9; ++d)
            expected.push_back(d * decade);
    expected.push_back(10000);
    expected.push_back(20000);
    EXPECT_EQ(values(s), expected);
    std::vector<double> labelled;
    for (const ScaleTick& t : s.ticks)
        if (logGridLabelled(t.index)) labelled.push_back(t.value);
    EXPECT_EQ(labelled, (std::vector<double>{20, 30, 50, 100, 200, 300, 500, 1000, 2000, 3000, 5000,
                                             10000, 20000}));
    // A range above the grid's last entry ends there; a start beyond it gives nothing.
    EXPECT_EQ(logTicks(kLogGridCount - 2, 1e9).ticks.size(), 2u);
    EXPECT_TRUE(logTicks(kLogGridCount, 1e9).ticks.empty());
}

TEST(ScaleTicks, EqualScalesTellThatNothingChanged) {
    EXPECT_EQ(stepTicks(-100, 20, 5), stepTicks(-100, 20, 5));
    EXPECT_FALSE(stepTicks(-100, 20, 5) == stepTicks(-90, 20, 5));
    EXPECT_FALSE(stepTicks(-100, 20, 5) == stepTicks(-100, 10, 10));
    EXPECT_FALSE(logTicks(55, 20000) == logTicks(55, 30000));

    const DrawnScale a{0x808080, {{"0", 10}, {"-20", 50}}};
    DrawnScale b = a;
    EXPECT_EQ(a, b);
    b.labels[1].second = 51;
    EXPECT_FALSE(a == b);
    b = a;
    b.background = 0x808081;
    EXPECT_FALSE(a == b);
}

} // namespace
} // namespace tonalyx
