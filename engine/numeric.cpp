#include "engine/numeric.h"

#include <limits>

namespace {

// 2^63 and 2^31 are exact doubles; every double in [-2^63, 2^63) truncates into int64_t.
constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kTwoTo31 = 2147483648.0;

}  // namespace

std::optional<std::int64_t> truncToInt64(double value) {
    // Written so that NaN fails the test.
    if (value >= -kTwoTo63 && value < kTwoTo63) {
        return static_cast<std::int64_t>(value);
    }
    return std::nullopt;
}

std::int32_t truncToInt32OrMin(double value) {
    if (value > -kTwoTo31 - 1.0 && value < kTwoTo31) {
        return static_cast<std::int32_t>(value);
    }
    return std::numeric_limits<std::int32_t>::min();
}

std::int32_t truncToInt32Saturating(double value) {
    if (value != value) {
        return 0;
    }
    if (value >= kTwoTo31) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (value <= -kTwoTo31 - 1.0) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(value);
}

std::int64_t remainderToward(std::int64_t dividend, std::int64_t divisor) {
    // -1 divides everything, and INT64_MIN % -1 would overflow. A zero divisor is the
    // caller's error; answering 0 keeps it from trapping.
    if (divisor == -1 || divisor == 0) {
        return 0;
    }
    return dividend % divisor;
}
