#pragma once

// The number reading of the command-line tool's options and of every front end that takes
// the same texts: the whole text must be a number, unlike the dialog's fields, which read
// the longest prefix.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/wideint.h"

namespace pellucine {

// A finite decimal number as std::from_chars reads it, with an optional leading '+'
// ("1e3" is a thousand). Empty texts, trailing bytes, hexadecimal, inf, nan and values
// beyond a double are refused with the reason.
std::optional<double> readStrictReal(std::string_view text, std::string& reason);

// A whole number from 0 to max, written as readStrictReal reads it ("1e6" is a million).
std::optional<std::uint64_t> readStrictCount(std::string_view text, std::uint64_t max,
                                             std::string& reason);

// An exact whole number from 0 to 2^128: decimal digits, an exponent form whose value is
// whole ("1e9", "2.5e1"), 0x hexadecimal, and the forms of published tables built from
// those with ^, *, + and - ("2^64", "2^31-1", "65430*2^31+1"), ^ binding tightest and
// right to left. A fraction, a negative value, a value above 2^128 or any other text is
// refused with the reason.
std::optional<WideInt> readStrictInteger(std::string_view text, std::string& reason);

// The same from least to max; the reason names that range.
std::optional<std::uint64_t> readStrictCount(std::string_view text, std::uint64_t least,
                                             std::uint64_t max, std::string& reason);

struct PictureSize {
    int width = 0;
    int height = 0;
};

// A picture's size, "N" (a square) or "WxH", each side a count from least to most (at most
// 2^31 - 1); the reason names the forms and the range.
std::optional<PictureSize> readPictureSize(std::string_view text, std::uint64_t least,
                                           std::uint64_t most, std::string& reason);

}  // namespace pellucine
