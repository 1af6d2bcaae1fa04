#include "report/text.h"

#include <charconv>
#include <cmath>

namespace pellucine {

std::string shortestText(double value) {
    char text[32];
    const std::to_chars_result result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string readableText(double value) {
    if (value == std::trunc(value) && std::fabs(value) < 1e15) {
        char text[32];
        const std::to_chars_result result =
            std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
        return std::string(text, result.ptr);
    }
    return shortestText(value);
}

std::string plural(std::uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string plural(const WideInt& count, const char* one, const char* many) {
    return toDecimal(count) + " " + (count == 1 ? one : many);
}

std::string paddedRight(std::string text, std::size_t width) {
    if (text.size() < width) {
        text.append(width - text.size(), ' ');
    }
    return text;
}

std::string paddedLeft(const std::string& text, std::size_t width) {
    return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

}  // namespace pellucine
