#include "run/graphcommand.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <system_error>

namespace pellucine {

namespace {

// isspace of the "C" locale.
bool isSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::size_t skipSpace(std::string_view text, std::size_t i) {
    while (i < text.size() && isSpace(text[i])) {
        ++i;
    }
    return i;
}

// Consumes an optional sign at i; returns whether it was a minus.
bool takeSign(std::string_view text, std::size_t& i) {
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        return text[i++] == '-';
    }
    return false;
}

// A decimal prefix out of the double range is either far above 1 or far below it, so the
// decimal exponent of its first non-zero digit tells overflow from underflow.
bool isOverflow(std::string_view number) {
    std::size_t i = 0;
    std::int64_t wholeDigits = 0;
    std::int64_t digitIndex = 0;
    std::int64_t firstNonZero = -1;
    bool afterPoint = false;
    for (; i < number.size() && (isDigit(number[i]) || number[i] == '.'); ++i) {
        if (number[i] == '.') {
            afterPoint = true;
            continue;
        }
        if (number[i] != '0' && firstNonZero < 0) {
            firstNonZero = digitIndex;
        }
        ++digitIndex;
        if (!afterPoint) {
            ++wholeDigits;
        }
    }
    std::int64_t exponent = 0;
    if (i < number.size()) {  // 'e' or 'E', then at least one digit
        std::size_t j = i + 1;
        const bool negative = takeSign(number, j);
        constexpr std::int64_t kCap = 1'000'000'000;
        for (; j < number.size() && isDigit(number[j]); ++j) {
            exponent = std::min(exponent * 10 + (number[j] - '0'), kCap);
        }
        if (negative) {
            exponent = -exponent;
        }
    }
    return wholeDigits - 1 - firstNonZero + exponent >= 0;
}

double fieldReal(const std::string& typed, double fallback) {
    const std::string_view text = fieldText(typed);
    return text.empty() ? fallback : parseReal(text);
}

std::string notFinite(const char* name) {
    return std::string("'") + name + "' must be a finite number.";
}

struct Difference {
    const char* larger;
    const char* smaller;
    double largerValue;
    double smallerValue;
};

// The first difference of two finite fields that overflows, as its message: a draw scales
// by it, so every sample would be infinite or not a number.
std::string firstDifferenceNotFinite(std::initializer_list<Difference> differences) {
    for (const Difference& d : differences) {
        if (!std::isfinite(d.largerValue - d.smallerValue)) {
            return std::string("'") + d.larger + "' - '" + d.smaller + "' must be a finite number.";
        }
    }
    return {};
}

struct NamedValue {
    const char* name;
    double value;
};

// The first value that is not finite, as its message. Empty fields hold their finite
// defaults, so only typed values can fail.
std::string firstNotFinite(std::initializer_list<NamedValue> values) {
    for (const NamedValue& value : values) {
        if (!std::isfinite(value.value)) {
            return notFinite(value.name);
        }
    }
    return {};
}

// The checks of the fields that one distribution reads, with its defaults.
std::string readDistribution(int selection, const GraphFields& fields, RunSetup& setup) {
    switch (selection) {
        case 0: {
            setup.kind = Uniform;
            setup.minValue = fieldReal(fields.minValue, 0);
            setup.maxValue = fieldReal(fields.maxValue, 2);
            if (std::string m = firstNotFinite({{"Min", setup.minValue}, {"Max", setup.maxValue}});
                !m.empty()) {
                return m;
            }
            if (!(setup.maxValue > setup.minValue)) {
                return "'Max' must be larger than 'Min' Value.";
            }
            return firstDifferenceNotFinite({{"Max", "Min", setup.maxValue, setup.minValue}});
        }
        case 1: {
            setup.kind = Exponential;
            setup.cdfMode = true;
            setup.minValue = fieldReal(fields.minValue, 0);
            if (fieldText(fields.mean).empty()) {
                return "You must enter a 'Mean' Value.";
            }
            setup.auxValue = parseReal(fieldText(fields.mean));
            if (std::string m = firstNotFinite({{"Min", setup.minValue}, {"Mean", setup.auxValue}});
                !m.empty()) {
                return m;
            }
            if (!(setup.auxValue > 0)) {
                return "'Mean' must be larger than 0.";
            }
            return {};
        }
        case 2: {
            setup.kind = Triangular;
            setup.minValue = fieldReal(fields.minValue, 0);
            setup.maxValue = fieldReal(fields.maxValue, 1);
            if (fieldText(fields.mode).empty()) {
                return "You must enter a 'Mode' Value.";
            }
            setup.auxValue = parseReal(fieldText(fields.mode));
            if (setup.minValue >= setup.auxValue) {
                return "'Mode' must be larger than 'Min' Value.";
            }
            if (setup.auxValue >= setup.maxValue) {
                return "'Mode' must be smaller than 'Max' Value.";
            }
            if (std::string m = firstNotFinite(
                    {{"Min", setup.minValue}, {"Max", setup.maxValue}, {"Mode", setup.auxValue}});
                !m.empty()) {
                return m;
            }
            // Min < Mode < Max here, so Mode - Min and Max - Mode are finite with Max - Min.
            return firstDifferenceNotFinite({{"Max", "Min", setup.maxValue, setup.minValue}});
        }
        case 3: {
            setup.kind = Weibull;
            setup.cdfMode = true;
            setup.minValue = fieldReal(fields.minValue, 0);
            setup.maxValue = fieldReal(fields.maxValue, 1);
            if (fieldText(fields.shape).empty()) {
                return "You must enter a 'Shape' Value.";
            }
            const std::int32_t shape = parseInteger(fieldText(fields.shape));
            setup.auxValue = shape;
            if (std::string m = firstNotFinite({{"Min", setup.minValue}, {"Max", setup.maxValue}});
                !m.empty()) {
                return m;
            }
            if (!(setup.maxValue > 0)) {
                return "'Max' must be larger than 0.";
            }
            if (shape < 1) {
                return "'Shape' must be at least 1.";
            }
            return {};
        }
        default:
            setup.kind = Normal;
            setup.minValue = 1.0;
            setup.maxValue = 2.0;
            return {};
    }
}

}  // namespace

std::string_view fieldText(std::string_view typed) {
    return typed.substr(0, kFieldChars);
}

std::int32_t parseInteger(std::string_view text) {
    std::size_t i = skipSpace(text, 0);
    const bool negative = takeSign(text, i);
    // The magnitude stops growing just past the int32_t range, so it cannot overflow.
    constexpr std::int64_t kCap = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        magnitude = std::min(magnitude * 10 + (text[i] - '0'), kCap);
    }
    const std::int64_t value = negative ? -magnitude : std::min(magnitude, kCap - 1);
    return static_cast<std::int32_t>(value);
}

std::size_t integerLength(std::string_view text) {
    std::size_t i = skipSpace(text, 0);
    takeSign(text, i);
    const std::size_t digitsStart = i;
    while (i < text.size() && isDigit(text[i])) {
        ++i;
    }
    return i == digitsStart ? 0 : i;
}

std::size_t realLength(std::string_view text) {
    std::size_t i = skipSpace(text, 0);
    takeSign(text, i);
    std::size_t digits = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && isDigit(text[i]); ++i) {
            ++digits;
        }
    }
    if (digits == 0) {
        return 0;
    }
    // An exponent counts only with at least one digit: "1e" and "1e+" are 1.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        takeSign(text, j);
        if (j < text.size() && isDigit(text[j])) {
            while (j < text.size() && isDigit(text[j])) {
                ++j;
            }
            i = j;
        }
    }
    return i;
}

double parseReal(std::string_view text) {
    const std::size_t end = realLength(text);
    if (end == 0) {
        return 0.0;
    }
    std::size_t start = skipSpace(text, 0);
    const bool negative = takeSign(text, start);
    const std::string_view number = text.substr(start, end - start);
    double value = 0.0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value,
                                        std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        value = isOverflow(number) ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return negative ? -value : value;
}

bool isDistribution(int selection) {
    return selection >= 0 && selection < kDistributionCount;
}

const char* outputFileName(int selection) {
    static constexpr const char* kNames[kDistributionCount] = {
        "Uniform.txt", "Exponential.txt", "Triangular.txt", "Weibull.txt", "Normal.txt"};
    return isDistribution(selection) ? kNames[selection] : nullptr;
}

void storeConstants(RandomVariate& generator, const GraphFields& fields) {
    if (const std::string_view a = fieldText(fields.a); !a.empty()) {
        generator.setA(parseReal(a));
    }
    if (const std::string_view c = fieldText(fields.c); !c.empty()) {
        generator.setC(parseReal(c));
    }
    if (const std::string_view m = fieldText(fields.m); !m.empty()) {
        generator.setM(parseReal(m));
    }
    if (const std::string_view zo = fieldText(fields.zo); !zo.empty()) {
        generator.setZo(parseReal(zo));
        generator.restart();
    }
}

FieldCheck checkRunFields(int selection, const GraphFields& fields,
                          const RandomVariate& generator) {
    FieldCheck check;
    const std::string_view iterations = fieldText(fields.iterations);
    check.setup.count = iterations.empty() ? 1000 : parseInteger(iterations);
    check.message = readDistribution(selection, fields, check.setup);
    if (!check.message.empty()) {
        return check;
    }
    check.message = checkConstants(fields, generator);
    return check;
}

std::string checkConstants(const GraphFields& fields, const RandomVariate& generator) {
    if (std::string message = firstNotFinite({{"Zo", fieldReal(fields.zo, 0)},
                                              {"M", fieldReal(fields.m, 1)},
                                              {"A", fieldReal(fields.a, 0)},
                                              {"C", fieldReal(fields.c, 0)}});
        !message.empty()) {
        return message;
    }
    switch (generator.advanceStatus()) {
        case AdvanceStatus::NoModulus:
            return "The whole part of 'M' must not be 0.";
        case AdvanceStatus::NoSum:
            return "'A', 'C', 'M' and 'Zo' give numbers too large for the generator.";
        case AdvanceStatus::Defined:
            break;
    }
    return {};
}

void configureRun(SampleRun& run, const RunSetup& setup, RandomVariate& generator) {
    run.setGenerator(&generator);
    run.minValue = setup.minValue;
    run.maxValue = setup.maxValue;
    run.auxValue = setup.auxValue;
    if (setup.cdfMode) {
        run.setCdfMode(true);
    }
}

RunOutcome performRun(const RunSetup& setup, RandomVariate& generator, std::ostream& out) {
    SampleRun run(out, setup.count);
    configureRun(run, setup, generator);
    run.generate(setup.count, setup.kind);
    RunOutcome outcome;
    // A stream that never opened takes no line, so a run without lines must not pass for
    // a written file.
    outcome.writeFailed = run.writeFailed || out.fail();
    outcome.stop = run.stop;
    return outcome;
}

std::string outcomeMessage(const RunOutcome& outcome, const char* fileName) {
    std::string message;
    if (outcome.writeFailed) {
        message = std::string("Could not write '") + fileName + "'.";
    }
    if (outcome.stop == RunStop::NoNormalSample) {
        if (!message.empty()) {
            message += '\n';
        }
        message += "These constants give no normal sample.";
    }
    return message;
}

}  // namespace pellucine
