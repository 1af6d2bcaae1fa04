#pragma once

#include <cstdint>
#include <optional>

// Explicit double-to-integer conversions. A plain cast is undefined for NaN and for
// values outside the target range, so every conversion in the project goes through these.

// Truncates toward zero; no value for NaN, infinities and anything outside int64_t.
std::optional<std::int64_t> truncToInt64(double value);

// Truncates toward zero; NaN and out-of-range values give INT32_MIN, the value the
// plot relies on to land outside every surface.
std::int32_t truncToInt32OrMin(double value);

// Truncates toward zero and saturates at the int32_t bounds; NaN gives 0.
std::int32_t truncToInt32Saturating(double value);

// Remainder with the sign of the dividend; INT64_MIN rem -1 is 0. divisor must not be 0.
std::int64_t remainderToward(std::int64_t dividend, std::int64_t divisor);
