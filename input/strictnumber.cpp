#include "input/strictnumber.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include <boost/multiprecision/cpp_int.hpp>

#include "output/shownname.h"

namespace pellucine {

namespace {

std::string quoted(std::string_view text) {
    std::string result(1, '\'');
    result += shownValue(text);
    result += '\'';
    return result;
}

// Wide enough for the product of two bounded intermediates.
using BigInt = boost::multiprecision::int1024_t;

// Where the reading of an integer text stopped.
enum class IntegerFault { None, NotANumber, Fraction, TooLarge };

// Intermediate values beyond this are refused: no table form needs them, and they keep
// 2^2^2^30 from filling the memory.
const BigInt kLargestIntermediate = BigInt(1) << 400;

// A recursive-descent reader of sums of products of powers of literals.
class IntegerReader {
  public:
    explicit IntegerReader(std::string_view text) : rest(text) {}

    // The whole text's value; fault tells why there is none.
    std::optional<BigInt> read(IntegerFault& fault) {
        std::optional<BigInt> value = sum();
        if (value && !rest.empty()) {
            this->fault = IntegerFault::NotANumber;
        }
        fault = this->fault;
        return this->fault == IntegerFault::None ? value : std::nullopt;
    }

  private:
    bool take(char symbol) {
        if (!rest.empty() && rest.front() == symbol) {
            rest.remove_prefix(1);
            return true;
        }
        return false;
    }

    std::optional<BigInt> fail(IntegerFault why) {
        if (fault == IntegerFault::None) {
            fault = why;
        }
        return std::nullopt;
    }

    std::optional<BigInt> bounded(BigInt value) {
        if (abs(value) > kLargestIntermediate) {
            return fail(IntegerFault::TooLarge);
        }
        return value;
    }

    std::optional<BigInt> sum() {
        const bool negative = take('-');
        if (!negative) {
            take('+');
        }
        std::optional<BigInt> total = product();
        if (!total) {
            return std::nullopt;
        }
        if (negative) {
            *total = -*total;
        }
        while (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
            const bool minus = rest.front() == '-';
            rest.remove_prefix(1);
            const std::optional<BigInt> next = product();
            if (!next ||
                !(total = bounded(minus ? BigInt(*total - *next) : BigInt(*total + *next)))) {
                return std::nullopt;
            }
        }
        return total;
    }

    std::optional<BigInt> product() {
        std::optional<BigInt> total = power();
        while (total && take('*')) {
            const std::optional<BigInt> next = power();
            if (!next) {
                return std::nullopt;
            }
            total = bounded(*total * *next);
        }
        return total;
    }

    std::optional<BigInt> power() {
        std::optional<BigInt> base = literal();
        if (!base || !take('^')) {
            return base;
        }
        const std::optional<BigInt> exponent = power();
        if (!exponent) {
            return std::nullopt;
        }
        if (*base == 0 || *base == 1) {
            return *exponent == 0 ? BigInt(1) : *base;
        }
        // |base| >= 2 here, so the power has at least exponent bits.
        const auto baseBits = static_cast<long long>(msb(abs(*base))) + 1;
        if (*exponent > 400 || baseBits * static_cast<long long>(*exponent) > 402) {
            return fail(IntegerFault::TooLarge);
        }
        return bounded(boost::multiprecision::pow(*base, static_cast<unsigned>(*exponent)));
    }

    static int digitValue(char symbol) {
        if (symbol >= '0' && symbol <= '9') {
            return symbol - '0';
        }
        if (symbol >= 'a' && symbol <= 'f') {
            return symbol - 'a' + 10;
        }
        if (symbol >= 'A' && symbol <= 'F') {
            return symbol - 'A' + 10;
        }
        return 99;
    }

    // Takes the digits of the base from the front of rest into value and returns how many;
    // a value beyond the intermediate bound stops growing and sets the fault.
    std::size_t digits(int base, BigInt& value) {
        std::size_t count = 0;
        for (; !rest.empty() && digitValue(rest.front()) < base; rest.remove_prefix(1)) {
            ++count;
            if (value > kLargestIntermediate) {
                fail(IntegerFault::TooLarge);
                continue;
            }
            value = value * base + digitValue(rest.front());
        }
        return count;
    }

    std::optional<BigInt> literal() {
        BigInt value = 0;
        if (rest.size() > 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
            rest.remove_prefix(2);
            if (digits(16, value) == 0) {
                return fail(IntegerFault::NotANumber);
            }
            return fault == IntegerFault::None ? std::optional<BigInt>(value) : std::nullopt;
        }
        const std::size_t whole = digits(10, value);
        std::size_t fraction = 0;
        if (take('.')) {
            fraction = digits(10, value);
        }
        if (whole + fraction == 0) {
            return fail(IntegerFault::NotANumber);
        }
        long long exponent = 0;
        if (take('e') || take('E')) {
            const bool negative = take('-');
            if (!negative) {
                take('+');
            }
            BigInt power = 0;
            const IntegerFault before = fault;
            if (digits(10, power) == 0) {
                return fail(IntegerFault::NotANumber);
            }
            // Past 10^1000 the value is too large or, below 1, a fraction either way.
            fault = before;
            exponent = power > 1000 ? 1001 : static_cast<long long>(power);
            exponent = negative ? -exponent : exponent;
        }
        if (fault != IntegerFault::None) {
            return std::nullopt;
        }
        if (value == 0) {
            return value;
        }
        const long long scale = exponent - static_cast<long long>(fraction);
        // 10^120 times a bounded value stays within BigInt; beyond, it is far above 2^128.
        if (scale > 120) {
            return fail(IntegerFault::TooLarge);
        }
        if (scale >= 0) {
            return bounded(value *
                           boost::multiprecision::pow(BigInt(10), static_cast<unsigned>(scale)));
        }
        // A bounded value has fewer than 122 digits, so no larger power of ten divides it.
        if (-scale > 121) {
            return fail(IntegerFault::Fraction);
        }
        const BigInt divisor =
            boost::multiprecision::pow(BigInt(10), static_cast<unsigned>(-scale));
        if (value % divisor != 0) {
            return fail(IntegerFault::Fraction);
        }
        return value / divisor;
    }

    std::string_view rest;
    IntegerFault fault = IntegerFault::None;
};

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
    // The forms of the constants first, so a count reads as --m reads it ("2^37").
    std::string ignored;
    if (const std::optional<WideInt> whole = readStrictInteger(text, ignored)) {
        if (*whole > WideInt(max)) {
            reason = quoted(text) + " is not a whole number from 0 to " + std::to_string(max);
            return std::nullopt;
        }
        return static_cast<std::uint64_t>(*whole);
    }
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

std::optional<WideInt> readStrictInteger(std::string_view text, std::string& reason) {
    IntegerFault fault = IntegerFault::None;
    const std::optional<BigInt> value = IntegerReader(text).read(fault);
    if (value && *value < 0) {
        reason = quoted(text) + " is negative";
        return std::nullopt;
    }
    if (value && *value > (BigInt(1) << 128)) {
        fault = IntegerFault::TooLarge;
    }
    constexpr const char* kFaults[] = {"", " is not a number", " is not a whole number",
                                       " is above 2^128"};
    if (!value || fault != IntegerFault::None) {
        reason = text.empty() ? "an empty text is not a number"
                              : quoted(text) + kFaults[static_cast<int>(fault)];
        return std::nullopt;
    }
    return WideInt(*value);
}

std::optional<std::uint64_t> readStrictCount(std::string_view text, std::uint64_t least,
                                             std::uint64_t max, std::string& reason) {
    const std::optional<std::uint64_t> value = readStrictCount(text, max, reason);
    if (!value || *value < least) {
        reason = quoted(text) + " is not a whole number from " + std::to_string(least) + " to " +
                 std::to_string(max);
        return std::nullopt;
    }
    return value;
}

std::optional<PictureSize> readPictureSize(std::string_view text, std::uint64_t least,
                                           std::uint64_t most, std::string& reason) {
    const std::size_t x = text.find_first_of("xX");
    std::string ignored;
    const std::optional<std::uint64_t> width =
        readStrictCount(text.substr(0, x), least, most, ignored);
    const std::optional<std::uint64_t> height =
        x == std::string_view::npos ? width
                                    : readStrictCount(text.substr(x + 1), least, most, ignored);
    if (!width || !height) {
        reason = quoted(text) + " is not N or WxH with whole numbers from " +
                 std::to_string(least) + " to " + std::to_string(most);
        return std::nullopt;
    }
    return PictureSize{static_cast<int>(*width), static_cast<int>(*height)};
}

}  // namespace pellucine
