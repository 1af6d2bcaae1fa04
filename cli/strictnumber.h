#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The number reading of the command-line tool's own options: the whole text must be a
// number, unlike the dialog's fields, which read the longest prefix.

// A finite decimal number as std::from_chars reads it, with an optional leading '+'
// ("1e3" is a thousand). Empty texts, trailing bytes, hexadecimal, inf, nan and values
// beyond a double are refused with the reason.
std::optional<double> readStrictReal(std::string_view text, std::string& reason);

// A whole number from 0 to max, written as readStrictReal reads it ("1e6" is a million).
std::optional<std::uint64_t> readStrictCount(std::string_view text, std::uint64_t max,
                                             std::string& reason);
