#include "engine/numeric.h"

#include <limits>

namespace pellucine {

namespace {

// 2^31 is an exact double.
constexpr double kTwoTo31 = 2147483648.0;

}  // namespace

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

}  // namespace pellucine
