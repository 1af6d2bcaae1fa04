#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/wideint.h"

namespace pellucine {

// The small pieces of text that every report is made of, written once.

// The shortest text that reads back as the same double.
std::string shortestText(double value);

// The same, but whole numbers below 1e15 in plain digits ("160000000", not "1.6e+08").
std::string readableText(double value);

// "5 lines", "1 line".
std::string plural(std::uint64_t count, const char* one, const char* many);
std::string plural(const WideInt& count, const char* one, const char* many);

// text with spaces after it up to width characters, for a left-aligned column.
std::string paddedRight(std::string text, std::size_t width);

// text with spaces before it up to width characters, for a right-aligned column.
std::string paddedLeft(const std::string& text, std::size_t width);

}  // namespace pellucine
