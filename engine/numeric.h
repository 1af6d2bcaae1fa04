#pragma once

#include <cstdint>
#include <optional>

namespace pellucine {

// Explicit double-to-integer conversions. A plain cast is undefined for NaN and for
// values outside the target range, so every conversion in the project goes through these.

// Truncates toward zero; no value for NaN, infinities and anything outside int64_t.
// Inline: the advance calls it twice per step, and through a call the engaged flag
// comes back by a store that the wider load cannot forward.
inline std::optional<std::int64_t> truncToInt64(double value) {
    // 2^63 is an exact double; every double in [-2^63, 2^63) truncates into int64_t.
    // Written so that NaN fails the test.
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (value >= -kTwoTo63 && value < kTwoTo63) {
        return static_cast<std::int64_t>(value);
    }
    return std::nullopt;
}

// Truncates toward zero; NaN and out-of-range values give INT32_MIN, the value the
// plot relies on to land outside every surface.
std::int32_t truncToInt32OrMin(double value);

// Truncates toward zero and saturates at the int32_t bounds; NaN gives 0.
std::int32_t truncToInt32Saturating(double value);

// Remainder with the sign of the dividend; INT64_MIN rem -1 is 0. divisor must not be 0.
inline std::int64_t remainderToward(std::int64_t dividend, std::int64_t divisor) {
    // -1 divides everything, and INT64_MIN % -1 would overflow. A zero divisor is the
    // caller's error; answering 0 keeps it from trapping.
    if (divisor == -1 || divisor == 0) {
        return 0;
    }
    return dividend % divisor;
}

}  // namespace pellucine
