#include "chart/ticks.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

using namespace pellucine;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kDenormal = std::numeric_limits<double>::denorm_min();

bool near(double a, double b) {
    return std::abs(a - b) <= 1e-12 * std::max(1.0, std::abs(b));
}

struct RangeCase {
    double low, high;
    double usableLow, usableHigh;
};

const RangeCase kRanges[] = {
    {0, 1, 0, 1},
    {-2, 3, -2, 3},
    {2, -2, -2, 2},
    {1, 1, 0.9, 1.1},
    {0, 0, -1, 1},
    {-5, -5, -5.5, -4.5},
    {kNaN, 3, 2.7, 3.3},
    {3, kInf, 2.7, 3.3},
    {kNaN, kNaN, 0, 1},
    {-kInf, kInf, 0, 1},
    {-kMax, kMax, -1e300, 1e300},
    {kMax, kMax, 8e299, 1e300},  // a single value at the limit widens inward
    {-1e306, -1e305, -1e300, -8e299},
    {1, 1 + 1e-15, 1 - 1e-9, 1 + 1e-9},
    {0, kDenormal, -1e-290, 1e-290},
    {kDenormal, kDenormal, -1e-290, 1e-290},
};

TEST(UsableRange, IsFiniteOrderedAndWideEnough) {
    for (const RangeCase& c : kRanges) {
        const auto [low, high] = usableRange(c.low, c.high);
        EXPECT_TRUE(near(low, c.usableLow)) << c.low << " " << c.high << " gave low " << low;
        EXPECT_TRUE(near(high, c.usableHigh)) << c.low << " " << c.high << " gave high " << high;
        EXPECT_LT(low, high) << c.low << " " << c.high;
    }
}

struct TickCase {
    double low, high;
    int maxCount;
    double step;
    std::vector<double> values;
};

const TickCase kTicks[] = {
    {0, 1, 6, 0.2, {0, 0.2, 0.4, 0.6, 0.8, 1}},
    {0, 1, 11, 0.1, {0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1}},
    {0, 0.37, 5, 0.1, {0, 0.1, 0.2, 0.3}},
    {0, 0.44, 11, 0.05, {0, 0.05, 0.1, 0.15, 0.2, 0.25, 0.3, 0.35, 0.4}},
    {-3, 3, 7, 1, {-3, -2, -1, 0, 1, 2, 3}},
    {-0.3, 0.3, 4, 0.2, {-0.2, 0, 0.2}},
    {5, -5, 3, 5, {-5, 0, 5}},
    {1, 1, 5, 0.05, {0.9, 0.95, 1, 1.05, 1.1}},
    {0, 1e6, 6, 2e5, {0, 2e5, 4e5, 6e5, 8e5, 1e6}},
    {0.1, 0.9, 2, 0.5, {0.5}},
    {0.3, 0.7, 3, 0.2, {0.4, 0.6}},
    {2.3, 2.9, 3, 0.5, {2.5}},
    {0.01, 0.43, 3, 0.2, {0.2, 0.4}},  // no multiple of 0.5 inside: one step finer
};

TEST(ChooseTicks, PicksTheFinestStepWithinTheCount) {
    for (const TickCase& c : kTicks) {
        const AxisTicks ticks = chooseTicks(c.low, c.high, c.maxCount);
        EXPECT_TRUE(near(ticks.step, c.step)) << c.low << ".." << c.high << " step " << ticks.step;
        ASSERT_EQ(ticks.values.size(), c.values.size()) << c.low << ".." << c.high;
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            EXPECT_TRUE(near(ticks.values[i], c.values[i])) << c.low << ".." << c.high << " #" << i;
            EXPECT_FALSE(std::signbit(ticks.values[i]) && ticks.values[i] == 0) << "-0 tick";
        }
    }
}

TEST(ChooseTicks, StaysInsideAnyRange) {
    const std::pair<double, double> ranges[] = {
        {0, 1},
        {1e-300, 2e-300},
        {-1e300, 1e300},
        {-kMax, kMax},
        {1, 1 + 1e-15},
        {1e300, 1e300},
        {0, kDenormal},
        {kNaN, kNaN},
        {kInf, -kInf},
        {-7e-3, 3e-3},
        {123456789, 123456789.5},
        {1e300 - 1e292, 1e300},
        // 4400 * 0.0005 rounds above the widened end 2.1999999999995.
        {kNaN, 1.999999999999545},
    };
    for (const auto& [low, high] : ranges) {
        const auto [from, to] = usableRange(low, high);
        for (const int maxCount : {-1, 2, 3, 7, 50, std::numeric_limits<int>::max()}) {
            const AxisTicks ticks = chooseTicks(low, high, maxCount);
            const std::string where = std::to_string(low) + ".." + std::to_string(high) + " max " +
                                      std::to_string(maxCount);
            EXPECT_TRUE(std::isfinite(ticks.step) && ticks.step > 0) << where;
            EXPECT_GE(ticks.values.size(), 1u) << where;
            EXPECT_LE(ticks.values.size(), static_cast<std::size_t>(std::clamp(maxCount, 3, 1000)))
                << where;
            for (std::size_t i = 0; i < ticks.values.size(); ++i) {
                EXPECT_GE(ticks.values[i], from - ticks.step * 1e-9) << where;
                EXPECT_LE(ticks.values[i], to + ticks.step * 1e-9) << where;
                if (i > 0) {
                    EXPECT_GT(ticks.values[i], ticks.values[i - 1]) << where;
                }
            }
        }
    }
}

struct LabelCase {
    double step;
    std::vector<double> values;
    std::vector<std::string> labels;
};

const LabelCase kLabels[] = {
    {0.05, {0, 0.05, 0.4}, {"0.00", "0.05", "0.40"}},
    {1, {-3, 0, 3}, {"-3", "0", "3"}},
    {20, {100, 120}, {"100", "120"}},
    {0.1, {0.30000000000000004, 0.7999999999999999}, {"0.3", "0.8"}},
    {0.1, {-0.0, -0.1}, {"0.0", "-0.1"}},
    {0.5, {-1.5, 2}, {"-1.5", "2.0"}},
    {1e5, {0, 1e5, 9e5}, {"0", "100000", "900000"}},
    {5e5, {0, 5e5, 1e6, 1.5e6}, {"0", "5e5", "1e6", "1.5e6"}},
    {2e-5, {0, 2e-5, 4e-5}, {"0", "2e-5", "4e-5"}},
    {2e-5, {1, 1.00002}, {"1.00000", "1.00002"}},
    {1e299, {-1e300, 1e300}, {"-1e300", "1e300"}},
    {2e-300, {2e-300, 1.2e-299}, {"2e-300", "1.2e-299"}},
    {0.001, {0.001, 0.002}, {"0.001", "0.002"}},
    {1e-4, {1e-4, 9e-4}, {"1e-4", "9e-4"}},
    {1, {kInf, -kInf}, {"inf", "-inf"}},
    {kNaN, {1, 2}, {"1", "2"}},
};

TEST(TickLabels, AreShortAndConsistentPerAxis) {
    for (const LabelCase& c : kLabels) {
        AxisTicks ticks;
        ticks.step = c.step;
        ticks.values = c.values;
        EXPECT_EQ(tickLabels(ticks), c.labels) << "step " << c.step;
    }
}

}  // namespace
