#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/generatoroptions.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/strictnumber.h"

namespace {

constexpr OptionSpec kSpecs[] = {{"min", true}, {"max", true}, {"quiet", false}};

struct ReadCase {
    std::vector<const char*> words;
    bool ok;
    bool help;
    std::optional<std::string> min;
    std::optional<std::string> quiet;
    const char* reason;  // a part of the reason, for refusals
};

TEST(ReadOptions, AnUnknownOptionIsToldWithTheOptionsItMayHaveMeant) {
    constexpr OptionSpec specs[] = {{"zo", true},          {"m", true},       {"iterations", true},
                                    {"output", true},      {"threads", true}, {"dir", true},
                                    {"random-seed", true}, {"max", true},     {"min", true}};
    const struct {
        const char* word;
        const char* reason;
    } cases[] = {
        {"--seed", "unknown option '--seed'; did you mean '--zo' or '--random-seed'?"},
        {"--modulus", "unknown option '--modulus'; did you mean '--m'?"},
        {"--count", "unknown option '--count'; did you mean '--iterations'?"},
        {"--iteratoins", "unknown option '--iteratoins'; did you mean '--iterations'?"},
        {"--thread", "unknown option '--thread'; did you mean '--threads'?"},
        {"--mxa", "unknown option '--mxa'; did you mean '--max'?"},
        {"--mun", "unknown option '--mun'; did you mean '--min'?"},
        {"--mix", "unknown option '--mix'; did you mean '--max' or '--min'?"},
        {"--out", "unknown option '--out'; did you mean '--output'?"},
        {"--outp", "unknown option '--outp'; did you mean '--output'?"},
        {"--frobnicate", "unknown option '--frobnicate'"},
        {"--mode", "unknown option '--mode'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        const char* words[] = {c.word, "1"};
        ParsedOptions parsed;
        std::string reason;
        EXPECT_FALSE(readOptions(2, words, specs, parsed, reason));
        EXPECT_EQ(reason, c.reason);
    }
}

TEST(ReadOptions, WordsGiveValuesFlagsHelpOrTheReason) {
    const ReadCase cases[] = {
        {{}, true, false, std::nullopt, std::nullopt, ""},
        {{"--min", "1", "--quiet"}, true, false, "1", "", ""},
        {{"--min=-2"}, true, false, "-2", std::nullopt, ""},
        {{"--min", "-2"}, true, false, "-2", std::nullopt, ""},
        {{"--min="}, true, false, "", std::nullopt, ""},
        {{"--min", "--5"}, true, false, "--5", std::nullopt, ""},
        {{"--min", "1", "--"}, true, false, "1", std::nullopt, ""},
        {{"--min", "--max"}, false, false, std::nullopt, std::nullopt, "'--min' needs a value"},
        {{"--min"}, false, false, std::nullopt, std::nullopt, "'--min' needs a value"},
        {{"--min", "--"}, false, false, std::nullopt, std::nullopt, "'--min' needs a value"},
        {{"--min", "1", "--min", "2"}, false, false, std::nullopt, std::nullopt, "given twice"},
        {{"--quiet=yes"}, false, false, std::nullopt, std::nullopt, "takes no value"},
        {{"--mode", "1"}, false, false, std::nullopt, std::nullopt, "unknown option '--mode'"},
        {{"min"}, false, false, std::nullopt, std::nullopt, "unexpected argument 'min'"},
        {{"-q"}, false, false, std::nullopt, std::nullopt, "unexpected argument '-q'"},
        {{"--", "--help"}, false, false, std::nullopt, std::nullopt, "unexpected argument"},
        {{"--\x1b[31mX"}, false, false, std::nullopt, std::nullopt, "'--\\x1b[31mX'"},
        // Help wins over every error before "--".
        {{"--frobnicate", "--help"}, true, true, std::nullopt, std::nullopt, ""},
        {{"--min", "1", "-h", "--min"}, true, true, std::nullopt, std::nullopt, ""},
    };
    for (const ReadCase& c : cases) {
        std::string joined;
        for (const char* word : c.words) {
            joined += std::string(word) + " ";
        }
        SCOPED_TRACE(shown(joined));
        ParsedOptions parsed;
        std::string reason;
        const bool ok =
            readOptions(static_cast<int>(c.words.size()), c.words.data(), kSpecs, parsed, reason);
        ASSERT_EQ(ok, c.ok) << reason;
        if (!ok) {
            EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
            EXPECT_EQ(reason.find('\x1b'), std::string::npos);
            continue;
        }
        EXPECT_EQ(parsed.help, c.help);
        if (!c.help) {
            EXPECT_EQ(parsed.values[0], c.min);
            EXPECT_EQ(parsed.values[2], c.quiet);
        }
    }
}

TEST(Messages, ControlBytesAreShownEscaped) {
    EXPECT_EQ(shown("plain text"), "plain text");
    EXPECT_EQ(shown(std::string("a\0b", 3)), "a\\x00b");
    EXPECT_EQ(shown("\x1b[31m\n\x7f"), "\\x1b[31m\\x0a\\x7f");
    EXPECT_EQ(shown("\xc3\xa9"), "\xc3\xa9");  // UTF-8 letters pass
}

TEST(Messages, UsageErrorsPointToTheHelp) {
    std::ostringstream err;
    EXPECT_EQ(usageError(err, "fit", "option '--bins' needs a value"), kExitUsage);
    EXPECT_EQ(err.str(),
              "pellucine-cli: option '--bins' needs a value\nTry 'pellucine-cli fit --help'.\n");
}

TEST(Messages, AReportThatCannotBeWrittenFails) {
    std::ostringstream good;
    std::ostringstream err;
    EXPECT_EQ(finishOutput(good, err, 0), 0);
    std::ostringstream bad;
    bad.setstate(std::ios::badbit);
    EXPECT_EQ(finishOutput(bad, err, 0), kExitFailure);
    EXPECT_NE(err.str().find("pellucine-cli: "), std::string::npos);
}

struct RealCase {
    const char* text;
    std::optional<double> value;
};

TEST(StrictNumber, TheWholeTextMustBeAFiniteNumber) {
    const RealCase cases[] = {
        {"0", 0.0},
        {"1e3", 1000.0},
        {"-2.5", -2.5},
        {"+7", 7.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"1E-3", 0.001},
        {"-0", -0.0},
        {"0.1", 0.1},
        {"1e308", 1e308},
        {"", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"12abc", std::nullopt},
        {"0x10", std::nullopt},
        {"inf", std::nullopt},
        {"-inf", std::nullopt},
        {"nan", std::nullopt},
        {"infinity", std::nullopt},
        {"1e999", std::nullopt},
        {"-1e999", std::nullopt},
        {"+-1", std::nullopt},
        {"++1", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"e5", std::nullopt},
        {"1e", std::nullopt},
        {"1,5", std::nullopt},
    };
    for (const RealCase& c : cases) {
        SCOPED_TRACE(c.text);
        std::string reason;
        const std::optional<double> value = readStrictReal(c.text, reason);
        EXPECT_EQ(value, c.value);
        if (!c.value) {
            EXPECT_FALSE(reason.empty());
        }
    }
}

struct CountCase {
    const char* text;
    std::uint64_t max;
    std::optional<std::uint64_t> value;
};

TEST(StrictNumber, CountsAreWholeAndWithinTheirBound) {
    constexpr std::uint64_t kTrillion = 1000000000000;
    constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();
    const CountCase cases[] = {
        {"0", kTrillion, 0},
        {"1000", kTrillion, 1000},
        {"1e12", kTrillion, kTrillion},
        {"1e12", kTrillion - 1, std::nullopt},
        {"1000000000001", kTrillion, std::nullopt},
        {"2.5", kTrillion, std::nullopt},
        {"-1", kTrillion, std::nullopt},
        {"-0", kTrillion, 0},
        {"1e19", kAll, 10000000000000000000u},
        {"1.8446744073709552e19", kAll, std::nullopt},  // 2^64
        {"1e300", kAll, std::nullopt},
        {"ten", kTrillion, std::nullopt},
        // The forms the constants take, so every count reads as --m reads it.
        {"2^37", kAll, std::uint64_t{1} << 37},
        {"0x10", 100, 16},
        {"2^10+1", 1024, std::nullopt},
        {"2^64", kAll, std::nullopt},
        {"2^64-1", kAll, kAll},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.text);
        std::string reason;
        EXPECT_EQ(readStrictCount(c.text, c.max, reason), c.value) << reason;
    }
}

// A range's message names the least value taken, so it never offers a value it refuses.
TEST(StrictNumber, ARangeSaysItsLeastAndLargestValue) {
    std::string reason;
    EXPECT_EQ(readStrictCount("0", 1, 1024, reason), std::nullopt);
    EXPECT_EQ(reason, "'0' is not a whole number from 1 to 1024");
    EXPECT_EQ(readStrictCount("2000", 1, 1024, reason), std::nullopt);
    EXPECT_EQ(reason, "'2000' is not a whole number from 1 to 1024");
    EXPECT_EQ(readStrictCount("2^10", 1, 1024, reason), 1024u);
}

TEST(StrictNumber, APictureSizeIsASideOrWidthByHeight) {
    struct Case {
        const char* text;
        std::optional<std::pair<int, int>> size;
    };
    const Case cases[] = {
        {"400", std::pair{400, 400}}, {"300x200", std::pair{300, 200}},
        {"8X8", std::pair{8, 8}},     {"2^9x100", std::pair{512, 100}},
        {"7", std::nullopt},          {"400x7", std::nullopt},
        {"4097", std::nullopt},       {"x400", std::nullopt},
        {"400x", std::nullopt},       {"400x300x2", std::nullopt},
        {"", std::nullopt},           {"1.5x8", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string reason;
        const std::optional<PictureSize> size = readPictureSize(c.text, 8, 4096, reason);
        ASSERT_EQ(size.has_value(), c.size.has_value()) << reason;
        if (size) {
            EXPECT_EQ(std::pair(size->width, size->height), *c.size);
        } else {
            EXPECT_EQ(reason, std::string("'").append(c.text).append(
                                  "' is not N or WxH with whole numbers from 8 to 4096"));
        }
    }
}

// A pasted page is echoed by its start; the reason still follows it.
TEST(StrictNumber, ALongValueIsEchoedByItsFirstEightyCharacters) {
    const std::string text(5000, '7');
    std::string reason;
    EXPECT_EQ(readStrictCount(text + "x", 100, reason), std::nullopt);
    EXPECT_EQ(reason, std::string("'").append(text, 0, 80).append("...' is not a number"));
    EXPECT_EQ(shownValue(std::string(80, 'a')), std::string(80, 'a'));
}

struct GeneratorCase {
    std::vector<const char*> words;
    int code;
    double first;  // the first unit value, when the constants are taken
};

TEST(GeneratorOptions, ConstantsAreReadStrictlyAndCheckedAsRunChecksThem) {
    constexpr OptionSpec kCommand[] = {{"count", true},
                                       kGeneratorOptionSpecs[0],
                                       kGeneratorOptionSpecs[1],
                                       kGeneratorOptionSpecs[2],
                                       kGeneratorOptionSpecs[3]};
    const GeneratorCase cases[] = {
        {{}, kExitOk, 38.0 / 160000000},
        {{"--zo", "1", "--m", "2147483647", "--a", "16807", "--c", "0"},
         kExitOk,
         16807.0 / 2147483647},
        {{"--zo", "1e1"}, kExitOk, 53.0 / 160000000},
        {{"--m", "12abc"}, kExitUsage, 0},
        {{"--a", "nan"}, kExitUsage, 0},
        {{"--m", "0.5"}, kExitFailure, 0},
        {{"--m", "1e300"}, kExitFailure, 0},
    };
    for (const GeneratorCase& c : cases) {
        ParsedOptions parsed;
        std::string reason;
        ASSERT_TRUE(readOptions(static_cast<int>(c.words.size()), c.words.data(), kCommand, parsed,
                                reason));
        RandomVariate generator(1, 2, 3, 4);
        std::ostringstream err;
        EXPECT_EQ(readGenerator(parsed, 1, "sample", generator, err), c.code) << err.str();
        if (c.code == kExitOk) {
            EXPECT_EQ(err.str(), "");
            EXPECT_EQ(generator.nextUniform(), c.first);
        } else {
            EXPECT_EQ(err.str().rfind("pellucine-cli: ", 0), 0u) << err.str();
        }
    }
}

}  // namespace
