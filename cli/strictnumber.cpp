#include "cli/strictnumber.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "cli/messages.h"

namespace {

std::string quoted(std::string_view text) {
    std::string result(1, '\'');
    result += shown(text);
    result += '\'';
    return result;
}

}  // namespace

std::optional<double> readStrictReal(std::string_view text, std::string& reason) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
    }
    // from_chars would take a second sign after '+', and its own words inf and nan.
    const bool startsLikeNumber =
        !digits.empty() && (digits.front() == '-' || digits.front() == '.' ||
                            (digits.front() >= '0' && digits.front() <= '9'));
    const bool signTwice = digits.size() != text.size() && !digits.empty() && digits.front() == '-';
    double value = 0;
    const std::from_chars_result result =
        startsLikeNumber && !signTwice
            ? std::from_chars(digits.data(), digits.data() + digits.size(), value)
            : std::from_chars_result{digits.data(), std::errc::invalid_argument};
    if (result.ec == std::errc::result_out_of_range &&
        result.ptr == digits.data() + digits.size()) {
        reason = quoted(text) + " is beyond the range of a double";
        return std::nullopt;
    }
    if (result.ec != std::errc() || result.ptr != digits.data() + digits.size() ||
        !std::isfinite(value)) {
        reason = text.empty() ? "an empty text is not a number" : quoted(text) + " is not a number";
        return std::nullopt;
    }
    return value;
}

std::optional<std::uint64_t> readStrictCount(std::string_view text, std::uint64_t max,
                                             std::string& reason) {
    const std::optional<double> value = readStrictReal(text, reason);
    if (!value) {
        return std::nullopt;
    }
    // Below 2^64 the conversion is defined; the comparison with max is then exact.
    const bool whole = *value >= 0 && *value < 0x1p64 && *value == std::floor(*value);
    if (!whole || static_cast<std::uint64_t>(*value) > max) {
        reason = quoted(text) + " is not a whole number from 0 to " + std::to_string(max);
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(*value);
}
