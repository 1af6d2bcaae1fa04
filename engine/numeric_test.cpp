#include "engine/numeric.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

using namespace pellucine;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr std::int32_t kMin32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax32 = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();

struct ConversionCase {
    double value;
    std::optional<std::int64_t> int64;
    std::int32_t int32OrMin;
    std::int32_t int32Saturating;
};

const ConversionCase kConversions[] = {
    {kNaN, std::nullopt, kMin32, 0},
    {kInf, std::nullopt, kMin32, kMax32},
    {-kInf, std::nullopt, kMin32, kMin32},
    {0.0, 0, 0, 0},
    {-0.0, 0, 0, 0},
    {-0.7, 0, 0, 0},
    {0.7, 0, 0, 0},
    {-21.5, -21, -21, -21},
    {2147483647.9, 2147483647, kMax32, kMax32},
    {2147483648.0, 2147483648, kMin32, kMax32},
    {-2147483648.9, -2147483648LL, kMin32, kMin32},
    {-2147483649.0, -2147483649LL, kMin32, kMin32},
    {1e300, std::nullopt, kMin32, kMax32},
    {-1e300, std::nullopt, kMin32, kMin32},
    {kTwoTo63, std::nullopt, kMin32, kMax32},
    {std::nextafter(kTwoTo63, 0.0), 9223372036854774784LL, kMin32, kMax32},
    {-kTwoTo63, kMin64, kMin32, kMin32},
    {std::nextafter(-kTwoTo63, -kInf), std::nullopt, kMin32, kMin32},
};

TEST(NumericTest, ConversionsHandleEveryDouble) {
    for (const ConversionCase& c : kConversions) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(truncToInt64(c.value), c.int64);
        EXPECT_EQ(truncToInt32OrMin(c.value), c.int32OrMin);
        EXPECT_EQ(truncToInt32Saturating(c.value), c.int32Saturating);
    }
}

TEST(NumericTest, RemainderTakesTheSignOfTheDividend) {
    struct Case {
        std::int64_t dividend;
        std::int64_t divisor;
        std::int64_t remainder;
    };
    const Case cases[] = {
        {38, 5, 3},      {-21, 5, -1},    {21, -5, 1},          {-21, -5, -1},
        {kMin64, -1, 0}, {kMax64, -1, 0}, {kMin64, kMax64, -1}, {kMax64, kMin64, kMax64},
        {kMin64, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dividend << " rem " << c.divisor);
        EXPECT_EQ(remainderToward(c.dividend, c.divisor), c.remainder);
    }
}

}  // namespace
