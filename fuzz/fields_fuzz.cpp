// The dialog's field conversions and the lengths they read against a second reading of
// their rules: the C library's own strtoll, and strtod on a decimal prefix found here by a
// separate scan.

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "run/graphcommand.h"

using namespace pellucine;

namespace {

[[noreturn]] void mismatch(const char* what, std::string_view text) {
    std::fprintf(stderr, "mismatch in %s for \"", what);
    for (const char c : text) {
        std::fprintf(stderr, "\\x%02x", static_cast<unsigned char>(c));
    }
    std::fprintf(stderr, "\"\n");
    std::abort();
}

bool cSpace(char c) {
    return std::strchr(" \t\n\v\f\r", c) != nullptr && c != '\0';
}

bool cDigit(char c) {
    return std::strchr("0123456789", c) != nullptr && c != '\0';
}

// The C string a library call sees: the text up to its first NUL.
std::string untilNul(std::string_view text) {
    return std::string(text.substr(0, text.find('\0')));
}

// atoi with saturation: strtoll saturates at the int64_t bounds, the rest is a clamp.
std::int32_t referenceInteger(std::string_view text, std::size_t& length) {
    const std::string c = untilNul(text);
    char* end = nullptr;
    const long long value = std::strtoll(c.c_str(), &end, 10);
    length = static_cast<std::size_t>(end - c.c_str());
    if (value > std::numeric_limits<std::int32_t>::max()) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (value < std::numeric_limits<std::int32_t>::min()) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(value);
}

// The longest prefix of the form space* sign? digits* (. digits*)? (e sign? digits+)?
// with at least one mantissa digit, read by strtod; "" when there is none.
double referenceReal(std::string_view text, std::size_t& length) {
    const std::string c = untilNul(text);
    length = 0;
    std::size_t i = 0;
    while (i < c.size() && cSpace(c[i])) {
        ++i;
    }
    const std::size_t start = i;
    if (i < c.size() && (c[i] == '+' || c[i] == '-')) {
        ++i;
    }
    std::size_t mantissa = 0;
    for (; i < c.size() && cDigit(c[i]); ++i) {
        ++mantissa;
    }
    if (i < c.size() && c[i] == '.') {
        for (++i; i < c.size() && cDigit(c[i]); ++i) {
            ++mantissa;
        }
    }
    if (mantissa == 0) {
        return 0.0;
    }
    std::size_t end = i;
    if (i < c.size() && (c[i] == 'e' || c[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < c.size() && (c[j] == '+' || c[j] == '-')) {
            ++j;
        }
        if (j < c.size() && cDigit(c[j])) {
            while (j < c.size() && cDigit(c[j])) {
                ++j;
            }
            end = j;
        }
    }
    // A prefix of decimal form only: no hexadecimal, infinity or NaN can be read from it.
    length = end;
    const std::string prefix = c.substr(start, end - start);
    return std::strtod(prefix.c_str(), nullptr);
}

bool sameBits(double x, double y) {
    return std::memcmp(&x, &y, sizeof x) == 0;
}

void checkText(std::string_view text) {
    std::size_t length = 0;
    if (parseInteger(text) != referenceInteger(text, length)) {
        mismatch("parseInteger", text);
    }
    if (integerLength(text) != length) {
        mismatch("integerLength", text);
    }
    if (!sameBits(parseReal(text), referenceReal(text, length))) {
        mismatch("parseReal", text);
    }
    if (realLength(text) != length) {
        mismatch("realLength", text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string typed(reinterpret_cast<const char*>(data), size);
    const std::string_view field = fieldText(typed);
    if (field.data() != typed.data() || field.size() != std::min<std::size_t>(size, 31)) {
        mismatch("fieldText", typed);
    }
    checkText(typed);
    checkText(field);
    return 0;
}
